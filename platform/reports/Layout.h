#pragma once
// A report layout as read from its file (see README.md for the format). Plain data: the
// reader fills it, the binder checks it against the data, the paginator and the renderer
// read it. Lengths are millimetres; `line` is the line of the element in the file, for
// messages.

#include "sql/LayoutQueries.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace zrep {

enum class Align { Auto, Left, Center, Right };
enum class Orientation { Portrait, Landscape };
// Parameters and queries are read with the server's reader of layout queries.
using ParamType = zsql::ParamType;

// How a value becomes text: "text" (as it is), "date" (dd/MM/yyyy), "datetime"
// (dd/MM/yyyy HH:mm), "money" (1.234,56), "number" (1.234,56 without a fixed sign of
// currency, any decimals given), "integer" (1.234), or a code-to-text map.
struct Format {
    enum class Kind { Text, Date, DateTime, Money, Number, Integer, Map };
    Kind kind = Kind::Text;
    int decimals = 2;          // Number
    QString map;               // Map: the map's name
};

struct MapEntry {
    QString code;
    QString text;              // the text, or the fallback when catalogKey has no row
    QString catalogKey;        // text from the printing screen's catalogue (msgPadrao)
};

struct CodeMap {
    QString name;
    std::vector<MapEntry> entries;
    std::optional<QString> otherwise;   // unmapped codes ("{code}" = the code); unset = the code itself
    bool catalogOtherwise = false;   // an unmapped code's text is the screen catalogue's row of that key
    int line = 0;
};

using Parameter = zsql::Parameter;
using Query = zsql::Query;

// when="FIELD=A,B" (the field's text is one of them) or "FIELD!=A,B" (none of them);
// "FIELD!=" means not empty. Unset: always.
struct Condition {
    QString field;
    QStringList values;
    bool negate = false;
    bool isSet() const { return !field.isEmpty(); }
};

// One printed value: a field, or a text with {FIELD} / {FIELD:format} placeholders.
struct Column {
    QString field;
    QString text;              // template, when no field
    QString title;
    double width = 0;          // mm; 0 = share of the rest
    Align align = Align::Auto;
    Format format;
    bool wrap = false;
    bool bold = false;
    bool optional = false;   // left out, its room to the others, when no row has a text in it
    Condition when;   // a record's field: left out of a row where it does not hold;
                      // a table's cell: empty there
    QString unlessSameAs;   // a field: the cell is empty when it repeats that field's column
    int line = 0;
};

// A count or sum over the rows of a group or of the whole band.
struct SummaryItem {
    enum class Kind { Count, Sum };
    Kind kind = Kind::Count;
    QString label;
    QString field;             // Sum: the summed field; Count: the tested field (optional)
    QStringList values;        // Count: only rows whose field is one of these
    bool negate = false;       // Count: only rows whose field is none of them
    Format format;             // Sum: default money
    int line = 0;
};

struct SortKey {
    QString field;
    QStringList first;         // these values first, in this order, then the rest
    bool descending = false;
    int line = 0;
};

struct Group {
    QStringList key;           // fields; a new group starts when one of them changes
    QString header;            // template
    std::vector<SummaryItem> footer;
    int line = 0;
};

struct Highlight {
    QString field;
    QStringList values;
    bool negate = false;   // not-values: rows whose field is none of them
    int line = 0;
};

// A band: a table of rows (columns) or a record (label: value pairs of the first row).
struct Band {
    enum class Kind { Table, Record };
    Kind kind = Kind::Table;
    QString title;
    QString source;            // data source of the printing screen (component name)
    QString query;             // or a named query
    QString empty;             // text when there are no rows
    std::vector<SortKey> sort;
    std::vector<Group> groups;
    std::vector<Column> columns;   // Table: the columns; Record: the fields (title = label)
    int recordColumns = 2;     // Record: pairs per line
    std::optional<Highlight> highlight;
    std::vector<SummaryItem> summary;
    Condition when;   // on the band's first row: the whole band is left out otherwise
    int line = 0;
};

// A mark over every page (a pending closing's "PENDENTE"), when the condition holds on the
// first row of its data.
struct PageMark {
    QString text;
    QString source, query;
    Condition when;
    int line = 0;
};

// A line of the page header or footer: a left, a centred and a right template. Placeholders:
// {title} {screen} {report} {layout} {operator} {date} {time} {page} {pages}.
struct PageLine {
    QString left, center, right;
    bool bold = false;
    double size = 0;           // points; 0 = the report's size
};

struct Layout {
    QString file;              // path, for messages
    QString hash;              // version of the file's content (sql/LayoutQueries.h layoutHash)
    QString title;
    Orientation orientation = Orientation::Portrait;
    double marginLeft = 12, marginTop = 10, marginRight = 12, marginBottom = 10;
    double fontSize = 8;       // points
    std::vector<PageLine> pageHeader;
    std::vector<PageLine> pageFooter;
    std::vector<Parameter> parameters;
    std::vector<Query> queries;
    std::vector<CodeMap> maps;
    std::vector<Band> bands;
    std::vector<PageMark> marks;

    const Query* query(const QString& name) const;
    const CodeMap* map(const QString& name) const;
    const Parameter* parameter(const QString& name) const;   // case-insensitive
    QStringList parameterNames() const;
    // Page size in mm, after the orientation.
    double pageWidth() const;
    double pageHeight() const;
};

// A format as written in a layout ("money", "number:3", "map:retorno"); false with the
// reason when it is none or names a map the layout does not declare.
bool parseFormat(const QString& text, const Layout& layout, Format& out, QString& why);

} // namespace zrep
