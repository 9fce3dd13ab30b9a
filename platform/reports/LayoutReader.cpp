/*
 * Reads the XML of a layout into a Layout, or refuses it with a message that can name the file,
 * line and element. The bytes are parsed into a tree of elements, the shared query reader takes
 * parameters and queries from the same bytes, and Reader walks the tree for the rest. Checks are
 * made as elements are read, and the first failure ends the work, so no partial layout comes back.
 * Queries and maps must be in the layout before the bands and marks that name them are read.
 */
#include "reports/LayoutReader.h"

#include "reports/ReportError.h"
#include "reports/ValueText.h"
#include "reports/XmlErrorText.h"

#include "sql/LayoutQueries.h"
#include "sql/SqlText.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QXmlStreamReader>

#include <memory>

namespace zrep {

namespace {

// A small tree of the file's elements, each with its line, read in one pass.
struct Element {
    QString name;
    QXmlStreamAttributes attributes;
    QString text;
    int line = 0;
    // Held by pointer, so an element keeps its address while its parent's list grows; the parser's
    // stack of open elements relies on that.
    std::vector<std::unique_ptr<Element>> children;
};

// Builds the tree with a stack of the elements still open, the innermost last. A new element
// becomes a child of the innermost one, or the root when the stack is empty.
std::unique_ptr<Element> parse(const QByteArray& xml, const QString& file)
{
    // Binary and blank files are caught before the XML parser sees them, so they get a message of
    // their own instead of a syntax error.
    if (looksBinary(xml))
        refuseLayout(file, 0, QString(), QStringLiteral("o arquivo não é um texto XML (parece um arquivo binário)."));
    if (xml.trimmed().isEmpty())
        refuseLayout(file, 0, QString(), QStringLiteral("o arquivo está vazio."));
    QXmlStreamReader r(xml);
    std::unique_ptr<Element> root;
    std::vector<Element*> open;
    while (!r.atEnd()) {
        const auto token = r.readNext();
        if (token == QXmlStreamReader::StartElement) {
            auto e = std::make_unique<Element>();
            e->name = r.name().toString();
            e->attributes = r.attributes();
            e->line = int(r.lineNumber());
            // Taken before the move, which leaves e empty while the stack still needs the element.
            Element* raw = e.get();
            if (open.empty()) {
                if (root)
                    refuseLayout(file, e->line, e->name, QStringLiteral("há mais de um elemento raiz."));
                root = std::move(e);
            } else {
                open.back()->children.push_back(std::move(e));
            }
            open.push_back(raw);
        } else if (token == QXmlStreamReader::EndElement) {
            // The stream reader reports an end only for an element it has opened, so the stack is
            // not empty here.
            open.pop_back();
        } else if ((token == QXmlStreamReader::Characters) && !open.empty()) {
            open.back()->text += r.text();
        }
    }
    // A file with just an XML declaration or comments ends early without a root and is told as
    // empty. A file cut off after its root has opened goes on to the general error, with its line.
    if (r.hasError() && !root && r.error() == QXmlStreamReader::PrematureEndOfDocumentError)
        refuseLayout(file, 0, QString(), QStringLiteral("o arquivo está vazio (nenhum elemento <report>)."));
    if (r.hasError())
        refuseLayout(file, int(r.lineNumber()), QString(), xmlErrorText(r));
    if (!root)
        refuseLayout(file, 0, QString(), QStringLiteral("o arquivo está vazio (nenhum elemento <report>)."));
    return root;
}

// Turns the tree into a Layout. One Reader serves one read, because read moves the parameters and
// queries out of it. The helpers take the element along so that a failure can name it and its
// line.
class Reader {
public:
    Reader(QString file, zsql::LayoutQueries queries) : file_(std::move(file)), queries_(std::move(queries)) {}

