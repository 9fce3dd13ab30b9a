// The client and the dispatcher plugged together in-process: what goes on the wire for each
// argument kind, how replies and by-reference values come back, and every failure.
#include "LocalTransport.h"
#include "ScriptedTransport.h"
#include "dataset/JsonScan.h"
#include "rpc/Dispatcher.h"
#include "rpc/RpcClient.h"

#include <gtest/gtest.h>

using namespace zrpc;

namespace {

// Handlers are registered under this name and callError calls it, so a method not found in these
// tests is never due to a wrong object.
const QString kObject = QStringLiteral("ZEL97100.rdmAprvReducZ");

// Answers a canned response body, for replies no dispatcher would give.
std::shared_ptr<zeltest::ScriptedTransport> canned(const QByteArray& body)
{
    auto t = std::make_shared<zeltest::ScriptedTransport>();
    // The body is wrapped in an optional explicitly so that an empty one still counts as a reply.
    // It is captured by value because the transport outlives this function's argument.
    t->intercept = [body](const zeltest::SentCall&, const QByteArray&) { return std::optional<QByteArray>(body); };
    return t;
}

// A client wired to a real dispatcher with one method, Echo. The order of the members matters: the
// transport is built on the dispatcher and the client on the transport.
struct Fixture {
    Dispatcher dispatcher;
    std::shared_ptr<zeltest::LocalTransport> transport = std::make_shared<zeltest::LocalTransport>(dispatcher);
    Client client{transport};
    // The last call Echo received, kept so that a test can look at what the server side saw.
    Call seen;
    Fixture()
    {
        // An endpoint is needed even in-process, because a client without one refuses to call.
        client.setEndpoint(QStringLiteral("127.0.0.1"), 1);
        // The handler captures this, so a Fixture must stay where it was built and not be copied
        // or moved.
        dispatcher.add(kObject, QStringLiteral("Echo"), [this](const Call& c) {
            seen = c;
            Result r;
            r.answer = "{\"status\":\"ok\",\"data\":null}";
            // Sends each argument back under its own index as the raw JSON received, so a change
            // on either leg of the trip shows in the reply.
            for (size_t i = 0; i < c.params.size(); ++i)
                r.byRef.emplace_back(int(i), c.params[i].view().toByteArray());
            // The row count is the number of arguments, which gives the tests of Outcome a figure
            // they can foresee.
            r.rows = int(c.params.size());
            r.who = QStringLiteral("OPER");
            return r;
        });
    }
};

// Returns the error's text, or an empty string when the call succeeds, so a search for an expected
// message then fails the test. Exceptions other than RpcError pass through.
std::string callError(Client& c, const QString& method, const std::vector<Arg>& args = {})
{
    try {
        c.call(kObject, method, args);
    } catch (const RpcError& e) {
        return e.what();
    }
    return {};
}

} // namespace

