/*
 * Appends the JSON text of a dataset packet to a byte array that the caller supplies: the field
 * list on one side, single cell values on the other. Dates that arrive as text are copied when
 * they already have the packet's form and real ranges; otherwise they are parsed and written
 * again. A value that has no form in the packet becomes null instead of raising an error. Nothing
 * is kept between calls, so the order of the pieces and the closing of the outer object are up to
 * the caller.
 */
#include "dataset/Packet.h"

#include "dataset/Columns.h"
#include "dataset/JsonScan.h"
#include "dataset/PacketCodec.h"

#include <QDate>
#include <QDateTime>

#include <cmath>

namespace zds {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Does not check the length: the caller must know that s holds at least at + n bytes, which is why
// the size tests come first in the conditions below.
bool digits(QByteArrayView s, qsizetype at, qsizetype n)
{
    for (qsizetype i = at; i < at + n; ++i)
        if (!isDigit(s[i]))
            return false;
    return true;
}

// Needs a range that digits() has accepted, since another character would be added into the sum.
// "2024" builds up as 2, 20, 202, 2024.
int number(QByteArrayView s, qsizetype at, qsizetype n)
{
    int v = 0;
    for (qsizetype i = at; i < at + n; ++i)
        v = v * 10 + (s[i] - '0');
    return v;
}

// "YYYY-MM-DD" at the start of s.
bool startsWithDay(QByteArrayView s)
{
    return s.size() >= 10 && digits(s, 0, 4) && s[4] == '-' && digits(s, 5, 2) && s[7] == '-' && digits(s, 8, 2);
}

// Exactly the packet's date-time form "YYYY-MM-DDTHH:MM:SS.zzz".
bool packetDateTime(QByteArrayView s)
{
    return s.size() == 23 && startsWithDay(s) && s[10] == 'T' && digits(s, 11, 2) && s[13] == ':' && digits(s, 14, 2)
           && s[16] == ':' && digits(s, 17, 2) && s[19] == '.' && digits(s, 20, 3);
}

// A stored text "YYYY-MM-DD[?HH:MM:SS[.zzz]]" as a wall-clock value; invalid when it is not one.
QDateTime parseWallClock(QByteArrayView s)
{
    if (!startsWithDay(s))
        return {};
    // The digit pattern alone lets "2023-02-30" through; QDate rejects it.
    const QDate d(number(s, 0, 4), number(s, 5, 2), number(s, 8, 2));
    if (!d.isValid())
        return {};
    QTime t(0, 0);
    // The time is read only from 19 characters on; a shorter text keeps midnight.
    if (s.size() >= 19) {
        if (!digits(s, 11, 2) || s[13] != ':' || !digits(s, 14, 2) || s[16] != ':' || !digits(s, 17, 2))
            return {};
        t = QTime(number(s, 11, 2), number(s, 14, 2), number(s, 17, 2));
        if (!t.isValid())
            return {};
        if (s.size() >= 23 && digits(s, 20, 3))
            t = t.addMSecs(number(s, 20, 3));
    }
    // UTC has no daylight-saving gaps, so each wall-clock time stays valid and unshifted.
    return QDateTime(d, t, Qt::UTC);
}

void appendWallClock(QByteArray& out, const QDateTime& dt, FieldType type)
{
    if (!dt.isValid()) {
        out += "null";
        return;
    }
    if (type == FieldType::Date)
        detail::appendDate(out, dt.date().toJulianDay());
    else
        detail::appendDateTime(out, detail::wallMsecs(dt));
}

} // namespace

void appendFieldsHeader(QByteArray& out, const std::vector<FieldDef>& defs)
{
    out += "{\"fields\":[";
    bool first = true;
    for (const FieldDef& f : defs) {
        if (f.calculated)
            continue;
        // A flag rather than the index decides on the comma, because skipped calculated fields may
        // come first.
        if (!first)
            out += ',';
        first = false;
        out += "{\"name\":";
        json::appendQuoted(out, f.name);
        out += ",\"type\":\"";
        out += typeName(f.type);
        out += '"';
        if (f.type == FieldType::String || f.type == FieldType::FixedString) {
            out += ",\"size\":";
            out += QByteArray::number(f.size);
        }
        out += '}';
    }
    // Closes the array only; the object opened with "{" stays open for what the caller appends
    // next.
    out += ']';
}

void appendDateText(QByteArray& out, QByteArrayView text, FieldType type)
{
    const bool day = type == FieldType::Date;
    const bool full = packetDateTime(text);
    // The && order matters: number() runs only on positions already known to be digits. For a
    // DateTime field "2024-03-05" is written as "2024-03-05T00:00:00.000"; for a Date field a full
    // text is cut to its first 10 characters.
    if ((full || (text.size() == 10 && startsWithDay(text)))
        && QDate::isValid(number(text, 0, 4), number(text, 5, 2), number(text, 8, 2))
        && (!full || QTime::isValid(number(text, 11, 2), number(text, 14, 2), number(text, 17, 2)))) {
        // Already in the packet's form: copied as it is.
        out += '"';
        out += text.first(10);
        if (!day)
            out += text.size() == 23 ? text.sliced(10) : QByteArrayView("T00:00:00.000");
        out += '"';
        return;
    }
    appendWallClock(out, parseWallClock(text), type);
}

void appendValue(QByteArray& out, const QVariant& v, FieldType type)
{
    if (!v.isValid() || v.isNull()) {
        out += "null";
        return;
    }
    switch (type) {
    case FieldType::String:
    case FieldType::FixedString:
        json::appendQuoted(out, v.toString());
        return;
    case FieldType::Float: {
        bool ok = false;
        const double d = v.toDouble(&ok);
        // JSON has no NaN or infinity, so these become null, as does a value that does not convert
        // to a number.
        if (ok && std::isfinite(d))
            json::appendNumber(out, d);
        else
            out += "null";
        return;
    }
    case FieldType::Boolean:
        if (v.typeId() == QMetaType::QString) {
            const QString s = v.toString();
            // The match is exact and case-sensitive: "S", "1" and "true" give true, while "TRUE"
            // or " S" give false.
            out += s == QLatin1String("S") || s == QLatin1String("1") || s == QLatin1String("true") ? "true" : "false";
        } else {
            out += v.toBool() ? "true" : "false";
        }
        return;
    case FieldType::DateTime:
    case FieldType::Date:
        if (v.typeId() == QMetaType::QDateTime)
            return appendWallClock(out, v.toDateTime(), type);
        if (v.typeId() == QMetaType::QDate)
            return appendWallClock(out, QDateTime(v.toDate(), QTime(0, 0), Qt::UTC), type);
        return appendDateText(out, v.toString().toUtf8(), type);
    }
    out += "null";
}

} // namespace zds