    Layout read(const Element& root)
    {
        Layout l;
        l.file = file_;
        if (root.name != QLatin1String("report"))
            fail(root, QStringLiteral("o elemento raiz deve ser <report>."));
        attributes(root, {"title", "orientation", "margins", "font-size"});
        l.title = required(root, "title");
        const QString o = attr(root, "orientation", QStringLiteral("portrait"));
        if (o == QLatin1String("portrait"))
            l.orientation = Orientation::Portrait;
        else if (o == QLatin1String("landscape"))
            l.orientation = Orientation::Landscape;
        else
            fail(root, QStringLiteral("orientation deve ser portrait ou landscape, não \"%1\".").arg(o));
        if (root.attributes.hasAttribute(QStringLiteral("margins"))) {
            // The order is left, top, right, bottom: "12 10 12 10" gives the same margins as
            // leaving the attribute out. Repeated spaces count as one.
            const QStringList m = attr(root, "margins").split(QLatin1Char(' '), Qt::SkipEmptyParts);
            if (m.size() != 4)
                fail(root, QStringLiteral("margins são quatro medidas em mm: esquerda topo direita base."));
            l.marginLeft = number(root, m[0], "margins");
            l.marginTop = number(root, m[1], "margins");
            l.marginRight = number(root, m[2], "margins");
            l.marginBottom = number(root, m[3], "margins");
        }
        l.fontSize = numberAttr(root, "font-size", 8);
        if (l.fontSize < 5 || l.fontSize > 24)
            fail(root, QStringLiteral("font-size deve ficar entre 5 e 24 pontos."));

        // Declarations first, so that bands may name what comes later in the file.
        l.parameters = std::move(queries_.parameters);
        l.queries = std::move(queries_.queries);
        // Maps get a pass of their own because a format such as map:x is checked against them as
        // soon as a column or sum is read. readMap is given the layout so far, so it sees the maps
        // before it.
        for (const auto& c : root.children)
            if (c->name == QLatin1String("map"))
                l.maps.push_back(readMap(*c, l));
        // These tell a missing element from an empty one: an empty page-header prints no lines,
        // while leaving it out brings the default lines.
        bool header = false, footer = false;
        for (const auto& c : root.children) {
            const QString& n = c->name;
            if (n == QLatin1String("page-header")) {
                header = true;
                l.pageHeader = readPageLines(*c);
            } else if (n == QLatin1String("page-footer")) {
                footer = true;
                l.pageFooter = readPageLines(*c);
            } else if (n == QLatin1String("table") || n == QLatin1String("record")) {
                l.bands.push_back(readBand(*c, l));
            } else if (n == QLatin1String("mark")) {
                // Parameters, maps and queries were taken earlier and are passed over in this
                // loop. Other unknown names are refused, so a misspelt element does not vanish
                // from the report.
                l.marks.push_back(readMark(*c, l));
            } else if (n != QLatin1String("parameter") && n != QLatin1String("map") && n != QLatin1String("query")) {
                unknownElement(*c);
            }
        }
        if (!header)
            l.pageHeader = defaultHeader();
        if (!footer)
            l.pageFooter = defaultFooter();
        if (l.bands.empty())
            fail(root, QStringLiteral("o relatório não tem nenhuma banda (<table> ou <record>)."));
        // In mm: an upright page with the default margins leaves 210 - 12 - 12 = 186 across and
        // 297 - 10 - 10 = 277 down.
        const double printable = l.pageWidth() - l.marginLeft - l.marginRight;
        if (printable < 50 || l.pageHeight() - l.marginTop - l.marginBottom < 80)
            fail(root, QStringLiteral("as margens não deixam espaço para imprimir."));
        for (const Band& b : l.bands) {
            // Columns that share the rest have width 0 and add nothing, so this compares the fixed
            // widths alone. On 186 mm, three columns of 62 fit, while 62 + 62 + 63 = 187 is
            // refused. The 0.01 absorbs rounding in the sum of decimal widths.
            double fixed = 0;
            for (const Column& c : b.columns)
                fixed += c.width;
            if (b.kind == Band::Kind::Table && fixed > printable + 0.01)
                refuseLayout(file_, b.line, QStringLiteral("table"),
                             QStringLiteral("as colunas somam %1 mm e a área de impressão tem %2 mm.")
                                 .arg(numberText(fixed, 1), numberText(printable, 1)));
        }
        return l;
    }

private:
    // Being noreturn, it lets a function such as align end on a failure without a return value.
    [[noreturn]] void fail(const Element& e, const QString& why) const { refuseLayout(file_, e.line, e.name, why); }

    void unknownElement(const Element& e) const
    {
        fail(e, QStringLiteral("elemento desconhecido."));
    }

