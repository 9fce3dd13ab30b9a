#pragma once
// A worker's database connection that outlives the database going away. After a call in
// which a statement failed the worker asks whether the connection still answers; a lost
// connection is opened again before the next call, at most once per back-off step (50 ms,
// doubling up to the maximum) while the database stays away.

#include "db/Database.h"

#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QString>

namespace zel::server {

class DbLink {
public:
    DbLink(DbTarget target, QString connectionName, int maxBackoffMs);
    ~DbLink();
    DbLink(const DbLink&) = delete;
    DbLink& operator=(const DbLink&) = delete;

    void open();   // DbError when the database cannot be reached
    QSqlDatabase& db() { return db_; }

    // After a failed statement: true when the connection still answers; otherwise the link
    // is marked lost.
    bool stillAlive();
    // Ready to serve a call: opens a lost connection again when its back-off allows. False
    // while the database stays away.
    bool ready();
    bool lost() const { return lost_; }

private:
    DbTarget target_;
    QString name_;
    int maxBackoffMs_;
    QSqlDatabase db_;
    bool lost_ = false;
    int backoffMs_ = 0;        // wait before the next attempt; 0 = try at once
    QElapsedTimer sinceAttempt_;
};

// The answer to a call while the database is away (JSON-RPC internal error, Portuguese text).
QString databaseUnavailableText();

} // namespace zel::server
