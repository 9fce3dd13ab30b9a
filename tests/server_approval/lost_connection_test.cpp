// The database connection lost in the middle of an approval or a cancellation (a terminated
// backend, a fast restart of PostgreSQL): the answer tells what was stored. A closing
// answered "S" is stored, one answered with "não foi alterado" is not, one whose commit was
// cut off says it is not known and how to see it; the whole-call error only when nothing
// was stored; the call logged as an error.

#include "ApprovalServerTest.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QThread>

#include <atomic>

using namespace approvaltest;

namespace {

const QString kUnknown = QStringLiteral("Atualize a lista para ver a situação atual do fechamento");
const QString kNotStored = QStringLiteral("o fechamento não foi alterado");

struct Round {
    int stored = 0;    // closings of the call with the status it asked for
    int answeredS = 0;
    int unknown = 0;
    bool wholeCallError = false;
};

} // namespace

// A JSON-RPC error (the call could not even start on the database) is a whole-call error.
Answer answerOrError(const std::function<Answer()>& call)
{
    try {
        return call();
    } catch (const std::exception& e) {
        Answer a;
        a.message = QString::fromUtf8(e.what());
        return a;
    }
}

class LostConnection : public ApprovalServerTest {
protected:
    void SetUp() override
    {
        if (GetParam() != zeltest::Db::PostgreSQL)
            GTEST_SKIP() << "connections are lost on PostgreSQL";
        ApprovalServerTest::SetUp();
    }

    // A new connection of the fixture (terminating the server's backends ends the fixture's too).
    void reconnect()
    {
        const zeltest::Backend b = server->backend();
        for (int i = 0; i < 100; ++i) {
            try {
                db.reset();
                db = std::make_unique<Db>(b.postgresUrl, b.postgresPassword);
                db->scalar("SELECT 1");
                return;
            } catch (const std::exception&) {
                QThread::msleep(100);
            }
        }
        FAIL() << "the fixture cannot reach the database again";
    }

    // Runs the call on its own thread while fault() runs on this one until the call answers.
    Answer callWhile(const std::function<Answer()>& call, const std::function<void()>& fault)
    {
        std::atomic<bool> done{false};
        Answer a;
        std::unique_ptr<QThread> t(QThread::create([&] {
            a = answerOrError(call);
            done = true;
        }));
        t->start();
        while (!done)
            fault();
        t->wait();
        return a;
    }

    // What the answer says against what is stored, closing by closing; status: the status
    // the call sets ("A" approval, "P" cancellation).
    Round check(const Answer& a, const std::vector<Closing>& zs, const QString& status)
    {
        reconnect();
        Round r;
        for (const Closing& z : zs)
            r.stored += db->status(z) == status;
        if (!a.ok) {
            r.wholeCallError = true;
            EXPECT_EQ(r.stored, 0) << "a whole-call error while " << r.stored << " closings were stored: "
                                   << a.message.toStdString();
            return r;
        }
        const auto rows = rowsOf(a.data);
        EXPECT_EQ(rows.size(), zs.size());
        for (const Closing& z : zs) {
            const Row row = resultOf(rows, z);
            const QString retorno = row.value("Retorno").toString(), erros = row.value("ERROS").toString();
            const bool stored = db->status(z) == status;
            if (retorno == "S" || retorno == "0") {
                ++r.answeredS;
                EXPECT_TRUE(stored) << "answered done, not stored: " << z.day.toString().toStdString();
            } else if (erros.contains(kUnknown)) {
                ++r.unknown;
            } else {
                EXPECT_TRUE(erros.contains(kNotStored)) << erros.toStdString();
                EXPECT_FALSE(stored) << "answered not stored, but stored: " << erros.toStdString();
            }
            EXPECT_FALSE(row.value("NMFILIAL").toString().isEmpty()) << "the names come with every answer";
        }
        return r;
    }

    // The server's log line of the last call of the method has status=error when the answer
    // tells of a failure.
    void expectLoggedAsError(const QString& method)
    {
        const QStringList lines = server->serverLog().split('\n');
        for (auto it = lines.crbegin(); it != lines.crend(); ++it)
            if (it->contains(QStringLiteral("call method=%1 ").arg(method))) {
                EXPECT_TRUE(it->contains("status=error")) << it->toStdString();
                return;
            }
        ADD_FAILURE() << "no log line of " << method.toStdString();
    }

    std::vector<Closing> seedGroup(int group, int n, const QString& status = "P")
    {
        const QString caixa = QString("%1").arg(10 + group, 3, 10, QChar('0'));
        db->registerOf("0001", caixa, QString("Caixa %1").arg(10 + group));
        auto zs = chain("0001", caixa, QString("%1").arg(100 + group, 6, 10, QChar('0')), today().addDays(-n - 1), n);
        for (Closing& z : zs) {
            z.status = status;
            if (status == "A")
                z.aprovadoEm = "2024-01-01T10:00:00.000";
        }
        db->insert(zs);
        return zs;
    }

