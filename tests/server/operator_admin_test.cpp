// Operator administration from the command line (--add-operator, --set-password,
// --disable-operator, --enable-operator) against a real server on both databases: what the
// command does is what sign-on sees over the wire; refusals change nothing; the password is
// never in the clear anywhere.
#include "ServerCase.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

using namespace zeltest;

namespace {

// Runs the administration commands on the test server's database and checks their effect from
// several sides: sign-on and calls over HTTP, the rows of OPERADOR and AUDITORIA, and the
// command's own output. SetUp() seeds the database but does not start the server, so a test starts
// it itself, with its own options, before it signs on. Commands are run both before the start and
// while the server is up. signOn() tries a password and sessionAccepted() tries a token already
// given out.
const QString kNewPassword = QStringLiteral("Cavalo-Bateria-971");

class OperatorAdmin : public ServerCase {
protected:
    void SetUp() override
    {
        ServerCase::SetUp();
        // The base SetUp() may leave no server behind, and seeding through a null pointer would
        // crash.
        if (server)
            server->seedSmall();
    }
    AppServer::Command admin(const QStringList& args, const QByteArray& input = {})
    {
        return server->command(args, input);
    }
    QString writeFile(const QString& name, const QByteArray& bytes)
    {
        const QString path = QDir(server->dir()).filePath(name);
        // The local QFile closes and flushes when the function returns, so a command given the
        // path finds the whole content.
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return path;
    }
    // Unlike server->login(), which throws on a refusal, this returns the refused Answer so that
    // its message can be checked. No token is sent, since this call is what obtains one.
    Answer signOn(const QString& code, const QString& password)
    {
        QByteArray body = "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"Login\",\"params\":[";
        // Quoting escapes the text, so a password that ends in a CR, as tried below, stays valid
        // JSON and arrives unchanged.
        zds::json::appendQuoted(body, code);
        body += ',';
        zds::json::appendQuoted(body, password);
        body += "]}";
        const QByteArray resp = server->post(QStringLiteral("Session"), body);
        return readAnswer(zds::json::member(zds::json::member(resp, "result"), "answer").toByteArray());
    }
    qint64 auditRows(const QString& action, const QString& code)
    {
        return scalar(QStringLiteral("SELECT COUNT(*) FROM AUDITORIA WHERE DSACAO = '%1' AND CDOPERADOR = '%2'").arg(action, code));
    }
    // A call of the service object with the token: true when the session was accepted.
    bool sessionAccepted(const QString& t)
    {
        // The parameters form a valid GetReducZ call, so an error in the response can be put down
        // to the token. Just the JSON-RPC error member is looked at: a refusal inside the answer
        // would still count as an accepted session.
        const QByteArray body = "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"GetReducZ\",\"params\":"
                                "[\"T\",\"T\",45352,45354,\"\",\"\",\"T\",\"T\",\"T\",\"T\"]}";
        return zds::json::member(server->post(QStringLiteral("ZEL97100.rdmAprvReducZ"), body, t), "error").isNull();
    }
};

} // namespace

