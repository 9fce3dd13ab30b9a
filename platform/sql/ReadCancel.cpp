#include "sql/ReadCancel.h"

#include <QSqlDriver>
#include <QVariant>

#include <libpq-fe.h>

namespace zsql {

void ReadCancel::cancel()
{
    cancelled_.store(true, std::memory_order_relaxed);
    std::lock_guard lock(mutex_);
    if (!pg_)
        return;
    char error[256];
    PQcancel(pg_, error, sizeof error);   // a failed request leaves the statement to its time limit
}

ReadCancel::Statement::Statement(ReadCancel& owner, QSqlDatabase& db) : owner_(owner)
{
    if (db.driverName() != QLatin1String("QPSQL"))
        return;
    const QVariant handle = db.driver()->handle();
    // QPSQL names the handle's type after libpq's struct.
    if (qstrcmp(handle.typeName(), "pg_conn*") != 0 && qstrcmp(handle.typeName(), "PGconn*") != 0)
        return;
    PGconn* conn = *static_cast<PGconn* const*>(handle.data());
    if (!conn)
        return;
    PGcancel* c = PQgetCancel(conn);
    std::lock_guard lock(owner_.mutex_);
    owner_.pg_ = c;
}

ReadCancel::Statement::~Statement()
{
    // Taking the lock waits for a cancel request on its way: once this returns, none can reach
    // the statements the connection runs next.
    std::lock_guard lock(owner_.mutex_);
    if (owner_.pg_)
        PQfreeCancel(owner_.pg_);
    owner_.pg_ = nullptr;
}

}   // namespace zsql
