#include "reports/PageView.h"

#include "reports/Report.h"

#include <QPainter>
#include <QPaintEvent>
#include <QScrollBar>

#include <algorithm>

namespace zrep {

namespace {
constexpr int kGap = 12;
constexpr int kCachedPages = 8;
} // namespace

PageView::PageView(const Report& report, QWidget* parent) : QAbstractScrollArea(parent), report_(report)
{
    setObjectName(QStringLiteral("pgvPaginas"));
    viewport()->setBackgroundRole(QPalette::Dark);
    viewport()->setAutoFillBackground(true);
    verticalScrollBar()->setSingleStep(40);
    layoutPages();
}

QSize PageView::pageSize() const
{
    const QSizeF mm = report_.pageSizeMm();
    const double dpi = logicalDpiX() > 0 ? logicalDpiX() : 96;
    return QSize(qMax(1, qRound(mm.width() / 25.4 * dpi * zoom_)), qMax(1, qRound(mm.height() / 25.4 * dpi * zoom_)));
}

int PageView::pitch() const
{
    return pageSize().height() + kGap;
}

void PageView::setZoom(double zoom)
{
    fit_ = Fit::None;
    zoom = std::clamp(zoom, 0.1, 8.0);
    if (qFuzzyCompare(zoom, zoom_))
        return;
    const int page = currentPage();
    zoom_ = zoom;
    cache_.clear();
    recent_.clear();
    layoutPages();
    showPage(page);
    viewport()->update();
}

void PageView::setFit(Fit fit)
{
    fit_ = fit;
    applyFit();
}

void PageView::applyFit()
{
    if (fit_ == Fit::None)
        return;
    const QSizeF mm = report_.pageSizeMm();
    const double dpi = logicalDpiX() > 0 ? logicalDpiX() : 96;
    const double w = mm.width() / 25.4 * dpi, h = mm.height() / 25.4 * dpi;
    const QSize room = viewport()->size() - QSize(2 * kGap, 2 * kGap);
    double z = room.width() / w;
    if (fit_ == Fit::Page)
        z = std::min(z, room.height() / h);
    z = std::clamp(z, 0.1, 8.0);
    if (!qFuzzyCompare(z, zoom_)) {
        const int page = currentPage();
        zoom_ = z;
        cache_.clear();
        recent_.clear();
        layoutPages();
        showPage(page);
    }
    viewport()->update();
}

void PageView::layoutPages()
{
    const QSize page = pageSize();
    const int total = report_.pageCount() * pitch() + kGap;
    QScrollBar* v = verticalScrollBar();
    v->setRange(0, std::max(0, total - viewport()->height()));
    v->setPageStep(viewport()->height());
    QScrollBar* h = horizontalScrollBar();
    h->setRange(0, std::max(0, page.width() + 2 * kGap - viewport()->width()));
    h->setPageStep(viewport()->width());
}

void PageView::pagesChanged()
{
    layoutPages();
    if (report_.paginated()) {
        cache_.clear();
        recent_.clear();
    }
    viewport()->update();
}

int PageView::currentPage() const
{
    if (report_.pageCount() == 0)
        return 0;
    const int y = verticalScrollBar()->value() + viewport()->height() / 3;
    return std::clamp(y / pitch(), 0, report_.pageCount() - 1);
}

void PageView::showPage(int page)
{
    page = std::clamp(page, 0, std::max(0, report_.pageCount() - 1));
    verticalScrollBar()->setValue(page * pitch());
    const int now = currentPage();
    if (now != current_) {
        current_ = now;
        emit currentPageChanged(now);
    }
}

const QImage& PageView::pageImage(int page)
{
    auto it = cache_.find(page);
    if (it != cache_.end()) {
        recent_.remove(page);
        recent_.push_front(page);
        return *it;
    }
    const qreal ratio = devicePixelRatioF();
    const QSize size = pageSize() * ratio;
    QImage img(size, QImage::Format_RGB32);
    img.setDevicePixelRatio(ratio);
    img.fill(Qt::white);
    {
        QPainter p(&img);
        report_.paint(p, page, QRectF(QPointF(0, 0), QSizeF(pageSize())));
    }
    ++rendered_;
    recent_.push_front(page);
    while (int(recent_.size()) > kCachedPages) {
        cache_.remove(recent_.back());
        recent_.pop_back();
    }
    return *cache_.insert(page, img);
}

void PageView::paintEvent(QPaintEvent* e)
{
    QPainter p(viewport());
    const int count = report_.pageCount();
    if (count == 0)
        return;
    const QSize page = pageSize();
    const int top = verticalScrollBar()->value();
    const int x = std::max(kGap, (viewport()->width() - page.width()) / 2) - horizontalScrollBar()->value();
    const int first = std::max(0, (top + e->rect().top() - kGap) / pitch());
    const int last = std::min(count - 1, (top + e->rect().bottom()) / pitch());
    for (int i = first; i <= last; ++i) {
        const QRect r(x, kGap + i * pitch() - top, page.width(), page.height());
        if (!r.intersects(e->rect()))
            continue;
        p.fillRect(r.translated(3, 3), QColor(0, 0, 0, 60));
        p.drawImage(r.topLeft(), pageImage(i));
        emit pagePainted(i);
    }
}

void PageView::resizeEvent(QResizeEvent* e)
{
    QAbstractScrollArea::resizeEvent(e);
    layoutPages();
    applyFit();
}

void PageView::scrollContentsBy(int, int)
{
    viewport()->update();
    const int now = currentPage();
    if (now != current_) {
        current_ = now;
        emit currentPageChanged(now);
    }
}

} // namespace zrep
