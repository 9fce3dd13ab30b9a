/*
 * Runs one prepared statement many times through either of two engines: SQLite's own statement, or
 * QSqlQuery when there is no native handle. The constructor picks the engine, and later calls
 * branch on st_. Values are bound first, exec() runs the statement and next() then yields the
 * rows. On SQLite, ready() resets the statement before new values or another run, which ends any
 * rows still being read.
 */
#include "service/SqlStatement.h"

#include <QSqlDriver>
#include <QSqlError>

#include <sqlite3.h>

namespace zel::server {

sqlite3* nativeSqlite(QSqlDatabase& db)
{
    const QVariant v = db.driver()->handle();
    if (!v.isValid() || qstrcmp(v.typeName(), "sqlite3*") != 0)
        return nullptr;
    // The variant holds the pointer itself, so its data is a pointer to a pointer.
    return *static_cast<sqlite3* const*>(v.constData());
}

SqlStatement::SqlStatement(QSqlDatabase& db, DbKind kind, const QString& sql) : sql_(sql)
{
    if (kind == DbKind::SQLite)
        lite_ = nativeSqlite(db);
    if (lite_) {
        const QByteArray text = sql.toUtf8();
        if (sqlite3_prepare_v3(lite_, text.constData(), int(text.size()), SQLITE_PREPARE_PERSISTENT, &st_, nullptr)
            != SQLITE_OK)
            fail("prepare");
        return;
    }
    q_ = std::make_unique<QSqlQuery>(db);
    q_->setForwardOnly(true);
    if (!q_->prepare(sql))
        throwDbFailure(q_->lastError(), QStringLiteral("prepare [%1]").arg(sql.simplified().left(200)));
}

SqlStatement::~SqlStatement()
{
    if (st_)
        sqlite3_finalize(st_);
}

void SqlStatement::fail(const char* step) const
{
    const QString detail = QStringLiteral("%1: %2 [%3]")
                               .arg(QLatin1String(step), QString::fromUtf8(sqlite3_errmsg(lite_)),
                                    sql_.simplified().left(200));
    throw DbError(detail);
}

// A statement that ran must be reset before it takes new values or runs again.
void SqlStatement::ready()
{
    if (stepped_) {
        // Bound values survive a reset, so a caller may bind again only what changes between runs.
        sqlite3_reset(st_);
        stepped_ = false;
    }
    hasRow_ = fresh_ = false;
}

void SqlStatement::bind(int index, const QString& text)
{
    if (!st_) {
        // Values wait here until exec(), and a skipped position stays NULL: a first bind(2) makes
        // three entries, with 0 and 1 invalid.
        if (binds_.size() <= size_t(index))
            binds_.resize(size_t(index) + 1);
        binds_[size_t(index)] = text.isNull() ? QVariant() : QVariant(text);
        return;
    }
    ready();
    if (text.isNull()) {
        sqlite3_bind_null(st_, index + 1);
        return;
    }
    const QByteArray utf8 = text.toUtf8();
    // SQLite counts parameters from 1. It must take its own copy of the text, as utf8 is gone when
    // this returns.
    sqlite3_bind_text(st_, index + 1, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
}

void SqlStatement::bind(int index, double number)
{
    if (!st_) {
        if (binds_.size() <= size_t(index))
            binds_.resize(size_t(index) + 1);
        binds_[size_t(index)] = number;
        return;
    }
    ready();
    sqlite3_bind_double(st_, index + 1, number);
}

void SqlStatement::bind(int index, qint64 number)
{
    if (!st_) {
        if (binds_.size() <= size_t(index))
            binds_.resize(size_t(index) + 1);
        binds_[size_t(index)] = number;
        return;
    }
    ready();
    // Bound as an integer, not through the double overload, so values above 2^53 stay exact.
    sqlite3_bind_int64(st_, index + 1, number);
}

void SqlStatement::bindNull(int index)
{
    if (!st_) {
        if (binds_.size() <= size_t(index))
            binds_.resize(size_t(index) + 1);
        binds_[size_t(index)] = QVariant();
        return;
    }
    ready();
    sqlite3_bind_null(st_, index + 1);
}

void SqlStatement::exec()
{
    if (!st_) {
        for (size_t i = 0; i < binds_.size(); ++i)
            q_->bindValue(int(i), binds_[i]);
        if (!q_->exec())
            throwDbFailure(q_->lastError(), QStringLiteral("exec [%1]").arg(sql_.simplified().left(200)));
        changes_ = q_->numRowsAffected();
        return;
    }
    ready();
    // Set before the step, so a run that fails is reset as well.
    stepped_ = true;
    const int rc = sqlite3_step(st_);
    if (rc == SQLITE_ROW) {
        hasRow_ = fresh_ = true;
        return;
    }
    if (rc != SQLITE_DONE) {
        // Resetting a failed statement leaves its error on the connection, where fail() reads it.
        ready();
        fail("exec");
    }
    // Read at once, since another change on the same connection would replace this count.
    changes_ = sqlite3_changes(lite_);
}

bool SqlStatement::next()
{
    if (!st_)
        return q_->next();
    // For a result of two rows, exec() steps to the first and the first call here hands it over;
    // the second call steps to the second row, and the third meets the end.
    if (fresh_) {
        fresh_ = false;
        return true;
    }
    // Stepping again after the end would run the statement anew.
    if (!hasRow_)
        return false;
    const int rc = sqlite3_step(st_);
    if (rc == SQLITE_ROW)
        return true;
    hasRow_ = false;
    if (rc != SQLITE_DONE)
        fail("step");
    return false;
}

void SqlStatement::finish()
{
    if (!st_) {
        q_->finish();
        return;
    }
    ready();
}

int SqlStatement::rowsAffected() const { return changes_; }

bool SqlStatement::isNull(int column) const
{
    if (!st_)
        return q_->isNull(column);
    // Ask this before reading the column as another type: after a conversion SQLite leaves the
    // reported type undefined.
    return sqlite3_column_type(st_, column) == SQLITE_NULL;
}

QString SqlStatement::text(int column) const
{
    if (!st_)
        return q_->value(column).toString();
    // The text is fetched before its length, so the byte count is that of the UTF-8 form.
    const char* p = reinterpret_cast<const char*>(sqlite3_column_text(st_, column));
    if (!p)
        return QString();
    return QString::fromUtf8(p, sqlite3_column_bytes(st_, column));
}

double SqlStatement::number(int column) const
{
    if (!st_)
        return q_->value(column).toDouble();
    return sqlite3_column_double(st_, column);
}

qint64 SqlStatement::integer(int column) const
{
    if (!st_)
        return q_->value(column).toLongLong();
    return sqlite3_column_int64(st_, column);
}

QVariant SqlStatement::value(int column) const
{
    if (!st_) {
        const QVariant v = q_->value(column);
        // Turns a typed null from the driver into an invalid value, as the SQLite branch returns.
        return v.isNull() ? QVariant() : v;
    }
    switch (sqlite3_column_type(st_, column)) {
    case SQLITE_NULL:
        return QVariant();
    case SQLITE_INTEGER:
        return QVariant(qlonglong(sqlite3_column_int64(st_, column)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(st_, column));
    default:
        return QVariant(text(column));
    }
}

} // namespace zel::server
