// Sign-on against a real application server: the session service's answer fills the kit's
// session; a refusal keeps the dialog open with the server's message and no password.

#include "SignOn.h"
#include "SignOnDialog.h"

#include "kit/Session.h"
#include "AppServer.h"
#include "TestCertificates.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QNetworkInterface>
#include <QTcpServer>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Signs operators on against a running application server, first through host::login and
// host::applyToSession, then through the dialog that wraps the sign-on. The fixture starts one
// server for the suite with two operators who share this password, and the TLS test starts a
// second server of its own. Results land in the process-wide kit::session(), which is reset before
// each test. The dialog is driven either by a timer while exec() blocks or by calling trySignOn()
// directly, and its fields and error label are then read by object name.
const QString kSenha = QStringLiteral("Correta#2026");

class SignOnTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Shared by the suite, so the server starts once. The two operators differ in branch and
        // in the bound flag, which lets AnswerFillsTheSession tell a copied value from a constant
        // one.
        server = new zeltest::AppServer;
        server->addOperator(QStringLiteral("ANA"), QStringLiteral("Ana Souza"), QStringLiteral("0001"),
                            false, kSenha);
        server->addOperator(QStringLiteral("BETO"), QStringLiteral("Roberto Lima"), QStringLiteral("0003"),
                            true, kSenha);
        server->start();
    }
    static void TearDownTestSuite()
    {
        delete server;
        // Cleared after the delete so that the static pointer does not dangle if the suite is set
        // up again in the same process.
        server = nullptr;
    }
    // The session outlives a test: a token, TLS flag or authority file left by one would change
    // the result of the next.
    void SetUp() override { kit::session() = kit::Session(); }
    static inline zeltest::AppServer* server = nullptr;
};

TEST_F(SignOnTest, AnswerFillsTheSession)
{
    struct Case {
        const char* code;
        const char* name;
        const char* branch;
        bool bound;
    };
    for (const Case& c : {Case{"ANA", "Ana Souza", "0001", false}, Case{"BETO", "Roberto Lima", "0003", true}}) {
        SCOPED_TRACE(c.code);
        const host::SignOnAnswer a =
            host::login(server->host(), server->port(), QString::fromLatin1(c.code), kSenha);
        // login() returns its answer by value; the kit's getters are checked only after
        // applyToSession has copied it into the session.
        EXPECT_FALSE(a.token.isEmpty());
        EXPECT_EQ(a.operatorCode, QString::fromLatin1(c.code));
        EXPECT_EQ(a.operatorName, QString::fromLatin1(c.name));
        EXPECT_EQ(a.branch, QString::fromLatin1(c.branch));
        EXPECT_EQ(a.bound, c.bound);

        host::applyToSession(a, server->host(), server->port());
        EXPECT_EQ(kit::Operador(), QString::fromLatin1(c.code));
        EXPECT_EQ(kit::FiliProc(), QString::fromLatin1(c.branch));
        EXPECT_EQ(kit::ModuFili(), c.bound);
        EXPECT_EQ(kit::WebURL(), server->host());
        EXPECT_EQ(kit::WebPort(), int(server->port()));
        EXPECT_EQ(kit::session().token, a.token);
    }
}

TEST_F(SignOnTest, RefusalsAreClearAndNeverEchoThePassword)
{
    // One known operator with a wrong password and one unknown operator: both must end in an
    // exception whose text leaves the typed password out.
    for (auto [code, password] : {std::pair{"ANA", "errada-123"}, std::pair{"NINGUEM", "errada-123"}}) {
        SCOPED_TRACE(code);
        try {
            host::login(server->host(), server->port(), QString::fromLatin1(code), QString::fromLatin1(password));
            FAIL() << "signed on with a wrong password";
        } catch (const std::exception& e) {
            const QString text = QString::fromUtf8(e.what());
            EXPECT_FALSE(text.isEmpty());
            EXPECT_FALSE(text.contains(QString::fromLatin1(password))) << e.what();
        }
    }
    // Nothing listens on that port.
    quint16 closedPort = 0;
    {
        // Port 0 lets the system pick a free port. The probe closes at the end of the scope,
        // leaving a port number on which nothing listens.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        closedPort = probe.serverPort();
    }
    try {
        host::login(QStringLiteral("127.0.0.1"), closedPort, QStringLiteral("ANA"), kSenha);
        FAIL() << "signed on without a server";
    } catch (const std::exception& e) {
        EXPECT_FALSE(QString::fromUtf8(e.what()).isEmpty());
    }
    // SetUp emptied the token, so this shows that the failed attempts left nothing in the session.
    EXPECT_TRUE(kit::session().token.isEmpty());
}

