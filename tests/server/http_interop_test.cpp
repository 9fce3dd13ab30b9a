// HTTP as clients speak it: chunked request bodies (what Node's https.request sends), a
// request followed by the client's half-close, HEAD /health, the readiness answer, and the
// metrics an operator reads after a table of refusals.
#include "LimitsCase.h"

#include "zel/Version.h"

#include <QThread>

#include <sys/socket.h>

using namespace zeltest;

namespace {

// Cuts the body into pieces of at most `piece` bytes, each behind its size in hex: 10 bytes in
// sevens give sizes 7 and 3, and 4096 is written 1000. An empty body yields just the zero chunk.
// `piece` must be above zero or the loop never advances.
QByteArray chunked(const QByteArray& body, int piece, const QByteArray& extension = {})
{
    QByteArray out;
    for (qsizetype at = 0; at < body.size(); at += piece) {
        const QByteArray part = body.mid(at, piece);
        out += QByteArray::number(part.size(), 16) + extension + "\r\n" + part + "\r\n";
    }
    // The blank line that ends a chunked message is left to the caller, who can put trailer fields
    // before it, as the first case does with X-Fim.
    return out + "0\r\n";
}

// Gives a complete head, blank line included, so chunks can follow directly. An empty token leaves
// the Authorization line out, which is how the cases without a session are made.
QByteArray chunkedHead(const QString& service, const QString& token = {})
{
    QByteArray r = "POST /rpc/" + service.toLatin1()
                   + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n";
    if (!token.isEmpty())
        r += "Authorization: Bearer " + token.toLatin1() + "\r\n";
    return r + "\r\n";
}

class Interop : public Limits {
protected:
    // The text must end in the object's closing brace: the large case chops that one byte, adds
    // 300,000 spaces and puts it back. JSON ignores the spaces, so the call is the same, only
    // bigger.
    QByteArray closingsBody()
    {
        return "{\"jsonrpc\":\"2.0\",\"id\":5,\"method\":\"GetReducZ\",\"params\":[\"T\",\"T\",45352,45354,\"\",\"\",\"T\","
               "\"T\",\"T\",\"T\"]}";
    }
};

} // namespace

