// Binding a layout to its data: the screen's data sources by component name, the named
// queries on the host database with their parameters bound by name, every field a band
// names checked against what its data holds, the print order and the code maps.

#include "reports/Bound.h"
#include "reports/ReportError.h"

#include "dataset/Table.h"
#include "kit/HostDb.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace zrep {

namespace {

// Lists the fields in definition order for the refusal raised by field(), so a layout's author
// sees which names would have matched.
QString fieldList(const zds::Table& t)
{
    QStringList names;
    for (const auto& f : t.fieldDefs())
        names << f.name;
    return names.join(QStringLiteral(", "));
}

// Picks the reading path for order(), text() and sameValue(): fields of these two types are read
// as strings through stringAt, the others through valueAt.
bool isTextField(const zds::Table& t, int field)
{
    const zds::FieldType type = t.fieldDef(field).type;
    return type == zds::FieldType::String || type == zds::FieldType::FixedString;
}

// Fills one BoundReport from its own layout. The binder holds references to both, so the report
// must outlive it. Queries already read are kept here while binding runs, so bands and marks that
// name the same query share one result.
class Binder {
public:
    Binder(BoundReport& r) : r_(r), l_(r.layout) {}

    void bind()
    {
        // The server read comes first so that runQuery finds its results waiting. Maps must be
        // resolved before the bands, because binding a column or a template asks mapOf for a
        // pointer into r_.maps.
        readThroughServer();
        for (const CodeMap& m : l_.maps)
            resolveMap(m);
        for (const Band& b : l_.bands)
            r_.bands.push_back(bindBand(b));
        for (const PageMark& m : l_.marks)
            bindMark(m);
    }

private:
    // Relies on r_.maps running parallel to l_.maps, which holds because bind() resolves the maps
    // in layout order. The maps sit behind owning pointers, so the address returned stays good if
    // the vector grows. Null means the format uses no map or names one the layout lacks.
    const ResolvedMap* mapOf(const Format& f) const
    {
        if (f.kind != Format::Kind::Map)
            return nullptr;
        for (size_t i = 0; i < l_.maps.size(); ++i)
            if (l_.maps[i].name == f.map)
                return r_.maps[i].get();
        return nullptr;
    }

    void resolveMap(const CodeMap& m)
    {
        auto out = std::make_unique<ResolvedMap>();
        out->otherwise = m.otherwise;
        if (m.catalogOtherwise)
            out->catalog = r_.context.catalog;
        for (const MapEntry& e : m.entries) {
            QString text = e.text;
            // The catalog's text replaces the entry's own only when there is a key, a catalog and
            // a non-empty answer. An entry with text "Aberto" whose key the catalog answers with
            // nothing still prints "Aberto".
            if (!e.catalogKey.isEmpty() && r_.context.catalog) {
                const QString fromCatalog = r_.context.catalog(e.catalogKey);
                if (!fromCatalog.isEmpty())
                    text = fromCatalog;
            }
            out->texts.insert(e.code, text);
        }
        r_.maps.push_back(std::move(out));
    }

    // The value of a parameter in the form the host database stores it.
    QVariant parameterValue(const Parameter& p, const QVariant& v, const Query& q) const
    {
        // Throws on each call; the QVariant return type is there so it can stand in the
        // conditional and return expressions below.
        auto refuse = [&](const QString& why) -> QVariant {
            throw ReportError(QStringLiteral("O parâmetro \"%1\" do relatório \"%2\" (arquivo %3, consulta \"%4\") %5")
                                  .arg(p.name, l_.title, l_.file, q.name, why));
        };
        switch (p.type) {
        case ParamType::Text:
            return v.toString();
        case ParamType::Number: {
            bool ok = false;
            const double d = v.toDouble(&ok);
            return ok ? QVariant(d) : refuse(QStringLiteral("não é um número."));
        }
        // Date drops the time of day, while DateTime keeps it down to the millisecond: a time of
        // 14:07 ends the text as T14:07:00.000.
        case ParamType::Date:
        case ParamType::DateTime: {
            const QDateTime dt = valueDateTime(v);
            if (!dt.isValid())
                return refuse(QStringLiteral("não é uma data."));
            // Wall-clock text, as the closings store their dates; never moved through a zone.
            return p.type == ParamType::Date
                       ? dt.date().toString(QStringLiteral("yyyy-MM-dd"))
                       : dt.date().toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char('T')
                             + dt.time().toString(QStringLiteral("HH:mm:ss.zzz"));
        }
        }
        return v;
    }

