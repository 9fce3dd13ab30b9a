/*
 * Copies chosen columns of one storage into a new one, in a new order and possibly with other
 * types, together with the change log. Cells go first, then row states, then the base values of
 * modified rows and the snapshots of deleted rows. Values of the log pass through the same
 * conversion as the cells, so that undoing a change in the copy yields values of the column's new
 * type.
 */
#include "dataset/Columns.h"

#include <algorithm>

namespace zds::detail {

namespace {

// A cell of type `from` as a cell of type `to`, as a packet carries it across: a date-time
// keeps its date, a date becomes midnight. Other pairs share their representation.
uint64_t convertCell(FieldType from, FieldType to, uint64_t raw, bool null)
{
    if (null || from == to)
        return null ? 0 : raw;
    if (from == FieldType::DateTime && to == FieldType::Date) {
        const int64_t ms = int64_t(raw);
        int64_t days = ms / kMsPerDay;
        // Division truncates toward zero, so days before the epoch need rounding down: -1 ms gives
        // quotient 0 and remainder -1, hence day -1.
        if (ms % kMsPerDay < 0)
            --days;
        return uint64_t(days + kJulianDayOfEpoch);
    }
    if (from == FieldType::Date && to == FieldType::DateTime)
        return uint64_t((int64_t(raw) - kJulianDayOfEpoch) * kMsPerDay);
    return raw;
}

} // namespace

Storage copyStorage(const Storage& src, const std::vector<int>& from, const std::vector<FieldType>& types,
                    size_t rows)
{
    Storage out;
    out.rows = rows;
    out.cols.resize(from.size());
    // Reverse map from source column to copy column, -1 where the copy lacks it; the saved base
    // values below are keyed by source column.
    std::vector<int> to(src.cols.size(), -1);
    for (size_t c = 0; c < from.size(); ++c) {
        const Column& s = src.cols[size_t(from[c])];
        Column& d = out.cols[c];
        d.type = types[c];
        to[size_t(from[c])] = int(c);
        if (s.isText()) {
            d.ids.assignPrefix(s.ids, rows);
            // The ids only have meaning with their dictionary, so both are copied together, and
            // raw ids in the log stay valid too.
            d.dict = s.dict;
            continue;
        }
        const size_t words = (rows + 63) / 64;
        d.nulls.assign(s.nulls.begin(), s.nulls.begin() + ptrdiff_t(words));
        // Clears the null bits of rows past the end. With 70 rows two words are copied and the
        // last keeps its low 70 % 64 = 6 bits (mask 63). For a multiple of 64 the mask would be 0
        // and wipe a full word, hence the test.
        if (rows % 64)
            d.nulls.back() &= (uint64_t(1) << (rows % 64)) - 1;
        if (s.type == d.type) {
            d.vals.assignPrefix(s.vals, rows);
            d.code = s.code;
        } else {
            d.vals.resize(rows);
            for (size_t r = 0; r < rows; ++r)
                d.setVal(r, int64_t(convertCell(s.type, d.type, uint64_t(s.val(r)), s.isNull(r))));
            d.compact();
        }
    }

    if (!src.rowState.empty()) {
        out.rowState.assign(src.rowState.begin(), src.rowState.begin() + ptrdiff_t(std::min(rows, src.rowState.size())));
        out.rowState.resize(rows, 0);
        // The source's indexes into its saved list mean nothing here; the chains start empty and
        // are rebuilt by setBase() below.
        out.baseOf.assign(rows, -1);
    }
    out.logRows = src.logRows;
    for (int32_t r : src.logRows) {
        if (src.stateOf(size_t(r)) != RowState::Modified)
            continue;
        // Each modified row has a linked list of saved cells, starting at baseOf and ending at a
        // negative index.
        for (int32_t i = src.baseOf[size_t(r)]; i >= 0; i = src.saved[size_t(i)].next) {
            const Storage::Saved& sv = src.saved[size_t(i)];
            const int c = to[sv.col];
            if (c < 0)
                continue;   // a field the copy does not have
            const bool null = sv.null != 0;
            out.setBase(size_t(r), size_t(c), convertCell(src.cols[sv.col].type, types[size_t(c)], sv.raw, null), null);
        }
    }
    for (int32_t s : src.deletedSnaps) {
        const int32_t k = out.addSnapshot();
        for (size_t c = 0; c < out.cols.size(); ++c) {
            const size_t sc = size_t(from[c]);
            const bool null = src.snapNull(s, sc);
            out.setSnap(k, c, convertCell(src.cols[sc].type, types[c], src.snapCell(s, sc), null), null);
        }
        out.deletedSnaps.push_back(k);
    }
    return out;
}

} // namespace zds::detail
