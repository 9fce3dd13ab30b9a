/*
 * Runs an in-memory table with a cursor, an edit buffer, an optional filtered view and a log of
 * changes. Callers address rows by position, and `visible` maps positions to physical rows while
 * useVisible is set. setValue() only fills the buffer; post() moves it into storage and logs the
 * row, cancel() drops it, and navigation posts a pending edit first. setData() and assign() build
 * new content aside and swap it in through replaceContent(). Cursor moves update the position and
 * the bof/eof flags before observers and the afterScroll hook run, so both see the new position.
 */
#include "dataset/Table.h"

#include "dataset/Display.h"
#include "dataset/PacketCodec.h"
#include "dataset/TableImpl.h"
#include "dataset/TableInternals.h"

#include <QLocale>
#include <QScopeGuard>

#include <algorithm>

namespace zds {

// ==== Table::Impl: messages, observers, rows, layout, reading, editing ====================

QString Table::Impl::name() const
{
    return q->objectName().isEmpty() ? QStringLiteral("(sem nome)") : q->objectName();
}

// Does not return: it throws. Callers rely on this and go on without a return after the call, even
// at the end of functions that return a value.
void Table::Impl::error(const QString& text) const
{
    throw DatasetError(QStringLiteral("Tabela %1: %2").arg(name(), text).toStdString());
}

void Table::Impl::requireActive() const
{
    if (!active)
        error(QStringLiteral("a tabela está fechada"));
}

int Table::Impl::fieldIndexChecked(const QString& field) const
{
    const auto it = byName.constFind(field);
    if (it == byName.constEnd())
        error(QStringLiteral("campo '%1' não encontrado").arg(field));
    return it.value();
}

void Table::Impl::checkField(int f) const
{
    if (f < 0 || f >= int(defs.size()))
        error(QStringLiteral("campo de índice %1 não existe").arg(f));
}

void Table::Impl::notifyReset()
{
    // While controls are disabled the reset is only remembered; enableControls() delivers a single
    // one at the end.
    if (disabled > 0) {
        pendingReset = true;
        return;
    }
    each([](TableObserver* o) { o->tableReset(); });
}

void Table::Impl::notifyCurrent(int oldPos, int newPos)
{
    if (oldPos != newPos)
        each([&](TableObserver* o) { o->currentChanged(oldPos, newPos); });
}

void Table::Impl::notifyRow(int pos)
{
    if (pos >= 0)
        each([&](TableObserver* o) { o->rowChanged(pos); });
}

void Table::Impl::notifyState()
{
    each([](TableObserver* o) { o->stateChanged(); });
}

void Table::Impl::fireAfterScroll()
{
    if (q->afterScroll)
        q->afterScroll(*q);
}

// Turns a position in the current view into a physical row, and throws for a closed table or a
// position outside the view.
size_t Table::Impl::checkedPhys(int pos) const
{
    if (!active)
        error(QStringLiteral("a tabela está fechada"));
    if (pos < 0 || pos >= count())
        error(QStringLiteral("posição %1 fora das %2 linhas").arg(pos).arg(count()));
    return physOf(pos);
}

int Table::Impl::posOfPhys(size_t row) const
{
    if (!useVisible)
        return row < st.rows ? int(row) : -1;
    // The binary search needs `visible` in ascending order. With {2, 5, 9} row 5 gives position 1,
    // while row 6 lands on 9, does not match and gives -1.
    const auto it = std::lower_bound(visible.begin(), visible.end(), int32_t(row));
    return it != visible.end() && size_t(*it) == row ? int(it - visible.begin()) : -1;
}

// The row that field access refers to. While a calculation or a text hook runs, ctxRow takes
// precedence over the cursor, so value() inside the hook reads the row being worked on.
size_t Table::Impl::contextRow() const
{
    if (ctxRow != kNoRow)
        return ctxRow;
    if (!active || cur < 0 || cur >= count())
        return kNoRow;
    return physOf(cur);
}

// Rebuilds what is derived from defs: the name index, the storage column of each field and the
// per-field hooks and buffers. Calculated fields get no column, so stored A, calculated B, stored
// C gives colOf 0, -1, 1. Text hooks set earlier are dropped. A missing or repeated name throws
// halfway through, so a caller that must survive it has to restore defs and index again.
void Table::Impl::indexLayout()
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

void Table::Impl::freshStorage(Storage& s) const
{
    s = Storage();
    // Columns are added in field order without the calculated ones, the same walk that numbers
    // colOf in indexLayout(); the two must stay in step.
    for (size_t i = 0; i < defs.size(); ++i) {
        if (colOf[i] < 0)
            continue;
        Column c;
        c.type = defs[i].type;
        s.cols.push_back(std::move(c));
    }
}

// Runs the calcFields hook for one row and returns a value for each field position; those the hook
// leaves alone stay invalid. The hook writes through setValue(), which sends calculated fields to
// calcOut while it is set.
std::vector<QVariant> Table::Impl::computeCalc(size_t row) const
{
    std::vector<QVariant> out(defs.size());
    if (!q->calcFields)
        return out;
    // The earlier context is saved and put back rather than cleared, since this can run inside
    // another hook, and the guard also restores it when the hook throws.
    const auto restore = qScopeGuard([this, savedRow = ctxRow, savedOut = calcOut, savedFilter = inFilterRecord] {
        ctxRow = savedRow;
        calcOut = savedOut;
        inFilterRecord = savedFilter;
    });
    ctxRow = row;
    calcOut = &out;
    inFilterRecord = false;
    q->calcFields(*q);
    return out;
}

QVariant Table::Impl::read(size_t row, int f) const
{
    if (row == kNoRow)
        return {};
    if (colOf[size_t(f)] < 0) {
        // Inside the calculation of this same row the value comes from the results so far. A
        // calculated field can thus use one set earlier in the hook, and the hook does not call
        // itself without end.
        if (calcOut && ctxRow == row)
            return (*calcOut)[size_t(f)];
        // Nothing is cached: each such read runs the whole hook again and keeps one field of the
        // result.
        return computeCalc(row)[size_t(f)];
    }
    // Values set but not yet posted hide the stored cell, for the row in editing only.
    if (row == editRow && touched[size_t(f)])
        return buf[size_t(f)];
    return detail::cellValue(st.cols[size_t(colOf[size_t(f)])], row);
}

QString Table::Impl::displayOf(size_t row, int f) const
{
    if (getText[size_t(f)]) {
        // The hook may ask for other fields through value(), so the context row points at the
        // displayed row, which need not be the current one.
        const auto restore = qScopeGuard([this, saved = ctxRow] { ctxRow = saved; });
        ctxRow = row;
        QString text;
        getText[size_t(f)](*q, f, text, true);
        return text;
    }
    return formatValue(defs[size_t(f)], read(row, f));
}

// Resets only the fields listed as touched, so the cost follows the number of changed fields, not
// the width of the table.
void Table::Impl::clearBuffer()
{
    for (int f : touchedList) {
        touched[size_t(f)] = 0;
        buf[size_t(f)] = QVariant();
    }
    touchedList.clear();
    editRow = kNoRow;
}

// Posts a pending edit before the caller goes on. If beforePost throws, the exception leaves
// through here before the cursor has moved.
void Table::Impl::checkBrowseMode()
{
    if (state == State::Edit || state == State::Insert)
        q->post();
}

// Leaves editing without writing the buffer. For an insertion it also takes back the row added by
// append(), which is the last physical one, from every parallel structure: cells, null bits, row
// state and view. This has to come before clearBuffer(), which forgets editRow.
void Table::Impl::dropEdit()
{
    if (state == State::Insert && editRow != kNoRow && editRow + 1 == st.rows) {
        --st.rows;
        for (Column& c : st.cols) {
            if (c.isText()) {
                c.ids.pop_back();
            } else {
                c.vals.pop_back();
                // The null bits are packed 64 to a word and st.rows is already reduced: going from
                // 65 to 64 rows leaves (64 + 63) / 64 = 1 word.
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

// Puts the cursor on the first row, or on -1 when the view is empty, and tells observers before
// the scroll hook runs.
void Table::Impl::toFirstAfterReset()
{
    cur = count() > 0 ? 0 : -1;
    bof = true;
    eof = count() == 0;
    notifyReset();
    if (cur >= 0)
        fireAfterScroll();
}

// Swaps in complete new content and opens the table. The given layout is taken only when the table
// has no fields yet; otherwise `fresh` must already match the existing columns.
void Table::Impl::replaceContent(std::vector<FieldDef>&& layoutIfNone, Storage&& fresh)
{
    const bool wasEditing = state == State::Edit || state == State::Insert;
    // Clearing the buffer is enough here: a half-inserted row goes away with the old storage.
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

// Callers set bof and eof before calling, because observers and afterScroll run from here and may
// read them. With forceScroll the hook runs even when the position stays the same.
void Table::Impl::moveCursor(int pos, bool forceScroll)
{
    const int old = cur;
    cur = pos;
    notifyCurrent(old, cur);
    if (old != cur || forceScroll)
        fireAfterScroll();
}

// ==== TableAccess (internal header) ========================================================

const detail::Storage& TableAccess::storage(const Table& t) { return t.d->st; }
const std::vector<int32_t>& TableAccess::visibleRows(const Table& t) { return t.d->visible; }
std::vector<int32_t> TableAccess::filterRows(const Table& t, detail::SimdLevel level)
{
    const Table::Impl& d = *t.d;
    if (!d.prog || d.prog->root < 0)
        return {};
    return d.evalBulk(*d.prog, d.boundFilter(true), level);
}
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
    // indexLayout() throws on a bad name after part of the index is rebuilt, so the former fields
    // are put back and indexed again before the exception goes on.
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

// Hands out the live definition. The name index and the column map come from indexLayout() and do
// not follow a name or calculated flag changed through this reference.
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
    // Tried first, while the old content is still in place, so a filter that does not fit the
    // fields stops the call before rows are lost.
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
    // Without this test a second open() would empty the table, since createDataSet() starts with
    // fresh storage.
    if (d->active)
        return;
    createDataSet();
}

// Drops rows, log and view position but keeps the field definitions, so open() can start again
// with the same layout.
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
    // Must be read before dropEdit(), which sets the state back to Browse.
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
    // The scroll hook is forced, so it runs even if the cursor was already on the first row.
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
    // Reaching the last row does not set eof; only a further step does, and the cursor stays put.
    // With 3 rows, next() from position 2 leaves cur at 2 and sets eof, so a loop until eof()
    // handles the last row too.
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
    // Mirrors next(): bof is set only by trying to step before the first row.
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
    // Positions outside the view are moved to the nearest end: with 10 rows, 99 becomes 9 and -5
    // becomes 0.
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
    // Editing is tied to the physical row, so it still names the same row if its position in the
    // view changes.
    d->editRow = d->physOf(d->cur);
    d->state = State::Edit;
    d->notifyState();
}

// Posts a pending edit, then adds an empty row at the physical end and makes it current. The row
// exists in storage before it is posted, so dropEdit(), data() and assign() each have to leave it
// out or remove it.
void Table::append()
{
    d->requireActive();
    d->checkBrowseMode();
    d->clearBuffer();
    d->st.appendRow();
    d->editRow = d->st.rows - 1;
    // The new row is shown without asking the filter, which decides only in post(). Its index is
    // the highest, so `visible` stays in ascending order.
    if (d->useVisible)
        d->visible.push_back(int32_t(d->editRow));
    d->state = State::Insert;
    d->bof = d->eof = false;
    d->cur = d->count() - 1;
    d->notifyReset();
    d->notifyState();
    d->fireAfterScroll();
}

// New rows go to the end here as well; dropEdit() and assign() depend on the row being inserted
// being the last one.
void Table::insert() { append(); }

// Moves the buffered values into storage and records the row in the change log. Does nothing
// outside editing, so it can be called at any time on an open table.
void Table::post()
{
    d->requireActive();
    if (d->state != State::Edit && d->state != State::Insert)
        return;
    if (beforePost)
        beforePost(*this); // may throw: the row stays in editing
    // Kept in a local because clearBuffer() resets editRow and the row is still needed for the
    // filter test.
    const size_t row = d->editRow;
    Storage& st = d->st;
    // The row states may be empty as long as nothing was logged, so this comes before they are
    // indexed.
    st.ensureLog();
    if (d->state == State::Insert) {
        st.rowState[row] = uint8_t(RowState::Inserted);
        st.logRows.push_back(int32_t(row));
    } else if (RowState(st.rowState[row]) == RowState::Unchanged) {
        st.rowState[row] = uint8_t(RowState::Modified);
        st.logRows.push_back(int32_t(row));
    }
    // Only rows that existed before need base values; undoing an inserted row removes it whole.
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
        // Overwrites the cell, so saveBase() has to come first or the original value would be
        // lost.
        c.set(row, raw, null);
    }
    d->clearBuffer();
    d->state = State::Browse;
    if (d->filterActive() && !d->rowPasses(row)) {
        // The row no longer belongs to the filtered view; the cursor moves to the next one.
        const int pos = d->posOfPhys(row);
        if (pos >= 0)
            d->visible.erase(d->visible.begin() + pos);
        // The following row slides into the freed position, so cur usually stays as it is. Only
        // when the last row went is it pulled back: from 2 to 1 when 3 rows become 2, and to -1
        // when none is left.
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
    // Read before dropEdit(), which resets the state and removes the new row.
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
    // Without a current row the context is kNoRow, and read() returns an invalid value rather than
    // throwing.
    return d->read(d->contextRow(), field);
}

// Also true when there is no current row, as value() is invalid then too.
bool Table::isNull(const QString& field) const { return !value(field).isValid(); }

QString Table::asString(const QString& field) const
{
    const int f = d->fieldIndexChecked(field);
    const QVariant v = value(f);
    if (!v.isValid())
        return {};
    const FieldDef& def = d->defs[size_t(f)];
    // Floats skip formatValue() here; displayText() is the way to the formatted form.
    if (def.type == FieldType::Float)
        return shortestFloat(v.toDouble());
    return Impl::formatValue(def, v);
}

// Null gives 0, a boolean 1 or 0, and dates their OLE date number. Text is parsed, and an
// unreadable one throws.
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
        // The default locale goes first and decides on texts that both can read. With a decimal
        // comma "1.234" gives 1234, while "1234.56" fails there and is read as 1234.56 by the C
        // locale.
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
        // Keeps the date and time as written and relabels them as UTC, without shifting by any
        // offset the text carries.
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
        // Trimmed and upper-cased first, so " s " and "true" count as true. Any other text gives
        // false without an error.
        const QString s = v.toString().trimmed().toUpper();
        return s == QLatin1String("TRUE") || s == QLatin1String("T") || s == QLatin1String("S")
            || s == QLatin1String("1");
    }
    default:
        d->error(QStringLiteral("o campo '%1' não é lógico").arg(field));
    }
}

void Table::setValue(const QString& field, const QVariant& v) { setValue(d->fieldIndexChecked(field), v); }

// Stores nothing in the table itself: a normal field goes to the edit buffer until post(), a
// calculated one to the result of the running calculation.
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
    // Hooks that calculate or filter may run in the middle of a read, so they must not change
    // stored fields even while the table is in editing.
    if (d->calcOut || d->inFilterRecord)
        d->error(QStringLiteral("o campo '%1' não pode ser alterado durante um cálculo ou filtro").arg(def.name));
    if (d->state != State::Edit && d->state != State::Insert)
        d->error(QStringLiteral("a tabela não está em edição ou inclusão (campo '%1')").arg(def.name));
    d->buf[size_t(field)] = d->normalize(field, v);
    // Each field is listed once, however often it is set. A null counts as touched too, which is
    // how post() knows to write it.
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
    // The context row rather than the cursor, so a hook that asks for another field's text gets it
    // for its own row.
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

// Returns a reference, so no QVariant is built for a stored cell. Calculated and non-text fields
// give the shared empty string.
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
        // The cast needs the buffer to hold a QString for text fields. The reference points into
        // the buffer and ends when the field is set again or the edit is posted or dropped.
        return v.isValid() ? *static_cast<const QString*>(v.constData()) : empty;
    }
    const Column& col = d->st.cols[size_t(c)];
    return col.dict.stable(col.id(row));
}