    // Names match in any case, and the first match in the container's order wins. An unknown name
    // gives an invalid QVariant, which requireParameters takes as "not supplied".
    QVariant lookupParameter(const QString& name) const
    {
        for (auto it = r_.context.parameters.cbegin(); it != r_.context.parameters.cend(); ++it)
            if (it.key().compare(name, Qt::CaseInsensitive) == 0)
                return it.value();
        return {};
    }

    // Every parameter the text needs must have a value from the screen.
    void requireParameters(const Query& q) const
    {
        // Only an invalid value counts as missing; a typed null passes here and goes on to
        // parameterValue. The layout must declare each name its queries use, since the declared
        // spelling is what the message shows.
        for (const QString& name : q.parameters) {
            const QVariant v = lookupParameter(name);
            if (!v.isValid())
                throw ReportError(QStringLiteral("O parâmetro \"%1\" do relatório \"%2\" (arquivo %3) não foi informado pela tela.")
                                      .arg(l_.parameter(name)->name, l_.title, l_.file));
        }
    }

    // Builds the error and leaves the throw to the caller. The reason is substituted last, so a
    // percent sign in a database message can't be taken for another placeholder.
    ReportError queryFailed(const Query& q, const QString& why) const
    {
        return ReportError(QStringLiteral("A consulta \"%1\" do relatório \"%2\" (arquivo %3, linha %4) falhou: %5")
                               .arg(q.name, l_.title, l_.file)
                               .arg(q.line)
                               .arg(why));
    }

    // Tells whether the host lends an open connection of its own. newQuery, readThroughServer and
    // runQuery all decide by this, so they agree on the route a query takes.
    bool direct() const
    {
        const QSqlDatabase db = r_.context.database;
        return db.isValid() && db.isOpen();
    }

    // Identifies the layout by its folder's name, its file name and its hash rather than by full
    // path: a/b/c.x is sent as "b" and "c.x".
    kit::TADOIBQuery::LayoutRef layoutRef(const QString& query) const
    {
        return {QFileInfo(l_.file).dir().dirName(), QFileInfo(l_.file).fileName(), l_.hash, query};
    }

    // The query with its text and parameter values, to run on db (direct) or through the server.
    std::shared_ptr<kit::TADOIBQuery> newQuery(const Query& q) const
    {
        // Call requireParameters first. A missing value would otherwise reach parameterValue as an
        // invalid QVariant, where a text parameter turns into an empty string and a number is
        // refused with a message about its form, not its absence.
        auto query = std::make_shared<kit::TADOIBQuery>(q.name);
        if (direct())
            query->setDatabase(r_.context.database);
        else
            query->setLayoutQuery(layoutRef(q.name));
        query->SQL() << q.sql;
        for (const QString& name : q.parameters) {
            const Parameter* p = l_.parameter(name);
            query->setParam(name, parameterValue(*p, lookupParameter(name), q));
        }
        // Returned unopened: runQuery opens it, and readThroughServer gives it a packet already
        // read.
        return query;
    }

