#include "service/ClosingQuery.h"

#include "layouts/Layouts.h"
#include "service/PacketWriter.h"
#include "service/SqlStatement.h"

#include <sqlite3.h>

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

ClosingSql closingSql(const ClosingCriteria& c)
{
    ClosingSql out = closingsWhere(c);
    out.sql = QStringLiteral("SELECT ") + closingColumns().join(QStringLiteral(", ")) + out.sql
              + QStringLiteral(" ORDER BY CDFILIAL, CDCAIXA, DTREDUCAOZ, NRECFREDZ");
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

// A month of closings is tens of thousands of rows: on SQLite the packet is written straight
// from the statement's column bytes, without a QVariant per value.
QByteArray queryClosingsSqlite(sqlite3* h, const ClosingSql& s, const ClosingCriteria& c, int* rows)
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
    const zel::data::layouts::Fields layout = zel::data::layouts::cdsReducaoZ();
    PacketWriter w(layout, true);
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
    if (rows)
        *rows = w.rows();
    return w.finish();
}

} // namespace

QByteArray queryClosings(ServiceContext& ctx, const ClosingCriteria& c, int* rows)
{
    const ClosingSql s = closingSql(c);
    if (ctx.dbKind() == DbKind::SQLite)
        if (sqlite3* h = nativeSqlite(ctx.db()))
            return queryClosingsSqlite(h, s, c, rows);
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
