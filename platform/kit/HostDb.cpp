/*
 * Reads host data over a direct SQLite or PostgreSQL connection or through the server, and loads
 * the answer into a dataset table. TdtmDBGeral owns the named connection, the read thread and the
 * server client, shared by the queries; TADOIBQuery holds one query's text, parameters and
 * declared fields. TADOIBQuery::open picks the route: an open direct connection wins, the server
 * is used when the host connection is closed and the query has a server form, and otherwise it
 * throws. Both routes end in load(), which refills the table.
 */
#include "kit/HostDb.h"

#include "kit/Application.h"
#include "kit/Busy.h"
#include "kit/NetConnection.h"
#include "kit/ReadThread.h"
#include "kit/ServiceResult.h"
#include "kit/Session.h"

#include "dataset/JsonScan.h"
#include "dataset/Packet.h"
#include "sql/ReadQuery.h"
#include "sql/SqliteGuard.h"
#include "sql/SqlText.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>

#include <optional>
#include <stdexcept>

namespace kit {

namespace {
// The message is carried as UTF-8, so a catcher must read what() as UTF-8 to keep the accents.
[[noreturn]] void fail(const QString& text)
{
    throw std::runtime_error(text.toStdString());
}
} // namespace

// ---- TdtmDBGeral ---------------------------------------------------------------------------------

TdtmDBGeral::TdtmDBGeral(QObject* parent)
    : QObject(parent), connectionName_(QStringLiteral("dtmDBGeral"))
{
    setObjectName(QStringLiteral("dtmDBGeral"));
}

TdtmDBGeral::~TdtmDBGeral()
{
    // The connection is closed while the read thread still exists, because close() tells that
    // thread to forget it; only then is the thread destroyed.
    close();
    readThread_.reset();
}

void TdtmDBGeral::open(const QString& target)
{
    close();
    const QString s = target.trimmed();
    if (s.isEmpty())
        fail(QStringLiteral("Banco de dados do host não informado."));
    const bool pg = s.startsWith(QLatin1String("postgresql://"), Qt::CaseInsensitive)
                    || s.startsWith(QLatin1String("postgres://"), Qt::CaseInsensitive);
    {
        QSqlDatabase db;
        if (pg) {
            const QUrl url(s);
            // The URL's path keeps its leading slash: "/banco" becomes "banco", and a URL without
            // a database name gives an empty string, refused below.
            const QString name = url.path().mid(1);
            if (!url.isValid() || url.host().isEmpty() || name.isEmpty())
                fail(QStringLiteral("Endereço do banco de dados do host inválido (esperado postgresql://usuário@servidor:porta/banco)."));
            db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connectionName_);
            db.setHostName(url.host());
            // 5432, PostgreSQL's standard port, applies only when the URL names none.
            db.setPort(url.port(5432));
            db.setDatabaseName(name);
            db.setUserName(url.userName());
            if (!url.password().isEmpty())
                db.setPassword(url.password());
        } else {
            // ":memory:" is SQLite's name for a database without a file, so the existence check
            // does not apply to it.
            if (s != QLatin1String(":memory:") && !QFileInfo::exists(s))
                fail(QStringLiteral("Banco de dados do host não encontrado: %1").arg(s));
            db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName_);
            db.setDatabaseName(s);
            // The host only reads: the file is opened read-only.
            db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000;QSQLITE_OPEN_READONLY"));
        }
        if (!db.open()) {
            // The error text is copied before the handle is dropped. The local handle must be
            // cleared before removeDatabase, since Qt expects no QSqlDatabase object to be using a
            // connection that is removed.
            const QString why = db.lastError().text();
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(connectionName_);
            // The URL (and its password) is never part of the text.
            fail(QStringLiteral("Não foi possível abrir o banco de dados do host: %1").arg(why));
        }
        // The screens only read: make the connection refuse writes; on SQLite every statement
        // goes past the read authorizer for the connection's life.
        QSqlQuery q(db);
        q.exec(pg ? QStringLiteral("SET SESSION CHARACTERISTICS AS TRANSACTION READ ONLY")
                  : QStringLiteral("PRAGMA query_only = ON"));
        q.finish();
        authorizer_ = zsql::installReadAuthorizer(zsql::sqliteHandle(db));
    }
}