    // Through the server every query of the layout is read in one call before the first band
    // needs one (one session check, one reading of the layout, one round trip); directly each
    // runs when a band first names it.
    void readThroughServer()
    {
        // With no server route and no host connection this returns quietly; runQuery raises the
        // error later, and only if a band or mark really needs a query.
        if (l_.queries.empty() || direct() || !kit::dtmDBGeral().viaServer())
            return;
        // One map serves all the queries. A parameter used by two of them is inserted twice with
        // the same value, because the conversion depends on the parameter and uses the query just
        // for its error text.
        QVariantMap values;
        for (const Query& q : l_.queries) {
            requireParameters(q);
            for (const QString& name : q.parameters)
                values.insert(name, parameterValue(*l_.parameter(name), lookupParameter(name), q));
        }
        std::vector<kit::TADOIBQuery::LayoutRead> read;
        try {
            read = kit::TADOIBQuery::readLayout(layoutRef(QString()), values);
        } catch (const std::exception& e) {
            // The call covers the whole layout, so a failure can't be pinned on one query; the
            // first stands for them all in the message.
            throw queryFailed(l_.queries.front(), QString::fromUtf8(e.what()));
        }
        for (const kit::TADOIBQuery::LayoutRead& r : read) {
            const Query* q = l_.query(r.query);
            if (!q)
                continue;   // not this layout's: a band that names it is refused as before
            if (!r.refusal.isEmpty())
                throw queryFailed(*q, r.refusal);
            auto query = newQuery(*q);
            try {
                query->openRead(r.packet);
            } catch (const std::exception& e) {
                throw queryFailed(*q, QString::fromUtf8(e.what()));
            }
            // Stored under the layout's own spelling of the name, since runQuery compares names
            // exactly.
            queries_.push_back({q->name, query});
        }
    }

    // Reads a query at most once per binding and hands the same object to each band or mark that
    // names it. Sharing works because a band's sorting lives in its own order vector and leaves
    // the table as it is.
    std::shared_ptr<kit::TADOIBQuery> runQuery(const Query& q)
    {
        // A query absent from the server's combined answer isn't found here and is read on its own
        // below.
        for (const auto& [name, done] : queries_)
            if (name == q.name)
                return done;
        requireParameters(q);
        // The host's own connection when it has one, else the server's copy of this layout.
        if (!direct() && !kit::dtmDBGeral().viaServer())
            throw ReportError(
                QStringLiteral("O relatório \"%1\" consulta o banco de dados do host, que não está aberto.")
                    .arg(l_.title));
        auto query = newQuery(q);
        try {
            query->open();
        } catch (const std::exception& e) {
            throw queryFailed(q, QString::fromUtf8(e.what()));
        }
        queries_.push_back({q.name, query});
        return query;
    }

    int field(const BoundBand& b, const QString& name, int line, const char* element) const
    {
        // fieldIndex is asked first; the search that ignores case runs only when it finds nothing,
        // and stops at the first match in field order.
        int i = b.table->fieldIndex(name);
        // PostgreSQL answers unquoted column names in lower case: names match in any case.
        for (int k = 0; i < 0 && k < b.table->fieldCount(); ++k)
            if (b.table->fieldDef(k).name.compare(name, Qt::CaseInsensitive) == 0)
                i = k;
        if (i < 0) {
            const QString where = b.def->source.isEmpty()
                                      ? QStringLiteral("a consulta \"%1\"").arg(b.def->query)
                                      : QStringLiteral("os dados da tela %1").arg(r_.context.screenCode);
            refuseLayout(l_.file, line, QLatin1String(element),
                         QStringLiteral("o campo \"%1\" não existe em %2 (campos: %3).").arg(name, where, fieldList(*b.table)));
        }
        return i;
    }

    // Splits a text into segments, each holding the literal before a field and then the field.
    // "Total {VALOR} kg" gives "Total " with VALOR, then " kg" with field -1. A text ending in a
    // field gets no closing segment, and an empty text gives an empty template. There is no escape
    // for an opening brace; a closing brace on its own is plain text.
    Template compile(const BoundBand& b, const QString& text, int line, const char* element) const
    {
        Template t;
        QString literal;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar c = text[i];
            if (c != QLatin1Char('{')) {
                literal += c;
                continue;
            }
            const qsizetype end = text.indexOf(QLatin1Char('}'), i);
            if (end < 0)
                refuseLayout(l_.file, line, QLatin1String(element), QStringLiteral("falta \"}\" em \"%1\".").arg(text));
            const QString inner = text.mid(i + 1, end - i - 1);
            // Only the first colon divides field from format, so a format may contain colons:
            // "{HORA:hh:mm}" asks parseFormat for "hh:mm". Without a colon the value prints as
            // text.
            const qsizetype colon = inner.indexOf(QLatin1Char(':'));
            Segment s;
            s.literal = literal;
            literal.clear();
            s.field = field(b, colon < 0 ? inner.trimmed() : inner.left(colon).trimmed(), line, element);
            if (colon >= 0) {
                const QString f = inner.mid(colon + 1).trimmed();
                s.format = formatOf(f, line, element);
                s.map = mapOf(s.format);
            } else {
                s.format.kind = Format::Kind::Text;
            }
            t.push_back(s);
            // Resumes at the closing brace, which the loop's increment then steps over.
            i = end;
        }
        if (!literal.isEmpty())
            t.push_back(Segment{literal, -1, {}, nullptr});
        return t;
    }

