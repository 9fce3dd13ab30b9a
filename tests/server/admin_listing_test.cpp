// What the administrator lists on the command line: the operators, the audit of one operator
// and of one closing, as tables with a line per row, and nothing in the database changed.
#include "ServerCase.h"

#include <QProcess>

using namespace zeltest;

namespace {

// Runs the server program's one-shot commands against a small seeded database and judges them by
// exit code, standard output and standard error. A test of a read-only listing takes
// databaseState() before the command and compares it afterwards, so a listing that writes fails
// even when its table is right. Audit rows come either from audit(), which inserts them directly
// with a fixed time, or from running a real change command first and then listing what it
// recorded. Output is cut by lines(), where index 0 is the title row and data starts at 1.
class AdminListing : public ServerCase {
protected:
    // The base set-up can leave server null, so seeding is guarded; without the guard such a case
    // would crash here.
    void SetUp() override
    {
        ServerCase::SetUp();
        if (server)
            server->seedSmall();
    }
    // What a write would change: the audit, the operators, the schema's version.
    QStringList databaseState()
    {
        // The audit is compared by its row count and the operators by their full content, sorted
        // by code so that two equal states give equal lists.
        return server->texts(
                   QStringLiteral("SELECT (SELECT COUNT(*) FROM AUDITORIA), (SELECT MAX(NRVERSAO) FROM SCHEMAVERSAO)"))
               + server->texts(QStringLiteral("SELECT * FROM OPERADOR ORDER BY CDOPERADOR"));
    }
    // Dropping empty parts removes the piece after the final newline, so the size is the title
    // plus the rows.
    static QStringList lines(const QString& out) { return out.split(QLatin1Char('\n'), Qt::SkipEmptyParts); }
    void audit(const char* action, const char* branch, const char* reg, const char* day, const QString& after)
    {
        // The five values go through one arg() call, which substitutes in a single pass, so a "%1"
        // inside the text would stay as it is. They are placed between SQL quotes unescaped:
        // callers must not pass a single quote.
        server->exec(
            QStringLiteral("INSERT INTO AUDITORIA (DTEVENTO, CDOPERADOR, DSACAO, CDFILIAL, CDCAIXA, DTREDUCAOZ, "
                           "NRECFREDZ, TXDEPOIS) VALUES ('2024-03-05T10:11:12.000', 'ADMIN', '%1', '%2', '%3', "
                           "'%4T00:00:00.000', '000123', '%5')")
                .arg(QLatin1String(action), QLatin1String(branch), QLatin1String(reg), QLatin1String(day), after));
    }
};

}   // namespace

