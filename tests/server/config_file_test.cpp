// appserver --config FILE on a real database: the settings file is read by the server itself,
// so a database path or a PostgreSQL password holding spaces, quotes, $ and ; reaches the
// database as written; a bad line stops it before anything runs, naming the line.
#include "ServerCase.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>

using namespace zeltest;

namespace {

const QString kShellHostile = QStringLiteral("pa ss $HOME \"dq\" 'sq'; rm -rf / `x` \\t #no");

class ConfigFile : public ServerCase {
protected:
    void SetUp() override
    {
        ServerCase::SetUp();
        if (server)
            server->seedSmall();
    }
    // appserver --config FILE ARGS with no PGPASSWORD of its own: the file's is the one it has.
    AppServer::Command appserver(const QByteArray& config, const QStringList& args)
    {
        const QString file = QDir(server->dir()).filePath(QStringLiteral("appserver.conf"));
        QFile f(file);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(config);
        f.close();
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("PGPASSWORD"));
        p.setProcessEnvironment(env);
        p.start(AppServer::appserverPath(), QStringList {QStringLiteral("--config"), file} + args);
        AppServer::Command c;
        if (p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit)
            c.code = p.exitCode();
        c.err = QString::fromUtf8(p.readAllStandardError());
        c.out = QString::fromUtf8(p.readAllStandardOutput());
        return c;
    }
    // The database as the file names it: on PostgreSQL a role of its own whose password a
    // shell would mangle; on SQLite a copy of the file in a folder whose name would be split.
    QByteArray dbSettings()
    {
        if (!onPostgres()) {
            const QString folder = QDir(server->dir()).filePath(QStringLiteral("pasta com $ e ; e 'aspas'"));
            QDir().mkpath(folder);
            const QString copy = QDir(folder).filePath(QStringLiteral("zel 971.db"));
            const auto backup = server->command({"--backup", copy});
            EXPECT_EQ(backup.code, 0) << backup.err.toStdString();
            return "db = " + copy.toUtf8() + "\n";
        }
        QSqlQuery q(server->connection());
        QString literal = kShellHostile;
        literal.replace(QLatin1Char('\''), QStringLiteral("''"));
        EXPECT_TRUE(q.exec(QStringLiteral("CREATE ROLE zel_config LOGIN PASSWORD '%1' IN ROLE zel").arg(literal)))
            << q.lastError().text().toStdString();
        QUrl url(server->dbPath());
        url.setUserName(QStringLiteral("zel_config"));
        return "db = " + url.toString().toUtf8() + "\ndb-password = " + kShellHostile.toUtf8() + "\n";
    }
};

}   // namespace

TEST_P(ConfigFile, SettingsAShellWouldMangleReachTheDatabaseAsWritten)
{
    const QByteArray config = "# as the package installs it\n" + dbSettings() + "workers = 2\n";
    const auto r = appserver(config, {"--list-operators"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("\nADMIN "))) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("\nLOJA0002 "))) << r.out.toStdString();
    EXPECT_FALSE(r.err.contains(kShellHostile)) << "the password was shown";
    if (onPostgres()) {
        // The same role without the file's password is refused: the file's was the one used.
        const auto without = appserver(config.left(config.indexOf("db-password")), {"--list-operators"});
        EXPECT_EQ(without.code, 1) << without.err.toStdString();
    }
}

TEST_P(ConfigFile, AnUnknownSettingStopsEverythingNamingItsLine)
{
    const auto r = appserver(dbSettings() + "# comentário\nworkres = 4\n", {"--list-operators"});
    EXPECT_EQ(r.code, 2);
    EXPECT_TRUE(
        r.err.contains(QStringLiteral("linha %1: configuração desconhecida \"workres\"").arg(onPostgres() ? 4 : 3)))
        << r.err.toStdString();
    EXPECT_EQ(r.out, QString());
}

TEST_P(ConfigFile, TheCommandLineWinsOverTheFile)
{
    // The file's database does not exist; the one on the command line does.
    QByteArray config = "db = " + QDir(server->dir()).filePath(QStringLiteral("nao-ha.db")).toUtf8() + "\n";
    if (onPostgres())
        config += "db-password = " + server->backend().postgresPassword.toUtf8() + "\n";
    const auto r = appserver(config, {"--db", server->dbPath(), "--list-operators"});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("\nADMIN "))) << r.out.toStdString();
    const auto fileOnly = appserver(config, {"--list-operators"});
    EXPECT_EQ(fileOnly.code, 1);
    EXPECT_TRUE(fileOnly.err.contains(QStringLiteral("nao-ha.db"))) << fileOnly.err.toStdString();
}

ZEL_ON_BOTH_DATABASES(ConfigFile);
