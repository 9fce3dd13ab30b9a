#pragma once
// Where the server's data lives: a SQLite file (WAL) by default, or a PostgreSQL URL.
// Each worker opens its own connection; the same SQL runs on both.

#include "service/ServiceContext.h"

#include <QSqlDatabase>
#include <QString>

namespace zel::server {

struct DbTarget {
    DbKind kind = DbKind::SQLite;
    QString sqlitePath;
    QString fileGroup;  // --db-group: the SQLite files are 0640 for this group; 0600 without
    // PostgreSQL
    QString host;
    int port = 5432;
    QString user;
    QString database;
    QString options;    // libpq connect options from the URL's query (sslmode, connect_timeout)

    QString describe() const;   // for the log: never the password
};

// "postgresql://user[:password]@host[:port]/db[?sslmode=...]" or a file path. Throws
// std::invalid_argument with a Portuguese text for a malformed URL.
DbTarget parseDbTarget(const QString& text);

// Opens a connection under the given name; DbError when it cannot. A SQLite file that does
// not exist yet is created 0600 (0640 with fileGroup); its -wal and -shm files take the same
// mode from SQLite.
QSqlDatabase openDatabase(const DbTarget& target, const QString& connectionName);
// Closes and opens the connection again with the same settings (after the database dropped
// it); DbError when the database is still away.
void reopenDatabase(QSqlDatabase& db, const DbTarget& target);
void closeDatabase(const QString& connectionName);

// The mode and group a SQLite file of the target gets; DbError for a group that does not exist.
void protectDatabaseFile(const DbTarget& target, const QString& path);

} // namespace zel::server
