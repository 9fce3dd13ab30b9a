#pragma once
// A guard on a SQLite connection while it runs a read query: an authorizer that lets the
// statement read only what HostTables.h allows and call no dangerous function
// (load_extension, fts3_tokenizer, readfile, ...), no PRAGMA, ATTACH, write or schema change;
// and a progress handler that interrupts the statement at its time limit or when the user
// cancels. Both act on the raw handle under QtSql's connection.

#include <QElapsedTimer>
#include <QSqlDatabase>

#include <QSet>
#include <QString>

#include <functional>
#include <memory>

struct sqlite3;

namespace zsql {

// The raw handle of a QSQLITE connection; null for any other.
sqlite3* sqliteHandle(const QSqlDatabase& db);

// What the authorizer needs to know of the database: its tables, so a count(*) of one (which
// SQLite reports without a database name, as it does a WITH table) is told apart.
struct ReadAuthorizer {
    QSet<QString> tables;   // upper case
};

// Installs the authorizer for the life of the connection (the host's direct one); the caller
// keeps the answer as long as the connection is open.
std::shared_ptr<ReadAuthorizer> installReadAuthorizer(sqlite3* db);

class SqliteReadGuard {
public:
    // Install: the guard's own authorizer for the statement, removed after it; Installed: the
    // connection keeps one of its own (installReadAuthorizer), left as it is.
    enum class After { Clear, KeepAuthorizer };
    SqliteReadGuard(sqlite3* db, int timeoutMs, std::function<bool()> cancelled, After after);
    ~SqliteReadGuard();
    SqliteReadGuard(const SqliteReadGuard&) = delete;
    SqliteReadGuard& operator=(const SqliteReadGuard&) = delete;

    enum class Stop { None, TimeLimit, Cancelled };
    Stop stopped() const { return stop_; }

private:
    static int progress(void* self);
    sqlite3* db_;
    int timeoutMs_;
    std::function<bool()> cancelled_;
    After after_;
    std::shared_ptr<ReadAuthorizer> authorizer_;
    QElapsedTimer clock_;
    Stop stop_ = Stop::None;
};

}   // namespace zsql
