#pragma once
// Column storage of a table. Texts are interned per column (codes repeat heavily), so a
// text cell is a small id and comparing a code is comparing two integers; date-times are
// wall-clock milliseconds, dates Julian days, floats their bits; nulls are bits. Cells are
// kept in the narrowest width that holds them (Cells), values in a compact code where every
// value of the column has one (amounts in whole cents, date-times in whole seconds).
// Internal to the dataset library.

#include "dataset/Cells.h"
#include "dataset/Table.h"

#include <QString>
#include <QByteArrayView>
#include <QStringView>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace zds::detail {

// 64-bit hash of a short byte run; texts in tables are short, so this stays simple.
__attribute__((always_inline)) inline uint64_t hashBytes(const void* data, size_t len)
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
    // Tail of 0 to 7 bytes without a variable-length copy: overlapping fixed loads.
    uint64_t k = 0;
    if (len >= 4) {
        uint32_t a, b;
        std::memcpy(&a, p, 4);
        std::memcpy(&b, p + len - 4, 4);
        k = (uint64_t(a) << 32) | b;
    } else if (len > 0) {
        k = (uint64_t(p[0]) << 16) | (uint64_t(p[len >> 1]) << 8) | p[len - 1];
    }
    h = (h ^ (k * 0xC4CEB9FE1A85EC53ull)) * 0x9E3779B97F4A7C15ull;
    h ^= h >> 32;
    return h;
}

// Equality of two short byte runs without a library call.
inline bool sameBytes(const char* a, const char* b, size_t n)
{
    while (n >= 8) {
        uint64_t x, y;
        std::memcpy(&x, a, 8);
        std::memcpy(&y, b, 8);
        if (x != y)
            return false;
        a += 8;
        b += 8;
        n -= 8;
    }
    for (size_t i = 0; i < n; ++i)
        if (a[i] != b[i])
            return false;
    return true;
}

// Interned texts of one column, kept as UTF-8 in one arena. Id 0 is null; every other id is
// one distinct text (the empty text included). A slot holds a key of the text: for texts of
// up to eight bytes the bytes themselves (so a probe needs no arena access), for longer ones
// a 64-bit hash confirmed against the arena.
class TextDict {
public:
    struct Probe {
        uint64_t key = 0;
        uint64_t hash = 0;  // slot position before masking
        uint32_t len = 0;
    };
    __attribute__((always_inline)) static Probe probe(const char* p, size_t len)
    {
        Probe r;
        r.len = uint32_t(len);
        if (len <= 8) {
            uint64_t k = 0;
            if (len >= 4) {
                uint32_t a, b;
                std::memcpy(&a, p, 4);
                std::memcpy(&b, p + len - 4, 4);
                k = (uint64_t(a) << 32) | b;
            } else if (len > 0) {
                k = (uint64_t(uint8_t(p[0])) << 16) | (uint64_t(uint8_t(p[len >> 1])) << 8) | uint8_t(p[len - 1]);
            }
            r.key = k;
            uint64_t x = k + len * 0x9E3779B97F4A7C15ull;
            x ^= x >> 33;
            x *= 0xFF51AFD7ED558CCDull;
            x ^= x >> 33;
            r.hash = x;
        } else {
            r.key = r.hash = hashBytes(p, len);
        }
        return r;
    }