    std::vector<Row> packetRows(const std::vector<Closing>& zs)
    {
        auto rows = db->clientRows("WHERE CDCAIXA = ?", {zs.front().caixa});
        mark(rows, zs);
        return rows;
    }
    // Calls of 800 closings, one group each, whose backends are ended 60 ms, 150 ms, ... into
    // the call: every answer must say what was stored.
    struct CutOff {
        int groups;
        const char* seededStatus;
        Answer (Service::*call)(const QByteArray&, const QString&);
        const char* storedStatus;
        const char* method;
    };
    void cutOffByTerminatedBackends(const CutOff& c)
    {
        const int n = 800;
        std::vector<std::vector<Closing>> zs;
        for (int g = 0; g < c.groups; ++g)
            zs.push_back(seedGroup(g, n, c.seededStatus));
        start();
        int cutAfterCommit = 0;
        for (int g = 0; g < c.groups; ++g) {
            const QByteArray p = packet(packetRows(zs[size_t(g)]));
            const QString token = server->login("OP1", "senha-op1");
            QElapsedTimer clock;
            const int firstAfterMs = 60 + 90 * g;
            const Answer a = callWhile(
                [&] {
                    clock.start();
                    Service service(server->host(), server->port(), token);
                    return (service.*c.call)(p, "OP1");
                },
                [&] {
                    QThread::msleep(10);
                    if (clock.isValid() && clock.elapsed() >= firstAfterMs)
                        zeltest::sharedPgCluster()->terminateBackends(server->backend());
                });
            const Round r = check(a, zs[size_t(g)], c.storedStatus);
            SCOPED_TRACE(g);
            if (r.stored > 0 && r.stored < n)
                ++cutAfterCommit;
            if (r.answeredS < n && !r.wholeCallError)
                expectLoggedAsError(c.method);
        }
        EXPECT_GT(cutAfterCommit, 0) << "no call was cut off between its batches";
    }
};

// Backends ended at a different moment of each call: some after a batch was committed, so
// the closings of that batch are stored when the connection goes.
TEST_P(LostConnection, AnApprovalCutOffByTerminatedBackendsAnswersWhatWasStored)
{
    cutOffByTerminatedBackends({5, "P", &Service::approve, "A", "AprovRedZ"});
}

TEST_P(LostConnection, ACancellationCutOffByTerminatedBackendsAnswersWhatWasStored)
{
    cutOffByTerminatedBackends({4, "A", &Service::cancel, "P", "CancRedZ"});
}

// Small calls while backends are ended all the time: every answer true to what is stored.
TEST_P(LostConnection, TwoClosingCallsUnderTerminatedBackendsAnswerWhatWasStored)
{
    const int calls = 30;
    std::vector<Closing> zs = seedGroup(0, 2 * calls);
    start();
    const QString token = server->login("OP1", "senha-op1");
    // The packets before the faults begin (they end the fixture's connection too).
    std::vector<QByteArray> packets;
    const auto rows = db->clientRows("WHERE CDCAIXA = ?", {zs.front().caixa});
    for (int c = 0; c < calls; ++c) {
        auto pair = rows;
        mark(pair, {zs[size_t(2 * c)], zs[size_t(2 * c + 1)]});
        packets.push_back(packet(pair));
    }
    std::atomic<bool> done{false};
    std::unique_ptr<QThread> killer(QThread::create([&] {
        while (!done) {
            QThread::msleep(30);
            zeltest::sharedPgCluster()->terminateBackends(server->backend());
        }
    }));
    std::vector<Answer> answers;
    killer->start();
    {
        const auto stopKiller = qScopeGuard([&] {
            done = true;
            killer->wait();
        });
        Service service(server->host(), server->port(), token);
        for (const QByteArray& p : packets)
            answers.push_back(answerOrError([&] { return service.approve(p, "OP1"); }));
    }
    for (int c = 0; c < calls; ++c) {
        SCOPED_TRACE(c);
        check(answers[size_t(c)], {zs[size_t(2 * c)], zs[size_t(2 * c + 1)]}, "A");
    }
}

TEST_P(LostConnection, AnApprovalCutOffByAFastRestartAnswersWhatWasStored)
{
    const int n = 1500;
    const std::vector<Closing> zs = seedGroup(0, n);
    start({"--db-reconnect-ms", "200"});
    const QByteArray p = packet(packetRows(zs));
    const QString token = server->login("OP1", "senha-op1");
    QElapsedTimer clock;
    bool restarted = false;
    const Answer a = callWhile(
        [&] {
            clock.start();
            return Service(server->host(), server->port(), token).approve(p, "OP1");
        },
        [&] {
            QThread::msleep(5);
            if (!restarted && clock.isValid() && clock.elapsed() >= 150) {
                zeltest::sharedPgCluster()->restart();
                restarted = true;
            }
        });
    const Round r = check(a, zs, "A");
    if (r.answeredS < n && !r.wholeCallError)
        expectLoggedAsError("AprovRedZ");
    // Served again after the restart: the rest approved by a second call.
    const QString again = server->login("OP1", "senha-op1");
    const Answer b = Service(server->host(), server->port(), again).approve(packet(packetRows(zs)), "OP1");
    ASSERT_TRUE(b.ok) << b.message.toStdString();
    reconnect();
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM REDUCAOZ WHERE IDSTATUS = 'A'").toInt(), n);
}

ZEL_ON_BOTH_DATABASES(LostConnection);
