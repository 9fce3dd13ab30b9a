#pragma once
// What a method of the service object ZEL97100.rdmAprvReducZ gets from the server core:
// the worker's database connection, the signed-on operator, the configuration, its
// positional parameters, and helpers to answer and to build data packets.
//
// A method runs on one worker thread with that worker's own connection; it must not keep
// the context or the connection beyond the call.

#include "dataset/JsonScan.h"
#include "dataset/Table.h"
#include "db/CallJournal.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include <functional>
#include <stdexcept>
#include <vector>

namespace zsql {
class ReadCancel;
}

namespace zel::server {

inline const QString kServiceObject = QStringLiteral("ZEL97100.rdmAprvReducZ");

enum class DbKind { SQLite, PostgreSQL };

// How failed sign-ons slow down further attempts, per operator code and per address: after
// `failures` of them within the window each attempt must wait a delay that doubles with each
// new failure; after twice `failures` the sign-on is refused until the oldest of them ages
// out of the window. A success resets both counts.
struct SignOnLimits {
    int failures = 5;           // --signon-failures
    int windowSeconds = 900;    // --signon-window
    int delayMs = 1000;         // --signon-delay-ms: the first wait
};

struct Config {
    int lateDays = 5;                       // --late-days: approval later than this is "extemporânea"
    int tokenTtlSeconds = 8 * 3600;         // --token-ttl
    qint64 maxRequestBytes = 256ll << 20;   // --max-request-bytes
    int dbReconnectMaxMs = 1000;            // --db-reconnect-ms: longest wait between reconnects
    qint64 maxClosings = 500000;            // --max-closings: GetReducZ refuses a larger answer
    int maxClosingsPerCall = 100000;   // --max-closings-per-call: rows or changes one approval-side call may send
    int maxCallsPerOperator = 0;   // --max-calls-per-operator: running at once; 0: half the workers
    int hostQueryTimeoutMs = 30000;   // --query-timeout-ms: time limit of one HostDb read
    int hostQueryMaxRows = 100000;   // --query-max-rows: rows one HostDb read may answer
    QString reportsDir;   // --reports: the installed layouts (reports/<code>/*.xml)
    SignOnLimits signOn;
};

// The signed-on operator of the call.
struct Operator {
    QString code;
    QString name;
    QString branch;     // CDFILIAL of the operator
    bool bound = false; // bound to the branch: sees and changes only that branch
};

// A refusal or failure the user reads: answered as {"status":"error","message":text}.
class ServiceError : public std::runtime_error {
public:
    explicit ServiceError(const QString& text) : std::runtime_error(text.toStdString()) {}
    QString text() const { return QString::fromStdString(what()); }
};

// A database failure: answered as a service error with a general text; the detail goes to
// the server's log only.
class DbError : public std::runtime_error {
public:
    explicit DbError(const QString& detail) : std::runtime_error(detail.toStdString())
    {
        callJournal().statementFailed = true;
    }
};

// Two writers met on the same rows and the database gave one of them up (PostgreSQL's
// deadlock or serialization failure): the user reads it as a concurrent change.
class DbConflict : public DbError {
public:
    using DbError::DbError;
};

// Positional parameters of one call. A parameter of the wrong kind is refused as a
// JSON-RPC "invalid params" error naming the method and the 1-based position.
class Params {
public:
    Params(QString method, std::vector<zds::json::Valid> raw);
    int count() const { return int(raw_.size()); }
    QString text(int index) const;          // JSON string (null refused)
    double oleDate(int index) const;        // JSON number: days since 30/12/1899
    QDateTime dateTime(int index) const;    // the same as a wall-clock date-time
    zds::json::Valid raw(int index) const;   // variant: raw JSON value (a data packet), validated

private:
    [[noreturn]] void refuse(int index, const QString& expected) const;
    QString method_;
    std::vector<zds::json::Valid> raw_;
};

class ServiceContext {
public:
    ServiceContext(QSqlDatabase& db, DbKind kind, const Operator& op, const Config& config);

    QSqlDatabase& db() { return db_; }
    DbKind dbKind() const { return kind_; }
    const Operator& op() const { return op_; }
    const Config& config() const { return config_; }

    // The operator code a call passes must be the signed-on operator's: ServiceError otherwise.
    void requireSignedOnOperator(const QString& operatorCode) const;
    // A bound operator may touch only its branch: ServiceError otherwise.
    bool branchAllowed(const QString& branch) const;
    void requireBranch(const QString& branch) const;