TEST(ClientDispatcher, EachArgumentKindTravelsInItsForm)
{
    Fixture f;
    // Covers what JSON must escape: quote, backslash, line break, tab and a control character,
    // plus letters outside ASCII. The space after \x01 ends the escape; without it the f of "fim"
    // would be read as another hex digit.
    const QString text = QStringLiteral("aspas \" barra \\ quebra\n tab\t ç ã \x01 fim");
    const QByteArray packet = "{\"fields\":[{\"name\":\"A\",\"type\":\"string\",\"size\":3}],\"rows\":[[\"x\"]],\"changes\":[]}";
    // An array of 50000 numbers, close to 289 kB, to show that size does not change how a variant
    // travels.
    QByteArray big = "[";
    for (int i = 0; i < 50000; ++i)
        big += (i ? "," : "") + QByteArray::number(i);
    big += ']';
    // 45352 days counted from 30/12/1899, and 0.75 of a day is 18 hours. The value is exact in
    // binary, so it can be compared with == after the trip.
    const double date = 45352.75;   // 01/03/2024 18:00
    const Reply r = f.client.call(kObject, QStringLiteral("Echo"),
                                  {Arg::Text(text), Arg::Date(date), Arg::Variant(packet), Arg::Variant(big),
                                   Arg::Variant(QByteArray()), Arg::Text(QString())});
    // Stops the test if the count is wrong, since the lines below index up to 5.
    ASSERT_EQ(f.seen.params.size(), 6u);
    EXPECT_TRUE(zds::json::isString(f.seen.params[0]));
    EXPECT_EQ(zds::json::toString(f.seen.params[0]), text);
    EXPECT_TRUE(zds::json::isNumber(f.seen.params[1]));
    EXPECT_EQ(zds::json::toDouble(f.seen.params[1]), date);
    EXPECT_EQ(f.seen.params[2].view(), packet);   // inserted as is
    EXPECT_EQ(f.seen.params[3].view(), big);
    EXPECT_TRUE(zds::json::isNull(f.seen.params[4]));   // an empty variant is null, never broken JSON
    EXPECT_EQ(zds::json::toString(f.seen.params[5]), QString());
    EXPECT_EQ(f.seen.method, QStringLiteral("Echo"));
    EXPECT_EQ(f.seen.serverName, kObject);

    // The whole request is one valid JSON-RPC 2.0 object.
    EXPECT_NO_THROW(zds::json::validate(f.transport->lastRequest));
    EXPECT_EQ(zds::json::toString(zds::json::member(f.transport->lastRequest, "jsonrpc")), QStringLiteral("2.0"));

    // By-reference values come back by index, raw.
    ASSERT_EQ(r.byRef.size(), 6);
    EXPECT_EQ(zds::json::toString(r.byRef.value(0)), text);
    EXPECT_EQ(zds::json::toDouble(r.byRef.value(1)), date);
    EXPECT_EQ(r.byRef.value(2), packet);
    EXPECT_EQ(r.answer, "{\"status\":\"ok\",\"data\":null}");
}

TEST(ClientDispatcher, TheBearerTokenReachesTheHandler)
{
    Fixture f;
    f.client.call(kObject, QStringLiteral("Echo"), {});
    // Without a token the handler sees an empty one. Setting it later affects the next call of the
    // same client, with no need for a new one.
    EXPECT_TRUE(f.seen.bearerToken.isEmpty());
    f.client.setToken(QStringLiteral("abc-123"));
    f.client.call(kObject, QStringLiteral("Echo"), {});
    EXPECT_EQ(f.seen.bearerToken, QStringLiteral("abc-123"));
}

TEST(ClientDispatcher, ServerFaultsBecomeRpcErrorsWithTheirText)
{
    Fixture f;
    // A Fault is meant for the user, so its text must arrive; the exception of Crash below is not,
    // and the client gets only a general message.
    f.dispatcher.add(kObject, QStringLiteral("Refuse"), [](const Call&) -> Result {
        throw Fault(faultcode::Unauthorized, QStringLiteral("Sessão expirada. Entre novamente no sistema."));
    });
    f.dispatcher.add(kObject, QStringLiteral("Crash"), [](const Call&) -> Result {
        throw std::runtime_error("detalhe interno com /caminho/secreto");
    });
    EXPECT_NE(callError(f.client, QStringLiteral("Refuse")).find("Sessão expirada"), std::string::npos);
    const std::string internal = callError(f.client, QStringLiteral("Crash"));
    EXPECT_NE(internal.find("Erro interno"), std::string::npos) << internal;
    EXPECT_EQ(internal.find("secreto"), std::string::npos) << "internal details must not reach the client";
    EXPECT_NE(callError(f.client, QStringLiteral("Missing")).find("Método desconhecido"), std::string::npos);
    // A second client on the same transport, asking for an object nobody registered. That has its
    // own message, different from the one for an unknown method.
    Client other{f.transport};
    other.setEndpoint(QStringLiteral("h"), 1);
    try {
        other.call(QStringLiteral("Outro.Objeto"), QStringLiteral("Echo"), {});
        // Reached only if the call returned normally, which would otherwise let the test pass
        // unnoticed.
        FAIL();
    } catch (const RpcError& e) {
        EXPECT_NE(std::string(e.what()).find("Objeto de serviço desconhecido"), std::string::npos) << e.what();
    }
}

