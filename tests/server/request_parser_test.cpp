// The request check of the network side, without a server: every verdict it can give, from
// the bytes that have arrived and the server's rules.
#include "core/RequestParser.h"

#include <gtest/gtest.h>

using namespace zel::server;

namespace {

// An unfinished head: the blank line is left out so that each case can add its own length,
// encoding or faulty header and then end it. Host, content type and token are already acceptable,
// so the added part decides the verdict.
const QByteArray kRpc = "POST /rpc/ZEL97100.rdmAprvReducZ HTTP/1.1\r\nHost: 127.0.0.1:8097\r\n"
                        "Content-Type: application/json\r\nAuthorization: Bearer tok\r\n";

// Limits small enough to cross with a short header: 1000 bytes of body with a token, 100 without.
RequestRules rules()
{
    RequestRules r;
    r.maxBodyBytes = 1000;
    r.maxUnauthenticatedBodyBytes = 100;
    r.loopback = true;
    return r;
}

} // namespace

// Limits are judged from the declared length, before a body arrives: 900 with a token is a Call
// with no body yet, 1001 is refused with 413, and so is 101 without a token. The session service
// keeps the lower limit even when a token is sent, since a sign-on comes before any session.
TEST(RequestParser, Verdicts)
{
    // One row is one input and its verdict. The http field is compared only for Refused; the other
    // rows carry 0.
    struct Case {
        const char* name;
        QByteArray bytes;
        RequestStatus status;
        int http;           // for Refused
        bool lan = false;   // listening on an address other machines reach
    } cases[] = {
        {"nothing yet", "", RequestStatus::Incomplete, 0},
        {"half a head", "GET /health HTTP/1.1\r\nHo", RequestStatus::Incomplete, 0},
        {"health", "GET /health HTTP/1.1\r\nHost: localhost\r\n\r\n", RequestStatus::Health, 0},
        {"empty lines before", "\r\n\r\nGET /health HTTP/1.1\r\nHost: localhost\r\n\r\n", RequestStatus::Health, 0},
        {"health 1.0 without host", "GET /health HTTP/1.0\r\n\r\n", RequestStatus::Health, 0},
        {"metrics", "GET /metrics HTTP/1.1\r\nHost: [::1]:1\r\n\r\n", RequestStatus::Metrics, 0},
        {"call", kRpc + "Content-Length: 2\r\n\r\n{}", RequestStatus::Call, 0},
        {"call, head only", kRpc + "Content-Length: 900\r\n\r\n", RequestStatus::Call, 0},
        {"sign-on", "POST /rpc/Session HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json; charset=utf-8\r\n"
                    "Content-Length: 50\r\n\r\n", RequestStatus::Call, 0},
        {"health with a body", "GET /health HTTP/1.1\r\nHost: x\r\nContent-Length: 57\r\n\r\n", RequestStatus::Refused, 400, true},
        {"health with chunked, identity", "GET /health HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked, identity\r\n\r\n",
         RequestStatus::Refused, 400, true},
        {"two lengths", kRpc + "Content-Length: 2\r\nContent-Length: 30\r\n\r\n{}", RequestStatus::Refused, 400},
        {"length and chunked", kRpc + "Content-Length: 2\r\nTransfer-Encoding: chunked\r\n\r\n", RequestStatus::Refused, 400},
        {"plus sign", kRpc + "Content-Length: +57\r\n\r\n", RequestStatus::Refused, 400},
        {"obs-fold", kRpc + "X-A: b\r\n c\r\nContent-Length: 2\r\n\r\n{}", RequestStatus::Refused, 400},
        {"bare CR", kRpc + "Content-Length: 2\r\rX: y\r\n\r\n{}", RequestStatus::Refused, 400},
        {"bare LF before the head ends", "GET /health HTTP/1.1\nHost: x\n", RequestStatus::Refused, 400},
        {"garbage", "\x01\x02garbage\r\n\r\n", RequestStatus::Refused, 400},
        {"two spaces in the request line", "GET  /health HTTP/1.1\r\nHost: x\r\n\r\n", RequestStatus::Refused, 400, true},
        {"no host", "GET /health HTTP/1.1\r\n\r\n", RequestStatus::Refused, 400},
        {"two hosts", "GET /health HTTP/1.1\r\nHost: localhost\r\nHost: localhost\r\n\r\n", RequestStatus::Refused, 400},
        {"foreign host on loopback", "GET /health HTTP/1.1\r\nHost: evil.example:8097\r\n\r\n", RequestStatus::Refused, 403},
        {"look-alike host on loopback", "GET /health HTTP/1.1\r\nHost: 127.0.0.1.evil.example\r\n\r\n", RequestStatus::Refused, 403},
        {"foreign host on the LAN", "GET /health HTTP/1.1\r\nHost: appserver.loja:8097\r\n\r\n", RequestStatus::Health, 0, true},
        {"origin", kRpc + "Origin: http://evil.example\r\nContent-Length: 2\r\n\r\n{}", RequestStatus::Refused, 403},
        {"HTTP/2", "GET /health HTTP/2.0\r\nHost: localhost\r\n\r\n", RequestStatus::Refused, 505},
        {"GET of a service", "GET /rpc/Session HTTP/1.1\r\nHost: localhost\r\n\r\n", RequestStatus::Refused, 405},
        {"other path", "POST /other HTTP/1.1\r\nHost: localhost\r\nContent-Length: 2\r\n\r\n{}", RequestStatus::Refused, 404},
        {"bad service name", "POST /rpc/a%20b HTTP/1.1\r\nHost: localhost\r\n\r\n", RequestStatus::Refused, 404},
        {"no length", kRpc + "\r\n", RequestStatus::Refused, 411},
        {"chunked", kRpc + "Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n", RequestStatus::Call, 0},
        {"chunked sign-on", "POST /rpc/Session HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\n"
                            "Transfer-Encoding: gzip, chunked\r\n\r\n", RequestStatus::Call, 0},
        {"chunked not last", kRpc + "Transfer-Encoding: chunked, gzip\r\n\r\n", RequestStatus::Refused, 400},
        {"HEAD health", "HEAD /health HTTP/1.1\r\nHost: localhost\r\n\r\n", RequestStatus::Health, 0},
        {"ready", "GET /ready HTTP/1.1\r\nHost: localhost\r\n\r\n", RequestStatus::Ready, 0},
        {"HEAD ready", "HEAD /ready HTTP/1.1\r\nHost: localhost\r\n\r\n", RequestStatus::Ready, 0},
        {"HEAD of a service", "HEAD /rpc/Session HTTP/1.1\r\nHost: localhost\r\n\r\n", RequestStatus::Refused, 405},
        {"no content type", "POST /rpc/Session HTTP/1.1\r\nHost: localhost\r\nContent-Length: 2\r\n\r\n{}", RequestStatus::Refused, 415},
        {"form post", "POST /rpc/Session HTTP/1.1\r\nHost: localhost\r\nContent-Type: text/plain\r\nContent-Length: 2\r\n\r\n{}",
         RequestStatus::Refused, 415},
        {"over the limit", kRpc + "Content-Length: 1001\r\n\r\n", RequestStatus::Refused, 413},
        {"large without a session", "POST /rpc/ZEL97100.rdmAprvReducZ HTTP/1.1\r\nHost: localhost\r\n"
                                    "Content-Type: application/json\r\nContent-Length: 101\r\n\r\n", RequestStatus::Refused, 413},
        {"large to the session service", "POST /rpc/Session HTTP/1.1\r\nHost: localhost\r\nAuthorization: Bearer t\r\n"
                                         "Content-Type: application/json\r\nContent-Length: 101\r\n\r\n", RequestStatus::Refused, 413},
        {"head too large", "GET /health HTTP/1.1\r\nX: " + QByteArray(40000, 'a'), RequestStatus::Refused, 431},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RequestRules r = rules();
        // On loopback a foreign Host is itself refused with 403. Rows that send "Host: x" with a
        // complete head and expect 400 therefore set lan, so that the fault they are about gives
        // the answer.
        r.loopback = !c.lan;
        const Request got = parseRequest(c.bytes, r);
        // The enums are compared as int so that a failure prints numbers; the parser's own text is
        // added to say why it refused.
        EXPECT_EQ(int(got.status), int(c.status)) << got.text.toStdString();
        if (c.status == RequestStatus::Refused) {
            EXPECT_EQ(got.httpStatus, c.http) << got.text.toStdString();
            // A refusal has to carry a text as well as a status.
            EXPECT_FALSE(got.text.isEmpty());
        }
    }
}

