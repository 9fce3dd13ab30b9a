/*
 * Serialises rows into one growing byte buffer whose text is the first len_ bytes. A normal writer
 * starts with the field header, then takes rows as beginRow, values in layout order and endRow,
 * and finish() closes the JSON and gives the buffer away. column_ links these calls: it decides
 * the commas and names the field whose type converts the next value. Rows-only writers hold bare
 * rows, which appendRows copies into a full writer.
 */
#include "service/PacketWriter.h"

#include "dataset/Packet.h"

#include <QSqlRecord>

#include <charconv>
#include <cmath>
#include <cstring>

namespace zel::server {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// "YYYY-MM-DD" at the start of s.
bool looksLikeDay(QByteArrayView s)
{
    // Checks the shape only, not the ranges: "2024-99-99" passes. The size test must come first,
    // as it guards the indexes.
    return s.size() >= 10 && isDigit(s[0]) && isDigit(s[1]) && isDigit(s[2]) && isDigit(s[3]) && s[4] == '-'
           && isDigit(s[5]) && isDigit(s[6]) && s[7] == '-' && isDigit(s[8]) && isDigit(s[9]);
}

bool looksLikeDateTime(QByteArrayView s)
{
    // 23 is the length of "2024-01-31T08:30:00.000": ten for the day, one for the T, twelve for
    // the time.
    return s.size() == 23 && looksLikeDay(s) && s[10] == 'T' && isDigit(s[11]) && isDigit(s[12]) && s[13] == ':'
           && isDigit(s[14]) && isDigit(s[15]) && s[16] == ':' && isDigit(s[17]) && isDigit(s[18]) && s[19] == '.'
           && isDigit(s[20]) && isDigit(s[21]) && isDigit(s[22]);
}

} // namespace

void appendQuotedUtf8(QByteArray& out, QByteArrayView utf8)
{
    static const char hex[] = "0123456789abcdef";
    out.reserve(out.size() + utf8.size() + 2);
    out += '"';
    const char* p = utf8.data();
    const char* end = p + utf8.size();
    // Start of the text not copied yet. Plain stretches are appended whole when an escape
    // interrupts them, and the last one after the loop.
    const char* run = p;
    for (; p < end; ++p) {
        // Where char is signed, bytes of multi-byte UTF-8 characters are negative and would be
        // taken for control characters; unsigned, they pass through unchanged.
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        out.append(run, p - run);
        run = p + 1;
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    out.append(run, p - run);
    out += '"';
}

PacketWriter::PacketWriter(std::vector<zds::FieldDef> layout, bool asOkAnswer)
    : layout_(std::move(layout)), asOkAnswer_(asOkAnswer)
{
    out_.resize(64 * 1024);
    QByteArray head;
    if (asOkAnswer_)
        head += "{\"status\":\"ok\",\"data\":";
    // The header is built while layout_ still has its calculated fields. They are erased
    // afterwards, so column_ counts only the fields that rows carry.
    zds::appendFieldsHeader(head, layout_);
    head += ",\"rows\":[";
    put(head.constData(), head.size());
    // Calculated fields never travel.
    std::erase_if(layout_, [](const zds::FieldDef& f) { return f.calculated; });
}

PacketWriter::PacketWriter(std::vector<zds::FieldDef> layout, RowsOnly) : layout_(std::move(layout))
{
    // Without a head the buffer is not a document by itself; its rows are meant for appendRows,
    // not for finish().
    out_.resize(64 * 1024);
    std::erase_if(layout_, [](const zds::FieldDef& f) { return f.calculated; });
}

PacketWriter PacketWriter::rowsOnly(std::vector<zds::FieldDef> layout) { return PacketWriter(std::move(layout), RowsOnly{}); }

void PacketWriter::appendRows(const PacketWriter& part)
{
    // An empty part must add no comma, or the array would hold a gap. Rows inside a part already
    // have their commas, so one between the two blocks is enough. The bytes are copied unchecked,
    // so both writers need the same layout.
    if (part.rows_ == 0)
        return;
    if (rows_ > 0)
        put(',');
    put(part.out_.constData(), part.len_);
    rows_ += part.rows_;
}

void PacketWriter::grow(qsizetype n)
{
    // Doubling keeps the number of copies low; the second term covers one write larger than that.
    // With 65536 bytes, 65530 used and 200000 wanted, the new size is 269626, not 131072. Pointers
    // from room() are invalid after this.
    out_.resize(std::max(out_.size() * 2, len_ + n + 4096));
}

void PacketWriter::put(const char* p, qsizetype n)
{
    std::memcpy(room(n), p, size_t(n));
    len_ += n;
}

void PacketWriter::put(char c)
{
    *room(1) = c;
    ++len_;
}

void PacketWriter::putQuotedUtf8(QByteArrayView utf8)
{
    static const char hex[] = "0123456789abcdef";
    char* o = room(utf8.size() * 6 + 2);
    char* const start = o;
    *o++ = '"';
    for (const char ch : utf8) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c >= 0x20 && c != '"' && c != '\\') {
            *o++ = ch;
            continue;
        }
        *o++ = '\\';
        switch (c) {
        case '"': *o++ = '"'; break;
        case '\\': *o++ = '\\'; break;
        case '\n': *o++ = 'n'; break;
        case '\r': *o++ = 'r'; break;
        case '\t': *o++ = 't'; break;
        case '\b': *o++ = 'b'; break;
        case '\f': *o++ = 'f'; break;
        default:
            *o++ = 'u';
            *o++ = '0';
            *o++ = '0';
            *o++ = hex[c >> 4];
            *o++ = hex[c & 15];
        }
    }
    *o++ = '"';
    len_ += o - start;
}

