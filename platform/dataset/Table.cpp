#include "dataset/Table.h"

#include "dataset/Columns.h"
#include "dataset/Display.h"
#include "dataset/Filter.h"
#include "dataset/PacketCodec.h"
#include "dataset/TableInternals.h"

#include <QHash>
#include <QLocale>

#include <algorithm>
#include <bit>
#include <cmath>
#include <deque>

namespace zds {

using detail::Column;
using detail::FilterNode;
using detail::FilterProgram;
using detail::RowState;
using detail::Storage;

namespace {

constexpr size_t kNoRow = size_t(-1);

bool isTextType(FieldType t)
{
    return t == FieldType::String || t == FieldType::FixedString;
}

// Years a packet can carry in its four-digit form.
bool yearInRange(const QDate& d)
{
    return d.year() >= 1 && d.year() <= 9999;
}

// A comparison of the filter bound to this table's storage.
struct BoundCompare {
    int field = -1;
    int col = -1;          // -1: calculated field, compared through its value
    FieldType type = FieldType::String;
    bool never = false;    // the literal cannot equal any stored value
    uint64_t raw = 0;      // literal as a cell
    const detail::TextDict* dict = nullptr; // text column whose ids are not canonical
    QByteArray utf8;       // the literal, for byte comparison in such a column
    QString literal;
    QVariant literalValue; // for calculated fields
};

} // namespace

struct Table::Impl {
    Table* q;

    std::vector<FieldDef> defs;
    QHash<QString, int> byName;
    std::vector<int> colOf;                 // field -> column, -1 calculated
    std::vector<GetTextHook> getText;
    bool hasCalc = false;

    Storage st;
    bool active = false;
    State state = State::Inactive;

    // Cursor over visible positions.
    int cur = -1;
    bool bof = true;
    bool eof = true;

    // Visible rows while a filter applies (physical rows, ascending).
    bool useVisible = false;
    std::vector<int32_t> visible;

    QString filterText;
    std::shared_ptr<const FilterProgram> prog;
    std::vector<std::shared_ptr<const FilterProgram>> progCache;
    bool filteredOn = false;

    // Edit buffer of the row being edited or inserted.
    size_t editRow = kNoRow;
    std::vector<QVariant> buf;
    std::vector<uint8_t> touched;
    std::vector<int> touchedList;

    // Row context for the calc-fields hook, the record filter and get-text hooks.
    mutable size_t ctxRow = kNoRow;
    mutable std::vector<QVariant>* calcOut = nullptr;
    mutable bool inFilterRecord = false;

    // Observers and display-update suspension.
    std::vector<TableObserver*> observers;
    int disabled = 0;
    bool pendingReset = false;

    explicit Impl(Table* t) : q(t) {}

    // ---- messages ---------------------------------------------------------------------
    QString name() const
    {
        return q->objectName().isEmpty() ? QStringLiteral("(sem nome)") : q->objectName();
    }
    [[noreturn]] void error(const QString& text) const
    {
        throw DatasetError(QStringLiteral("Tabela %1: %2").arg(name(), text).toStdString());
    }
    void requireActive() const
    {
        if (!active)
            error(QStringLiteral("a tabela está fechada"));
    }
    int fieldIndexChecked(const QString& field) const
    {
        const auto it = byName.constFind(field);
        if (it == byName.constEnd())
            error(QStringLiteral("campo '%1' não encontrado").arg(field));
        return it.value();
    }
    void checkField(int f) const
    {
        if (f < 0 || f >= int(defs.size()))
            error(QStringLiteral("campo de índice %1 não existe").arg(f));
    }

    // ---- observers ----------------------------------------------------------------------
    template <class F>
    void each(F&& f)
    {
        if (disabled > 0)
            return;
        const std::vector<TableObserver*> list = observers;
        for (TableObserver* o : list)
            f(o);
    }
    void notifyReset()
    {
        if (disabled > 0) {
            pendingReset = true;
            return;
        }
        each([](TableObserver* o) { o->tableReset(); });
    }
    void notifyCurrent(int oldPos, int newPos)
    {
        if (oldPos != newPos)
            each([&](TableObserver* o) { o->currentChanged(oldPos, newPos); });
    }
    void notifyRow(int pos)
    {
        if (pos >= 0)
            each([&](TableObserver* o) { o->rowChanged(pos); });
    }
    void notifyState()
    {
        each([](TableObserver* o) { o->stateChanged(); });
    }
    void fireAfterScroll()
    {
        if (q->afterScroll)
            q->afterScroll(*q);
    }

    // ---- rows ---------------------------------------------------------------------------
    int count() const { return useVisible ? int(visible.size()) : int(st.rows); }
    size_t physOf(int pos) const { return useVisible ? size_t(visible[size_t(pos)]) : size_t(pos); }
    size_t checkedPhys(int pos) const
    {
        if (!active)
            error(QStringLiteral("a tabela está fechada"));
        if (pos < 0 || pos >= count())
            error(QStringLiteral("posição %1 fora das %2 linhas").arg(pos).arg(count()));
        return physOf(pos);
    }
    int posOfPhys(size_t row) const
    {
        if (!useVisible)
            return row < st.rows ? int(row) : -1;
        const auto it = std::lower_bound(visible.begin(), visible.end(), int32_t(row));
        return it != visible.end() && size_t(*it) == row ? int(it - visible.begin()) : -1;
    }
    // Row that value() reads: the row under calculation or test, else the current row.
    size_t contextRow() const
    {
        if (ctxRow != kNoRow)
            return ctxRow;
        if (!active || cur < 0 || cur >= count())
            return kNoRow;
        return physOf(cur);
    }

    // ---- layout -------------------------------------------------------------------------
    void indexLayout()
    {
        byName.clear();
        colOf.assign(defs.size(), -1);
        hasCalc = false;
        int c = 0;
        for (size_t i = 0; i < defs.size(); ++i) {
            if (defs[i].name.isEmpty())
                error(QStringLiteral("campo %1 sem nome").arg(i + 1));
            if (byName.contains(defs[i].name))
                error(QStringLiteral("campo '%1' declarado duas vezes").arg(defs[i].name));
            byName.insert(defs[i].name, int(i));
            if (defs[i].calculated)
                hasCalc = true;
            else
                colOf[i] = c++;
        }
        getText.assign(defs.size(), GetTextHook());
        buf.assign(defs.size(), QVariant());
        touched.assign(defs.size(), 0);
        touchedList.clear();
    }
    void freshStorage(Storage& s) const
    {
        s = Storage();
        for (size_t i = 0; i < defs.size(); ++i) {
            if (colOf[i] < 0)
                continue;
            Column c;
            c.type = defs[i].type;
            s.cols.push_back(std::move(c));
        }
    }