TEST_P(OperatorAdmin, AnAddedOperatorSignsOnOverTheWire)
{
    // From standard input, and from a file whose line ends in CRLF with more lines after it.
    const auto fromStdin = admin({"--add-operator", "CAIXA01", "--name", "Ana Souza", "--branch", "0002", "--bound",
                                  "--password-file", "-"},
                                 kNewPassword.toUtf8() + "\n");
    ASSERT_EQ(fromStdin.code, 0) << fromStdin.err.toStdString();
    EXPECT_TRUE(fromStdin.err.contains(QStringLiteral("operador CAIXA01 incluído"))) << fromStdin.err.toStdString();
    const QString file = writeFile("senha.txt", "Outra-Senha-Longa\r\nlinha seguinte\n");
    const auto fromFile = admin({"--add-operator", "GERAL", "--name", "  Bruno Lima  ", "--password-file", file});
    ASSERT_EQ(fromFile.code, 0) << fromFile.err.toStdString();

    server->start();
    const Answer ana = signOn("CAIXA01", kNewPassword);
    ASSERT_TRUE(ana.ok) << ana.message.toStdString();
    EXPECT_EQ(zds::json::toString(zds::json::member(ana.data, "operatorName")), QStringLiteral("Ana Souza"));
    EXPECT_EQ(zds::json::toString(zds::json::member(ana.data, "branch")), QStringLiteral("0002"));
    // The raw JSON is compared, so bound has to be a boolean and not a quoted text.
    EXPECT_EQ(zds::json::trimmed(zds::json::member(ana.data, "bound")), "true");
    EXPECT_TRUE(sessionAccepted(zds::json::toString(zds::json::member(ana.data, "token"))));

    const Answer bruno = signOn("GERAL", QStringLiteral("Outra-Senha-Longa"));
    ASSERT_TRUE(bruno.ok) << bruno.message.toStdString();
    // The name was given with two spaces on each side and comes back trimmed.
    EXPECT_EQ(zds::json::toString(zds::json::member(bruno.data, "operatorName")), QStringLiteral("Bruno Lima"));
    EXPECT_EQ(zds::json::trimmed(zds::json::member(bruno.data, "bound")), "false");
    // Had the CR of the file been kept as part of the password, this sign-on would succeed and the
    // one above would fail.
    EXPECT_FALSE(signOn("GERAL", QStringLiteral("Outra-Senha-Longa\r")).ok);

    EXPECT_EQ(auditRows("OPERADOR_INCLUIDO", "CAIXA01"), 1);
    const QStringList after = server->texts("SELECT TXDEPOIS FROM AUDITORIA WHERE DSACAO = 'OPERADOR_INCLUIDO' AND CDOPERADOR = 'CAIXA01'");
    // The size is asserted first because after[0] would be out of range on an empty list.
    ASSERT_EQ(after.size(), 1);
    EXPECT_TRUE(after[0].contains(QStringLiteral("\"filial\":\"0002\""))) << after[0].toStdString();
    EXPECT_TRUE(after[0].contains(QStringLiteral("\"por\":\"appserver: "))) << after[0].toStdString();
}

TEST_P(OperatorAdmin, ANewPasswordReplacesTheOldEndsItsSessionsAndItsThrottling)
{
    // Two failures are enough to block a code, and the delay of 600000 ms, ten minutes, is far
    // longer than the test takes, so the block cannot simply run out.
    server->start({"--signon-failures", "2", "--signon-delay-ms", "600000"});
    const QString oldToken = server->login(seed::kAdmin, seed::kPassword);
    ASSERT_TRUE(sessionAccepted(oldToken));
    // Failures from elsewhere now block the code (not this address).
    // A few ms on, so they are after the sign-on just made.
    const QString now = QDateTime::currentDateTime().addMSecs(5).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    // The failures are written straight into the audit table, because real ones would come from
    // this test's own address. The last part of the address is i, so the two rows come from
    // different places and together reach the limit of 2.
    for (int i = 0; i < 2; ++i)
        server->exec(QStringLiteral("INSERT INTO AUDITORIA (DTEVENTO, CDOPERADOR, DSACAO, DSENDERECO) "
                                    "VALUES ('%1', 'ADMIN', 'ENTRADA_FALHA', '10.9.9.%2')").arg(now).arg(i));
    // The password is right, so the refusal comes from the throttling alone. Without this check
    // the later success would not show that a block was lifted.
    const Answer throttled = signOn(seed::kAdmin, seed::kPassword);
    ASSERT_FALSE(throttled.ok);
    ASSERT_TRUE(throttled.message.startsWith(QStringLiteral("Muitas tentativas"))) << throttled.message.toStdString();

    // The input has no line end here; the end of the input closes the password as well.
    const auto set = admin({"--set-password", "ADMIN", "--password-file", "-"}, kNewPassword.toUtf8());
    ASSERT_EQ(set.code, 0) << set.err.toStdString();

    EXPECT_FALSE(sessionAccepted(oldToken));
    const Answer old = signOn(seed::kAdmin, seed::kPassword);
    EXPECT_FALSE(old.ok);
    // The answer is now about a wrong password and no longer about too many attempts, so the block
    // is gone. This new failure is one short of the limit of 2 and does not stop the next sign-on.
    EXPECT_EQ(old.message, QStringLiteral("Operador ou senha inválidos."));
    const Answer fresh = signOn(seed::kAdmin, kNewPassword);
    EXPECT_TRUE(fresh.ok) << fresh.message.toStdString();
    EXPECT_EQ(auditRows("OPERADOR_SENHA", "ADMIN"), 1);
    // The other operator keeps its password.
    EXPECT_TRUE(signOn(seed::kBound, seed::kPassword).ok);
}