    // Called for an element before its values are used, so a misspelt attribute is reported
    // instead of silently leaving a default in place.
    void attributes(const Element& e, std::initializer_list<const char*> allowed) const
    {
        for (const QXmlStreamAttribute& a : e.attributes) {
            bool ok = false;
            for (const char* name : allowed)
                ok = ok || a.name() == QLatin1String(name);
            if (!ok)
                fail(e, QStringLiteral("atributo desconhecido \"%1\".").arg(a.name().toString()));
        }
    }

    // The message names the first child, at that child's own line.
    void noChildren(const Element& e) const
    {
        if (!e.children.empty())
            unknownElement(*e.children.front());
    }

    // The fallback stands for an absent attribute, not for an empty one: empty="" on a band gives
    // an empty text, not "Nenhum registro.".
    static QString attr(const Element& e, const char* name, const QString& fallback = {})
    {
        const QLatin1String n(name);
        return e.attributes.hasAttribute(n) ? e.attributes.value(n).toString() : fallback;
    }

    // Spaces around the value are dropped, and a value of spaces alone counts as missing.
    QString required(const Element& e, const char* name) const
    {
        const QString v = attr(e, name).trimmed();
        if (v.isEmpty())
            fail(e, QStringLiteral("falta o atributo \"%1\".").arg(QLatin1String(name)));
        return v;
    }

    // The decimal sign is a point whatever the system's language: "12.5" is read, "12,5" is
    // refused.
    double number(const Element& e, const QString& text, const char* name) const
    {
        bool ok = false;
        const double v = text.trimmed().toDouble(&ok);
        if (!ok || v < 0)
            fail(e, QStringLiteral("%1 deve ser um número não negativo, não \"%2\".").arg(QLatin1String(name), text));
        return v;
    }

    double numberAttr(const Element& e, const char* name, double fallback) const
    {
        return e.attributes.hasAttribute(QLatin1String(name)) ? number(e, attr(e, name), name) : fallback;
    }

    // Just the lowercase words are accepted; "1" or "True" is refused rather than read as false.
    bool flag(const Element& e, const char* name, bool fallback = false) const
    {
        const QString v = attr(e, name, fallback ? QStringLiteral("true") : QStringLiteral("false"));
        if (v != QLatin1String("true") && v != QLatin1String("false"))
            fail(e, QStringLiteral("%1 deve ser true ou false.").arg(QLatin1String(name)));
        return v == QLatin1String("true");
    }

    // Empty parts are kept, so a list can name the empty value: "A, ,B" gives A, an empty text and
    // B. An empty text gives a list of one empty value, not an empty list.
    static QStringList list(const QString& text)
    {
        QStringList out;
        for (const QString& s : text.split(QLatin1Char(',')))
            out << s.trimmed();
        return out;
    }

    Align align(const Element& e) const
    {
        const QString a = attr(e, "align", QStringLiteral("auto"));
        if (a == QLatin1String("auto")) return Align::Auto;
        if (a == QLatin1String("left")) return Align::Left;
        if (a == QLatin1String("center")) return Align::Center;
        if (a == QLatin1String("right")) return Align::Right;
        fail(e, QStringLiteral("align deve ser left, center ou right, não \"%1\".").arg(a));
    }

    // The fallback applies when the attribute is absent: plain text for columns, money for sums.
    // The reason for a refusal comes from parseFormat and gains the element's line here.
    Format format(const Element& e, const Layout& l, const QString& fallback = QStringLiteral("text")) const
    {
        Format out;
        QString why;
        if (!parseFormat(attr(e, "format", fallback), l, out, why))
            fail(e, why);
        return out;
    }