    // ---- cell <-> value -------------------------------------------------------------------
    static QVariant cellValue(const Column& c, size_t row)
    {
        if (c.isNull(row))
            return {};
        switch (c.type) {
        case FieldType::String:
        case FieldType::FixedString:
            return c.dict.text(c.id(row));
        case FieldType::Float:
            return std::bit_cast<double>(c.val(row));
        case FieldType::DateTime:
            return detail::wallDateTime(c.val(row));
        case FieldType::Date:
            return QDate::fromJulianDay(c.val(row));
        case FieldType::Boolean:
            return c.val(row) != 0;
        }
        return {};
    }

    // Converts what a caller writes into the field's own kind of value; texts are cut to
    // the declared width. Invalid QVariant is null.
    QVariant normalize(int f, const QVariant& v) const
    {
        if (!v.isValid())
            return {};
        const FieldDef& d = defs[size_t(f)];
        auto bad = [&]() -> QVariant {
            error(QStringLiteral("valor '%1' inválido para o campo '%2'").arg(v.toString(), d.name));
        };
        switch (d.type) {
        case FieldType::String:
        case FieldType::FixedString: {
            // A number written into a text keeps its exact digits with a dot, whatever the locale.
            QString s = v.typeId() == QMetaType::Double ? shortestFloat(v.toDouble(), QLocale::c()) : v.toString();
            for (qsizetype i = 0; i < s.size(); ++i) {
                // A half character cannot be stored or sent; refuse it rather than alter it.
                if (s[i].isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate())
                    ++i;
                else if (s[i].isSurrogate())
                    return bad();
            }
            if (d.size > 0 && s.size() > d.size) {
                qsizetype n = d.size;
                if (s[n - 1].isHighSurrogate())
                    --n; // never split a character
                s.truncate(n);
            }
            return s;
        }
        case FieldType::Float: {
            bool ok = false;
            double x = 0;
            if (v.typeId() == QMetaType::QString) {
                const QString s = v.toString().trimmed();
                x = QLocale().toDouble(s, &ok);
                if (!ok)
                    x = QLocale::c().toDouble(s, &ok);
            } else if (v.typeId() == QMetaType::QDateTime || v.typeId() == QMetaType::QDate) {
                return bad();
            } else {
                x = v.toDouble(&ok);
            }
            if (!ok || !std::isfinite(x))
                return bad();
            return x;
        }
        case FieldType::DateTime: {
            QDateTime dt;
            if (v.typeId() == QMetaType::QDateTime)
                dt = v.toDateTime();
            else if (v.typeId() == QMetaType::QDate)
                dt = QDateTime(v.toDate(), QTime(0, 0));
            else if (v.typeId() == QMetaType::QString)
                dt = QDateTime::fromString(v.toString(), Qt::ISODateWithMs);
            else
                return bad();
            if (!dt.isValid())
                return v.typeId() == QMetaType::QString ? bad() : QVariant();
            if (!yearInRange(dt.date()))
                return bad();
            return QDateTime(dt.date(), dt.time(), Qt::UTC);
        }
        case FieldType::Date: {
            QDate date;
            if (v.typeId() == QMetaType::QDate)
                date = v.toDate();
            else if (v.typeId() == QMetaType::QDateTime)
                date = v.toDateTime().date();
            else if (v.typeId() == QMetaType::QString)
                date = QDate::fromString(v.toString(), Qt::ISODate);
            else
                return bad();
            if (!date.isValid())
                return v.typeId() == QMetaType::QString ? bad() : QVariant();
            if (!yearInRange(date))
                return bad();
            return date;
        }
        case FieldType::Boolean:
            if (v.typeId() == QMetaType::QString) {
                const QString s = v.toString().trimmed().toUpper();
                if (s == QLatin1String("TRUE") || s == QLatin1String("T") || s == QLatin1String("S")
                    || s == QLatin1String("1"))
                    return true;
                if (s == QLatin1String("FALSE") || s == QLatin1String("F") || s == QLatin1String("N")
                    || s == QLatin1String("0"))
                    return false;
                return bad();
            }
            return v.toBool();
        }
        return {};
    }

    // A normalized value as a cell of column c (texts interned).
    static void toCell(Column& c, const QVariant& v, uint64_t& raw, bool& null)
    {
        null = !v.isValid();
        raw = 0;
        if (null)
            return;
        switch (c.type) {
        case FieldType::String:
        case FieldType::FixedString:
            raw = c.dict.intern(*static_cast<const QString*>(v.constData()));
            break;
        case FieldType::Float:
            raw = std::bit_cast<uint64_t>(v.toDouble());
            break;
        case FieldType::DateTime:
            raw = uint64_t(detail::wallMsecs(v.toDateTime()));
            break;
        case FieldType::Date:
            raw = uint64_t(v.toDate().toJulianDay());
            break;
        case FieldType::Boolean:
            raw = v.toBool() ? 1 : 0;
            break;
        }
    }

    // ---- reading --------------------------------------------------------------------------
    std::vector<QVariant> computeCalc(size_t row) const
    {
        std::vector<QVariant> out(defs.size());
        if (!q->calcFields)
            return out;
        struct Restore {
            const Impl* d;
            size_t row;
            std::vector<QVariant>* out;
            bool filter;
            ~Restore()
            {
                d->ctxRow = row;
                d->calcOut = out;
                d->inFilterRecord = filter;
            }
        } restore{this, ctxRow, calcOut, inFilterRecord};
        ctxRow = row;
        calcOut = &out;
        inFilterRecord = false;
        q->calcFields(*q);
        return out;
    }

    QVariant read(size_t row, int f) const
    {
        if (row == kNoRow)
            return {};
        if (colOf[size_t(f)] < 0) {
            if (calcOut && ctxRow == row)
                return (*calcOut)[size_t(f)];
            return computeCalc(row)[size_t(f)];
        }
        if (row == editRow && touched[size_t(f)])
            return buf[size_t(f)];
        return cellValue(st.cols[size_t(colOf[size_t(f)])], row);
    }