TEST_P(Interop, ChunkedBodiesAreTakenUnderTheSameLimits)
{
    startSeeded();
    const QByteArray signOn = loginBody(seed::kAdmin, seed::kPassword);
    // Goes after each request expected to succeed. It makes the server close, so the read ends
    // there and not at its timeout, and it is understood only if the chunked body before it was
    // consumed to its exact end.
    const QByteArray close = "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    // `status` is matched at the very start of the answer, `contains` anywhere in it. The refused
    // cases have no second request behind them.
    struct Case {
        const char* name;
        QByteArray request;
        const char* status;
        const char* contains;
    } cases[] = {
        {"sign-on in pieces with extensions and a trailer",
         chunkedHead(QStringLiteral("Session")) + chunked(signOn, 7, ";x=1") + "X-Fim: sim\r\n\r\n" + close, "200",
         "\"token\""},
        {"a call with a session, in one chunk",
         chunkedHead(QStringLiteral("ZEL97100.rdmAprvReducZ"), token) + chunked(closingsBody(), 4096) + "\r\n" + close,
         "200", "\"status\":\"ok\""},
        {"a large call in many chunks",
         chunkedHead(QStringLiteral("ZEL97100.rdmAprvReducZ"), token)
             + chunked(closingsBody().chopped(1) + QByteArray(300000, ' ') + "}", 1000) + "\r\n" + close,
         "200", "\"status\":\"ok\""},
        {"over the limit without a session",
         chunkedHead(QStringLiteral("ZEL97100.rdmAprvReducZ")) + chunked(QByteArray(70000, ' '), 8192) + "\r\n", "413",
         "bytes"},
        {"a large body with a token that is no session",
         chunkedHead(QStringLiteral("ZEL97100.rdmAprvReducZ"), QStringLiteral("nao-e-sessao"))
             + chunked(QByteArray(70000, ' '), 8192) + "\r\n",
         "401", "Sess"},
        {"size not hex", chunkedHead(QStringLiteral("Session")) + "zz\r\n{}\r\n0\r\n\r\n", "400", "chunked"},
        {"data longer than its size", chunkedHead(QStringLiteral("Session")) + "2\r\n{}}\r\n0\r\n\r\n", "400", "chunked"},
        {"bare LF after the size", chunkedHead(QStringLiteral("Session")) + "2\n{}\r\n0\r\n\r\n", "400", "chunked"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Raw raw(server->port());
        raw.send(c.request);
        const QByteArray answer = raw.readUntilClosed(10000);
        EXPECT_TRUE(answer.startsWith("HTTP/1.1 " + QByteArray(c.status))) << answer.left(300).toStdString();
        EXPECT_TRUE(answer.contains(c.contains)) << answer.left(400).toStdString();
        // One 200 is the call's, the other the health check's. A decoder that stopped early or
        // read too far would spoil the second.
        if (QByteArray(c.status) == "200") {   // and the request after it on the connection
            EXPECT_EQ(countOf(answer, "HTTP/1.1 200 OK"), 2) << answer.left(400).toStdString();
        }
    }
    EXPECT_TRUE(goodCallWorks());
}

TEST_P(Interop, ARequestFollowedByTheClientsHalfCloseIsAnswered)
{
    startSeeded();
    struct Case {
        const char* name;
        QByteArray requests;
        int answers;
    } cases[] = {
        {"a sign-on", rpcRequest(QStringLiteral("Session"), loginBody(seed::kAdmin, seed::kPassword)), 1},
        {"a call and a health check",
         rpcRequest(QStringLiteral("ZEL97100.rdmAprvReducZ"), closingsBody(), token) + kHealth, 2},
        {"a health check", kHealth, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Raw raw(server->port());
        // The shutdown below acts on the descriptor, past QTcpSocket's own write buffer, so the
        // request must have left that buffer first. Only the sending side is shut; the answer can
        // still be read.
        raw.send(c.requests);
        ::shutdown(int(raw.s.socketDescriptor()), SHUT_WR);
        const QByteArray answer = raw.readUntilClosed(10000);
        EXPECT_EQ(countOf(answer, "HTTP/1.1 200 OK"), c.answers) << answer.left(400).toStdString();
        // Neither kHealth nor the rpc requests ask for a close, so it is the end of the client's
        // input that brings it.
        EXPECT_FALSE(raw.connected()) << "the server closes once it has answered";
    }
    EXPECT_TRUE(goodCallWorks());
}

TEST_P(Interop, HeadOfHealthAndReadinessIsTheGetWithoutItsBody)
{
    startSeeded();
    Raw raw(server->port());
    // All three go out in one send, so a body wrongly sent for a HEAD would show up between the
    // answers.
    raw.send("HEAD /health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\nHEAD /ready HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
             "GET /ready HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    const QByteArray answer = raw.readUntilClosed(5000);
    EXPECT_EQ(countOf(answer, "HTTP/1.1 200 OK"), 3) << answer.toStdString();
    // The 15 is the length of {"status":"ok"}: HEAD announces the size GET would have.
    EXPECT_TRUE(answer.contains("Content-Length: 15\r\n")) << answer.toStdString();
    EXPECT_EQ(countOf(answer, "{\"status\":\"ok\"}"), 0) << "a HEAD answer carries no body";
    EXPECT_EQ(countOf(answer, "{\"status\":\"ready\"}"), 1) << answer.toStdString();
    EXPECT_TRUE(answer.endsWith("{\"status\":\"ready\"}"));
}

TEST_P(Interop, MetricsCountEveryRefusalTheBuildAndTheOpenConnections)
{
    // The head time of 1.5 s is shorter than the 3 s that `refused` reads, so the 408 arrives in
    // time. Of the 2 MiB budget one operator may hold half.
    startSeeded({QStringLiteral("--head-timeout-ms"), QStringLiteral("1500"), QStringLiteral("--max-request-bytes"),
                 QStringLiteral("1048576"), QStringLiteral("--request-budget-bytes"), QStringLiteral("2097152"),
                 QStringLiteral("--signon-failures"), QStringLiteral("2")});
    const auto refused = [&](const QByteArray& request) {
        Raw raw(server->port());
        raw.send(request);
        const QByteArray a = raw.readUntilClosed(3000);
        return a.left(a.indexOf("\r\n"));
    };
    // The blank line is missing, so the head never ends and runs into its deadline.
    EXPECT_EQ(refused("GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n"), "HTTP/1.1 408 Request Timeout");
    EXPECT_EQ(refused("GET /health HTTP/1.1\r\n\r\n"), "HTTP/1.1 400 Bad Request");
    EXPECT_EQ(refused("POST /outro HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n\r\n"), "HTTP/1.1 404 Not Found");
    EXPECT_EQ(refused(rpcRequest(QStringLiteral("Session"), QByteArray(70000, ' '))), "HTTP/1.1 413 Payload Too Large");
    // Two large bodies of one operator pass its share of the budget (1 MiB).
    const QByteArray big = "POST /rpc/ZEL97100.rdmAprvReducZ HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                           "Authorization: Bearer "
                           + token.toLatin1() + "\r\nContent-Length: 1000000\r\n\r\n" + QByteArray(700000, ' ');
    // Must stay open to the end of the test: it holds the budget for the 503 and is one of the
    // open connections counted last.
    Raw first(server->port());
    first.send(big);
    // No answer is due; the short wait lets the bytes reach the server before the second body.
    first.readAtLeast(1, 100);
    EXPECT_EQ(refused(big), "HTTP/1.1 503 Service Unavailable");
    // Sign-ons refused are calls, counted apart: failed, then throttled (--signon-failures 2).
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(server->post(QStringLiteral("Session"), loginBody(QStringLiteral("NINGUEM"), QStringLiteral("errada")))
                        .contains("\"status\":\"error\""));

    const QByteArray m = server->rawHttp("GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n", 5000);
    const auto refusals = [&](const char* status) {
        // The leading newline ties the match to the start of a line. The value runs from the end
        // of the key to the next newline; a status with no line counts as 0.
        const QByteArray key = "\nappserver_http_refusals_total{status=\"" + QByteArray(status) + "\"} ";
        const qsizetype at = m.indexOf(key);
        return at < 0 ? 0 : m.mid(at + key.size(), m.indexOf('\n', at + 1) - at - key.size()).toInt();
    };
    for (const char* status : {"400", "404", "413", "503"}) {
        SCOPED_TRACE(status);
        EXPECT_EQ(refusals(status), 1) << m.toStdString();
    }
    // On a loaded machine the large body left waiting may pass its pause too.
    EXPECT_GE(refusals("408"), 1) << m.toStdString();
    // One is the unfinished head above, the possible second is `first`.
    EXPECT_LE(refusals("408"), 2) << m.toStdString();
    EXPECT_TRUE(m.contains("appserver_signon_refusals_total{reason=\"failed\"} 2\n")) << m.toStdString();
    EXPECT_TRUE(m.contains("appserver_signon_refusals_total{reason=\"throttled\"} 1\n")) << m.toStdString();
    EXPECT_TRUE(m.contains("appserver_build_info{version=\"" ZEL_VERSION "\"} 1\n")) << m.toStdString();
    ASSERT_TRUE(m.contains("\nappserver_open_connections ")) << m.toStdString();
    // 28 is the length of the searched text, newline and trailing space included. The assertion
    // before it matters, since a failed search would give -1 and a number read from the wrong
    // place.
    const qsizetype at = m.indexOf("\nappserver_open_connections ") + 28;
    EXPECT_GE(m.mid(at, m.indexOf('\n', at) - at).toInt(), 2) << "this one and the large body's";
}

INSTANTIATE_TEST_SUITE_P(Backends, Interop, ::testing::Values(Db::SQLite), dbName);