    Format formatOf(const QString& f, int line, const char* element) const
    {
        Format out;
        QString why;
        if (!parseFormat(f, l_, out, why))
            refuseLayout(l_.file, line, QLatin1String(element), why);
        return out;
    }

    std::vector<BoundSummary> summaries(const BoundBand& b, const std::vector<SummaryItem>& items) const
    {
        std::vector<BoundSummary> out;
        for (const SummaryItem& s : items) {
            BoundSummary bs;
            bs.def = &s;
            if (!s.field.isEmpty())
                bs.field = field(b, s.field, s.line, s.kind == SummaryItem::Kind::Sum ? "sum" : "count");
            // Ties a sum in a table to the first printed column showing the same field. This
            // searches b.columns, so the columns must be bound, and the empty optional ones left
            // out, before summaries() is called.
            if (s.kind == SummaryItem::Kind::Sum && b.def->kind == Band::Kind::Table)
                for (size_t k = 0; k < b.columns.size() && bs.column < 0; ++k)
                    if (b.columns[k].field == bs.field)
                        bs.column = int(k);
            for (const QString& v : s.values)
                bs.values.insert(v);
            out.push_back(bs);
        }
        return out;
    }

    // Builds b.order, which maps a printed row to its position in the table. It starts as 0, 1, 2
    // and so on; if sorting yields 2, 0, 1, printed row 0 reads table row 2. Without sort keys the
    // table's own order stands.
    void order(BoundBand& b) const
    {
        const zds::Table& t = *b.table;
        const int n = t.recordCount();
        b.order.resize(size_t(n));
        for (int i = 0; i < n; ++i)
            b.order[size_t(i)] = i;
        if (b.def->sort.empty())
            return;
        struct Key {
            int field;
            const SortKey* def;
        };
        std::vector<Key> keys;
        for (const SortKey& k : b.def->sort)
            keys.push_back({field(b, k.field, k.line, "sort"), &k});
        // Keys read once per row: a rank for the "first" values, else the value (texts by
        // reference into the table, numbers and date-times as numbers).
        struct Value {
            bool null = true;
            double number = 0;
            const QString* text = nullptr;
            int rank = 0;
        };
        const size_t kn = keys.size();
        // One flat array, row by row: with two keys, the second key of row 3 is at 3 * 2 + 1 = 7.
        std::vector<Value> values(size_t(n) * kn);
        for (size_t k = 0; k < kn; ++k) {
            const int f = keys[k].field;
            const bool text = isTextField(t, f);
            const QStringList& first = keys[k].def->first;
            for (int i = 0; i < n; ++i) {
                Value& v = values[size_t(i) * kn + k];
                const QVariant raw = t.valueAt(i, f);
                v.null = !raw.isValid() || raw.isNull();
                // Points into the table instead of copying, so the table must not change until the
                // sort is done.
                if (text)
                    v.text = &t.stringAt(i, f);
                else if (raw.typeId() == QMetaType::QDateTime)
                    v.number = double(raw.toDateTime().toMSecsSinceEpoch());
                else if (raw.typeId() == QMetaType::QDate)
                    v.number = double(raw.toDate().toJulianDay());
                else
                    v.number = raw.toDouble();
                // With first values "A" and "B", A ranks 0, B ranks 1 and everything else shares
                // rank 2. The match is exact, including case and spaces.
                if (!first.isEmpty()) {
                    const int at = int(first.indexOf(text ? *v.text : raw.toString()));
                    v.rank = at < 0 ? int(first.size()) : at;
                }
            }
        }
        // Two nulls are equal and a null comes before any value; a descending key reverses the
        // result, which puts nulls last. Texts compare by character code, not by language rules,
        // so "Zebra" precedes "abacate".
        auto compare = [](const Value& a, const Value& b) {
            if (a.null || b.null)
                return a.null == b.null ? 0 : a.null ? -1 : 1;
            if (a.text)
                return QString::compare(*a.text, *b.text);
            return a.number < b.number ? -1 : a.number > b.number ? 1 : 0;
        };
        // The sort has to be stable: rows equal on all keys keep the table's order, and that is
        // what leaves unlisted values in place under a "first" key.
        std::stable_sort(b.order.begin(), b.order.end(), [&](int x, int y) {
            for (size_t k = 0; k < kn; ++k) {
                const Value& vx = values[size_t(x) * kn + k];
                const Value& vy = values[size_t(y) * kn + k];
                // A key with "first" values sorts by rank alone: its descending flag and its
                // actual values play no part, and equal ranks fall through to the next key.
                if (!keys[k].def->first.isEmpty()) {
                    if (vx.rank != vy.rank)
                        return vx.rank < vy.rank;
                    continue;   // the rest keep their order
                }
                const int c = compare(vx, vy);
                if (c != 0)
                    return keys[k].def->descending ? c > 0 : c < 0;
            }
            return false;
        });
    }

