// `appserver --backup FILE` copies a live SQLite database: taken while the server runs and
// another connection holds an open write, the copy is whole, consistent and the owner's only.
#include "AppServer.h"
#include "Seed.h"

#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace zeltest;

namespace {

// Runs the backup command as a separate process and inspects the file it leaves. The main test
// needs its order: seed, start and sign on, then open a second connection with an uncommitted
// delete, and only then copy. The copy is afterwards opened on its own to tell committed data,
// which must be there, from the open delete, which must not. The other test checks that a missing
// source and a PostgreSQL address are refused with a useful message.
struct Outcome {
    int code = -1;
    QString err;
};

// A process that crashed gives -1, so it cannot pass for an exit code of 0.
Outcome appserver(const QStringList& args)
{
    QProcess p;
    p.start(AppServer::appserverPath(), args);
    p.waitForFinished(60000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardError())};
}

} // namespace

TEST(DbBackup, ALiveDatabaseIsCopiedWholeWithoutTheOpenWrite)
{
    AppServer server;
    server.seedSmall();
    server.start();
    // Signing on commits a session row, which the copy is later expected to contain.
    server.login(seed::kAdmin, seed::kPassword);
    // Another writer in the middle of a transaction: the copy is the database before it.
    QSqlDatabase writer = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("backup-writer"));
    writer.setDatabaseName(server.dbPath());
    ASSERT_TRUE(writer.open());
    QSqlQuery w(writer);
    // IMMEDIATE takes SQLite's write lock at once rather than at the first write. The delete then
    // stays uncommitted until the ROLLBACK after the backup.
    ASSERT_TRUE(w.exec(QStringLiteral("BEGIN IMMEDIATE")));
    ASSERT_TRUE(w.exec(QStringLiteral("DELETE FROM REDUCAOZ")));

    QTemporaryDir dir;
    const QString copy = dir.filePath(QStringLiteral("copia.db"));
    const Outcome r = appserver({QStringLiteral("--db"), server.dbPath(), QStringLiteral("--backup"), copy});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    w.exec(QStringLiteral("ROLLBACK"));
    writer.close();
    writer = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("backup-writer"));

    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(copy).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // No file with the .parcial suffix may remain beside a finished copy.
    EXPECT_FALSE(QFile::exists(copy + QStringLiteral(".parcial")));
    {
        // The block makes the handle and its query go out of scope before removeDatabase(), which
        // Qt requires to be called with no users of the connection left.
        QSqlDatabase c = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("backup-copy"));
        c.setDatabaseName(copy);
        ASSERT_TRUE(c.open());
        QSqlQuery q(c);
        ASSERT_TRUE(q.exec(QStringLiteral("PRAGMA integrity_check")) && q.next());
        EXPECT_EQ(q.value(0).toString(), QStringLiteral("ok"));
        ASSERT_TRUE(q.exec(QStringLiteral("SELECT COUNT(*) FROM REDUCAOZ")) && q.next());
        // The full count shows that the other connection's delete did not reach the copy.
        EXPECT_EQ(q.value(0).toInt(), seed::kClosings);
        ASSERT_TRUE(q.exec(QStringLiteral("SELECT COUNT(*) FROM SESSAO")) && q.next());
        EXPECT_EQ(q.value(0).toInt(), 1) << "the committed sign-on is in the copy";
        c.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("backup-copy"));
    // A copy serves: the server starts on it.
    const Outcome migrated = appserver({QStringLiteral("--db"), copy, QStringLiteral("--migrate-only")});
    EXPECT_EQ(migrated.code, 0) << migrated.err.toStdString();
}

TEST(DbBackup, RefusesWhatItCannotCopy)
{
    QTemporaryDir dir;
    const Outcome missing = appserver({QStringLiteral("--db"), dir.filePath(QStringLiteral("nao-existe.db")), QStringLiteral("--backup"),
                                   dir.filePath(QStringLiteral("c.db"))});
    EXPECT_NE(missing.code, 0);
    EXPECT_TRUE(missing.err.contains(QStringLiteral("não existe"))) << missing.err.toStdString();
    // SQLite by default creates a missing file when opening it, so a mistyped source could
    // otherwise leave an empty database behind.
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("nao-existe.db"))));

    const Outcome postgres = appserver({QStringLiteral("--db"), QStringLiteral("postgresql://zel@127.0.0.1:1/zel971"),
                                    QStringLiteral("--backup"), dir.filePath(QStringLiteral("c.db"))});
    EXPECT_NE(postgres.code, 0);
    // The message names pg_dump instead of a connection error, so the kind of address decides the
    // refusal.
    EXPECT_TRUE(postgres.err.contains(QStringLiteral("pg_dump"))) << postgres.err.toStdString();
}