    QString displayOf(size_t row, int f) const
    {
        if (getText[size_t(f)]) {
            const size_t saved = ctxRow;
            ctxRow = row;
            struct Restore {
                const Impl* d;
                size_t row;
                ~Restore() { d->ctxRow = row; }
            } restore{this, saved};
            QString text;
            getText[size_t(f)](*q, f, text, true);
            return text;
        }
        return formatValue(defs[size_t(f)], read(row, f));
    }

    static QString formatValue(const FieldDef& d, const QVariant& v)
    {
        if (!v.isValid())
            return {};
        switch (d.type) {
        case FieldType::String:
        case FieldType::FixedString:
            // Both masks of these tables either store their literals or have none, so the
            // stored text is already what the mask would show.
            return v.toString();
        case FieldType::Float:
            return formatFloat(v.toDouble(), d.displayFormat);
        case FieldType::DateTime:
            return dateTimeText(v.toDateTime());
        case FieldType::Date:
            return dateText(v.toDate());
        case FieldType::Boolean:
            return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
        }
        return {};
    }

    // ---- editing --------------------------------------------------------------------------
    void clearBuffer()
    {
        for (int f : touchedList) {
            touched[size_t(f)] = 0;
            buf[size_t(f)] = QVariant();
        }
        touchedList.clear();
        editRow = kNoRow;
    }

    void checkBrowseMode()
    {
        if (state == State::Edit || state == State::Insert)
            q->post();
    }

    void dropEdit()
    {
        if (state == State::Insert && editRow != kNoRow && editRow + 1 == st.rows) {
            --st.rows;
            for (Column& c : st.cols) {
                if (c.isText()) {
                    c.ids.pop_back();
                } else {
                    c.vals.pop_back();
                    c.nulls.resize((st.rows + 63) / 64);
                }
            }
            if (!st.rowState.empty()) {
                st.rowState.pop_back();
                st.baseOf.pop_back();
            }
            if (useVisible && !visible.empty() && size_t(visible.back()) == editRow)
                visible.pop_back();
        }
        clearBuffer();
        if (active)
            state = State::Browse;
    }

    // ---- filter ---------------------------------------------------------------------------
    bool filterActive() const
    {
        return filteredOn && ((prog && prog->root >= 0) || q->onFilterRecord);
    }

    std::shared_ptr<const FilterProgram> compile(const QString& text)
    {
        for (const auto& p : progCache)
            if (p->text == text)
                return p;
        auto p = FilterProgram::compile(text);
        if (progCache.size() >= 8)
            progCache.erase(progCache.begin());
        progCache.push_back(p);
        return p;
    }

    std::vector<BoundCompare> bind(const FilterProgram& p, const std::vector<FieldDef>& layout,
                                   const std::vector<int>& cols, Storage* storage) const
    {
        std::vector<BoundCompare> out(p.nodes.size());
        for (size_t i = 0; i < p.nodes.size(); ++i) {
            const FilterNode& n = p.nodes[i];
            if (n.kind != FilterNode::Kind::Compare)
                continue;
            BoundCompare& b = out[i];
            int f = -1;
            for (size_t k = 0; k < layout.size(); ++k)
                if (layout[k].name == n.field) {
                    f = int(k);
                    break;
                }
            if (f < 0)
                error(QStringLiteral("o filtro \"%1\" usa o campo '%2', que não existe (posição %3)")
                          .arg(p.text, n.field)
                          .arg(n.position));
            b.field = f;
            b.col = cols[size_t(f)];
            b.type = layout[size_t(f)].type;
            b.literal = n.literal;
            if (isTextType(b.type)) {
                if (b.col >= 0 && storage) {
                    const detail::TextDict& dict = storage->cols[size_t(b.col)].dict;
                    if (dict.canonical()) {
                        const int64_t id = dict.find(n.literal);
                        b.never = id < 0;
                        b.raw = id < 0 ? 0 : uint64_t(id);
                    } else {
                        b.dict = &dict;
                        b.utf8 = n.literal.toUtf8();
                    }
                }
                b.literalValue = n.literal;
                continue;
            }
            QVariant lit;
            switch (b.type) {
            case FieldType::Float: {
                bool ok = false;
                const double x = QLocale::c().toDouble(n.literal.trimmed(), &ok);
                if (ok)
                    lit = x;
                break;
            }
            case FieldType::Boolean: {
                const QString s = n.literal.trimmed().toUpper();
                if (s == QLatin1String("TRUE"))
                    lit = true;
                else if (s == QLatin1String("FALSE"))
                    lit = false;
                break;
            }
            case FieldType::DateTime: {
                QDateTime dt = QDateTime::fromString(n.literal.trimmed(), Qt::ISODateWithMs);
                if (!dt.isValid()) {
                    const QDate d = QDate::fromString(n.literal.trimmed(), Qt::ISODate);
                    if (d.isValid())
                        dt = QDateTime(d, QTime(0, 0));
                }
                if (dt.isValid())
                    lit = QDateTime(dt.date(), dt.time(), Qt::UTC);
                break;
            }
            case FieldType::Date: {
                const QDate d = QDate::fromString(n.literal.trimmed(), Qt::ISODate);
                if (d.isValid())
                    lit = d;
                break;
            }
            default:
                break;
            }
            if (!lit.isValid())
                error(QStringLiteral("o filtro \"%1\" compara o campo '%2' com '%3', que não é um valor desse tipo (posição %4)")
                          .arg(p.text, n.field, n.literal)
                          .arg(n.position));
            b.literalValue = lit;
            if (b.col >= 0 && storage) {
                Column tmp;
                tmp.type = b.type;
                bool null = false;
                toCell(tmp, lit, b.raw, null);
            }
        }
        return out;
    }

    // Bulk evaluation. A subtree whose comparisons all read one text column is decided once
    // per distinct text (a truth table over the column's ids); the rows then cost one table
    // lookup each. Rows go in chunks small enough for the masks to stay in the L1 cache.
    struct BulkPlan {
        const FilterProgram* p = nullptr;
        const std::vector<BoundCompare>* b = nullptr;
        std::vector<int> column;                  // per node: the one text column, or -1
        std::vector<std::vector<uint8_t>> truth;  // per node with a column: by id
        std::deque<std::vector<uint8_t>> scratch; // one per depth; references stay valid
    };
    static constexpr size_t kChunk = 4096;

