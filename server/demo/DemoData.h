#pragma once
// The demo database of `appserver --demo`: a chain of 12 branches with 3 to 8 registers,
// 90 days of closings (up to lastDay; the day after it, today, too for the shops 0001, 0004,
// 0007 and 0010, which have closed already) of every origin and status with their tax lines, payment forms,
// sales and cash movements, and closings that trip each pre-validation rule and each
// cancellation blocker (server/approval/approval-rules.md, "Demo data"), a register that
// misses a day and a fiscal printer whose ECF number begins with a blank. Operators get the
// password of the given file; none is built in.

#include "db/Database.h"

#include <QDate>
#include <QString>
#include <QStringList>

namespace zel::server {

struct DemoReport {
    QStringList operators;   // "CODE branch=0001 bound=yes|no"
    QStringList cases;       // one line per closing made to trip a rule or a blocker
    int closings = 0;
};

// Fills an empty, migrated database. lastDay: the newest closing day of every shop (yesterday
// by default); four shops have the day after it too, pending.
DemoReport fillDemoData(QSqlDatabase& db, DbKind kind, const QString& password, const QDate& lastDay);

// `appserver --demo TARGET --demo-password-file FILE`: creates, migrates and fills; prints the
// operator codes on stdout. Returns the process exit code.
int createDemoDatabase(const DbTarget& target, const QString& passwordFile);

} // namespace zel::server
