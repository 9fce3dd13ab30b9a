// The HTTP transport against scripted sockets in the test's own thread: the client's local
// event loop drives both ends. Every transport failure must be a clear RpcError.
#include "dataset/JsonScan.h"
#include "rpc/RpcClient.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

using namespace zrpc;

namespace {

// The id is 1 because a new client numbers its first call 1; this body therefore answers only that
// first call.
const QByteArray kOkBody = "{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{\"answer\":{\"status\":\"ok\",\"data\":null}}}";

// Each extra header must bring its own line ending, since the blank line that ends the head is
// added straight after them. The length is counted in bytes of the body.
QByteArray httpOk(const QByteArray& body, const QByteArray& extraHeaders = {})
{
    return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size())
           + "\r\n" + extraHeaders + "\r\n" + body;
}

// Answers each complete request with what the script returns (empty: never answers).
class ScriptedServer : public QObject {
public:
    // Default: a well-formed answer carrying the request's id.
    std::function<QByteArray(const QByteArray& request)> script = [](const QByteArray& request) {
        // The 4 skips the blank line that separates head and body.
        const QByteArray body = request.mid(request.indexOf("\r\n\r\n") + 4);
        // The id is copied as raw JSON text, so a number goes back as a number. A client that
        // makes several calls needs this, because a reply with another id is refused.
        const QByteArray id = zds::json::trimmed(zds::json::member(body, "id")).toByteArray();
        return httpOk("{\"jsonrpc\":\"2.0\",\"id\":" + id + ",\"result\":{\"answer\":{\"status\":\"ok\",\"data\":null}}}");
    };
    // Read when the answer is sent, so a test can switch it between calls on the same server.
    bool closeAfterAnswer = false;
    // Milliseconds between a complete request and its answer; 0 answers inside the read handler.
    int delayMs = 0;
    int connections = 0;
    // Whole requests, head and body, in order of arrival. Each is stored before the script runs,
    // so requests that get no answer are listed too.
    QList<QByteArray> requests;

    ScriptedServer()
    {
        // Port 0 lets the system choose a free port, which port() then reports.
        server_.listen(QHostAddress::LocalHost, 0);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            // One signal can stand for several waiting connections, so the queue is emptied each
            // time.
            while (QTcpSocket* s = server_.nextPendingConnection()) {
                ++connections;
                // Each connection needs its own buffer that outlives this handler. It is freed
                // when the socket is destroyed, and the socket deletes itself once disconnected.
                auto* buffer = new QByteArray;
                connect(s, &QObject::destroyed, [buffer] { delete buffer; });
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
                connect(s, &QTcpSocket::readyRead, this, [this, s, buffer] {
                    *buffer += s->readAll();
                    // A request can arrive in pieces. Until the blank line and the whole body are
                    // there, the handler returns and the next readyRead continues with the same
                    // buffer.
                    const qsizetype end = buffer->indexOf("\r\n\r\n");
                    if (end < 0)
                        return;
                    // Only the search uses the lower-case copy; the position found is valid in the
                    // original buffer as well.
                    const qsizetype lenAt = buffer->toLower().indexOf("content-length:");
                    // 15 is the length of "content-length:", so the slice runs from after the
                    // colon to the end of that line. A request without the field is taken to have
                    // no body.
                    const qsizetype length = lenAt < 0 ? 0 : buffer->mid(lenAt + 15, buffer->indexOf("\r\n", lenAt) - lenAt - 15).trimmed().toLongLong();
                    if (buffer->size() < end + 4 + length)
                        return;
                    const QByteArray request = buffer->left(end + 4 + length);
                    // Removing the request lets the next one on a kept connection start at the
                    // front of the buffer.
                    buffer->remove(0, end + 4 + length);
                    requests << request;
                    const QByteArray answer = script(request);
                    if (answer.isEmpty())
                        return;
                    // The answer is captured by value because a delayed send runs after this
                    // handler has returned.
                    const auto send = [this, s, answer] {
                        // disconnectFromHost lets the written bytes go out before it closes, so
                        // the answer is not cut short.
                        s->write(answer);
                        if (closeAfterAnswer)
                            s->disconnectFromHost();
                    };
                    // The socket is the timer's context: if the client has gone and the socket is
                    // destroyed, the send is dropped instead of using a dead pointer.
                    if (delayMs > 0)
                        QTimer::singleShot(delayMs, s, send);
                    else
                        send();
                });
            }
        });
    }
    quint16 port() const { return server_.serverPort(); }
    // QTcpServer makes the accepted sockets its children, so this finds the connections that still
    // exist without a list of its own.
    QList<QTcpSocket*> peers() const { return server_.findChildren<QTcpSocket*>(); }

