// GetReducZ over the wire: every criterion, its written-back form, the branch binding, and
// hostile texts in every position.
#include "ServerCase.h"

using namespace zeltest;
using zrpc::Arg;

namespace {

class GetReducZ : public ServerCase {
protected:
    void SetUp() override
    {
        ServerCase::SetUp();
        if (!IsSkipped())
            startSeeded();
    }
    // Returns the number of closings, or -1 on a refusal, which matches no expected count.
    // replyOut is filled before that check, so the written-back criteria can be read in either
    // case.
    int rowsFor(const std::vector<Arg>& args, zrpc::Reply* replyOut = nullptr)
    {
        const zrpc::Reply reply = call(QStringLiteral("GetReducZ"), args);
        const Answer a = readAnswer(reply.answer);
        EXPECT_TRUE(a.ok) << a.message.toStdString();
        if (replyOut)
            *replyOut = reply;
        if (!a.ok)
            return -1;
        return load(a.data, zel::data::layouts::cdsReducaoZ())->recordCount();
    }
};

// One call of GetReducZ and the number of seeded closings it must find. The fields follow the
// order of the method's arguments; "T" or an empty text leaves a criterion open.
struct CriteriaCase {
    const char* name;
    const char* branch;
    const char* reg;
    // Days of March 2024, both ends included: 2 to 2 finds the three closings of that day.
    int firstDay, lastDay;
    const char* ecfFrom;
    const char* ecfTo;
    // "T" makes the two ECF bounds count for nothing, so the cases with a range leave this empty.
    const char* ecfAll;
    const char* oper;
    const char* status;
    const char* origin;
    int rows;
};

// The counts can be checked against each other. Branches 0001, 0002 and 0003 have 6, 3 and 1
// closings, which makes 10, and the statuses split them 6 and 4. ECF 1 has five closings, 2 to 9
// has one and 1 to 10 has seven, which leaves one for number 10; the other three lie outside that
// range.
const CriteriaCase kCases[] = {
    {"everything", "T", "T", 1, 3, "", "", "T", "T", "T", "T", 10},
    {"one branch token", "_0001_", "T", 1, 3, "", "", "T", "T", "T", "T", 6},
    {"two branch tokens", "_0001__0003_", "T", 1, 3, "", "", "T", "T", "T", "T", 7},
    {"bare branch code", "0002", "T", 1, 3, "", "", "T", "T", "T", "T", 3},
    {"register pick key", "T", "_0001001_", 1, 3, "", "", "T", "T", "T", "T", 3},
    {"two register keys", "T", "_0001001__0002002_", 1, 3, "", "", "T", "T", "T", "T", 4},
    {"bare register in every branch", "T", "_001_", 1, 3, "", "", "T", "T", "T", "T", 6},
    {"one day", "T", "T", 2, 2, "", "", "T", "T", "T", "T", 3},
    {"ECF 1..1 numerically", "T", "T", 1, 3, "1", "1", "", "T", "T", "T", 5},
    {"ECF 001..010", "T", "T", 1, 3, "001", "010", "", "T", "T", "T", 7},
    {"ECF 2..9 (not as text)", "T", "T", 1, 3, "2", "9", "", "T", "T", "T", 1},
    {"operator list", "T", "T", 1, 3, "", "", "T", "_LOJA0001_", "T", "T", 6},
    {"pending", "T", "T", 1, 3, "", "", "T", "T", "_P_", "T", 6},
    {"approved and with error", "T", "T", 1, 3, "", "", "T", "T", "_A__E_", "T", 4},
    {"electronic origins", "T", "T", 1, 3, "", "", "T", "T", "T", "_NFCE__SAT_", 3},
    {"printer", "T", "T", 1, 3, "", "", "T", "T", "T", "_IMP_", 4},
    {"all five origins, 26 characters", "T", "T", 1, 3, "", "", "T", "T", "T", "_IMP__KOR__VSK__NFCE__SAT_", 10},
    {"everything combined", "_0001_", "_0001001_", 1, 2, "001", "001", "", "_LOJA0001_", "_P_", "_IMP_", 2},
    {"empty texts restrict nothing", "", "", 1, 3, "", "", "", "", "", "", 10},
};

} // namespace

