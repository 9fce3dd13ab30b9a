// Reading a data packet's rows one at a time (PacketRowReader), the rule for field names that
// every packet reader follows, and the memory a reader needs.
#include "dataset/Packet.h"
#include "dataset/Table.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <malloc.h>

using namespace zds;

namespace {

QString refusal(const QByteArray& packet)
{
    try {
        PacketRowReader r(packet);
        std::vector<QVariant> row;
        while (r.next(row)) {
        }
    } catch (const DatasetError& e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

} // namespace

TEST(PacketRows, ReadsFieldsByNameAndValuesByType)
{
    const QByteArray packet = R"({"fields":[{"name":"STMARCADO","type":"fixedstring","size":1},
        {"name":"DTREDUCAOZ","type":"datetime"},{"name":"VRVENLIQREDZ","type":"float"},
        {"name":"DATA","type":"date"},{"name":"OK","type":"boolean"},{"name":"EXTRA","type":"string","size":3}],
      "rows":[["S","2026-12-05T00:00:00.000",987.5,"2026-12-05",true,null],
              [null,null,null,null,false,"Ação"]],
      "changes":[{"row":0,"kind":"modified","before":["N","2026-12-05T00:00:00.000",987.5,"2026-12-05",true,null]}]})";
    PacketRowReader p(packet);
    ASSERT_EQ(p.rowCount(), 2u);
    EXPECT_EQ(p.fieldIndex("vrvenliqredz"), 2);
    EXPECT_EQ(p.fieldIndex("NAOEXISTE"), -1);
    std::vector<QVariant> r;
    ASSERT_TRUE(p.next(r));
    EXPECT_EQ(r[size_t(p.fieldIndex("STMARCADO"))].toString(), "S");   // rows hold current values
    EXPECT_EQ(r[1].toDateTime(), QDateTime(QDate(2026, 12, 5), QTime(0, 0), Qt::UTC));
    EXPECT_DOUBLE_EQ(r[2].toDouble(), 987.5);
    EXPECT_EQ(r[3].toDate(), QDate(2026, 12, 5));
    EXPECT_EQ(r[4].toBool(), true);
    EXPECT_FALSE(r[5].isValid());
    ASSERT_TRUE(p.next(r));
    EXPECT_FALSE(r[0].isValid());
    EXPECT_EQ(r[5].toString(), QString::fromUtf8("Ação"));
    EXPECT_FALSE(p.next(r));
}

TEST(PacketRows, BadPacketsAreRefusedWithATextNamingTheProblem)
{
    struct Case { QByteArray packet; const char* part; };
    const Case cases[] = {
        {R"([1,2])", "esperado um objeto"},
        {R"({"rows":[]})", "\"fields\""},
        {R"({"fields":[{"name":"A","type":"float"}]})", "\"rows\""},
        {R"({"fields":[{"name":"A","type":"float"}],"rows":[["x"]]})", "o campo 'A' traz um valor do tipo errado na linha 1"},
        {R"({"fields":[{"name":"A","type":"datetime"}],"rows":[["ontem"]]})", "'A'"},
        {R"({"fields":[{"name":"A","type":"blob"}],"rows":[]})", "o campo 'A' tem um tipo desconhecido"},
        {R"({"fields":[{"name":"A","type":"float"}],"rows":[[1,2]]})", "a linha 1 tem 2 valores, mas o pacote declara 1 campos"},
        {R"({"fields":[{"name":"A","type":"float"}],"rows":[[1]})", "JSON"},
        {R"({"fields":[{"name":"A","type":"float"},{"name":"a","type":"float"}],"rows":[]})", "o campo 'a' aparece duas vezes"},
    };
    for (const Case& c : cases) {
        const QString text = refusal(c.packet);
        EXPECT_TRUE(text.startsWith("Pacote de dados inválido: ")) << c.packet.constData() << " -> " << text.toStdString();
        EXPECT_TRUE(text.contains(QString::fromUtf8(c.part))) << c.packet.constData() << " -> " << text.toStdString();
    }
}

