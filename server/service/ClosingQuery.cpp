#include "service/ClosingQuery.h"

#include "layouts/Layouts.h"
#include "service/PacketWriter.h"
#include "service/SqlStatement.h"

#include <QThread>

#include <sqlite3.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <thread>

namespace zel::server {

namespace {

// Stored columns of the closings layout, in layout order; the client-only IDCHECK and
// STMARCADO travel as null.
const QStringList& closingColumns()
{
    static const QStringList cols = [] {
        QStringList c;
        for (const zds::FieldDef& f : zel::data::layouts::cdsReducaoZ()) {
            if (f.calculated)
                continue;
            if (f.name == QLatin1String("IDCHECK") || f.name == QLatin1String("STMARCADO"))
                c << QStringLiteral("NULL AS ") + f.name;
            else
                c << f.name;
        }
        return c;
    }();
    return cols;
}

void addIn(QString& sql, QVariantList& binds, const QString& column, const QStringList& values)
{
    sql += QStringLiteral(" AND ") + column + QStringLiteral(" IN ") + placeholders(int(values.size()));
    for (const QString& v : values)
        binds << v;
}

} // namespace

namespace {

// " FROM REDUCAOZ WHERE ..." of the criteria, with its parameters.
ClosingSql closingsWhere(const ClosingCriteria& c)
{
    ClosingSql out;
    out.sql = QStringLiteral(" FROM REDUCAOZ WHERE DTREDUCAOZ >= ? AND DTREDUCAOZ < ?");
    out.binds << sqlDay(c.firstDay) << sqlDay(c.lastDay.addDays(1));
    if (!c.branches.all)
        addIn(out.sql, out.binds, QStringLiteral("CDFILIAL"), c.branches.codes);
    if (!c.registers.all) {
        QStringList keys, bare;
        for (const RegisterKey& k : c.registers.keys)
            (k.branch.isEmpty() ? bare : keys) << k.key();
        QStringList parts;
        if (!keys.isEmpty()) {
            parts << QStringLiteral("CDFILIAL || CDCAIXA IN ") + placeholders(int(keys.size()));
            for (const QString& k : keys)
                out.binds << k;
        }
        if (!bare.isEmpty()) {
            parts << QStringLiteral("CDCAIXA IN ") + placeholders(int(bare.size()));
            for (const QString& k : bare)
                out.binds << k;
        }
        out.sql += QStringLiteral(" AND (") + parts.join(QStringLiteral(" OR ")) + QLatin1Char(')');
    }
    if (!c.operators.all)
        addIn(out.sql, out.binds, QStringLiteral("CDOPERADOR"), c.operators.codes);
    if (!c.statuses.all)
        addIn(out.sql, out.binds, QStringLiteral("IDSTATUS"), c.statuses.codes);
    if (!c.origins.all)
        addIn(out.sql, out.binds, QStringLiteral("IDORIGEMREDZ"), c.origins.codes);
    return out;
}

} // namespace

namespace {

// The closings' SELECT around a " FROM ... WHERE ..." text.
QString selectOf(const QString& fromWhere)
{
    return QStringLiteral("SELECT ") + closingColumns().join(QStringLiteral(", ")) + fromWhere
           + QStringLiteral(" ORDER BY CDFILIAL, CDCAIXA, DTREDUCAOZ, NRECFREDZ");
}

} // namespace

ClosingSql closingSql(const ClosingCriteria& c)
{
    ClosingSql out = closingsWhere(c);
    out.sql = selectOf(out.sql);
    return out;
}

qint64 countClosings(ServiceContext& ctx, const ClosingCriteria& c)
{
    const ClosingSql where = closingsWhere(c);
    if (c.ecf.all) {
        QSqlQuery q = sqlExec(ctx.db(), QStringLiteral("SELECT COUNT(*)") + where.sql, where.binds);
        return q.next() ? q.value(0).toLongLong() : 0;
    }
    // The ECF range compares numbers, which SQL cannot do alike on both databases: one count
    // per ECF number, added up here.
    QSqlQuery q = sqlExec(ctx.db(), QStringLiteral("SELECT NRECFREDZ, COUNT(*)") + where.sql
                                        + QStringLiteral(" GROUP BY NRECFREDZ"),
                          where.binds);
    qint64 n = 0;
    while (q.next())
        if (ecfWithin(q.value(0).toString(), c.ecf))
            n += q.value(1).toLongLong();
    return n;
}

namespace {

// The closings of the statement's rows into w, straight from the statement's column bytes,
// without a QVariant per value (a month is tens of thousands of rows).
void writeClosingRows(sqlite3* h, const ClosingSql& s, const ClosingCriteria& c, PacketWriter& w)
{
    sqlite3_stmt* st = nullptr;
    const QByteArray sql = s.sql.toUtf8();
    if (sqlite3_prepare_v2(h, sql.constData(), int(sql.size()), &st, nullptr) != SQLITE_OK)
        throw DbError(QStringLiteral("prepare: %1").arg(QString::fromUtf8(sqlite3_errmsg(h))));
    struct Finalize {
        sqlite3_stmt* st;
        ~Finalize() { sqlite3_finalize(st); }
    } finalize{st};
    for (qsizetype i = 0; i < s.binds.size(); ++i) {
        const QByteArray v = s.binds[i].toString().toUtf8();
        sqlite3_bind_text(st, int(i + 1), v.constData(), int(v.size()), SQLITE_TRANSIENT);
    }
    const std::vector<zds::FieldDef>& fields = w.layout();   // stored fields, the SELECT's column order
    const int columns = int(fields.size());
    if (sqlite3_column_count(st) != columns)
        throw DbError(QStringLiteral("colunas inesperadas na consulta de fechamentos"));
    const int ecfColumn = int(closingColumns().indexOf(QStringLiteral("NRECFREDZ")));
    // One library call per cell: the protected value of the column, read without further
    // calls into the connection.
    const auto bytes = [](sqlite3_value* v) {
        const char* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
        return QByteArrayView(p, p ? sqlite3_value_bytes(v) : 0);
    };
    for (;;) {
        const int rc = sqlite3_step(st);
        if (rc == SQLITE_DONE)
            break;
        if (rc != SQLITE_ROW)
            throw DbError(QStringLiteral("step: %1").arg(QString::fromUtf8(sqlite3_errmsg(h))));
        if (!c.ecf.all && !ecfWithin(QString::fromUtf8(bytes(sqlite3_column_value(st, ecfColumn))), c.ecf))
            continue;
        w.beginRow();
        for (int col = 0; col < columns; ++col) {
            sqlite3_value* v = sqlite3_column_value(st, col);
            if (sqlite3_value_type(v) == SQLITE_NULL) {
                w.null();
                continue;
            }
            switch (fields[size_t(col)].type) {
            case zds::FieldType::String:
            case zds::FieldType::FixedString:
                w.textUtf8(bytes(v));
                break;
            case zds::FieldType::Float:
                w.number(sqlite3_value_double(v));
                break;
            case zds::FieldType::DateTime:
            case zds::FieldType::Date:
                w.dateTimeText(bytes(v));
                break;
            case zds::FieldType::Boolean:
                w.boolean(sqlite3_value_int(v) != 0);
                break;
            }
        }
        w.endRow();
    }
}

QByteArray queryClosingsSqlite(sqlite3* h, const ClosingSql& s, const ClosingCriteria& c, int* rows)
{
    PacketWriter w(zel::data::layouts::cdsReducaoZ(), true);
    writeClosingRows(h, s, c, w);
    if (rows)
        *rows = w.rows();
    return w.finish();
}

// ---- a large answer read by several connections at once ---------------------------------------
// Most of a month's answer is SQLite decoding rows: split by groups of branches, the parts run
// at once on read-only connections of their own, in one snapshot, and are joined in order.

constexpr qint64 kParallelFromRows = 20000;

// Every branch with closings, in order: one index seek per branch.
QStringList storedBranches(sqlite3* h)
{
    static const char sql[] =
        "WITH RECURSIVE B(X) AS (SELECT MIN(CDFILIAL) FROM REDUCAOZ UNION ALL"
        " SELECT (SELECT MIN(CDFILIAL) FROM REDUCAOZ WHERE CDFILIAL > X) FROM B WHERE X IS NOT NULL)"
        " SELECT X FROM B WHERE X IS NOT NULL";
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(h, sql, -1, &st, nullptr) != SQLITE_OK)
        throw DbError(QStringLiteral("prepare: %1").arg(QString::fromUtf8(sqlite3_errmsg(h))));
    QStringList out;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW)
        out << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE)   // a branch left out would be rows left out
        throw DbError(QStringLiteral("filiais: %1").arg(QString::fromUtf8(sqlite3_errmsg(h))));
    return out;
}

