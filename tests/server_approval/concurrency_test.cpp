// Two clients on the same closings at the same time: one wins, the other is refused,
// nothing is lost or done twice.

#include "ApprovalServerTest.h"

#include <algorithm>

using namespace approvaltest;

// Sets two operators, each with a separate session, against the same closings, using packets built
// from one earlier read so that both describe the same starting state. Approvals are settled
// closing by closing: both calls succeed and the refusals sit in the result rows. Releases are
// settled by packet: one call succeeds and the other is refused whole. The stored rows, lots and
// audit entries are then counted to show that each closing was handled once.
class TwoClients : public ApprovalServerTest {
protected:
    // Both operators approve the same closings at once, the second sending its rows in the
    // opposite order when asked.
    void approveTogether(bool opposite)
    {
        std::vector<Closing> zs;
        // Four registers with 40 closings each make 160; `r` = 0 gives register "001" and printer
        // "000001".
        for (int r = 0; r < 4; ++r) {
            auto c = chain("0001", QString("%1").arg(r + 1, 3, 10, QChar('0')), QString("%1").arg(r + 1, 6, 10, QChar('0')),
                           today().addDays(-40), 40);
            zs.insert(zs.end(), c.begin(), c.end());
        }
        db->insert(zs);
        start();
        // Read once, before either call, so whichever approval reaches a closing second finds it
        // changed since this read.
        auto rows = db->clientRows();
        mark(rows, zs);
        const QByteArray p = packet(rows);
        // `p` is already built, so only the second packet is reversed.
        if (opposite)
            std::reverse(rows.begin(), rows.end());
        const QByteArray q = packet(rows);

        Answer a, b;
        // Both logins are done before the threads start, so the calls that overlap are the
        // approvals themselves.
        QString tokenA = server->login("OP1", "senha-op1"), tokenB = server->login("OP3", "senha-op3");
        // Each lambda uses its own Service and writes only its own Answer, so the two threads
        // share no result. `a` and `b` are read right after, which needs both lambdas to have
        // ended.
        together([&] { a = Service(server->host(), server->port(), tokenA).approve(p, "OP1"); },
                 [&] { b = Service(server->host(), server->port(), tokenB).approve(q, "OP3"); });
        // Losing a closing does not fail the call; the refusal is in that closing's row.
        ASSERT_TRUE(a.ok) << a.message.toStdString();
        ASSERT_TRUE(b.ok) << b.message.toStdString();
        const auto ra = rowsOf(a.data), rb = rowsOf(b.data);
        ASSERT_EQ(ra.size(), zs.size());
        ASSERT_EQ(rb.size(), zs.size());
        const Closing& sentFirst = opposite ? zs.back() : zs.front();   // result rows follow the packet
        EXPECT_EQ(rb.front().value("CAIXA").toString(), sentFirst.caixa);
        EXPECT_EQ(rb.front().value("DATA").toDate(), sentFirst.day);
        int winsA = 0;
        for (const Closing& z : zs) {
            const QString x = resultOf(ra, z).value("Retorno").toString(), y = resultOf(rb, z).value("Retorno").toString();
            EXPECT_TRUE((x == "S" && y == "N") || (x == "N" && y == "S")) << x.toStdString() << "/" << y.toStdString();
            // The split between the operators is free. If OP1 wins 90 of the 160, OP3 must win the
            // other 70, and the audit must hold exactly 90 entries for OP1.
            winsA += x == "S";
            const Row& loser = x == "S" ? resultOf(rb, z) : resultOf(ra, z);
            EXPECT_TRUE(loser.value("ERROS").toString().startsWith("Fechamento alterado por outro usuário"))
                << loser.value("ERROS").toString().toStdString();
        }
        // A closing approved twice would push the lots or the audit entries above 160 while the
        // status count stayed right, so all three are counted.
        EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM REDUCAOZ WHERE IDSTATUS = 'A'").toInt(), int(zs.size()));
        EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM LOTECONTABIL").toInt(), int(zs.size()));
        EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM AUDITORIA WHERE CDFILIAL IS NOT NULL").toInt(), int(zs.size()));
        EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM AUDITORIA WHERE CDFILIAL IS NOT NULL AND CDOPERADOR = 'OP1'").toInt(), winsA);
        // every closing's lot is the one its row points at
        EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM REDUCAOZ z JOIN LOTECONTABIL l ON l.NRLOTE = z.NRLOTECTB"
                             " AND l.CDFILIAL = z.CDFILIAL AND l.CDCAIXA = z.CDCAIXA AND l.DTREDUCAOZ = z.DTREDUCAOZ").toInt(),
                  int(zs.size()));
    }
};

TEST_P(TwoClients, ApprovingTheSameClosingsApprovesEachOnce) { approveTogether(false); }