TEST_F(SignOnTest, DialogStaysOpenWithTheMessageUntilTheServerAccepts)
{
    host::SignOnDialog dialog;
    auto* op = dialog.findChild<QLineEdit*>(QStringLiteral("edtOperador"));
    auto* pw = dialog.findChild<QLineEdit*>(QStringLiteral("edtSenha"));
    auto* srv = dialog.findChild<QLineEdit*>(QStringLiteral("edtServidor"));
    auto* entrar = dialog.findChild<QPushButton*>(QStringLiteral("btnEntrar"));
    auto* erro = dialog.findChild<QLabel*>(QStringLiteral("lblErro"));
    ASSERT_TRUE(op && pw && srv && entrar && erro);
    EXPECT_EQ(pw->echoMode(), QLineEdit::Password);

    // exec() blocks the test, so the timer plays the user, taking one step per tick: no server,
    // wrong password, right password, then a way out.
    int step = 0;
    bool acceptedEarly = false;
    QTimer driver;
    driver.setInterval(10);
    bool inTick = false;  // a sign-on waits in a local loop, where this timer fires too
    QObject::connect(&driver, &QTimer::timeout, [&] {
        if (inTick)
            return;
        // Set for the length of a step; without it a tick during the wait of a sign-on would start
        // the next step while the current click is still running.
        inTick = true;
        switch (step++) {
        case 0:  // no server given
            op->setText(QStringLiteral("ANA"));
            pw->setText(kSenha);
            srv->clear();
            entrar->click();
            // Read right after each click meant to fail: a hidden dialog here means that it closed
            // on a refusal, which the final result alone would not show.
            acceptedEarly = acceptedEarly || !dialog.isVisible();
            EXPECT_TRUE(erro->isVisible());
            EXPECT_TRUE(erro->text().contains(QStringLiteral("Servidor"))) << erro->text().toStdString();
            break;
        case 1:  // wrong password
            // The server address typed here stays for step 2, which changes only the password.
            srv->setText(QStringLiteral("%1:%2").arg(server->host()).arg(server->port()));
            pw->setText(QStringLiteral("errada-123"));
            entrar->click();
            acceptedEarly = acceptedEarly || !dialog.isVisible();
            EXPECT_TRUE(erro->isVisible());
            EXPECT_FALSE(erro->text().isEmpty());
            EXPECT_TRUE(pw->text().isEmpty()) << "the refused password stays in the dialog";
            break;
        case 2:
            // The refusal emptied the field, so the password has to be typed again.
            pw->setText(kSenha);
            entrar->click();
            break;
        default:
            // Reached with the dialog still open only when step 2 failed. Rejecting it lets exec()
            // return, and the assertion on the result then fails instead of the test hanging.
            if (dialog.isVisible())
                dialog.reject();  // the right password did not sign on
            driver.stop();
        }
        inTick = false;
    });
    driver.start();
    const int result = dialog.exec();
    driver.stop();
    EXPECT_FALSE(acceptedEarly);
    ASSERT_EQ(result, QDialog::Accepted);
    EXPECT_EQ(dialog.answer().operatorCode, QStringLiteral("ANA"));
    EXPECT_FALSE(dialog.answer().token.isEmpty());
    EXPECT_EQ(dialog.host(), server->host());
    EXPECT_EQ(dialog.port(), server->port());
    // The password leaves the field after success too, not just after a refusal.
    EXPECT_TRUE(pw->text().isEmpty());
}

