// What one call may name: each closing once, and at most --max-closings of them; a refused
// call changes nothing and the next good call goes through.

#include "ApprovalServerTest.h"

#include <functional>

using namespace approvaltest;

namespace {

std::pair<Row, Row> released(const Row& loaded, const QString& op)
{
    Row after = loaded;
    after["IDLIBERAPROV"] = QString("S");
    after["CDOPERLIBERCUPOM"] = op;
    return {loaded, after};
}

} // namespace

class CallLimits : public ApprovalServerTest {
protected:
    // Three pending closings (not released) and one approved, on one printer.
    void seed()
    {
        pending = chain("0001", "001", "000001", today().addDays(-4), 3);
        for (Closing& z : pending) {
            z.liberado = "N";
            z.operLib.clear();
        }
        approved = clean("0001", "002", "000002", today().addDays(-10), 1, 0);
        approved.status = "A";
        approved.aprovadoEm = today().toString("yyyy-MM-dd") + "T09:00:00.000";
        db->insert(pending);
        db->insert({approved});
    }
    int writes()
    {
        return db->scalar("SELECT COUNT(*) FROM AUDITORIA WHERE CDFILIAL IS NOT NULL").toInt() + db->scalar("SELECT COUNT(*) FROM PREVALIDACAO").toInt();
    }
    std::vector<Closing> pending;
    Closing approved;
};

TEST_P(CallLimits, ClosingNamedTwiceIsRefusedWithNothingDone)
{
    seed();
    start();
    auto op1 = as("OP1");
    auto rows = db->clientRows();
    mark(rows, {pending[0], pending[1], approved});
    std::vector<Row> twice = rows;
    twice.push_back(*find(rows, pending[1]));
    std::vector<Row> approvedTwice = rows;
    approvedTwice.push_back(*find(rows, approved));
    const Row first = *find(rows, pending[0]);
    const Row second = *find(rows, pending[1]);

    struct Case { const char* name; std::function<Answer()> call; const char* ending; };
    const Case cases[] = {
        {"PreValidAprov", [&] { return op1->preValid(packet(twice)); }, "Nenhum fechamento foi processado."},
        {"AprovRedZ", [&] { return op1->approve(packet(twice), "OP1"); }, "Nenhum fechamento foi processado."},
        {"CancRedZ", [&] { return op1->cancel(packet(approvedTwice), "OP1"); }, "Nenhum fechamento foi processado."},
        {"SetReducaoZ", [&] { return op1->release(changePacket({released(second, "OP1"), released(first, "OP1"),
                                                                released(second, "OP1")})); },
         "Nenhuma alteração foi gravada."},
    };
    for (const Case& c : cases) {
        const Answer a = c.call();
        EXPECT_FALSE(a.ok) << c.name;
        EXPECT_TRUE(a.message.contains("aparece mais de uma vez no pacote")) << c.name << ": " << a.message.toStdString();
        EXPECT_TRUE(a.message.endsWith(c.ending)) << c.name << ": " << a.message.toStdString();
    }
    EXPECT_EQ(writes(), 0);
    EXPECT_EQ(db->status(pending[1]), "P");
    EXPECT_EQ(db->status(approved), "A");
    EXPECT_EQ(db->field(pending[0], "IDLIBERAPROV").toString(), "N");

    // The same calls with each closing once go through.
    ASSERT_TRUE(op1->release(changePacket({released(second, "OP1"), released(first, "OP1")})).ok);
    EXPECT_EQ(db->field(pending[1], "CDOPERLIBERCUPOM").toString(), "OP1");
    rows = db->clientRows();
    mark(rows, {pending[0], pending[1], approved});
    const Answer a = op1->approve(packet(rows), "OP1");
    ASSERT_TRUE(a.ok) << a.message.toStdString();
    EXPECT_EQ(db->status(pending[1]), "A");
}

TEST_P(CallLimits, MoreClosingsThanTheServerAllowsAreRefusedWithTheLimit)
{
    seed();
    start({"--max-closings-per-call", "2"});
    auto op1 = as("OP1");
    auto rows = db->clientRows();
    mark(rows, {pending[0], pending[1], pending[2]});
    std::vector<std::pair<Row, Row>> three;
    for (const Closing& z : pending)
        three.push_back(released(*find(rows, z), "OP1"));
    std::vector<std::pair<Row, Row>> marksOnly;   // marks are not stored: they do not count
    for (const Closing& z : pending) {
        Row after = *find(rows, z);
        after["STMARCADO"] = QString("N");
        marksOnly.push_back({*find(rows, z), after});
    }

    struct Case { const char* name; std::function<Answer()> call; };
    const Case cases[] = {
        {"PreValidAprov", [&] { return op1->preValid(packet(rows)); }},
        {"AprovRedZ", [&] { return op1->approve(packet(rows), "OP1"); }},
        {"SetReducaoZ", [&] { return op1->release(changePacket(three)); }},
    };
    for (const Case& c : cases) {
        const Answer a = c.call();
        EXPECT_FALSE(a.ok) << c.name;
        EXPECT_TRUE(a.message.startsWith("A operação aceita no máximo 2 fechamentos por chamada e recebeu 3."))
            << c.name << ": " << a.message.toStdString();
    }
    EXPECT_EQ(writes(), 0);
    EXPECT_EQ(db->status(pending[0]), "P");

    EXPECT_TRUE(op1->release(changePacket(marksOnly)).ok);
    three.pop_back();
    ASSERT_TRUE(op1->release(changePacket(three)).ok);
    rows = db->clientRows();
    mark(rows, {pending[0], pending[1]});
    const Answer a = op1->approve(packet(rows), "OP1");
    ASSERT_TRUE(a.ok) << a.message.toStdString();
    EXPECT_EQ(db->status(pending[0]), "A");
    EXPECT_EQ(db->status(pending[1]), "A");
}

ZEL_ON_BOTH_DATABASES(CallLimits);
