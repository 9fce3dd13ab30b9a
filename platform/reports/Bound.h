#pragma once
// Inside the engine: a layout bound to its data (binding), laid out in pages (pagination)
// and painted page by page (rendering). Geometry is in layout units, 1/720 inch (a tenth
// of a point), so fonts take whole pixel sizes in tenths of a point and every device just
// scales.

#include "reports/Layout.h"
#include "reports/Report.h"
#include "reports/ReportContext.h"
#include "reports/TextWrap.h"
#include "reports/ValueText.h"

#include <QFont>
#include <QPointer>
#include <QSet>
#include <QVariant>

#include <chrono>
#include <memory>
#include <vector>

namespace kit {
class TADOIBQuery;
}

namespace zrep {

constexpr double kUnitsPerInch = 720.0;
constexpr double kUnitsPerMm = kUnitsPerInch / 25.4;

// One piece of a template: a literal text, or a field printed with its format.
struct Segment {
    QString literal;
    int field = -1;
    Format format;
    const ResolvedMap* map = nullptr;
};
using Template = std::vector<Segment>;

struct BoundBand;

struct BoundCondition {
    int field = -1;   // -1: always
    QSet<QString> values;
    bool negate = false;
    bool holds(const BoundBand& band, int row) const;
};

struct BoundColumn {
    const Column* def = nullptr;
    int field = -1;            // or the template
    Template text;
    const ResolvedMap* map = nullptr;
    double x = 0, width = 0;   // units, from the left margin
    Qt::Alignment align = Qt::AlignLeft;
    std::vector<int> sameAs;   // columns whose text it must not repeat (unless-same-as)
    BoundCondition when;
};

struct BoundSummary {
    const SummaryItem* def = nullptr;
    int field = -1;
    int column = -1;           // a sum of a printed column: that column (the sum goes under it)
    QSet<QString> values;
};

// A run of rows with the same group key at one level; totals of its footer items.
struct GroupRun {
    int first = 0, last = 0;   // indexes into the band's order
    std::vector<double> totals;
};

struct BoundBand {
    const Band* def = nullptr;
    QPointer<const zds::Table> table;    // the screen's table, or query->table()
    std::shared_ptr<kit::TADOIBQuery> query;
    QString sourceName;                  // for messages
    std::vector<int> order;              // visible positions of the table, in print order
    std::vector<BoundColumn> columns;
    std::vector<std::vector<int>> groupKeys;
    std::vector<Template> groupHeaders;
    std::vector<std::vector<BoundSummary>> groupFooters;
    std::vector<BoundSummary> summary;
    int highlightField = -1;
    QSet<QString> highlightValues;
    bool highlightNegate = false;
    double labelWidth = 0;               // Record: room of the labels in each slot, units
    bool left = false;   // its condition did not hold: not printed

    // Record: the fields a row shows (those whose condition holds), in order.
    std::vector<int> visibleFields(int row) const;

    // Worked out by the pagination pass.
    std::vector<std::vector<GroupRun>> groups;   // per level, in row order
    std::vector<double> summaryTotals;

    QVariant value(int row, int field) const;    // row: index into order
    // The value as text; text fields without a copy (group keys, marks, maps).
    QString text(int row, int field) const;
    bool sameValue(int rowA, int rowB, int field) const;
    bool highlighted(int row) const;
};

// The report's font at a size in points, as layout units (a pixel is a tenth of a point).
QFont reportFont(double points, bool bold);

struct Fonts {
    QFont body, bold, title, small;
    double lineHeight = 0;     // body line spacing, units
    double pad = 0;            // cell padding, units
};

// A placed piece of a page.
struct PageItem {
    enum class Kind { BandTitle, ColumnHeader, GroupHeader, Row, GroupFooter, Summary, Empty, Record };
    Kind kind = Kind::Row;
    int band = 0;
    int row = 0;               // Row / Record: index into order; GroupHeader/Footer: run index
    int level = 0;             // group level
    bool continued = false;    // group header repeated on a new page
    double y = 0, height = 0;  // units, from the top of the page
};

struct Page {
    std::vector<PageItem> items;
};

struct BoundReport {
    Layout layout;
    ReportContext context;
    std::vector<std::unique_ptr<ResolvedMap>> maps;
    std::vector<BoundBand> bands;
    Fonts fonts;
    std::unique_ptr<TextWrap> wrapBody;
    std::unique_ptr<TextWrap> wrapBold;
    double pageWidth = 0, pageHeight = 0;        // units
    double left = 0, top = 0, right = 0, bottom = 0;   // printable area, units
    double headerHeight = 0, footerHeight = 0;
    std::vector<Page> pages;
    QStringList marks;   // page marks whose condition held ("PENDENTE")
    bool complete = true;      // every page laid out ({pages} is the count only then)

    QString templateText(const Template& t, const BoundBand& band, int row) const;
    QString cellText(const BoundBand& band, const BoundColumn& c, int row) const;
    QString pageText(const QString& text, int page) const;   // {title}, {page}, ...
    // The font of a page line, made once per size (the header prints on every page).
    const QFont& lineFont(const PageLine& line) const;
    mutable std::vector<std::pair<std::pair<double, bool>, QFont>> lineFonts;
    const TextWrap& wrapFor(bool bold) const { return bold ? *wrapBold : *wrapBody; }
    // Room for a cell's text: the column less its padding (a record field: less its label).
    double textWidth(const BoundBand& band, const BoundColumn& c) const;
};

// Binding: checks the layout against the data and runs the queries (the report's geometry
// set first). Throws ReportError / LayoutError with the Portuguese text.
void bindInto(BoundReport& report);

// Pagination pass: fills pages, group runs and totals.
void paginate(BoundReport& report);

// The same pass in steps, page by page (a preview shows the first page while the rest is
// laid out): runUntil goes on until `pages` pages are complete, the time is up or the pass
// has ended (true). Between two steps every page laid out is whole and may be painted.
class PaginationJob {
public:
    explicit PaginationJob(BoundReport& report);
    ~PaginationJob();          // an unfinished pass is stopped
    PaginationJob(const PaginationJob&) = delete;
    PaginationJob& operator=(const PaginationJob&) = delete;
    bool runUntil(int pages, std::chrono::steady_clock::time_point until);
    bool finished() const;

private:
    struct State;
    std::unique_ptr<State> s_;
};

// Paints one page (0-based) in layout units; the painter's transform maps them to the device.
void paintPage(const BoundReport& report, int page, class QPainter& painter);
// The texts the same walk would paint, in order: header, items, footer.
QStringList pageTexts(const BoundReport& report, int page);
// The same with where each goes on the page (mm).
std::vector<TextBox> pageTextBoxes(const BoundReport& report, int page);

} // namespace zrep
