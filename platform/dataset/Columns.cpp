/*
 * Holds a table's cells by column, with a log of what they were before being edited. Texts are
 * interned in a dictionary and the cell keeps an id; other types keep 64-bit raw values, which
 * compact may encode and narrow. For the log, baseOf[r] heads a linked list of entries in saved,
 * one entry per remembered cell, and snapshots keep whole rows in flat arrays. The value from
 * before an edit has to be saved before the cell is overwritten, and rowState and baseOf move in
 * step with the rows.
 */
#include "dataset/Columns.h"

#include <bit>

namespace zds::detail {

TextDict::TextDict()
{
    clear();
}

// stable_ is left out: the copy makes its own strings on demand.
TextDict::TextDict(const TextDict& o)
    : arena_(o.arena_), off_(o.off_), plain_(o.plain_), slots_(o.slots_), mask_(o.mask_),
      count_(o.count_), calls_(o.calls_), dedup_(o.dedup_)
{
}

TextDict& TextDict::operator=(const TextDict& o)
{
    if (this != &o) {
        arena_ = o.arena_;
        off_ = o.off_;
        plain_ = o.plain_;
        slots_ = o.slots_;
        mask_ = o.mask_;
        count_ = o.count_;
        calls_ = o.calls_;
        dedup_ = o.dedup_;
        // The ids now stand for the other dictionary's texts, so the cached strings must go, and
        // references from stable() end here.
        stable_.clear();
    }
    return *this;
}

void TextDict::clear()
{
    arena_.clear();
    // The text of an id runs from off_[id] to off_[id + 1], hence one offset more than there are
    // ids; real texts start at id 1.
    off_.assign(2, 0); // id 0 (null) spans nothing
    plain_.assign(1, 1);
    slots_.assign(16, Slot{});
    // Used as hash & mask_, which reaches every slot only while the slot count is a power of two;
    // rebuildSlots and grow keep it so by doubling.
    mask_ = 15;
    count_ = 0;
    calls_ = 0;
    dedup_ = true;
    stable_.clear();
}

void TextDict::shrink()
{
    // Reallocates only when the spare room exceeds an eighth of the content plus 64 elements, so a
    // little slack does not cost a copy.
    auto trim = [](auto& v) {
        if (v.capacity() > v.size() + v.size() / 8 + 64)
            v.shrink_to_fit();
    };
    trim(arena_);
    trim(off_);
    trim(plain_);
    // A loaded column of mostly distinct texts (receipt numbers) keeps no lookup slots: they
    // would cost more than its texts.
    if (dedup_ && calls_ >= 64 && count_ * 4 > calls_ * 3)
        dedup_ = false;
    // A loaded table is mostly read: the lookup slots are made again by the first lookup.
    slots_.clear();
    slots_.shrink_to_fit();
    mask_ = 0;
}

void TextDict::rebuildSlots() const
{
    size_t n = 16;
    // Keeps at least half the slots empty, so that a probe soon meets an empty one and ends: 100
    // texts need 202 slots and get 256.
    while (n < size_t(count_) * 2 + 2)
        n *= 2;
    slots_.assign(n, Slot{});
    mask_ = n - 1;
    for (uint32_t id = 1; id < size(); ++id) {
        const QByteArrayView b = bytes(id);
        const Probe pr = probe(b.data(), size_t(b.size()));
        uint64_t s = pr.hash & mask_;
        while (slots_[s].id != 0)
            s = (s + 1) & mask_;
        slots_[s] = Slot{pr.key, id, pr.len};
    }
}

void TextDict::grow()
{
    std::vector<Slot> old;
    old.swap(slots_);
    slots_.assign(old.size() * 2, Slot{});
    mask_ = slots_.size() - 1;
    for (const Slot& e : old) {
        if (e.id == 0)
            continue;
        // The slot is moved as it is, but its place depends on the new mask, so the hash is
        // computed again from the text.
        const QByteArrayView b = bytes(e.id);
        uint64_t s = probe(b.data(), size_t(b.size())).hash & mask_;
        while (slots_[s].id != 0)
            s = (s + 1) & mask_;
        slots_[s] = e;
    }
}

int64_t TextDict::find(const char* utf8, size_t len) const
{
    // With no slots to probe, this scans the texts in id order. Equal texts may have several ids
    // here, and the lowest is returned.
    if (!dedup_) {
        for (uint32_t id = 1; id < size(); ++id)
            if (off_[id + 1] - off_[id] == len && sameBytes(arena_.data() + off_[id], utf8, len))
                return id;
        return -1;
    }
    if (slots_.empty())
        rebuildSlots();
    const Probe pr = probe(utf8, len);
    uint64_t s = pr.hash & mask_;
    while (slots_[s].id != 0) {
        if (matches(slots_[s], utf8, pr))
            return slots_[s].id;
        s = (s + 1) & mask_;
    }
    return -1;
}

int64_t TextDict::find(QStringView v) const
{
    const QByteArray u = v.toUtf8();
    return find(u.constData(), size_t(u.size()));
}

uint32_t TextDict::append(const char* utf8, size_t len)
{
    const uint32_t id = uint32_t(off_.size() - 1);
    arena_.insert(arena_.end(), utf8, utf8 + len);
    off_.push_back(uint32_t(arena_.size()));
    bool isPlain = true;
    for (size_t k = 0; k < len; ++k) {
        const unsigned char c = static_cast<unsigned char>(utf8[k]);
        // Plain means no control character, quote or backslash; bytes from 0x80 up do not spoil
        // it.
        if (c < 0x20 || c == '"' || c == '\\') {
            isPlain = false;
            break;
        }
    }
    plain_.push_back(isPlain);
    return id;
}

uint32_t TextDict::internSlow(const char* utf8, size_t len, const Probe& pr)
{
    // From here on equal texts get separate ids, so two different ids no longer prove two
    // different texts.
    if (!dedup_)
        return append(utf8, len);
    ++calls_;
    if (slots_.empty())
        rebuildSlots();
    uint64_t s = pr.hash & mask_;
    while (slots_[s].id != 0) {
        if (matches(slots_[s], utf8, pr))
            return slots_[s].id;
        s = (s + 1) & mask_;
    }
    const uint32_t id = append(utf8, len);
    slots_[s] = Slot{pr.key, id, pr.len};
    // Runs after the new slot is written, so that grow moves it along with the rest. With 16 slots
    // the ninth text makes them 32.
    if (++count_ * 2 > slots_.size())
        grow();
    // Mostly distinct texts gain nothing from sharing and cost a cache miss each: stop
    // looking them up.
    if (calls_ >= 4096 && count_ * 4 > calls_ * 3) {
        // At 4096 calls, 3073 distinct texts switch sharing off and 3072 do not. Ids already given
        // stay valid, as they refer to off_ and not to the slots.
        dedup_ = false;
        slots_.clear();
        slots_.shrink_to_fit();
    }
    return id;
}

uint32_t TextDict::intern(QStringView v)
{
    const QByteArray u = v.toUtf8();
    return intern(u.constData(), size_t(u.size()));
}

const QString& TextDict::stable(uint32_t id) const
{
    static const QString null;
    if (id == 0)
        return null;
    // The string is built on the first request for its id and kept, which lets the method return a
    // reference.
    auto it = stable_.find(id);
    if (it == stable_.end())
        it = stable_.emplace(id, text(id)).first;
    return it->second;
}

size_t TextDict::memoryUsage() const
{
    size_t bytes = arena_.capacity() + off_.capacity() * sizeof(uint32_t) + plain_.capacity()
        + slots_.capacity() * sizeof(Slot);
    for (const auto& [id, s] : stable_)
        bytes += 64 + size_t(s.capacity()) * 2;
    return bytes;
}

bool validUtf8(const char* p, size_t n)
{
    size_t i = 0;
    while (i < n) {
        const unsigned char c = static_cast<unsigned char>(p[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t len;
        uint32_t cp;
        if ((c & 0xE0) == 0xC0) {
            len = 2;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        // A sequence cut off by the end of the text fails before its missing bytes are read.
        if (i + len > n)
            return false;
        for (size_t k = 1; k < len; ++k) {
            const unsigned char cc = static_cast<unsigned char>(p[i + k]);
            if ((cc & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        static const uint32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
        // Refuses overlong forms, surrogates and values past U+10FFFF. The bytes C0 80 decode to
        // 0, below the 0x80 that two bytes must reach.
        if (cp < minimum[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

// Howard Hinnant's civil-date algorithms: exact for every proleptic Gregorian date.
int64_t daysFromCivil(int y, unsigned m, unsigned d)
{
    // The year is counted from March, so January and February belong to the year before and the
    // leap day comes last.
    y -= m <= 2;
    // Division truncates toward zero, so negative years are shifted first to round down: year -1
    // falls in era -1, not 0.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    // Days since 1 March, which itself gives 0; for 1 January the month term is 10 and (153 * 10 +
    // 2) / 5 gives 306.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 719468 is the day number of 1 January 1970 counted from 1 March of year 0, so that date
    // returns 0.
    return era * 146097 + int64_t(doe) - 719468;
}

void civilFromDays(int64_t z, int& y, unsigned& m, unsigned& d)
{
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t yy = int64_t(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    // Months 1 and 2 were counted with the March-based year before, so the civil year is one more.
    y = int(yy + (m <= 2));
}

int64_t wallMsecs(const QDateTime& dt)
{
    // Takes the date and the clock time as they read, with no zone conversion. wallDateTime gives
    // the same reading back marked as UTC, so the original zone is not kept.
    const QDate d = dt.date();
    const int64_t days = d.toJulianDay() - kJulianDayOfEpoch;
    return days * kMsPerDay + dt.time().msecsSinceStartOfDay();
}

QDateTime wallDateTime(int64_t msecs)
{
    int64_t days = msecs / kMsPerDay;
    int64_t ms = msecs % kMsPerDay;
    // The remainder of a negative value is negative; -1 becomes the last millisecond of the day
    // before day 0.
    if (ms < 0) {
        ms += kMsPerDay;
        --days;
    }
    return QDateTime(QDate::fromJulianDay(days + kJulianDayOfEpoch),
                     QTime::fromMSecsSinceStartOfDay(int(ms)), Qt::UTC);
}

QVariant cellValue(const Column& c, uint64_t raw, bool null)
{
    // Tested first, because the raw value of a null cell carries no meaning; setBase and setSnap
    // store 0 for it.
    if (null)
        return {};
    switch (c.type) {
    case FieldType::String:
    case FieldType::FixedString: return c.dict.text(uint32_t(raw));
    case FieldType::Float: return std::bit_cast<double>(raw);
    case FieldType::DateTime: return wallDateTime(int64_t(raw));
    case FieldType::Date: return QDate::fromJulianDay(int64_t(raw));
    case FieldType::Boolean: return raw != 0;
    }
    return {};
}

// Call it before the cell is changed. A column already in the row's list is left alone, so after
// several edits the entry still holds the value from before the first.
void Storage::saveBase(size_t r, size_t c)
{
    for (int32_t i = baseOf[r]; i >= 0; i = saved[size_t(i)].next)
        if (saved[size_t(i)].col == c)
            return;
    const Column& col = cols[c];
    saved.push_back(Saved{col.raw(r), uint32_t(c), baseOf[r], uint8_t(col.isNull(r))});
    baseOf[r] = int32_t(saved.size() - 1);
}

// Takes the value from the caller and does not look for an earlier entry, so it expects one call
// per cell: with two, baseCell would read the newer and restoreBase would end on the older.
void Storage::setBase(size_t r, size_t c, uint64_t raw, bool null)
{
    saved.push_back(Saved{null ? 0 : raw, uint32_t(c), baseOf[r], uint8_t(null)});
    baseOf[r] = int32_t(saved.size() - 1);
}

void Storage::baseCell(size_t r, size_t c, uint64_t& raw, bool& null) const
{
    if (!baseOf.empty()) {
        for (int32_t i = baseOf[r]; i >= 0; i = saved[size_t(i)].next) {
            if (saved[size_t(i)].col == c) {
                raw = saved[size_t(i)].raw;
                null = saved[size_t(i)].null != 0;
                return;
            }
        }
    }
    // No entry for this column means it has not been changed since the log began, so the present
    // cell is the base.
    raw = cols[c].raw(r);
    null = cols[c].isNull(r);
}

void Storage::restoreBase(size_t r)
{
    for (int32_t i = baseOf[r]; i >= 0; i = saved[size_t(i)].next)
        cols[saved[size_t(i)].col].set(r, saved[size_t(i)].raw, saved[size_t(i)].null != 0);
    // Only unlinks the list: the entries stay in saved until clearLog empties it.
    baseOf[r] = -1;
}

int32_t Storage::addSnapshot()
{
    const size_t nc = cols.size();
    // Snapshots lie end to end, one cell per column: with 3 columns and 6 cells stored, the new
    // one is number 2. With no columns the divisor is 1, to avoid dividing by zero.
    const int32_t s = int32_t(snapCells.size() / (nc ? nc : 1));
    snapCells.resize(snapCells.size() + nc, 0);
    // All bits set makes each cell of the new snapshot null until setSnap fills it.
    snapNulls.resize(snapNulls.size() + nullWords(), ~uint64_t(0));
    return s;
}

void Storage::setSnap(int32_t s, size_t c, uint64_t raw, bool null)
{
    snapCells[size_t(s) * cols.size() + c] = null ? 0 : raw;
    // Each snapshot has its own nullWords() words; column 70 is bit 6 of its word 1.
    uint64_t& w = snapNulls[size_t(s) * nullWords() + (c >> 6)];
    const uint64_t bit = uint64_t(1) << (c & 63);
    if (null)
        w |= bit;
    else
        w &= ~bit;
}

void Storage::restore(size_t r, int32_t s)
{
    for (size_t c = 0; c < cols.size(); ++c)
        cols[c].set(r, snapCell(s, c), snapNull(s, c));
}

// The cells are not touched, so what they hold now becomes the base. The empty rowState and baseOf
// are also what appendRow and baseCell test to see that there is no log.
void Storage::clearLog()
{
    rowState.clear();
    rowState.shrink_to_fit();
    baseOf.clear();
    baseOf.shrink_to_fit();
    saved.clear();
    saved.shrink_to_fit();
    snapCells.clear();
    snapCells.shrink_to_fit();
    snapNulls.clear();
    snapNulls.shrink_to_fit();
    logRows.clear();
    deletedSnaps.clear();
}

void Column::toRaw()
{
    if (code == ValueCode::Raw)
        return;
    // The width is set while there are no cells, so nothing is copied. val(r) decodes by the
    // present code, which is why code changes only after the loop.
    Cells raw;
    raw.setWidth(8);
    raw.resize(vals.size());
    for (size_t r = 0; r < vals.size(); ++r)
        raw.putAtWidth(r, uint64_t(val(r)));
    vals = std::move(raw);
    code = ValueCode::Raw;
}

void Column::compact()
{
    if (isText()) {
        ids.narrowTo(dict.size() > 0 ? dict.size() - 1 : 0);   // ids run from 0 to size - 1
        return;
    }
    const ValueCode want = type == FieldType::Float ? ValueCode::Cents
        : type == FieldType::DateTime                ? ValueCode::Seconds
                                                     : ValueCode::Raw;
    uint64_t top = 0;
    // wide() treats the buffer as 64-bit cells, so a column already narrowed or encoded skips this
    // and is only narrowed.
    if (code == ValueCode::Raw && want != ValueCode::Raw && vals.width() == 8) {
        // Encoded in place; a value without the code undoes what was done.
        U64a* v = vals.wide();
        const size_t n = vals.size();
        size_t r = 0;
        for (uint64_t cell; r < n; ++r) {
            if (!encodeValue(want, int64_t(v[r]), cell))
                break;
            v[r] = cell;
            top = std::max(top, cell);
        }
        if (r == n) {
            code = want;
        } else {
            for (size_t k = 0; k < r; ++k)
                v[k] = uint64_t(decodeValue(want, v[k]));
            top = ~uint64_t(0);
        }
    } else {
        top = ~uint64_t(0);
    }
    // All ones means the largest cell is not known and narrow must scan for it; a cell that really
    // is that large leads to the same width.
    if (top == ~uint64_t(0))
        vals.narrow();
    else
        vals.narrowTo(top);
    if (nulls.capacity() > nulls.size() + nulls.size() / 8 + 8)
        nulls.shrink_to_fit();
}

void Storage::appendRow()
{
    ++rows;
    for (Column& c : cols)
        c.resize(rows);
    // A new row starts with state 0 and no saved cells; without a log both vectors stay empty.
    if (!rowState.empty() || !baseOf.empty()) {
        rowState.push_back(0);
        baseOf.push_back(-1);
    }
}

void Storage::removeRows(const std::vector<uint8_t>& drop)
{
    size_t w = 0;
    // Maps old rows to new ones, -1 for a dropped row: drop {0, 1, 0} gives {0, -1, 1}.
    std::vector<int32_t> newIndex(rows, -1);
    for (size_t r = 0; r < rows; ++r) {
        if (drop[r])
            continue;
        newIndex[r] = int32_t(w);
        // w never passes r, so a kept row is written only over one already handled.
        if (w != r) {
            for (Column& c : cols)
                c.set(w, c.raw(r), c.isNull(r));
            if (!rowState.empty()) {
                rowState[w] = rowState[r];
                // The list is linked by positions in saved, not by row, so moving its head moves
                // all of it.
                baseOf[w] = baseOf[r];
            }
        }
        ++w;
    }
    rows = w;
    for (Column& c : cols) {
        if (c.isText()) {
            c.ids.resize(w);
        } else {
            c.vals.resize(w);
            c.nulls.resize((w + 63) / 64);
        }
    }
    if (!rowState.empty()) {
        rowState.resize(w);
        baseOf.resize(w);
    }
    // Kept rows stay in the log in the same order under their new numbers, and dropped rows leave
    // it.
    std::vector<int32_t> log;
    for (int32_t r : logRows)
        if (newIndex[size_t(r)] >= 0)
            log.push_back(newIndex[size_t(r)]);
    logRows.swap(log);
}

void Storage::clearRows()
{
    rows = 0;
    for (Column& c : cols) {
        c.ids.clear();
        c.vals.clear();
        // Without this the next values would be written raw but decoded by the old code.
        c.code = ValueCode::Raw;
        c.nulls.clear();
        c.dict.clear();
    }
    clearLog();
}

size_t Storage::memoryUsage() const
{
    // Capacities are counted rather than sizes, so room reserved but not yet used is included.
    size_t bytes = cols.capacity() * sizeof(Column);
    for (const Column& c : cols)
        bytes += c.memoryUsage();
    bytes += rowState.capacity() + baseOf.capacity() * sizeof(int32_t) + saved.capacity() * sizeof(Saved)
        + snapCells.capacity() * sizeof(uint64_t) + snapNulls.capacity() * sizeof(uint64_t)
        + logRows.capacity() * sizeof(int32_t) + deletedSnaps.capacity() * sizeof(int32_t);
    return bytes;
}

} // namespace zds::detail
