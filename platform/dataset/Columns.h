#pragma once
// Column storage of a table. Texts are interned per column (codes repeat heavily), so a
// text cell is a 32-bit id and comparing a code is comparing two integers; date-times are
// wall-clock milliseconds, dates Julian days, floats their bits; nulls are bits.
// Internal to the dataset library.

#include "dataset/Table.h"

#include <QString>
#include <QStringView>

#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

namespace zds::detail {

// 64-bit hash of a short byte run; texts in tables are short, so this stays simple.
inline uint64_t hashBytes(const void* data, size_t len)
{
    const unsigned char* p = static_cast<const unsigned char*>(data);
    uint64_t h = 0x9E3779B97F4A7C15ull ^ (len * 0xFF51AFD7ED558CCDull);
    while (len >= 8) {
        uint64_t k;
        std::memcpy(&k, p, 8);
        h = (h ^ (k * 0xC4CEB9FE1A85EC53ull)) * 0x9E3779B97F4A7C15ull;
        h ^= h >> 29;
        p += 8;
        len -= 8;
    }
    uint64_t k = 0;
    std::memcpy(&k, p, len);
    h = (h ^ (k * 0xC4CEB9FE1A85EC53ull)) * 0x9E3779B97F4A7C15ull;
    h ^= h >> 32;
    return h;
}

// Interned texts of one column. Id 0 is null; every other id is one distinct text
// (the empty text included).
class TextDict {
public:
    TextDict();
    uint32_t intern(QStringView s);
    // Intern a text already known to be new or equal to an existing one (decoder path).
    uint32_t internMoved(QString&& s);
    int64_t find(QStringView s) const;          // id, or -1
    const QString& at(uint32_t id) const { return strings_[id]; }
    uint32_t size() const { return uint32_t(strings_.size()); }
    size_t memoryUsage() const;
    void clear();

private:
    static uint32_t hashOf(QStringView s)
    {
        return uint32_t(hashBytes(s.data(), size_t(s.size()) * sizeof(QChar)));
    }
    void grow();
    std::vector<QString> strings_;
    std::vector<uint32_t> hashes_;
    std::vector<uint32_t> slots_;   // 0 = free, else id
    uint32_t mask_ = 0;
};

// Milliseconds since 1970-01-01 00:00 of a wall-clock date and time (no zone).
int64_t daysFromCivil(int y, unsigned m, unsigned d);
void civilFromDays(int64_t z, int& y, unsigned& m, unsigned& d);
int64_t wallMsecs(const QDateTime& dt);       // date and time fields only
QDateTime wallDateTime(int64_t msecs);         // carried as Qt::UTC
inline constexpr int64_t kMsPerDay = 86400000;
inline constexpr int64_t kJulianDayOfEpoch = 2440588;   // 1970-01-01

struct Column {
    FieldType type = FieldType::String;
    std::vector<uint32_t> ids;     // texts: dictionary ids (0 = null)
    TextDict dict;
    std::vector<int64_t> vals;     // others: double bits, msecs, Julian days, 0/1
    std::vector<uint64_t> nulls;   // others: bit set = null

    bool isText() const { return type == FieldType::String || type == FieldType::FixedString; }
    bool isNull(size_t r) const
    {
        return isText() ? ids[r] == 0 : ((nulls[r >> 6] >> (r & 63)) & 1) != 0;
    }
    uint64_t raw(size_t r) const { return isText() ? ids[r] : uint64_t(vals[r]); }
    void set(size_t r, uint64_t raw, bool null)
    {
        if (isText()) {
            ids[r] = null ? 0 : uint32_t(raw);
            return;
        }
        vals[r] = null ? 0 : int64_t(raw);
        const uint64_t bit = uint64_t(1) << (r & 63);
        if (null)
            nulls[r >> 6] |= bit;
        else
            nulls[r >> 6] &= ~bit;
    }
    void resize(size_t n)
    {
        if (isText()) {
            ids.resize(n, 0);
        } else {
            const size_t old = vals.size();
            vals.resize(n, 0);
            nulls.resize((n + 63) / 64, 0);
            for (size_t r = old; r < n; ++r)
                nulls[r >> 6] |= uint64_t(1) << (r & 63);
        }
    }
    void reserve(size_t n)
    {
        if (isText()) {
            ids.reserve(n);
        } else {
            vals.reserve(n);
            nulls.reserve((n + 63) / 64);
        }
    }
    size_t memoryUsage() const
    {
        return ids.capacity() * sizeof(uint32_t) + vals.capacity() * sizeof(int64_t)
            + nulls.capacity() * sizeof(uint64_t) + (isText() ? dict.memoryUsage() : 0);
    }
};

enum class RowState : uint8_t { Unchanged = 0, Modified = 1, Inserted = 2 };

// Rows of the stored fields plus the change log. Calculated fields have no column.
struct Storage {
    std::vector<Column> cols;
    size_t rows = 0;

    // Change log; the per-row vectors stay empty until the first change.
    std::vector<uint8_t> rowState;     // RowState
    std::vector<int32_t> baseOf;       // snapshot index of a modified row's base values
    std::vector<uint64_t> snapCells;   // snapshots: cols.size() cells each
    std::vector<uint64_t> snapNulls;   // snapshots: nullWords() words each
    std::vector<int32_t> logRows;      // changed rows, in the order of their first change
    std::vector<int32_t> deletedSnaps; // snapshots of deleted rows (arrive only in packets)

    size_t nullWords() const { return (cols.size() + 63) / 64; }
    bool hasChanges() const { return !logRows.empty() || !deletedSnaps.empty(); }
    RowState stateOf(size_t r) const
    {
        return rowState.empty() ? RowState::Unchanged : RowState(rowState[r]);
    }
    void ensureLog()
    {
        if (rowState.size() != rows) {
            rowState.resize(rows, 0);
            baseOf.resize(rows, -1);
        }
    }
    int32_t snapshot(size_t r);        // copies row r's current cells; returns the index
    uint64_t snapCell(int32_t s, size_t c) const { return snapCells[size_t(s) * cols.size() + c]; }
    bool snapNull(int32_t s, size_t c) const
    {
        return (snapNulls[size_t(s) * nullWords() + (c >> 6)] >> (c & 63)) & 1;
    }
    int32_t addSnapshot();             // blank (all null) snapshot; fill with setSnap
    void setSnap(int32_t s, size_t c, uint64_t raw, bool null);
    void restore(size_t r, int32_t s); // row r gets the snapshot's cells
    void clearLog();
    void appendRow();                  // all null
    void removeRows(const std::vector<uint8_t>& drop); // compacts every column
    void clearRows();
    size_t memoryUsage() const;
};

} // namespace zds::detail
