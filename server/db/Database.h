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

// Opens a connection under the given name; DbError when it cannot.
QSqlDatabase openDatabase(const DbTarget& target, const QString& connectionName);
void closeDatabase(const QString& connectionName);

} // namespace zel::server
