// Sign-on throttling on a real server: failures of one operator code or from one address
// make further attempts wait; only the code from one address is refused for a while; the
// owner of a code or an address that is only slowed signs on after the wait; made-up codes
// cost an address's operators nothing; unknown codes read the same as wrong passwords; a
// success resets; attempts sent at once are counted before they are checked; refusals are
// summed in memory, one audit row per code, address and minute; behind a proxy the address
// comes from its header. Short limits: 3 failures (the lock ending as failures age out is a
// case of the verdict's own test).
#include "ServerCase.h"

#include <QElapsedTimer>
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
    void startWithFirstWait(int ms, int windowSeconds = 60, const QStringList& more = {})
    {
        server->start(QStringList{QStringLiteral("--signon-failures"), QStringLiteral("3"),
                                  QStringLiteral("--signon-window"), QString::number(windowSeconds),
                                  QStringLiteral("--signon-delay-ms"), QString::number(ms)}
                      + more);
    }
    // Failed sign-ons written straight into the audit trail, msAgo before now.
    void pastFailures(const QString& code, const QString& from, std::initializer_list<int> msAgo)
    {
        for (int ms : msAgo)
            server->exec(QStringLiteral("INSERT INTO AUDITORIA (DTEVENTO, CDOPERADOR, DSACAO, DSENDERECO) "
                                        "VALUES ('%1', '%2', 'ENTRADA_FALHA', '%3')")
                             .arg(QDateTime::currentDateTime().addMSecs(-ms).toString(Qt::ISODateWithMs), code, from));
    }

    // The answer text of a sign-on sent from the given loopback address ("" on success).
    QString signOn(const QString& code, const QString& password, const QString& from, const QByteArray& extraHead = {})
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
                + QByteArray::number(body.size()) + "\r\n" + extraHead + "Connection: close\r\n\r\n" + body);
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

TEST_P(SignOnThrottling, AnOperatorsFailuresFromAnywhereMakeAttemptsWaitAndUnknownCodesReadTheSame)
{
    startWithFirstWait(300);
    // The same run, step by step, for a real operator with wrong passwords and for a code
    // that does not exist, each failure from its own address (only the code counts). Each
    // wait is looked at right after the failure that set it.
    const QStringList codes{seed::kAdmin, QStringLiteral("NINGUEM")};
    const auto attempt = [&](const QString& code, const QString& password, bool (*expected)(const QString&),
                             const char* step) {
        const QString answer = signOn(code, password, fromNowhere());
        EXPECT_TRUE(expected(answer)) << step << " " << code.toStdString() << ": " << answer.toStdString();
    };
    for (int i = 0; i < 2; ++i)
        for (const QString& code : codes)
            attempt(code, QStringLiteral("errada"), refusedAsBad, "failure");
    // Waits of 0.3, 0.6, 1.2 and 2.4 s: an attempt inside the wait is refused unchecked, even
    // with the right password; one after it is checked. From anywhere the code is slowed,
    // never locked.
    for (int wait : {300, 600, 1200, 2400}) {
        for (const QString& code : codes) {
            attempt(code, QStringLiteral("errada"), refusedAsBad, "failure after the wait");
            attempt(code, seed::kPassword, waits, "inside the wait");
        }
        QThread::msleep(wait + 100);
    }
    // After the wait the owner's right password signs on; the unknown code reads as ever.
    EXPECT_EQ(signOn(seed::kAdmin, seed::kPassword, fromNowhere()), QString());
    attempt(QStringLiteral("NINGUEM"), seed::kPassword, refusedAsBad, "after the wait");

    // A success resets: after the first wait the right password signs on, and the next
    // wrong ones are ordinary refusals again, without a wait.
    for (int i = 0; i < 3; ++i)
        attempt(seed::kBound, QStringLiteral("errada"), refusedAsBad, "failure");
    QThread::msleep(400);
    EXPECT_EQ(signOn(seed::kBound, seed::kPassword, fromNowhere()), QString());
    for (int i = 0; i < 2; ++i)
        attempt(seed::kBound, QStringLiteral("errada"), refusedAsBad, "after the success");

    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM AUDITORIA WHERE DSACAO = 'ENTRADA_FALHA' AND CDOPERADOR = 'NINGUEM'")), 7);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM AUDITORIA WHERE DSACAO = 'ENTRADA_FALHA' AND DSENDERECO IS NULL")), 0);
}