void PacketWriter::beginRow()
{
    if (rows_ > 0)
        put(',');
    put('[');
    column_ = 0;
}

void PacketWriter::separator()
{
    // column_ moves on before the value is written, so code that needs the current field's type
    // must read it before calling this.
    if (column_ > 0)
        put(',');
    ++column_;
}

void PacketWriter::null()
{
    separator();
    put("null", 4);
}

void PacketWriter::text(QStringView s)
{
    separator();
    putQuotedUtf8(s.toUtf8());
}

void PacketWriter::textUtf8(QByteArrayView utf8)
{
    separator();
    putQuotedUtf8(utf8);
}

void PacketWriter::number(double v)
{
    separator();
    if (std::isfinite(v)) {
        // The longest shortest-form double, such as -2.2250738585072014e-308, takes 24 characters,
        // so 32 suffice and the error code needs no test.
        char* o = room(32);
        const auto r = std::to_chars(o, o + 32, v);   // shortest form that reads back equal
        len_ += r.ptr - o;
    } else {
        // JSON has no form for NaN or infinity.
        put("null", 4);
    }
}

void PacketWriter::boolean(bool v)
{
    separator();
    if (v)
        put("true", 4);
    else
        put("false", 5);
}

void PacketWriter::dateTime(const QDateTime& wallClock)
{
    // null() writes its own separator, so this return has to come before separator().
    if (!wallClock.isValid())
        return null();
    separator();
    const QByteArray t = '"' + wallClock.date().toString(QStringLiteral("yyyy-MM-dd")).toLatin1() + 'T'
                         + wallClock.time().toString(QStringLiteral("HH:mm:ss.zzz")).toLatin1() + '"';
    put(t.constData(), t.size());
}

void PacketWriter::dateTimeText(QByteArrayView s)
{
    const bool day = column_ >= 0 && column_ < int(layout_.size())
                     && layout_[size_t(column_)].type == zds::FieldType::Date;
    // Texts already in wire form are copied without parsing. In a DateTime field "2024-01-31"
    // gains T00:00:00.000; in a Date field a full date-time is cut to its first ten characters.
    if (looksLikeDateTime(s) || (s.size() == 10 && looksLikeDay(s))) {
        separator();
        put('"');
        put(s.data(), 10);
        if (!day) {
            if (s.size() == 23)
                put(s.data() + 10, 13);
            else
                put("T00:00:00.000", 13);
        }
        put('"');
        return;
    }
    scratch_.resize(0);
    zds::appendDateText(scratch_, s, day ? zds::FieldType::Date : zds::FieldType::DateTime);
    separator();
    put(scratch_.constData(), scratch_.size());
}

void PacketWriter::date(const QDate& d)
{
    if (!d.isValid())
        return null();
    separator();
    const QByteArray t = '"' + d.toString(QStringLiteral("yyyy-MM-dd")).toLatin1() + '"';
    put(t.constData(), t.size());
}

void PacketWriter::value(const QVariant& v)
{
    // Outside a row or past the last field there is no type to convert by.
    if (column_ < 0 || column_ >= int(layout_.size()))
        return null();
    scratch_.resize(0);
    zds::appendValue(scratch_, v, layout_[size_t(column_)].type);
    separator();
    put(scratch_.constData(), scratch_.size());
}

void PacketWriter::endRow()
{
    // null() advances column_, which ends the loop: three values in a layout of five get two
    // nulls.
    while (column_ < int(layout_.size()))
        null();
    put(']');
    ++rows_;
    column_ = -1;
}

void PacketWriter::addRow(const QSqlQuery& q)
{
    // The name lookup runs for the first record only, so a writer must be fed from queries with
    // the same columns in the same order. When a query repeats a name, the first column wins.
    if (!mapped_) {
        const QSqlRecord rec = q.record();
        queryColumns_.assign(layout_.size(), -1);
        for (size_t i = 0; i < layout_.size(); ++i)
            for (int c = 0; c < rec.count(); ++c)
                if (rec.fieldName(c).compare(layout_[i].name, Qt::CaseInsensitive) == 0) {
                    queryColumns_[i] = c;
                    break;
                }
        mapped_ = true;
    }
    beginRow();
    for (size_t i = 0; i < layout_.size(); ++i) {
        if (queryColumns_[i] < 0)
            null();
        else
            value(q.value(queryColumns_[i]));
    }
    endRow();
}

QByteArray PacketWriter::finish()
{
    static const char tail[] = "],\"changes\":[]}}";
    // sizeof counts the terminating zero, so 17 less 1 writes both braces and less 2 writes one.
    // The second brace closes the object opened before "data".
    put(tail, qsizetype(sizeof tail) - (asOkAnswer_ ? 1 : 2));   // the answer's closing brace too
    out_.resize(len_);
    return std::move(out_);
}

QByteArray packetFromQuery(QSqlQuery& q, const std::vector<zds::FieldDef>& layout, int* rowCount)
{
    PacketWriter w(layout);
    // next() comes first, so the query must be executed and still stand before its first record.
    while (q.next())
        w.addRow(q);
    if (rowCount)
        *rowCount = w.rows();
    return w.finish();
}

QByteArray emptyPacket(const std::vector<zds::FieldDef>& layout) { return PacketWriter(layout).finish(); }

} // namespace zel::server