    CodeMap readMap(const Element& e, const Layout& l) const
    {
        attributes(e, {"name", "otherwise", "catalog-otherwise"});
        CodeMap m;
        m.line = e.line;
        m.name = required(e, "name");
        if (l.map(m.name))
            fail(e, QStringLiteral("o mapa \"%1\" foi declarado duas vezes.").arg(m.name));
        // Set even when empty: otherwise="" gives unmapped codes an empty text, while an absent
        // attribute leaves it unset, which means the code itself.
        if (e.attributes.hasAttribute(QStringLiteral("otherwise")))
            m.otherwise = attr(e, "otherwise");
        m.catalogOtherwise = flag(e, "catalog-otherwise");
        for (const auto& c : e.children) {
            if (c->name != QLatin1String("entry"))
                unknownElement(*c);
            attributes(*c, {"code", "text", "catalog"});
            noChildren(*c);
            // Tested for presence and not with required, so that an entry may give a text to the
            // empty code.
            if (!c->attributes.hasAttribute(QStringLiteral("code")))
                fail(*c, QStringLiteral("falta o atributo \"code\"."));
            m.entries.push_back(MapEntry{attr(*c, "code"), attr(*c, "text"), attr(*c, "catalog")});
        }
        return m;
    }

    std::vector<PageLine> readPageLines(const Element& e) const
    {
        attributes(e, {});
        std::vector<PageLine> out;
        for (const auto& c : e.children) {
            if (c->name != QLatin1String("line"))
                unknownElement(*c);
            attributes(*c, {"left", "center", "right", "bold", "size"});
            noChildren(*c);
            // A size of 0 stands for the report's own font size, so a line without the attribute
            // follows font-size.
            out.push_back(PageLine{attr(*c, "left"), attr(*c, "center"), attr(*c, "right"), flag(*c, "bold"),
                                   numberAttr(*c, "size", 0)});
        }
        return out;
    }

    static std::vector<PageLine> defaultHeader()
    {
        return {PageLine{QStringLiteral("{title}"), {}, QStringLiteral("{company}"), true, 11},
                PageLine{QStringLiteral("Tela {screen} · Relatório {report}"), QStringLiteral("Operador: {operator}"),
                         QStringLiteral("Emissão: {date} {time}"), false, 0}};
    }

    static std::vector<PageLine> defaultFooter()
    {
        return {PageLine{QStringLiteral("{title}"), {}, QStringLiteral("Página {page} de {pages}"), false, 0}};
    }

    // Shared by group footers and the band's summary. The element's name decides the kind, and
    // each kind has its own attributes: values on a sum is refused.
    SummaryItem readSummaryItem(const Element& e, const Layout& l) const
    {
        SummaryItem s;
        s.line = e.line;
        noChildren(e);
        if (e.name == QLatin1String("count")) {
            attributes(e, {"label", "field", "values", "not-values"});
            s.kind = SummaryItem::Kind::Count;
            s.field = attr(e, "field");
            const bool in = e.attributes.hasAttribute(QStringLiteral("values"));
            const bool out = e.attributes.hasAttribute(QStringLiteral("not-values"));
            if (in && out)
                fail(e, QStringLiteral("use values ou not-values, não os dois."));
            // Without a field there would be nothing to compare the values with.
            if ((in || out) && s.field.isEmpty())
                fail(e, QStringLiteral("values e not-values pedem o atributo \"field\"."));
            // values="" becomes a list of one empty value, so it asks for the rows whose field is
            // empty.
            s.values = in ? list(attr(e, "values")) : out ? list(attr(e, "not-values")) : QStringList();
            s.negate = out;
            s.format.kind = Format::Kind::Integer;
        } else if (e.name == QLatin1String("sum")) {
            attributes(e, {"label", "field", "format"});
            s.kind = SummaryItem::Kind::Sum;
            s.field = required(e, "field");
            s.format = format(e, l, QStringLiteral("money"));
        } else {
            unknownElement(e);
        }
        s.label = attr(e, "label");
        return s;
    }

