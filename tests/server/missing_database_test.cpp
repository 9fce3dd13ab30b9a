// A mistyped database: every command but --migrate-only and --demo refuses a database that
// does not exist yet (a SQLite file not there, a PostgreSQL database without the tables),
// naming it, and creates nothing; --migrate-only is the one way to a new database.
#include "AppServer.h"
#include "Databases.h"

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

using namespace zeltest;

namespace {

// Runs the appserver program as a child process against a database that is not there and checks
// its exit code, its stderr and that no file was created. The fixture sets up the wrong database
// for each backend and the name that the message has to contain; appserver() runs one command and
// returns the result as a Ran. The refusing commands come first and --migrate-only after them,
// because it makes the database that they must not find.
struct Ran {
    int code = -1;   // -1: still running after the wait (a server that started), or crashed
    QString err;
};

Ran appserver(const QStringList& args, const QString& pgPassword, const QByteArray& input = {})
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The password goes in through the environment, where PostgreSQL's client library looks for
    // PGPASSWORD, and not through the arguments. An empty one leaves the inherited environment as
    // it is.
    if (!pgPassword.isEmpty())
        env.insert(QStringLiteral("PGPASSWORD"), pgPassword);
    p.setProcessEnvironment(env);
    p.start(AppServer::appserverPath(), args);
    // A program that does not start also gives code -1, with an empty err, so it fails the exit
    // code checks.
    if (!p.waitForStarted(10000))
        return {};
    p.write(input);
    // Closing the input gives a command that reads its password from it an end of file; left open,
    // the child could wait for more.
    p.closeWriteChannel();
    Ran r;
    if (p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit) {
        r.code = p.exitCode();
    } else {
        // A server that started after all would run on, so it is killed after 30 seconds and
        // waited for. What it wrote to stderr can still be read below.
        p.kill();
        p.waitForFinished(5000);
    }
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

class MissingDatabase : public OnBothDatabases {
protected:
    void SetUp() override
    {
        if (skipWithoutDatabase())
            return;
        if (onPostgres()) {
            const Backend b = sharedPgCluster()->createDatabase();   // created, no tables
            db_ = b.postgresUrl;
            password_ = b.postgresPassword;
            // The path of the URL starts with a slash, so mid(1) turns /abc into the database name
            // abc.
            named_ = QUrl(b.postgresUrl).path().mid(1);
        } else {
            db_ = dir_.filePath(QStringLiteral("digitado-errado.db"));
            named_ = db_;
        }
    }
    // On PostgreSQL the empty database exists from the start, so this check has force on SQLite
    // alone.
    bool created() const { return onPostgres() ? false : QFileInfo::exists(db_); }

    QTemporaryDir dir_;
    QString db_, password_, named_;
};

} // namespace

TEST_P(MissingDatabase, EveryCommandButMigrateOnlyRefusesItNamingIt)
{
    const QByteArray password = "senha-nova-1\n";
    struct Case {
        const char* name;
        QStringList args;
    } cases[] = {
        {"add an operator", {"--add-operator", "X1", "--name", "Operador X1", "--password-file", "-"}},
        {"set a password", {"--set-password", "X1", "--password-file", "-"}},
        {"disable", {"--disable-operator", "X1"}},
        {"enable", {"--enable-operator", "X1"}},
        {"serve", {"--listen", "127.0.0.1", "--port", "0"}},
        {"list the operators", {"--list-operators"}},
        {"audit of an operator", {"--audit-operator", "X1"}},
        {"audit of a closing", {"--audit-closing", "0001:001:2026-12-01"}},
    };
    // The cases share one missing database, so a file left by one would also change what the next
    // one meets. The password is offered on standard input to each command, whether it takes one
    // or not.
    for (const Case& c : cases) {
        const Ran r = appserver(QStringList{"--db", db_} + c.args, password_, password);
        EXPECT_EQ(r.code, 1) << c.name << ": " << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(named_)) << c.name << ": " << r.err.toStdString();
        EXPECT_TRUE(r.err.contains("--migrate-only")) << c.name << ": " << r.err.toStdString();
        EXPECT_FALSE(r.err.contains(QStringLiteral("incluído"))) << c.name;
        EXPECT_FALSE(created()) << c.name << " created the file";
    }
    if (!onPostgres()) {
        const Ran r = appserver({"--db", db_, "--backup", dir_.filePath("copia.db")}, password_);
        EXPECT_EQ(r.code, 1) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(named_)) << r.err.toStdString();
        EXPECT_FALSE(created());
    }

    // --migrate-only makes it; then the same command works.
    const Ran made = appserver({"--db", db_, "--migrate-only"}, password_);
    EXPECT_EQ(made.code, 0) << made.err.toStdString();
    // The arguments equal those of the first refused case, so the missing database was the sole
    // reason for that refusal.
    const Ran added = appserver({"--db", db_, "--add-operator", "X1", "--name", "Operador X1", "--password-file", "-"},
                                password_, password);
    EXPECT_EQ(added.code, 0) << added.err.toStdString();
    EXPECT_TRUE(added.err.contains(QStringLiteral("operador X1 incluído."))) << added.err.toStdString();
}

ZEL_ON_BOTH_DATABASES(MissingDatabase);
