/*
 * Runs one SELECT inside its own read-only transaction and turns the rows into a JSON data packet.
 * runReadQuery checks the text before it touches the connection, opens a ReadOnlyScope, then a
 * SqliteReadGuard on SQLite or, when a ReadCancel was given, a cancel window on PostgreSQL, and
 * only then prepares, binds and fetches. These are locals declared in that order, so an exit by a
 * throw also destroys them in reverse and the ROLLBACK comes last. Rows gather in a buffer of
 * their own because the header in front of them carries widths known only after the last row.
 */
#include "sql/ReadQuery.h"

#include "sql/SqliteGuard.h"
#include "sql/SqlText.h"

#include "dataset/Packet.h"

#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>

#include <optional>

namespace zsql {

namespace {

using Kind = ReadQueryError::Kind;

// Integers and floating-point numbers share Float; a type not listed here, such as a byte array,
// is carried as String.
zds::FieldType typeOf(QMetaType::Type t)
{
    switch (t) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Short:
    case QMetaType::UShort:
        return zds::FieldType::Float;
    case QMetaType::QDate:
        return zds::FieldType::Date;
    case QMetaType::QDateTime:
        return zds::FieldType::DateTime;
    case QMetaType::Bool:
        return zds::FieldType::Boolean;
    default:
        return zds::FieldType::String;
    }
}

bool run(QSqlDatabase& db, const QString& sql, const QVariantList& binds = {})
{
    QSqlQuery q(db);
    if (binds.isEmpty())
        return q.exec(sql);
    if (!q.prepare(sql))
        return false;
    for (const QVariant& v : binds)
        q.addBindValue(v);
    return q.exec();
}

// The read-only transaction around one query, rolled back whatever happens.
class ReadOnlyScope {
public:
    ReadOnlyScope(QSqlDatabase& db, bool sqlite, int timeoutMs) : db_(db), sqlite_(sqlite)
    {
        if (sqlite_) {
            QSqlQuery was(db_);
            // True only when the connection was not query_only already, so end() does not switch
            // off a setting that was on before this read.
            restoreQueryOnly_ =
                was.exec(QStringLiteral("PRAGMA query_only")) && was.next() && was.value(0).toInt() == 0;
            was.finish();
            if (!run(db_, QStringLiteral("PRAGMA query_only = ON")))
                refuse();
            open_ = run(db_, QStringLiteral("BEGIN"));
        } else {
            open_ = run(db_, QStringLiteral("BEGIN READ ONLY"));
            // SET takes no bound values, hence set_config; its third argument, true, makes the
            // limit local to the transaction, so the ROLLBACK also undoes it. With timeoutMs 0 the
            // session's own setting stays in force.
            if (open_ && timeoutMs > 0
                && !run(db_, QStringLiteral("SELECT set_config('statement_timeout', ?, true)"),
                        {QString::number(timeoutMs)}))
                refuse();
        }
        if (!open_)
            refuse();
    }
    ~ReadOnlyScope() { end(); }

private:
    void end()
    {
        // Once more when a cancel request met the ROLLBACK itself: the connection must not
        // stay inside the aborted transaction.
        if (open_ && !run(db_, QStringLiteral("ROLLBACK")) && !sqlite_)
            run(db_, QStringLiteral("ROLLBACK"));
        if (sqlite_ && restoreQueryOnly_)
            run(db_, QStringLiteral("PRAGMA query_only = OFF"));
        open_ = restoreQueryOnly_ = false;
    }
    [[noreturn]] void refuse()
    {
        const QString why = db_.lastError().text();
        // A constructor that throws gets no destructor call, so the transaction and query_only are
        // put back here.
        end();
        throw ReadQueryError(Kind::Failed, QStringLiteral("A transação de leitura não pôde ser aberta: %1").arg(why));
    }
    QSqlDatabase& db_;
    bool sqlite_;
    bool open_ = false;
    bool restoreQueryOnly_ = false;
};

}   // namespace

