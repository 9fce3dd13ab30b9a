#pragma once
// The server's schema, created and upgraded by numbered migrations. The same tables on
// SQLite and PostgreSQL; only the identity column is spelled per database.

#include "service/ServiceContext.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <vector>

namespace zel::server {

struct Migration {
    int version;
    QString description;
    QStringList statements;   // "{IDENTITY}" stands for an auto-numbered primary key column type
    QStringList (*spelledPerDatabase)(DbKind) = nullptr;   // run after them, when the two differ
};

// Every migration in order.
const std::vector<Migration>& migrations();

// Applies the missing migrations in one transaction; returns how many ran. DbError on failure.
int migrate(QSqlDatabase& db, DbKind kind);

// The newest schema version the database holds (0 when none).
int schemaVersion(QSqlDatabase& db);

} // namespace zel::server
