// Sign-on and the session token: every call of the service object needs a valid, unexpired
// token; passwords and tokens never appear in the clear (database, log).
#include "ServerCase.h"

#include <QElapsedTimer>
#include <QThread>

#include <algorithm>

using namespace zeltest;
using zrpc::Arg;

namespace {

// Runs against a real server, once for each database. The helpers either go through the client or
// post the raw JSON, so a test can look at a refusal in the form it needs.
class Session : public ServerCase {
protected:
    // Posts the sign-on by hand and returns the bytes as they came, leaving the client and its
    // token alone. appendQuoted escapes both values, so quotes in a code or password reach the
    // server as data.
    QByteArray loginRaw(const QString& code, const QString& password)
    {
        QByteArray body = "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"Login\",\"params\":[";
        zds::json::appendQuoted(body, code);
        body += ',';
        zds::json::appendQuoted(body, password);
        body += "]}";
        return server->post(QStringLiteral("Session"), body);
    }
    // For tests where only the token matters: criteria the server accepts, so a refusal cannot be
    // blamed on them.
    std::vector<Arg> anyCriteria() const
    {
        return criteria("T", "T", seed::kDay1, seed::kDay3, "", "", "T", "T", "T", "T");
    }
    // The call must throw an RpcError whose text speaks of the session. An error for some other
    // reason does not count as a refusal, and a call that returns is recorded as a failure.
    void expectRefused(const QString& t, const char* why)
    {
        SCOPED_TRACE(why);
        try {
            callAs(t, QStringLiteral("GetReducZ"), anyCriteria());
            ADD_FAILURE() << "call accepted";
        } catch (const zrpc::RpcError& e) {
            EXPECT_NE(QString::fromUtf8(e.what()).indexOf(QStringLiteral("Sessão"), 0, Qt::CaseInsensitive), -1) << e.what();
        }
    }
};

} // namespace

TEST_P(Session, LoginAnswersTheOperatorsBranchAndBinding)
{
    startSeeded();
    // A refused sign-on is still a normal result with an answer inside, not a JSON-RPC error, so
    // the same path serves both outcomes and ok tells them apart.
    const auto dataOf = [](const QByteArray& resp) {
        return readAnswer(zds::json::member(zds::json::member(resp, "result"), "answer").toByteArray());
    };
    const Answer admin = dataOf(loginRaw(seed::kAdmin, seed::kPassword));
    ASSERT_TRUE(admin.ok);
    EXPECT_EQ(zds::json::toString(zds::json::member(admin.data, "operator")), seed::kAdmin);
    EXPECT_EQ(zds::json::toString(zds::json::member(admin.data, "branch")), "0001");
    // bound is a JSON boolean, so its raw text is compared, without the toString used for the
    // quoted members.
    EXPECT_EQ(zds::json::trimmed(zds::json::member(admin.data, "bound")), "false");
    EXPECT_FALSE(zds::json::toString(zds::json::member(admin.data, "token")).isEmpty());

    const Answer bound = dataOf(loginRaw(seed::kBound, seed::kPassword));
    ASSERT_TRUE(bound.ok);
    EXPECT_EQ(zds::json::toString(zds::json::member(bound.data, "branch")), "0002");
    EXPECT_EQ(zds::json::trimmed(zds::json::member(bound.data, "bound")), "true");
    EXPECT_EQ(zds::json::toString(zds::json::member(bound.data, "operatorName")), QStringLiteral("Gerente Loja Norte"));

    // A wrong password and an unknown operator read alike.
    for (const auto& [code, password] : {std::pair{seed::kAdmin, QStringLiteral("errada")},
                                         {QStringLiteral("NINGUEM"), seed::kPassword},
                                         {seed::kAdmin, QString()},
                                         {QStringLiteral("ADMIN' OR '1'='1"), QStringLiteral("x' OR '1'='1")}}) {
        // The pairs are a wrong password, an unknown code, an empty password and SQL in both
        // fields. All four have to give the very same message, so the answer does not tell which
        // codes exist.
        const Answer a = dataOf(loginRaw(code, password));
        EXPECT_FALSE(a.ok);
        EXPECT_EQ(a.message, QStringLiteral("Operador ou senha inválidos."));
    }
}

TEST_P(Session, CallsWithoutAValidTokenAreRefused)
{
    startSeeded();
    expectRefused(QString(), "no token");
    expectRefused(QStringLiteral("not-a-token"), "unknown token");
    expectRefused(token + QStringLiteral("x"), "altered token");
    // The untouched token still works with the same criteria, so the three refusals above were due
    // to the token alone.
    EXPECT_TRUE(readAnswer(call(QStringLiteral("GetReducZ"), anyCriteria()).answer).ok);

    // After Logout the token is dead.
    QByteArray body = "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"Logout\",\"params\":[";
    zds::json::appendQuoted(body, token);
    body += "]}";
    // The reply is not looked at; what counts is that the token accepted a moment ago is now
    // refused.
    server->post(QStringLiteral("Session"), body);
    expectRefused(token, "after logout");
}