TEST(RequestParser, ACallTellsWhereItsBodyIsAndWhoCalls)
{
    // The asked-for 100-continue and close are added to a plain call, so that both flags are seen
    // to come from the head.
    const QByteArray head = kRpc + "Content-Length: 2\r\nExpect: 100-continue\r\nConnection: close\r\n\r\n";
    // The bytes after "{}" already belong to a next request. They must change neither the verdict
    // nor bodyBytes, which is the declared 2 and not the count of what has arrived.
    const Request r = parseRequest(head + "{}GET /health", rules());
    ASSERT_EQ(int(r.status), int(RequestStatus::Call));
    // headBytes includes the closing blank line, so the body starts at exactly that offset.
    EXPECT_EQ(r.headBytes, head.size());
    EXPECT_EQ(r.bodyBytes, 2);
    EXPECT_EQ(r.service, QStringLiteral("ZEL97100.rdmAprvReducZ"));
    EXPECT_EQ(r.token, QStringLiteral("tok"));
    EXPECT_TRUE(r.expectContinue);
    EXPECT_TRUE(r.close);
}

TEST(RequestParser, PipelinedRequestsAreReadOneAfterTheOther)
{
    const QByteArray one = "GET /health HTTP/1.1\r\nHost: localhost\r\n\r\n";
    // Two whole requests and the first ten bytes of a third, "GET /healt".
    const QByteArray bytes = one + one + one.left(10);
    // A view into bytes, which has to outlive it; moving on to the next request copies nothing.
    QByteArrayView rest(bytes);
    for (int i = 0; i < 2; ++i) {
        const Request r = parseRequest(rest, rules());
        ASSERT_EQ(int(r.status), int(RequestStatus::Health));
        // These requests have no body, so the head is the whole request. After a call the body
        // would have to be skipped too.
        rest = rest.sliced(r.headBytes);
    }
    // The ten bytes left over are not an error, only a request that has not fully arrived.
    EXPECT_EQ(int(parseRequest(rest, rules()).status), int(RequestStatus::Incomplete));
}