TEST(ClientDispatcher, MalformedRepliesAreClearErrors)
{
    // From nothing at all to a body cut in the middle: not JSON, no result, a result of the wrong
    // kind, no answer, the id of another call, an index beyond the arguments, byRef as an array.
    // All must end in the same message.
    const QByteArray replies[] = {
        "",
        "<html>502</html>",
        "{\"jsonrpc\":\"2.0\",\"id\":1}",
        "{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":42}",
        "{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{}}",
        "{\"jsonrpc\":\"2.0\",\"id\":99,\"result\":{\"answer\":{}}}",
        "{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{\"answer\":{},\"byRef\":{\"7\":1}}}",
        "{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{\"answer\":{},\"byRef\":[1]}}",
        "{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{\"answer\":{\"status\":",
    };
    for (const QByteArray& body : replies) {
        SCOPED_TRACE(body.toStdString());
        // A new client for each body, because the canned replies carry id 1, the id of a client's
        // first call.
        Client c(canned(body));
        c.setEndpoint(QStringLiteral("h"), 1);
        // One argument is sent, so 0 is the only index a reply may use and 7 is out of range.
        const std::string e = callError(c, QStringLiteral("M"), {Arg::Text(QStringLiteral("a"))});
        EXPECT_NE(e.find("Resposta inválida"), std::string::npos) << e;
    }
    // A well-formed error is no malformed reply: the server's own text must come through.
    Client c(canned("{\"jsonrpc\":\"2.0\",\"id\":1,\"error\":{\"code\":-32601,\"message\":\"Não há\"}}"));
    c.setEndpoint(QStringLiteral("h"), 1);
    EXPECT_NE(callError(c, QStringLiteral("M")).find("Não há"), std::string::npos);
    // The body would be invalid too, so getting this message shows that the missing endpoint is
    // noticed before the reply is looked at.
    Client unset(canned("{}"));
    unset.setEndpoint(QString(), 0);
    EXPECT_NE(callError(unset, QStringLiteral("M")).find("não configurado"), std::string::npos);
}

