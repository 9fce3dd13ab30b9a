// The network side under load and abuse, on a real server: pipelined requests, framing
// faults over the wire, silent and slow connections, bodies that trickle, the stop during a
// large call, the log line, the metrics. The behaviour does not depend on the database, so
// these run on SQLite only.
#include "LimitsCase.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTcpSocket>
#include <QThread>

#include <memory>

using namespace zeltest;
using zrpc::Arg;


TEST_P(Limits, PipelinedRequestsAreAnsweredInOrderWithoutRecursion)
{
    startSeeded();
    {
        // 20,000 requests in one send once overflowed the stack of the server.
        Raw raw(server->port());
        QByteArray many;
        for (int i = 0; i < 20000; ++i)
            many += kHealth;
        many += "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
        raw.send(many);
        const QByteArray answers = raw.readUntilClosed(60000);
        EXPECT_EQ(countOf(answers, "HTTP/1.1 200 OK"), 20001);
        EXPECT_EQ(countOf(answers, "{\"status\":\"ok\"}"), 20001);
    }
    {
        // Calls that go to the workers and answers given at once keep their order.
        Raw raw(server->port());
        raw.send(rpcRequest(QStringLiteral("Session"), loginBody(seed::kAdmin, QStringLiteral("errada"))) + kHealth
                 + rpcRequest(QStringLiteral("Session"), loginBody(seed::kAdmin, seed::kPassword)) + kHealth
                 + "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
        const QByteArray answers = raw.readUntilClosed(20000);
        const qsizetype refused = answers.indexOf("Operador ou senha");
        const qsizetype health = answers.indexOf("{\"status\":\"ok\"}");
        const qsizetype signedOn = answers.indexOf("\"token\"");
        EXPECT_GE(refused, 0);
        EXPECT_GT(health, refused);
        EXPECT_GT(signedOn, health);
        EXPECT_EQ(countOf(answers, "HTTP/1.1 200 OK"), 5);
    }
    EXPECT_TRUE(goodCallWorks());
}

TEST_P(Limits, FramingFaultsAreRefusedAndCloseTheConnection)
{
    startSeeded();
    const QByteArray rpc = "POST /rpc/Session HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n";
    struct Case {
        const char* name;
        QByteArray request;
        const char* status;
    } cases[] = {
        {"two lengths", rpc + "Content-Length: 2\r\nContent-Length: 43\r\n\r\n{}" + kHealth, "400"},
        {"length and chunked", rpc + "Content-Length: 2\r\nTransfer-Encoding: chunked\r\n\r\n{}" + kHealth, "400"},
        {"plus sign", rpc + "Content-Length: +2\r\n\r\n{}" + kHealth, "400"},
        {"obs-fold", rpc + "X-A: b\r\n c\r\nContent-Length: 2\r\n\r\n{}" + kHealth, "400"},
        {"bare CR", rpc + "X-A: b\rContent-Length: 2\r\n\r\n{}" + kHealth, "400"},
        {"health with a body", "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 43\r\n\r\n" + kHealth, "400"},
        {"health with chunked, identity",
         "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked, identity\r\n\r\n0\r\n\r\n" + kHealth, "400"},
        {"foreign host", "GET /health HTTP/1.1\r\nHost: evil.example\r\n\r\n" + kHealth, "403"},
        {"web page", rpc + "Origin: http://evil.example\r\nContent-Length: 2\r\n\r\n{}" + kHealth, "403"},
        {"not json", "POST /rpc/Session HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/plain\r\nContent-Length: 2\r\n\r\n{}",
         "415"},
        {"large body without a session",
         "POST /rpc/ZEL97100.rdmAprvReducZ HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
         "Content-Length: 200000\r\n\r\n" + QByteArray(200000, ' '), "413"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Raw raw(server->port());
        raw.send(c.request);
        const QByteArray answer = raw.readUntilClosed(5000);
        EXPECT_TRUE(answer.startsWith("HTTP/1.1 " + QByteArray(c.status))) << answer.left(200).toStdString();
        EXPECT_EQ(countOf(answer, "HTTP/1.1 "), 1) << "the bytes after a bad head were read as a request";
        EXPECT_TRUE(answer.contains("Connection: close"));
        EXPECT_TRUE(answer.contains("\"message\":"));
        EXPECT_FALSE(raw.connected());
    }
    EXPECT_TRUE(goodCallWorks());
}

TEST_P(Limits, SilentAndTricklingConnectionsDoNotLockOthersOut)
{
    startSeeded({QStringLiteral("--max-connections"), QStringLiteral("40"), QStringLiteral("--head-timeout-ms"),
                 QStringLiteral("1500")});
    std::vector<std::unique_ptr<Raw>> silent, trickling;
    for (int i = 0; i < 50; ++i)
        silent.push_back(std::make_unique<Raw>(server->port()));
    for (int i = 0; i < 50; ++i) {
        trickling.push_back(std::make_unique<Raw>(server->port()));
        trickling.back()->send("POST /rpc/Session HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    }
    const auto trickle = [&] {
        for (auto& t : trickling) {
            if (t->connected())
                t->send("X");
            if (t->s.waitForReadyRead(1))   // keep what comes: a reset later may drop it
                t->got += t->s.readAll();
        }
    };
    for (int i = 0; i < 3; ++i) {
        QThread::msleep(200);
        trickle();
    }
    // Every slot is taken by now: a normal client is served all the same, at once.
    const QByteArray health = server->rawHttp("GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n", 1000);
    EXPECT_TRUE(health.startsWith("HTTP/1.1 200 OK")) << health.toStdString();
    EXPECT_TRUE(goodCallWorks());

    // A head that keeps trickling in is cut at its deadline all the same.
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 2500) {
        QThread::msleep(200);
        trickle();
    }
    int timedOut = 0, open = 0;
    for (auto& t : trickling) {
        const QByteArray got = t->readUntilClosed(200);
        timedOut += got.startsWith("HTTP/1.1 408") && got.contains("a tempo") ? 1 : 0;
        open += t->connected() ? 1 : 0;
    }
    EXPECT_EQ(open, 0);
    EXPECT_GT(timedOut, 0);
    EXPECT_TRUE(goodCallWorks());
}

TEST_P(Limits, BodiesCountAsTheyArriveAndMustKeepAMinimumRate)
{
    startSeeded({QStringLiteral("--min-body-rate"), QStringLiteral("1000000"), QStringLiteral("--head-timeout-ms"),
                 QStringLiteral("500")});
    // Six bodies of 200 MiB announced (more than the whole budget) and one byte sent each:
    // what has arrived is what counts, so others are still served.
    std::vector<std::unique_ptr<Raw>> announced;
    for (int i = 0; i < 6; ++i) {
        announced.push_back(std::make_unique<Raw>(server->port()));
        announced.back()->send("POST /rpc/ZEL97100.rdmAprvReducZ HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
                               "application/json\r\nAuthorization: Bearer "
                               + token.toLatin1() + "\r\nContent-Length: 209715200\r\n\r\n{");
    }
    QThread::msleep(100);
    EXPECT_TRUE(goodCallWorks());

    // A body that crawls is cut once the time for its length at the minimum rate is over.
    Raw slow(server->port());
    slow.send("POST /rpc/ZEL97100.rdmAprvReducZ HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
              "Authorization: Bearer " + token.toLatin1() + "\r\nContent-Length: 1000000\r\n\r\n{");
    QElapsedTimer clock;
    clock.start();
    while (slow.connected() && clock.elapsed() < 5000) {
        QThread::msleep(100);
        slow.send(" ");
        slow.s.waitForReadyRead(1);
        slow.got += slow.s.readAll();
    }
    slow.readUntilClosed(500);
    EXPECT_TRUE(slow.got.startsWith("HTTP/1.1 408")) << slow.got.toStdString();
    EXPECT_TRUE(slow.got.contains("devagar"));
    EXPECT_TRUE(goodCallWorks());
}

TEST_P(Limits, ALargeBodyIsReadOnlyOnceItsSessionIsFoundGood)
{
    startSeeded();
    const QByteArray head = "POST /rpc/ZEL97100.rdmAprvReducZ HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
                            "application/json\r\nAuthorization: Bearer ";
    {
        // 50 MB announced with a token that is no session: refused from the head and the
        // first bytes, long before the body could arrive.
        Raw raw(server->port());
        raw.send(head + "nao-e-sessao\r\nContent-Length: 52428800\r\n\r\n" + QByteArray(300000, ' '));
        const QByteArray answer = raw.readUntilClosed(5000);
        EXPECT_TRUE(answer.startsWith("HTTP/1.1 401")) << answer.left(300).toStdString();
        EXPECT_TRUE(answer.contains("Sess\xc3\xa3o inv\xc3\xa1lida")) << answer.toStdString();
        EXPECT_FALSE(raw.connected());
    }
    {
        // A good session's large call goes through, its body arriving in two parts.
        const QByteArray body = "{\"jsonrpc\":\"2.0\",\"id\":4,\"method\":\"GetReducZ\",\"params\":[\"T\",\"T\",45352,45354,"
                                "\"\",\"\",\"T\",\"T\",\"T\",\"T\"]"
                                + QByteArray(200000, ' ') + "}";
        const QByteArray request = head + token.toLatin1() + "\r\nContent-Length: " + QByteArray::number(body.size())
                                   + "\r\nConnection: close\r\n\r\n" + body;
        Raw raw(server->port());
        raw.send(request.left(100000));
        QThread::msleep(100);
        raw.send(request.mid(100000));
        const QByteArray answer = raw.readUntilClosed(10000);
        EXPECT_TRUE(answer.startsWith("HTTP/1.1 200 OK")) << answer.left(300).toStdString();
        EXPECT_TRUE(answer.contains("\"status\":\"ok\"")) << answer.left(300).toStdString();
    }
    EXPECT_TRUE(goodCallWorks());
}

TEST_P(Limits, WhatAClientSendsWhileItsCallRunsWaitsOutsideTheServer)
{
    server->seedSmall();
    growClosings(11);
    server->start({QStringLiteral("--workers"), QStringLiteral("1")});
    const QString t = server->login(seed::kAdmin, seed::kPassword);
    const qint64 before = peakMiB(server->pid());
    // A call of a few hundred milliseconds, then up to 300 MB more on the same connection
    // while it runs.
    Raw raw(server->port());
    raw.send(rpcRequest(QStringLiteral("ZEL97100.rdmAprvReducZ"), bigCallBody(), t));
    const QByteArray junk(1 << 20, 'x');
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < 300 && clock.elapsed() < 3000; ++i) {
        raw.s.write(junk);
        while (raw.s.bytesToWrite() > (8 << 20) && clock.elapsed() < 3000)
            raw.s.waitForBytesWritten(20);
    }
    raw.readAtLeast(1, 10000);
    const qint64 after = peakMiB(server->pid());
    ASSERT_GT(before, 0);
    // The server once took in everything that came while the call ran (about 45 MiB here).
    EXPECT_LT(after - before, 16) << "peak " << before << " -> " << after << " MiB";
    EXPECT_TRUE(raw.got.startsWith("HTTP/1.1 200 OK")) << raw.got.left(300).toStdString();
}

TEST_P(Limits, StopDeliversTheWholeAnswerOfARunningCallAndRefusesNewOnes)
{
    server->seedSmall();
    growClosings(12);   // 40,960 closings: an answer of many megabytes
    server->start();
    Raw big(server->port());
    big.send(rpcRequest(QStringLiteral("ZEL97100.rdmAprvReducZ"), bigCallBody(),
                        server->login(seed::kAdmin, seed::kPassword)));
    // The answer has started: its head is here, most of it is still in the server.
    const QByteArray start = big.readAtLeast(1, 30000);
    ASSERT_TRUE(start.startsWith("HTTP/1.1 200 OK")) << start.left(300).toStdString();
    server->terminate();
    QThread::msleep(200);

    // Meanwhile a new call is refused with 503.
    const QByteArray refused = server->rawHttp(rpcRequest(QStringLiteral("Session"), loginBody(seed::kAdmin, seed::kPassword)),
                                               5000);
    EXPECT_TRUE(refused.startsWith("HTTP/1.1 503")) << refused.left(300).toStdString();
    EXPECT_TRUE(refused.contains("encerrando"));

    const QByteArray whole = big.readUntilClosed(30000);
    const qsizetype headEnd = whole.indexOf("\r\n\r\n");
    ASSERT_GT(headEnd, 0);
    const qsizetype lengthAt = whole.indexOf("Content-Length: ");
    const qint64 length = whole.mid(lengthAt + 16, whole.indexOf("\r\n", lengthAt) - lengthAt - 16).toLongLong();
    EXPECT_GT(length, 4 << 20);
    EXPECT_EQ(whole.size() - headEnd - 4, length);
    EXPECT_TRUE(whole.endsWith("}}"));
    EXPECT_EQ(server->waitForExit(15000), 0);
}

TEST_P(Limits, StopGivesUpAfterItsGraceAndNamesWhatWasLeft)
{
    server->seedSmall();
    growClosings(12);
    server->start({QStringLiteral("--stop-grace-ms"), QStringLiteral("500")});
    Raw big(server->port());
    big.send(rpcRequest(QStringLiteral("ZEL97100.rdmAprvReducZ"), bigCallBody(),
                        server->login(seed::kAdmin, seed::kPassword)));
    ASSERT_FALSE(big.readAtLeast(1, 30000).isEmpty());
    // This client never reads the rest.
    server->terminate();
    EXPECT_EQ(server->waitForExit(10000), 1);
    EXPECT_TRUE(server->serverLog().contains(QStringLiteral("ZEL97100.rdmAprvReducZ/GetReducZ"))) << server->serverLog().right(500).toStdString();
}

TEST_P(Limits, LogLinesCannotBeForgedAndFailedSignOnsSaySo)
{
    startSeeded();
    const QString forged = QStringLiteral("X\n2024-01-01T00:00:00.000 call method=Login operator=ADMIN rows=1 ms=1 status=ok");
    server->post(QStringLiteral("Session"), loginBody(forged, QStringLiteral("errada")));
    const QStringList lines = server->serverLog().split(QLatin1Char('\n'));
    int refusedLines = 0;
    for (const QString& line : lines) {
        EXPECT_FALSE(line.startsWith(QStringLiteral("2024-01-01"))) << line.toStdString();
        if (line.contains(QStringLiteral("method=Login operator=X\\x0a")))
            refusedLines += line.endsWith(QStringLiteral(" status=refused address=127.0.0.1")) ? 1 : 100;
    }
    EXPECT_EQ(refusedLines, 1);
    // The fixture's own sign-on was a good one.
    EXPECT_TRUE(server->serverLog().contains(QStringLiteral("method=Login operator=ADMIN rows=1")));
}

TEST_P(Limits, MetricsCountCallsErrorsAndSessions)
{
    startSeeded();
    ASSERT_TRUE(goodCallWorks());
    EXPECT_THROW(call(QStringLiteral("GetReducZ"), {}), zrpc::RpcError);
    const QByteArray m = server->rawHttp("GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n", 5000);
    EXPECT_TRUE(m.startsWith("HTTP/1.1 200 OK")) << m.left(200).toStdString();
    EXPECT_TRUE(m.contains("Content-Type: text/plain; version=0.0.4"));
    EXPECT_TRUE(m.contains("appserver_calls_total{method=\"GetReducZ\"} 2\n"));
    EXPECT_TRUE(m.contains("appserver_call_errors_total{method=\"GetReducZ\"} 1\n"));
    EXPECT_TRUE(m.contains("appserver_calls_total{method=\"Login\"} 1\n"));
    EXPECT_TRUE(m.contains("appserver_call_duration_seconds_count{method=\"GetReducZ\"} 2\n"));
    EXPECT_TRUE(m.contains("appserver_call_duration_seconds_bucket{method=\"GetReducZ\",le=\"+Inf\"} 2\n"));
    EXPECT_TRUE(m.contains("appserver_open_sessions 1\n"));
}

INSTANTIATE_TEST_SUITE_P(Backends, Limits, ::testing::Values(Db::SQLite), dbName);
