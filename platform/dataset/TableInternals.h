#pragma once
// Read-only access to a table's column storage, for benchmarks and the dataset's own tests
// that measure against a hand loop over the same storage. Not for application code.

#include "dataset/ByteMatch.h"
#include "dataset/Columns.h"
#include "dataset/Table.h"

namespace zds {

struct TableAccess {
    static const detail::Storage& storage(const Table& t);
    static int column(const Table& t, int field); // column of a stored field, -1 calculated
    // The physical rows a filter let through (ascending); empty while no filter applies.
    static const std::vector<int32_t>& visibleRows(const Table& t);
    // The physical rows the filter expression lets through, evaluated in bulk at the given
    // instruction level (the record filter not run); empty for an empty expression.
    static std::vector<int32_t> filterRows(const Table& t, detail::SimdLevel level);
};

} // namespace zds