    static bool textMatches(const BoundCompare& c, uint32_t id)
    {
        if (id == 0 || c.never)
            return false;
        if (c.dict)
            return c.dict->bytes(id) == QByteArrayView(c.utf8);
        return id == uint32_t(c.raw);
    }

    bool evalId(const BulkPlan& plan, int node, uint32_t id) const
    {
        const FilterNode& n = plan.p->nodes[size_t(node)];
        switch (n.kind) {
        case FilterNode::Kind::And:
            return evalId(plan, n.left, id) && evalId(plan, n.right, id);
        case FilterNode::Kind::Or:
            return evalId(plan, n.left, id) || evalId(plan, n.right, id);
        case FilterNode::Kind::Compare:
            return textMatches((*plan.b)[size_t(node)], id);
        }
        return false;
    }

    int planColumn(BulkPlan& plan, int node) const
    {
        const FilterNode& n = plan.p->nodes[size_t(node)];
        int col = -1;
        if (n.kind == FilterNode::Kind::Compare) {
            const BoundCompare& c = (*plan.b)[size_t(node)];
            col = c.col >= 0 && isTextType(c.type) ? c.col : -1;
        } else {
            const int l = planColumn(plan, n.left);
            const int r = planColumn(plan, n.right);
            col = l >= 0 && l == r ? l : -1;
        }
        plan.column[size_t(node)] = col;
        if (col >= 0) {
            const uint32_t size = st.cols[size_t(col)].dict.size();
            std::vector<uint8_t>& t = plan.truth[size_t(node)];
            t.resize(size);
            for (uint32_t id = 0; id < size; ++id)
                t[id] = evalId(plan, node, id);
        }
        return col;
    }

    void evalChunk(BulkPlan& plan, int node, size_t r0, size_t n, uint8_t* out, int depth) const
    {
        const int col = plan.column[size_t(node)];
        if (col >= 0) {
            const uint8_t* t = plan.truth[size_t(node)].data();
            st.cols[size_t(col)].ids.visit([&](const auto* ids) {
                ids += r0;
                for (size_t k = 0; k < n; ++k)
                    out[k] = t[ids[k]];
            });
            return;
        }
        const FilterNode& fn = plan.p->nodes[size_t(node)];
        if (fn.kind == FilterNode::Kind::Compare) {
            const BoundCompare& c = (*plan.b)[size_t(node)];
            if (c.col < 0) {
                for (size_t k = 0; k < n; ++k)
                    out[k] = read(r0 + k, c.field) == c.literalValue;
                return;
            }
            const Column& column = st.cols[size_t(c.col)];
            for (size_t k = 0; k < n; ++k)
                out[k] = !c.never && !column.isNull(r0 + k) && column.val(r0 + k) == int64_t(c.raw);
            return;
        }
        while (plan.scratch.size() <= size_t(depth))
            plan.scratch.emplace_back(kChunk);
        std::vector<uint8_t>& tmp = plan.scratch[size_t(depth)];
        evalChunk(plan, fn.left, r0, n, out, depth + 1);
        evalChunk(plan, fn.right, r0, n, tmp.data(), depth + 1);
        const uint8_t* o = tmp.data();
        if (fn.kind == FilterNode::Kind::And)
            for (size_t k = 0; k < n; ++k)
                out[k] &= o[k];
        else
            for (size_t k = 0; k < n; ++k)
                out[k] |= o[k];
    }

    // Physical rows passing the expression, ascending.
    std::vector<int32_t> evalBulk(const FilterProgram& p, const std::vector<BoundCompare>& b) const
    {
        BulkPlan plan;
        plan.p = &p;
        plan.b = &b;
        plan.column.assign(p.nodes.size(), -1);
        plan.truth.resize(p.nodes.size());
        planColumn(plan, p.root);
        std::vector<int32_t> rows(st.rows);
        size_t k = 0;
        // The usual shapes (one column, or two columns joined by AND/OR) in one pass over the
        // rows, without the masks.
        const FilterNode& root = p.nodes[size_t(p.root)];
        const int rootCol = plan.column[size_t(p.root)];
        int32_t* w = rows.data();
        if (rootCol >= 0) {
            const uint8_t* t = plan.truth[size_t(p.root)].data();
            st.cols[size_t(rootCol)].ids.visit([&](const auto* ids) {
                for (size_t r = 0; r < st.rows; ++r) {
                    w[k] = int32_t(r);
                    k += t[ids[r]];
                }
            });
            rows.resize(k);
            return rows;
        }
        if (root.kind != FilterNode::Kind::Compare && plan.column[size_t(root.left)] >= 0
            && plan.column[size_t(root.right)] >= 0) {
            const uint8_t* t1 = plan.truth[size_t(root.left)].data();
            const uint8_t* t2 = plan.truth[size_t(root.right)].data();
            const bool both = root.kind == FilterNode::Kind::And;
            const detail::Cells& left = st.cols[size_t(plan.column[size_t(root.left)])].ids;
            const detail::Cells& right = st.cols[size_t(plan.column[size_t(root.right)])].ids;
            left.visit([&](const auto* a) {
                right.visit([&](const auto* b) {
                    if (both)
                        for (size_t r = 0; r < st.rows; ++r) {
                            w[k] = int32_t(r);
                            k += t1[a[r]] & t2[b[r]];
                        }
                    else
                        for (size_t r = 0; r < st.rows; ++r) {
                            w[k] = int32_t(r);
                            k += t1[a[r]] | t2[b[r]];
                        }
                });
            });
            rows.resize(k);
            return rows;
        }
        uint8_t mask[kChunk];
        for (size_t r0 = 0; r0 < st.rows; r0 += kChunk) {
            const size_t n = std::min(kChunk, st.rows - r0);
            evalChunk(plan, p.root, r0, n, mask, 0);
            for (size_t j = 0; j < n; ++j) {
                w[k] = int32_t(r0 + j);
                k += mask[j];
            }
        }
        rows.resize(k);
        return rows;
    }