// A server on another machine written without https:// is refused before anything is sent,
// the dialog proposing the https:// address; the administrator's setting lets it through.
TEST_F(SignOnTest, PlainHttpToAnotherMachineIsRefusedAndHttpsProposed)
{
    QTcpServer listener;   // would see the password arrive
    // Listens on all IPv4 interfaces, so a connection to the machine's network address found below
    // would reach it.
    ASSERT_TRUE(listener.listen(QHostAddress::AnyIPv4));
    QString lan;
    // The last IPv4 address that is not loopback wins. The sign-on must see an outside address, as
    // loopback is exempt from the refusal.
    for (const QHostAddress& a : QNetworkInterface::allAddresses())
        if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback())
            lan = a.toString();
    if (lan.isEmpty())
        GTEST_SKIP() << "no address other than loopback";
    host::SignOnDialog dialog;
    dialog.setOperator(QStringLiteral("ANA"));
    dialog.setPassword(kSenha);
    dialog.setServer(QStringLiteral("%1:%2").arg(lan).arg(listener.serverPort()));
    EXPECT_FALSE(dialog.trySignOn());
    auto* erro = dialog.findChild<QLabel*>(QStringLiteral("lblErro"));
    auto* srv = dialog.findChild<QLineEdit*>(QStringLiteral("edtServidor"));
    ASSERT_TRUE(erro && srv);
    EXPECT_TRUE(erro->text().startsWith(QStringLiteral("Conexão sem criptografia recusada"))) << erro->text().toStdString();
    EXPECT_EQ(srv->text(), QStringLiteral("https://%1:%2").arg(lan).arg(listener.serverPort()));
    EXPECT_EQ(srv->placeholderText(), QStringLiteral("https://servidor:porta"));
    // QTcpServer takes in connections through the event loop; without this call an arrived one
    // could go unnoticed and the check would pass for nothing.
    QCoreApplication::processEvents();
    EXPECT_FALSE(listener.hasPendingConnections()) << "the password went out in the clear";

    // Allowed: the attempt goes out (to a port nobody listens on any more: refused there).
    const quint16 port = listener.serverPort();
    listener.close();
    dialog.setAllowPlainHttp(true);
    dialog.setPassword(kSenha);
    srv->setText(QStringLiteral("%1:%2").arg(lan).arg(port));
    // Still false, but for another reason: the connection itself fails. The texts checked next
    // tell the two cases apart.
    EXPECT_FALSE(dialog.trySignOn());
    EXPECT_FALSE(erro->text().startsWith(QStringLiteral("Conexão sem criptografia recusada"))) << erro->text().toStdString();
    EXPECT_EQ(srv->text(), QStringLiteral("%1:%2").arg(lan).arg(port)) << "nothing proposed when allowed";
}

} // namespace

// The dialog with an https:// address signs on through TLS, verified against the authority
// the host was given; without it the certificate is refused with a text saying why.
TEST_F(SignOnTest, HttpsServerVerifiedAgainstTheGivenAuthority)
{
    zeltest::AppServer tlsServer;
    // The certificates must exist before start(), which receives the paths of the server's
    // certificate and key as arguments.
    const zeltest::TestCertificates certs = zeltest::makeTestCertificates(tlsServer.dir() + QStringLiteral("/tls"));
    tlsServer.addOperator(QStringLiteral("ANA"), QStringLiteral("Ana Souza"), QStringLiteral("0001"), false, kSenha);
    tlsServer.start({QStringLiteral("--tls-cert"), certs.serverCert, QStringLiteral("--tls-key"), certs.serverKey});

    host::SignOnDialog dialog;
    dialog.setOperator(QStringLiteral("ANA"));
    dialog.setServer(QStringLiteral("https://127.0.0.1:%1").arg(tlsServer.port()));
    auto* erro = dialog.findChild<QLabel*>(QStringLiteral("lblErro"));
    ASSERT_NE(erro, nullptr);

    dialog.setPassword(kSenha);
    EXPECT_FALSE(dialog.trySignOn());   // the system's authorities do not know the test's
    EXPECT_TRUE(erro->text().contains(QStringLiteral("não pôde ser verificado"))) << erro->text().toStdString();
    EXPECT_TRUE(erro->text().contains(QStringLiteral("--ca"))) << erro->text().toStdString();

    // Set while the dialog is already open: the next trySignOn() picks up the authority from the
    // session, so no new dialog is needed.
    kit::session().webCaFile = certs.caCert;
    dialog.setPassword(kSenha);
    ASSERT_TRUE(dialog.trySignOn()) << erro->text().toStdString();
    EXPECT_TRUE(dialog.tls());
    EXPECT_FALSE(dialog.answer().token.isEmpty());
    // The test does not call applyToSession here; the dialog's own sign-on has left the TLS flag
    // in the session.
    EXPECT_TRUE(kit::session().webTls);
}
