#pragma once
// Every command but --migrate-only and --demo works on a database that was made before: a
// mistyped path or database name must be refused, never answered with a new empty database.

#include "db/Database.h"

#include <QString>

namespace zel::server {

// False, with the text naming the database, when the target holds no ZEL971 database yet: a
// SQLite file that does not exist, or a PostgreSQL database without the schema. A database
// that cannot be reached passes: the command's own opening reports it.
bool databaseExists(const DbTarget& target, QString* error);

} // namespace zel::server