    bool evalRow(const FilterProgram& p, const std::vector<BoundCompare>& b, int node, size_t row) const
    {
        const FilterNode& n = p.nodes[size_t(node)];
        switch (n.kind) {
        case FilterNode::Kind::And:
            return evalRow(p, b, n.left, row) && evalRow(p, b, n.right, row);
        case FilterNode::Kind::Or:
            return evalRow(p, b, n.left, row) || evalRow(p, b, n.right, row);
        case FilterNode::Kind::Compare:
            break;
        }
        const BoundCompare& c = b[size_t(node)];
        if (c.col < 0)
            return read(row, c.field) == c.literalValue;
        if (c.never)
            return false;
        const Column& col = st.cols[size_t(c.col)];
        if (col.isText())
            return textMatches(c, col.id(row));
        return !col.isNull(row) && col.val(row) == int64_t(c.raw);
    }

    bool recordFilterPasses(size_t row) const
    {
        if (!q->onFilterRecord)
            return true;
        struct Restore {
            const Impl* d;
            size_t row;
            bool filter;
            std::vector<QVariant>* out;
            ~Restore()
            {
                d->ctxRow = row;
                d->inFilterRecord = filter;
                d->calcOut = out;
            }
        } restore{this, ctxRow, inFilterRecord, calcOut};
        ctxRow = row;
        inFilterRecord = true;
        calcOut = nullptr;
        return q->onFilterRecord(*q);
    }

    bool rowPasses(size_t row) const
    {
        if (prog && prog->root >= 0) {
            const auto b = bind(*prog, defs, colOf, const_cast<Storage*>(&st));
            if (!evalRow(*prog, b, prog->root, row))
                return false;
        }
        return recordFilterPasses(row);
    }

    // Rebuilds the visible rows; the cursor goes to the first row.
    void buildVisible()
    {
        if (!filterActive()) {
            useVisible = false;
            visible.clear();
            visible.shrink_to_fit();
            return;
        }
        std::vector<int32_t> rows;
        if (prog && prog->root >= 0) {
            const auto b = bind(*prog, defs, colOf, &st);
            rows = evalBulk(*prog, b);
        } else {
            rows.resize(st.rows);
            for (size_t r = 0; r < st.rows; ++r)
                rows[r] = int32_t(r);
        }
        if (q->onFilterRecord) {
            size_t k = 0;
            for (int32_t r : rows)
                if (recordFilterPasses(size_t(r)))
                    rows[k++] = r;
            rows.resize(k);
        }
        visible.swap(rows);
        useVisible = true;
    }

    void applyFilter()
    {
        if (!active)
            return;
        checkBrowseMode();
        buildVisible();
        toFirstAfterReset();
    }

    // After any change of the row set: first row current, observers reset, after-scroll.
    void toFirstAfterReset()
    {
        cur = count() > 0 ? 0 : -1;
        bof = true;
        eof = count() == 0;
        notifyReset();
        if (cur >= 0)
            fireAfterScroll();
    }

    // Tail of every load: the new rows and changes (the layout adopted when the table had
    // none), browse state, the filter applied again, first row current, observers reset.
    void replaceContent(std::vector<FieldDef>&& layoutIfNone, Storage&& fresh)
    {
        const bool wasEditing = state == State::Edit || state == State::Insert;
        clearBuffer();
        if (defs.empty()) {
            defs = std::move(layoutIfNone);
            indexLayout();
        }
        st = std::move(fresh);
        const bool wasActive = active;
        active = true;
        state = State::Browse;
        buildVisible();
        if (wasEditing || !wasActive)
            notifyState();
        toFirstAfterReset();
    }

