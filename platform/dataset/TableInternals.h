#pragma once
// Read-only access to a table's column storage, for benchmarks and the dataset's own tests
// that measure against a hand loop over the same storage. Not for application code.

#include "dataset/Columns.h"
#include "dataset/Table.h"

namespace zds {

struct TableAccess {
    static const detail::Storage& storage(const Table& t);
    static int column(const Table& t, int field); // column of a stored field, -1 calculated
    // The physical rows a filter let through (ascending); empty while no filter applies.
    static const std::vector<int32_t>& visibleRows(const Table& t);
};

} // namespace zds
