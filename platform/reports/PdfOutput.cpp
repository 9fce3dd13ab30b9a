#include "reports/PdfOutput.h"

#include "reports/Report.h"
#include "reports/ReportError.h"

#include <QPageLayout>
#include <QPageRanges>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QSaveFile>

namespace zrep {

namespace {

QPageLayout pageLayout(const Report& report)
{
    const bool landscape = report.layout().orientation == Orientation::Landscape;
    return QPageLayout(QPageSize(QPageSize::A4), landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                       QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
}

} // namespace

bool writePdf(const Report& report, const QString& path, const PageProgress& progress)
{
    // Written beside and renamed at the end: a stopped or failed job leaves no half file, and
    // an existing file stays as it was until the new one is whole.
    if (!report.paginated())
        throw ReportError(QStringLiteral("O relatório ainda está sendo paginado."));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw ReportError(QStringLiteral("Não foi possível gravar o arquivo %1: %2").arg(path, file.errorString()));
    const int pages = report.pageCount();
    {
        QPdfWriter pdf(&file);
        pdf.setResolution(720);   // the layout's own units: no scaling of any page
        pdf.setPageLayout(pageLayout(report));
        pdf.setTitle(report.layout().title);
        pdf.setCreator(QStringLiteral("ZEL971 relatórios"));
        QPainter painter;
        if (!painter.begin(&pdf))
            throw ReportError(QStringLiteral("Não foi possível gravar o arquivo %1.").arg(path));
        // The page in the layout's own units at 720 dpi: no scaling (the writer's size in whole
        // pixels is short of the page by a fraction, which would scale every text).
        const QRectF paper(QPointF(0, 0), report.pageSizeMm() * (720 / 25.4));
        for (int p = 0; p < pages; ++p) {
            if (p > 0)
                pdf.newPage();
            report.paint(painter, p, paper);
            if (progress && !progress(p + 1, pages)) {
                painter.end();
                file.cancelWriting();
                return false;
            }
        }
        painter.end();
    }
    if (!file.commit())
        throw ReportError(QStringLiteral("Não foi possível gravar o arquivo %1: %2").arg(path, file.errorString()));
    return true;
}

void preparePrinter(const Report& report, QPrinter& printer)
{
    printer.setDocName(report.layout().title);
    printer.setPageLayout(pageLayout(report));
    printer.setFullPage(true);
}

std::vector<int> pagesToPrint(const Report& report, const QPrinter& printer)
{
    const int count = report.pageCount();
    std::vector<int> pages;
    const QPageRanges ranges = printer.pageRanges();
    if (printer.printRange() == QPrinter::PageRange && !ranges.isEmpty()) {
        for (int p = 1; p <= count; ++p)
            if (ranges.contains(p))
                pages.push_back(p - 1);
        return pages;
    }
    int first = 0, last = count - 1;
    if (printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0) {
        first = qMax(0, printer.fromPage() - 1);
        last = qMin(last, printer.toPage() > 0 ? printer.toPage() - 1 : last);
    }
    for (int p = first; p <= last; ++p)
        pages.push_back(p);
    return pages;
}

bool printReport(const Report& report, QPrinter& printer, const PageProgress& progress)
{
    // The paper and orientation are the printer's as the dialog left them (preparePrinter
    // only proposes A4 in the layout's orientation): each page is scaled to fit the paper.
    if (!report.paginated())
        throw ReportError(QStringLiteral("O relatório ainda está sendo paginado."));
    printer.setFullPage(true);
    const std::vector<int> pages = pagesToPrint(report, printer);
    if (pages.empty())
        return true;
    // A driver that makes the copies itself gets each page once; otherwise the copies are
    // painted here, collated (1 2 3 1 2 3) or not (1 1 2 2 3 3) as the dialog asked.
    const int copies = printer.supportsMultipleCopies() ? 1 : qMax(1, printer.copyCount());
    std::vector<int> sequence;
    if (printer.collateCopies()) {
        for (int c = 0; c < copies; ++c)
            sequence.insert(sequence.end(), pages.begin(), pages.end());
    } else {
        for (int p : pages)
            sequence.insert(sequence.end(), size_t(copies), p);
    }
    QPainter painter;
    if (!painter.begin(&printer))
        throw ReportError(QStringLiteral("Não foi possível iniciar a impressão."));
    const QRectF paper(QPointF(0, 0), printer.paperRect(QPrinter::DevicePixel).size());
    const QSizeF page = report.pageSizeMm().scaled(paper.size(), Qt::KeepAspectRatio);
    const QRectF target(QPointF((paper.width() - page.width()) / 2, (paper.height() - page.height()) / 2), page);
    for (size_t i = 0; i < sequence.size(); ++i) {
        if (i > 0)
            printer.newPage();
        report.paint(painter, sequence[i], target);
        if (progress && !progress(int(i) + 1, int(sequence.size()))) {
            printer.abort();   // the job is dropped, not sent half
            painter.end();
            return false;
        }
    }
    painter.end();
    return true;
}

} // namespace zrep
