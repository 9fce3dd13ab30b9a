// Encoding: a table's storage as a data packet or a change packet, straight into JSON bytes.
#include "dataset/PacketCodec.h"

#include "dataset/JsonLex.h"
#include "dataset/JsonScan.h"
#include "dataset/Packet.h"

#include <charconv>
#include <cstring>

namespace zds::detail {

// Turns table storage into JSON appended to a byte array, either as a full packet (fields, rows,
// changes) or as a change packet (fields, changes). Both encoders put one Writer over the output,
// let appendFields open the object, then send cells through Encoder to appendCell and appendText,
// and close the object themselves. The Writer keeps the array longer than its real content while
// it works, so the bytes are final only once it is destroyed. Cells go out by position without
// names, so column order has to agree with the order of the field list.
const char* typeName(FieldType t)
{
    switch (t) {
    case FieldType::String: return "string";
    case FieldType::FixedString: return "fixedstring";
    case FieldType::DateTime: return "datetime";
    case FieldType::Date: return "date";
    case FieldType::Float: return "float";
    case FieldType::Boolean: return "boolean";
    }
    return "string";
}

// Types match by family: string with fixedstring, datetime with date. Outside those two pairs they
// must be equal, so float against boolean gives false.
bool compatibleTypes(FieldType packet, FieldType table)
{
    auto text = [](FieldType t) { return t == FieldType::String || t == FieldType::FixedString; };
    auto when = [](FieldType t) { return t == FieldType::DateTime || t == FieldType::Date; };
    if (text(packet) && text(table))
        return true;
    if (when(packet) && when(table))
        return true;
    return packet == table;
}

namespace {

// ---- output -----------------------------------------------------------------------------

class Writer {
public:
    // Starts at the current end of the array, so whatever it already holds stays in front of the
    // new output.
    explicit Writer(QByteArray& out) : out_(out), len_(size_t(out.size())) {}
    // Cuts off the slack that reserve() added. Until this runs, the array's size says nothing
    // about how much was written.
    ~Writer() { out_.resize(qsizetype(len_)); }

