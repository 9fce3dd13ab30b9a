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

#include <QFont>
#include <QRectF>
#include <QSizeF>

#include <memory>

#include <QString>

#include <functional>
#include <vector>

class QPainter;

namespace zrep {

class TableRows;

// Told after each page of a long job (pages done, pages in all, 0 when not known yet); false
// stops the job.
using PageProgress = std::function<bool(int done, int total)>;

// Whole: every page laid out before the report is returned. Stepwise: the first page only;
// the rest as paginateFor / paginateAll are called (the preview does it behind the first page).
enum class Paging { Whole, Stepwise };

// A text of a page, the box it is painted in (mm from the page's top left) and its font.
struct TextBox {
    QString text;
    QRectF mm;
    QFont font;
};

class Report {
public:
    Report(const Layout& layout, const ReportContext& context, Paging paging = Paging::Whole);
    ~Report();
    Report(const Report&) = delete;
    Report& operator=(const Report&) = delete;

    int pageCount() const;               // pages laid out so far (all of them when paginated())
    bool paginated() const;
    // Lays out more pages for about `ms` milliseconds; true when every page is. (Laying out
    // pages does not change what the report is: these are const.)
    bool paginateFor(int ms) const;
    // Lays out pages until there are `pages` of them (or all there are); true when every page is.
    bool paginateTo(int pages) const;
    // Lays out the rest, telling each page; false when `progress` stopped it.
    bool paginateAll(const PageProgress& progress = {}) const;
    QSizeF pageSizeMm() const;
    const Layout& layout() const;
    const ReportContext& context() const;

    // Paints page `page` (0-based) scaled into `target` (device coordinates of the painter).
    void paint(QPainter& painter, int page, const QRectF& target) const;

    // The texts of a page in reading order (tests, the command line).
    QStringList pageTexts(int page) const;
    std::vector<TextBox> pageTextBoxes(int page) const;

    // The rows its tables print, as values (ReportTables.h): what an export reads.
    std::vector<TableRows> tables() const;

    class Private;
private:
    std::unique_ptr<Private> d;
};

} // namespace zrep