// ---- change log ---------------------------------------------------------------------------------

int Table::changeCount() const
{
    // Counts rows, not cells: a row changed many times is one entry, and each deleted row adds
    // one.
    return int(d->st.logRows.size() + d->st.deletedSnaps.size());
}

// Accepts the changes as the new base: a pending edit is posted first so that it is included, then
// the log is cleared while the rows keep their values.
void Table::mergeChangeLog()
{
    d->requireActive();
    d->checkBrowseMode();
    d->st.clearLog();
}

// Takes the table back to its base: modified rows get their saved values, inserted rows are
// removed and deleted rows return. An edit in progress is cancelled, not posted.
void Table::cancelUpdates()
{
    d->requireActive();
    if (d->state != State::Browse)
        cancel();
    Storage& st = d->st;
    if (!st.hasChanges())
        return;
    // Remembered as a physical row before any removal, because `drop` is indexed by the old row
    // numbers.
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
    // A copy, so the loop below does not depend on what removeRows() does to the list.
    const std::vector<int32_t> deleted = st.deletedSnaps;
    if (anyDrop)
        st.removeRows(drop);
    // Deleted rows come back at the end, with their base values.
    std::vector<std::pair<size_t, int32_t>> back;
    // Runs after the removal so that the new row numbers are final: 5 rows less 1 dropped plus 2
    // deleted ones puts these at rows 4 and 5.
    for (int32_t s : deleted) {
        st.appendRow();
        back.emplace_back(st.rows - 1, s);
    }
    for (auto [row, s] : back)
        st.restore(row, s);
    // Only now, since the saved base values and snapshots used above belong to the log.
    st.clearLog();
    const bool curDropped = curRow != kNoRow && drop[curRow];
    if (d->filterActive() || anyDrop || !deleted.empty()) {
        d->buildVisible();
        // Restored values may pass the filter differently, so a filtered view starts again at its
        // first row, as it does when the current row is gone. Otherwise the cursor keeps its
        // position, cut to the new count.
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
    // No row came or went, so observers need only fresh values and the position stays.
    d->each([](TableObserver* o) { o->dataChanged(); });
}

// ---- packets ------------------------------------------------------------------------------------

QByteArray Table::data() const
{
    QByteArray out;
    // A row being inserted is already in storage but not posted, so it is left out. An edit of an
    // existing row sits in the buffer, and the packet carries its stored values.
    const size_t exclude = d->state == State::Insert ? d->editRow : kNoRow;
    detail::encodePacket(out, d->defs, d->colOf, d->st, exclude);
    return out;
}

void Table::setData(const QByteArray& packet)
{
    // Decoded into a separate object, so a packet that fails to decode leaves the table as it was.
    detail::Decoded dec;
    detail::decodePacket(QByteArrayView(packet), d->defs, dec, objectName());
    // A filter that cannot apply to the new content refuses it before anything changes.
    if (d->prog && d->prog->root >= 0)
        d->bind(*d->prog, dec.defs, dec.colOf, nullptr);
    d->replaceContent(std::move(dec.defs), std::move(dec.st));
}

// Copies the other table's rows and change log. A table with fields picks its own stored fields by
// name from the source and converts between compatible types; the source may hold more fields, but
// a missing one throws. All checks and the copy come before replaceContent().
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
            // Calculated source fields are skipped, so the adopted columns are numbered 0, 1, 2
            // without gaps, whatever their source column was.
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
        // A closed source has no rows to give, but replaceContent() still needs one column per
        // stored field; this table ends up open and empty.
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
    // A surplus call is ignored, so the counter does not drop below zero. Calls nest, and only the
    // one that brings it to 0 notifies.
    if (d->disabled == 0)
        return;
    if (--d->disabled > 0)
        return;
    const bool reset = d->pendingReset;
    // Cleared before observers run, so a reset that they cause is recorded anew and not wiped
    // afterwards.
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
    // Null and repeated registrations are ignored, so an observer gets each notification once and
    // one removeObserver() is enough.
    if (o && std::find(d->observers.begin(), d->observers.end(), o) == d->observers.end())
        d->observers.push_back(o);
}

void Table::removeObserver(TableObserver* o)
{
    d->observers.erase(std::remove(d->observers.begin(), d->observers.end(), o), d->observers.end());
}

// An estimate: names and labels count 2 bytes per character, as QString holds UTF-16, and the edit
// buffer and hooks are not added.
size_t Table::memoryUsage() const
{
    size_t bytes = sizeof(Impl) + d->st.memoryUsage() + d->visible.capacity() * sizeof(int32_t);
    for (const FieldDef& f : d->defs)
        bytes += sizeof(FieldDef) + size_t(f.name.capacity() + f.displayLabel.capacity()) * 2;
    return bytes;
}

} // namespace zds
