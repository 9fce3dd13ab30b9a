#include "db/Database.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <QUrlQuery>

#include <stdexcept>

namespace zel::server {

QString DbTarget::describe() const
{
    if (kind == DbKind::SQLite)
        return QStringLiteral("sqlite:%1").arg(sqlitePath);
    return QStringLiteral("postgresql://%1@%2:%3/%4").arg(user, host).arg(port).arg(database);
}

DbTarget parseDbTarget(const QString& text)
{
    DbTarget t;
    if (!text.startsWith(QLatin1String("postgresql://")) && !text.startsWith(QLatin1String("postgres://"))) {
        if (text.isEmpty())
            throw std::invalid_argument("Informe o banco de dados (--db ARQUIVO ou --db postgresql://...).");
        t.kind = DbKind::SQLite;
        t.sqlitePath = text;
        return t;
    }
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        throw std::invalid_argument("Endereço PostgreSQL inválido; use postgresql://usuario@maquina:porta/banco.");
    t.kind = DbKind::PostgreSQL;
    t.host = url.host();
    t.port = url.port(5432);
    t.user = url.userName();
    // A password in the URL would show in the process list: it comes from PGPASSWORD or ~/.pgpass.
    if (!url.password().isEmpty())
        throw std::invalid_argument(
            "Não informe a senha no endereço PostgreSQL: use PGPASSWORD ou ~/.pgpass.");
    t.database = url.path().mid(1);
    if (t.database.isEmpty())
        throw std::invalid_argument("Endereço PostgreSQL sem o nome do banco (postgresql://usuario@maquina:porta/banco).");
    QStringList opts;
    const QUrlQuery query(url);
    for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded)) {
        static const QStringList allowed = {QStringLiteral("sslmode"), QStringLiteral("connect_timeout"),
                                            QStringLiteral("application_name"), QStringLiteral("sslrootcert")};
        if (!allowed.contains(key))
            throw std::invalid_argument(
                QStringLiteral("Opção \"%1\" não aceita no endereço PostgreSQL.").arg(key.left(40)).toStdString());
        if (value.contains(QLatin1Char(';')) || value.contains(QLatin1Char(' ')))
            throw std::invalid_argument("Valor inválido numa opção do endereço PostgreSQL.");
        opts << key + QLatin1Char('=') + value;
    }
    t.options = opts.join(QLatin1Char(';'));
    return t;
}

QSqlDatabase openDatabase(const DbTarget& target, const QString& connectionName)
{
    if (target.kind == DbKind::SQLite) {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
        db.setDatabaseName(target.sqlitePath);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=15000"));
        if (!db.open())
            throw DbError(QStringLiteral("não foi possível abrir %1: %2")
                              .arg(target.sqlitePath, db.lastError().text()));
        QSqlQuery q(db);
        // WAL: readers never wait for the writer; NORMAL is durable enough under WAL.
        q.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
        q.exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
        q.exec(QStringLiteral("PRAGMA foreign_keys=ON"));
        q.exec(QStringLiteral("PRAGMA temp_store=MEMORY"));
        q.exec(QStringLiteral("PRAGMA cache_size=-65536"));
        q.exec(QStringLiteral("PRAGMA mmap_size=1073741824"));   // reads straight from the page cache
        return db;
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connectionName);
    db.setHostName(target.host);
    db.setPort(target.port);
    db.setUserName(target.user);
    db.setDatabaseName(target.database);
    if (!target.options.isEmpty())
        db.setConnectOptions(target.options);
    if (!db.open())
        throw DbError(QStringLiteral("não foi possível conectar a %1: %2")
                          .arg(target.describe(), db.lastError().text()));
    QSqlQuery q(db);
    q.exec(QStringLiteral("SET client_encoding TO 'UTF8'"));
    return db;
}

void closeDatabase(const QString& connectionName)
{
    {
        QSqlDatabase db = QSqlDatabase::database(connectionName, false);
        if (db.isValid())
            db.close();
    }
    QSqlDatabase::removeDatabase(connectionName);
}

} // namespace zel::server
