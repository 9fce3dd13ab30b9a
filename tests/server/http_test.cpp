// What a careless or hostile client can send: malformed JSON-RPC, malformed packets, bad
// HTTP, oversized requests; and the server's shutdown and concurrency.
#include "ServerCase.h"

#include <QThread>

#include <atomic>
#include <thread>

using namespace zeltest;
using zrpc::Arg;

namespace {

// Sends the server requests that break the rules at different layers, JSON-RPC, packet, HTTP
// framing and size, and checks the refusals and that the server still works afterwards. Each test
// calls startSeeded() before it sends anything. rpc() posts a raw body, so broken JSON reaches the
// server as written, while call() goes through the client, where a failed request shows up as
// zrpc::RpcError. errorCode() reduces a response to one number for the tests to compare. The last
// two tests turn from bad input to many clients at once and to the stop.
class Wire : public ServerCase {
protected:
    static int errorCode(const QByteArray& response)
    {
        const QByteArrayView error = zds::json::member(response, "error");
        // A response without an error member gives 0, which matches none of the negative codes
        // expected below, so a request that was wrongly accepted fails its check.
        if (error.isNull())
            return 0;
        return int(zds::json::toDouble(zds::json::member(error, "code")));
    }
    QByteArray rpc(const QByteArray& body) { return server->post(QStringLiteral("ZEL97100.rdmAprvReducZ"), body, token); }
};

} // namespace

TEST_P(Wire, MalformedRequestsGetJsonRpcErrorsAndTheServerGoesOn)
{
    startSeeded();
    struct Case {
        const char* body;
        int code;
    };
    // The codes are those of JSON-RPC 2.0: -32700 for text that does not parse, -32600 for a
    // request of the wrong shape, -32601 for an unknown method and -32602 for bad parameters. A
    // batch array gets -32600 as a whole. The case with 1 to 10 has as many parameters as
    // GetReducZ takes, so it is refused for their types and not for their count.
    const Case cases[] = {
        {"{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"GetReducZ\",\"params\":[", -32700},
        {"not json at all", -32700},
        {"", -32700},
        {"[{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"GetReducZ\"}]", -32600},
        {"{\"jsonrpc\":\"2.0\",\"id\":1}", -32600},
        {"{\"jsonrpc\":\"1.0\",\"id\":1,\"method\":\"GetReducZ\",\"params\":[]}", -32600},
        {"{\"jsonrpc\":\"2.0\",\"id\":{},\"method\":\"GetReducZ\",\"params\":[]}", -32600},
        {"{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"GetReducZ\",\"params\":{\"a\":1}}", -32602},
        {"{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"NoSuchMethod\",\"params\":[]}", -32601},
        {"{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"GetReducZ\",\"params\":[1,2,3,4,5,6,7,8,9,10]}", -32602},
        {"{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"GetVenda\",\"params\":[\"0001\",\"001\",null,\"P\",\"IMP\"]}", -32602},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(errorCode(rpc(c.body)), c.code);
    }
    // An object the server does not have gets the same -32601 as an unknown method, still inside a
    // JSON-RPC response.
    const QByteArray unknownObject =
        server->post(QStringLiteral("ZEL99999.rdmOutro"), "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"GetReducZ\",\"params\":[]}", token);
    EXPECT_EQ(errorCode(unknownObject), -32601);
    // A valid call after all the bad ones shows that none of them left the server or the session
    // unusable.
    EXPECT_TRUE(readAnswer(call(QStringLiteral("GetReducZ"),
                                criteria("T", "T", seed::kDay1, seed::kDay3, "", "", "T", "T", "T", "T"))
                               .answer)
                    .ok);
}

TEST_P(Wire, MalformedPacketsAreRefusedWithoutHarm)
{
    startSeeded();
    // The first five are valid JSON without the fields and rows of a packet. The sixth declares a
    // string field but has the number 1 in its row, and the seventh has text where the list of
    // fields belongs.
    const QByteArray packets[] = {"{}", "[]", "42", "\"texto\"", "null",
                                  "{\"fields\":[{\"name\":\"CDFILIAL\",\"type\":\"string\",\"size\":4}],\"rows\":[[1]]}",
                                  "{\"fields\":\"x\",\"rows\":[],\"changes\":[]}"};
    for (const char* method : {"PreValidAprov", "SetReducaoZ"}) {
        for (const QByteArray& p : packets) {
            SCOPED_TRACE(testing::Message() << method << " " << p.toStdString());
            // Either kind of refusal will do: an answer that is not ok and has a message, or an
            // RpcError whose text does not hold the wording of an internal error.
            try {
                const Answer a = readAnswer(call(QString::fromLatin1(method), {Arg::Variant(p)}).answer);
                EXPECT_FALSE(a.ok);
                EXPECT_FALSE(a.message.isEmpty());
            } catch (const zrpc::RpcError& e) {
                EXPECT_EQ(std::string(e.what()).find("Erro interno"), std::string::npos) << e.what();
            }
        }
    }
    // After 2 methods times 7 packets, 14 calls, there must be as many pending closings as the
    // seed put in.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM REDUCAOZ WHERE IDSTATUS = 'P'")), seed::kPendingClosings);
    EXPECT_TRUE(server->running());
}