private:
    QTcpServer server_;
};

Client clientFor(quint16 port, int readMs = 5000)
{
    Client c;
    c.setEndpoint(QStringLiteral("127.0.0.1"), port);
    c.setTimeouts(2000, readMs);
    return c;
}

// Returns an empty string when the call succeeds. The callers then search it for a text, find
// nothing and fail, so an unexpected success does not pass unnoticed. Exceptions of other types
// are not caught here.
std::string errorOf(Client& c)
{
    try {
        c.call(QStringLiteral("ZEL97100.rdmAprvReducZ"), QStringLiteral("M"), {Arg::Text(QStringLiteral("x"))});
    } catch (const RpcError& e) {
        return e.what();
    }
    return {};
}

} // namespace

TEST(HttpTransport, RefusedPortIsAClearError)
{
    quint16 port;
    {
        // The probe obtains a free port and gives it up at the end of the block, so nothing should
        // be listening there when the client connects.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        port = probe.serverPort();
    }
    Client c = clientFor(port);
    const std::string e = errorOf(c);
    EXPECT_NE(e.find("conexão recusada"), std::string::npos) << e;
}

TEST(HttpTransport, SilentServerTimesOutWithinTheReadTimeout)
{
    ScriptedServer server;
    // An empty answer means the server accepts and reads the request but stays silent.
    server.script = [](const QByteArray&) { return QByteArray(); };
    Client c = clientFor(server.port(), 300);
    QElapsedTimer clock;
    clock.start();
    const std::string e = errorOf(c);
    EXPECT_NE(e.find("não respondeu a tempo"), std::string::npos) << e;
    // The lower bound shows that the client really waited; 250 instead of 300 leaves room for
    // timer tolerance.
    EXPECT_GE(clock.elapsed(), 250);
    EXPECT_LT(clock.elapsed(), 3000);
}