TEST_P(SignOnThrottling, MadeUpCodesCostAnAddressOperatorsNothingAndKnownCodesOnlySlowIt)
{
    for (const char* code : {"CAIXA1", "CAIXA2", "CAIXA3"})
        server->addOperator(QString::fromLatin1(code), QStringLiteral("Caixa"), QStringLiteral("0001"), false,
                            seed::kPassword);
    startWithFirstWait(700);
    // A shop behind one address: ten made-up codes fail, the operators still sign on at once.
    const QString shop = QStringLiteral("127.0.0.7");
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(signOn(QStringLiteral("INVENTADO%1").arg(i), QStringLiteral("errada"), shop), kBad);
    EXPECT_EQ(signOn(seed::kBound, seed::kPassword, shop), QString());

    // Failures of three real codes from one address slow every code there, made-up ones
    // included (their answer is a real one's); after the wait the owner signs on.
    const QString desk = QStringLiteral("127.0.0.9");
    for (const char* code : {"CAIXA1", "CAIXA2", "CAIXA3"})
        EXPECT_EQ(signOn(QString::fromLatin1(code), QStringLiteral("errada"), desk), kBad);
    EXPECT_TRUE(waits(signOn(seed::kBound, seed::kPassword, desk)));
    EXPECT_TRUE(waits(signOn(QStringLiteral("INVENTADO"), QStringLiteral("errada"), desk)));
    // Another desk is not held back.
    EXPECT_EQ(signOn(seed::kAdmin, seed::kPassword, QStringLiteral("127.0.0.8")), QString());
    QThread::msleep(800);
    EXPECT_EQ(signOn(seed::kBound, seed::kPassword, desk), QString());

    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM AUDITORIA WHERE DSACAO = 'ENTRADA_FALHA' AND DSENDERECO = '127.0.0.9'")), 3);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM AUDITORIA WHERE DSACAO = 'ENTRADA' AND DSENDERECO = '127.0.0.9'")), 1);
}

TEST_P(SignOnThrottling, TheCodeIsLockedOnlyWhereTheGuessesComeFromAndItsOwnerGetsInAfterTheWait)
{
    // 3 failures, a 6 s window: the wait from anywhere is capped at 6 / 3 = 2 s.
    startWithFirstWait(300, 6);
    const QString guesser = QStringLiteral("127.0.0.11");
    pastFailures(seed::kAdmin, guesser, {200, 300, 400, 500, 600, 700});
    // Ten failures of the code, each from its own address.
    for (int i = 0; i < 10; ++i)
        pastFailures(seed::kAdmin, QStringLiteral("127.0.1.%1").arg(i + 1), {100 + 10 * i});
    // Twice the failures from one address: that address is refused even the right password.
    EXPECT_TRUE(locked(signOn(seed::kAdmin, seed::kPassword, guesser))) << "the bound on guessing from one place";
    // The owner elsewhere waits at most the capped delay, then signs on.
    const QString owner = QStringLiteral("127.0.0.12");
    QElapsedTimer clock;
    clock.start();
    QString answer = signOn(seed::kAdmin, seed::kPassword, owner);
    EXPECT_TRUE(waits(answer)) << answer.toStdString();
    // When the attempt that got in was sent: the password check of that attempt itself is
    // no part of the wait (it is slow on a loaded machine).
    qint64 admittedAt = 0;
    while (!answer.isEmpty() && clock.elapsed() < 5000) {
        QThread::msleep(250);
        admittedAt = clock.elapsed();
        answer = signOn(seed::kAdmin, seed::kPassword, owner);
    }
    EXPECT_EQ(answer, QString());
    EXPECT_LT(admittedAt, 2600) << "the owner waited longer than the capped delay";
    EXPECT_TRUE(locked(signOn(seed::kAdmin, QStringLiteral("errada"), guesser))) << "the owner's success elsewhere";
}