    // Reads a table's column or a record's field into the same struct. The attribute names differ:
    // a record writes name and label where a table writes field and title.
    Column readColumn(const Element& e, const Layout& l, bool record) const
    {
        // A record's field has no width, optional or unless-same-as; writing one there is refused
        // as unknown.
        if (record)
            attributes(e, {"name", "text", "label", "format", "align", "wrap", "bold", "when"});
        else
            attributes(e, {"field", "text", "title", "width", "format", "align", "wrap", "bold", "optional", "when",
                           "unless-same-as"});
        noChildren(e);
        Column c;
        c.line = e.line;
        c.field = attr(e, record ? "name" : "field").trimmed();
        c.text = attr(e, "text");
        // The two tests are equal when both attributes are given or both are missing, so this
        // passes with exactly one of them.
        if (c.field.isEmpty() == c.text.isEmpty())
            fail(e, record ? QStringLiteral("um campo tem name ou text (um dos dois).")
                           : QStringLiteral("uma coluna tem field ou text (um dos dois)."));
        c.title = attr(e, record ? "label" : "title");
        const QString w = attr(e, "width", QStringLiteral("*"));
        // 0 marks a column that shares the room left over, so width="0" means the same as "*" or
        // no width.
        c.width = w == QLatin1String("*") ? 0 : number(e, w, "width");
        c.align = align(e);
        c.format = format(e, l);
        // A record's value has the room of its slot: a long name or serial number goes on to
        // the next line rather than being cut.
        c.wrap = flag(e, "wrap", record);
        c.bold = flag(e, "bold");
        c.when = condition(e);
        if (!record) {
            c.optional = flag(e, "optional");
            c.unlessSameAs = attr(e, "unless-same-as").trimmed();
        }
        return c;
    }

    // Splits when at its operator. For "TIPO!=A,B" the operator is at 4, so the field is TIPO, the
    // values start at 6 and negate is set; for "TIPO=A,B" they start at 5. An absent or blank
    // attribute gives an unset condition.
    Condition condition(const Element& e) const
    {
        const QString text = attr(e, "when").trimmed();
        Condition c;
        if (text.isEmpty())
            return c;
        // "!=" is looked for first: a search for "=" alone would leave the "!" at the end of the
        // field's name.
        const qsizetype ne = text.indexOf(QLatin1String("!="));
        const qsizetype eq = ne >= 0 ? ne : text.indexOf(QLatin1Char('='));
        // -1 means there is no operator, 0 that no field stands before it.
        if (eq <= 0)
            fail(e, QStringLiteral("when deve ser CAMPO=valores ou CAMPO!=valores (\"%1\").").arg(text));
        c.field = text.left(eq).trimmed();
        c.negate = ne >= 0;
        const QString values = text.mid(eq + (ne >= 0 ? 2 : 1));
        // Nothing after the operator stands for the empty value: "TIPO=" asks for an empty field
        // and "TIPO!=" for a filled one.
        c.values = values.trimmed().isEmpty() ? QStringList {QString()} : list(values);
        return c;
    }

    PageMark readMark(const Element& e, const Layout& l) const
    {
        attributes(e, {"text", "source", "query", "when"});
        noChildren(e);
        PageMark m;
        m.line = e.line;
        m.text = required(e, "text");
        m.source = attr(e, "source").trimmed();
        m.query = attr(e, "query").trimmed();
        // Equal when both or neither are given, so a mark names exactly one place to read from.
        if (m.source.isEmpty() == m.query.isEmpty())
            fail(e, QStringLiteral(
                        "uma marca lê de uma fonte de dados da tela (source) ou de uma consulta (query), de uma só."));
        // A query must be declared in this file, which can be checked now. A source belongs to the
        // screen, so its name is taken as written.
        if (!m.query.isEmpty() && !l.query(m.query))
            fail(e, QStringLiteral("a consulta \"%1\" não foi declarada.").arg(m.query));
        m.when = condition(e);
        return m;
    }

