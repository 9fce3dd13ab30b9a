/*
 * Keeps one named connection usable across outages. After a failed statement stillAlive() probes
 * it and may mark it lost; ready() then reopens it before the next call. Both work on the same
 * lost_ flag and back-off state.
 */
#include "db/DbLink.h"

#include <QSqlQuery>

#include <algorithm>

namespace zel::server {

namespace {
constexpr int kFirstBackoffMs = 50;
}

DbLink::DbLink(DbTarget target, QString connectionName, int maxBackoffMs)
    : target_(std::move(target)), name_(std::move(connectionName)), maxBackoffMs_(std::max(kFirstBackoffMs, maxBackoffMs))
{
}

DbLink::~DbLink()
{
    // The member handle is dropped first, because Qt expects no live handle when a named
    // connection is removed.
    db_ = QSqlDatabase();
    closeDatabase(name_);
}

void DbLink::open() { db_ = openDatabase(target_, name_); }

bool DbLink::stillAlive()
{
    if (lost_)
        return false;
    QSqlQuery probe(db_);
    if (db_.isOpen() && probe.exec(QStringLiteral("SELECT 1")))
        return true;
    lost_ = true;
    backoffMs_ = 0;
    return false;
}

bool DbLink::ready()
{
    if (!lost_)
        return true;
    if (backoffMs_ > 0 && sinceAttempt_.isValid() && sinceAttempt_.elapsed() < backoffMs_)
        return false;
    sinceAttempt_.start();
    try {
        reopenDatabase(db_, target_);
        lost_ = false;
        backoffMs_ = 0;
        return true;
    } catch (const DbError&) {
        // With a maximum of 150 the waits run 50, 100, 150, 150 ms.
        backoffMs_ = backoffMs_ == 0 ? kFirstBackoffMs : std::min(maxBackoffMs_, backoffMs_ * 2);
        return false;
    }
}

QString databaseUnavailableText()
{
    return QStringLiteral("Banco de dados indisponível no momento. Tente novamente em alguns instantes.");
}

} // namespace zel::server
