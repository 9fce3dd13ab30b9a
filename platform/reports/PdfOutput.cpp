#include "reports/PdfOutput.h"

#include "reports/Report.h"
#include "reports/ReportError.h"

#include <QFile>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>

namespace zrep {

namespace {

QPageLayout pageLayout(const Report& report)
{
    const bool landscape = report.layout().orientation == Orientation::Landscape;
    return QPageLayout(QPageSize(QPageSize::A4), landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                       QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
}

// Pages first..last (0-based) onto a device whose full page is `paper` (device pixels).
void paintPages(const Report& report, QPainter& painter, QPagedPaintDevice& device, int first, int last,
                const QRectF& paper)
{
    for (int p = first; p <= last; ++p) {
        if (p > first)
            device.newPage();
        report.paint(painter, p, paper);
    }
}

} // namespace

void writePdf(const Report& report, const QString& path)
{
    {
        QFile probe(path);
        if (!probe.open(QIODevice::WriteOnly))
            throw ReportError(QStringLiteral("Não foi possível gravar o arquivo %1: %2").arg(path, probe.errorString()));
    }
    QPdfWriter pdf(path);
    pdf.setResolution(720);   // the layout's own units: no scaling of any page
    pdf.setPageLayout(pageLayout(report));
    pdf.setTitle(report.layout().title);
    pdf.setCreator(QStringLiteral("ZEL971 relatórios"));
    QPainter painter;
    if (!painter.begin(&pdf))
        throw ReportError(QStringLiteral("Não foi possível gravar o arquivo %1.").arg(path));
    const QRectF paper(QPointF(0, 0), QSizeF(pdf.width(), pdf.height()));
    paintPages(report, painter, pdf, 0, report.pageCount() - 1, paper);
    painter.end();
}

void printReport(const Report& report, QPrinter& printer)
{
    printer.setPageLayout(pageLayout(report));
    printer.setFullPage(true);
    int first = 0, last = report.pageCount() - 1;
    if (printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0) {
        first = qMax(0, printer.fromPage() - 1);
        last = qMin(last, printer.toPage() > 0 ? printer.toPage() - 1 : last);
    }
    if (first > last)
        return;
    QPainter painter;
    if (!painter.begin(&printer))
        throw ReportError(QStringLiteral("Não foi possível iniciar a impressão."));
    const QRectF paper = printer.paperRect(QPrinter::DevicePixel);
    paintPages(report, painter, printer, first, last, QRectF(QPointF(0, 0), paper.size()));
    painter.end();
}

} // namespace zrep