TEST(HttpTransport, HttpStatusesAndNonHttpAnswersAreErrors)
{
    // The expected text is a fragment of the error message, not the whole of it.
    struct Case {
        QByteArray response;
        const char* expected;
    } cases[] = {
        {"HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n", "HTTP 500"},
        {"HTTP/1.1 404 Not Found\r\nContent-Length: 2\r\n\r\n{}", "serviço não encontrado"},
        {"HTTP/1.1 413 Payload Too Large\r\nContent-Length: 0\r\nConnection: close\r\n\r\n", "tamanho máximo"},
        {"SSH-2.0-OpenSSH\r\n\r\n", "não é HTTP"},
        {"HTTP/1.1 200 OK\r\nContent-Length: zz\r\n\r\n", "Content-Length"},
        {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n{}", "encerrada antes da resposta"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.expected);
        ScriptedServer server;
        // The last row depends on this: its head promises 5 bytes, only 2 follow, and the close is
        // what tells the client that no more will come.
        server.closeAfterAnswer = true;
        server.script = [&](const QByteArray&) { return k.response; };
        Client c = clientFor(server.port());
        const std::string e = errorOf(c);
        EXPECT_NE(e.find(k.expected), std::string::npos) << e;
    }
}

TEST(HttpTransport, RequestCarriesPathTokenAndLength)
{
    ScriptedServer server;
    Client c = clientFor(server.port());
    // This call runs before setToken, so its request must carry no Authorization line, while the
    // one after setToken must.
    c.call(QStringLiteral("Session"), QStringLiteral("Login"), {Arg::Text(QStringLiteral("A")), Arg::Text(QStringLiteral("B"))});
    c.setToken(QStringLiteral("tok-1"));
    c.call(QStringLiteral("ZEL97100.rdmAprvReducZ"), QStringLiteral("GetVenda"), {});
    ASSERT_EQ(server.requests.size(), 2);
    EXPECT_TRUE(server.requests[0].startsWith("POST /rpc/Session HTTP/1.1\r\n"));
    EXPECT_FALSE(server.requests[0].contains("Authorization"));   // sign-on: no token yet
    EXPECT_TRUE(server.requests[1].startsWith("POST /rpc/ZEL97100.rdmAprvReducZ HTTP/1.1\r\n"));
    EXPECT_TRUE(server.requests[1].contains("\r\nAuthorization: Bearer tok-1\r\n"));

    // A token that could break the header is refused before anything is sent.
    c.setToken(QStringLiteral("tok\r\nX-Evil: 1"));
    EXPECT_THROW(c.call(QStringLiteral("S"), QStringLiteral("M"), {}), RpcError);
    // Still 2: the refusal comes before any request reaches the server.
    EXPECT_EQ(server.requests.size(), 2);
}

TEST(HttpTransport, KeepsTheConnectionAndReconnectsWhenTheServerClosedIt)
{
    ScriptedServer server;
    Client c = clientFor(server.port());
    // Three calls over one connection show that it is reused after a complete answer.
    for (int i = 0; i < 3; ++i)
        c.call(QStringLiteral("S"), QStringLiteral("M"), {});
    EXPECT_EQ(server.connections, 1);

    server.closeAfterAnswer = true;   // the server drops the connection after each answer
    for (int i = 0; i < 3; ++i)
        EXPECT_NO_THROW(c.call(QStringLiteral("S"), QStringLiteral("M"), {}));
    // The first of these calls still uses the kept connection, which is dropped after the answer.
    // The other two each need a new one, so at least 1 + 2 = 3.
    EXPECT_GE(server.connections, 3);
}

TEST(HttpTransport, ChunkedAnswersAreJoined)
{
    ScriptedServer server;
    server.script = [](const QByteArray&) {
        // The cut at 20 falls inside the JSON, so neither chunk could be parsed alone. The sizes
        // are written in hexadecimal, 20 as "14", and the 0 chunk ends the body.
        const QByteArray a = kOkBody.left(20), b = kOkBody.mid(20);
        return "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + QByteArray::number(a.size(), 16) + "\r\n" + a
               + "\r\n" + QByteArray::number(b.size(), 16) + "\r\n" + b + "\r\n0\r\n\r\n";
    };
    Client c = clientFor(server.port());
    // The answer is the raw JSON text of the "answer" member, without the envelope around it.
    EXPECT_EQ(c.call(QStringLiteral("S"), QStringLiteral("M"), {}).answer, "{\"status\":\"ok\",\"data\":null}");
}

TEST(HttpTransport, TimersKeepRunningWhileACallWaits)
{
    ScriptedServer server;
    // About ten 40 ms ticks fit into this delay. Asking for 5 tolerates a slow machine, while a
    // call that blocked the thread would give none.
    server.delayMs = 400;
    Client c = clientFor(server.port());
    int ticks = 0;
    QTimer animation;   // what a busy indicator does
    QObject::connect(&animation, &QTimer::timeout, [&] { ++ticks; });
    animation.start(40);
    c.call(QStringLiteral("S"), QStringLiteral("M"), {});
    animation.stop();
    EXPECT_GE(ticks, 5);
}

TEST(HttpTransport, OversizedOrAbsurdAnswersEndTheCallWithAClearError)
{
    // Lengths and chunk sizes must be refused when announced: most rows send little or no body and
    // leave the connection open. With chunks the total counts: 0x300 is 768 and fits the limit of
    // 1000, but a second 768 would make 1536.
    struct Case {
        const char* name;
        QByteArray response;
        const char* expected;
    } cases[] = {
        {"length near 2^63", "HTTP/1.1 200 OK\r\nContent-Length: 9223372036854775807\r\n\r\n", "Content-Length inválido"},
        {"length over the limit", "HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n", "limite"},
        {"chunk near 2^63", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n7ffffffffffffff0\r\nab", "bloco HTTP inválido"},
        {"chunk over the limit", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nffffffff\r\nab", "limite"},
        {"chunks adding up over the limit",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n300\r\n" + QByteArray(0x300, 'a') + "\r\n300\r\n", "limite"},
        {"unframed body over the limit", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + QByteArray(3000, 'a'), "limite"},
        {"two lengths", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\n{}", "Content-Length"},
        {"bare LF", "HTTP/1.1 200 OK\nContent-Length: 2\n\n{}", "fim de linha"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ScriptedServer server;
        server.script = [&](const QByteArray&) { return k.response; };
        // A body without a length or chunks ends only with the connection, so only that row has
        // the server close.
        server.closeAfterAnswer = QByteArray(k.name).startsWith("unframed");
        HttpOptions options;
        // Set far below the sizes in the table, so the limit is reached without sending large
        // bodies.
        options.maxAnswerBytes = 1000;
        // Built directly because clientFor takes no transport options.
        Client c(makeHttpTransport(options));
        c.setEndpoint(QStringLiteral("127.0.0.1"), server.port());
        c.setTimeouts(2000, 3000);
        const std::string e = errorOf(c);
        EXPECT_NE(e.find(k.expected), std::string::npos) << e;
    }
}

TEST(HttpTransport, AnAnswerThatTricklesInStillMeetsTheCallsDeadline)
{
    ScriptedServer server;
    QTimer drip;
    // The head arrives at once and promises 100000 bytes, so the client is already reading a body
    // when the drip starts to matter.
    server.script = [&](const QByteArray&) { return QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n"); };
    // One byte every 50 ms would restart a timeout that counts silence forever.
    QObject::connect(&drip, &QTimer::timeout, [&] {
        for (QTcpSocket* s : server.peers())
            s->write(" ");
    });
    drip.start(50);
    // At one byte per 50 ms only about 12 bytes arrive in 600 ms, so the answer can end only by
    // the deadline for the whole call.
    Client c = clientFor(server.port(), 600);
    QElapsedTimer clock;
    clock.start();
    const std::string e = errorOf(c);
    EXPECT_NE(e.find("não respondeu a tempo"), std::string::npos) << e;
    EXPECT_LT(clock.elapsed(), 3000);
}

TEST(HttpTransport, TheUserCanCancelAWaitingCall)
{
    ScriptedServer server;
    server.script = [](const QByteArray&) { return QByteArray(); };
    QElapsedTimer clock;
    clock.start();
    HttpOptions options;
    // Asked while the call waits; it turns true after 300 ms. The read timeout of 20000 ms is far
    // beyond the 3000 ms bound below, so a pass cannot come from a timeout.
    options.cancelled = [&] { return clock.elapsed() > 300; };
    Client c(makeHttpTransport(options));
    c.setEndpoint(QStringLiteral("127.0.0.1"), server.port());
    c.setTimeouts(2000, 20000);
    const std::string e = errorOf(c);
    EXPECT_NE(e.find("cancelada pelo usuário"), std::string::npos) << e;
    EXPECT_LT(clock.elapsed(), 3000);
    // The next call opens a fresh connection and is answered.
    server.script = ScriptedServer().script;
    options.cancelled = nullptr;
    // The server has its default script back, so it echoes the id of this client's call and must
    // answer normally after the abandoned one.
    Client again = clientFor(server.port());
    EXPECT_NO_THROW(again.call(QStringLiteral("S"), QStringLiteral("M"), {}));
}

TEST(HttpTransport, AReplyToAnotherCallIsRefused)
{
    // Every row uses a new client, whose call has the number 1. The string "1" is therefore
    // refused for its type alone. A null id is accepted only with an error, and then the server's
    // own message is shown.
    struct Case {
        const char* name;
        QByteArray body;
        const char* expected;
    } cases[] = {
        {"other number", "{\"jsonrpc\":\"2.0\",\"id\":99,\"result\":{\"answer\":1}}", "outra chamada"},
        {"string id", "{\"jsonrpc\":\"2.0\",\"id\":\"1\",\"result\":{\"answer\":1}}", "outra chamada"},
        {"no id", "{\"jsonrpc\":\"2.0\",\"result\":{\"answer\":1}}", "não identifica"},
        {"null id on a result", "{\"jsonrpc\":\"2.0\",\"id\":null,\"result\":{\"answer\":1}}", "outra chamada"},
        {"error for another call", "{\"jsonrpc\":\"2.0\",\"id\":5,\"error\":{\"code\":-1,\"message\":\"x\"}}", "outra chamada"},
        {"error the server could not place", "{\"jsonrpc\":\"2.0\",\"id\":null,\"error\":{\"code\":-32700,\"message\":\"ilegível\"}}",
         "ilegível"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ScriptedServer server;
        server.script = [&](const QByteArray&) { return httpOk(k.body); };
        Client c = clientFor(server.port());
        const std::string e = errorOf(c);
        EXPECT_NE(e.find(k.expected), std::string::npos) << e;
    }
}