    // Returns room for n bytes at the write position without moving it; the caller fills them and
    // then calls advance() with the count really used. The pointer is good only until the next
    // reserve() or put(), either of which may reallocate the array.
    char* reserve(size_t n)
    {
        if (len_ + n > size_t(out_.size()))
            out_.resize(qsizetype(std::max(len_ + n, size_t(out_.size()) * 2 + 256)));
        // Growing to at least double plus 256 keeps many small writes from resizing each time: an
        // empty array asked for 12 bytes becomes 256, and the next growth makes it 768 or more.
        return out_.data() + len_;
    }
    void advance(size_t n) { len_ += n; }
    void put(const char* s, size_t n)
    {
        if (n == 0)
            return; // s may be null then, and memcpy must not see a null pointer
        std::memcpy(reserve(n), s, n);
        len_ += n;
    }
    void put(const char* s) { put(s, std::strlen(s)); }
    void put(char c)
    {
        *reserve(1) = c;
        ++len_;
    }
    void put(const QByteArray& b) { put(b.constData(), size_t(b.size())); }

private:
    QByteArray& out_;
    size_t len_;
};

// Needs v in 0 to 99, since a larger value would give a first character that is no digit. Returns
// the position after the two digits, so calls can be chained.
inline char* put2(char* p, unsigned v)
{
    p[0] = char('0' + v / 10);
    p[1] = char('0' + v % 10);
    return p + 2;
}

inline char* putYear(char* p, int y)
{
    // Values are kept within years 1 to 9999 when written; anything else is clamped visibly.
    if (y < 0)
        y = 0;
    if (y > 9999)
        y = 9999;
    // Two halves of two digits each: 1987 gives 19 and 87, and year 5 gives 00 and 05.
    p = put2(p, unsigned(y / 100));
    return put2(p, unsigned(y % 100));
}

// A dictionary text as a JSON string: most texts go out as they are stored.
void appendText(Writer& w, const TextDict& dict, uint32_t id)
{
    // Id 0 stands for null, which is how a null text differs from an empty one, written as two
    // quotes.
    if (id == 0) {
        w.put("null", 4);
        return;
    }
    const QByteArrayView b = dict.bytes(id);
    // A plain text needs no escaping, so its exact size is known and one reserve covers the bytes
    // and both quotes.
    if (dict.plain(id)) {
        char* p = w.reserve(size_t(b.size()) + 2);
        p[0] = '"';
        if (!b.isEmpty()) // the empty text's bytes may sit in a still empty arena (null data)
            std::memcpy(p + 1, b.data(), size_t(b.size()));
        p[b.size() + 1] = '"';
        w.advance(size_t(b.size()) + 2);
        return;
    }
    static const char hex[] = "0123456789abcdef";
    w.put('"');
    for (char ch : b) {
        const unsigned char c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"': w.put("\\\"", 2); break;
        case '\\': w.put("\\\\", 2); break;
        case '\n': w.put("\\n", 2); break;
        case '\r': w.put("\\r", 2); break;
        case '\t': w.put("\\t", 2); break;
        case '\b': w.put("\\b", 2); break;
        case '\f': w.put("\\f", 2); break;
        default:
            if (c < 0x20) {
                const char esc[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
                w.put(esc, 6);
            } else {
                w.put(ch);
            }
        }
    }
    w.put('"');
}

// The meaning of raw depends on the column type: a dictionary id for text, the bit pattern of a
// double, signed milliseconds, a Julian day, or zero and nonzero for a boolean. For text the null
// flag is mapped to id 0.
void appendCell(Writer& w, const Column& c, uint64_t raw, bool null)
{
    if (c.isText()) {
        appendText(w, c.dict, null ? 0 : uint32_t(raw));
        return;
    }
    if (null) {
        w.put("null", 4);
        return;
    }
    switch (c.type) {
    case FieldType::Float: {
        const double v = std::bit_cast<double>(raw);
        char* p = w.reserve(32);
        // Without a format or precision, to_chars gives the shortest text that reads back as the
        // same double, whatever the locale. That takes at most 24 characters, so 32 cannot run
        // out.
        const auto r = std::to_chars(p, p + 32, v);
        w.advance(size_t(r.ptr - p));
        break;
    }
    case FieldType::DateTime: {
        const int64_t ms = int64_t(raw);
        int64_t days = ms / kMsPerDay;
        int64_t rem = ms % kMsPerDay;
        // Division truncates toward zero, so times before the epoch need flooring. For -1 ms, days
        // is 0 and rem is -1; the correction gives day -1 and 86399999, which prints as
        // 23:59:59.999.
        if (rem < 0) {
            rem += kMsPerDay;
            --days;
        }
        int y;
        unsigned m, d;
        civilFromDays(days, y, m, d);
        // Exactly the fixed length: 23 characters of date and time plus two quotes. A longer
        // format needs a larger reserve, as the writes below are unchecked.
        char* p = w.reserve(25);
        char* s = p;
        *p++ = '"';
        p = putYear(p, y);
        *p++ = '-';
        p = put2(p, m);
        *p++ = '-';
        p = put2(p, d);
        *p++ = 'T';
        const unsigned msecs = unsigned(rem % 1000);
        const unsigned secs = unsigned(rem / 1000);
        p = put2(p, secs / 3600);
        *p++ = ':';
        p = put2(p, (secs / 60) % 60);
        *p++ = ':';
        p = put2(p, secs % 60);
        *p++ = '.';
        *p++ = char('0' + msecs / 100);
        p = put2(p, msecs % 100);
        *p++ = '"';
        w.advance(size_t(p - s));
        break;
    }
    case FieldType::Date: {
        int y;
        unsigned m, d;
        // Dates are stored as Julian day numbers, while civilFromDays counts from the epoch, hence
        // the shift.
        civilFromDays(int64_t(raw) - kJulianDayOfEpoch, y, m, d);
        char* p = w.reserve(12);
        char* s = p;
        *p++ = '"';
        p = putYear(p, y);
        *p++ = '-';
        p = put2(p, m);
        *p++ = '-';
        p = put2(p, d);
        *p++ = '"';
        w.advance(size_t(p - s));
        break;
    }
    case FieldType::Boolean:
        if (raw)
            w.put("true", 4);
        else
            w.put("false", 5);
        break;
    default:
        break;
    }
}

// Leaves the outer object open after the fields array, so the caller must add its own members and
// the closing brace.
void appendFields(Writer& w, const std::vector<FieldDef>& defs)
{
    w.put("{\"fields\":[");
    bool first = true;
    for (const FieldDef& f : defs) {
        // Calculated fields are left out of the packet's field list.
        if (f.calculated)
            continue;
        if (!first)
            w.put(',');
        first = false;
        // The name is quoted into a separate array because the output may only grow through the
        // Writer, which tracks its own length.
        QByteArray name;
        jsonlex::appendQuoted(name, f.name);
        w.put("{\"name\":");
        w.put(name);
        w.put(",\"type\":\"");
        w.put(typeName(f.type));
        w.put('"');
        if (f.type == FieldType::String || f.type == FieldType::FixedString) {
            w.put(",\"size\":");
            const std::string s = std::to_string(f.size);
            w.put(s.data(), s.size());
        }
        w.put('}');
    }
    w.put(']');
}

struct Encoder {
    const Storage& st;

