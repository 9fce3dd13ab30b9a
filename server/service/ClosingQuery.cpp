#include "service/ClosingQuery.h"

#include "data/layouts/Layouts.h"
#include "service/PacketWriter.h"

#include <QSqlDriver>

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

ClosingSql closingSql(const ClosingCriteria& c)
{
    ClosingSql out;
    out.sql = QStringLiteral("SELECT ") + closingColumns().join(QStringLiteral(", "))
              + QStringLiteral(" FROM REDUCAOZ WHERE DTREDUCAOZ >= ? AND DTREDUCAOZ < ?");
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
    out.sql += QStringLiteral(" ORDER BY CDFILIAL, CDCAIXA, DTREDUCAOZ, NRECFREDZ");
    return out;
}

QByteArray queryClosings(ServiceContext& ctx, const ClosingCriteria& c, int* rows)
{
    const ClosingSql s = closingSql(c);
    QSqlQuery q = sqlExec(ctx.db(), s.sql, s.binds);
    const zel::data::layouts::Fields layout = zel::data::layouts::cdsReducaoZ();
    PacketWriter w(layout);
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
