/*
 * Copies a live SQLite database into a temporary file beside the destination and renames it into
 * place once it is complete. The checks and the file's permissions come first, then SQLite's
 * backup API copies the pages between two connections, and the copy is taken out of WAL mode and
 * closed before the rename. Each failure returns false with its text through one helper.
 */
#include "db/Backup.h"

#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <cstdio>

namespace zel::server {

namespace {

// Closes its connection on every return. SQLite gives a handle even for most failed opens, and
// closing a null one does nothing, so code that closes early sets db to nullptr to avoid a second
// close.
struct Handle {
    sqlite3* db = nullptr;
    ~Handle() { sqlite3_close(db); }
};

// A null handle after an open means SQLite could not allocate one, hence the out-of-memory text.
QString sqliteError(sqlite3* db) { return QString::fromUtf8(db ? sqlite3_errmsg(db) : "sem memória"); }

} // namespace

bool backupDatabase(const DbTarget& source, const QString& destination, QString* error)
{
    const auto fail = [&](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    if (source.kind != DbKind::SQLite)
        return fail(QStringLiteral("--backup copia um banco SQLite; para PostgreSQL use pg_dump (veja o README do servidor)."));
    if (!QFileInfo::exists(source.sqlitePath))
        return fail(QStringLiteral("o banco %1 não existe").arg(source.sqlitePath));
    // The final rename would otherwise replace the live database. Both paths are made absolute, so
    // a relative spelling of the same path is caught too.
    if (QFileInfo(destination).absoluteFilePath() == QFileInfo(source.sqlitePath).absoluteFilePath())
        return fail(QStringLiteral("a cópia não pode ser o próprio banco"));

    // In the destination's directory, because a rename cannot cross file systems.
    const QString part = destination + QStringLiteral(".parcial");
    QFile::remove(part);
    try {
        DbTarget copy = source;
        copy.sqlitePath = part;
        protectDatabaseFile(copy, part);   // created with its final mode before a byte is written
    } catch (const std::exception& e) {
        return fail(QString::fromUtf8(e.what()));
    }
    Handle from, to;
    if (sqlite3_open_v2(QFile::encodeName(source.sqlitePath).constData(), &from.db, SQLITE_OPEN_READONLY, nullptr)
        != SQLITE_OK)
        return fail(QStringLiteral("não foi possível abrir %1: %2").arg(source.sqlitePath, sqliteError(from.db)));
    sqlite3_busy_timeout(from.db, 15000);
    // Without SQLITE_OPEN_CREATE: the file made by protectDatabaseFile() must be the one opened,
    // with the mode it was given.
    if (sqlite3_open_v2(QFile::encodeName(part).constData(), &to.db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        QFile::remove(part);
        return fail(QStringLiteral("não foi possível criar %1: %2").arg(part, sqliteError(to.db)));
    }
    sqlite3_backup* b = sqlite3_backup_init(to.db, "main", from.db, "main");
    if (!b) {
        QFile::remove(part);
        // SQLite stores a failed init's error in the destination connection, so the text is read
        // from there.
        return fail(QStringLiteral("cópia não iniciada: %1").arg(sqliteError(to.db)));
    }
    // All pages in one step: one read transaction, so the copy is one moment of the database.
    int rc = SQLITE_OK;
    // Only a busy or locked database is tried again, up to 100 times with 100 ms between: about 10
    // s of sleep besides SQLite's own busy timeout.
    for (int attempt = 0; attempt < 100; ++attempt) {
        rc = sqlite3_backup_step(b, -1);
        if (rc != SQLITE_BUSY && rc != SQLITE_LOCKED)
            break;
        sqlite3_sleep(100);
    }
    // The backup object must be finished before its destination connection can close.
    sqlite3_backup_finish(b);
    if (rc != SQLITE_DONE) {
        // The message belongs to the connection, so it is fetched before the close.
        const QString why = sqliteError(to.db);
        sqlite3_close(to.db);
        to.db = nullptr;
        QFile::remove(part);
        return fail(QStringLiteral("a cópia falhou: %1").arg(why));
    }
    // The copy keeps the source's WAL mode; fold it into the one file before it is moved.
    sqlite3_exec(to.db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
    sqlite3_exec(to.db, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr);
    sqlite3_close(to.db);
    to.db = nullptr;
    // Replaces an existing backup in one step, which QFile::rename would refuse to do.
    if (std::rename(QFile::encodeName(part).constData(), QFile::encodeName(destination).constData()) != 0) {
        QFile::remove(part);
        return fail(QStringLiteral("não foi possível gravar %1").arg(destination));
    }
    return true;
}

} // namespace zel::server