    explicit Encoder(const Storage& s) : st(s) {}
    void row(Writer& w, size_t r)
    {
        w.put('[');
        for (size_t c = 0; c < st.cols.size(); ++c) {
            if (c)
                w.put(',');
            const Column& col = st.cols[c];
            // Text cells skip the null check, as their id already carries null as 0.
            if (col.isText())
                appendText(w, col.dict, col.id(r));
            else
                appendCell(w, col, uint64_t(col.val(r)), col.isNull(r));
        }
        w.put(']');
    }
    // Base values of a modified row: its kept cells, its current ones elsewhere.
    void base(Writer& w, size_t r)
    {
        w.put('[');
        for (size_t c = 0; c < st.cols.size(); ++c) {
            if (c)
                w.put(',');
            uint64_t raw;
            bool null;
            st.baseCell(r, c, raw, null);
            appendCell(w, st.cols[c], raw, null);
        }
        w.put(']');
    }
    // Writes a row from a stored snapshot, where s indexes the snapshots and not the table's rows.
    void snap(Writer& w, int32_t s)
    {
        w.put('[');
        for (size_t c = 0; c < st.cols.size(); ++c) {
            if (c)
                w.put(',');
            appendCell(w, st.cols[c], st.snapCell(s, c), st.snapNull(s, c));
        }
        w.put(']');
    }
};

void putInt(Writer& w, int64_t v)
{
    // The longest int64_t takes 20 characters with its sign, so 24 is enough.
    char* p = w.reserve(24);
    const auto r = std::to_chars(p, p + 24, v);
    w.advance(size_t(r.ptr - p));
}

// Deleted rows travel the same way in a table's packet and in a change packet.
void putDeletedChanges(Writer& w, Encoder& enc, const Storage& st, bool first)
{
    for (int32_t s : st.deletedSnaps) {
        if (!first)
            w.put(',');
        first = false;
        w.put("{\"kind\":\"deleted\",\"before\":");
        enc.snap(w, s);
        w.put('}');
    }
}

} // namespace

void encodePacket(QByteArray& out, const std::vector<FieldDef>& defs, const std::vector<int>&,
                  const Storage& st, size_t excludeRow)
{
    // A rough guess of ten bytes per cell, to cut down on reallocation: 1000 rows of 5 columns
    // reserve 54256 bytes. A low guess does no harm, since the Writer grows as needed.
    out.reserve(qsizetype(256 + st.rows * (st.cols.size() * 10 + 4)));
    Writer w(out);
    appendFields(w, defs);
    Encoder enc(st);
    w.put(",\"rows\":[");
    bool first = true;
    for (size_t r = 0; r < st.rows; ++r) {
        if (r == excludeRow)
            continue;
        if (!first)
            w.put(',');
        first = false;
        enc.row(w, r);
    }
    w.put("],\"changes\":[");
    first = true;
    for (int32_t r : st.logRows) {
        if (!first)
            w.put(',');
        first = false;
        w.put("{\"row\":");
        putInt(w, r);
        if (RowState(st.rowState[size_t(r)]) == RowState::Inserted) {
            w.put(",\"kind\":\"inserted\"}");
        } else {
            // The current values are already in the rows array, so a modified entry adds just its
            // base values, and an inserted one needs none.
            w.put(",\"kind\":\"modified\",\"before\":");
            enc.base(w, size_t(r));
            w.put('}');
        }
    }
    putDeletedChanges(w, enc, st, first);
    w.put("]}");
}

// Carries no rows array, so inserted and modified entries bring their current values along as
// "after". Modified ones also carry "before", and deleted ones have "before" alone.
void encodeDelta(QByteArray& out, const std::vector<FieldDef>& defs, const std::vector<int>&,
                 const Storage& st)
{
    Writer w(out);
    appendFields(w, defs);
    Encoder enc(st);
    w.put(",\"changes\":[");
    bool first = true;
    for (int32_t r : st.logRows) {
        if (!first)
            w.put(',');
        first = false;
        if (RowState(st.rowState[size_t(r)]) == RowState::Inserted) {
            w.put("{\"kind\":\"inserted\",\"after\":");
        } else {
            w.put("{\"kind\":\"modified\",\"before\":");
            enc.base(w, size_t(r));
            w.put(",\"after\":");
        }
        enc.row(w, size_t(r));
        w.put('}');
    }
    putDeletedChanges(w, enc, st, first);
    w.put("]}");
}

void appendDateTime(QByteArray& out, int64_t msecs)
{
    Writer w(out);
    // A temporary column that supplies just the type lets a single value share the cell
    // formatting, quotes included.
    Column c;
    c.type = FieldType::DateTime;
    appendCell(w, c, uint64_t(msecs), false);
}

void appendDate(QByteArray& out, int64_t julianDay)
{
    Writer w(out);
    Column c;
    c.type = FieldType::Date;
    appendCell(w, c, uint64_t(julianDay), false);
}

} // namespace zds::detail
