// HTTPS: the server with a certificate made by openssl for the test, clients that verify it
// against the authority they are given (or the system's), and the refusal to serve other
// machines in the clear.
#include "ServerCase.h"
#include "TestCertificates.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QThread>

#include <csignal>

using namespace zeltest;
using zrpc::Arg;

namespace {

class Tls : public ServerCase {
protected:
    void SetUp() override
    {
        // The base goes first because the next line needs server->dir() to place the certificates.
        ServerCase::SetUp();
        certs = makeTestCertificates(QDir(server->dir()).filePath(QStringLiteral("tls")));
    }
    void startTls(const QString& cert, const QString& key, const QStringList& more = {})
    {
        // The database is seeded before the server starts, so the administrator that signOn uses
        // is already there.
        server->seedSmall();
        server->start(QStringList{QStringLiteral("--tls-cert"), cert, QStringLiteral("--tls-key"), key} + more);
    }
    // Signs on through HTTPS at host; the error text when it fails.
    std::string signOn(const QString& caFile, const QString& host = QStringLiteral("127.0.0.1"), bool tls = true)
    {
        // Each call builds its own transport and client, so it makes a new connection and sees the
        // certificate being served at that moment; the SIGHUP test relies on this. There are three
        // outcomes: empty for a sign-on, "refused" when the server answered but turned the
        // operator away, and otherwise the text of the exception.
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
    // The same certificate has to match both the numeric address and the name, since the client
    // checks it against the host it was told to call.
    EXPECT_EQ(signOn(certs.caCert, QStringLiteral("localhost")), "");
}

TEST_P(Tls, ACertificateTheClientCannotVerifyIsRefusedWithAClearText)
{
    startTls(certs.serverCert, certs.serverKey);
    // An empty ca leaves the client with the system's authorities, which don't know the one made
    // for the test; strangerCa is a file that can be read but did not sign this certificate. Both
    // must end in the same explanation.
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
        // The three checks cover what failed, why, and the option that cures it, so an ordinary
        // connection error can't pass for a refused certificate.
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
    // The client gets caCert and the text must name the address it called, so a refusal over an
    // unknown authority would not satisfy this test.
    const std::string e = signOn(certs.caCert);
    EXPECT_NE(e.find("não é do endereço \"127.0.0.1\""), std::string::npos) << e;
}

TEST_P(Tls, OtherMachinesAreServedInTheClearOnlyWhenAllowed)
{
    server->seedSmall();
    // Starts a separate server process on the same database with port 0, so the system picks a
    // free port, and returns its exit code, whether it began listening, and its error output.
    const auto run = [&](const QStringList& args) {
        QProcess p;
        p.start(AppServer::appserverPath(), QStringList{QStringLiteral("--db"), server->dbPath(), QStringLiteral("--port"),
                                                        QStringLiteral("0")} + args);
        p.waitForStarted(10000);
        QByteArray out;
        // Ends at the first full line of output, at the process's exit, or after about 10 s (100
        // waits of 100 ms), so a server that refuses to start doesn't hold the test up.
        for (int i = 0; i < 100 && !out.contains('\n') && p.state() == QProcess::Running; ++i) {
            p.waitForReadyRead(100);
            out += p.readAllStandardOutput();
        }
        // Decided before terminate(), so that a process stopped by the test is reported as -1 and
        // not with an exit code of its own. The extra 50 ms catches one that is just about to end.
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
    // A certificate file stands in for the key here, and no outside address is asked for, so the
    // key is what stops the start.
    const auto [badKeyCode, badKeyListening, badKeyErr] = run({QStringLiteral("--tls-cert"), certs.serverCert,
                                                               QStringLiteral("--tls-key"), certs.caCert});
    EXPECT_FALSE(badKeyListening);
    EXPECT_TRUE(badKeyErr.contains(QStringLiteral("chave"))) << badKeyErr.toStdString();
}

TEST_P(Tls, Tls12OffersOnlySuitesWithForwardSecrecyAndAnAead)
{
    startTls(certs.serverCert, certs.serverKey);
    struct Case {
        const char* name;
        QSsl::SslProtocol protocol;
        const char* cipher;
        bool accepted;
    } cases[] = {
        {"ECDHE with AES-GCM", QSsl::TlsV1_2, "ECDHE-ECDSA-AES128-GCM-SHA256", true},
        {"ECDHE with ChaCha20", QSsl::TlsV1_2, "ECDHE-ECDSA-CHACHA20-POLY1305", true},
        {"CBC with SHA-1", QSsl::TlsV1_2, "ECDHE-ECDSA-AES128-SHA", false},
        {"CBC with SHA-384", QSsl::TlsV1_2, "ECDHE-ECDSA-AES256-SHA384", false},
        {"TLS 1.3 as it is", QSsl::TlsV1_3, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QSslSocket s;
        QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
        conf.setProtocol(c.protocol);
        // An empty cipher keeps Qt's default list, which leaves the TLS 1.3 case to negotiate
        // freely.
        if (*c.cipher)
            conf.setCiphers(QString::fromLatin1(c.cipher));
        // Verification is off so that the handshake succeeds or fails on protocol and cipher, not
        // on the test's own authority.
        conf.setPeerVerifyMode(QSslSocket::VerifyNone);
        s.setSslConfiguration(conf);
        s.connectToHostEncrypted(QStringLiteral("127.0.0.1"), server->port());
        EXPECT_EQ(s.waitForEncrypted(5000), c.accepted) << s.errorString().toStdString();
    }
    EXPECT_EQ(signOn(certs.caCert), "");
}

TEST_P(Tls, AKeyOtherUsersMayReadIsRefused)
{
    server->seedSmall();
    // Read permission for others is what makes the difference: further down the group keeps its
    // read permission and the same key is accepted.
    QFile::setPermissions(certs.serverKey, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    const AppServer::Command refused = server->command({QStringLiteral("--port"), QStringLiteral("0"),
                                                        QStringLiteral("--tls-cert"), certs.serverCert,
                                                        QStringLiteral("--tls-key"), certs.serverKey});
    EXPECT_EQ(refused.code, 1);
    EXPECT_TRUE(refused.err.contains(QStringLiteral("qualquer usuário"))) << refused.err.toStdString();
    // Owner and group only (root:zel971 0640 in the package) is the mode to use.
    QFile::setPermissions(certs.serverKey, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    server->start({QStringLiteral("--tls-cert"), certs.serverCert, QStringLiteral("--tls-key"), certs.serverKey});
    EXPECT_EQ(signOn(certs.caCert), "");
}

TEST_P(Tls, SighupTakesTheRenewedCertificateForNewConnectionsAndKeepsOpenOnes)
{
    // The server is started on these two paths and they never change; a renewal replaces the files
    // behind them.
    const QString cert = QDir(server->dir()).filePath(QStringLiteral("live-cert.pem"));
    const QString key = QDir(server->dir()).filePath(QStringLiteral("live-key.pem"));
    const auto install = [&](const QString& fromCert, const QString& fromKey) {
        // QFile::copy doesn't overwrite, so the old files have to go first. On the first call
        // there is nothing to remove, and that result is ignored.
        QFile::remove(cert);
        QFile::remove(key);
        ASSERT_TRUE(QFile::copy(fromCert, cert));
        ASSERT_TRUE(QFile::copy(fromKey, key));
        // Leaves the key readable by its owner alone, whatever mode the copy brought along, so the
        // server doesn't refuse it for its permissions.
        QFile::setPermissions(key, QFile::ReadOwner | QFile::WriteOwner);
    };
    const auto reloaded = [&](const QString& line) {
        // The log keeps earlier lines, so a reload shows as a higher count, not as the line being
        // present. The count is taken before the signal; afterwards it might already include the
        // new line.
        const int before = server->serverLog().count(line);
        ::kill(pid_t(server->pid()), SIGHUP);
        QElapsedTimer clock;
        clock.start();
        while (server->serverLog().count(line) == before && clock.elapsed() < 5000)
            QThread::msleep(20);
        return server->serverLog().count(line) > before;
    };
    install(certs.serverCert, certs.serverKey);
    startTls(cert, key);
    ASSERT_EQ(signOn(certs.caCert), "");
    // A connection opened before the renewal, kept alive across it.
    QSslSocket open;
    open.setPeerVerifyMode(QSslSocket::VerifyNone);
    open.connectToHostEncrypted(QStringLiteral("127.0.0.1"), server->port());
    ASSERT_TRUE(open.waitForEncrypted(5000));

    install(certs.otherNameCert, certs.otherNameKey);
    // The signal is handled in the server's own time. Without waiting for this line the next
    // sign-on could still meet the old certificate.
    ASSERT_TRUE(reloaded(QStringLiteral("reload: certificate and key read again")));
    // The renewed certificate is for another name, so the name error itself proves which
    // certificate was served.
    const std::string renewed = signOn(certs.caCert);
    EXPECT_NE(renewed.find("não é do endereço"), std::string::npos) << "the new certificate serves new connections: "
                                                                     << renewed;
    // Sent on the connection opened before the reload, and without "Connection: close"; an answer
    // shows that the reload did not drop it.
    open.write("GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    QByteArray got;
    // The answer may arrive in pieces, so they are gathered until the body is complete or about 5
    // s have passed.
    for (int i = 0; i < 100 && !got.contains("{\"status\":\"ok\"}"); ++i)
        if (open.waitForReadyRead(50))
            got += open.readAll();
    EXPECT_TRUE(got.startsWith("HTTP/1.1 200 OK")) << got.toStdString();

    // A certificate file that is no good is refused and the one in use stays.
    QFile broken(cert);
    // Only the certificate is spoiled, in place; the key file stays the one from the last good
    // renewal.
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
    broken.write("não é um certificado\n");
    broken.close();
    ASSERT_TRUE(reloaded(QStringLiteral("reload refused")));
    // The same name error as before means the second certificate is still in use, neither lost nor
    // replaced by the first.
    EXPECT_NE(signOn(certs.caCert).find("não é do endereço"), std::string::npos);
    EXPECT_TRUE(server->running());
}

// Registered for SQLite alone; the test of clear-text serving passes server->dbPath() to --db and
// so counts on a database reached by its path.
INSTANTIATE_TEST_SUITE_P(Backends, Tls, ::testing::Values(Db::SQLite), dbName);