TEST_P(TwoClients, ApprovingInOppositeOrderApprovesEachOnce) { approveTogether(true); }

// Each release takes every closing's row lock in one transaction: in the order of the
// packet two of them would wait for each other (PostgreSQL then kills one as a deadlock).
TEST_P(TwoClients, ReleasesInOppositeOrderQueueAndTheLaterIsRefusedAsAConcurrentChange)
{
    auto zs = chain("0001", "001", "000001", today().addDays(-300), 300);
    for (Closing& z : zs) {
        // Starts every closing unreleased, so that setting "S" is a real change in both packets.
        z.liberado = "N";
        z.operLib.clear();
    }
    db->insert(zs);
    start();
    const auto rows = db->clientRows();
    // Pairs each row as loaded with the row as wanted. Both operators use the same loaded rows, so
    // the later packet carries old values that no longer match.
    auto changes = [&](const QString& op, bool reversed) {
        std::vector<std::pair<Row, Row>> out;
        for (const Row& loaded : rows) {
            Row after = loaded;
            after["IDLIBERAPROV"] = QString("S");
            after["CDOPERLIBERCUPOM"] = op;
            out.push_back({loaded, after});
        }
        if (reversed)
            std::reverse(out.begin(), out.end());
        return changePacket(out);
    };
    const QByteArray forward = changes("OP1", false), backward = changes("OP3", true);
    Answer a, b;
    QString tokenA = server->login("OP1", "senha-op1"), tokenB = server->login("OP3", "senha-op3");
    together([&] { a = Service(server->host(), server->port(), tokenA).release(forward); },
             [&] { b = Service(server->host(), server->port(), tokenB).release(backward); });
    // Exactly one call may succeed; two successes or two refusals both fail here.
    ASSERT_NE(a.ok, b.ok) << a.message.toStdString() << " / " << b.message.toStdString();
    const Answer& loser = a.ok ? b : a;
    EXPECT_TRUE(loser.message.contains("alterado por outro usuário")) << loser.message.toStdString();
    EXPECT_TRUE(loser.message.endsWith("Nenhuma alteração foi gravada.")) << loser.message.toStdString();
    // The loser has to be turned away by the check for changed rows, not by a database error such
    // as a deadlock.
    EXPECT_FALSE(loser.message.contains("Erro no banco de dados")) << loser.message.toStdString();
    const QString winner = a.ok ? "OP1" : "OP3";
    // The winner's name on all 300 rows shows that no part of the other packet was stored, and 300
    // audit entries show that it left no trace there either.
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM REDUCAOZ WHERE CDOPERLIBERCUPOM = ?", {winner}).toInt(), int(zs.size()));
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM AUDITORIA WHERE CDFILIAL IS NOT NULL").toInt(), int(zs.size()));

    // The one refused reloads and takes a release back.
    const QString other = a.ok ? "OP3" : "OP1";
    // A fresh read gives the current values as the "before" side. The old `rows` would be refused
    // again as changed by someone else.
    const Row now = db->clientRows().front();
    Row after = now;
    after["IDLIBERAPROV"] = QString("N");
    after["CDOPERLIBERCUPOM"] = QString();
    const Answer again = as(other)->release(changePacket({{now, after}}));
    EXPECT_TRUE(again.ok) << again.message.toStdString();
}

TEST_P(TwoClients, ReleasingTheSameClosingKeepsOneRelease)
{
    auto zs = chain("0001", "001", "000001", today().addDays(-1), 1);
    zs[0].liberado = "N";
    zs[0].operLib.clear();
    db->insert(zs);
    start();
    // Both changes start from this one read, so the second to be stored is out of date.
    const Row loaded = db->clientRows()[0];
    auto change = [&](const QString& op) {
        Row after = loaded;
        after["IDLIBERAPROV"] = QString("S");
        after["CDOPERLIBERCUPOM"] = op;
        return changePacket({{loaded, after}});
    };
    Answer a, b;
    QString tokenA = server->login("OP1", "senha-op1"), tokenB = server->login("OP3", "senha-op3");
    together([&] { a = Service(server->host(), server->port(), tokenA).release(change("OP1")); },
             [&] { b = Service(server->host(), server->port(), tokenB).release(change("OP3")); });
    EXPECT_NE(a.ok, b.ok) << a.message.toStdString() << " / " << b.message.toStdString();
    const QString winner = a.ok ? "OP1" : "OP3";
    EXPECT_TRUE((a.ok ? b : a).message.contains("alterado por outro usuário"));
    EXPECT_EQ(db->field(zs[0], "CDOPERLIBERCUPOM").toString(), winner);
    // One entry, because the refused release must not be audited.
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM AUDITORIA WHERE CDFILIAL IS NOT NULL").toInt(), 1);
}

ZEL_ON_BOTH_DATABASES(TwoClients);
