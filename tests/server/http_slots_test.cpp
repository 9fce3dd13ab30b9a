// Hostile clients and the server's slots, budget and memory: a flood of TLS handshakes,
// sign-on heads whose bodies never come, one address taking every slot, answers nobody
// reads, bodies stopped short, one operator filling the request budget.
#include "LimitsCase.h"
#include "TestCertificates.h"

#include <QDir>
#include <QElapsedTimer>
#include <QThread>

#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>

using namespace zeltest;
using zrpc::Arg;

namespace {

// TCP connections that connect and then say nothing, opened without waiting for each.
class SilentFlood {
public:
    explicit SilentFlood(quint16 port) : port_(port)
    {
        rlimit files{};
        if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
            files.rlim_cur = files.rlim_max;
            setrlimit(RLIMIT_NOFILE, &files);
        }
    }
    ~SilentFlood() { close(); }
    void open(int n)
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port_);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        for (int i = 0; i < n; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (fd < 0)
                break;
            ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
            fds_.push_back(fd);
        }
    }
    void close()
    {
        for (int fd : fds_)
            ::close(fd);
        fds_.clear();
    }
    size_t size() const { return fds_.size(); }

private:
    quint16 port_;
    std::vector<int> fds_;
};

class Slots : public Limits {
protected:
    // A sign-on through the rpc client over TLS; its time in ms, or -1 when it failed.
    qint64 timedTlsSignOn(const QString& caFile)
    {
        zrpc::HttpOptions o;
        o.tls = true;
        o.caFile = caFile;
        zrpc::Client c(zrpc::makeHttpTransport(o));
        c.setEndpoint(QStringLiteral("127.0.0.1"), server->port());
        c.setTimeouts(5000, 10000);
        QElapsedTimer clock;
        clock.start();
        try {
            const zrpc::Reply r = c.call(QStringLiteral("Session"), QStringLiteral("Login"),
                                         {Arg::Text(seed::kAdmin), Arg::Text(seed::kPassword)});
            return readAnswer(r.answer).ok ? clock.elapsed() : -1;
        } catch (const std::exception&) {
            return -1;
        }
    }
    QByteArray metrics()
    {
        return server->rawHttp("GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n", 5000);
    }
    static QByteArray bigBodyHead(const QString& token, qint64 length)
    {
        return "POST /rpc/ZEL97100.rdmAprvReducZ HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
               "Authorization: Bearer "
               + token.toLatin1() + "\r\nContent-Length: " + QByteArray::number(length) + "\r\n\r\n";
    }
};

} // namespace

TEST_P(Slots, HonestClientsSignOnOverTlsWhileIdleConnectionsFloodTheListener)
{
    const TestCertificates certs = makeTestCertificates(QDir(server->dir()).filePath(QStringLiteral("tls")));
    server->seedSmall();
    server->start({QStringLiteral("--tls-cert"), certs.serverCert, QStringLiteral("--tls-key"), certs.serverKey});
    // A sign-on costs its argon2id and whatever the machine's load adds: the bound is 1 s, or
    // three times an unflooded sign-on on a machine that busy.
    qint64 alone = 0;
    for (int i = 0; i < 3; ++i) {
        const qint64 t = timedTlsSignOn(certs.caCert);
        ASSERT_GE(t, 0);
        alone = std::max(alone, t);
    }
    const qint64 bound = std::max<qint64>(1000, 3 * alone);
    // 1,000 connections that never start their handshake, renewed every 5 s (Qt's listener
    // stopped accepting at 30 of them, for as long as each took to time out).
    SilentFlood flood(server->port());
    flood.open(1000);
    ASSERT_EQ(flood.size(), 1000u);
    QElapsedTimer clock;
    clock.start();
    qint64 renewedAt = 0;
    std::vector<qint64> times;
    while (clock.elapsed() < 12000) {
        if (clock.elapsed() - renewedAt >= 5000) {
            flood.close();
            flood.open(1000);
            renewedAt = clock.elapsed();
        }
        QThread::msleep(300);
        times.push_back(timedTlsSignOn(certs.caCert));
    }
    ASSERT_GE(times.size(), 8u);
    std::printf("flooded TLS sign-ons: %zu, slowest %lld ms (unflooded %lld ms)\n", times.size(),
                static_cast<long long>(*std::max_element(times.begin(), times.end())), static_cast<long long>(alone));
    for (size_t i = 0; i < times.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_GE(times[i], 0) << "sign-on failed";
        EXPECT_LT(times[i], bound) << "unflooded: " << alone << " ms";
    }
    // The handshakes that never came were closed at their own deadline.
    const QByteArray m = server->rawHttp("GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n", 5000);
    EXPECT_TRUE(m.isEmpty() || m.contains("reason=\"handshake\""));
}