TEST_P(GetReducZ, EveryCriterionSelectsTheRightClosings)
{
    for (const CriteriaCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const auto args = criteria(QString::fromLatin1(c.branch), QString::fromLatin1(c.reg), QDate(2024, 3, c.firstDay),
                                   QDate(2024, 3, c.lastDay), QString::fromLatin1(c.ecfFrom), QString::fromLatin1(c.ecfTo),
                                   QString::fromLatin1(c.ecfAll), QString::fromLatin1(c.oper),
                                   QString::fromLatin1(c.status), QString::fromLatin1(c.origin));
        EXPECT_EQ(rowsFor(args), c.rows);
    }
}

TEST_P(GetReducZ, PacketCarriesTheClosingsLayoutAndValues)
{
    const Answer a = service(QStringLiteral("GetReducZ"),
                             criteria("_0001_", "_0001001_", seed::kDay1, seed::kDay1, "", "", "T", "T", "T", "T"));
    ASSERT_TRUE(a.ok) << a.message.toStdString();
    auto t = load(a.data, zel::data::layouts::cdsReducaoZ());
    ASSERT_EQ(t->recordCount(), 1);
    t->first();
    EXPECT_EQ(t->asString("CDFILIAL"), "0001");
    EXPECT_EQ(t->asString("CDCAIXA"), "001");
    EXPECT_EQ(t->asString("NRECFREDZ"), "001");
    // Midnight is given in UTC: in local time the expected instant would shift with the time zone
    // of the machine.
    EXPECT_EQ(t->asDateTime("DTREDUCAOZ"), QDateTime(seed::kDay1, QTime(0, 0), Qt::UTC));
    EXPECT_EQ(t->asString("IDSTATUS"), "P");
    EXPECT_EQ(t->asString("IDORIGEMREDZ"), "IMP");
    EXPECT_DOUBLE_EQ(t->asFloat("VRVENLIQREDZ"), seed::kNet);
    EXPECT_DOUBLE_EQ(t->asFloat("VRGTREDZ"), 101000.0);
    EXPECT_EQ(t->asString("IDLIBERAPROV"), "S");
    EXPECT_TRUE(t->isNull("STMARCADO"));   // marks live on the client only
    EXPECT_TRUE(t->isNull("DTFECHCUPOM"));
}

TEST_P(GetReducZ, WritesBackAllTenCriteriaNormalised)
{
    using zrpc::Arg;
    // Five of these texts are not in the normal form: a bare branch code, two ECF bounds beside
    // "T", statuses out of order and an origin given twice.
    std::vector<Arg> args = criteria("0002", "T", seed::kDay1, seed::kDay3, "5", "6", "T", "T", "_E__A_",
                                     "_SAT__IMP__IMP_");
    args[2] = Arg::Date(ole(seed::kDay1) + 0.75);   // 18:00 on the first day
    zrpc::Reply reply;
    // The count is of no interest here, only the reply; rowsFor itself fails the test on a
    // refusal.
    rowsFor(args, &reply);
    ASSERT_EQ(reply.byRef.size(), 10);
    const auto text = [&](int i) { return zds::json::toString(reply.byRef.value(i)); };
    const auto number = [&](int i) { return zds::json::toDouble(reply.byRef.value(i)); };
    EXPECT_EQ(text(0), "_0002_");
    EXPECT_EQ(text(1), "T");
    EXPECT_DOUBLE_EQ(number(2), ole(seed::kDay1));   // by day
    EXPECT_DOUBLE_EQ(number(3), ole(seed::kDay3));
    EXPECT_EQ(text(4), "");                          // "T" wins over stray bounds
    EXPECT_EQ(text(5), "");
    EXPECT_EQ(text(6), "T");
    EXPECT_EQ(text(7), "T");
    // The order of the tokens is fixed, not the sender's: E, A comes back as A, E. In the origins
    // below, SAT, IMP, IMP is sorted the same way and loses its duplicate.
    EXPECT_EQ(text(8), "_A__E_");
    EXPECT_EQ(text(9), "_IMP__SAT_");
}

TEST_P(GetReducZ, AllFiveOriginsComeBackAsTheSame26Characters)
{
    const QString all = QStringLiteral("_IMP__KOR__VSK__NFCE__SAT_");
    // Four tokens of five characters and NFCE with six: 4 * 5 + 6 = 26.
    ASSERT_EQ(all.size(), 26);
    zrpc::Reply reply;
    EXPECT_EQ(rowsFor(criteria("T", "T", seed::kDay1, seed::kDay3, "", "", "T", "T", "T", all), &reply), 10);
    EXPECT_EQ(zds::json::toString(reply.byRef.value(9)), all);
    // The reload sends back what it got: the same answer again.
    EXPECT_EQ(rowsFor(criteria("T", "T", seed::kDay1, seed::kDay3, "", "", "T", "T", "T",
                               zds::json::toString(reply.byRef.value(9)))),
              10);
}