TEST(RequestParser, AHeadArrivingInPiecesIsScannedOnceAndJudgedAsAWhole)
{
    // The padding makes a head of a little over 20000 bytes, long enough for some two hundred
    // pieces and still accepted, unlike the one of over 40000 in the table.
    const QByteArray whole = kRpc + "X-Pad: " + QByteArray(20000, 'a') + "\r\nContent-Length: 2\r\n\r\n{}";
    qsizetype scanned = 0;
    Request r;
    // The buffer grows by 100 bytes a round and is capped at the full size, so the last piece may
    // be shorter.
    for (qsizetype end = 100;; end = std::min<qsizetype>(end + 100, whole.size())) {
        // Each round passes the whole buffer so far together with the scanned count of the round
        // before, so the line-end search can go on where it stopped.
        r = parseRequest(QByteArrayView(whole).first(end), rules(), scanned);
        if (r.status != RequestStatus::Incomplete)
            break;
        // While the head is incomplete, all the bytes given count as scanned; a smaller figure
        // would mean that some are searched again.
        EXPECT_EQ(r.scanned, end);
        scanned = r.scanned;
    }
    EXPECT_EQ(int(r.status), int(RequestStatus::Call));
    // The head is everything but the two bytes of "{}", although it was found over many calls.
    EXPECT_EQ(r.headBytes, whole.size() - 2);

    // A CRLF split between two reads, and a blank line split so, are still seen.
    const QByteArray health = "GET /health HTTP/1.1\r\nHost: localhost\r\n\r\n";
    // Tries every cut that leaves both parts non-empty, including those between a CR and its LF
    // and inside the closing blank line.
    for (qsizetype cut = 1; cut < health.size(); ++cut) {
        SCOPED_TRACE(cut);
        const Request first = parseRequest(QByteArrayView(health).first(cut), rules());
        ASSERT_EQ(int(first.status), int(RequestStatus::Incomplete));
        EXPECT_EQ(int(parseRequest(health, rules(), first.scanned).status), int(RequestStatus::Health));
        // The added LF is the first byte not yet scanned. After anything but a CR it is a lone LF
        // and must give 400, so the resumed scan may not skip it.
        const QByteArray bad = health.first(cut) + "\n";
        // After a CR the added LF completes a proper line end, so there is nothing to refuse.
        if (!health.first(cut).endsWith('\r')) {
            EXPECT_EQ(parseRequest(bad, rules(), first.scanned).httpStatus, 400);
        }
    }
    // What was scanned is not looked at again (a lone LF there would have been seen before).
    const QByteArray early = "GET /health HTTP/1.1\nHost: localhost\r\nX: ";
    // Passing early.size() claims that all of it was searched, so the lone LF after HTTP/1.1 goes
    // unnoticed and the answer is Incomplete. A caller may therefore pass only the count returned
    // for a beginning of the same bytes, and 0 for a new request.
    EXPECT_EQ(int(parseRequest(early, rules(), early.size()).status), int(RequestStatus::Incomplete));
}

TEST(RequestParser, MetricsAreForThisMachineOrTheAdministratorsToken)
{
    // given is what the request sent and token what the server has set; an empty token means that
    // none is set.
    struct Case {
        const char* name;
        bool loopback;
        QByteArray given;
        QByteArray token;
        bool allowed;
    } cases[] = {
        {"loopback", true, "", "", true},
        {"loopback with any token", true, "x", "segredo-de-metricas", true},
        {"another machine, no token set", false, "", "", false},
        {"another machine, a token given but none set", false, "x", "", false},
        {"another machine, no token given", false, "", "segredo-de-metricas", false},
        {"another machine, the token", false, "segredo-de-metricas", "segredo-de-metricas", true},
        {"another machine, a token one byte off", false, "segredo-de-metricaz", "segredo-de-metricas", false},
        {"another machine, the token's start", false, "segredo", "segredo-de-metricas", false},
    };
    // From another machine two empty values are equal and must still be refused, or a server with
    // no token set would answer everyone. The start "segredo" fails as well, so the whole length
    // has to match. On loopback even a wrong token is let through.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(metricsAllowed(c.loopback, c.given, c.token), c.allowed);
    }
}

TEST(RequestParser, TheMetricsTokenIsReadFromAnyGet)
{
    // The token is filled in for a GET too, not only for calls, so that a metrics request can be
    // checked against the configured one.
    const Request r = parseRequest("GET /metrics HTTP/1.1\r\nHost: localhost\r\nAuthorization: Bearer abc\r\n\r\n", rules());
    EXPECT_EQ(int(r.status), int(RequestStatus::Metrics));
    EXPECT_EQ(r.token, QStringLiteral("abc"));
}
