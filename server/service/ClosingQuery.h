#pragma once
// The closings of a set of criteria as a packet in the closings layout: one SELECT with
// every criterion bound as a parameter; the ECF range is compared numerically.

#include "service/Criteria.h"
#include "service/ServiceContext.h"

#include <QDate>

namespace zel::server {

struct ClosingCriteria {
    CodeList branches;
    RegisterList registers;
    QDate firstDay, lastDay;
    EcfRange ecf;
    CodeList operators;
    CodeList statuses;
    CodeList origins;
};

// The SELECT and its parameters (also what the benchmark gives the sqlite3 shell).
struct ClosingSql {
    QString sql;
    QVariantList binds;
};
ClosingSql closingSql(const ClosingCriteria& c);

// How many closings the criteria give (the ECF range applied), without reading them.
qint64 countClosings(ServiceContext& ctx, const ClosingCriteria& c);

// The whole service answer {"status":"ok","data":packet}, written in place. expectedRows
// (countClosings): a large answer on SQLite is read by branch groups at once, on read-only
// connections of their own that share one snapshot.
QByteArray queryClosings(ServiceContext& ctx, const ClosingCriteria& c, int* rows, qint64 expectedRows = 0);

} // namespace zel::server