TEST_P(GetReducZ, ArgumentsOfTheWrongKindOrCountAreRefused)
{
    std::vector<Arg> args = criteria("T", "T", seed::kDay1, seed::kDay3, "", "", "T", "T", "T", "T");
    auto wrongKind = args;
    wrongKind[2] = Arg::Text(QStringLiteral("2024-03-01"));   // a date sent as text
    // A try block in place of EXPECT_THROW, because the text of the error is checked too. It
    // counts arguments from 1, so index 2 is its "parâmetro 3".
    try {
        call(QStringLiteral("GetReducZ"), wrongKind);
        FAIL() << "a text in place of a date was accepted";
    } catch (const zrpc::RpcError& e) {
        EXPECT_NE(std::string(e.what()).find("parâmetro 3"), std::string::npos) << e.what();
    }
    auto shorter = args;
    shorter.pop_back();
    EXPECT_THROW(call(QStringLiteral("GetReducZ"), shorter), zrpc::RpcError);
    // Kinds and count are right here, so no RpcError is expected: the refusal comes as an answer
    // with ok false and a message.
    auto reversed = criteria("T", "T", seed::kDay3, seed::kDay1, "", "", "T", "T", "T", "T");
    const Answer a = service(QStringLiteral("GetReducZ"), reversed);
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.message, "Data Inicial não pode ser maior do que a Data Final.");
}

TEST_P(GetReducZ, BoundOperatorSeesOnlyItsBranchWhateverTheCriteria)
{
    const QString bound = server->login(seed::kBound, seed::kPassword);
    const auto args = criteria("T", "T", seed::kDay1, seed::kDay3, "", "", "T", "T", "T", "T");
    const zrpc::Reply reply = callAs(bound, QStringLiteral("GetReducZ"), args);
    const Answer a = readAnswer(reply.answer);
    ASSERT_TRUE(a.ok) << a.message.toStdString();
    auto t = load(a.data, zel::data::layouts::cdsReducaoZ());
    EXPECT_EQ(t->recordCount(), seed::kClosingsBranch0002);
    for (t->first(); !t->eof(); t->next())
        EXPECT_EQ(t->asString("CDFILIAL"), "0002");
    // The open criterion comes back as the branch that was really used, so a reload with the
    // written-back value asks for the same closings.
    EXPECT_EQ(zds::json::toString(reply.byRef.value(0)), "_0002_");

    // The second list holds the operator's own branch as well, and is refused as a whole rather
    // than cut down to 0002.
    for (const char* other : {"_0001_", "_0002__0001_", "0003"}) {
        SCOPED_TRACE(other);
        const Answer refused = readAnswer(
            callAs(bound, QStringLiteral("GetReducZ"),
                   criteria(QString::fromLatin1(other), "T", seed::kDay1, seed::kDay3, "", "", "T", "T", "T", "T"))
                .answer);
        EXPECT_FALSE(refused.ok);
        EXPECT_TRUE(refused.message.contains(QStringLiteral("vinculado"))) << refused.message.toStdString();
    }
    // The branch criterion is open, but the key 0001001 begins with branch 0001, so the refusal
    // has to come from the register criterion.
    const Answer registerOfOther = readAnswer(
        callAs(bound, QStringLiteral("GetReducZ"),
               criteria("T", "_0001001_", seed::kDay1, seed::kDay3, "", "", "T", "T", "T", "T"))
            .answer);
    EXPECT_FALSE(registerOfOther.ok);
}

