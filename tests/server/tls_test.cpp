// HTTPS: the server with a certificate made by openssl for the test, clients that verify it
// against the authority they are given (or the system's), and the refusal to serve other
// machines in the clear.
#include "ServerCase.h"
#include "TestCertificates.h"

#include <QDir>
#include <QProcess>

using namespace zeltest;
using zrpc::Arg;

namespace {

class Tls : public ServerCase {
protected:
    void SetUp() override
    {
        ServerCase::SetUp();
        certs = makeTestCertificates(QDir(server->dir()).filePath(QStringLiteral("tls")));
    }
    void startTls(const QString& cert, const QString& key, const QStringList& more = {})
    {
        server->seedSmall();
        server->start(QStringList{QStringLiteral("--tls-cert"), cert, QStringLiteral("--tls-key"), key} + more);
    }
    // Signs on through HTTPS at host; the error text when it fails.
    std::string signOn(const QString& caFile, const QString& host = QStringLiteral("127.0.0.1"), bool tls = true)
    {
        zrpc::HttpOptions o;
        o.tls = tls;
        o.caFile = caFile;
        zrpc::Client c(zrpc::makeHttpTransport(o));
        c.setEndpoint(host, server->port());
        c.setTimeouts(5000, 10000);
        try {
            const zrpc::Reply r = c.call(QStringLiteral("Session"), QStringLiteral("Login"),
                                         {Arg::Text(seed::kAdmin), Arg::Text(seed::kPassword)});
            return readAnswer(r.answer).ok ? std::string() : std::string("refused");
        } catch (const std::exception& e) {
            return e.what();
        }
    }
    TestCertificates certs;
};

} // namespace

TEST_P(Tls, ACertificateTheClientCanVerifyCarriesTheCalls)
{
    startTls(certs.serverCert, certs.serverKey);
    EXPECT_EQ(signOn(certs.caCert), "");
    EXPECT_EQ(signOn(certs.caCert, QStringLiteral("localhost")), "");
}

TEST_P(Tls, ACertificateTheClientCannotVerifyIsRefusedWithAClearText)
{
    startTls(certs.serverCert, certs.serverKey);
    struct Case {
        const char* name;
        QString ca;
        const char* expected;
    } cases[] = {
        {"system authorities only", QString(), "autoridade que esta estação não reconhece"},
        {"another authority", certs.strangerCa, "autoridade que esta estação não reconhece"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string e = signOn(c.ca);
        EXPECT_NE(e.find("não pôde ser verificado"), std::string::npos) << e;
        EXPECT_NE(e.find(c.expected), std::string::npos) << e;
        EXPECT_NE(e.find("--ca"), std::string::npos) << e;
    }
    // A plain client gets no answer it could take for one, and the server goes on.
    EXPECT_NE(signOn(QString(), QStringLiteral("127.0.0.1"), false), "");
    EXPECT_EQ(signOn(certs.caCert), "");
}

TEST_P(Tls, ACertificateForAnotherNameIsRefused)
{
    startTls(certs.otherNameCert, certs.otherNameKey);
    const std::string e = signOn(certs.caCert);
    EXPECT_NE(e.find("não é do endereço \"127.0.0.1\""), std::string::npos) << e;
}

TEST_P(Tls, OtherMachinesAreServedInTheClearOnlyWhenAllowed)
{
    server->seedSmall();
    const auto run = [&](const QStringList& args) {
        QProcess p;
        p.start(AppServer::appserverPath(), QStringList{QStringLiteral("--db"), server->dbPath(), QStringLiteral("--port"),
                                                        QStringLiteral("0")} + args);
        p.waitForStarted(10000);
        QByteArray out;
        for (int i = 0; i < 100 && !out.contains('\n') && p.state() == QProcess::Running; ++i) {
            p.waitForReadyRead(100);
            out += p.readAllStandardOutput();
        }
        const bool exited = p.state() == QProcess::NotRunning || p.waitForFinished(50);
        p.terminate();
        p.waitForFinished(10000);
        const QString err = QString::fromUtf8(p.readAllStandardError());
        return std::tuple{exited ? p.exitCode() : -1, out.startsWith("listening on "), err};
    };
    const auto [refusedCode, refusedListening, why] = run({QStringLiteral("--listen"), QStringLiteral("0.0.0.0")});
    EXPECT_EQ(refusedCode, 2);
    EXPECT_FALSE(refusedListening);
    EXPECT_TRUE(why.contains(QStringLiteral("sem TLS"))) << why.toStdString();
    EXPECT_TRUE(why.contains(QStringLiteral("--allow-plain-http"))) << why.toStdString();

    const auto [plainCode, plainListening, plainErr] =
        run({QStringLiteral("--listen"), QStringLiteral("0.0.0.0"), QStringLiteral("--allow-plain-http")});
    EXPECT_TRUE(plainListening) << plainErr.toStdString();
    const auto [tlsCode, tlsListening, tlsErr] = run({QStringLiteral("--listen"), QStringLiteral("0.0.0.0"),
                                                      QStringLiteral("--tls-cert"), certs.serverCert,
                                                      QStringLiteral("--tls-key"), certs.serverKey});
    EXPECT_TRUE(tlsListening) << tlsErr.toStdString();
    const auto [badKeyCode, badKeyListening, badKeyErr] = run({QStringLiteral("--tls-cert"), certs.serverCert,
                                                               QStringLiteral("--tls-key"), certs.caCert});
    EXPECT_FALSE(badKeyListening);
    EXPECT_TRUE(badKeyErr.contains(QStringLiteral("chave"))) << badKeyErr.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Backends, Tls, ::testing::Values(Db::SQLite), dbName);
