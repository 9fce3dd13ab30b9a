// Two appserver processes on one PostgreSQL database, behind no proxy: a session opened on
// one is good on the other, and two hosts approving the same closings through different
// servers approve each closing once.

#include "ApprovalServerTest.h"

using namespace approvaltest;

class TwoServers : public ApprovalServerTest {
protected:
    // The second server is built from the first one's backend, so both get the same database URL,
    // while each process listens on a port of its own. Its constructor runs the migration again,
    // on a database that already holds the closings of the test.
    void startBoth()
    {
        start();
        other = std::make_unique<zeltest::AppServer>(server->backend());
        other->start();
    }
    // Destroyed before the members of the base fixture, and its destructor stops the second
    // process.
    std::unique_ptr<zeltest::AppServer> other;
};

TEST_P(TwoServers, ASessionOfOneServerIsGoodOnTheOther)
{
    auto zs = chain("0001", "001", "000001", today().addDays(-2), 2);
    db->insert(zs);
    startBoth();
    auto rows = db->clientRows();
    mark(rows, {zs[1]});
    // The token comes from the first server but goes to a Service that talks to the second, which
    // did not handle this login.
    const QString fromFirst = server->login("OP1", "senha-op1");
    const Answer approved = Service(other->host(), other->port(), fromFirst).approve(packet(rows), "OP1");
    ASSERT_TRUE(approved.ok) << approved.message.toStdString();
    EXPECT_EQ(resultOf(rowsOf(approved.data), zs[1]).value("Retorno").toString(), "S");

    const QString fromSecond = other->login("OP3", "senha-op3");
    // The approval changed the closing, so the cancel needs freshly loaded rows.
    rows = db->clientRows();
    mark(rows, {zs[1]});
    const Answer cancelled = Service(server->host(), server->port(), fromSecond).cancel(packet(rows), "OP3");
    ASSERT_TRUE(cancelled.ok) << cancelled.message.toStdString();
    EXPECT_EQ(db->status(zs[1]), "P");
}

TEST_P(TwoServers, ApprovingTheSameClosingsThroughBothApprovesEachOnce)
{
    // Two printers with 30 days each give 60 closings.
    std::vector<Closing> zs;
    for (int r = 0; r < 2; ++r) {
        auto c = chain("0001", QString("%1").arg(r + 1, 3, 10, QChar('0')), QString("%1").arg(r + 1, 6, 10, QChar('0')),
                       today().addDays(-30), 30);
        zs.insert(zs.end(), c.begin(), c.end());
    }
    db->insert(zs);
    startBoth();
    auto rows = db->clientRows();
    mark(rows, zs);
    const QByteArray forward = packet(rows);
    std::reverse(rows.begin(), rows.end());   // the two meet in the middle
    const QByteArray backward = packet(rows);

    const QString op1 = server->login("OP1", "senha-op1"), op3 = other->login("OP3", "senha-op3");
    Answer a, b;
    together([&] { a = Service(server->host(), server->port(), op1).approve(forward, "OP1"); },
             [&] { b = Service(other->host(), other->port(), op3).approve(backward, "OP3"); });
    // Both calls must succeed as a whole: losing a closing to the other server shows in the
    // Retorno of its row, not as a failed answer.
    ASSERT_TRUE(a.ok) << a.message.toStdString();
    ASSERT_TRUE(b.ok) << b.message.toStdString();
    const auto ra = rowsOf(a.data), rb = rowsOf(b.data);
    ASSERT_EQ(ra.size(), zs.size());
    ASSERT_EQ(rb.size(), zs.size());
    int byFirst = 0;
    for (const Closing& z : zs) {
        const QString x = resultOf(ra, z).value("Retorno").toString(), y = resultOf(rb, z).value("Retorno").toString();
        // Exactly one side may report "S". Two would mean a double approval, none a closing that
        // both gave up.
        EXPECT_TRUE((x == "S") != (y == "S")) << z.day.toString().toStdString() << " " << x.toStdString() << "/" << y.toStdString();
        byFirst += x == "S";
        EXPECT_EQ(db->status(z), "A");
        EXPECT_EQ(db->count("LOTECONTABIL", z), 1);
    }
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM AUDITORIA WHERE DSACAO = 'APROVACAO'").toInt(), int(zs.size()));
    // With 35 closings won by the first server, for example, OP1 must own 35 of the 60 audit rows.
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM AUDITORIA WHERE DSACAO = 'APROVACAO' AND CDOPERADOR = 'OP1'").toInt(), byFirst);
}

// Servers share a database through PostgreSQL; a SQLite file belongs to one server.
INSTANTIATE_TEST_SUITE_P(Backends, TwoServers, ::testing::Values(zeltest::Db::PostgreSQL), zeltest::dbName);
