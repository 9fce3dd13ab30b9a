/*
 * Loads the FILIAL and CAIXA rows into four hash maps once, then answers look-ups from them
 * without touching the database. Look-ups normalise the text they are given before searching and
 * return nullopt when no row fits; rows changed after load are not seen.
 */
#include "service/FiscalRegisters.h"

#include "service/Cnpj.h"
#include "service/ServiceContext.h"

namespace zel::server {

namespace {

QString nfceKey(const QString& branch, const QString& series)
{
    // The separator keeps pairs apart: "1" with "12" and "11" with "2" would otherwise share the
    // key "112".
    return branch + QLatin1Char('\n') + series;
}

template <typename Map>
auto find(const Map& map, const QString& key) -> std::optional<typename Map::mapped_type>
{
    const auto it = map.constFind(key);
    if (it == map.constEnd())
        return std::nullopt;
    return *it;
}

} // namespace

FiscalRegisters FiscalRegisters::load(QSqlDatabase& db)
{
    FiscalRegisters out;
    QSqlQuery branches = sqlExec(db, QStringLiteral("SELECT CDFILIAL, NRCNPJ FROM FILIAL WHERE NRCNPJ IS NOT NULL"));
    // QHash::insert replaces, so of two rows with the same key the one read last is kept; this
    // holds for the register maps too.
    while (branches.next())
        out.branchByCnpj_.insert(branches.value(1).toString(), branches.value(0).toString());
    QSqlQuery regs = sqlExec(db, QStringLiteral("SELECT CDFILIAL, CDCAIXA, NRSERIENFCE, NRSERIESAT, NRSERIEECF FROM CAIXA"));
    while (regs.next()) {
        const RegisterRef ref{regs.value(0).toString(), regs.value(1).toString()};
        const QString nfce = nfceSeriesKey(regs.value(2).toString());
        // A NULL or invalid series gives an empty key, so the register stays out of this map but
        // can still be found by its serials.
        if (!nfce.isEmpty())
            out.byNfce_.insert(nfceKey(ref.branch, nfce), ref);
        if (const QString sat = regs.value(3).toString(); !sat.isEmpty())
            out.bySat_.insert(sat, ref);
        if (const QString ecf = regs.value(4).toString(); !ecf.isEmpty())
            out.byEcf_.insert(ecf, ref);
    }
    return out;
}

std::optional<QString> FiscalRegisters::branchByCnpj(const QString& cnpj) const
{
    return find(branchByCnpj_, cnpjDigits(cnpj));
}

std::optional<RegisterRef> FiscalRegisters::registerByNfceSeries(const QString& branch, const QString& series) const
{
    const QString key = nfceSeriesKey(series);
    if (key.isEmpty())
        return std::nullopt;
    return find(byNfce_, nfceKey(branch, key));
}

std::optional<RegisterRef> FiscalRegisters::registerBySatSerial(const QString& serial) const
{
    return find(bySat_, serial.trimmed());
}

std::optional<RegisterRef> FiscalRegisters::registerByEcfSerial(const QString& serial) const
{
    return find(byEcf_, serial.trimmed());
}

QString FiscalRegisters::nfceSeriesKey(const QString& series)
{
    const QString t = series.trimmed();
    // The length limit counts leading zeros, so "0001" is refused, and it keeps toInt from
    // overflowing.
    if (t.isEmpty() || t.size() > 3)
        return {};
    for (QChar c : t)
        if (c < u'0' || c > u'9')
            return {};
    const int n = t.toInt();
    if (n < 1 || n > 999)
        return {};
    return QString::number(n);
}

} // namespace zel::server
