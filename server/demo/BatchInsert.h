#pragma once
// Many rows into one table: on PostgreSQL they go out a batch at a time in one multi-row
// INSERT, so a large load costs hundreds of round trips instead of one per row (what made
// the demo slow over the wire). SQLite, in process, gets one prepared row at a time (its
// binding of a long parameter list costs more than it saves). Every value stays a bound
// parameter. The caller's transaction holds it all.

#include "service/ServiceContext.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariantList>

namespace zel::server {

class BatchInsert {
public:
    // head: "INSERT INTO T (A, B, C)"; columns: how many values a row has.
    BatchInsert(QSqlDatabase& db, DbKind kind, QString head, int columns);
    BatchInsert(const BatchInsert&) = delete;
    BatchInsert& operator=(const BatchInsert&) = delete;

    // Queues one row (exactly `columns` values); sends a full batch. DbError on failure.
    void add(const QVariantList& values);
    // Sends what is queued. Call before reading the table or committing; rows still queued
    // when the object goes away are dropped (a failed load writes nothing more).
    void flush();

    int rowsPerStatement() const { return rowsPerStatement_; }

private:
    QString statement(int rows) const;
    void send(QSqlQuery& q, int rows);

    QSqlDatabase& db_;
    QString head_;
    int columns_;
    int rowsPerStatement_;
    QSqlQuery full_;          // prepared once for a full batch
    bool fullPrepared_ = false;
    QVariantList pending_;
};

} // namespace zel::server
