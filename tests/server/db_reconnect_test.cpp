// The database going away under a running server: PostgreSQL ends the server's connections
// (pg_terminate_backend) or restarts; the server must answer again without being restarted,
// the sign-on and the session check included.
#include "ServerCase.h"

#include <QElapsedTimer>
#include <QTcpSocket>
#include <QThread>

#include <memory>

using namespace zeltest;

namespace {

class DbReconnect : public ServerCase {
protected:
    void SetUp() override
    {
        ServerCase::SetUp();
        if (!IsSkipped())
            startSeeded({QStringLiteral("--db-reconnect-ms"), QStringLiteral("200")});
    }
    int closings()
    {
        const Answer a = service(QStringLiteral("GetReducZ"),
                                 criteria("T", "T", seed::kDay1, seed::kDay3, "", "", "T", "T", "T", "T"));
        EXPECT_TRUE(a.ok) << a.message.toStdString();
        return a.ok ? load(a.data, zel::data::layouts::cdsReducaoZ())->recordCount() : -1;
    }
    // Signs on until it works; the milliseconds it took (-1: not within the limit).
    qint64 signOnWithin(int limitMs)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < limitMs) {
            try {
                client.setToken(server->login(seed::kAdmin, seed::kPassword));
                return clock.elapsed();
            } catch (const std::runtime_error&) {
                QThread::msleep(50);
            }
        }
        return -1;
    }
};

} // namespace

TEST_P(DbReconnect, CallsSucceedRightAfterTheConnectionsAreTerminated)
{
    ASSERT_EQ(closings(), seed::kClosings);
    // Every worker's connection dies while idle; each path meets a dead connection first.
    EXPECT_GE(sharedPgCluster()->terminateBackends(server->backend()), 1);
    EXPECT_NO_THROW(client.setToken(server->login(seed::kAdmin, seed::kPassword))) << "sign-on";
    EXPECT_GE(sharedPgCluster()->terminateBackends(server->backend()), 1);
    EXPECT_EQ(closings(), seed::kClosings) << "session check and service method";
    for (int i = 0; i < 6; ++i) {   // the other workers, whichever takes the call
        sharedPgCluster()->terminateBackends(server->backend());
        EXPECT_EQ(closings(), seed::kClosings) << "call " << i;
    }
    EXPECT_TRUE(server->serverLog().contains(QStringLiteral("database connection lost")));
}

TEST_P(DbReconnect, WhileTheDatabaseIsDownCallsAreRefusedAtOnceThenServedWithinSeconds)
{
    sharedPgCluster()->stop();
    QElapsedTimer clock;
    clock.start();
    try {
        server->login(seed::kAdmin, seed::kPassword);
        ADD_FAILURE() << "sign-on accepted with the database down";
    } catch (const std::runtime_error& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("Banco de dados indisponível"))) << e.what();
    }
    try {
        call(QStringLiteral("GetReducZ"), criteria("T", "T", seed::kDay1, seed::kDay3, "", "", "T", "T", "T", "T"));
        ADD_FAILURE() << "call accepted with the database down";
    } catch (const zrpc::RpcError& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("Banco de dados indisponível"))) << e.what();
    }
    const QByteArray ready = "GET /ready HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    const QByteArray down = server->rawHttp(ready, 5000);
    EXPECT_TRUE(down.startsWith("HTTP/1.1 503")) << down.toStdString();
    EXPECT_TRUE(down.contains("Banco de dados indispon\xc3\xadvel")) << down.toStdString();
    EXPECT_LT(clock.elapsed(), 5000) << "refusals must not wait for the database";

    sharedPgCluster()->start();
    const qint64 ms = signOnWithin(10000);
    EXPECT_GE(ms, 0) << "no sign-on within 10 s of the database coming back";
    EXPECT_LT(ms, 3000);
    // Checks at once reach every worker: one whose check found its connection dead opens it
    // again before its next job (it once answered 503 for good).
    int lastRound = 0;
    for (int round = 0; round < 4; ++round) {
        std::vector<std::unique_ptr<QTcpSocket>> checks;
        for (int i = 0; i < 12; ++i) {
            checks.push_back(std::make_unique<QTcpSocket>());
            checks.back()->connectToHost(QStringLiteral("127.0.0.1"), server->port());
            checks.back()->waitForConnected(2000);
            checks.back()->write(ready);
            checks.back()->flush();
        }
        lastRound = 0;
        for (auto& s : checks) {
            QByteArray got;
            while (s->waitForReadyRead(3000))
                got += s->readAll();
            lastRound += got.endsWith("{\"status\":\"ready\"}") ? 1 : 0;
        }
        QThread::msleep(100);
    }
    EXPECT_EQ(lastRound, 12);
    EXPECT_EQ(closings(), seed::kClosings);
}

TEST_P(DbReconnect, ARestartOfTheDatabaseIsRiddenOut)
{
    sharedPgCluster()->restart();
    const qint64 ms = signOnWithin(10000);
    EXPECT_GE(ms, 0);
    EXPECT_LT(ms, 3000);
    EXPECT_EQ(closings(), seed::kClosings);
}

INSTANTIATE_TEST_SUITE_P(Backends, DbReconnect, ::testing::Values(Db::PostgreSQL), dbName);