TEST_P(Wire, BadHttpGetsHttpErrors)
{
    startSeeded();
    // Keeps the status line, the text before the first CRLF, so headers and body play no part in
    // the comparisons.
    const auto status = [&](const QByteArray& request) {
        const QByteArray r = server->rawHttp(request, 5000);
        return r.left(r.indexOf("\r\n"));
    };
    const QByteArray host = "Host: 127.0.0.1\r\n";
    EXPECT_EQ(status("GET /health HTTP/1.1\r\n" + host + "Connection: close\r\n\r\n"), "HTTP/1.1 200 OK");
    EXPECT_EQ(status("GET /rpc/ZEL97100.rdmAprvReducZ HTTP/1.1\r\n" + host + "\r\n"), "HTTP/1.1 405 Method Not Allowed");
    EXPECT_EQ(status("POST /other HTTP/1.1\r\n" + host + "Content-Length: 2\r\n\r\n{}"), "HTTP/1.1 404 Not Found");
    EXPECT_EQ(status("POST /rpc/a%20b HTTP/1.1\r\n" + host + "Content-Length: 2\r\n\r\n{}"), "HTTP/1.1 404 Not Found");
    // A POST with neither Content-Length nor chunked coding does not say how long its body is,
    // hence 411. A length that is given but invalid, such as -5, is a 400 instead.
    EXPECT_EQ(status("POST /rpc/Session HTTP/1.1\r\n" + host + "\r\n"), "HTTP/1.1 411 Length Required");
    EXPECT_EQ(status("POST /rpc/Session HTTP/1.1\r\n" + host + "Content-Length: -5\r\n\r\n"), "HTTP/1.1 400 Bad Request");
    // The second hex escape ends at g, which is no hex digit, so the request starts with two
    // control bytes followed by plain text.
    EXPECT_EQ(status("\x01\x02garbage\r\n\r\n"), "HTTP/1.1 400 Bad Request");
    // HTTP/1.1 requires a Host header, so the GET that got 200 above is refused without it.
    EXPECT_EQ(status("GET /health HTTP/1.1\r\n\r\n"), "HTTP/1.1 400 Bad Request");
    // A chunked body is framed like any other: here it lacks its content type.
    EXPECT_EQ(status("POST /rpc/Session HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n"),
              "HTTP/1.1 415 Unsupported Media Type");
    EXPECT_EQ(status("POST /rpc/Session HTTP/1.1\r\n" + host + "Content-Length: 2\r\n\r\n{}"),
              "HTTP/1.1 415 Unsupported Media Type");
    // This request lacks Host as well, which gave 400 above, so 431 shows that the size of the
    // headers counts first.
    EXPECT_EQ(status("POST /rpc/Session HTTP/1.1\r\nX: " + QByteArray(40000, 'a') + "\r\n\r\n"),
              "HTTP/1.1 431 Request Header Fields Too Large");
}

TEST_P(Wire, OversizedRequestsAreRefusedWithAClearText)
{
    startSeeded({QStringLiteral("--max-request-bytes"), QStringLiteral("4096")});
    // With its quotes the JSON text is 20002 bytes, over the limit of 4096 before the rest of the
    // request is added.
    const QByteArray big = "\"" + QByteArray(20000, 'x') + "\"";
    try {
        call(QStringLiteral("PreValidAprov"), {Arg::Variant(big)});
        FAIL() << "oversized request accepted";
    } catch (const zrpc::RpcError& e) {
        // Both the HTTP status and the server's explanation have to reach the caller through the
        // exception.
        EXPECT_NE(std::string(e.what()).find("413"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("tamanho máximo"), std::string::npos) << e.what();
    }
    // The same client goes on working with a request of normal size.
    EXPECT_TRUE(readAnswer(call(QStringLiteral("GetReducZ"),
                                criteria("T", "T", seed::kDay1, seed::kDay3, "", "", "T", "T", "T", "T"))
                               .answer)
                    .ok);
}

TEST_P(Wire, ManyClientsAtOnceAllGetTheirAnswers)
{
    startSeeded();
    std::atomic<int> ok{0}, failed{0};
    std::vector<std::thread> threads;
    // The thread number is captured by value because the loop goes on changing it while the
    // threads run.
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            zrpc::Client c;
            c.setEndpoint(server->host(), server->port());
            c.setToken(token);
            for (int i = 0; i < 25; ++i) {
                try {
                    // The branch moves on with thread and call: t=2 and i=2 give 1 + 4 % 3 = 2, so
                    // _0002_. Neighbouring threads ask for different branches at the same step,
                    // and the branch written back shows whether an answer went to the wrong
                    // client.
                    const QString branch = QStringLiteral("_000%1_").arg(1 + (t + i) % 3);
                    const zrpc::Reply r = c.call(QStringLiteral("ZEL97100.rdmAprvReducZ"), QStringLiteral("GetReducZ"),
                                                 criteria(branch, "T", seed::kDay1, seed::kDay3, "", "", "T", "T", "T", "T"));
                    if (readAnswer(r.answer).ok && zds::json::toString(r.byRef.value(0)) == branch)
                        ++ok;
                    else
                        ++failed;
                } catch (const std::exception& e) {
                    // The exception has to be caught here, since one that leaves a thread's
                    // function ends the whole test program.
                    std::fprintf(stderr, "client %d call %d: %s\n", t, i, e.what());
                    ++failed;
                }
            }
        });
    // Joining makes the counters final and keeps the locals captured by reference alive for as
    // long as the threads use them.
    for (auto& th : threads)
        th.join();
    // 8 threads times 25 calls make 200.
    EXPECT_EQ(ok.load(), 200);
    EXPECT_EQ(failed.load(), 0);
}

TEST_P(Wire, SigtermStopsCleanly)
{
    startSeeded();
    call(QStringLiteral("GetReducZ"), criteria("T", "T", seed::kDay1, seed::kDay3, "", "", "T", "T", "T", "T"));
    EXPECT_EQ(server->stop(), 0);
    EXPECT_TRUE(server->serverLog().contains(QStringLiteral("stopped"))) << server->serverLog().toStdString();
}

ZEL_ON_BOTH_DATABASES(Wire);