    void moveCursor(int pos, bool forceScroll)
    {
        const int old = cur;
        cur = pos;
        notifyCurrent(old, cur);
        if (old != cur || forceScroll)
            fireAfterScroll();
    }
};

// ==== TableAccess (internal header) ========================================================

const detail::Storage& TableAccess::storage(const Table& t) { return t.d->st; }
int TableAccess::column(const Table& t, int field)
{
    t.d->checkField(field);
    return t.d->colOf[size_t(field)];
}

// ==== Table ===============================================================================

Table::Table(const QString& objectName, QObject* parent) : QObject(parent), d(new Impl(this))
{
    setObjectName(objectName);
}

Table::~Table() = default;

void Table::setFieldDefs(std::vector<FieldDef> defs)
{
    if (d->active)
        d->error(QStringLiteral("os campos só podem ser definidos com a tabela fechada"));
    std::vector<FieldDef> old = std::move(d->defs);
    d->defs = std::move(defs);
    try {
        d->indexLayout();
    } catch (...) {
        d->defs = std::move(old);
        d->indexLayout();
        throw;
    }
}

const std::vector<FieldDef>& Table::fieldDefs() const { return d->defs; }
int Table::fieldCount() const { return int(d->defs.size()); }

int Table::fieldIndex(const QString& name) const
{
    const auto it = d->byName.constFind(name);
    return it == d->byName.constEnd() ? -1 : it.value();
}

int Table::indexOf(const QString& name) const { return d->fieldIndexChecked(name); }

FieldDef& Table::fieldDef(const QString& name) { return d->defs[size_t(d->fieldIndexChecked(name))]; }

FieldDef& Table::fieldDef(int index)
{
    d->checkField(index);
    return d->defs[size_t(index)];
}

const FieldDef& Table::fieldDef(int index) const
{
    d->checkField(index);
    return d->defs[size_t(index)];
}

void Table::setGetText(const QString& field, GetTextHook hook)
{
    d->getText[size_t(d->fieldIndexChecked(field))] = std::move(hook);
}

// ---- lifecycle ------------------------------------------------------------------------------

void Table::createDataSet()
{
    if (d->defs.empty())
        d->error(QStringLiteral("a tabela não tem campos definidos"));
    if (d->prog && d->prog->root >= 0)
        d->bind(*d->prog, d->defs, d->colOf, nullptr);
    d->dropEdit();
    d->freshStorage(d->st);
    d->active = true;
    d->state = State::Browse;
    d->buildVisible();
    d->cur = -1;
    d->bof = d->eof = true;
    d->notifyReset();
    d->notifyState();
}

void Table::open()
{
    if (d->active)
        return;
    createDataSet();
}

void Table::close()
{
    if (!d->active)
        return;
    d->dropEdit();
    d->st.clearRows();
    d->active = false;
    d->state = State::Inactive;
    d->useVisible = false;
    d->visible.clear();
    d->cur = -1;
    d->bof = d->eof = true;
    d->notifyReset();
    d->notifyState();
}

bool Table::active() const { return d->active; }

void Table::emptyDataSet()
{
    d->requireActive();
    const bool wasEditing = d->state != State::Browse;
    d->dropEdit();
    d->st.clearRows();
    d->buildVisible();
    d->cur = -1;
    d->bof = d->eof = true;
    d->notifyReset();
    if (wasEditing)
        d->notifyState();
}

Table::State Table::state() const { return d->state; }

// ---- navigation -------------------------------------------------------------------------------

bool Table::isEmpty() const { return !d->active || d->count() == 0; }
int Table::recordCount() const { return d->active ? d->count() : 0; }

void Table::first()
{
    d->requireActive();
    d->checkBrowseMode();
    if (d->count() == 0) {
        d->bof = d->eof = true;
        return;
    }
    d->bof = true;
    d->eof = false;
    d->moveCursor(0, true);
}

void Table::last()
{
    d->requireActive();
    d->checkBrowseMode();
    if (d->count() == 0) {
        d->bof = d->eof = true;
        return;
    }
    d->bof = false;
    d->eof = true;
    d->moveCursor(d->count() - 1, true);
}

void Table::next()
{
    d->requireActive();
    d->checkBrowseMode();
    if (d->count() == 0) {
        d->bof = d->eof = true;
        return;
    }
    if (d->cur >= d->count() - 1) {
        d->eof = true;
        return;
    }
    d->bof = d->eof = false;
    d->moveCursor(d->cur + 1, false);
}

void Table::prior()
{
    d->requireActive();
    d->checkBrowseMode();
    if (d->count() == 0) {
        d->bof = d->eof = true;
        return;
    }
    if (d->cur <= 0) {
        d->bof = true;
        return;
    }
    d->bof = d->eof = false;
    d->moveCursor(d->cur - 1, false);
}

bool Table::eof() const { return !d->active || d->eof; }
bool Table::bof() const { return !d->active || d->bof; }
int Table::recNo() const { return d->active && d->count() > 0 ? d->cur : -1; }

void Table::moveTo(int pos)
{
    d->requireActive();
    d->checkBrowseMode();
    const int n = d->count();
    if (n == 0)
        return;
    pos = std::clamp(pos, 0, n - 1);
    d->bof = d->eof = false;
    d->moveCursor(pos, false);
}

// ---- editing ----------------------------------------------------------------------------------

void Table::edit()
{
    d->requireActive();
    if (d->state == State::Edit || d->state == State::Insert)
        return;
    if (d->count() == 0) { // nothing to edit: a new row, as bound controls expect
        append();
        return;
    }
    d->clearBuffer();
    d->editRow = d->physOf(d->cur);
    d->state = State::Edit;
    d->notifyState();
}

void Table::append()
{
    d->requireActive();
    d->checkBrowseMode();
    d->clearBuffer();
    d->st.appendRow();
    d->editRow = d->st.rows - 1;
    if (d->useVisible)
        d->visible.push_back(int32_t(d->editRow));
    d->state = State::Insert;
    d->bof = d->eof = false;
    d->cur = d->count() - 1;
    d->notifyReset();
    d->notifyState();
    d->fireAfterScroll();
}

void Table::insert() { append(); }

void Table::post()
{
    d->requireActive();
    if (d->state != State::Edit && d->state != State::Insert)
        return;
    if (beforePost)
        beforePost(*this); // may throw: the row stays in editing
    const size_t row = d->editRow;
    Storage& st = d->st;
    st.ensureLog();
    if (d->state == State::Insert) {
        st.rowState[row] = uint8_t(RowState::Inserted);
        st.logRows.push_back(int32_t(row));
    } else if (RowState(st.rowState[row]) == RowState::Unchanged) {
        st.rowState[row] = uint8_t(RowState::Modified);
        st.logRows.push_back(int32_t(row));
    }
    const bool modified = RowState(st.rowState[row]) == RowState::Modified;
    for (int f : d->touchedList) {
        const size_t col = size_t(d->colOf[size_t(f)]);
        // The first change of a cell keeps its base value; later posts keep the same base.
        if (modified)
            st.saveBase(row, col);
        Column& c = st.cols[col];
        uint64_t raw;
        bool null;
        Impl::toCell(c, d->buf[size_t(f)], raw, null);
        c.set(row, raw, null);
    }
    d->clearBuffer();
    d->state = State::Browse;
    if (d->filterActive() && !d->rowPasses(row)) {
        // The row no longer belongs to the filtered view; the cursor moves to the next one.
        const int pos = d->posOfPhys(row);
        if (pos >= 0)
            d->visible.erase(d->visible.begin() + pos);
        d->cur = std::min(d->cur, d->count() - 1);
        if (d->count() == 0)
            d->bof = d->eof = true;
        d->notifyReset();
    } else {
        d->notifyRow(d->cur);
    }
    d->notifyState();
    if (afterPost)
        afterPost(*this);
}

void Table::cancel()
{
    if (d->state != State::Edit && d->state != State::Insert)
        return;
    const bool inserting = d->state == State::Insert;
    d->dropEdit();
    if (inserting) {
        d->cur = std::min(d->cur, d->count() - 1);
        if (d->count() == 0)
            d->bof = d->eof = true;
        d->notifyReset();
        d->notifyState();
        if (d->cur >= 0)
            d->fireAfterScroll();
    } else {
        d->notifyRow(d->cur);
        d->notifyState();
    }
}

// ---- current row access -------------------------------------------------------------------------

QVariant Table::value(const QString& field) const { return value(d->fieldIndexChecked(field)); }

QVariant Table::value(int field) const
{
    d->checkField(field);
    d->requireActive();
    return d->read(d->contextRow(), field);
}

bool Table::isNull(const QString& field) const { return !value(field).isValid(); }

QString Table::asString(const QString& field) const
{
    const int f = d->fieldIndexChecked(field);
    const QVariant v = value(f);
    if (!v.isValid())
        return {};
    const FieldDef& def = d->defs[size_t(f)];
    if (def.type == FieldType::Float)
        return shortestFloat(v.toDouble());
    return Impl::formatValue(def, v);
}

double Table::asFloat(const QString& field) const
{
    const int f = d->fieldIndexChecked(field);
    const QVariant v = value(f);
    if (!v.isValid())
        return 0;
    switch (d->defs[size_t(f)].type) {
    case FieldType::Float:
        return v.toDouble();
    case FieldType::Boolean:
        return v.toBool() ? 1 : 0;
    case FieldType::DateTime:
        return toOleDate(v.toDateTime());
    case FieldType::Date:
        return toOleDate(QDateTime(v.toDate(), QTime(0, 0), Qt::UTC));
    default: {
        bool ok = false;
        const QString s = v.toString().trimmed();
        double x = QLocale().toDouble(s, &ok);
        if (!ok)
            x = QLocale::c().toDouble(s, &ok);
        if (!ok)
            d->error(QStringLiteral("'%1' do campo '%2' não é um número").arg(s, field));
        return x;
    }
    }
}

QDateTime Table::asDateTime(const QString& field) const
{
    const int f = d->fieldIndexChecked(field);
    const QVariant v = value(f);
    if (!v.isValid())
        return {};
    switch (d->defs[size_t(f)].type) {
    case FieldType::DateTime:
        return v.toDateTime();
    case FieldType::Date:
        return QDateTime(v.toDate(), QTime(0, 0), Qt::UTC);
    case FieldType::Float:
        return fromOleDate(v.toDouble());
    case FieldType::String:
    case FieldType::FixedString: {
        const QDateTime dt = QDateTime::fromString(v.toString().trimmed(), Qt::ISODateWithMs);
        if (!dt.isValid())
            d->error(QStringLiteral("'%1' do campo '%2' não é uma data").arg(v.toString(), field));
        return QDateTime(dt.date(), dt.time(), Qt::UTC);
    }
    case FieldType::Boolean:
        break;
    }
    d->error(QStringLiteral("o campo '%1' não é uma data").arg(field));
}

bool Table::asBoolean(const QString& field) const
{
    const int f = d->fieldIndexChecked(field);
    const QVariant v = value(f);
    if (!v.isValid())
        return false;
    switch (d->defs[size_t(f)].type) {
    case FieldType::Boolean:
        return v.toBool();
    case FieldType::Float:
        return v.toDouble() != 0;
    case FieldType::String:
    case FieldType::FixedString: {
        const QString s = v.toString().trimmed().toUpper();
        return s == QLatin1String("TRUE") || s == QLatin1String("T") || s == QLatin1String("S")
            || s == QLatin1String("1");
    }
    default:
        d->error(QStringLiteral("o campo '%1' não é lógico").arg(field));
    }
}

void Table::setValue(const QString& field, const QVariant& v) { setValue(d->fieldIndexChecked(field), v); }

void Table::setValue(int field, const QVariant& v)
{
    d->checkField(field);
    d->requireActive();
    const FieldDef& def = d->defs[size_t(field)];
    if (def.calculated) {
        if (d->calcOut && d->ctxRow != kNoRow) {
            (*d->calcOut)[size_t(field)] = d->normalize(field, v);
            return;
        }
        d->error(QStringLiteral("o campo calculado '%1' só recebe valor no cálculo").arg(def.name));
    }
    if (d->calcOut || d->inFilterRecord)
        d->error(QStringLiteral("o campo '%1' não pode ser alterado durante um cálculo ou filtro").arg(def.name));
    if (d->state != State::Edit && d->state != State::Insert)
        d->error(QStringLiteral("a tabela não está em edição ou inclusão (campo '%1')").arg(def.name));
    d->buf[size_t(field)] = d->normalize(field, v);
    if (!d->touched[size_t(field)]) {
        d->touched[size_t(field)] = 1;
        d->touchedList.push_back(field);
    }
}

void Table::setNull(const QString& field) { setValue(field, QVariant()); }

QString Table::displayText(const QString& field) const { return displayText(d->fieldIndexChecked(field)); }

QString Table::displayText(int field) const
{
    d->checkField(field);
    d->requireActive();
    const size_t row = d->contextRow();
    if (row == kNoRow) {
        if (d->getText[size_t(field)]) { // the hook still decides; it sees an empty table
            QString text;
            d->getText[size_t(field)](*this, field, text, true);
            return text;
        }
        return {};
    }
    return d->displayOf(row, field);
}

// ---- random access ------------------------------------------------------------------------------

QVariant Table::valueAt(int pos, int field) const
{
    d->checkField(field);
    return d->read(d->checkedPhys(pos), field);
}

QString Table::displayTextAt(int pos, int field) const
{
    d->checkField(field);
    return d->displayOf(d->checkedPhys(pos), field);
}

const QString& Table::stringAt(int pos, int field) const
{
    static const QString empty;
    d->checkField(field);
    const size_t row = d->checkedPhys(pos);
    const int c = d->colOf[size_t(field)];
    if (c < 0 || !isTextType(d->defs[size_t(field)].type))
        return empty;
    if (row == d->editRow && d->touched[size_t(field)]) {
        const QVariant& v = d->buf[size_t(field)];
        return v.isValid() ? *static_cast<const QString*>(v.constData()) : empty;
    }
    const Column& col = d->st.cols[size_t(c)];
    return col.dict.stable(col.id(row));
}

// ---- change log ---------------------------------------------------------------------------------

int Table::changeCount() const
{
    return int(d->st.logRows.size() + d->st.deletedSnaps.size());
}

void Table::mergeChangeLog()
{
    d->requireActive();
    d->checkBrowseMode();
    d->st.clearLog();
}

void Table::cancelUpdates()
{
    d->requireActive();
    if (d->state != State::Browse)
        cancel();
    Storage& st = d->st;
    if (!st.hasChanges())
        return;
    const size_t curRow = d->cur >= 0 && d->cur < d->count() ? d->physOf(d->cur) : kNoRow;
    std::vector<uint8_t> drop(st.rows, 0);
    bool anyDrop = false;
    for (int32_t r : st.logRows) {
        const RowState s = RowState(st.rowState[size_t(r)]);
        if (s == RowState::Modified) {
            st.restoreBase(size_t(r));
        } else if (s == RowState::Inserted) {
            drop[size_t(r)] = 1;
            anyDrop = true;
        }
    }
    const std::vector<int32_t> deleted = st.deletedSnaps;
    if (anyDrop)
        st.removeRows(drop);
    // Deleted rows come back at the end, with their base values.
    std::vector<std::pair<size_t, int32_t>> back;
    for (int32_t s : deleted) {
        st.appendRow();
        back.emplace_back(st.rows - 1, s);
    }
    for (auto [row, s] : back)
        st.restore(row, s);
    st.clearLog();
    const bool curDropped = curRow != kNoRow && drop[curRow];
    if (d->filterActive() || anyDrop || !deleted.empty()) {
        d->buildVisible();
        if (curDropped || d->filterActive()) {
            d->toFirstAfterReset();
            return;
        }
        d->cur = std::min(d->cur, d->count() - 1);
        if (d->cur < 0 && d->count() > 0)
            d->cur = 0;
        d->notifyReset();
        return;
    }
    d->each([](TableObserver* o) { o->dataChanged(); });
}

// ---- filter -------------------------------------------------------------------------------------

void Table::setFilter(const QString& expression)
{
    auto p = d->compile(expression); // syntax errors leave the table as it was
    if (!d->defs.empty() && p->root >= 0)
        d->bind(*p, d->defs, d->colOf, nullptr);
    d->filterText = expression;
    d->prog = std::move(p);
    if (d->filteredOn)
        d->applyFilter();
}

QString Table::filter() const { return d->filterText; }

void Table::setFiltered(bool on)
{
    if (d->filteredOn == on)
        return;
    d->filteredOn = on;
    try {
        d->applyFilter();
    } catch (...) {
        // A failing record filter leaves the table unfiltered rather than half filtered.
        d->filteredOn = false;
        d->useVisible = false;
        d->visible.clear();
        d->cur = d->count() > 0 ? std::clamp(d->cur, 0, d->count() - 1) : -1;
        d->notifyReset();
        throw;
    }
}

bool Table::filtered() const { return d->filteredOn; }

void Table::refilter() { d->applyFilter(); }

// ---- packets ------------------------------------------------------------------------------------

QByteArray Table::data() const
{
    QByteArray out;
    const size_t exclude = d->state == State::Insert ? d->editRow : kNoRow;
    detail::encodePacket(out, d->defs, d->colOf, d->st, exclude);
    return out;
}

void Table::setData(const QByteArray& packet)
{
    detail::Decoded dec;
    detail::decodePacket(QByteArrayView(packet), d->defs, dec, objectName());
    // A filter that cannot apply to the new content refuses it before anything changes.
    if (d->prog && d->prog->root >= 0)
        d->bind(*d->prog, dec.defs, dec.colOf, nullptr);
    d->replaceContent(std::move(dec.defs), std::move(dec.st));
}

void Table::assign(const Table& other)
{
    const Impl& s = *other.d;
    // The columns of the copy, each with the source column that fills it; a table without
    // fields takes the other's stored fields (name, type and size, as a packet carries them).
    const bool adopt = d->defs.empty();
    std::vector<FieldDef> adopted;
    std::vector<int> adoptedCols;
    std::vector<int> from;
    std::vector<FieldType> types;
    for (size_t i = 0; i < (adopt ? s.defs.size() : d->defs.size()); ++i) {
        if (adopt) {
            if (s.colOf[i] < 0)
                continue;
            FieldDef f;
            f.name = s.defs[i].name;
            f.type = s.defs[i].type;
            f.size = s.defs[i].size;
            adoptedCols.push_back(int(adopted.size()));
            adopted.push_back(std::move(f));
            from.push_back(s.colOf[i]);
            types.push_back(s.defs[i].type);
            continue;
        }
        if (d->colOf[i] < 0)
            continue;
        const FieldDef& f = d->defs[i];
        const auto it = s.byName.constFind(f.name);
        if (it == s.byName.constEnd() || s.colOf[size_t(it.value())] < 0)
            d->error(QStringLiteral("a tabela %1 não traz o campo '%2'").arg(s.name(), f.name));
        const FieldDef& sf = s.defs[size_t(it.value())];
        if (!detail::compatibleTypes(sf.type, f.type))
            d->error(QStringLiteral("o campo '%1' chega da tabela %2 com o tipo '%3', mas esta tabela espera '%4'")
                         .arg(f.name, s.name(), QString::fromLatin1(detail::typeName(sf.type)),
                              QString::fromLatin1(detail::typeName(f.type))));
        from.push_back(s.colOf[size_t(it.value())]);
        types.push_back(f.type);
    }
    // A filter that cannot apply to the new content refuses it before anything changes.
    if (d->prog && d->prog->root >= 0)
        d->bind(*d->prog, adopt ? adopted : d->defs, adopt ? adoptedCols : d->colOf, nullptr);
    Storage fresh;
    if (s.active) {
        // A row being inserted there is the last one and is not posted yet: left out.
        const size_t rows = s.state == State::Insert ? s.editRow : s.st.rows;
        fresh = detail::copyStorage(s.st, from, types, rows);
    } else {
        for (FieldType t : types) {
            Column c;
            c.type = t;
            fresh.cols.push_back(std::move(c));
        }
    }
    d->replaceContent(std::move(adopted), std::move(fresh));
}

QByteArray Table::delta() const
{
    QByteArray out;
    detail::encodeDelta(out, d->defs, d->colOf, d->st);
    return out;
}

// ---- bound controls -----------------------------------------------------------------------------

void Table::disableControls() { ++d->disabled; }

void Table::enableControls()
{
    if (d->disabled == 0)
        return;
    if (--d->disabled > 0)
        return;
    const bool reset = d->pendingReset;
    d->pendingReset = false;
    // One notification for everything that happened meanwhile; a reset when rows came or went.
    if (reset)
        d->each([](TableObserver* o) { o->tableReset(); });
    else
        d->each([](TableObserver* o) { o->dataChanged(); });
}

bool Table::controlsDisabled() const { return d->disabled > 0; }

void Table::addObserver(TableObserver* o)
{
    if (o && std::find(d->observers.begin(), d->observers.end(), o) == d->observers.end())
        d->observers.push_back(o);
}

void Table::removeObserver(TableObserver* o)
{
    d->observers.erase(std::remove(d->observers.begin(), d->observers.end(), o), d->observers.end());
}

size_t Table::memoryUsage() const
{
    size_t bytes = sizeof(Impl) + d->st.memoryUsage() + d->visible.capacity() * sizeof(int32_t);
    for (const FieldDef& f : d->defs)
        bytes += sizeof(FieldDef) + size_t(f.name.capacity() + f.displayLabel.capacity()) * 2;
    return bytes;
}

} // namespace zds
