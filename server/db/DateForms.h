#pragma once
// The one stored form of dates and date-times, "YYYY-MM-DDTHH:MM:SS.zzz" (ServiceContext.h),
// and the other ISO-like forms that hand-written SQL and exports bring: "2026-12-16",
// "2026-12-16 00:00:00", "2026-12-16T10:15", "2026-12-16 10:15:30.123456". They are put
// into the stored form by the migration and, afterwards, by triggers on every insert and
// update of the closing tables; any other text in a date column is refused there.
//
// The C++ check and the SQL both come from here, so the server and the database agree on
// what is accepted.

#include "service/ServiceContext.h"

#include <QString>
#include <QStringList>

namespace zel::server {

// True for the stored form with a real date and time ("2026-02-30T..." is false).
bool isSqlDateTime(const QString& text);

// The stored form of one of the accepted forms; empty when the text is none of them or not
// a real date and time.
QString canonicalSqlDateTime(const QString& text);

// The date columns of the closing tables that outside writers fill.
struct DateColumns {
    QString table;
    QStringList columns;
};
const std::vector<DateColumns>& closingDateColumns();

// Statements of the migration: normalise what is stored, then guard every later write.
QStringList dateFormStatements(DbKind kind);

}   // namespace zel::server