TEST(Dispatcher, RequestsThatAreNotCallsGetTheirErrorCodes)
{
    Fixture f;
    // Returns the error code of a raw request, or 0 when the reply has no error member.
    const auto code = [&](const QByteArray& body) {
        const QByteArray r = f.dispatcher.handle(kObject, body, {});
        const QByteArrayView error = zds::json::member(r, "error");
        return error.isNull() ? 0 : int(zds::json::toDouble(zds::json::member(error, "code")));
    };
    EXPECT_EQ(code("{"), faultcode::ParseError);
    // The object is complete, but text after it makes the whole body unreadable, hence a parse
    // error and not an invalid request.
    EXPECT_EQ(code("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"Echo\"} trailing"), faultcode::ParseError);
    EXPECT_EQ(code("[]"), faultcode::InvalidRequest);
    EXPECT_EQ(code("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":7}"), faultcode::InvalidRequest);
    EXPECT_EQ(code("{\"id\":1,\"method\":\"Echo\"}"), faultcode::InvalidRequest);
    // Parameters are accepted by position only; an object with names is refused just as a plain
    // string is.
    EXPECT_EQ(code("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"Echo\",\"params\":{\"x\":1}}"), faultcode::InvalidParams);
    EXPECT_EQ(code("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"Echo\",\"params\":\"x\"}"), faultcode::InvalidParams);
    EXPECT_EQ(code("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"Echo\",\"params\":[1]}"), 0);

    // The id comes back as sent; a notification (no id) is answered with nothing.
    const QByteArray r = f.dispatcher.handle(kObject, "{\"jsonrpc\":\"2.0\",\"id\":\"abc\",\"method\":\"Echo\",\"params\":[]}", {});
    EXPECT_EQ(zds::json::toString(zds::json::member(r, "id")), QStringLiteral("abc"));
    Outcome o;
    // The reply is empty but the handler did run: its row count, 2 for two parameters, and its
    // operator still reach the Outcome.
    EXPECT_TRUE(f.dispatcher.handle(kObject, "{\"jsonrpc\":\"2.0\",\"method\":\"Echo\",\"params\":[1,2]}", {}, &o).isEmpty());
    EXPECT_TRUE(o.ok);
    EXPECT_TRUE(o.notification);
    EXPECT_EQ(o.rows, 2);
    EXPECT_EQ(o.who, QStringLiteral("OPER"));
    EXPECT_EQ(o.method, QStringLiteral("Echo"));
}

TEST(ClientDispatcher, LargeAnswersComeBackWholeWhateverTheirPlaceInTheResult)
{
    // A packet well over the size at which the client takes an announced answer unwalked.
    QByteArray packet = "{\"status\":\"ok\",\"data\":{\"fields\":[],\"rows\":[";
    // Each row holds an escaped quote followed by closing brackets inside the text, as in
    // ["0\"}]"]. A scan that took that quote for the end of the text would close the answer too
    // early.
    for (int i = 0; i < 20000; ++i)
        packet += (i ? ",[\"" : "[\"") + QByteArray::number(i) + "\\\"}]\"]";
    packet += "],\"changes\":[]}}";
    Fixture f;
    // Takes packet by reference, which holds because packet is declared before the fixture and so
    // outlives the handler.
    f.dispatcher.add(kObject, QStringLiteral("Big"), [&](const Call&) {
        Result r;
        r.answer = packet;
        // By-reference values are raw JSON, so a text needs its own quotes inside the string.
        r.byRef.emplace_back(0, "\"_0001_\"");
        return r;
    });
    const Reply r = f.client.call(kObject, QStringLiteral("Big"), {Arg::Text(QStringLiteral("T"))});
    EXPECT_EQ(r.answer, packet);
    EXPECT_EQ(zds::json::toString(r.byRef.value(0)), QStringLiteral("_0001_"));

    // Other servers may put the answer first, or announce a wrong length: the client walks
    // the result then, and still finds the answer and the by-reference values.
    const QByteArray len = QByteArray::number(packet.size());
    // In order: the right length but byRef after the answer, a wrong length of 7, no length at
    // all, and the right length with another member after the result.
    const QByteArray shapes[] = {
        "{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{\"answerBytes\":" + len + ",\"answer\":" + packet
            + ",\"byRef\":{\"0\":\"_0001_\"}}}",
        "{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{\"byRef\":{\"0\":\"_0001_\"},\"answerBytes\":7,\"answer\":" + packet + "}}",
        "{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{\"byRef\":{\"0\":\"_0001_\"},\"answer\":" + packet + "}}",
        "{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{\"byRef\":{\"0\":\"_0001_\"},\"answerBytes\":" + len + ",\"answer\":" + packet
            + "},\"extra\":{}}",
    };
    for (const QByteArray& body : shapes) {
        Client c(canned(body));
        c.setEndpoint(QStringLiteral("h"), 1);
        const Reply other = c.call(kObject, QStringLiteral("Big"), {Arg::Text(QStringLiteral("T"))});
        EXPECT_EQ(other.answer, packet);
        EXPECT_EQ(zds::json::toString(other.byRef.value(0)), QStringLiteral("_0001_"));
    }
}

TEST(MethodOf, ReadsTheMethodAsTheDispatcherDoesWhateverTheSpacing)
{
    // name only labels a failure. nullopt means no method could be read, which is not the same as
    // an empty one.
    struct Case {
        const char* name;
        QByteArray body;
        std::optional<QString> method;
    } cases[] = {
        {"compact", R"({"jsonrpc":"2.0","id":1,"method":"GetReducZ","params":[]})", QStringLiteral("GetReducZ")},
        {"Python's spacing", R"({"jsonrpc": "2.0", "id": 1, "method": "GetReducZ", "params": []})",
         QStringLiteral("GetReducZ")},
        {"new lines and tabs", "{\n\t\"method\"\t:\n \"Login\" }", QStringLiteral("Login")},
        {"an escape", R"({"method":"Get\u0052educZ"})", QStringLiteral("GetReducZ")},
        {"after a params holding a method", R"({"params":[{"method":"x"}],"method":"AprovRedZ"})",
         QStringLiteral("AprovRedZ")},
        {"cut after the method", R"({"jsonrpc":"2.0","method":"SetReducaoZ","params":["abc)",
         QStringLiteral("SetReducaoZ")},
        {"no method", R"({"jsonrpc":"2.0","id":1})", std::nullopt},
        {"not a text", R"({"method":12})", std::nullopt},
        {"not an object", R"(["method","GetReducZ"])", std::nullopt},
        {"not JSON", "method", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The body cut inside its params must still give the method, so reading stops there
        // instead of requiring valid JSON to the end. A method key nested in params must not be
        // taken for the real one.
        EXPECT_EQ(methodOf(c.body), c.method);
    }
}
