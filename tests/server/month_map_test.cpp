// GetMapaMes: every register of the branches the operator may see, with its closings of the
// month counted per day and state; a bound operator sees its own branch only.
#include "ServerCase.h"

using namespace zeltest;
using zrpc::Arg;
namespace layouts = zel::data::layouts;

namespace {

// Calls GetMapaMes over the wire for different operators, months and branch criteria and compares
// the rows with the seed. SetUp() starts the seeded server, mapOf() makes the call and returns the
// loaded table, or null when the server refuses, and lines() turns a table into short strings so
// that a whole map is compared in one step.
class MonthMapMethod : public ServerCase {
protected:
    void SetUp() override
    {
        ServerCase::SetUp();
        // A skip in the base SetUp() ends that function but not this one, so it has to be asked
        // for before the server is started.
        if (!IsSkipped())
            startSeeded();
    }
    std::unique_ptr<zds::Table> mapOf(const QString& tokenOf, const QDate& month, const QString& branches,
                                      QString* writtenBack = nullptr, QString* refusal = nullptr)
    {
        const zrpc::Reply reply =
            callAs(tokenOf, QStringLiteral("GetMapaMes"), {Arg::Date(ole(month)), Arg::Text(branches)});
        const Answer a = readAnswer(reply.answer);
        // The message is handed out before a refusal returns null, so the caller gets both.
        // writtenBack is left untouched on a refusal.
        if (refusal)
            *refusal = a.message;
        if (!a.ok)
            return nullptr;
        // Index 1 is the second parameter, the branch criterion, as it came back from the server.
        if (writtenBack)
            *writtenBack = zds::json::toString(reply.byRef.value(1));
        return load(a.data, layouts::cdsDiasCaixa());
    }
    // "0001/001 2024-03-01 P1 L0 A0 E0" for each row, in answer order.
    static QStringList lines(zds::Table& t)
    {
        // The letters follow the order of the arg calls: n is QTFECH, p QTPEND, l QTLIBER, a
        // QTAPROV and e QTERRO. A null DTDIA is shown as a dash. The loop leaves the table at its
        // end, so a caller has to go back with first() before it reads a row.
        QStringList out;
        for (t.first(); !t.eof(); t.next())
            out << QStringLiteral("%1/%2 %3 n%4 p%5 l%6 a%7 e%8")
                       .arg(t.asString("CDFILIAL"), t.asString("CDCAIXA"),
                            t.isNull("DTDIA") ? QStringLiteral("-") : t.value("DTDIA").toDate().toString(Qt::ISODate))
                       .arg(t.asFloat("QTFECH"))
                       .arg(t.asFloat("QTPEND"))
                       .arg(t.asFloat("QTLIBER"))
                       .arg(t.asFloat("QTAPROV"))
                       .arg(t.asFloat("QTERRO"));
        return out;
    }
};

}   // namespace

TEST_P(MonthMapMethod, EveryRegisterWithItsDaysCountedByState)
{
    QString back;
    // The argument is a single day, yet the rows cover 1 to 3 March, so it stands for its whole
    // month.
    auto t = mapOf(token, seed::kDay2, QStringLiteral("T"), &back);
    ASSERT_TRUE(t);
    // The seed's pending closings are all released.
    EXPECT_EQ(lines(*t), QStringList({
                             "0001/001 2024-03-01 n1 p0 l1 a0 e0",
                             "0001/001 2024-03-02 n1 p0 l1 a0 e0",
                             "0001/001 2024-03-03 n1 p0 l0 a1 e0",
                             "0001/002 2024-03-01 n1 p0 l1 a0 e0",
                             "0001/002 2024-03-02 n1 p0 l0 a0 e1",
                             "0001/003 2024-03-01 n1 p0 l1 a0 e0",
                             "0002/001 2024-03-01 n1 p0 l1 a0 e0",
                             "0002/001 2024-03-02 n1 p0 l0 a1 e0",
                             "0002/002 2024-03-01 n1 p0 l1 a0 e0",
                             "0003/001 2024-03-01 n1 p0 l0 a1 e0",
                         }));
    EXPECT_EQ(back, "T");
    t->first();
    EXPECT_EQ(t->asString("NMFILIAL"), "Loja Centro");
    EXPECT_DOUBLE_EQ(t->asFloat("VRVENLIQREDZ"), seed::kNet);

    // A month without closings still lists every register, with no day.
    auto empty = mapOf(token, QDate(2024, 2, 10), QStringLiteral("T"));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->recordCount(), seed::kRegisters);
    for (empty->first(); !empty->eof(); empty->next())
        EXPECT_TRUE(empty->isNull("DTDIA"));
}

TEST_P(MonthMapMethod, BoundOperatorSeesOnlyItsBranch)
{
    const QString bound = server->login(seed::kBound, seed::kPassword);
    QString back;
    auto t = mapOf(bound, seed::kDay1, QStringLiteral("T"), &back);
    ASSERT_TRUE(t);
    // These are the 0002 rows of the full map above. Asking for T is no error for a bound
    // operator: the criterion is narrowed, and the value written back says to what.
    EXPECT_EQ(lines(*t), QStringList({"0002/001 2024-03-01 n1 p0 l1 a0 e0", "0002/001 2024-03-02 n1 p0 l0 a1 e0",
                                      "0002/002 2024-03-01 n1 p0 l1 a0 e0"}));
    EXPECT_EQ(back, "_0002_");
    // Naming another branch is refused outright, even next to the operator's own as in
    // _0002__0001_; the list is not cut down to the part that is allowed.
    for (const char* other : {"_0001_", "_0002__0001_"}) {
        SCOPED_TRACE(other);
        QString refusal;
        EXPECT_FALSE(mapOf(bound, seed::kDay1, QString::fromLatin1(other), nullptr, &refusal));
        EXPECT_TRUE(refusal.contains(QStringLiteral("vinculado"))) << refusal.toStdString();
    }
}

TEST_P(MonthMapMethod, BranchCriterionNarrowsTheMapAndBadFormsAreRefused)
{
    auto t = mapOf(token, seed::kDay1, QStringLiteral("_0003_"));
    ASSERT_TRUE(t);
    EXPECT_EQ(lines(*t), QStringList({"0003/001 2024-03-01 n1 p0 l0 a1 e0"}));
    QString refusal;
    // A criterion with quotes does not have the form of _0003_ above, so it must bring a message
    // and no table.
    EXPECT_FALSE(mapOf(token, seed::kDay1, QStringLiteral("0001' OR '1'='1"), nullptr, &refusal));
    EXPECT_FALSE(refusal.isEmpty());
}

ZEL_ON_BOTH_DATABASES(MonthMapMethod);