// The criteria's branches in about equal groups (by number of branches), in branch order;
// one group when the answer is small or the machine has few cores.
std::vector<QStringList> partBranches(sqlite3* h, const ClosingCriteria& c, qint64 expectedRows)
{
    const int parts = std::clamp(QThread::idealThreadCount() / 4, 1, 4);
    const char* path = sqlite3_db_filename(h, "main");
    if (expectedRows < kParallelFromRows || parts < 2 || !path || !*path)
        return {};
    QStringList branches = c.branches.all ? storedBranches(h) : c.branches.codes;
    // The groups follow each other in the ORDER BY's (bytewise) order.
    std::sort(branches.begin(), branches.end(), [](const QString& a, const QString& b) { return a.toUtf8() < b.toUtf8(); });
    if (branches.size() < parts)
        return {};
    std::vector<QStringList> out(static_cast<size_t>(parts));
    for (qsizetype i = 0; i < branches.size(); ++i)
        out[size_t(i * parts / branches.size())] << branches[i];
    return out;
}

class ReadConnection {
public:
    explicit ReadConnection(const char* path)
    {
        if (sqlite3_open_v2(path, &h_, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
            fail("open");
        sqlite3_busy_timeout(h_, 15000);
        sqlite3_exec(h_, "PRAGMA mmap_size=1073741824; PRAGMA cache_size=-16384", nullptr, nullptr, nullptr);
    }
    ~ReadConnection() { sqlite3_close_v2(h_); }
    ReadConnection(const ReadConnection&) = delete;
    ReadConnection& operator=(const ReadConnection&) = delete;
    // A read transaction whose snapshot is taken now (its first read).
    void beginSnapshot()
    {
        if (sqlite3_exec(h_, "BEGIN; SELECT 1 FROM REDUCAOZ LIMIT 1", nullptr, nullptr, nullptr) != SQLITE_OK)
            fail("BEGIN");
    }
    void endSnapshot()
    {
        if (!sqlite3_get_autocommit(h_))
            sqlite3_exec(h_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    sqlite3* handle() const { return h_; }

private:
    [[noreturn]] void fail(const char* what)
    {
        const QString e = QString::fromUtf8(h_ ? sqlite3_errmsg(h_) : "sem memória");
        throw DbError(QStringLiteral("leitura em partes, %1: %2").arg(QLatin1String(what), e));
    }
    sqlite3* h_ = nullptr;
};

QByteArray queryClosingsInParts(sqlite3* h, const ClosingCriteria& c, const std::vector<QStringList>& branches, int* rows)
{
    const char* path = sqlite3_db_filename(h, "main");
    const int parts = int(branches.size());
    // Kept by the worker thread from call to call: a new connection maps the file afresh and
    // pays a page fault for every page it reads.
    struct Readers {
        QByteArray path;
        std::vector<std::unique_ptr<ReadConnection>> connections;
    };
    static thread_local Readers readers;
    if (readers.path != path) {
        readers.connections.clear();
        readers.path = path;
    }
    while (int(readers.connections.size()) < parts)
        readers.connections.push_back(std::make_unique<ReadConnection>(path));
    auto& connections = readers.connections;
    struct EndReads {
        std::vector<std::unique_ptr<ReadConnection>>& c;
        ~EndReads()
        {
            for (auto& conn : c)
                conn->endSnapshot();
        }
    } endReads{connections};
    // No writer commits while the parts take their snapshots: they all see one state.
    if (sqlite3_exec(h, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
        throw DbError(QStringLiteral("BEGIN IMMEDIATE: %1").arg(QString::fromUtf8(sqlite3_errmsg(h))));
    try {
        for (auto& conn : connections)
            conn->beginSnapshot();
    } catch (...) {
        sqlite3_exec(h, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
    sqlite3_exec(h, "ROLLBACK", nullptr, nullptr, nullptr);

    const zel::data::layouts::Fields layout = zel::data::layouts::cdsReducaoZ();
    std::vector<std::unique_ptr<PacketWriter>> written;
    std::vector<std::exception_ptr> failed(static_cast<size_t>(parts));
    std::vector<std::thread> threads;
    for (int i = 0; i < parts; ++i)
        written.push_back(std::make_unique<PacketWriter>(PacketWriter::rowsOnly(layout)));
    for (int i = 0; i < parts; ++i)
        threads.emplace_back([&, i] {
            try {
                ClosingSql s = closingsWhere(c);
                addIn(s.sql, s.binds, QStringLiteral("CDFILIAL"), branches[size_t(i)]);
                s.sql = selectOf(s.sql);
                writeClosingRows(connections[size_t(i)]->handle(), s, c, *written[size_t(i)]);
            } catch (...) {
                failed[size_t(i)] = std::current_exception();
            }
        });
    for (std::thread& t : threads)
        t.join();
    for (const std::exception_ptr& e : failed)
        if (e)
            std::rethrow_exception(e);
    PacketWriter w(layout, true);
    for (const auto& part : written)
        w.appendRows(*part);
    if (rows)
        *rows = w.rows();
    return w.finish();
}

} // namespace

QByteArray queryClosings(ServiceContext& ctx, const ClosingCriteria& c, int* rows, qint64 expectedRows)
{
    const ClosingSql s = closingSql(c);
    if (ctx.dbKind() == DbKind::SQLite)
        if (sqlite3* h = nativeSqlite(ctx.db())) {
            const std::vector<QStringList> branches = partBranches(h, c, expectedRows);
            if (branches.size() > 1)
                return queryClosingsInParts(h, c, branches, rows);
            return queryClosingsSqlite(h, s, c, rows);
        }
    QSqlQuery q = sqlExec(ctx.db(), s.sql, s.binds);
    const zel::data::layouts::Fields layout = zel::data::layouts::cdsReducaoZ();
    PacketWriter w(layout, true);
    const int ecfColumn = int(closingColumns().indexOf(QStringLiteral("NRECFREDZ")));
    while (q.next()) {
        if (!c.ecf.all && !ecfWithin(q.value(ecfColumn).toString(), c.ecf))
            continue;
        w.addRow(q);
    }
    if (rows)
        *rows = w.rows();
    return w.finish();
}

} // namespace zel::server
