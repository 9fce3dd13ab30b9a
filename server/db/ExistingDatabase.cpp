/*
 * Decides whether a target already holds a database, without creating one. For SQLite it looks
 * only for the file, since opening a missing path could create it; for PostgreSQL it reads the
 * schema version.
 */
#include "db/ExistingDatabase.h"

#include "db/Schema.h"

#include <QFileInfo>

namespace zel::server {

bool databaseExists(const DbTarget& target, QString* error)
{
    if (target.kind == DbKind::SQLite) {
        if (QFileInfo(target.sqlitePath).isFile())
            return true;
        *error = QStringLiteral("o banco de dados %1 não existe. Confira o caminho em --db; um banco novo é criado "
                                "só com --migrate-only.")
                     .arg(target.sqlitePath);
        return false;
    }
    const QString name = QStringLiteral("exists");
    // Stays -1 when opening throws, so an unreachable server passes; only a version of 0 is
    // refused.
    int version = -1;
    try {
        QSqlDatabase db = openDatabase(target, name);
        version = schemaVersion(db);
        db.close();
    } catch (const std::exception&) {
    }
    closeDatabase(name);
    if (version != 0)
        return true;
    *error = QStringLiteral("o banco de dados %1 ainda não tem as tabelas do ZEL971. Confira o endereço em --db; as "
                            "tabelas são criadas só com --migrate-only.")
                 .arg(target.describe());
    return false;
}

} // namespace zel::server
