#include "dataset/Columns.h"

namespace zds::detail {

TextDict::TextDict()
{
    clear();
}

void TextDict::clear()
{
    strings_.assign(1, QString());
    hashes_.assign(1, 0);
    slots_.assign(16, 0);
    mask_ = 15;
}

void TextDict::grow()
{
    const size_t cap = slots_.size() * 2;
    slots_.assign(cap, 0);
    mask_ = uint32_t(cap - 1);
    for (uint32_t id = 1; id < strings_.size(); ++id) {
        uint32_t s = hashes_[id] & mask_;
        while (slots_[s] != 0)
            s = (s + 1) & mask_;
        slots_[s] = id;
    }
}

int64_t TextDict::find(QStringView v) const
{
    const uint32_t h = hashOf(v);
    uint32_t s = h & mask_;
    while (const uint32_t id = slots_[s]) {
        if (hashes_[id] == h && QStringView(strings_[id]) == v)
            return id;
        s = (s + 1) & mask_;
    }
    return -1;
}

uint32_t TextDict::intern(QStringView v)
{
    const uint32_t h = hashOf(v);
    uint32_t s = h & mask_;
    while (const uint32_t id = slots_[s]) {
        if (hashes_[id] == h && QStringView(strings_[id]) == v)
            return id;
        s = (s + 1) & mask_;
    }
    const uint32_t id = uint32_t(strings_.size());
    strings_.emplace_back(v.toString());
    hashes_.push_back(h);
    slots_[s] = id;
    if (size_t(strings_.size()) * 2 > slots_.size())
        grow();
    return id;
}

uint32_t TextDict::internMoved(QString&& v)
{
    const uint32_t h = hashOf(v);
    uint32_t s = h & mask_;
    while (const uint32_t id = slots_[s]) {
        if (hashes_[id] == h && strings_[id] == v)
            return id;
        s = (s + 1) & mask_;
    }
    const uint32_t id = uint32_t(strings_.size());
    strings_.emplace_back(std::move(v));
    hashes_.push_back(h);
    slots_[s] = id;
    if (size_t(strings_.size()) * 2 > slots_.size())
        grow();
    return id;
}

size_t TextDict::memoryUsage() const
{
    size_t bytes = strings_.capacity() * sizeof(QString) + hashes_.capacity() * sizeof(uint32_t)
        + slots_.capacity() * sizeof(uint32_t);
    for (const QString& s : strings_) {
        if (!s.isNull()) // heap block: header plus the characters and the terminator, rounded by malloc
            bytes += ((16 + size_t(s.capacity() + 1) * sizeof(QChar) + 8 + 15) / 16) * 16;
    }
    return bytes;
}

// Howard Hinnant's civil-date algorithms: exact for every proleptic Gregorian date.
int64_t daysFromCivil(int y, unsigned m, unsigned d)
{
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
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
    y = int(yy + (m <= 2));
}

int64_t wallMsecs(const QDateTime& dt)
{
    const QDate d = dt.date();
    const int64_t days = d.toJulianDay() - kJulianDayOfEpoch;
    return days * kMsPerDay + dt.time().msecsSinceStartOfDay();
}

QDateTime wallDateTime(int64_t msecs)
{
    int64_t days = msecs / kMsPerDay;
    int64_t ms = msecs % kMsPerDay;
    if (ms < 0) {
        ms += kMsPerDay;
        --days;
    }
    return QDateTime(QDate::fromJulianDay(days + kJulianDayOfEpoch),
                     QTime::fromMSecsSinceStartOfDay(int(ms)), Qt::UTC);
}

int32_t Storage::snapshot(size_t r)
{
    const size_t nc = cols.size();
    const size_t nw = nullWords();
    const int32_t s = int32_t(snapCells.size() / (nc ? nc : 1));
    snapCells.resize(snapCells.size() + nc);
    snapNulls.resize(snapNulls.size() + nw, 0);
    uint64_t* cells = snapCells.data() + size_t(s) * nc;
    uint64_t* nl = snapNulls.data() + size_t(s) * nw;
    for (size_t c = 0; c < nc; ++c) {
        const Column& col = cols[c];
        if (col.isText()) {
            cells[c] = col.ids[r];
            if (col.ids[r] == 0)
                nl[c >> 6] |= uint64_t(1) << (c & 63);
        } else {
            cells[c] = uint64_t(col.vals[r]);
            if (col.isNull(r))
                nl[c >> 6] |= uint64_t(1) << (c & 63);
        }
    }
    return s;
}

int32_t Storage::addSnapshot()
{
    const size_t nc = cols.size();
    const int32_t s = int32_t(snapCells.size() / (nc ? nc : 1));
    snapCells.resize(snapCells.size() + nc, 0);
    snapNulls.resize(snapNulls.size() + nullWords(), ~uint64_t(0));
    return s;
}

void Storage::setSnap(int32_t s, size_t c, uint64_t raw, bool null)
{
    snapCells[size_t(s) * cols.size() + c] = null ? 0 : raw;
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

void Storage::clearLog()
{
    rowState.clear();
    rowState.shrink_to_fit();
    baseOf.clear();
    baseOf.shrink_to_fit();
    snapCells.clear();
    snapCells.shrink_to_fit();
    snapNulls.clear();
    snapNulls.shrink_to_fit();
    logRows.clear();
    deletedSnaps.clear();
}

void Storage::appendRow()
{
    ++rows;
    for (Column& c : cols)
        c.resize(rows);
    if (!rowState.empty() || !baseOf.empty()) {
        rowState.push_back(0);
        baseOf.push_back(-1);
    }
}

void Storage::removeRows(const std::vector<uint8_t>& drop)
{
    size_t w = 0;
    std::vector<int32_t> newIndex(rows, -1);
    for (size_t r = 0; r < rows; ++r) {
        if (drop[r])
            continue;
        newIndex[r] = int32_t(w);
        if (w != r) {
            for (Column& c : cols)
                c.set(w, c.raw(r), c.isNull(r));
            if (!rowState.empty()) {
                rowState[w] = rowState[r];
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
        c.nulls.clear();
        c.dict.clear();
    }
    clearLog();
}

size_t Storage::memoryUsage() const
{
    size_t bytes = cols.capacity() * sizeof(Column);
    for (const Column& c : cols)
        bytes += c.memoryUsage();
    bytes += rowState.capacity() + baseOf.capacity() * sizeof(int32_t)
        + snapCells.capacity() * sizeof(uint64_t) + snapNulls.capacity() * sizeof(uint64_t)
        + logRows.capacity() * sizeof(int32_t) + deletedSnaps.capacity() * sizeof(int32_t);
    return bytes;
}

} // namespace zds::detail