ReadResult runReadQuery(QSqlDatabase& db, const QString& name, const QString& sql, const QVariantMap& params,
                        const std::vector<zds::FieldDef>& declared, const ReadLimits& limits)
{
    const StatementCheck check = checkReadStatement(sql);
    if (!check.ok())
        throw ReadQueryError(Kind::Refused, check.text);
    if (!db.isValid() || !db.isOpen())
        throw ReadQueryError(Kind::Failed, QStringLiteral("A conexão com o banco de dados do host não está aberta."));
    const bool sqlite = db.driverName() == QLatin1String("QSQLITE");
    const auto cancelledText = [&] { return QStringLiteral("A consulta %1 foi cancelada.").arg(name); };
    // Sorts an error into its kind. SQLite's reason comes from the guard, PostgreSQL's from the
    // SQLSTATE; once limits.cancel is set, an error of whatever text counts as a cancel. A limit
    // of 1500 ms reads as 1.5 s in the message.
    const auto failed = [&](const QSqlError& e, SqliteReadGuard* guard) -> ReadQueryError {
        // A cancel first: PostgreSQL reports it with the time limit's SQLSTATE.
        if ((guard && guard->stopped() == SqliteReadGuard::Stop::Cancelled)
            || (limits.cancel && limits.cancel->cancelled()))
            return ReadQueryError(Kind::Cancelled, cancelledText());
        const bool stoppedByTime = (guard && guard->stopped() == SqliteReadGuard::Stop::TimeLimit)
                                   || (!sqlite && e.nativeErrorCode() == QLatin1String("57014"));
        if (stoppedByTime)
            return ReadQueryError(Kind::TimeLimit,
                                  QStringLiteral("A consulta %1 passou do tempo limite de %2 s e foi interrompida.")
                                      .arg(name)
                                      .arg(QString::number(limits.timeoutMs / 1000.0, 'g', 3)));
        return ReadQueryError(Kind::Failed, QStringLiteral("Erro na consulta %1: %2").arg(name, e.text()));
    };

    if (limits.cancel && limits.cancel->cancelled())
        throw ReadQueryError(Kind::Cancelled, cancelledText());

    ReadOnlyScope scope(db, sqlite, limits.timeoutMs);
    std::optional<SqliteReadGuard> guard;
    if (sqlite) {
        std::function<bool()> cancelled = limits.cancelled;
        // Both ways of cancelling are joined into the one callback the progress handler polls; it
        // holds the raw pointer, so the ReadCancel must outlive the read.
        if (limits.cancel)
            cancelled = [asked = limits.cancelled, cancel = limits.cancel] {
                return cancel->cancelled() || (asked && asked());
            };
        // The guard's clock starts here and keeps running while rows are fetched, so on SQLite the
        // limit covers the whole read, not just exec().
        guard.emplace(sqliteHandle(db), limits.timeoutMs, std::move(cancelled),
                      limits.keepAuthorizer ? SqliteReadGuard::After::KeepAuthorizer : SqliteReadGuard::After::Clear);
    }
    SqliteReadGuard* g = guard ? &*guard : nullptr;
    // Destroyed before the scope's ROLLBACK: a cancel request reaches only this statement.
    std::optional<ReadCancel::Statement> cancelWindow;
    if (limits.cancel && !sqlite) {
        cancelWindow.emplace(*limits.cancel, db);
        // A cancel() that came before the window opened found no statement to interrupt and sent
        // nothing, but it left the flag set, so the flag is read again.
        if (limits.cancel->cancelled())
            throw ReadQueryError(Kind::Cancelled, cancelledText());
    }

    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        throw failed(q.lastError(), g);
    // Keys may come with or without the colon: ID and :ID both bind :ID.
    for (auto it = params.cbegin(); it != params.cend(); ++it)
        q.bindValue(it.key().startsWith(QLatin1Char(':')) ? it.key() : QLatin1Char(':') + it.key(), it.value());
    if (!q.exec())
        throw failed(q.lastError(), g);

    // The layout: declared fields by column name, the others typed from the driver.
    const QSqlRecord rec = q.record();
    const int n = rec.count();
    ReadResult out;
    std::vector<zds::FieldDef>& defs = out.fields;
    std::vector<int> width(size_t(n), -1);   // texts without a declared width: the widest value read
    for (int i = 0; i < n; ++i) {
        const QString column = rec.fieldName(i);
        const zds::FieldDef* known = nullptr;
        for (const auto& d : declared)
            if (d.name.compare(column, Qt::CaseInsensitive) == 0)
                known = &d;
        zds::FieldDef def;
        if (known) {
            def = *known;
            def.name = column.toUpper() == known->name.toUpper() ? known->name : column;
        } else {
            def.name = column;
            def.type = typeOf(QMetaType::Type(rec.field(i).metaType().id()));
        }
        // Measuring starts at 1, so a text column with no rows or only empty values still gets a
        // width of 1.
        if ((def.type == zds::FieldType::String || def.type == zds::FieldType::FixedString) && def.size <= 0)
            width[size_t(i)] = 1;
        defs.push_back(def);
    }

    QByteArray rows;
    for (;;) {
        if (!q.next()) {
            // next() also returns false when a cancel or the time limit stops the statement
            // between rows; without this test a cut-off result would pass as complete.
            if (q.lastError().isValid())
                throw failed(q.lastError(), g);
            break;
        }
        // Tested before the row is counted: with maxRows 100000 exactly 100000 rows pass, and row
        // 100001 throws away the whole result instead of shortening it.
        if (limits.maxRows > 0 && out.rows >= limits.maxRows)
            throw ReadQueryError(
                Kind::TooManyRows,
                QStringLiteral("A consulta %1 passou de %2 linhas e foi interrompida.").arg(name).arg(limits.maxRows));
        ++out.rows;
        if (!rows.isEmpty())
            rows += ',';
        rows += '[';
        bool first = true;
        for (int i = 0; i < n; ++i) {
            const zds::FieldDef& def = defs[size_t(i)];
            if (def.calculated)   // never travels: the table computes it
                continue;
            // The index cannot decide the comma: when column 0 is calculated, column 1 is the
            // first value written.
            if (!first)
                rows += ',';
            first = false;
            const QVariant v = q.value(i);
            zds::appendValue(rows, v, def.type);
            if (width[size_t(i)] >= 0)
                width[size_t(i)] = qMax(width[size_t(i)], int(v.toString().size()));
        }
        rows += ']';
    }
    q.finish();
    cancelWindow.reset();
    for (int i = 0; i < n; ++i)
        if (width[size_t(i)] >= 0)
            defs[size_t(i)].size = width[size_t(i)];

    out.packet.reserve(rows.size() + 64 * n + 64);
    zds::appendFieldsHeader(out.packet, defs);
    out.packet += ",\"rows\":[";
    out.packet += rows;
    out.packet += "],\"changes\":[]}";
    return out;
}

}   // namespace zsql
