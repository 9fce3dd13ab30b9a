/*
 * Checks the reading of JSON packets sent by clients. Good packets are parsed and read by field
 * name or position with typed values; bad ones must raise a ServiceError whose text tells the user
 * what is wrong. DataPacket reads current rows, and ChangePacket reads pairs of values before and
 * after.
 */
#include "approval_packet.h"

#include "service/ServiceContext.h"

#include <gtest/gtest.h>

using namespace zel::server::approval;
using zel::server::ServiceError;

namespace {

// Returns the text of the refusal, or an empty string if the packet was accepted. Parsing happens
// in the constructors, so the objects are built and dropped at once. Exceptions of other types are
// not caught and fail the test.
QString refusal(const QByteArray& packet, bool change = false)
{
    try {
        if (change)
            ChangePacket p(packet);
        else
            DataPacket p(packet);
    } catch (const ServiceError& e) {
        return e.text();
    }
    return {};
}

} // namespace

TEST(ApprovalPacket, ReadsFieldsByNameAndValuesByType)
{
    // The first row holds S while its change entry holds N as the earlier value, so the test can
    // tell which of the two is returned. The second row covers nulls and non-ASCII text.
    const QByteArray packet = R"({"fields":[{"name":"STMARCADO","type":"fixedstring","size":1},
        {"name":"DTREDUCAOZ","type":"datetime"},{"name":"VRVENLIQREDZ","type":"float"},
        {"name":"DATA","type":"date"},{"name":"OK","type":"boolean"},{"name":"EXTRA","type":"string","size":3}],
      "rows":[["S","2026-12-05T00:00:00.000",987.5,"2026-12-05",true,null],
              [null,null,null,null,false,"Ação"]],
      "changes":[{"row":0,"kind":"modified","before":["N","2026-12-05T00:00:00.000",987.5,"2026-12-05",true,null]}]})";
    const DataPacket p(packet);
    ASSERT_EQ(p.rows().size(), 2u);
    // Field names are found regardless of case; an unknown name gives -1, whereas require()
    // throws.
    EXPECT_EQ(p.index("vrvenliqredz"), 2);
    EXPECT_EQ(p.index("NAOEXISTE"), -1);
    const PacketRow& r = p.rows()[0];
    EXPECT_EQ(textOf(r, p.require("STMARCADO")), "S");   // rows hold current values
    // The packet text has no zone and is read as UTC. QDateTime compares instants, so reading it
    // as local time would fail on machines in other zones.
    EXPECT_EQ(valueOf(r, 1).toDateTime(), QDateTime(QDate(2026, 12, 5), QTime(0, 0), Qt::UTC));
    EXPECT_DOUBLE_EQ(valueOf(r, 2).toDouble(), 987.5);
    EXPECT_EQ(valueOf(r, 3).toDate(), QDate(2026, 12, 5));
    EXPECT_EQ(valueOf(r, 4).toBool(), true);
    EXPECT_TRUE(valueOf(r, 5).isNull());
    EXPECT_FALSE(valueOf(p.rows()[1], 0).isValid());
    EXPECT_EQ(textOf(p.rows()[1], 5), QString::fromUtf8("Ação"));
    // A position beyond the row gives an invalid value, the same as a null field, and does not
    // read out of bounds.
    EXPECT_FALSE(valueOf(r, 99).isValid());
}

TEST(ApprovalPacket, ChangePacketCarriesBeforeAndAfter)
{
    // The second change leaves out its earlier values, as an inserted row has none; the reader
    // gives an empty row for them, so check for that before taking values from it.
    const ChangePacket p(QByteArray(R"({"fields":[{"name":"IDLIBERAPROV","type":"string","size":1}],
        "changes":[{"kind":"modified","before":["N"],"after":["S"]},{"kind":"inserted","after":["N"]}]})"));
    ASSERT_EQ(p.changes().size(), 2u);
    EXPECT_EQ(textOf(p.changes()[0].before, 0), "N");
    EXPECT_EQ(textOf(p.changes()[0].after, 0), "S");
    EXPECT_EQ(p.changes()[1].kind, "inserted");
    EXPECT_TRUE(p.changes()[1].before.empty());
}

TEST(ApprovalPacket, BadPacketsAreRefusedWithATextNamingTheProblem)
{
    struct Case { QByteArray packet; bool change; const char* part; };
    // Each packet breaks one thing, from the outer shape through missing members to types and
    // value counts. The one expecting JSON lacks its last bracket. The two with the flag set go
    // through ChangePacket, which needs changes and a kind where DataPacket needs rows.
    const Case cases[] = {
        {R"([1,2])", false, "esperado um objeto"},
        {R"({"rows":[]})", false, "\"fields\""},
        {R"({"fields":[{"name":"A","type":"float"}]})", false, "\"rows\""},
        {R"({"fields":[{"name":"A","type":"float"}],"rows":[["x"]]})", false, "tipo errado no campo A"},
        {R"({"fields":[{"name":"A","type":"datetime"}],"rows":[["ontem"]]})", false, "tipo errado no campo A"},
        {R"({"fields":[{"name":"A","type":"blob"}],"rows":[]})", false, "\"blob\" desconhecido no campo A"},
        {R"({"fields":[{"name":"A","type":"float"}],"rows":[[1,2]]})", false, "2 valores para 1 campos"},
        {R"({"fields":[{"name":"A","type":"float"}],"rows":[[1]})", false, "JSON"},
        {R"({"fields":[{"name":"A","type":"float"}]})", true, "\"changes\""},
        {R"({"fields":[{"name":"A","type":"float"}],"changes":[{"before":[1]}]})", true, "\"kind\""},
    };
    for (const Case& c : cases) {
        const QString text = refusal(c.packet, c.change);
        // The common opening is checked apart from the specific part, so a refusal for the wrong
        // reason fails too.
        EXPECT_TRUE(text.startsWith("Pacote de dados inválido")) << c.packet.constData() << " -> " << text.toStdString();
        EXPECT_TRUE(text.contains(QString::fromUtf8(c.part))) << c.packet.constData() << " -> " << text.toStdString();
    }
    // An empty row list is valid, so the error below comes from require() and not from parsing.
    const DataPacket ok(QByteArray(R"({"fields":[{"name":"A","type":"float"}],"rows":[]})"));
    try {
        ok.require("CDFILIAL");
        // Reached if require() returns normally, which would otherwise let the test pass
        // unnoticed.
        FAIL() << "a missing field must be refused";
    } catch (const ServiceError& e) {
        EXPECT_EQ(e.text(), "Pacote de dados inválido: falta o campo CDFILIAL.");
    }
}
