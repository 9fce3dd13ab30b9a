/*
 * Limits what a SQLite connection may do, and for how long, while it reads. SQLite calls authorize
 * while it compiles a statement and SqliteReadGuard::progress while it runs one; the first can
 * refuse the statement, the second can interrupt it. Both callbacks receive raw pointers, so the
 * ReadAuthorizer and the guard must stay alive and in place as long as they are registered.
 */
#include "sql/SqliteGuard.h"

#include "sql/HostTables.h"

#include <QSqlDriver>
#include <QVariant>

#include <sqlite3.h>

#include <cstring>

namespace zsql {

sqlite3* sqliteHandle(const QSqlDatabase& db)
{
    if (!db.isValid() || db.driverName() != QLatin1String("QSQLITE") || !db.driver())
        return nullptr;
    const QVariant v = db.driver()->handle();
    if (!v.isValid() || qstrcmp(v.typeName(), "sqlite3*") != 0)
        return nullptr;
    // The QVariant holds the pointer itself, so its data is the address of a sqlite3*; the type
    // name test above makes the cast valid.
    return *static_cast<sqlite3* const*>(v.constData());
}

namespace {

bool deniedFunction(const char* name)
{
    // Functions that reach outside the database or hand out pointers.
    static const char* const denied[] = {
        "load_extension", "fts3_tokenizer", "fts5",    "readfile",       "writefile",       "edit",
        "fts5_source_id", "sqlite_dbpage",  "zipfile", "sqlar_compress", "sqlar_uncompress"};
    for (const char* d : denied)
        if (sqlite3_stricmp(name, d) == 0)
            return true;
    return false;
}

int authorize(void* context, int action, const char* a3, const char* a4, const char* database, const char*)
{
    const auto* self = static_cast<const ReadAuthorizer*>(context);
    switch (action) {
    case SQLITE_SELECT:
    case SQLITE_RECURSIVE:
        return SQLITE_OK;
    case SQLITE_READ:
        // a3 table, a4 column (empty for a count(*) of the table); no database: a WITH
        // table or a subquery of the statement itself.
        if (!database && !(a3 && self->tables.contains(QString::fromUtf8(a3).toUpper())))
            return SQLITE_OK;
        // A known table reaches this test even without a database name. WITH t AS (...) SELECT
        // count(*) FROM t was let through above, unless t is also the name of a real table.
        return a3 && hostColumnReadable(QString::fromUtf8(a3), QString::fromUtf8(a4 ? a4 : "")) ? SQLITE_OK
                                                                                                : SQLITE_DENY;
    case SQLITE_FUNCTION:
        return a4 && !deniedFunction(a4) ? SQLITE_OK : SQLITE_DENY;
    case SQLITE_TRANSACTION:
        // the guard's own BEGIN and ROLLBACK around the query; never a COMMIT
        return a3 && (std::strcmp(a3, "BEGIN") == 0 || std::strcmp(a3, "ROLLBACK") == 0) ? SQLITE_OK : SQLITE_DENY;
    // ReadOnlyScope switches query_only on and off itself, and under KeepAuthorizer it does so
    // with this authorizer in place.
    case SQLITE_PRAGMA:
        return a3 && sqlite3_stricmp(a3, "query_only") == 0 ? SQLITE_OK : SQLITE_DENY;
    default:
        return SQLITE_DENY;
    }
}

}   // namespace

namespace {

// Called before the authorizer is set, so its own query on sqlite_master is not judged by it.
std::shared_ptr<ReadAuthorizer> authorizerFor(sqlite3* db)
{
    auto a = std::make_shared<ReadAuthorizer>();
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type IN ('table', 'view')", -1, &st, nullptr)
        == SQLITE_OK)
        while (sqlite3_step(st) == SQLITE_ROW)
            a->tables.insert(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))).toUpper());
    sqlite3_finalize(st);
    return a;
}

}   // namespace

std::shared_ptr<ReadAuthorizer> installReadAuthorizer(sqlite3* db)
{
    if (!db)
        return {};
    auto a = authorizerFor(db);
    sqlite3_set_authorizer(db, authorize, a.get());
    return a;
}

SqliteReadGuard::SqliteReadGuard(sqlite3* db, int timeoutMs, std::function<bool()> cancelled, After after)
    : db_(db), timeoutMs_(timeoutMs), cancelled_(std::move(cancelled)), after_(after)
{
    clock_.start();
    // Without a handle the guard does nothing and stopped() stays None.
    if (!db_)
        return;
    if (after_ == After::Clear) {
        authorizer_ = authorizerFor(db_);
        sqlite3_set_authorizer(db_, authorize, authorizer_.get());
    }
    // Polled about every 2000 virtual machine instructions.
    sqlite3_progress_handler(db_, 2000, &SqliteReadGuard::progress, this);
}

SqliteReadGuard::~SqliteReadGuard()
{
    if (!db_)
        return;
    sqlite3_progress_handler(db_, 0, nullptr, nullptr);
    // Clearing under KeepAuthorizer would take away the connection's own authorizer.
    if (after_ == After::Clear)
        sqlite3_set_authorizer(db_, nullptr, nullptr);
}

// Returning 1 makes SQLite fail the statement as interrupted; stop_ keeps the reason for
// runReadQuery. With a limit of 30000 ms, 30000 elapsed goes on and 30001 stops; 0 means no limit.
int SqliteReadGuard::progress(void* self)
{
    auto* g = static_cast<SqliteReadGuard*>(self);
    if (g->timeoutMs_ > 0 && g->clock_.elapsed() > g->timeoutMs_) {
        g->stop_ = Stop::TimeLimit;
        return 1;
    }
    if (g->cancelled_ && g->cancelled_()) {
        g->stop_ = Stop::Cancelled;
        return 1;
    }
    return 0;
}

}   // namespace zsql