// Created on first use, so a program that never reads through it starts no thread. The post
// routine runs while QCoreApplication is being destroyed, earlier than the destructor of the
// static module.
ReadThread& TdtmDBGeral::readThread()
{
    if (!readThread_) {
        readThread_ = std::make_unique<ReadThread>();
        // Its connection must close while the application (and QtSql's driver) is still there.
        qAddPostRoutine([] { dtmDBGeral().readThread_.reset(); });
    }
    return *readThread_;
}

// Can be called again at no cost: with no registered connection it returns early. The order
// matters: the read thread forgets the connection, the local handle leaves its block before
// removeDatabase, and the authorizer is released last, once the connection it served is gone.
void TdtmDBGeral::close()
{
    if (readThread_)
        readThread_->forget();
    if (!QSqlDatabase::contains(connectionName_))
        return;
    {
        // The false argument stops Qt from opening the connection merely because it is looked up;
        // isOpen() and database() rely on the same thing.
        QSqlDatabase db = QSqlDatabase::database(connectionName_, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(connectionName_);
    authorizer_.reset();
}

bool TdtmDBGeral::isOpen() const
{
    return QSqlDatabase::contains(connectionName_) && QSqlDatabase::database(connectionName_, false).isOpen();
}

QSqlDatabase TdtmDBGeral::database() const
{
    return QSqlDatabase::contains(connectionName_) ? QSqlDatabase::database(connectionName_, false)
                                                   : QSqlDatabase();
}

QString TdtmDBGeral::driverName() const
{
    return database().driverName();
}

// The server counts as a route only while the direct connection is closed and the session has an
// address, a positive port and a token; without a token the answer is false.
bool TdtmDBGeral::viaServer() const
{
    return !isOpen() && !session().webUrl.trimmed().isEmpty() && session().webPort > 0 && !session().token.isEmpty();
}

void TdtmDBGeral::setServerTransport(std::shared_ptr<zrpc::Transport> transport)
{
    transport_ = std::move(transport);
    // The client was built with the old transport, so it is dropped and the next serverRead builds
    // another.
    net_.reset();
}

QByteArray TdtmDBGeral::serverRead(const QString& method, const std::vector<zrpc::Arg>& args)
{
    // The key ties the client to server and login: when the token changes from T1 to T2, the key
    // differs and a new client replaces the old one.
    const QString key = WebURL() + QLatin1Char(':') + QString::number(WebPort()) + QLatin1Char(':') + session().token;
    if (!net_ || netFor_ != key) {
        net_ = std::make_unique<TNetConnection>(QStringLiteral("netDBGeral"), nullptr, transport_);
        net_->setServerName(kHostDbService);
        // Address and port are read when the callback runs, not when it is set.
        net_->BeforeConnect = [](TNetConnection& c) {
            c.setHost(WebURL());
            c.setPort(WebPort());
        };
        netFor_ = key;
    }
    // An indicator is raised only when none is visible, so nested reads do not stack them. As a
    // local object it goes away on return and also when the call throws.
    std::optional<BusyScope> busy;
    if (!busyVisible()) {
        QWidget* owner = QApplication::activeModalWidget();
        busy.emplace(owner ? owner : MainForm(), 6, QStringLiteral("Consultando o servidor..."));
    }
    const zrpc::Reply reply = net_->call(method, args);
    return CheckResultServ(reply.answer, true, 0);
}

// One module for the whole process, built on the first call; the read thread's post routine
// reaches it through this function too.
TdtmDBGeral& dtmDBGeral()
{
    static TdtmDBGeral module;
    return module;
}

// ---- TADOIBQuery ---------------------------------------------------------------------------------

TADOIBQuery::TADOIBQuery(const QString& objectName, QObject* parent)
    : QObject(parent), table_(std::make_unique<zds::Table>(objectName))
{
    setObjectName(objectName);
}

TADOIBQuery::~TADOIBQuery() = default;

void TADOIBQuery::setParam(const QString& name, const QVariant& value)
{
    // Names are stored with a leading colon, so "ANO" and ":ANO" are the same parameter and the
    // later value replaces the earlier one.
    params_.insert(name.startsWith(QLatin1Char(':')) ? name : QLatin1Char(':') + name, value);
}

void TADOIBQuery::setDatabase(const QSqlDatabase& db)
{
    // Only the connection's name is kept, and open() looks it up again each time. A query with a
    // name here never goes to the server; an empty name means the host's connection.
    connection_ = db.connectionName();
}

bool TADOIBQuery::active() const
{
    return table_->active();
}

void TADOIBQuery::close()
{
    table_->close();
}

namespace {

// While a direct query runs on the user interface's thread the busy indicator keeps
// painting, and its "Cancelar" is read, as during a remote call.
std::function<bool()> busyPump()
{
    // The clock is shared by pointer because std::function copies its closure, and the copies must
    // measure the same interval.
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    return [clock] {
        // The query may call this very often; events are processed at most once every 50 ms, and
        // calls in between answer false, meaning go on.
        if (clock->elapsed() < 50)
            return false;
        clock->restart();
        // User input is let in only when a cancel button is offered. Otherwise it is held back, so
        // a click or key cannot start other work in the middle of the query.
        QCoreApplication::processEvents(busyCancelOffered() ? QEventLoop::AllEvents
                                                            : QEventLoop::ExcludeUserInputEvents);
        return busyCancelRequested();
    };
}

// A layout's parameter values as the server takes them: a JSON object by name (no ":").
QByteArray layoutValues(const QVariantMap& params)
{
    // For example, ":ANO" = 2024 and ":NOME" = "x" give an object with ANO as a number and NOME as
    // a quoted text. A size above 1 means a pair already follows the brace, so a comma is due.
    QByteArray values = "{";
    for (auto it = params.cbegin(); it != params.cend(); ++it) {
        if (values.size() > 1)
            values += ',';
        zds::json::appendQuoted(values, it.key().startsWith(QLatin1Char(':')) ? it.key().mid(1) : it.key());
        values += ':';
        const QVariant& v = it.value();
        // Nulls are tested first, because a null variant still has a type and would otherwise be
        // sent as 0 or as an empty text. Types other than the three numeric ones below go as text.
        if (!v.isValid() || v.isNull())
            values += "null";
        else if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong)
            zds::json::appendNumber(values, v.toDouble());
        else
            zds::json::appendQuoted(values, v.toString());
    }
    values += '}';
    return values;
}

}   // namespace

QByteArray TADOIBQuery::readFromServer()
{
    // A layout query takes precedence over serverQuery_ and is the only form that sends the
    // parameters; serverQuery_ is itself the name of the server method and goes without arguments.
    if (!layout_.query.isEmpty())
        return dtmDBGeral().serverRead(QStringLiteral("ConsultaLayout"),
                                       {zrpc::Arg::Text(layout_.reportCode), zrpc::Arg::Text(layout_.fileName),
                                        zrpc::Arg::Text(layout_.hash), zrpc::Arg::Text(layout_.query),
                                        zrpc::Arg::Variant(layoutValues(params_))});
    return dtmDBGeral().serverRead(serverQuery_, {});
}

// Fetches the answers to a layout's queries in one server call. Each entry needs a text "query"
// and either a refusal or a packet; one malformed entry fails the whole answer, so the caller
// never gets a partial list.
std::vector<TADOIBQuery::LayoutRead> TADOIBQuery::readLayout(const LayoutRef& layout, const QVariantMap& params)
{
    const QByteArray answer = dtmDBGeral().serverRead(
        QStringLiteral("ConsultasLayout"), {zrpc::Arg::Text(layout.reportCode), zrpc::Arg::Text(layout.fileName),
                                            zrpc::Arg::Text(layout.hash), zrpc::Arg::Variant(layoutValues(params))});
    namespace json = zds::json;
    const auto invalid = [] { fail(QStringLiteral("Resposta inválida do servidor às consultas do layout.")); };
    std::vector<LayoutRead> out;
    try {
        const json::Valid list = json::validated(answer).trimmed();
        if (!json::isArray(list))
            invalid();
        for (const json::Valid& entry : list.elements()) {
            const json::Valid name = entry.trimmed().member("query");
            if (!json::isObject(entry.trimmed()) || name.isNull() || !json::isString(name))
                invalid();
            LayoutRead r;
            r.query = json::toString(name);
            // A refusal is handed back in its entry instead of thrown, so the other queries'
            // packets still reach the caller. It is looked at before the packet and must be a
            // non-empty text.
            if (const json::Valid refusal = entry.trimmed().member("refusal"); !refusal.isNull()) {
                r.refusal = json::isString(refusal) ? json::toString(refusal) : QString();
                if (r.refusal.isEmpty())
                    invalid();
            } else if (const json::Valid packet = entry.trimmed().member("packet"); json::isObject(packet)) {
                r.packet = json::trimmed(packet).toByteArray();
            } else {
                invalid();
            }
            out.push_back(std::move(r));
        }
    } catch (const zds::DatasetError&) {
        // An answer that cannot be parsed ends in the same message as one with the wrong shape.
        invalid();
    }
    return out;
}

void TADOIBQuery::openRead(const QByteArray& packet)
{
    load(packet, serverFields(packet));
}

// The server's fields, with the declared ones in their place.
std::vector<zds::FieldDef> TADOIBQuery::serverFields(const QByteArray& packet) const
{
    // The packet decides which fields there are and their order; a declared field the server did
    // not send is ignored.
    std::vector<zds::FieldDef> defs = zds::PacketRowReader(packet).fields();
    for (auto& def : defs)
        for (const auto& d : declared_)
            if (d.name.compare(def.name, Qt::CaseInsensitive) == 0) {
                const QString name = def.name;
                def = d;
                // The whole definition is replaced, and the declared spelling is kept: the
                // server's "codigo" declared as "CODIGO" ends up as "CODIGO".
                def.name = name.toUpper() == d.name.toUpper() ? d.name : name;
            }
    return defs;
}

// Runs the query and refills the table, throwing std::runtime_error when no route is available or
// the direct read fails.
void TADOIBQuery::open()
{
    const QString text = sql_.join(QLatin1Char('\n'));
    const QSqlDatabase named =
        connection_.isEmpty() ? dtmDBGeral().database() : QSqlDatabase::database(connection_, false);
    const bool direct = named.isValid() && named.isOpen();
    // The server is considered only for a query without a connection of its own and with a server
    // form; an open direct connection rules it out.
    const bool remote = !direct && (!serverQuery_.isEmpty() || !layout_.query.isEmpty()) && connection_.isEmpty()
                        && dtmDBGeral().viaServer();
    if (!direct && !remote) {
        // With no route left, the statement is still checked, so a refused statement reports its
        // own error before the missing connection is mentioned.
        const zsql::StatementCheck check = zsql::checkReadStatement(text);
        if (!check.ok())
            fail(check.text);
        fail(QStringLiteral("A conexão com o banco de dados do host não está aberta."));
    }

    if (remote) {
        openRead(readFromServer());
        return;
    }

    QSqlDatabase db = named;
    zsql::ReadLimits limits;
    // Time and row limits come from the host module even when the query runs on another
    // connection.
    limits.timeoutMs = dtmDBGeral().limits().timeoutMs;
    limits.maxRows = dtmDBGeral().limits().maxRows;
    // The host's own connection only reads: its authorizer stays; another one gets back what it had.
    limits.keepAuthorizer = connection_.isEmpty();
    std::optional<BusyScope> busy;
    // The indicator is a widget, so it needs a QApplication; in a program with only a
    // QCoreApplication the cast gives null and the query runs without one.
    if (!busyVisible() && QApplication::instance() && qobject_cast<QApplication*>(QApplication::instance())) {
        QWidget* owner = QApplication::activeModalWidget();
        busy.emplace(owner ? owner : MainForm(), 6, QStringLiteral("Consultando o banco de dados..."));
    }
    zsql::ReadResult r;
    try {
        // libpq gives the waiting thread no turn: the statement goes to a thread of its own.
        if (db.driverName() == QLatin1String("QPSQL") && dtmDBGeral().isHostConnection(db.connectionName())
            && QCoreApplication::instance())
            r = dtmDBGeral().readThread().read(db.connectionName(), objectName(), text, params_, declared_, limits,
                                               busyCancelRequested, busyCancelOffered);
        else {
            // This path blocks the calling thread, so the query itself must call the pump to keep
            // the indicator painting and to notice a cancel.
            limits.cancelled = busyPump();
            r = zsql::runReadQuery(db, objectName(), text, params_, declared_, limits);
        }
    } catch (const zsql::ReadQueryError& e) {
        // Read errors are rethrown as std::runtime_error, the type the other failures here use.
        fail(e.text());
    }
    // A failed or cancelled read that throws never gets here, so the table still holds its earlier
    // rows.
    load(r.packet, std::move(r.fields));
}

// Takes the definitions by value so that callers can move theirs in. They must describe the
// packet's fields, which is why serverFields starts from the packet itself.
void TADOIBQuery::load(const QByteArray& packet, std::vector<zds::FieldDef> defs)
{
    // One load: the table's content is replaced whole or not at all.
    table_->close();
    table_->setFieldDefs(std::move(defs));
    table_->createDataSet();
    table_->setData(packet);
}

} // namespace kit