TEST_P(Session, TokensExpire)
{
    // Room for the first call on a loaded machine (a one-second life failed there).
    startSeeded({QStringLiteral("--token-ttl"), QStringLiteral("3")});
    EXPECT_TRUE(readAnswer(call(QStringLiteral("GetReducZ"), anyCriteria()).answer).ok);
    // Waits 3100 ms against a life of 3 s. The wait starts after the last call, so the token is
    // past its time even if its life were counted from that call.
    QThread::msleep(3100);
    try {
        call(QStringLiteral("GetReducZ"), anyCriteria());
        FAIL() << "expired token accepted";
    } catch (const zrpc::RpcError& e) {
        // Expiry has a message of its own, so a token refused as merely unknown would fail here.
        EXPECT_NE(std::string(e.what()).find("expirada"), std::string::npos) << e.what();
    }
    // Signing on again gives a working token.
    client.setToken(server->login(seed::kAdmin, seed::kPassword));
    EXPECT_TRUE(readAnswer(call(QStringLiteral("GetReducZ"), anyCriteria()).answer).ok);
}

TEST_P(Session, NoPasswordOrTokenInTheClear)
{
    startSeeded();
    call(QStringLiteral("GetReducZ"), anyCriteria());
    loginRaw(seed::kAdmin, QStringLiteral("senha-errada-visivel"));
    // The server is stopped first, so the log is complete when it is read.
    server->stop();

    const QString log = server->serverLog();
    // These two lines must be there before the absences below mean anything: an empty log would
    // contain no password either.
    EXPECT_TRUE(log.contains(QStringLiteral("method=GetReducZ operator=ADMIN rows=10"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("method=Login")));
    EXPECT_FALSE(log.contains(seed::kPassword));
    EXPECT_FALSE(log.contains(QStringLiteral("senha-errada-visivel")));
    EXPECT_FALSE(log.contains(token));

    // The seed's two operators both have an argon2id hash.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM OPERADOR WHERE DSSENHAHASH LIKE '$argon2id$%'")), 2);
    // The first % and the last are LIKE wildcards and %1 is the password, so it is searched for
    // anywhere within the column.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM OPERADOR WHERE DSSENHAHASH LIKE '%%1%'").arg(seed::kPassword)), 0);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM SESSAO WHERE CDTOKENHASH = '%1'").arg(token)), 0);
    // At least one session row exists, so the zero above does not come from an empty table.
    EXPECT_GE(scalar(QStringLiteral("SELECT COUNT(*) FROM SESSAO")), 1);
}

// GoogleTest runs all the TEST_P of a suite for its instances, also those defined further down, so
// the timing test below is included.
ZEL_ON_BOTH_DATABASES(Session);

// How an operator's stored hash looks must not show in how long a sign-on takes: an empty
// or foreign hash costs the same argon2id work as a wrong password.
TEST_P(Session, EverySignOnPathTakesTheSameWork)
{
    server->seedSmall();
    // One row for each kind of stored value that cannot match: empty, NULL, plain text and a hash
    // of another argon2 variant. NINGUEM, tried below, has no row at all.
    server->exec(QStringLiteral(
        "INSERT INTO OPERADOR (CDOPERADOR, NMOPERADOR, CDFILIAL, IDVINCFILIAL, DSSENHAHASH, IDATIVO) VALUES "
        "('SEMHASH', 'Sem hash', '0001', 'N', '', 'S'), "
        "('NULO', 'Hash nulo', '0001', 'N', NULL, 'S'), "
        "('TEXTO', 'Senha em texto', '0001', 'N', 'senha-de-teste-1', 'S'), "
        "('ARGON2I', 'Outro algoritmo', '0001', 'N', "
        "'$argon2i$v=19$m=32768,t=4,p=1$c29tZXNhbHRzb21lc2FsdA$0123456789abcdefghijklmnopqrstuvwxyzABCDE', 'S')"));
    // ADMIN alone fails 25 times here, five for each of the five codes.
    server->start({QStringLiteral("--signon-failures"), QStringLiteral("1000")});   // measured, not throttled
    // Times the whole round trip in microseconds. The text is checked so that some other quick
    // error is not measured as a refused sign-on; it stops at "inv", before the accented letter,
    // so its encoding does not matter.
    const auto micros = [&](const QString& code) {
        QElapsedTimer clock;
        clock.start();
        const QByteArray resp = loginRaw(code, QStringLiteral("senha-errada"));
        EXPECT_TRUE(resp.contains("Operador ou senha inv")) << code.toStdString() << ": " << resp.toStdString();
        return clock.nsecsElapsed() / 1000;
    };
    // Takes the vector by value because it sorts it, and needs at least one element. Of five times
    // it returns the third, which a single slow round does not move.
    const auto median = [](std::vector<qint64> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    // Interleaved with a wrong password of a real operator, so both see the same load; the
    // fault this guards against was a factor of 50 or more.
    for (const char* code : {"NINGUEM", "SEMHASH", "NULO", "TEXTO", "ARGON2I"}) {
        std::vector<qint64> path, reference;
        for (int i = 0; i < 5; ++i) {
            reference.push_back(micros(seed::kAdmin));
            path.push_back(micros(QString::fromLatin1(code)));
        }
        // Only a path that is too quick fails. With a reference of 40000 us a path must take more
        // than 10000; one 50 times quicker, 800 us, gives 3200 and is caught, while ordinary
        // jitter stays within the factor of four.
        EXPECT_GT(median(path) * 4, median(reference))
            << code << ": " << median(path) << " us against " << median(reference) << " us";
    }
}
