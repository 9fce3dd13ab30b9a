#pragma once
// A prepared statement that a call runs many times (the approval methods run the same few
// statements for each of thousands of closings). On SQLite it runs on the library's own
// statement, with no QVariant per value; on PostgreSQL through QSqlQuery. The same SQL text
// on both; every outside value is a bound parameter (0-based positions here).
//
// A deadlock or a serialization failure raises DbConflict, any other failure DbError.

#include "service/ServiceContext.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include <memory>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace zel::server {

// The SQLite connection under QtSql (the driver links the same system libsqlite3), or null.
sqlite3* nativeSqlite(QSqlDatabase& db);

class SqlStatement {
public:
    SqlStatement(QSqlDatabase& db, DbKind kind, const QString& sql);
    ~SqlStatement();
    SqlStatement(const SqlStatement&) = delete;
    SqlStatement& operator=(const SqlStatement&) = delete;

    // Values for the next exec(); a null QString binds NULL.
    void bind(int index, const QString& text);
    void bind(int index, double number);
    void bind(int index, qint64 number);
    void bindNull(int index);

    void exec();                 // runs; a SELECT then stands before its first row
    bool next();                 // the next row of a SELECT
    void finish();               // done with the rows (releases what the read holds)
    int rowsAffected() const;    // of an UPDATE, INSERT or DELETE

    bool isNull(int column) const;
    QString text(int column) const;   // null as a null QString
    double number(int column) const;
    qint64 integer(int column) const;
    // Text as QString, REAL as double, INTEGER as qlonglong, NULL as an invalid QVariant.
    QVariant value(int column) const;

private:
    [[noreturn]] void fail(const char* step) const;
    void ready();
    QString sql_;
    sqlite3* lite_ = nullptr;
    sqlite3_stmt* st_ = nullptr;
    int changes_ = 0;
    bool fresh_ = false;   // SQLite: the row exec() stepped to is not yet taken by next()
    bool hasRow_ = false;
    bool stepped_ = false;
    std::unique_ptr<QSqlQuery> q_;   // PostgreSQL
    std::vector<QVariant> binds_;
};

} // namespace zel::server
