#include "reports/Report.h"
#include "reports/Report_p.h"

#include <QPainter>

#include <limits>

namespace zrep {

QFont reportFont(double points, bool bold)
{
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setStyleHint(QFont::SansSerif);
    f.setPixelSize(qMax(1, qRound(points * 10)));   // layout units are tenths of a point
    f.setBold(bold);
    f.setHintingPreference(QFont::PreferNoHinting);
    // No ligatures ("fi" as one glyph): a PDF's text must search and copy as typed. Latin
    // text needs no shaping, so this also spares the shaper.
    f.setStyleStrategy(QFont::PreferNoShaping);
    return f;
}

namespace {

// "Today" for a layout's queries is the local date of the emission, the printing
// machine's (the branch's) day; a database's CURRENT_DATE is UTC and turns three hours
// early in Brasília. Set only when the layout declares it and the caller left it unset.
void setEngineParameters(const Layout& layout, ReportContext& context)
{
    const Parameter* today = layout.parameter(QString::fromLatin1(kTodayParameter));
    if (!today)
        return;
    for (auto it = context.parameters.cbegin(); it != context.parameters.cend(); ++it)
        if (it.key().compare(today->name, Qt::CaseInsensitive) == 0)
            return;
    context.parameters.insert(today->name, context.emitted.date());
}

double lineSpacing(const QFont& f)
{
    return QFontMetricsF(f).lineSpacing();
}

} // namespace

Report::Report(const Layout& layout, const ReportContext& context, Paging paging) : d(std::make_unique<Private>())
{
    auto r = std::make_unique<BoundReport>();
    r->layout = layout;
    r->context = context;
    if (!r->context.emitted.isValid())
        r->context.emitted = QDateTime::currentDateTime();
    setEngineParameters(r->layout, r->context);
    const Layout& l = r->layout;
    r->pageWidth = l.pageWidth() * kUnitsPerMm;
    r->pageHeight = l.pageHeight() * kUnitsPerMm;
    r->left = l.marginLeft * kUnitsPerMm;
    r->top = l.marginTop * kUnitsPerMm;
    r->right = r->pageWidth - l.marginRight * kUnitsPerMm;
    r->bottom = r->pageHeight - l.marginBottom * kUnitsPerMm;
    r->fonts.body = reportFont(l.fontSize, false);
    r->fonts.bold = reportFont(l.fontSize, true);
    r->fonts.title = reportFont(l.fontSize * 1.25, true);
    r->fonts.small = reportFont(l.fontSize * 0.9, false);
    r->fonts.lineHeight = lineSpacing(r->fonts.body);
    r->fonts.pad = 0.8 * kUnitsPerMm;
    r->wrapBody = std::make_unique<TextWrap>(r->fonts.body);
    r->wrapBold = std::make_unique<TextWrap>(r->fonts.bold);
    auto linesHeight = [&](const std::vector<PageLine>& lines) {
        double h = 0;
        for (const PageLine& p : lines)
            h += lineSpacing(reportFont(p.size > 0 ? p.size : l.fontSize, p.bold));
        return lines.empty() ? 0.0 : h + 2.5 * kUnitsPerMm;   // the rule and the gap
    };
    r->headerHeight = linesHeight(l.pageHeader);
    r->footerHeight = linesHeight(l.pageFooter);
    bindInto(*r);
    d->bound = std::move(r);
    if (paging == Paging::Whole) {
        paginate(*d->bound);
        return;
    }
    d->job = std::make_unique<PaginationJob>(*d->bound);
    if (d->job->runUntil(1, std::chrono::steady_clock::time_point::max()))
        d->job.reset();
}

bool Report::paginated() const
{
    return !d->job;
}

bool Report::paginateFor(int ms) const
{
    if (!d->job)
        return true;
    if (d->job->runUntil(std::numeric_limits<int>::max(), std::chrono::steady_clock::now() + std::chrono::milliseconds(ms)))
        d->job.reset();
    return !d->job;
}

bool Report::paginateTo(int pages) const
{
    if (d->job && d->job->runUntil(pages, std::chrono::steady_clock::time_point::max()))
        d->job.reset();
    return !d->job;
}

bool Report::paginateAll(const PageProgress& progress) const
{
    while (d->job) {
        // A few pages at a time, so the progress is told often and a stop is heard soon.
        if (d->job->runUntil(pageCount() + 20, std::chrono::steady_clock::now() + std::chrono::milliseconds(50)))
            d->job.reset();
        if (progress && !progress(pageCount(), d->job ? 0 : pageCount()))
            return !d->job;
    }
    return true;
}

Report::~Report() = default;

int Report::pageCount() const
{
    return int(d->bound->pages.size());
}

QSizeF Report::pageSizeMm() const
{
    return {d->bound->layout.pageWidth(), d->bound->layout.pageHeight()};
}

const Layout& Report::layout() const
{
    return d->bound->layout;
}

const ReportContext& Report::context() const
{
    return d->bound->context;
}

void Report::paint(QPainter& painter, int page, const QRectF& target) const
{
    if (page < 0 || page >= pageCount())
        return;
    painter.save();
    painter.translate(target.topLeft());
    painter.scale(target.width() / d->bound->pageWidth, target.height() / d->bound->pageHeight);
    paintPage(*d->bound, page, painter);
    painter.restore();
}

QStringList Report::pageTexts(int page) const
{
    return zrep::pageTexts(*d->bound, page);
}

std::vector<TextBox> Report::pageTextBoxes(int page) const
{
    return zrep::pageTextBoxes(*d->bound, page);
}

} // namespace zrep