    // By-reference value written back to the caller (raw JSON; index 0-based).
    void setByRef(int index, const QByteArray& rawJson);
    void setByRefText(int index, const QString& text);
    void setByRefDate(int index, double oleDays);
    const std::vector<std::pair<int, QByteArray>>& byRef() const { return byRef_; }

    // Row count for the call's log line.
    void setRows(int rows) { rows_ = rows; }
    int rows() const { return rows_; }
    // The answer tells of a failure of the server's side (a database error on some closing,
    // an outcome not known): the call is logged and counted as an error.
    void setFailed() { failed_ = true; }
    bool failed() const { return failed_; }
    // The cancel of this call, asked when its client goes away; only reads take it (a write
    // whose outcome the client would not know is never interrupted). Null outside a call.
    void setReadCancel(zsql::ReadCancel* cancel) { readCancel_ = cancel; }
    zsql::ReadCancel* readCancel() const { return readCancel_; }
    // The call was a read its client cancelled by going away.
    void setCancelled() { cancelled_ = true; }
    bool cancelled() const { return cancelled_; }

private:
    QSqlDatabase& db_;
    DbKind kind_;
    const Operator& op_;
    const Config& config_;
    std::vector<std::pair<int, QByteArray>> byRef_;
    int rows_ = -1;
    bool failed_ = false;
    bool cancelled_ = false;
    zsql::ReadCancel* readCancel_ = nullptr;
};

// ---- answers ----------------------------------------------------------------------------
QByteArray answerOk(QByteArrayView payloadJson);     // {"status":"ok","data":payload}
QByteArray answerError(const QString& message);      // {"status":"error","message":...}

// ---- method table -------------------------------------------------------------------------
// A method answers the service answer text (answerOk / answerError). Throwing ServiceError
// answers an error with its text; DbError answers a general database error.
using Method = std::function<QByteArray(ServiceContext&, const Params&)>;

class MethodTable {
public:
    // argCount: the exact number of positional parameters; another count is refused before
    // the method runs.
    void add(const QString& name, int argCount, Method method);
    // A method of another service object (`/rpc/<object>`), authenticated alike.
    void add(const QString& object, const QString& name, int argCount, Method method);

    struct Entry {
        QString name;
        int argCount;
        Method method;
        QString object = kServiceObject;
    };
    const std::vector<Entry>& entries() const { return entries_; }

private:
    std::vector<Entry> entries_;
};

// ---- SQL helpers ----------------------------------------------------------------------------
// Prepares, binds positionally (every outside value is a bound parameter) and executes;
// DbError on failure. Forward-only.
QSqlQuery sqlExec(QSqlDatabase& db, const QString& sql, const QVariantList& binds = {});
// Rows affected of an UPDATE/DELETE/INSERT.
int sqlUpdate(QSqlDatabase& db, const QString& sql, const QVariantList& binds = {});

// DbConflict for a deadlock or serialization failure, else DbError; detail = what + the error.
[[noreturn]] void throwDbFailure(const QSqlError& error, const QString& detail);

// "(?, ?, ?)" with n placeholders, for IN lists of parsed values.
QString placeholders(int n);

// A write transaction: BEGIN IMMEDIATE on SQLite (no upgrade deadlock between readers that
// turn writers), BEGIN on PostgreSQL. Rolled back on destruction unless committed.
class Transaction {
public:
    explicit Transaction(ServiceContext& ctx);
    Transaction(QSqlDatabase& db, DbKind kind);
    ~Transaction();
    void commit();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

private:
    QSqlDatabase& db_;
    bool open_ = false;
};

// A read of many statements that must see one state of the data: BEGIN (deferred: in WAL
// mode it never blocks the writer) on SQLite, BEGIN READ ONLY on PostgreSQL. Ended on
// destruction; a write transaction may follow it on the same connection.
class ReadTransaction {
public:
    explicit ReadTransaction(ServiceContext& ctx);
    ~ReadTransaction();
    ReadTransaction(const ReadTransaction&) = delete;
    ReadTransaction& operator=(const ReadTransaction&) = delete;

private:
    QSqlDatabase& db_;
};

// ---- dates in the database --------------------------------------------------------------------
// Every date-time column holds text "YYYY-MM-DDTHH:MM:SS.zzz" (the packet form, wall clock,
// no zone) on both databases; DTREDUCAOZ holds midnight of the closing's day. Texts compare
// in time order, so a day is the range [day, next day).
QString sqlDateTime(const QDateTime& wallClock);          // "" for an invalid value
QString sqlDay(const QDate& day);                         // "YYYY-MM-DDT00:00:00.000"
QString sqlNow();                                         // the server's local wall clock now

} // namespace zel::server