    // An unset condition is returned as constructed, without looking up a field. The values go in
    // exactly as the layout writes them, though holds() trims the data it compares with them.
    BoundCondition conditionOf(const BoundBand& b, const Condition& c, int line, const char* element) const
    {
        BoundCondition out;
        if (!c.isSet())
            return out;
        out.field = field(b, c.field, line, element);
        for (const QString& v : c.values)
            out.values.insert(v);
        out.negate = c.negate;
        return out;
    }

    void bindMark(const PageMark& m)
    {
        // Read like a band of one field, so the same lookups and messages apply.
        markBands_.push_back(std::make_unique<Band>());
        // field() reads the source or query name through b.def when it words a refusal, so the
        // mark needs a Band behind it even though it prints no columns.
        Band& def = *markBands_.back();
        def.source = m.source;
        def.query = m.query;
        def.line = m.line;
        BoundBand b;
        b.def = &def;
        if (!m.source.isEmpty()) {
            const SourceLookup found = r_.context.source ? r_.context.source(m.source) : SourceLookup {};
            // A source that is missing, closed or inactive just leaves the mark out, whereas
            // bindBand stops the whole report in the same case.
            if (found.state != SourceLookup::State::Open || !found.table || !found.table->active())
                return;
            b.table = found.table;
        } else {
            b.query = runQuery(*l_.query(m.query));
            b.table = &b.query->table();
        }
        const BoundCondition when = conditionOf(b, m.when, m.line, "mark");
        b.order.clear();
        for (int i = 0; i < b.table->recordCount(); ++i)
            b.order.push_back(i);
        // The condition is tested on the first row in table order, as marks have no sort. Without
        // rows there is no mark, even when no condition is set.
        if (!b.order.empty() && when.holds(b, 0))
            r_.marks << m.text;
    }

    // Tests the text as it would be printed, so the column's field or template, map and condition
    // must be bound already. It stops at the first row with something other than spaces; with no
    // rows it answers false, and an optional column is dropped.
    bool carriesText(const BoundBand& b, const BoundColumn& c) const
    {
        for (int row = 0; row < int(b.order.size()); ++row)
            if (!r_.cellText(b, c, row).trimmed().isEmpty())
                return true;
        return false;
    }