TEST_P(SignOnThrottling, GuessesSentAtOnceAreCountedBeforeTheyAreChecked)
{
    server->start({QStringLiteral("--workers"), QStringLiteral("32")});   // 5 failures, 900 s
    const int guesses = 60;
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    QByteArray body = "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"Login\",\"params\":[\"ADMIN\",\"errada\"]}";
    for (int i = 0; i < guesses; ++i) {
        auto s = std::make_unique<QTcpSocket>();
        ASSERT_TRUE(s->bind(QHostAddress(QStringLiteral("127.0.0.20"))));
        s->connectToHost(server->host(), server->port());
        ASSERT_TRUE(s->waitForConnected(5000));
        sockets.push_back(std::move(s));
    }
    for (auto& s : sockets) {
        s->write("POST /rpc/Session HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: "
                 + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        s->flush();
    }
    int answered = 0;
    for (auto& s : sockets) {
        QByteArray resp;
        while (s->state() == QAbstractSocket::ConnectedState && s->waitForReadyRead(30000))
            resp += s->readAll();
        answered += resp.contains("\"answer\"");
    }
    EXPECT_EQ(answered, guesses);
    const qint64 checked = scalar(QStringLiteral("SELECT COUNT(*) FROM AUDITORIA WHERE DSACAO = 'ENTRADA_FALHA'"));
    EXPECT_LE(checked, 10) << "password checks of " << guesses << " simultaneous guesses";
}

TEST_P(SignOnThrottling, RefusedAttemptsAreSummedInOneAuditRowPerCodeAddressAndMinute)
{
    startWithFirstWait(60000);
    const QString from = QStringLiteral("127.0.0.30");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(signOn(QStringLiteral("ALVO"), QStringLiteral("errada"), from), kBad);
    for (int i = 0; i < 40; ++i)
        EXPECT_TRUE(waits(signOn(QStringLiteral("ALVO"), QStringLiteral("errada"), from)));
    // None yet, or one when a minute ended meanwhile.
    EXPECT_LE(scalar(QStringLiteral("SELECT COUNT(*) FROM AUDITORIA WHERE DSACAO = 'ENTRADA_RECUSADA'")), 1)
        << "a row per refused attempt";
    EXPECT_EQ(server->stop(), 0);
    // Written at the stop at the latest (a minute's boundary may split them in two).
    const QStringList rows = server->texts(QStringLiteral(
        "SELECT CDOPERADOR, DSENDERECO, TXDEPOIS FROM AUDITORIA WHERE DSACAO = 'ENTRADA_RECUSADA'"));
    ASSERT_TRUE(rows.size() == 3 || rows.size() == 6) << rows.join('|').toStdString();
    int attempts = 0;
    for (qsizetype i = 0; i < rows.size(); i += 3) {
        EXPECT_EQ(rows[i], QStringLiteral("ALVO"));
        EXPECT_EQ(rows[i + 1], from);
        attempts += zds::json::member(rows[i + 2].toUtf8(), "tentativas").toInt();
    }
    EXPECT_EQ(attempts, 40);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM AUDITORIA WHERE DSACAO = 'ENTRADA_FALHA'")), 3);
}

TEST_P(SignOnThrottling, BehindAProxyTheAddressComesFromItsHeaderOnlyOnItsConnections)
{
    startWithFirstWait(60000, 60,
                       {QStringLiteral("--trusted-proxy"), QStringLiteral("127.0.0.5"),
                        QStringLiteral("--client-address-header"), QStringLiteral("X-Forwarded-For")});
    EXPECT_EQ(signOn(QStringLiteral("VIAPROXY"), QStringLiteral("errada"), QStringLiteral("127.0.0.5"),
                     "X-Forwarded-For: 203.0.113.9, 10.0.0.7\r\n"),
              kBad);
    EXPECT_EQ(signOn(QStringLiteral("DIRETO"), QStringLiteral("errada"), QStringLiteral("127.0.0.6"),
                     "X-Forwarded-For: 10.9.9.9\r\n"),
              kBad);
    EXPECT_EQ(signOn(QStringLiteral("SEMCAMPO"), QStringLiteral("errada"), QStringLiteral("127.0.0.5")), kBad);
    EXPECT_EQ(server->texts(QStringLiteral("SELECT CDOPERADOR, DSENDERECO FROM AUDITORIA WHERE DSACAO = 'ENTRADA_FALHA' "
                                           "ORDER BY NRSEQ")),
              QStringList({"VIAPROXY", "10.0.0.7", "DIRETO", "127.0.0.6", "SEMCAMPO", "127.0.0.5"}));
    EXPECT_TRUE(server->serverLog().contains(QStringLiteral("address=10.0.0.7")));
}

TEST_P(SignOnThrottling, CodesAreFoldedAndLookAlikesAreRefused)
{
    startWithFirstWait(60000);
    EXPECT_EQ(signOn(QStringLiteral("admin"), seed::kPassword, fromNowhere()), QString());
    // A Cyrillic "А" for the Latin "A": not the administrator's code.
    EXPECT_EQ(signOn(QStringLiteral("\u0410DMIN"), seed::kPassword, fromNowhere()), kBad);
    EXPECT_EQ(server->command({QStringLiteral("--add-operator"), QStringLiteral("\u0410DMIN"), QStringLiteral("--name"),
                               QStringLiteral("Falso"), QStringLiteral("--password-file"), QStringLiteral("-")},
                              "senha-falsa-1\n")
                  .code,
              1);
    const auto added = server->command({QStringLiteral("--add-operator"), QStringLiteral("joao.silva"),
                                        QStringLiteral("--name"), QStringLiteral("João"),
                                        QStringLiteral("--password-file"), QStringLiteral("-")},
                                       "senha-do-joao\n");
    EXPECT_EQ(added.code, 0) << added.err.toStdString();
    EXPECT_TRUE(added.err.contains(QStringLiteral("JOAO.SILVA"))) << added.err.toStdString();
    EXPECT_EQ(signOn(QStringLiteral("Joao.Silva"), QStringLiteral("senha-do-joao"), fromNowhere()), QString());
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM OPERADOR WHERE CDOPERADOR = 'JOAO.SILVA'")), 1);
}

ZEL_ON_BOTH_DATABASES(SignOnThrottling);