TEST_P(GetReducZ, HostileTextsInEveryCriterionAreRefusedOrMatchNothing)
{
    const QStringList hostile = {QStringLiteral("0001' OR '1'='1"),
                                 QStringLiteral("_0001' OR 1=1 --_"),
                                 QStringLiteral("'; DROP TABLE REDUCAOZ; --"),
                                 QStringLiteral("_0001_) OR (1=1"),
                                 QString(5000, QLatin1Char('x')),
                                 QLatin1Char('_') + QString(3000, QLatin1Char('9')) + QLatin1Char('_'),
                                 QStringLiteral("_\"}]_"),
                                 QStringLiteral("_ção_"),
                                 QStringLiteral("%")};
    // The seventh text is empty here and not "T". With "T" the bounds at positions 4 and 5 would
    // be dropped, and the texts put there would have no effect to test.
    const std::vector<Arg> base = criteria("T", "T", seed::kDay1, seed::kDay3, "", "", "", "T", "T", "T");
    // Positions 2 and 3 are the dates, where a text is already refused for its kind.
    for (int position : {0, 1, 4, 5, 6, 7, 8, 9}) {
        for (const QString& text : hostile) {
            SCOPED_TRACE(testing::Message() << "position " << position << " text " << text.left(40).toStdString());
            std::vector<Arg> args = base;
            args[size_t(position)] = Arg::Text(text);
            if (position == 4 || position == 5) {   // a range needs both bounds
                // The text under test takes one bound and the other gets a plain number: the text
                // to 9, or 1 to the text.
                args[4] = Arg::Text(position == 4 ? text : QStringLiteral("1"));
                args[5] = Arg::Text(position == 5 ? text : QStringLiteral("9"));
            }
            const Answer a = readAnswer(call(QStringLiteral("GetReducZ"), args).answer);
            // Either outcome is right: a refusal that carries a message, or a good answer without
            // rows. A row here would mean that the text had widened the criteria.
            if (a.ok)
                EXPECT_EQ(load(a.data, zel::data::layouts::cdsReducaoZ())->recordCount(), 0);
            else
                EXPECT_FALSE(a.message.isEmpty());
            EXPECT_LT(a.message.size(), 400) << "the refusal should not echo the whole text";
        }
    }
    // Counted in the table itself, after the DROP TABLE text has been sent in each of the eight
    // positions: the closings must still be there.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM REDUCAOZ")), seed::kClosings);
}

ZEL_ON_BOTH_DATABASES(GetReducZ);

// A server that answers at most 5 closings per GetReducZ (the seed has 10).
class GetReducZLimit : public ServerCase {
protected:
    // The limit is an option given when the server starts, so these tests need a fixture of their
    // own; GetReducZ starts its server without it.
    void SetUp() override
    {
        ServerCase::SetUp();
        if (!IsSkipped())
            startSeeded({QStringLiteral("--max-closings"), QStringLiteral("5")});
    }
};

TEST_P(GetReducZLimit, MoreClosingsThanTheLimitAreRefusedWithTheCount)
{
    const Answer all = service(QStringLiteral("GetReducZ"),
                               criteria("T", "T", seed::kDay1, seed::kDay3, "", "", "T", "T", "T", "T"));
    EXPECT_FALSE(all.ok);
    // The message names the full 10, so the count has to go on past the limit of 5.
    EXPECT_EQ(all.message, QStringLiteral("A consulta encontrou 10 fechamentos, mais do que o limite de 5 por consulta. "
                                          "Restrinja os critérios (período, filial, caixa, status ou origem) e tente "
                                          "novamente."));
    // The limit itself is allowed: five closings pass where ten are refused. Two of the cases land
    // exactly on it, so a comparison that refused at five would fail them.
    struct Case {
        const char* name;
        std::vector<Arg> args;
        int rows;
    } within[] = {
        {"one branch", criteria("0002", "T", seed::kDay1, seed::kDay3, "", "", "T", "T", "T", "T"), 3},
        {"five exactly", criteria("T", "T", seed::kDay1, seed::kDay1, "", "", "T", "T", "_P_", "T"), 5},
        // 10 closings in the period, 5 inside the numeric ECF range: the count applies it too.
        {"ECF range", criteria("T", "T", seed::kDay1, seed::kDay3, "1", "1", "", "T", "T", "T"), 5},
    };
    for (const Case& c : within) {
        const Answer a = service(QStringLiteral("GetReducZ"), c.args);
        // ASSERT, because the packet of a refused answer must not be loaded. The case name goes
        // into the message, as this loop sets no trace.
        ASSERT_TRUE(a.ok) << c.name << ": " << a.message.toStdString();
        EXPECT_EQ(load(a.data, zel::data::layouts::cdsReducaoZ())->recordCount(), c.rows) << c.name;
    }
}

ZEL_ON_BOTH_DATABASES(GetReducZLimit);
