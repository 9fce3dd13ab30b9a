/*
 * Collects rows of bound values in one flat list and writes them as INSERT statements with one or
 * many VALUES groups. add() sends as soon as a full batch is queued, reusing one prepared
 * statement; flush() prepares a shorter one for the remainder. Both end in send(), which empties
 * the queue only after a successful exec.
 */
#include "demo/BatchInsert.h"

#include <QSqlError>

#include <algorithm>

namespace zel::server {

namespace {

// Bound values per PostgreSQL statement (its limit is 65535): about a hundred narrow rows
// a round trip; longer statements only cost more to parse (the driver sends the values as
// literals of an EXECUTE).
constexpr int kValuesPerStatement = 1000;

} // namespace

// On PostgreSQL 8 columns give 1000 / 8 = 125 rows a statement and 35 give 28; max() keeps one row
// for a very wide table. columns must be above zero.
BatchInsert::BatchInsert(QSqlDatabase& db, DbKind kind, QString head, int columns)
    : db_(db),
      head_(std::move(head)),
      columns_(columns),
      rowsPerStatement_(kind == DbKind::PostgreSQL ? std::max(1, kValuesPerStatement / columns) : 1),
      full_(db)
{
    pending_.reserve(rowsPerStatement_ * columns_);
}

QString BatchInsert::statement(int rows) const
{
    const QString row = placeholders(columns_);
    QString sql = head_ + QStringLiteral(" VALUES ");
    sql.reserve(sql.size() + rows * (row.size() + 2));
    for (int r = 0; r < rows; ++r) {
        if (r)
            sql += QLatin1String(", ");
        sql += row;
    }
    return sql;
}

void BatchInsert::add(const QVariantList& values)
{
    if (values.size() != columns_)
        throw DbError(QStringLiteral("demo: %1 valores para %2 colunas [%3]").arg(values.size()).arg(columns_).arg(head_.left(60)));
    pending_ += values;
    if (pending_.size() == qsizetype(rowsPerStatement_) * columns_) {
        if (!fullPrepared_) {
            full_.setForwardOnly(true);
            if (!full_.prepare(statement(rowsPerStatement_)))
                throw DbError(QStringLiteral("demo: prepare: %1 [%2]").arg(full_.lastError().text(), head_.left(60)));
            fullPrepared_ = true;
        }
        send(full_, rowsPerStatement_);
    }
}

void BatchInsert::flush()
{
    if (pending_.isEmpty())
        return;
    QSqlQuery q(db_);
    q.setForwardOnly(true);
    const int rows = int(pending_.size() / columns_);
    if (!q.prepare(statement(rows)))
        throw DbError(QStringLiteral("demo: prepare: %1 [%2]").arg(q.lastError().text(), head_.left(60)));
    send(q, rows);
}

void BatchInsert::send(QSqlQuery& q, int rows)
{
    // pending_ holds row after row in the order of the placeholders, so one running index binds
    // them all.
    for (int i = 0; i < rows * columns_; ++i)
        q.bindValue(i, pending_[i]);
    if (!q.exec())
        throw DbError(QStringLiteral("demo: falha ao gravar: %1 [%2]").arg(q.lastError().text(), head_.left(60)));
    pending_.clear();
}

} // namespace zel::server
