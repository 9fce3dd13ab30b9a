#pragma once
// The host's database, read-only, for the screens' pick lists and the report layouts.
//
// TdtmDBGeral holds the host's QtSql connection when the host has one (the single-machine
// demo, or an installation that gives the desktop a reader role). The host opens it from its
// settings with a SQLite file path, opened read-only, or a PostgreSQL URL
// "postgresql://user[:password]@host[:port]/database". The password is never logged.
// Without it the reads go to the application server of the session (service object
// `HostDb`), which runs its own copy of each query: a desktop then needs no database login.
//
// TADOIBQuery runs its SQL text (lines joined with line breaks) with a client-side cursor:
// open() reads every row into its table (objectName = the query's name), which a
// TDataSource can show. Declared fields (setFieldDefs) give types, widths, labels and
// visibility by column name; undeclared columns come typed from the driver. On the direct
// connection only one SELECT (or WITH ... SELECT) is accepted, and it runs alone in a
// read-only transaction that is rolled back, within a time limit and a row cap
// (sql/ReadQuery.h); outside values go in as bound parameters (setParam), never into the
// text. Through the server the query runs by its name: setServerQuery names a read of the
// server (a pick list), setLayoutQuery a query of a report layout, which the server takes
// from its own installed copy of the layout after checking the version the client has.
// Either call shows the busy indicator (with its "Cancelar") unless one is showing; on the
// host's own PostgreSQL connection the statement runs off the user interface's thread, so
// "Cancelar" stops it there too.

#include "kit/Export.h"

#include <QObject>
#include <QSqlDatabase>
#include <QStringList>
#include <QVariant>

#include "rpc/RpcClient.h"

#include <memory>
#include <vector>

#include "dataset/Table.h"

namespace kit {

// The server's service object of the host database's reads and its methods.
inline const QString kHostDbService = QStringLiteral("HostDb");

// Direct reads: a time limit and a row cap (the server has options of its own).
struct HostReadLimits {
    int timeoutMs = 30000;
    int maxRows = 100000;
};

class ZKIT_EXPORT TdtmDBGeral : public QObject {
    Q_OBJECT
public:
    explicit TdtmDBGeral(QObject* parent = nullptr);
    ~TdtmDBGeral() override;

    // Opens (reopens) the connection. Throws std::runtime_error with a Portuguese text.
    void open(const QString& databaseSpec);
    void close();
    bool isOpen() const;
    QSqlDatabase database() const;          // invalid when not open
    QString driverName() const;             // "QSQLITE" / "QPSQL"

    // Reads go to the application server: no direct connection, and a signed-on session.
    bool viaServer() const;
    // A call of the server's HostDb service: the payload of its answer (a data packet).
    // Throws zrpc::RpcError or ServiceError with the server's text.
    QByteArray serverRead(const QString& method, const std::vector<zrpc::Arg>& args);
    void setServerTransport(std::shared_ptr<zrpc::Transport> transport);   // tests: the default is HTTP

    const HostReadLimits& limits() const { return limits_; }
    void setLimits(const HostReadLimits& limits) { limits_ = limits; }

    // The host's own connection (by name): on PostgreSQL its reads run on a thread of their
    // own (kit/ReadThread.h), so the busy indicator's "Cancelar" stops them.
    bool isHostConnection(const QString& connectionName) const { return connectionName == connectionName_; }
    class ReadThread& readThread();

private:
    QString connectionName_;
    std::shared_ptr<void> authorizer_;   // SQLite: the read authorizer's state, while open
    HostReadLimits limits_;
    std::shared_ptr<zrpc::Transport> transport_;
    // One connection to the server across reads (kept alive), made again when the session's
    // server or token changes.
    std::unique_ptr<class TNetConnection> net_;
    QString netFor_;
    std::unique_ptr<class ReadThread> readThread_;   // made on the first PostgreSQL read
};

// The host's data module.
ZKIT_EXPORT TdtmDBGeral& dtmDBGeral();

class ZKIT_EXPORT TADOIBQuery : public QObject {
    Q_OBJECT
public:
    explicit TADOIBQuery(const QString& objectName = {}, QObject* parent = nullptr);
    ~TADOIBQuery() override;

    QStringList& SQL() { return sql_; }
    const QStringList& SQL() const { return sql_; }
    void setSQL(const QStringList& lines) { sql_ = lines; }

    void setFieldDefs(std::vector<zds::FieldDef> defs) { declared_ = std::move(defs); }
    void setParam(const QString& name, const QVariant& value);   // ":name" in the text

    // Database to run on; default dtmDBGeral().database().
    void setDatabase(const QSqlDatabase& db);

    // Through the server: a named read ("PesqFilial"), or a report layout's query.
    struct LayoutRef {
        QString reportCode;   // "ZEL971"
        QString fileName;   // "04-conferencia-fechamento.xml"
        QString hash;   // sql/LayoutQueries.h layoutHash of the client's copy
        QString query;   // the query's name in the layout
    };
    void setServerQuery(const QString& method) { serverQuery_ = method; }
    void setLayoutQuery(const LayoutRef& ref) { layout_ = ref; }

    // Every query of a report layout read through the server in one call (the layout checked
    // once, each query as open() reads it through the server), in the layout's order; the
    // first query the server refused ends the list with its text. params: every parameter
    // the layout's queries take, by name (":" or not). layout.query is not used. Throws as
    // open() does when the call itself fails.
    struct LayoutRead {
        QString query;
        QByteArray packet;   // the query's rows; empty when refused
        QString refusal;   // the server's text for a refused query
    };
    static std::vector<LayoutRead> readLayout(const LayoutRef& layout, const QVariantMap& params);
    // Loads the rows readLayout read for this query, as open() loads them.
    void openRead(const QByteArray& packet);

    void open();       // throws std::runtime_error (Portuguese) on a bad statement or no connection
    void close();
    bool active() const;

    zds::Table& table() { return *table_; }
    const zds::Table& table() const { return *table_; }

private:
    void load(const QByteArray& packet, std::vector<zds::FieldDef> defs);
    std::vector<zds::FieldDef> serverFields(const QByteArray& packet) const;
    QByteArray readFromServer();

    QStringList sql_;
    QString serverQuery_;
    LayoutRef layout_;
    std::vector<zds::FieldDef> declared_;
    QVariantMap params_;
    QString connection_;            // empty: the data module's
    std::unique_ptr<zds::Table> table_;
};

} // namespace kit
