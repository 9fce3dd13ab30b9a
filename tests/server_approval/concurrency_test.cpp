// Two clients on the same closings at the same time: one wins, the other is refused,
// nothing is lost or done twice.

#include "ApprovalServerTest.h"

#include <QThread>

#include <atomic>
#include <functional>

using namespace approvaltest;

namespace {

// Runs both calls at once, each on its own thread with its own connection.
void together(const std::function<void()>& a, const std::function<void()>& b)
{
    std::atomic<int> ready{0};
    auto gate = [&ready](const std::function<void()>& f) {
        return [&ready, f] {
            ready.fetch_add(1);
            while (ready.load() < 2)
                QThread::yieldCurrentThread();
            f();
        };
    };
    std::unique_ptr<QThread> ta(QThread::create(gate(a)));
    std::unique_ptr<QThread> tb(QThread::create(gate(b)));
    ta->start();
    tb->start();
    ta->wait();
    tb->wait();
}

} // namespace

class TwoClients : public ApprovalServerTest {};

TEST_P(TwoClients, ApprovingTheSameClosingsApprovesEachOnce)
{
    std::vector<Closing> zs;
    for (int r = 0; r < 4; ++r) {
        auto c = chain("0001", QString("%1").arg(r + 1, 3, 10, QChar('0')), QString("%1").arg(r + 1, 6, 10, QChar('0')),
                       today().addDays(-40), 40);
        zs.insert(zs.end(), c.begin(), c.end());
    }
    db->insert(zs);
    start();
    auto rows = db->clientRows();
    mark(rows, zs);
    const QByteArray p = packet(rows);

    Answer a, b;
    QString tokenA = server->login("OP1", "senha-op1"), tokenB = server->login("OP3", "senha-op3");
    together([&] { a = Service(server->host(), server->port(), tokenA).approve(p, "OP1"); },
             [&] { b = Service(server->host(), server->port(), tokenB).approve(p, "OP3"); });
    ASSERT_TRUE(a.ok) << a.message.toStdString();
    ASSERT_TRUE(b.ok) << b.message.toStdString();
    const auto ra = rowsOf(a.data), rb = rowsOf(b.data);
    ASSERT_EQ(ra.size(), zs.size());
    ASSERT_EQ(rb.size(), zs.size());
    int winsA = 0;
    for (const Closing& z : zs) {
        const QString x = resultOf(ra, z).value("Retorno").toString(), y = resultOf(rb, z).value("Retorno").toString();
        EXPECT_TRUE((x == "S" && y == "N") || (x == "N" && y == "S")) << x.toStdString() << "/" << y.toStdString();
        winsA += x == "S";
        const Row& loser = x == "S" ? resultOf(rb, z) : resultOf(ra, z);
        EXPECT_TRUE(loser.value("ERROS").toString().startsWith("Fechamento alterado por outro usuário"))
            << loser.value("ERROS").toString().toStdString();
    }
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM REDUCAOZ WHERE IDSTATUS = 'A'").toInt(), int(zs.size()));
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM LOTECONTABIL").toInt(), int(zs.size()));
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM AUDITORIA").toInt(), int(zs.size()));
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM AUDITORIA WHERE CDOPERADOR = 'OP1'").toInt(), winsA);
    // every closing's lot is the one its row points at
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM REDUCAOZ z JOIN LOTECONTABIL l ON l.NRLOTE = z.NRLOTECTB"
                         " AND l.CDFILIAL = z.CDFILIAL AND l.CDCAIXA = z.CDCAIXA AND l.DTREDUCAOZ = z.DTREDUCAOZ").toInt(),
              int(zs.size()));
}

TEST_P(TwoClients, ReleasingTheSameClosingKeepsOneRelease)
{
    auto zs = chain("0001", "001", "000001", today().addDays(-1), 1);
    zs[0].liberado = "N";
    zs[0].operLib.clear();
    db->insert(zs);
    start();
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
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM AUDITORIA").toInt(), 1);
}

ZEL_ON_BOTH_DATABASES(TwoClients);