// The rule of Packet.h, in each reader: a field's name matches without regard to case.
TEST(PacketFieldNames, MatchWithoutRegardToCaseInEveryReader)
{
    std::vector<FieldDef> layout(2);
    layout[0].name = "CDFILIAL";
    layout[0].size = 4;
    layout[1].name = "IDLIBERAPROV";
    layout[1].type = FieldType::FixedString;
    layout[1].size = 1;
    Table t;
    t.setFieldDefs(layout);
    t.setData(R"({"fields":[{"name":"cdfilial","type":"string","size":4},{"name":"IdLiberAprov","type":"fixedstring","size":1}],
                  "rows":[["0001","S"]]})");
    EXPECT_EQ(t.asString("IDLIBERAPROV"), "S");

    const ChangePacket c = readChangePacket(R"({"fields":[{"name":"idliberaprov","type":"fixedstring","size":1}],
        "changes":[{"kind":"modified","before":["N"],"after":["S"]}]})");
    ASSERT_EQ(c.changes.size(), 1u);
    EXPECT_EQ(c.fieldIndex("IDLIBERAPROV"), 0);
    EXPECT_EQ(c.after(c.changes[0], "IDLIBERAPROV").toString(), "S");

    PacketRowReader r(R"({"fields":[{"name":"idliberaprov","type":"fixedstring","size":1}],"rows":[["S"]]})");
    EXPECT_EQ(r.fieldIndex("IDLIBERAPROV"), 0);

    EXPECT_THROW(t.setData(R"({"fields":[{"name":"CDFILIAL","type":"string","size":4},{"name":"cdfilial","type":"string","size":4},
                                          {"name":"IDLIBERAPROV","type":"fixedstring","size":1}],"rows":[]})"),
                 DatasetError)
        << "two spellings of one field";
}

// What a reader holds while it goes through the rows: the packet and about one row, not every
// row's values (a server reading 20,000 closings needs memory of the order of the packet).
TEST(PacketRows, ReadingEveryRowNeedsMemoryOfTheOrderOfThePacketNotOfItsRows)
{
    const int rows = 20000;
    QByteArray packet = R"({"fields":[{"name":"CDFILIAL","type":"string","size":4},{"name":"CDCAIXA","type":"string","size":3},)"
                        R"({"name":"NRECFREDZ","type":"string","size":20},{"name":"DTREDUCAOZ","type":"datetime"},)"
                        R"({"name":"VRVENBRUREDZ","type":"float"},{"name":"TXOBS","type":"string","size":60},)"
                        R"({"name":"STMARCADO","type":"fixedstring","size":1}],"rows":[)";
    for (int i = 0; i < rows; ++i) {
        if (i)
            packet += ',';
        packet += QStringLiteral(R"(["%1","%2","ECF%3","2026-11-%4T00:00:00.000",%5,"Observação da redução %6","S"])")
                      .arg(i % 40 + 1, 4, 10, QLatin1Char('0'))
                      .arg(i % 12 + 1, 3, 10, QLatin1Char('0'))
                      .arg(i, 10, 10, QLatin1Char('0'))
                      .arg(i % 28 + 1, 2, 10, QLatin1Char('0'))
                      .arg(1000.25 + i)
                      .arg(i)
                      .toUtf8();
    }
    packet += "]}";

    const size_t base = mallinfo2().uordblks;
    size_t peak = 0;
    int read = 0;
    {
        PacketRowReader r(packet);
        std::vector<QVariant> row;
        while (r.next(row)) {
            ++read;
            peak = std::max(peak, size_t(mallinfo2().uordblks) - std::min(base, size_t(mallinfo2().uordblks)));
        }
    }
    EXPECT_EQ(read, rows);
    // Every row's values at once would take several times the packet (a QVariant and a
    // QString per cell); the reader's peak (a view per row, one row, a bounded dictionary per
    // text column) stays under half the packet: 0.7 MB for this 2 MB packet.
    EXPECT_LT(peak, size_t(packet.size()) / 2) << "peak " << peak << " bytes for a packet of " << packet.size();
    RecordProperty("peak_bytes", std::to_string(peak));
    RecordProperty("packet_bytes", std::to_string(packet.size()));
}
