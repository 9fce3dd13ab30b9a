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

// Every row a call sends counts, marked or not (each is read), and every change of a
// release, marks only included.
TEST_P(CallLimits, MoreClosingsThanTheServerAllowsAreRefusedWithTheLimit)
{
    seed();
    start({"--max-closings-per-call", "3"});
    auto op1 = as("OP1");
    auto rows = db->clientRows();   // four rows: three pending, one approved
    mark(rows, {pending[0]});
    std::vector<std::pair<Row, Row>> oneReleaseThreeMarks {released(*find(rows, pending[0]), "OP1")};
    for (const Closing& z : {pending[1], pending[2], approved}) {
        Row after = *find(rows, z);
        after["STMARCADO"] = QString("S");
        oneReleaseThreeMarks.push_back({*find(rows, z), after});
    }

    struct Case { const char* name; std::function<Answer()> call; };
    const Case cases[] = {
        {"PreValidAprov", [&] { return op1->preValid(packet(rows)); }},
        {"AprovRedZ", [&] { return op1->approve(packet(rows), "OP1"); }},
        {"CancRedZ", [&] { return op1->cancel(packet(rows), "OP1"); }},
        {"SetReducaoZ", [&] { return op1->release(changePacket(oneReleaseThreeMarks)); }},
    };
    for (const Case& c : cases) {
        const Answer a = c.call();
        EXPECT_FALSE(a.ok) << c.name;
        EXPECT_TRUE(a.message.startsWith("A operação aceita no máximo 3 fechamentos por chamada e recebeu 4."))
            << c.name << ": " << a.message.toStdString();
    }
    EXPECT_EQ(writes(), 0);
    EXPECT_EQ(db->status(pending[0]), "P");
    EXPECT_EQ(db->field(pending[0], "IDLIBERAPROV").toString(), "N");

    oneReleaseThreeMarks.pop_back();
    ASSERT_TRUE(op1->release(changePacket(oneReleaseThreeMarks)).ok);
    EXPECT_EQ(db->field(pending[0], "IDLIBERAPROV").toString(), "S");
    rows = db->clientRows("WHERE IDSTATUS = 'P'");
    mark(rows, {pending[0], pending[1]});
    const Answer a = op1->approve(packet(rows), "OP1");
    ASSERT_TRUE(a.ok) << a.message.toStdString();
    EXPECT_EQ(db->status(pending[0]), "A");
    EXPECT_EQ(db->status(pending[1]), "A");
}

// An unmarked row is passed over by its mark and status: its other values are not read, so
// they cost nothing and cannot refuse the call; a marked row is read whole.
TEST_P(CallLimits, UnmarkedRowsAreNotReadBeyondTheirMarkAndStatus)
{
    seed();
    start();
    auto op1 = as("OP1");
    db->exec("UPDATE REDUCAOZ SET IDLIBERAPROV = 'S', CDOPERLIBERCUPOM = 'OP1'");
    db->exec("UPDATE REDUCAOZ SET VRVENLIQREDZ = 123.25 WHERE DTREDUCAOZ = ?", {sqlDay(pending[2].day)});
    auto rows = db->clientRows("WHERE IDSTATUS = 'P'");
    mark(rows, {pending[0]});
    QByteArray sent = packet(rows);
    // The third row's amount becomes a text: a value no reader of that row would take.
    const QByteArray third = "123.25";
    const qsizetype at = sent.lastIndexOf("," + third + ",");
    ASSERT_GT(at, 0);
    sent.replace(at + 1, third.size(), "\"não é um número\"");
    const Answer a = op1->approve(sent, "OP1");
    ASSERT_TRUE(a.ok) << a.message.toStdString();
    EXPECT_EQ(db->status(pending[0]), "A");
    EXPECT_EQ(db->status(pending[2]), "P");

    mark(rows, {pending[2]});
    QByteArray markedBad = packet(rows);
    markedBad.replace(markedBad.lastIndexOf("," + third + ",") + 1, third.size(), "\"não é um número\"");
    const Answer refused = op1->preValid(markedBad);
    EXPECT_FALSE(refused.ok);
    EXPECT_TRUE(refused.message.contains("VRVENLIQREDZ")) << refused.message.toStdString();
}

ZEL_ON_BOTH_DATABASES(CallLimits);
