#pragma once
// `appserver --backup FILE`: a consistent copy of a live SQLite database, taken with SQLite's
// online backup while the server keeps serving (one read transaction: writers go on under
// WAL, the copy is the database as of its start). PostgreSQL is backed up with pg_dump.

#include "db/Database.h"

#include <QString>

namespace zel::server {

// Writes the copy next to destination and renames it into place (0600, or 0640 with the
// target's group), so a reader never sees half a backup. Returns false with the reason.
bool backupDatabase(const DbTarget& source, const QString& destination, QString* error);

} // namespace zel::server
