/*
 * Checks a call's positional JSON parameters, holds the values to be written back to the caller,
 * wraps payloads in the answer text and runs SQL with every reported prepare or execute failure
 * turned into an exception. Wrong parameters leave as zrpc::Fault, refusals meant for the user as
 * ServiceError, database trouble as DbError or DbConflict. Statements go through sqlExec, and a
 * Transaction or ReadTransaction on the same connection brackets them for as long as the object
 * lives. Dates are written as fixed-width text, so that comparing texts compares times.
 */
#include "service/ServiceContext.h"

#include "dataset/JsonScan.h"
#include "rpc/Dispatcher.h"

#include <QSqlDriver>
#include <QSqlError>

#include <cmath>

namespace zel::server {

// ---- Params -----------------------------------------------------------------------------

Params::Params(QString method, std::vector<zds::json::Valid> raw) : method_(std::move(method)), raw_(std::move(raw)) {}

// Callers pass the 0-based index and the message shows it 1-based: index 0 is reported as
// parameter 1. It never returns, so the code after a call to it may rely on the checked kind.
void Params::refuse(int index, const QString& expected) const
{
    throw zrpc::Fault(zrpc::faultcode::InvalidParams,
                      QStringLiteral("O parâmetro %1 de %2 deve ser %3.").arg(index + 1).arg(method_, expected));
}

QString Params::text(int index) const
{
    const QByteArrayView v = raw(index);
    if (!zds::json::isString(v))
        refuse(index, QStringLiteral("um texto"));
    return zds::json::toString(v);
}

// The number goes through raw(), so the index is checked before the kind. isfinite is needed
// beside the range test because NaN compares false with both bounds and would pass. The upper
// bound's fraction admits 31/12/9999 up to about a second before midnight.
double Params::oleDate(int index) const
{
    const QByteArrayView v = raw(index);
    if (!zds::json::isNumber(v))
        refuse(index, QStringLiteral("uma data (número de dias)"));
    const double d = zds::json::toDouble(v);
    // 1/1/1753 .. 31/12/9999: outside that no closing can exist and QDate math stays sane.
    if (!std::isfinite(d) || d < -53690 || d > 2958465.99999)
        refuse(index, QStringLiteral("uma data válida"));
    return d;
}

QDateTime Params::dateTime(int index) const { return zds::fromOleDate(oleDate(index)); }

zds::json::Valid Params::raw(int index) const
{
    if (index < 0 || index >= count())
        throw zrpc::Fault(zrpc::faultcode::InvalidParams,
                          QStringLiteral("%1 recebeu %2 parâmetros.").arg(method_).arg(count()));
    return raw_[size_t(index)];
}

// ---- ServiceContext ------------------------------------------------------------------------

ServiceContext::ServiceContext(QSqlDatabase& db, DbKind kind, const Operator& op, const Config& config)
    : db_(db), kind_(kind), op_(op), config_(config)
{
}

// Only the passed code is trimmed: " 12 " matches a session code "12", but a difference in case is
// refused. The message quotes at most 20 characters of the passed text.
void ServiceContext::requireSignedOnOperator(const QString& operatorCode) const
{
    if (operatorCode.trimmed().compare(op_.code, Qt::CaseSensitive) != 0)
        throw ServiceError(QStringLiteral("O operador informado (%1) não é o operador da sessão (%2).")
                               .arg(operatorCode.left(20), op_.code));
}

// An unbound operator passes for any branch. For a bound one the comparison is exact, without
// trimming, so "01 " is not "01".
bool ServiceContext::branchAllowed(const QString& branch) const { return !op_.bound || branch == op_.branch; }

void ServiceContext::requireBranch(const QString& branch) const
{
    if (!branchAllowed(branch))
        throw ServiceError(QStringLiteral("O operador %1 está vinculado à filial %2 e não tem acesso à filial %3.")
                               .arg(op_.code, op_.branch, branch.left(20)));
}

// Keeps at most one entry per index: a second value for index 2 replaces the first in its place.
// The JSON is stored as given, so it must already be well formed; the text and date variants
// encode theirs first.
void ServiceContext::setByRef(int index, const QByteArray& rawJson)
{
    for (auto& [i, v] : byRef_)
        if (i == index) {
            v = rawJson;
            return;
        }
    byRef_.emplace_back(index, rawJson);
}

void ServiceContext::setByRefText(int index, const QString& text)
{
    QByteArray raw;
    zds::json::appendQuoted(raw, text);
    setByRef(index, raw);
}

void ServiceContext::setByRefDate(int index, double oleDays)
{
    QByteArray raw;
    zds::json::appendNumber(raw, oleDays);
    setByRef(index, raw);
}

// ---- answers ----------------------------------------------------------------------------------

QByteArray answerOk(QByteArrayView payloadJson)
{
    QByteArray out;
    // The wrapper adds 22 characters before the payload and 1 after it, so 24 spare bytes hold a
    // non-empty payload without growing the buffer.
    out.reserve(payloadJson.size() + 24);
    out += "{\"status\":\"ok\",\"data\":";
    // An empty payload would leave "data": without a value and break the JSON, so it becomes null.
    out += payloadJson.isEmpty() ? QByteArrayView("null") : payloadJson;
    out += '}';
    return out;
}

QByteArray answerError(const QString& message)
{
    QByteArray out = "{\"status\":\"error\",\"message\":";
    zds::json::appendQuoted(out, message);
    out += '}';
    return out;
}

// ---- MethodTable ---------------------------------------------------------------------------------

void MethodTable::add(const QString& name, int argCount, Method method)
{
    add(kServiceObject, name, argCount, std::move(method));
}

// Object and name together are the key; the argument count is not part of it, so a method cannot
// be overloaded by count. Adding the same pair again replaces the entry where it stands and keeps
// the order of the table.
void MethodTable::add(const QString& object, const QString& name, int argCount, Method method)
{
    for (Entry& e : entries_)
        if (e.name == name && e.object == object) {
            e = Entry {name, argCount, std::move(method), object};
            return;
        }
    entries_.push_back(Entry {name, argCount, std::move(method), object});
}

// ---- SQL ---------------------------------------------------------------------------------------------

void throwDbFailure(const QSqlError& error, const QString& detail)
{
    const QString text = QStringLiteral("%1: %2").arg(detail, error.text());
    // SQLSTATE 40P01 deadlock_detected, 40001 serialization_failure.
    const QString state = error.nativeErrorCode();
    // DbConflict derives from DbError, so a handler that treats conflicts apart must come before
    // one for DbError. SQLite reports plain numeric codes, which never match these states, so its
    // failures end as DbError.
    if (state == QLatin1String("40P01") || state == QLatin1String("40001"))
        throw DbConflict(text);
    throw DbError(text);
}

QSqlQuery sqlExec(QSqlDatabase& db, const QString& sql, const QVariantList& binds)
{
    QSqlQuery q(db);
    // Qt wants this set before prepare. Rows can then be read once, in order, without the result
    // being cached for going back.
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        throwDbFailure(q.lastError(), QStringLiteral("prepare [%1]").arg(sql.simplified().left(200)));
    for (qsizetype i = 0; i < binds.size(); ++i)
        q.bindValue(int(i), binds[i]);
    if (!q.exec())
        throwDbFailure(q.lastError(), QStringLiteral("exec [%1]").arg(sql.simplified().left(200)));
    return q;
}

int sqlUpdate(QSqlDatabase& db, const QString& sql, const QVariantList& binds)
{
    QSqlQuery q = sqlExec(db, sql, binds);
    return q.numRowsAffected();
}

// placeholders(3) gives "(?,?,?)". With n = 0 the result is "()", which PostgreSQL rejects in an
// IN list, so callers must handle an empty list beforehand.
QString placeholders(int n)
{
    QString s;
    s.reserve(n * 3 + 2);
    s += QLatin1Char('(');
    for (int i = 0; i < n; ++i) {
        if (i)
            s += QLatin1Char(',');
        s += QLatin1Char('?');
    }
    s += QLatin1Char(')');
    return s;
}

// ---- Transaction -----------------------------------------------------------------------------------

Transaction::Transaction(ServiceContext& ctx) : Transaction(ctx.db(), ctx.dbKind()) {}

Transaction::Transaction(QSqlDatabase& db, DbKind kind) : db_(db)
{
    QSqlQuery q(db_);
    const QString begin = kind == DbKind::SQLite ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN");
    if (!q.exec(begin))
        throw DbError(QStringLiteral("%1: %2").arg(begin, q.lastError().text()));
    // Set only after BEGIN succeeded, so the destructor rolls back only a transaction that was
    // really opened.
    open_ = true;
}

Transaction::~Transaction()
{
    if (open_) {
        QSqlQuery q(db_);
        q.exec(QStringLiteral("ROLLBACK"));
    }
}

// Works once per object: a second call finds open_ false and throws. When COMMIT itself fails,
// open_ stays true and the destructor still sends ROLLBACK, leaving the connection ready for the
// next call.
void Transaction::commit()
{
    if (!open_)
        throw DbError(QStringLiteral("commit sem transação aberta"));
    ++callJournal().commitsSent;   // from here on the outcome may be stored even if the answer fails
    QSqlQuery q(db_);
    if (!q.exec(QStringLiteral("COMMIT")))
        throwDbFailure(q.lastError(), QStringLiteral("COMMIT"));
    open_ = false;
}

ReadTransaction::ReadTransaction(ServiceContext& ctx) : db_(ctx.db())
{
    QSqlQuery q(db_);
    const QString begin = ctx.dbKind() == DbKind::SQLite ? QStringLiteral("BEGIN") : QStringLiteral("BEGIN READ ONLY");
    if (!q.exec(begin))
        throwDbFailure(q.lastError(), begin);
}

ReadTransaction::~ReadTransaction()
{
    QSqlQuery q(db_);
    // Nothing was written, so ROLLBACK ends the read just as COMMIT would. Its result is ignored
    // because a destructor must not throw.
    q.exec(QStringLiteral("ROLLBACK"));
}

// ---- dates ---------------------------------------------------------------------------------------------

QString sqlDateTime(const QDateTime& wallClock)
{
    // Fixed widths keep text order equal to time order: 9:05 is written "09:05:00.000", which
    // sorts before "10:00:00.000". Unpadded, "9" would sort after "10".
    if (!wallClock.isValid())
        return QString();
    return wallClock.date().toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char('T')
           + wallClock.time().toString(QStringLiteral("HH:mm:ss.zzz"));
}

QString sqlDay(const QDate& day)
{
    if (!day.isValid())
        return QString();
    return day.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral("T00:00:00.000");
}

QString sqlNow()
{
    return sqlDateTime(QDateTime::currentDateTime());
}

} // namespace zel::server
