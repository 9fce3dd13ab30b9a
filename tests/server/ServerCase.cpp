/*
 * Drives a real appserver over its rpc interface and turns the JSON answers into values a test can
 * check. SetUp only creates the server; startSeeded must run before call, callAs or service, since
 * it fills the database, starts the server and signs the shared client on. An answer's data can
 * then go to load, while scalar bypasses the server and queries its database directly.
 */
#include "ServerCase.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QUrl>

namespace zeltest {

// Throws when status is missing or not a string, so a malformed answer is not mistaken for a
// refusal. Any string other than "ok" counts as an error and fills message instead of data.
Answer readAnswer(const QByteArray& raw)
{
    Answer a;
    const QByteArrayView status = zds::json::member(raw, "status");
    if (status.isNull() || !zds::json::isString(status))
        throw std::runtime_error("answer without status: " + raw.left(200).toStdString());
    a.ok = zds::json::toString(status) == QLatin1String("ok");
    if (a.ok) {
        a.data = zds::json::trimmed(zds::json::member(raw, "data")).toByteArray();
    } else {
        a.message = zds::json::toString(zds::json::member(raw, "message"));
    }
    return a;
}

void ServerCase::SetUp()
{
    if (skipWithoutDatabase())
        return;
    makeServer();
}

void ServerCase::TearDown()
{
    server.reset();
}

void ServerCase::makeServer()
{
    // Destroys the old server first; the assignment alone would build the new one while the old
    // still existed.
    server.reset();
    server = std::make_unique<AppServer>(backend());
}

void ServerCase::startSeeded(const QStringList& extraArgs)
{
    server->seedSmall();
    server->start(extraArgs);
    client.setEndpoint(server->host(), server->port());
    client.setTimeouts(5000, 30000);
    token = server->login(seed::kAdmin, seed::kPassword);
    client.setToken(token);
}

zrpc::Reply ServerCase::call(const QString& method, const std::vector<zrpc::Arg>& args)
{
    return client.call(QStringLiteral("ZEL97100.rdmAprvReducZ"), method, args);
}

zrpc::Reply ServerCase::callAs(const QString& t, const QString& method, const std::vector<zrpc::Arg>& args)
{
    // A separate client leaves the shared one's token untouched; it keeps its default timeouts.
    zrpc::Client other;
    other.setEndpoint(server->host(), server->port());
    other.setToken(t);
    return other.call(QStringLiteral("ZEL97100.rdmAprvReducZ"), method, args);
}

Answer ServerCase::service(const QString& method, const std::vector<zrpc::Arg>& args)
{
    return readAnswer(call(method, args).answer);
}

std::unique_ptr<zds::Table> ServerCase::load(const QByteArray& packet, const zel::data::layouts::Fields& layout)
{
    auto t = std::make_unique<zds::Table>();
    t->setFieldDefs(layout);
    t->setData(packet);
    return t;
}

std::vector<zrpc::Arg> ServerCase::criteria(const QString& branch, const QString& reg, const QDate& from, const QDate& to,
                                            const QString& ecfFrom, const QString& ecfTo, const QString& ecfAll,
                                            const QString& oper, const QString& status, const QString& origin)
{
    using zrpc::Arg;
    // The arguments are positional, so their order must not change.
    return {Arg::Text(branch), Arg::Text(reg),    Arg::Date(ole(from)), Arg::Date(ole(to)),    Arg::Text(ecfFrom),
            Arg::Text(ecfTo),  Arg::Text(ecfAll), Arg::Text(oper),      Arg::Text(status), Arg::Text(origin)};
}

// Midnight UTC gives a whole day number whatever the machine's time zone: 2024-03-01 becomes
// 45352.
double ServerCase::ole(const QDate& d) { return zds::toOleDate(QDateTime(d, QTime(0, 0), Qt::UTC)); }

qint64 ServerCase::scalar(const QString& sql)
{
    const QString name = QStringLiteral("servercase-scalar");
    // Stays -1 if the database won't open, the query fails or no row comes back; a NULL value
    // gives 0.
    qint64 v = -1;
    {
        // This scope ends the database and query handles before removeDatabase, which Qt requires.
        QSqlDatabase db;
        if (server->backend().isPostgres()) {
            const QUrl url(server->backend().postgresUrl);
            db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
            db.setHostName(url.host());
            db.setPort(url.port());
            db.setUserName(url.userName());
            db.setPassword(server->backend().postgresPassword);
            // Drops the path's leading slash: "/test" becomes "test".
            db.setDatabaseName(url.path().mid(1));
        } else {
            db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(server->dbPath());
        }
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(sql) && q.next())
                v = q.value(0).toLongLong();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return v;
}

} // namespace zeltest