TEST_P(OperatorAdmin, ADisabledOperatorCannotSignOnUntilEnabled)
{
    server->start();
    const QString t = server->login(seed::kBound, seed::kPassword);
    // The server is running and has given out a token, so the command has to end a live session
    // and not just prevent later sign-ons.
    const auto off = admin({"--disable-operator", seed::kBound});
    ASSERT_EQ(off.code, 0) << off.err.toStdString();
    EXPECT_FALSE(sessionAccepted(t));
    // A disabled operator gets the same text as one who gives a wrong password.
    EXPECT_EQ(signOn(seed::kBound, seed::kPassword).message, QStringLiteral("Operador ou senha inválidos."));
    const auto again = admin({"--disable-operator", seed::kBound});
    // Disabling twice is no error but changes nothing: the second run says so and adds no audit
    // row, so the count below stays 1.
    EXPECT_EQ(again.code, 0);
    EXPECT_TRUE(again.err.contains(QStringLiteral("já estava desativado"))) << again.err.toStdString();
    EXPECT_EQ(auditRows("OPERADOR_DESATIVADO", seed::kBound), 1);

    ASSERT_EQ(admin({"--enable-operator", seed::kBound}).code, 0);
    // The old password works again, so disabling and enabling keep it.
    EXPECT_TRUE(signOn(seed::kBound, seed::kPassword).ok);
    EXPECT_EQ(auditRows("OPERADOR_ATIVADO", seed::kBound), 1);
    EXPECT_TRUE(signOn(seed::kAdmin, seed::kPassword).ok);
}

namespace {

// One command that has to fail, with its arguments, what it gets on standard input and the piece
// of its message that names the reason.
struct Refusal {
    const char* name;
    QStringList args;
    QByteArray input;
    const char* says;   // a part of the message on stderr
};

} // namespace

TEST_P(OperatorAdmin, BadInputIsRefusedAndChangesNothing)
{
    // One more than the 50 characters a name may have. The other length cases sit next to their
    // limits too: OPERADOR12345 has 13 characters against 12, and curta12 has 7 against 8.
    const QString longName(51, QLatin1Char('n'));
    const QByteArray pw = kNewPassword.toUtf8() + "\n";
    // A case breaks one rule and is otherwise in order, so its message can be pinned to that rule.
    const std::vector<Refusal> cases = {
        {"unknown operator, password", {"--set-password", "NINGUEM", "--password-file", "-"}, pw, "O operador NINGUEM não existe."},
        {"unknown operator, disable", {"--disable-operator", "NINGUEM"}, {}, "O operador NINGUEM não existe."},
        {"branch that does not exist", {"--add-operator", "NOVO", "--name", "Novo", "--branch", "0099", "--password-file", "-"}, pw,
         "A filial 0099 não existe."},
        {"empty password", {"--add-operator", "NOVO", "--name", "Novo", "--password-file", "-"}, "\n", "A senha está vazia."},
        {"short password", {"--set-password", "ADMIN", "--password-file", "-"}, "curta12\n", "ao menos 8 caracteres"},
        {"code longer than the column", {"--add-operator", "OPERADOR12345", "--name", "Novo", "--password-file", "-"}, pw,
         "de 1 a 12 caracteres (tem 13)"},
        {"code with a space", {"--add-operator", "ANA LIMA", "--name", "Ana", "--password-file", "-"}, pw, "não pode ter espaços"},
        {"existing code", {"--add-operator", "ADMIN", "--name", "Outro", "--password-file", "-"}, pw, "O operador ADMIN já existe"},
        {"name longer than the column", {"--add-operator", "NOVO", "--name", longName, "--password-file", "-"}, pw,
         "de 1 a 50 caracteres"},
        {"password on the command line", {"--set-password", "ADMIN", "--password", "segredo-123"}, {}, "não é aceita na linha de comando"},
        {"bound without a branch", {"--add-operator", "NOVO", "--name", "Novo", "--bound", "--password-file", "-"}, pw,
         "--bound precisa da filial"},
        {"no password", {"--add-operator", "NOVO", "--name", "Novo"}, {}, "Informe a senha com --password-file"},
        {"unreadable password file", {"--set-password", "ADMIN", "--password-file", "/nao/existe"}, {}, "Não foi possível ler"},
    };
    // All columns are read, so a changed name, hash or flag shows up as well as an added row. The
    // fixed order keeps the two lists comparable.
    const QStringList before = server->texts("SELECT * FROM OPERADOR ORDER BY CDOPERADOR");
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = admin(c.args, c.input);
        // Any nonzero code will do; it is the text that tells one refusal from another.
        EXPECT_NE(r.code, 0);
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.says))) << r.err.toStdString();
    }
    EXPECT_EQ(server->texts("SELECT * FROM OPERADOR ORDER BY CDOPERADOR"), before);
    // Refusals leave no audit rows either. The seed brings none of this kind, so the count is
    // compared with 0 and not with an earlier one.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM AUDITORIA WHERE DSACAO LIKE 'OPERADOR_%'"), 0);
}

