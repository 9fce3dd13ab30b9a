/*
 * Creates or refreshes a PostgreSQL login role limited to the host's readable tables.
 * createReaderRole() checks the target and the name, looks the role up, then runs the statements
 * of readerRoleStatements() in one transaction. Failures inside the try block become one message
 * and code 1.
 */
#include "db/ReaderRole.h"

#include "sql/HostTables.h"

#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>

namespace zel::server {

bool validRoleName(const QString& role)
{
    // One leading character plus up to 62 more gives 63, PostgreSQL's usual limit for a name.
    static const QRegularExpression re(QStringLiteral("^[a-z_][a-z0-9_]{0,62}$"));
    return re.match(role).hasMatch();
}

QStringList readerRoleStatements(const QString& role, bool exists)
{
    // The name is checked against [a-z_][a-z0-9_]*: quoting it is enough.
    const QString r = QLatin1Char('"') + role + QLatin1Char('"');
    QStringList out;
    if (!exists)
        out << QStringLiteral("CREATE ROLE %1 LOGIN NOSUPERUSER NOCREATEDB NOCREATEROLE NOINHERIT NOREPLICATION")
                   .arg(r);
    // The revokes come before the grants, so a table dropped from the list loses its access on a
    // second run. Revoking on a table also removes its column grants.
    out << QStringLiteral("ALTER ROLE %1 SET default_transaction_read_only = on").arg(r)
        << QStringLiteral("REVOKE ALL ON ALL TABLES IN SCHEMA public FROM %1").arg(r)
        << QStringLiteral("REVOKE ALL ON ALL SEQUENCES IN SCHEMA public FROM %1").arg(r)
        << QStringLiteral("GRANT USAGE ON SCHEMA public TO %1").arg(r);
    for (const zsql::ReadableTable& t : zsql::hostReadableTables()) {
        if (t.columns.isEmpty())
            out << QStringLiteral("GRANT SELECT ON TABLE %1 TO %2").arg(t.table, r);
        else
            out << QStringLiteral("GRANT SELECT (%1) ON TABLE %2 TO %3")
                       .arg(t.columns.join(QStringLiteral(", ")), t.table, r);
    }
    return out;
}

int createReaderRole(const DbTarget& target, const QString& role, QString* error)
{
    if (target.kind != DbKind::PostgreSQL) {
        *error = QStringLiteral(
            "--create-reader-role é para PostgreSQL; no SQLite a estação abre o arquivo só para leitura.");
        return 2;
    }
    if (!validRoleName(role)) {
        *error = QStringLiteral("Nome de papel inválido \"%1\": use letras minúsculas, dígitos e _ (até 63).")
                     .arg(role.left(70));
        return 2;
    }
    const QString name = QStringLiteral("reader-role");
    int rc = 0;
    try {
        QSqlDatabase db = openDatabase(target, name);
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT 1 FROM pg_roles WHERE rolname = ?"));
        q.addBindValue(role);
        if (!q.exec())
            throw std::runtime_error(q.lastError().text().toStdString());
        const bool exists = q.next();
        q.finish();
        if (!db.transaction())
            throw std::runtime_error(db.lastError().text().toStdString());
        // Role and grant statements are transactional in PostgreSQL, so a failure halfway leaves
        // the old grants in force. The error text is taken before the rollback.
        for (const QString& sql : readerRoleStatements(role, exists))
            if (!q.exec(sql)) {
                const QString why = q.lastError().text();
                db.rollback();
                throw std::runtime_error(why.toStdString());
            }
        if (!db.commit())
            throw std::runtime_error(db.lastError().text().toStdString());
        db.close();
    } catch (const std::exception& e) {
        *error = QStringLiteral("o papel %1 não foi criado: %2").arg(role, QString::fromUtf8(e.what()));
        rc = 1;
    }
    // Runs after success and failure alike, once the try block has destroyed its query and
    // database handles.
    closeDatabase(name);
    return rc;
}

}   // namespace zel::server