    TextDict();
    // A copy holds the same ids and texts; the grid's string cache is not copied (it fills
    // again on demand, and references into it belong to the original).
    TextDict(const TextDict& o);
    TextDict& operator=(const TextDict& o);
    TextDict(TextDict&&) = default;
    TextDict& operator=(TextDict&&) = default;
    // Bytes must be valid UTF-8 (checked by the callers that take outside input).
    // A text found in its first slot is the common case of a load: no call.
    __attribute__((always_inline)) uint32_t intern(const char* utf8, size_t len, const Probe& pr)
    {
        if (dedup_ && !slots_.empty()) {
            const Slot& s = slots_[pr.hash & mask_];
            if (s.id != 0 && matches(s, utf8, pr)) {
                ++calls_;
                return s.id;
            }
        }
        return internSlow(utf8, len, pr);
    }
    uint32_t intern(const char* utf8, size_t len) { return intern(utf8, len, probe(utf8, len)); }
    uint32_t intern(QStringView s);
    int64_t find(const char* utf8, size_t len) const;   // id, or -1
    int64_t find(QStringView s) const;
    // Starts loading the slot a later intern of this text reads (decoder pipelining).
    void prefetch(const Probe& pr) const
    {
        if (dedup_ && !slots_.empty())
            __builtin_prefetch(slots_.data() + (pr.hash & mask_));
    }
    QByteArrayView bytes(uint32_t id) const
    {
        return QByteArrayView(arena_.data() + off_[id], qsizetype(off_[id + 1] - off_[id]));
    }
    QString text(uint32_t id) const
    {
        return id == 0 ? QString() : QString::fromUtf8(bytes(id));
    }
    // A text that can be put between quotes as it is (no escapes needed).
    bool plain(uint32_t id) const { return plain_[id] != 0; }
    // False once the column proved to hold mostly distinct texts (receipt numbers): texts are
    // then stored as they come, without looking for an equal one, and the same text may have
    // several ids. Comparisons must then compare bytes, not ids.
    bool canonical() const { return dedup_; }
    // A QString that stays valid until the dictionary is cleared (for grids).
    const QString& stable(uint32_t id) const;
    uint32_t size() const { return uint32_t(off_.size() - 1); }
    size_t memoryUsage() const;
    void clear();
    void shrink();

private:
    struct Slot {
        uint64_t key = 0;
        uint32_t id = 0;   // 0 = free
        uint32_t len = 0;
    };
    bool matches(const Slot& s, const char* utf8, const Probe& pr) const
    {
        return s.key == pr.key && s.len == pr.len
            && (pr.len <= 8 || sameBytes(arena_.data() + off_[s.id], utf8, pr.len));
    }
    uint32_t internSlow(const char* utf8, size_t len, const Probe& pr);
    void grow();
    void rebuildSlots() const;
    uint32_t append(const char* utf8, size_t len);
    std::vector<char> arena_;
    std::vector<uint32_t> off_;     // text i is arena_[off_[i], off_[i + 1])
    std::vector<uint8_t> plain_;
    mutable std::vector<Slot> slots_;   // empty after a load until the next lookup
    mutable uint64_t mask_ = 0;
    uint32_t count_ = 0;
    uint32_t calls_ = 0;
    bool dedup_ = true;
    mutable std::unordered_map<uint32_t, QString> stable_;
};

// True when bytes are well-formed UTF-8 (no overlong forms, surrogates or values past
// U+10FFFF).
bool validUtf8(const char* p, size_t n);

// Milliseconds since 1970-01-01 00:00 of a wall-clock date and time (no zone).
int64_t daysFromCivil(int y, unsigned m, unsigned d);
void civilFromDays(int64_t z, int& y, unsigned& m, unsigned& d);
int64_t wallMsecs(const QDateTime& dt);       // date and time fields only
QDateTime wallDateTime(int64_t msecs);         // carried as Qt::UTC
inline constexpr int64_t kMsPerDay = 86400000;
inline constexpr int64_t kJulianDayOfEpoch = 2440588;   // 1970-01-01

// How a non-text column keeps its values. A code other than Raw holds every value of the
// column exactly; a value it cannot hold turns the column Raw. Cell 0 is always value 0.
enum class ValueCode : uint8_t {
    Raw,       // the value's 64 bits
    Cents,     // floats that are whole cents: the cents, zigzag
    Seconds,   // date-times in whole seconds: 1 + zigzag(seconds from 2000-01-01)
};

inline uint64_t zigzag(int64_t x) { return (uint64_t(x) << 1) ^ uint64_t(x >> 63); }
inline int64_t unzigzag(uint64_t u) { return int64_t(u >> 1) ^ -int64_t(u & 1); }
inline constexpr int64_t kSecondsTo2000 = 946684800;

__attribute__((always_inline)) inline bool encodeValue(ValueCode code, int64_t raw, uint64_t& cell)
{
    switch (code) {
    case ValueCode::Raw:
        cell = uint64_t(raw);
        return true;
    case ValueCode::Cents: {
        const double d = std::bit_cast<double>(raw);
        if (!(d > -1e15 && d < 1e15))
            return false;
        const double x = d * 100;
        const int64_t c = int64_t(x + (x < 0 ? -0.5 : 0.5));   // checked below, so no libm call
        if (std::bit_cast<int64_t>(double(c) / 100) != raw)
            return false;
        cell = zigzag(c);
        return true;
    }
    case ValueCode::Seconds: {
        if (raw == 0) {
            cell = 0;
            return true;
        }
        if (raw % 1000 != 0)
            return false;
        const int64_t s = raw / 1000 - kSecondsTo2000;
        if (s < -(int64_t(1) << 40) || s > (int64_t(1) << 40))
            return false;
        cell = 1 + zigzag(s);
        return true;
    }
    }
    return false;
}

inline int64_t decodeValue(ValueCode code, uint64_t cell)
{
    switch (code) {
    case ValueCode::Raw:
        return int64_t(cell);
    case ValueCode::Cents:
        return std::bit_cast<int64_t>(double(unzigzag(cell)) / 100);
    case ValueCode::Seconds:
        return cell == 0 ? 0 : (unzigzag(cell - 1) + kSecondsTo2000) * 1000;
    }
    return 0;
}

