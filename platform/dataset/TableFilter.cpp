// The filter of a table: an expression compiled once per text, bound to the table's storage
// (field positions, literal ids), evaluated in bulk over the columns when the view is built
// and row by row when a posted row is checked.
#include "dataset/TableImpl.h"

#include "dataset/ByteMatch.h"

#include <QLocale>
#include <QScopeGuard>

#include <algorithm>

namespace zds {

// ==== Table::Impl =========================================================================

bool Table::Impl::filterActive() const
{
    // Switching the filter on is not enough: there must also be a compiled expression with at
    // least one node (root is -1 otherwise) or a record callback. With neither, the view stays the
    // plain list of rows.
    return filteredOn && ((prog && prog->root >= 0) || q->onFilterRecord);
}

std::shared_ptr<const FilterProgram> Table::Impl::compile(const QString& text)
{
    // The cache is keyed on the exact text, so expressions that differ only in spacing are
    // compiled separately.
    for (const auto& p : progCache)
        if (p->text == text)
            return p;
    auto p = FilterProgram::compile(text);
    // Holds eight programs at most and drops the one compiled first; a hit does not renew an
    // entry. A dropped program that is still in use lives on through the shared pointers in prog
    // and bound.
    if (progCache.size() >= 8)
        progCache.erase(progCache.begin());
    progCache.push_back(p);
    return p;
}

std::vector<BoundCompare> Table::Impl::bind(const FilterProgram& p, const std::vector<FieldDef>& layout, const std::vector<int>& cols, Storage* storage) const
{
    // One slot per node, so a node's index also finds its bound comparison; the slots of And and
    // Or nodes keep their defaults and are not read.
    std::vector<BoundCompare> out(p.nodes.size());
    for (size_t i = 0; i < p.nodes.size(); ++i) {
        const FilterNode& n = p.nodes[i];
        if (n.kind != FilterNode::Kind::Compare)
            continue;
        BoundCompare& b = out[i];
        // The name must match exactly, including case, and the first field of that name wins.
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
        // Stays -1 for a calculated field. Such a field has no cells, so the evaluators compare
        // literalValue with what read() returns.
        b.col = cols[size_t(f)];
        b.type = layout[size_t(f)].type;
        b.literal = n.literal;
        if (isTextType(b.type)) {
            // Without storage only the field names and literals are checked, which is how
            // setFilter() tests an expression before adopting it.
            if (b.col >= 0 && storage) {
                const detail::TextDict& dict = storage->cols[size_t(b.col)].dict;
                // In a canonical dictionary one lookup turns the literal into an id, and every
                // later comparison is between integers. A literal that is not found matches no
                // row, but only until the dictionary grows, which is why boundFilter() compares
                // stamps.
                if (dict.canonical()) {
                    const int64_t id = dict.find(n.literal);
                    b.never = id < 0;
                    b.raw = id < 0 ? 0 : uint64_t(id);
                } else {
                    // Here an id does not settle equality, so the bytes are compared. The pointer
                    // aims into the column itself and goes stale if the columns move;
                    // boundFilter() checks their address for that.
                    b.dict = &dict;
                    b.utf8 = n.literal.toUtf8();
                }
            }
            b.literalValue = n.literal;
            continue;
        }
        // Stays invalid when the literal does not parse as the field's type, and that raises the
        // error below. Text literals never get here and keep their surrounding spaces, while the
        // other types are trimmed.
        QVariant lit;
        switch (b.type) {
        case FieldType::Float: {
            bool ok = false;
            // The C locale makes "1.5" mean the same whatever the user's regional settings.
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
            // A literal with only a date stands for midnight of that day, so it equals only rows
            // stamped exactly 00:00.
            if (!dt.isValid()) {
                const QDate d = QDate::fromString(n.literal.trimmed(), Qt::ISODate);
                if (d.isValid())
                    dt = QDateTime(d, QTime(0, 0));
            }
            // Keeps the clock fields as written and drops any offset: 10:00+02:00 becomes 10:00,
            // not 08:00, in line with the table's zone-free date-times.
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
            // toCell() needs a column to convert for. A throwaway one of the same type yields the
            // cell form without touching the table's storage.
            Column tmp;
            tmp.type = b.type;
            bool null = false;
            toCell(tmp, lit, b.raw, null);
        }
    }
    return out;
}

bool Table::Impl::textMatches(const BoundCompare& c, uint32_t id)
{
    // Id 0 matches no literal, not even an empty one. Text columns rely on this, since evalRow()
    // and the truth tables make no separate null test for them.
    if (id == 0 || c.never)
        return false;
    if (c.dict)
        return c.dict->bytes(id) == QByteArrayView(c.utf8);
    return id == uint32_t(c.raw);
}

// Decides a whole subtree for one text id instead of one row. It is valid only where planColumn()
// found that every comparison below the node reads the same text column.
bool Table::Impl::evalId(const BulkPlan& plan, int node, uint32_t id) const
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

int Table::Impl::planColumn(BulkPlan& plan, int node) const
{
    const FilterNode& n = plan.p->nodes[size_t(node)];
    int col = -1;
    if (n.kind == FilterNode::Kind::Compare) {
        const BoundCompare& c = (*plan.b)[size_t(node)];
        col = c.col >= 0 && isTextType(c.type) ? c.col : -1;
    } else {
        const int l = planColumn(plan, n.left);
        const int r = planColumn(plan, n.right);
        // Both sides must read the same column. With A on column 0 and B on column 1, A='x' or
        // A='y' gives 0 and is settled by one table, while A='x' and B='y' gives -1 and is
        // combined from the masks of its two sides.
        col = l >= 0 && l == r ? l : -1;
    }
    plan.column[size_t(node)] = col;
    if (col >= 0) {
        const uint32_t size = st.cols[size_t(col)].dict.size();
        std::vector<uint8_t>& t = plan.truth[size_t(node)];
        t.resize(size);
        // The cost follows the number of distinct texts, not rows: a million rows holding 20 texts
        // need about 20 evaluations per node.
        for (uint32_t id = 0; id < size; ++id)
            t[id] = evalId(plan, node, id);
    }
    return col;
}

namespace {

// Bit r % 64 of out[r / 64] set for the rows r < n that pass; the last word's spare bits 0.
template <class Pass> void packBits(size_t n, uint64_t* out, Pass&& pass)
{
    for (size_t r = 0; r < n; r += 64) {
        const size_t m = std::min<size_t>(64, n - r);
        uint64_t bits = 0;
        for (size_t j = 0; j < m; ++j)
            bits |= uint64_t(pass(r + j) ? 1 : 0) << j;
        *out++ = bits;
    }
}

}   // namespace

void Table::Impl::evalWords(BulkPlan& plan, int node, size_t r0, size_t n, uint64_t* out, int depth) const
{
    // A node with a column is answered from its table alone, so the recursion stops here and its
    // children are not visited.
    const int col = plan.column[size_t(node)];
    if (col >= 0) {
        const uint8_t* t = plan.truth[size_t(node)].data();
        const detail::ByteSet* set = plan.sets[size_t(node)].get();
        st.cols[size_t(col)].ids.visit([&](const auto* ids) {
            ids += r0;
            // The set exists only for columns with one-byte ids, as evalBulk() builds it on the
            // same width test; the two conditions must stay in step.
            if constexpr (sizeof(*ids) == 1)
                matchBytes(ids, n, *set, out, plan.level);
            else
                packBits(n, out, [&](size_t k) { return t[ids[k]] != 0; });
        });
        return;
    }
    const FilterNode& fn = plan.p->nodes[size_t(node)];
    if (fn.kind == FilterNode::Kind::Compare) {
        const BoundCompare& c = (*plan.b)[size_t(node)];
        if (c.col < 0) {
            // Each read() of a calculated field may run the calc-fields hook, so this is the
            // expensive path, taken for every row of the chunk.
            packBits(n, out, [&](size_t k) { return read(r0 + k, c.field) == c.literalValue; });
            return;
        }
        const Column& column = st.cols[size_t(c.col)];
        packBits(n, out,
                 [&](size_t k) { return !c.never && !column.isNull(r0 + k) && column.val(r0 + k) == int64_t(c.raw); });
        return;
    }
    // The right side needs its own buffer while out holds the left result. Children use depth + 1,
    // so nothing below overwrites this level's buffer.
    while (plan.scratch.size() <= size_t(depth))
        plan.scratch.emplace_back(kChunk / 64);
    uint64_t* other = plan.scratch[size_t(depth)].data();
    // Unlike evalRow(), both sides are evaluated in full even when the left one already decides
    // the result.
    evalWords(plan, fn.left, r0, n, out, depth + 1);
    evalWords(plan, fn.right, r0, n, other, depth + 1);
    const size_t words = (n + 63) / 64;
    if (fn.kind == FilterNode::Kind::And)
        for (size_t w = 0; w < words; ++w)
            out[w] &= other[w];
    else
        for (size_t w = 0; w < words; ++w)
            out[w] |= other[w];
}

std::vector<int32_t> Table::Impl::evalBulk(const FilterProgram& p, const std::vector<BoundCompare>& b,
                                           detail::SimdLevel level) const
{
    BulkPlan plan;
    plan.p = &p;
    plan.b = &b;
    plan.level = level;
    plan.column.assign(p.nodes.size(), -1);
    plan.truth.resize(p.nodes.size());
    plan.sets.resize(p.nodes.size());
    // Must run before the sets are built, because they are made from its truth tables and column
    // choices.
    planColumn(plan, p.root);
    for (size_t i = 0; i < p.nodes.size(); ++i)
        if (plan.column[i] >= 0 && st.cols[size_t(plan.column[i])].ids.width() == 1)
            plan.sets[i] = std::make_unique<detail::ByteSet>(plan.truth[i].data(), plan.truth[i].size());
    // Reserved, not sized: the rows found are appended a chunk at a time, nothing zero-filled.
    std::vector<int32_t> rows;
    rows.reserve(st.rows);
    uint64_t words[kChunk / 64];
    int32_t found[kChunk];
    // kChunk is a multiple of 64, so each chunk starts on a word boundary and its masks fit in
    // words.
    for (size_t r0 = 0; r0 < st.rows; r0 += kChunk) {
        const size_t n = std::min(kChunk, st.rows - r0);
        evalWords(plan, p.root, r0, n, words, 0);
        size_t m = 0;
        for (size_t w = 0; w < (n + 63) / 64; ++w) {
            const int32_t base = int32_t(r0 + 64 * w);
            // Takes the lowest set bit, then clears it, so rows come out ascending. With r0 =
            // 4096, word 1 and bit 3, the row is 4096 + 64 + 3 = 4163. Spare bits in the last word
            // must be 0, or rows past the end would appear.
            for (uint64_t bits = words[w]; bits; bits &= bits - 1)
                found[m++] = base + __builtin_ctzll(bits);
        }
        rows.insert(rows.end(), found, found + m);
    }
    return rows;
}

// The one-row counterpart of evalBulk(), used when a row is checked by itself. Both must give the
// same answer for a row, or a posted row could vanish or reappear at the next rebuild.
bool Table::Impl::evalRow(const FilterProgram& p, const std::vector<BoundCompare>& b, int node, size_t row) const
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

bool Table::Impl::recordFilterPasses(size_t row) const
{
    if (!q->onFilterRecord)
        return true;
    // Runs on exceptions too, so a throwing callback cannot leave value() reading the tested row.
    // Saving the old values rather than clearing them lets the check run inside another row
    // context.
    const auto restore = qScopeGuard([this, savedRow = ctxRow, savedFilter = inFilterRecord, savedOut = calcOut] {
        ctxRow = savedRow;
        inFilterRecord = savedFilter;
        calcOut = savedOut;
    });
    // The callback reads its fields through value(), which follows ctxRow; the cursor itself does
    // not move.
    ctxRow = row;
    inFilterRecord = true;
    calcOut = nullptr;
    return q->onFilterRecord(*q);
}

// A literal's id in a canonical dictionary holds while the dictionary only grows and stays
// canonical; a literal it lacked may arrive with any new text.
uint64_t Table::Impl::dictStamp(const BoundCompare& c) const
{
    const detail::TextDict& dict = st.cols[size_t(c.col)].dict;
    // The low bit is the canonical flag and the rest the size: 5 texts give 11 when canonical and
    // 10 when not, so a change in either alters the stamp.
    return (uint64_t(dict.size()) << 1) | (dict.canonical() ? 1 : 0);
}

const std::vector<BoundCompare>& Table::Impl::boundFilter(bool fresh) const
{
    // The column address and count detect replaced storage; the stamps below detect new texts in
    // compared columns.
    bool valid = !fresh && bound.prog == prog && bound.cols == st.cols.data() && bound.colCount == st.cols.size();
    if (valid) {
        size_t k = 0;
        // Stamps exist only for stored text comparisons, so k advances only on those. This
        // condition must be the same as in the loop that fills them.
        for (const BoundCompare& c : bound.compares)
            if (c.col >= 0 && isTextType(c.type) && bound.dictStamps[k++] != dictStamp(c)) {
                valid = false;
                break;
            }
    }
    if (!valid) {
        // The cast only satisfies bind()'s signature, which reads the storage and does not change
        // it.
        bound.compares = bind(*prog, defs, colOf, const_cast<Storage*>(&st));
        bound.prog = prog;
        bound.cols = st.cols.data();
        bound.colCount = st.cols.size();
        bound.dictStamps.clear();
        for (const BoundCompare& c : bound.compares)
            if (c.col >= 0 && isTextType(c.type))
                bound.dictStamps.push_back(dictStamp(c));
    }
    return bound.compares;
}

bool Table::Impl::rowPasses(size_t row) const
{
    // The expression goes first, so the callback runs only for rows that already passed it, as in
    // buildVisible().
    if (prog && prog->root >= 0) {
        if (!evalRow(*prog, boundFilter(false), prog->root, row))
            return false;
    }
    return recordFilterPasses(row);
}

void Table::Impl::buildVisible()
{
    if (!filterActive()) {
        useVisible = false;
        visible.clear();
        visible.shrink_to_fit();
        return;
    }
    // The new list is built aside and swapped in at the end, so a callback that throws leaves the
    // previous view whole.
    std::vector<int32_t> rows;
    if (prog && prog->root >= 0) {
        rows = evalBulk(*prog, boundFilter(true));
    } else {
        rows.resize(st.rows);
        for (size_t r = 0; r < st.rows; ++r)
            rows[r] = int32_t(r);
    }
    if (q->onFilterRecord) {
        // Compacts in place: k never overtakes the row being read. Rows 2, 5, 9 with 5 refused
        // become 2, 9 and k ends at 2.
        size_t k = 0;
        for (int32_t r : rows)
            if (recordFilterPasses(size_t(r)))
                rows[k++] = r;
        rows.resize(k);
    }
    visible.swap(rows);
    useVisible = true;
}

void Table::Impl::applyFilter()
{
    // On a closed table there is no view to build; the settings are kept and take effect when
    // content is loaded.
    if (!active)
        return;
    checkBrowseMode();
    buildVisible();
    // The cursor is a position in the visible list, so its old value has no meaning once the list
    // is rebuilt.
    toFirstAfterReset();
}

// ==== Table ===============================================================================

// ---- filter -------------------------------------------------------------------------------------

void Table::setFilter(const QString& expression)
{
    auto p = d->compile(expression); // syntax errors leave the table as it was
    // Checks field names and literals before anything is stored. With no layout yet this waits
    // until the expression is bound for a view.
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
    // Setting the same value again does not rebuild the view; refilter() does that.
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
        // count() now covers every row because useVisible was cleared first; in any other order
        // the cursor would be clamped to the old view.
        d->cur = d->count() > 0 ? std::clamp(d->cur, 0, d->count() - 1) : -1;
        d->notifyReset();
        throw;
    }
}

bool Table::filtered() const { return d->filteredOn; }

void Table::refilter() { d->applyFilter(); }

} // namespace zds
