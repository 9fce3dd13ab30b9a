#pragma once
// A report ready to show: a layout bound to its data and laid out in pages. Preparing it
// runs the queries and the pagination pass; painting a page costs that page only, so a
// preview shows the first page at once whatever the number of pages.
//
//     zrep::Report report(zrep::readLayoutFile(path), context);   // throws ReportError
//     report.pageCount();
//     report.paint(painter, 0, targetRect);                        // any device
//     zrep::writePdf(report, "out.pdf");                           // PdfOutput.h

#include "reports/Layout.h"
#include "reports/ReportContext.h"

#include <QRectF>
#include <QSizeF>

#include <memory>

class QPainter;

namespace zrep {

class Report {
public:
    Report(const Layout& layout, const ReportContext& context);
    ~Report();
    Report(const Report&) = delete;
    Report& operator=(const Report&) = delete;

    int pageCount() const;
    QSizeF pageSizeMm() const;
    const Layout& layout() const;
    const ReportContext& context() const;

    // Paints page `page` (0-based) scaled into `target` (device coordinates of the painter).
    void paint(QPainter& painter, int page, const QRectF& target) const;

    // The texts of a page in reading order (tests, the command line).
    QStringList pageTexts(int page) const;

    class Private;
private:
    std::unique_ptr<Private> d;
};

} // namespace zrep
