#pragma once
// What a reader of the host database may read: the tables and columns the screens' pick
// lists and the report layouts read, and nothing else (no password hashes, no sessions, no
// audit). One list for the two databases: SQLite's authorizer checks every read against it,
// and `appserver --create-reader-role` grants exactly it on PostgreSQL.

#include <QString>
#include <QStringList>

#include <vector>

namespace zsql {

struct ReadableTable {
    QString table;
    QStringList columns;   // empty: every column
};

const std::vector<ReadableTable>& hostReadableTables();

// Whether a column of a table may be read (names in any case).
bool hostColumnReadable(const QString& table, const QString& column);

}   // namespace zsql
