// The SQLite file holds password hashes: it and its -wal/-shm files are never readable by
// other local users.
#include "AppServer.h"
#include "Seed.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace zeltest;

namespace {

// Creates databases through the server program and reads their permission bits and group from the
// file system. One test looks at the files of a running server, the others at what a
// --migrate-only run leaves, with and without a group to share with. A missing file gives mode -1,
// which equals no real mode, so its check fails.
struct FileMode {
    int mode = -1;   // permission bits, -1 when the file is missing
    gid_t group = 0;
};

FileMode modeOf(const QString& path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return {int(st.st_mode & 0777), st.st_gid};
}

int migrate(const QString& db, const QStringList& extra = {})
{
    QProcess p;
    p.start(AppServer::appserverPath(), QStringList{QStringLiteral("--db"), db, QStringLiteral("--migrate-only")} + extra);
    p.waitForFinished(60000);
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

} // namespace

TEST(DbFile, DatabaseAndWalFilesAreTheOwnersOnly)
{
    // A child process inherits the umask, so it is set before the server is created and put back
    // once the files exist.
    const mode_t old = ::umask(022);   // the usual umask, which made them 0644
    AppServer server;
    server.seedSmall();
    server.start();
    server.login(seed::kAdmin, seed::kPassword);   // a write: the server's -wal and -shm exist
    ::umask(old);
    // The empty suffix is the database itself. The server must still be running, since SQLite
    // normally removes the other two when the last connection closes.
    for (const char* suffix : {"", "-wal", "-shm"}) {
        const FileMode m = modeOf(server.dbPath() + QLatin1String(suffix));
        EXPECT_EQ(m.mode, 0600) << suffix << " mode " << std::oct << m.mode;
    }
}

TEST(DbFile, ASharedGroupGetsRead)
{
    QTemporaryDir dir;
    // The process's own group is used because an ordinary user may give a file only to a group it
    // belongs to.
    const struct group* g = ::getgrgid(::getegid());
    ASSERT_NE(g, nullptr);
    const QString db = dir.filePath(QStringLiteral("shared.db"));
    ASSERT_EQ(migrate(db, {QStringLiteral("--db-group"), QString::fromLocal8Bit(g->gr_name)}), 0);
    const FileMode m = modeOf(db);
    EXPECT_EQ(m.mode, 0640) << std::oct << m.mode;
    EXPECT_EQ(m.group, ::getegid());

    EXPECT_NE(migrate(dir.filePath(QStringLiteral("other.db")), {QStringLiteral("--db-group"), QStringLiteral("grupo-que-nao-existe")}), 0);
    // An unknown group must be refused before the database file is created.
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("other.db"))));
}

TEST(DbFile, AFileLeftReadableByEveryoneIsClosedToOthers)
{
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("old.db"));
    ASSERT_EQ(migrate(db), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(db).constData(), 0644), 0);
    ASSERT_EQ(migrate(db), 0);
    // Only the others' read bit is taken away: 0644 becomes 0640, not 0600, so group access
    // already granted survives a later start.
    EXPECT_EQ(modeOf(db).mode, 0640);
}