    // Binds one band in dependent steps: the data, then the row order, the columns, their widths,
    // and finally the groups, summaries, highlight and condition. Any step that fails throws, and
    // the band isn't added to the report.
    BoundBand bindBand(const Band& def)
    {
        BoundBand b;
        b.def = &def;
        if (!def.source.isEmpty()) {
            b.sourceName = def.source;
            const SourceLookup found = r_.context.source ? r_.context.source(def.source) : SourceLookup{};
            // User texts name the layout and the screen, never the component.
            if (found.state == SourceLookup::State::Missing || !found.table)
                throw ReportError(
                    QStringLiteral("O relatório \"%1\" (arquivo %2, linha %3) imprime os dados de outra tela e não "
                                   "pode ser emitido nesta (%4). Escolha outro relatório.")
                        .arg(l_.title, l_.file)
                        .arg(def.line)
                        .arg(r_.context.screenCode));
            if (found.state == SourceLookup::State::Closed || !found.table->active())
                throw ReportError(
                    QStringLiteral("O relatório \"%1\" imprime dados que ainda não foram carregados nesta tela (%2).")
                        .arg(l_.title, r_.context.screenCode));
            b.table = found.table;
        } else {
            b.query = runQuery(*l_.query(def.query));
            // The table belongs to the query object; b.query shares its ownership, so the pointer
            // outlives the binder.
            b.table = &b.query->table();
            b.sourceName = def.query;
        }
        // Must come before the columns, because carriesText goes through the rows by way of
        // b.order.
        order(b);
        const double printable = r_.right - r_.left;
        for (const Column& c : def.columns) {
            BoundColumn bc;
            bc.def = &c;
            if (!c.field.isEmpty())
                bc.field = field(b, c.field, c.line, def.kind == Band::Kind::Table ? "column" : "field");
            else
                bc.text = compile(b, c.text, c.line, def.kind == Band::Kind::Table ? "column" : "field");
            bc.map = mapOf(c.format);
            bc.when = conditionOf(b, c.when, c.line, def.kind == Band::Kind::Table ? "column" : "field");
            const bool numeric = c.format.kind == Format::Kind::Money || c.format.kind == Format::Kind::Number
                                 || c.format.kind == Format::Kind::Integer;
            // Auto puts money, numbers and integers on the right in a table only; in a record they
            // stay on the left beside their labels.
            switch (c.align) {
            case Align::Left: bc.align = Qt::AlignLeft; break;
            case Align::Center: bc.align = Qt::AlignHCenter; break;
            case Align::Right: bc.align = Qt::AlignRight; break;
            case Align::Auto: bc.align = numeric && def.kind == Band::Kind::Table ? Qt::AlignRight : Qt::AlignLeft; break;
            }
            // A column that says nothing in any row is left out (its room goes to the others).
            if (c.optional && !carriesText(b, bc))
                continue;
            b.columns.push_back(std::move(bc));
        }
        // A second pass, because sameAs stores positions in b.columns and these are final only
        // once the optional columns have been left out. Several columns may show the other field,
        // and each one is recorded.
        for (BoundColumn& bc : b.columns) {
            if (bc.def->unlessSameAs.isEmpty())
                continue;
            const int other = field(b, bc.def->unlessSameAs, bc.def->line, "column");
            for (size_t k = 0; k < b.columns.size(); ++k)
                if (b.columns[k].field == other && &b.columns[k] != &bc)
                    bc.sameAs.push_back(int(k));
            if (bc.sameAs.empty())
                refuseLayout(
                    l_.file, bc.def->line, QStringLiteral("column"),
                    QStringLiteral("unless-same-as=\"%1\" não é o campo de outra coluna.").arg(bc.def->unlessSameAs));
        }
        // Columns of width 0 share what the fixed ones leave. On 190 mm, widths 30, 40, 0 and 0
        // give the last two (190 - 70) / 2 = 60 mm each. If the fixed widths already exceed the
        // room, the shares are 0 rather than negative.
        double fixed = 0;
        int stars = 0;
        for (const BoundColumn& bc : b.columns) {
            fixed += bc.def->width * kUnitsPerMm;
            stars += bc.def->width == 0 ? 1 : 0;
        }
        const double star = stars ? std::max(0.0, printable - fixed) / stars : 0;
        // Positions count from the band's left edge, not the page's, so r_.left isn't included.
        double x = 0;
        for (BoundColumn& bc : b.columns) {
            bc.width = bc.def->width > 0 ? bc.def->width * kUnitsPerMm : star;
            bc.x = x;
            x += bc.width;
        }
        // groupKeys, groupHeaders and groupFooters grow together, so one index means the same
        // group in all three. Footers search the bound columns, hence their place after the column
        // passes.
        for (const Group& g : def.groups) {
            std::vector<int> key;
            for (const QString& k : g.key)
                key.push_back(field(b, k, g.line, "group"));
            b.groupKeys.push_back(key);
            b.groupHeaders.push_back(compile(b, g.header, g.line, "group"));
            b.groupFooters.push_back(summaries(b, g.footer));
        }
        if (def.kind == Band::Kind::Record) {
            // Fields go in slots, recordColumns to a line; labels take the room of the widest.
            const double slot = printable / def.recordColumns;
            double label = 0;
            // Measures all the defined columns, including optional ones left out, so the label
            // width doesn't shift with the data. The cap below keeps at least half of each slot
            // for the value.
            for (const Column& c : def.columns)
                label = std::max(label, r_.wrapBold->width(c.title + QLatin1Char(':')));
            b.labelWidth = std::min(label + 2 * r_.fonts.pad, slot * 0.5);
            for (size_t k = 0; k < b.columns.size(); ++k) {
                b.columns[k].x = double(k % size_t(def.recordColumns)) * slot;
                b.columns[k].width = slot;
            }
        }
        b.summary = summaries(b, def.summary);
        if (def.highlight) {
            b.highlightField = field(b, def.highlight->field, def.highlight->line, "highlight");
            for (const QString& v : def.highlight->values)
                b.highlightValues.insert(v);
            b.highlightNegate = def.highlight->negate;
        }
        const BoundCondition when =
            conditionOf(b, def.when, def.line, def.kind == Band::Kind::Table ? "table" : "record");
        // The band's condition is judged on its first row after sorting. An empty band isn't
        // marked as left here, whatever its condition says.
        b.left = !b.order.empty() && !when.holds(b, 0);
        return b;
    }