struct Column {
    FieldType type = FieldType::String;
    Cells ids;                     // texts: dictionary ids (0 = null)
    TextDict dict;
    Cells vals;                    // others: values in `code` (double bits, msecs, Julian days, 0/1)
    ValueCode code = ValueCode::Raw;
    std::vector<uint64_t> nulls;   // others: bit set = null

    bool isText() const { return type == FieldType::String || type == FieldType::FixedString; }
    uint32_t id(size_t r) const { return uint32_t(ids.get(r)); }
    int64_t val(size_t r) const { return decodeValue(code, vals.get(r)); }
    void setVal(size_t r, int64_t raw)
    {
        uint64_t cell;
        if (!encodeValue(code, raw, cell)) {
            toRaw();
            cell = uint64_t(raw);
        }
        vals.put(r, cell);
    }
    bool isNull(size_t r) const
    {
        return isText() ? ids.get(r) == 0 : ((nulls[r >> 6] >> (r & 63)) & 1) != 0;
    }
    uint64_t raw(size_t r) const { return isText() ? id(r) : uint64_t(val(r)); }
    void set(size_t r, uint64_t raw, bool null)
    {
        if (isText()) {
            ids.put(r, null ? 0 : uint32_t(raw));
            return;
        }
        setVal(r, null ? 0 : int64_t(raw));
        const uint64_t bit = uint64_t(1) << (r & 63);
        if (null)
            nulls[r >> 6] |= bit;
        else
            nulls[r >> 6] &= ~bit;
    }
    void resize(size_t n)
    {
        if (isText()) {
            ids.resize(n);
        } else {
            const size_t old = vals.size();
            vals.resize(n);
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
    // After a bulk load written as raw values at full width: the compact code where every
    // value has one, and the narrowest width.
    void compact();
    void toRaw();   // every value as its 64 bits
    size_t memoryUsage() const
    {
        return ids.memoryUsage() + vals.memoryUsage() + nulls.capacity() * sizeof(uint64_t)
            + (isText() ? dict.memoryUsage() : 0);
    }
};

// A cell as a value: invalid QVariant (null), QString, double, QDateTime (Qt::UTC as a
// zone-free carrier), QDate or bool. The one reading of a cell, for tables and packets alike.
QVariant cellValue(const Column& c, uint64_t raw, bool null);
inline QVariant cellValue(const Column& c, size_t row) { return cellValue(c, c.raw(row), c.isNull(row)); }

enum class RowState : uint8_t { Unchanged = 0, Modified = 1, Inserted = 2 };

// Rows of the stored fields plus the change log. Calculated fields have no column.
struct Storage {
    std::vector<Column> cols;
    size_t rows = 0;

    // Change log; the per-row vectors stay empty until the first change.
    std::vector<uint8_t> rowState;     // RowState
    // A modified row keeps the base value of each cell it changed (a chain from baseOf[row]);
    // its other cells still hold their base values. Marking every row costs one cell each.
    struct Saved {
        uint64_t raw;
        uint32_t col;
        int32_t next;
        uint8_t null;
    };
    std::vector<int32_t> baseOf;       // head of a modified row's chain in saved, -1 none
    std::vector<Saved> saved;
    std::vector<uint64_t> snapCells;   // full snapshots (deleted rows): cols.size() cells each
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
    void saveBase(size_t r, size_t c); // keeps cell (r, c) as base unless kept already
    void setBase(size_t r, size_t c, uint64_t raw, bool null);
    void baseCell(size_t r, size_t c, uint64_t& raw, bool& null) const;
    void restoreBase(size_t r);
    uint64_t snapCell(int32_t s, size_t c) const { return snapCells[size_t(s) * cols.size() + c]; }
    bool snapNull(int32_t s, size_t c) const
    {
        return (snapNulls[size_t(s) * nullWords() + (c >> 6)] >> (c & 63)) & 1;
    }
    int32_t addSnapshot();             // blank (all null) snapshot; fill with setSnap
    void setSnap(int32_t s, size_t c, uint64_t raw, bool null);
    void restore(size_t r, int32_t s); // row r gets a full snapshot's cells (deleted rows)
    void clearLog();
    void appendRow();                  // all null
    void removeRows(const std::vector<uint8_t>& drop); // compacts every column
    void clearRows();
    size_t memoryUsage() const;
};

// The first `rows` rows of src and its change log, as columns of the given types: column c
// of the copy is src's column from[c]. Dates and date-times convert as a packet carries them.
Storage copyStorage(const Storage& src, const std::vector<int>& from, const std::vector<FieldType>& types,
                    size_t rows);

} // namespace zds::detail