TEST_P(AdminListing, OperatorsAreATableOfAlignedColumns)
{
    const QStringList before = databaseState();
    const auto r = server->command({"--list-operators"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QStringList l = lines(r.out);
    ASSERT_EQ(l.size(), 3) << r.out.toStdString();
    EXPECT_TRUE(l[0].startsWith(QStringLiteral("Código"))) << l[0].toStdString();
    // The trailing space proves that the code ends there and is not the start of a longer one.
    EXPECT_TRUE(l[1].startsWith(QStringLiteral("ADMIN "))) << l[1].toStdString();
    EXPECT_TRUE(l[2].startsWith(QStringLiteral("LOJA0002 "))) << l[2].toStdString();
    // Each column starts where its title starts.
    const qsizetype branchColumn = l[0].indexOf(QStringLiteral("Filial"));
    // The offset counts characters, not UTF-8 bytes: the "ó" of the first title would otherwise
    // shift it by one against the plain rows.
    EXPECT_EQ(l[1].mid(branchColumn, 4), QStringLiteral("0001")) << r.out.toStdString();
    EXPECT_EQ(l[2].mid(branchColumn, 4), QStringLiteral("0002")) << r.out.toStdString();
    EXPECT_EQ(databaseState(), before) << "a listing wrote to the database";
}

TEST_P(AdminListing, TheAuditOfOneClosingIsThatClosingsOnly)
{
    // Only this row matches the closing asked for; the next three each differ in one part of the
    // key: day, register, branch. Its text holds a newline and a tab to test that a row stays on
    // one line.
    audit("APROVACAO", "0001", "001", "2024-03-01", QStringLiteral("{\"status\":\"A\",\n\"nota\":\"duas\tlinhas\"}"));
    audit("APROVACAO", "0001", "001", "2024-03-02", QStringLiteral("outro dia"));
    audit("APROVACAO", "0001", "002", "2024-03-01", QStringLiteral("outro caixa"));
    audit("APROVACAO", "0002", "001", "2024-03-01", QStringLiteral("outra filial"));
    const QStringList before = databaseState();
    const auto r = server->command({"--audit-closing", "0001:001:2024-03-01"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QStringList l = lines(r.out);
    // A newline printed as stored would make this three lines.
    ASSERT_EQ(l.size(), 2) << r.out.toStdString();
    EXPECT_TRUE(l[0].startsWith(QStringLiteral("Quando"))) << l[0].toStdString();
    // The stored 2024-03-05T10:11:12.000 is shown with a space for the T and without milliseconds.
    EXPECT_TRUE(l[1].startsWith(QStringLiteral("2024-03-05 10:11:12  APROVACAO"))) << l[1].toStdString();
    EXPECT_TRUE(l[1].contains(QStringLiteral("2024-03-01"))) << l[1].toStdString();
    EXPECT_TRUE(l[1].endsWith(QStringLiteral("{\"status\":\"A\", \"nota\":\"duas linhas\"}"))) << l[1].toStdString();
    EXPECT_EQ(databaseState(), before) << "a listing wrote to the database";

    // A closing with no audit is an empty result, not an error: exit code 0 and the titles alone.
    const auto none = server->command({"--audit-closing", "0003:001:2024-03-01"});
    EXPECT_EQ(none.code, 0) << none.err.toStdString();
    EXPECT_EQ(lines(none.out).size(), 1) << "only the titles: " << none.out.toStdString();
}

TEST_P(AdminListing, TheAuditOfOneOperatorShowsWhatWasDoneWithIt)
{
    // The "-" makes the command read the password from standard input, given here as the second
    // argument. This change writes the audit row listed below.
    const auto changed = server->command({"--set-password", "LOJA0002", "--password-file", "-"}, "Outra-Senha-Longa\n");
    ASSERT_EQ(changed.code, 0) << changed.err.toStdString();
    const auto r = server->command({"--audit-operator", "loja0002"});   // folded, as at sign-on
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QStringList l = lines(r.out);
    ASSERT_EQ(l.size(), 2) << r.out.toStdString();
    EXPECT_TRUE(l[1].contains(QStringLiteral("OPERADOR_SENHA"))) << l[1].toStdString();
    EXPECT_TRUE(l[1].contains(QStringLiteral("\"por\":\"appserver: "))) << l[1].toStdString();
    EXPECT_FALSE(r.out.contains(QStringLiteral("Outra-Senha-Longa")));
}

TEST_P(AdminListing, WhoRanACommandIsTheSystemUserAndSudoUserOnlyAClaim)
{
    // Anyone can set SUDO_USER: the audit says what it claims, never as a fact.
    QProcess p;
    // The inherited environment is kept and only added to, so the child still finds its libraries
    // and settings.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("SUDO_USER"), QStringLiteral("alice"));
    if (onPostgres())
        env.insert(QStringLiteral("PGPASSWORD"), server->backend().postgresPassword);
    p.setProcessEnvironment(env);
    p.start(AppServer::appserverPath(), {"--db", server->dbPath(), "--disable-operator", "LOJA0002"});
    ASSERT_TRUE(p.waitForFinished(60000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    const auto r = server->command({"--audit-operator", "LOJA0002"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    // value(1) gives an empty string when there is no data row, so the checks below fail instead
    // of indexing past the end.
    const QString row = lines(r.out).value(1);
    EXPECT_TRUE(row.contains(QStringLiteral("OPERADOR_DESATIVADO"))) << r.out.toStdString();
    EXPECT_TRUE(row.contains(QStringLiteral("(SUDO_USER diz alice, não verificado)\"}"))) << row.toStdString();
}

TEST_P(AdminListing, BadArgumentsAreRefusedBeforeTheDatabase)
{
    struct Case {
        const char* name;
        QStringList args;
        const char* says;
    } cases[] = {
        {"closing without a day", {"--audit-closing", "0001:001"}, "FILIAL:CAIXA:AAAA-MM-DD"},
        {"closing with no such day", {"--audit-closing", "0001:001:2024-02-30"}, "FILIAL:CAIXA:AAAA-MM-DD"},
        {"operator without a code", {"--audit-operator"}, "código do operador"},
        {"a listing and a change", {"--list-operators", "--enable-operator", "ADMIN"}, "uma por vez"},
    };
    // Exit code 2 marks bad usage, unlike the 1 that ConfigFile expects for a database that cannot
    // be opened. Standard output must stay empty, so a script never takes an error for a table.
    for (const Case& c : cases) {
        const auto r = server->command(c.args);
        EXPECT_EQ(r.code, 2) << c.name;
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.says))) << c.name << ": " << r.err.toStdString();
        EXPECT_EQ(r.out, QString()) << c.name;
    }
}

ZEL_ON_BOTH_DATABASES(AdminListing);