TEST_P(Slots, SignOnHeadsWhoseBodiesNeverComeAreNotCallsYet)
{
    startSeeded({QStringLiteral("--max-connections"), QStringLiteral("40"), QStringLiteral("--head-timeout-ms"),
                 QStringLiteral("1500")});
    const QByteArray head = "POST /rpc/Session HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                            "Content-Length: 300\r\n\r\n{\"jsonrpc\"";
    std::vector<std::unique_ptr<Raw>> waiting;
    for (int i = 0; i < 60; ++i) {
        waiting.push_back(std::make_unique<Raw>(server->port()));
        waiting.back()->send(head);
    }
    QThread::msleep(200);
    // Every slot holds such a head: honest sign-ons take their slots, at once.
    int signedOn = 0;
    for (int i = 0; i < 20; ++i) {
        try {
            signedOn += server->login(seed::kAdmin, seed::kPassword).isEmpty() ? 0 : 1;
        } catch (const std::exception&) {
        }
    }
    EXPECT_EQ(signedOn, 20);
    // A body that does not come is cut at its own deadline, well before a body's minimum rate
    // would (300 bytes at 100 KiB/s after the head time).
    Raw late(server->port());
    late.send(head);
    const QByteArray answer = late.readUntilClosed(4000);
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 408")) << answer.toStdString();
    EXPECT_TRUE(goodCallWorks());
}

TEST_P(Slots, OneAddressHoldsAtMostItsCapOfConnections)
{
    startSeeded({QStringLiteral("--max-connections-per-address"), QStringLiteral("5")});
    std::vector<std::unique_ptr<Raw>> idle;
    for (int i = 0; i < 8; ++i) {
        idle.push_back(std::make_unique<Raw>(server->port()));
        QThread::msleep(20);
    }
    QThread::msleep(200);
    int open = 0;
    for (auto& r : idle) {
        r->readUntilClosed(50);
        open += r->connected() ? 1 : 0;
    }
    // The newest five stay; the oldest made way for them.
    EXPECT_EQ(open, 5);
    EXPECT_FALSE(idle.front()->connected());
    EXPECT_TRUE(idle.back()->connected());
    EXPECT_TRUE(goodCallWorks());
}

TEST_P(Slots, AnswersNobodyReadsWaitOnDiskAndTheirConnectionsAreClosedAfterTheIdleTime)
{
    server->seedSmall();
    growClosings(12);
    server->start({QStringLiteral("--workers"), QStringLiteral("1"), QStringLiteral("--answer-memory-bytes"),
                   QStringLiteral("8388608"), QStringLiteral("--idle-timeout-ms"), QStringLiteral("3000")});
    const QString t = server->login(seed::kAdmin, seed::kPassword);
    // One answer taken whole: its size, and the memory a call of it costs.
    Raw reader(server->port());
    reader.send(rpcRequest(QStringLiteral("ZEL97100.rdmAprvReducZ"), bigCallBody(), t));
    const QByteArray first = reader.readAtLeast(1, 30000);
    const qsizetype lengthAt = first.indexOf("Content-Length: ");
    ASSERT_GT(lengthAt, 0);
    const qint64 length = first.mid(lengthAt + 16, first.indexOf("\r\n", lengthAt) - lengthAt - 16).toLongLong();
    const QByteArray whole = reader.readAtLeast(first.indexOf("\r\n\r\n") + 4 + length, 30000);
    ASSERT_EQ(whole.size(), first.indexOf("\r\n\r\n") + 4 + length);
    const qint64 answerMiB = length >> 20;
    ASSERT_GE(answerMiB, 8) << "the grown closings make an answer of " << length << " bytes";
    const qint64 before = peakMiB(server->pid());

    // Twelve clients that never read theirs: the server once kept every one in memory (twice).
    std::vector<std::unique_ptr<Raw>> deaf;
    for (int i = 0; i < 12; ++i) {
        deaf.push_back(std::make_unique<Raw>(server->port()));
        deaf.back()->s.setReadBufferSize(64 * 1024);
        deaf.back()->send(rpcRequest(QStringLiteral("ZEL97100.rdmAprvReducZ"), bigCallBody(), t));
    }
    for (auto& d : deaf)
        d->s.waitForReadyRead(30000);
    // Spooled answers come back whole and the same.
    Raw again(server->port());
    again.send(rpcRequest(QStringLiteral("ZEL97100.rdmAprvReducZ"), bigCallBody(), t));
    const QByteArray second = again.readAtLeast(whole.size(), 30000);
    EXPECT_EQ(second.size(), whole.size());
    EXPECT_TRUE(second.endsWith("}}"));
    const qint64 after = peakMiB(server->pid());
    EXPECT_LT(after - before, 2 * answerMiB + 32) << "peak " << before << " -> " << after << " MiB, answers of "
                                                  << answerMiB << " MiB";

    // Clients that take nothing for the idle time lose their connections.
    QThread::msleep(4500);
    const QByteArray m = metrics();
    EXPECT_TRUE(m.contains("appserver_connections_closed_total{reason=\"stalled\"}")) << m.toStdString();
    EXPECT_FALSE(server->login(seed::kAdmin, seed::kPassword).isEmpty());
}

TEST_P(Slots, AStopWaitsForAnAnswerNotTakenOnlyWithinItsGraceAndNamesIt)
{
    server->seedSmall();
    growClosings(12);
    server->start({QStringLiteral("--stop-grace-ms"), QStringLiteral("3000"), QStringLiteral("--head-timeout-ms"),
                   QStringLiteral("500")});
    Raw big(server->port());
    big.s.setReadBufferSize(64 * 1024);
    // Spaces after the colons, as Python's json module writes them.
    big.send(rpcRequest(QStringLiteral("ZEL97100.rdmAprvReducZ"),
                        "{\"jsonrpc\": \"2.0\", \"id\": 3, \"method\": \"GetReducZ\", \"params\": [\"T\", \"T\", 45352, "
                        "60000, \"\", \"\", \"T\", \"T\", \"T\", \"T\"]}",
                        server->login(seed::kAdmin, seed::kPassword)));
    ASSERT_FALSE(big.readAtLeast(1, 30000).isEmpty());
    QElapsedTimer clock;
    clock.start();
    server->terminate();
    // The answer was once dropped a second after the stop began, and the server said 0.
    EXPECT_EQ(server->waitForExit(15000), 1);
    EXPECT_GE(clock.elapsed(), 2500);
    EXPECT_TRUE(server->serverLog().contains(QStringLiteral("ZEL97100.rdmAprvReducZ/GetReducZ (resposta não entregue")))
        << server->serverLog().right(500).toStdString();
}

TEST_P(Slots, ABodyStoppedShortIsCutWithinTheHeadTime)
{
    startSeeded({QStringLiteral("--head-timeout-ms"), QStringLiteral("1000")});
    // 200 MiB announced at the minimum rate of 100 KiB/s would once have had 34 minutes.
    Raw stopped(server->port());
    stopped.send(bigBodyHead(token, 200 << 20) + "{" + QByteArray(100000, ' '));
    QElapsedTimer clock;
    clock.start();
    const QByteArray answer = stopped.readUntilClosed(6000);
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 408")) << answer.left(300).toStdString();
    EXPECT_LT(clock.elapsed(), 3000);
}

TEST_P(Slots, OneOperatorHoldsAtMostHalfOfTheRequestBudget)
{
    startSeeded({QStringLiteral("--max-request-bytes"), QStringLiteral("8388608"), QStringLiteral("--request-budget-bytes"),
                 QStringLiteral("33554432")});
    const QByteArray part = "{" + QByteArray(7 << 20, ' ');
    std::vector<std::unique_ptr<Raw>> mine;
    for (int i = 0; i < 3; ++i) {
        mine.push_back(std::make_unique<Raw>(server->port()));
        mine.back()->send(bigBodyHead(token, 8 << 20) + part);
        mine.back()->readAtLeast(1, 1000);   // lets it go out
    }
    // Two bodies of 7 MiB fit the operator's share of 16 MiB; the third does not.
    const QByteArray third = mine[2]->readUntilClosed(5000);
    EXPECT_TRUE(third.startsWith("HTTP/1.1 503")) << third.left(300).toStdString();
    EXPECT_TRUE(third.contains("envios grandes")) << third.left(300).toStdString();
    EXPECT_TRUE(mine[0]->connected());
    EXPECT_TRUE(mine[1]->connected());
    // Another operator's large body and everyone's small calls still pass.
    const QString other = server->login(seed::kBound, seed::kPassword);
    Raw theirs(server->port());
    theirs.send(bigBodyHead(other, 8 << 20) + part);
    EXPECT_TRUE(theirs.readAtLeast(1, 1000).isEmpty()) << "refused while under its share";
    EXPECT_TRUE(theirs.connected());
    const QByteArray health = server->rawHttp("GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n", 2000);
    EXPECT_TRUE(health.startsWith("HTTP/1.1 200")) << health.toStdString();
    EXPECT_TRUE(goodCallWorks());
}

INSTANTIATE_TEST_SUITE_P(Backends, Slots, ::testing::Values(Db::SQLite), dbName);