    BoundReport& r_;
    const Layout& l_;
    // Kept in the order read and searched by name in runQuery. Bands hold their own share of each
    // query, so these entries may go when binding ends.
    std::vector<std::pair<QString, std::shared_ptr<kit::TADOIBQuery>>> queries_;
    std::vector<std::unique_ptr<Band>> markBands_;
};

} // namespace

// The row is a printed position, translated through order; it must be below order.size(). Without
// a table the answer is an invalid QVariant.
QVariant BoundBand::value(int row, int field) const
{
    return table ? table->valueAt(order[size_t(row)], field) : QVariant();
}

QString BoundBand::text(int row, int field) const
{
    if (!table)
        return {};
    const int pos = order[size_t(row)];
    return isTextField(*table, field) ? table->stringAt(pos, field) : table->valueAt(pos, field).toString();
}

// Compares two printed rows in one field. Null and empty text read as the same string, so when
// both are empty the null flags decide: two nulls are the same value, a null and an empty text are
// not.
bool BoundBand::sameValue(int rowA, int rowB, int field) const
{
    const int a = order[size_t(rowA)], b = order[size_t(rowB)];
    if (isTextField(*table, field)) {
        const QString& x = table->stringAt(a, field);
        if (x != table->stringAt(b, field))
            return false;
        return !x.isEmpty() || table->valueAt(a, field).isNull() == table->valueAt(b, field).isNull();
    }
    return table->valueAt(a, field) == table->valueAt(b, field);
}

// A negative field means no condition, so the row passes. With values holding "S", a cell "S "
// passes after trimming; with negate set, that row fails and the others pass.
bool BoundCondition::holds(const BoundBand& band, int row) const
{
    return field < 0 || values.contains(band.text(row, field).trimmed()) != negate;
}

// Returns positions in columns, not table field numbers, for the columns whose own condition holds
// on this row.
std::vector<int> BoundBand::visibleFields(int row) const
{
    std::vector<int> out;
    for (size_t k = 0; k < columns.size(); ++k)
        if (columns[k].when.holds(*this, row))
            out.push_back(int(k));
    return out;
}

// Unlike a condition, the text is compared untrimmed, so trailing spaces count. A negative
// highlightField means the band has no highlight, whatever the negate flag says.
bool BoundBand::highlighted(int row) const
{
    return highlightField >= 0 && highlightValues.contains(text(row, highlightField)) != highlightNegate;
}

// Expects a report not bound before: maps, bands and marks are appended, and mapOf pairs maps with
// the layout by position. If an error is thrown, the report keeps whatever was bound up to then.
void bindInto(BoundReport& report)
{
    Binder(report).bind();
}

} // namespace zrep