TEST_P(OperatorAdmin, ThePasswordIsNeverInTheClear)
{
    const QString secret = QStringLiteral("Segredo-Unico-8472");
    ASSERT_EQ(admin({"--add-operator", "CLARA", "--name", "Clara", "--password-file", "-"}, secret.toUtf8()).code, 0);
    const QString wrong = QStringLiteral("Errada-Unica-5519");
    // The password set here is the value of wrong plus an x. A search for wrong therefore finds
    // the current password too, wherever it might appear, while secret covers the one it replaced.
    const auto reset = admin({"--set-password", "CLARA", "--password-file", "-"}, wrong.toUtf8() + "x\n");
    ASSERT_EQ(reset.code, 0);
    EXPECT_FALSE(reset.err.contains(wrong));
    const QString current = wrong + QStringLiteral("x");
    server->start();
    EXPECT_TRUE(signOn("CLARA", current).ok);
    EXPECT_FALSE(signOn("CLARA", secret).ok);
    // The server is stopped before its log and database files are searched, so that what it writes
    // on the way out is searched too.
    server->stop();

    EXPECT_FALSE(server->serverLog().contains(secret));
    EXPECT_FALSE(server->serverLog().contains(wrong));
    const QStringList hash = server->texts("SELECT DSSENHAHASH FROM OPERADOR WHERE CDOPERADOR = 'CLARA'");
    ASSERT_EQ(hash.size(), 1);
    // This is the prefix of an encoded Argon2id hash, so the column holds a hash and not the
    // password in some readable form.
    EXPECT_TRUE(hash[0].startsWith(QStringLiteral("$argon2id$"))) << hash[0].toStdString();
    // Whole rows are collected, so a password that went into an audit text or a session column is
    // found too, and not just one in the operator's own row.
    QStringList stored;
    for (const char* table : {"OPERADOR", "AUDITORIA", "SESSAO"})
        stored += server->texts(QStringLiteral("SELECT * FROM %1").arg(QLatin1String(table)));
    for (const QString& v : stored) {
        EXPECT_FALSE(v.contains(secret)) << v.toStdString();
        EXPECT_FALSE(v.contains(wrong)) << v.toStdString();
    }
    // The raw bytes can hold what no query shows, such as remains of replaced rows or pages still
    // in the write-ahead log. SQLite may have removed that log at a clean stop, so a file that
    // does not open is passed over.
    if (!onPostgres()) {
        for (const char* suffix : {"", "-wal"}) {
            QFile f(server->dbPath() + QLatin1String(suffix));
            if (!f.open(QIODevice::ReadOnly))
                continue;
            const QByteArray bytes = f.readAll();
            EXPECT_FALSE(bytes.contains(secret.toUtf8())) << suffix;
            EXPECT_FALSE(bytes.contains(wrong.toUtf8())) << suffix;
        }
    }
}

ZEL_ON_BOTH_DATABASES(OperatorAdmin);
