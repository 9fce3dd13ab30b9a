#pragma once
// `appserver --db postgresql://... --create-reader-role NAME`: a PostgreSQL login role for an
// installation that gives desktops a direct connection. It reads exactly the tables and
// columns of sql/HostTables.h (what the screens' pick lists and report layouts read): no
// password hashes, no sessions, no audit; its transactions are read-only by default. Run again
// it only grants the list anew. The role gets no password here: the administrator sets one
// with psql's \password (sent hashed, never in a statement's text).

#include "db/Database.h"

#include <QString>

namespace zel::server {

// The statements that make the role read exactly the list (the name already checked).
QStringList readerRoleStatements(const QString& role, bool exists);
bool validRoleName(const QString& role);

// 0 done; 1 failed (message in *error, Portuguese); 2 bad use.
int createReaderRole(const DbTarget& target, const QString& role, QString* error);

}   // namespace zel::server
