// Sign-on throttling on a real server: failures of one operator code or from one address
// make further attempts wait, then refuse them for a while; unknown codes read the same as
// wrong passwords; a success resets; every attempt is in the audit trail with its address.
// Short limits: 3 failures, a 60 s window (the lock ending as failures age out is a case of
// the verdict's own test).
#include "ServerCase.h"

#include <QTcpSocket>
#include <QThread>

using namespace zeltest;

namespace {

class SignOnThrottling : public ServerCase {
protected:
    void SetUp() override
    {
        ServerCase::SetUp();
        if (IsSkipped())
            return;
        server->seedSmall();
    }
    void startWithFirstWait(int ms)
    {
        server->start({QStringLiteral("--signon-failures"), QStringLiteral("3"), QStringLiteral("--signon-window"),
                       QStringLiteral("60"), QStringLiteral("--signon-delay-ms"), QString::number(ms)});
    }

    // The answer text of a sign-on sent from the given loopback address ("" on success).
    QString signOn(const QString& code, const QString& password, const QString& from)
    {
        QByteArray body = "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"Login\",\"params\":[";
        zds::json::appendQuoted(body, code);
        body += ',';
        zds::json::appendQuoted(body, password);
        body += "]}";
        QTcpSocket s;
        if (!s.bind(QHostAddress(from)))
            throw std::runtime_error("bind " + from.toStdString());
        s.connectToHost(server->host(), server->port());
        if (!s.waitForConnected(5000))
            throw std::runtime_error("no connection");
        s.write("POST /rpc/Session HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: "
                + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        QByteArray resp;
        while (s.waitForReadyRead(10000))
            resp += s.readAll();
        const QByteArray json = resp.mid(resp.indexOf("\r\n\r\n") + 4);
        const Answer a = readAnswer(zds::json::member(zds::json::member(json, "result"), "answer").toByteArray());
        return a.ok ? QString() : a.message;
    }
    // Failure i of a run comes from its own address, so only the operator code counts.
    QString fromNowhere()
    {
        const int n = next_++;
        return QStringLiteral("127.0.%1.%2").arg(1 + n / 250).arg(1 + n % 250);
    }
    int next_ = 0;
};

const QString kBad = QStringLiteral("Operador ou senha inválidos.");

bool refusedAsBad(const QString& text) { return text == kBad; }
bool waits(const QString& text) { return text.startsWith(QStringLiteral("Muitas tentativas de entrada sem sucesso. Aguarde")); }
bool locked(const QString& text)
{
    return text.startsWith(QStringLiteral("Entrada bloqueada por excesso de tentativas sem sucesso. Tente novamente em"));
}

} // namespace

TEST_P(SignOnThrottling, AnOperatorsFailuresMakeAttemptsWaitThenLockAndUnknownCodesReadTheSame)
{
    startWithFirstWait(300);
    // The same run, step by step, for a real operator with wrong passwords and for a code
    // that does not exist. Each wait is looked at right after the failure that set it.
    const QStringList codes{seed::kAdmin, QStringLiteral("NINGUEM")};
    const auto attempt = [&](const QString& code, const QString& password, bool (*expected)(const QString&),
                             const char* step) {
        const QString answer = signOn(code, password, fromNowhere());
        EXPECT_TRUE(expected(answer)) << step << " " << code.toStdString() << ": " << answer.toStdString();
    };
    for (int i = 0; i < 2; ++i)
        for (const QString& code : codes)
            attempt(code, QStringLiteral("errada"), refusedAsBad, "failure");
    // Waits of 0.3, 0.6 and 1.2 s: an attempt inside the wait is refused unchecked, even with the
    // right password; one after it is checked.
    for (int wait : {300, 600, 1200}) {
        for (const QString& code : codes) {
            attempt(code, QStringLiteral("errada"), refusedAsBad, "failure after the wait");
            attempt(code, seed::kPassword, waits, "inside the wait");
        }
        QThread::msleep(wait + 100);
    }
    // Six failures: locked whatever the password, until the oldest ages out of the window.
    for (const QString& code : codes) {
        attempt(code, QStringLiteral("errada"), refusedAsBad, "sixth failure");
        attempt(code, seed::kPassword, locked, "locked");
    }

    // A success resets: after the first wait the right password signs on, and the next
    // wrong ones are ordinary refusals again, without a wait.
    for (int i = 0; i < 3; ++i)
        attempt(seed::kBound, QStringLiteral("errada"), refusedAsBad, "failure");
    QThread::msleep(400);
    EXPECT_EQ(signOn(seed::kBound, seed::kPassword, fromNowhere()), QString());
    for (int i = 0; i < 2; ++i)
        attempt(seed::kBound, QStringLiteral("errada"), refusedAsBad, "after the success");

    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM AUDITORIA WHERE DSACAO = 'ENTRADA_FALHA' AND CDOPERADOR = 'NINGUEM'")), 6);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM AUDITORIA WHERE DSACAO = 'ENTRADA_RECUSADA' AND CDOPERADOR = 'NINGUEM'")), 4);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM AUDITORIA WHERE DSACAO = 'ENTRADA_FALHA' AND DSENDERECO IS NULL")), 0);
}

TEST_P(SignOnThrottling, FailuresFromOneAddressCountAcrossOperators)
{
    startWithFirstWait(60000);   // no race with the clock
    const QString attacker = QStringLiteral("127.0.0.7");
    for (const char* code : {"LOJA0002", "OUTRO", "ADMIN"})
        EXPECT_EQ(signOn(QString::fromLatin1(code), QStringLiteral("errada"), attacker), kBad);
    EXPECT_TRUE(waits(signOn(seed::kBound, seed::kPassword, attacker)));
    // Another desk is not held back, and its success resets nothing of the attacker's address.
    EXPECT_TRUE(signOn(seed::kBound, seed::kPassword, QStringLiteral("127.0.0.8")).isEmpty());
    EXPECT_TRUE(waits(signOn(QStringLiteral("QUALQUER"), QStringLiteral("errada"), attacker)));

    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM AUDITORIA WHERE DSACAO = 'ENTRADA_FALHA' AND DSENDERECO = '127.0.0.7'")), 3);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM AUDITORIA WHERE DSACAO = 'ENTRADA' AND DSENDERECO = '127.0.0.8'")), 1);
}

ZEL_ON_BOTH_DATABASES(SignOnThrottling);