    // Reads a table or a record with its children. Columns, sort keys and groups keep the order
    // they have in the file.
    Band readBand(const Element& e, const Layout& l) const
    {
        Band b;
        b.line = e.line;
        const bool record = e.name == QLatin1String("record");
        b.kind = record ? Band::Kind::Record : Band::Kind::Table;
        if (record)
            attributes(e, {"title", "source", "query", "empty", "columns", "when"});
        else
            attributes(e, {"title", "source", "query", "empty", "when"});
        b.when = condition(e);
        b.title = attr(e, "title");
        b.source = attr(e, "source").trimmed();
        b.query = attr(e, "query").trimmed();
        b.empty = attr(e, "empty", QStringLiteral("Nenhum registro."));
        if (b.source.isEmpty() == b.query.isEmpty())
            fail(e, QStringLiteral("uma banda lê de uma fonte de dados da tela (source) ou de uma consulta (query), de uma só."));
        if (!b.query.isEmpty() && !l.query(b.query))
            fail(e, QStringLiteral("a consulta \"%1\" não foi declarada.").arg(b.query));
        // A table keeps the default value of recordColumns, since the attribute is not allowed on
        // it.
        if (record) {
            b.recordColumns = int(numberAttr(e, "columns", 2));
            if (b.recordColumns < 1 || b.recordColumns > 4)
                fail(e, QStringLiteral("columns deve ficar entre 1 e 4."));
        }
        for (const auto& c : e.children) {
            const QString& n = c->name;
            // Sorts, groups, highlights and summaries belong to tables; inside a record they fall
            // through to the unknown element at the end.
            if (n == QLatin1String(record ? "field" : "column")) {
                b.columns.push_back(readColumn(*c, l, record));
            } else if (!record && n == QLatin1String("sort")) {
                attributes(*c, {"field", "first", "descending"});
                noChildren(*c);
                SortKey k{required(*c, "field"), {}, flag(*c, "descending"), c->line};
                // The list is filled only when the attribute is there, because splitting an absent
                // one would put the empty value first in the sort.
                if (c->attributes.hasAttribute(QStringLiteral("first")))
                    k.first = list(attr(*c, "first"));
                b.sort.push_back(k);
            } else if (!record && n == QLatin1String("group")) {
                attributes(*c, {"key", "header"});
                Group g;
                g.line = c->line;
                // key="A,B" makes one group level on two fields, whereas two group elements make
                // two levels.
                g.key = list(required(*c, "key"));
                g.header = attr(*c, "header");
                for (const auto& s : c->children)
                    g.footer.push_back(readSummaryItem(*s, l));
                b.groups.push_back(g);
            } else if (!record && n == QLatin1String("highlight")) {
                attributes(*c, {"field", "values", "not-values"});
                noChildren(*c);
                if (b.highlight)
                    fail(*c, QStringLiteral("uma banda tem um só <highlight>."));
                const bool in = c->attributes.hasAttribute(QStringLiteral("values"));
                const bool out = c->attributes.hasAttribute(QStringLiteral("not-values"));
                // Equal when both or neither are present, so exactly one of the two lists is
                // given.
                if (in == out)
                    fail(*c, QStringLiteral("um <highlight> tem values ou not-values (um dos dois)."));
                // required refuses a blank list here, unlike the values of a count, where a blank
                // one means the empty value.
                b.highlight =
                    Highlight {required(*c, "field"), list(required(*c, in ? "values" : "not-values")), out, c->line};
            } else if (!record && n == QLatin1String("summary")) {
                // A second summary element adds its items after those of the first.
                attributes(*c, {});
                for (const auto& s : c->children)
                    b.summary.push_back(readSummaryItem(*s, l));
            } else {
                unknownElement(*c);
            }
        }
        // Without this a band could reach the later passes with nothing to print in its rows.
        if (b.columns.empty())
            fail(e, record ? QStringLiteral("a banda não tem nenhum <field>.") : QStringLiteral("a banda não tem nenhuma <column>."));
        return b;
    }

    QString file_;
    // Left moved from once read has run.
    zsql::LayoutQueries queries_;
};

} // namespace

QStringList sqlParameters(const QString& sql)
{
    return zsql::sqlParameters(sql);
}

Layout readLayout(const QByteArray& xml, const QString& path)
{
    // Parsed first, so a binary, empty or malformed file is refused here before the query reader
    // gets the bytes.
    const auto root = parse(xml, path);
    zsql::LayoutQueries queries;
    try {
        queries = zsql::readLayoutQueries(xml, path);
    } catch (const zsql::LayoutQueryError& e) {
        // Passed on as a LayoutError with the same text, so callers do not need to know the query
        // reader's own error type.
        throw LayoutError(e.text());
    }
    Layout l = Reader(path, std::move(queries)).read(*root);
    // Taken from the bytes as given, not from the parsed layout.
    l.hash = zsql::layoutHash(xml);
    return l;
}

// An unreadable file is refused with the system's reason and without a line. The path goes along
// to readLayout for its messages.
Layout readLayoutFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        refuseLayout(path, 0, QString(), QStringLiteral("o arquivo não pôde ser lido (%1).").arg(f.errorString()));
    return readLayout(f.readAll(), path);
}

} // namespace zrep
