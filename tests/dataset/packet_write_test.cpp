// Writing a packet piece by piece (what a query or a server answer does): each value in the
// packet's form by field type, and a header plus rows that a table loads back.
#include "dataset/Packet.h"

#include <QDate>
#include <QDateTime>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace zds;

namespace {

// Takes the name as Latin-1, so plain ASCII column names are expected. A size left at 0 stays out
// of the header: VRTOTAL is written without a size, CDFILIAL with 4.
FieldDef field(const char* name, FieldType type, int size = 0)
{
    FieldDef f;
    f.name = QString::fromLatin1(name);
    f.type = type;
    f.size = size;
    return f;
}

// appendValue adds to the end of the buffer it is given, so a fresh one is used here and the
// result is the text of a single value.
QByteArray valueText(const QVariant& v, FieldType t)
{
    QByteArray out;
    appendValue(out, v, t);
    return out;
}

} // namespace

TEST(PacketWrite, ValuesByFieldType)
{
    using T = FieldType;
    // UTC keeps the wall time free of any zone or daylight shift. The 7 ms must come out padded,
    // as .007.
    const QDateTime wall(QDate(2026, 12, 5), QTime(23, 59, 58, 7), Qt::UTC);
    // The json text is compared byte for byte, quotes and escapes included, so a number sent to a
    // String field must arrive quoted: 42 becomes "42" with its quotes.
    struct Case {
        QVariant v;
        T type;
        const char* json;
    } cases[] = {
        {QVariant(), T::String, "null"},
        {QVariant(QString()), T::String, "\"\""},   // an empty text is not null
        {QString("a\"b\n"), T::FixedString, "\"a\\\"b\\n\""},
        {QString("ação"), T::String, "\"ação\""},
        {42, T::String, "\"42\""},
        {2.5, T::Float, "2.5"},
        {QString("1e3"), T::Float, "1000"},
        {QString("abc"), T::Float, "null"},
        {std::numeric_limits<double>::quiet_NaN(), T::Float, "null"},
        {std::numeric_limits<double>::infinity(), T::Float, "null"},
        {true, T::Boolean, "true"},
        {0, T::Boolean, "false"},
        {QString("S"), T::Boolean, "true"},
        {QString("1"), T::Boolean, "true"},
        {QString("N"), T::Boolean, "false"},
        {QString("x"), T::Boolean, "false"},
        {wall, T::DateTime, "\"2026-12-05T23:59:58.007\""},
        {wall, T::Date, "\"2026-12-05\""},
        {QDate(2026, 1, 2), T::DateTime, "\"2026-01-02T00:00:00.000\""},
        {QDate(2026, 1, 2), T::Date, "\"2026-01-02\""},
        {QString("2026-12-05T10:11:12.345"), T::DateTime, "\"2026-12-05T10:11:12.345\""},
        {QString("2026-12-05T10:11:12.345"), T::Date, "\"2026-12-05\""},
        {QString("2026-12-05"), T::DateTime, "\"2026-12-05T00:00:00.000\""},
        {QString("2026-12-05 10:11:12"), T::DateTime, "\"2026-12-05T10:11:12.000\""},
        {QString("2026-12-05 10:11:12.5"), T::DateTime, "\"2026-12-05T10:11:12.000\""},
        {QString("2026-02-30"), T::Date, "null"},
        {QString("2026-12-05T24:00:00.000"), T::DateTime, "null"},
        {QString("2026-12-05 25:00:00"), T::DateTime, "null"},
        {QString("ontem"), T::DateTime, "null"},
        {QString(""), T::Date, "null"},
    };
    // EXPECT rather than ASSERT lets the remaining cases run after a mismatch. The message gives
    // the value and its type, since the loop itself does not tell which case failed.
    for (const Case& c : cases)
        EXPECT_EQ(valueText(c.v, c.type), QByteArray(c.json)) << c.v.toString().toStdString() << " as type "
                                                               << typeName(c.type);
}

TEST(PacketWrite, HeaderAndRowsLoadIntoATable)
{
    const FieldDef code = field("CDFILIAL", FieldType::String, 4);
    const FieldDef total = field("VRTOTAL", FieldType::Float);
    const FieldDef day = field("DTREDUCAOZ", FieldType::DateTime);
    const FieldDef ok = field("STAPROV", FieldType::Boolean);
    FieldDef shown = field("DSCALC", FieldType::String, 10);
    shown.calculated = true;
    // The calculated field sits in the middle on purpose. The header must close the gap, and the
    // row below then holds four values for five definitions.
    const std::vector<FieldDef> defs{code, total, shown, day, ok};

    QByteArray packet;
    appendFieldsHeader(packet, defs);
    EXPECT_EQ(packet, "{\"fields\":[{\"name\":\"CDFILIAL\",\"type\":\"string\",\"size\":4},"
                      "{\"name\":\"VRTOTAL\",\"type\":\"float\"},"
                      "{\"name\":\"DTREDUCAOZ\",\"type\":\"datetime\"},"
                      "{\"name\":\"STAPROV\",\"type\":\"boolean\"}]")
        << "calculated fields never travel";
    // Row values carry no names: they are matched to the header by position. appendValue writes no
    // separators, so the commas and brackets are up to the caller.
    packet += ",\"rows\":[[";
    appendValue(packet, QString("0001"), code.type);
    packet += ',';
    appendValue(packet, 12.25, total.type);
    packet += ',';
    // A text with a blank between date and time is accepted for a DateTime field and goes out in
    // the T form with milliseconds.
    appendValue(packet, QString("2026-12-05 08:00:00"), day.type);
    packet += ',';
    appendValue(packet, QString("S"), ok.type);
    packet += "]],\"changes\":[]}";

    Table t("cdsTeste");
    // The table declares DSCALC although the packet has no such column. As a calculated field it
    // does not make the load fail, while a stored field missing from the packet would.
    t.setFieldDefs(defs);
    t.createDataSet();
    t.setData(packet);
    ASSERT_EQ(t.recordCount(), 1);
    EXPECT_EQ(t.asString("CDFILIAL"), "0001");
    // 12.25 has an exact binary form, so plain equality is enough after the trip through text.
    EXPECT_EQ(t.asFloat("VRTOTAL"), 12.25);
    EXPECT_EQ(t.asDateTime("DTREDUCAOZ"), QDateTime(QDate(2026, 12, 5), QTime(8, 0), Qt::UTC));
    EXPECT_TRUE(t.asBoolean("STAPROV"));
}
