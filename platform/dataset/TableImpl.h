#pragma once
// The implementation of zds::Table, shared by its source files: Table.cpp (layout, cursor,
// editing, change log, packets, observers), TableValues.cpp (values <-> cells, display of a
// value) and TableFilter.cpp (binding a filter to the storage, evaluating it). Private to the
// dataset library.

#include "dataset/ByteMatch.h"
#include "dataset/Columns.h"
#include "dataset/Filter.h"
#include "dataset/Table.h"

#include <QHash>

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

namespace zds {

namespace detail {
inline constexpr size_t kNoRow = size_t(-1);

inline bool isTextType(FieldType t)
{
    return t == FieldType::String || t == FieldType::FixedString;
}

// Years a packet can carry in its four-digit form.
inline bool yearInRange(const QDate& d)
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

} // namespace detail

using detail::BoundCompare;
using detail::Column;
using detail::FilterNode;
using detail::FilterProgram;
using detail::isTextType;
using detail::kNoRow;
using detail::RowState;
using detail::Storage;
using detail::yearInRange;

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

    // The filter bound to the storage, kept between the row checks of post(): bound again
    // when the program, the columns or the dictionary of a compared text column changed.
    struct BoundFilter {
        std::shared_ptr<const FilterProgram> prog;
        const Column* cols = nullptr;
        size_t colCount = 0;
        std::vector<uint64_t> dictStamps;   // per compare on a stored text: size and canonical
        std::vector<BoundCompare> compares;
    };
    mutable BoundFilter bound;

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
    QString name() const;
    [[noreturn]] void error(const QString& text) const;
    void requireActive() const;
    int fieldIndexChecked(const QString& field) const;
    void checkField(int f) const;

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
    void notifyReset();
    void notifyCurrent(int oldPos, int newPos);
    void notifyRow(int pos);
    void notifyState();
    void fireAfterScroll();

    // ---- rows ---------------------------------------------------------------------------
    int count() const { return useVisible ? int(visible.size()) : int(st.rows); }
    size_t physOf(int pos) const { return useVisible ? size_t(visible[size_t(pos)]) : size_t(pos); }
    size_t checkedPhys(int pos) const;
    int posOfPhys(size_t row) const;
    // Row that value() reads: the row under calculation or test, else the current row.
    size_t contextRow() const;

    // ---- layout -------------------------------------------------------------------------
    void indexLayout();
    void freshStorage(Storage& s) const;

    // ---- cell <-> value -------------------------------------------------------------------

    // Converts what a caller writes into the field's own kind of value; texts are cut to
    // the declared width. Invalid QVariant is null.
    QVariant normalize(int f, const QVariant& v) const;

    // A normalized value as a cell of column c (texts interned).
    static void toCell(Column& c, const QVariant& v, uint64_t& raw, bool& null);

    // ---- reading --------------------------------------------------------------------------
    std::vector<QVariant> computeCalc(size_t row) const;

    QVariant read(size_t row, int f) const;

    QString displayOf(size_t row, int f) const;

    static QString formatValue(const FieldDef& d, const QVariant& v);

    // ---- editing --------------------------------------------------------------------------
    void clearBuffer();

    void checkBrowseMode();

    void dropEdit();

    // ---- filter ---------------------------------------------------------------------------
    bool filterActive() const;

    std::shared_ptr<const FilterProgram> compile(const QString& text);

    std::vector<BoundCompare> bind(const FilterProgram& p, const std::vector<FieldDef>& layout, const std::vector<int>& cols, Storage* storage) const;

    // Bulk evaluation. A subtree whose comparisons all read one text column is decided once
    // per distinct text (a truth table over the column's ids); the rows of a one-byte column
    // are then matched 32 at a time (detail::matchBytes), a wider one's by one table lookup
    // each. Rows go in chunks whose bit masks stay in the L1 cache.
    struct BulkPlan {
        const FilterProgram* p = nullptr;
        const std::vector<BoundCompare>* b = nullptr;
        detail::SimdLevel level = detail::SimdLevel::Scalar;
        std::vector<int> column;                  // per node: the one text column, or -1
        std::vector<std::vector<uint8_t>> truth;  // per node with a column: by id
        std::vector<std::unique_ptr<detail::ByteSet>> sets;   // per node with a one-byte column
        std::deque<std::vector<uint64_t>> scratch;   // one per depth; references stay valid
    };
    static constexpr size_t kChunk = 4096;

    static bool textMatches(const BoundCompare& c, uint32_t id);

    bool evalId(const BulkPlan& plan, int node, uint32_t id) const;

    int planColumn(BulkPlan& plan, int node) const;

    // Bit masks of the rows r0 .. r0 + n of a node, 64 rows a word.
    void evalWords(BulkPlan& plan, int node, size_t r0, size_t n, uint64_t* out, int depth) const;

    // Physical rows passing the expression, ascending.
    std::vector<int32_t> evalBulk(const FilterProgram& p, const std::vector<BoundCompare>& b,
                                  detail::SimdLevel level = detail::bestSimdLevel()) const;

    bool evalRow(const FilterProgram& p, const std::vector<BoundCompare>& b, int node, size_t row) const;

    bool recordFilterPasses(size_t row) const;

    uint64_t dictStamp(const BoundCompare& c) const;
    const std::vector<BoundCompare>& boundFilter(bool fresh) const;
    bool rowPasses(size_t row) const;

    // Rebuilds the visible rows; the cursor goes to the first row.
    void buildVisible();

    void applyFilter();

    // After any change of the row set: first row current, observers reset, after-scroll.
    void toFirstAfterReset();

    // Tail of every load: the new rows and changes (the layout adopted when the table had
    // none), browse state, the filter applied again, first row current, observers reset.
    void replaceContent(std::vector<FieldDef>&& layoutIfNone, Storage&& fresh);

    void moveCursor(int pos, bool forceScroll);
};

} // namespace zds
