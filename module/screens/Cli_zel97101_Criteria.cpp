/*
 * Translates between what the filter dialog shows and the texts that travel as criteria: ticks
 * become tokens, a stored origin becomes ticks, and a code list becomes a short summary. The
 * functions keep no state; writeCriteriaRecord() is the one that changes something, the table it
 * is given.
 */
#include "screens/Cli_zel97101_Criteria.h"

#include "dataset/Table.h"

namespace Cli_zel97101::criteria {

QString statusTokens(const StatusTicks& t)
{
    const bool none = !t.aprovado && !t.pendente && !t.erro;
    const bool all = t.aprovado && t.pendente && t.erro;
    // Ticking none and ticking all three restrict nothing, so both give the same text; approved
    // and error alone give "_A__E_".
    if (none || all)
        return QString::fromUtf16(kTodos);
    QString s;
    if (t.aprovado)
        s += QLatin1String("_A_");
    if (t.pendente)
        s += QLatin1String("_P_");
    if (t.erro)
        s += QLatin1String("_E_");
    return s;
}

QString originTokens(const OriginTicks& t)
{
    QString s;
    if (t.fis)
        s += QLatin1String("_IMP_");
    if (t.kor)
        s += QLatin1String("_KOR_");
    if (t.vsk)
        s += QLatin1String("_VSK_");
    if (t.nfce)
        s += QLatin1String("_NFCE_");
    if (t.sat)
        s += QLatin1String("_SAT_");
    if (s.isEmpty())
        s = QString::fromUtf16(kTodos);
    return s;
}

OriginTicks originTicksFrom(const QString& c)
{
    OriginTicks t;
    // Searches for the bare code without its underscores, so "_IMP__SAT_" ticks fis and sat.
    t.fis = c.contains(QLatin1String("IMP"));
    t.kor = c.contains(QLatin1String("KOR"));
    t.vsk = c.contains(QLatin1String("VSK"));
    t.nfce = c.contains(QLatin1String("NFCE"));
    t.sat = c.contains(QLatin1String("SAT"));
    return t;
}

bool ecfKeyAccepted(QChar c)
{
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c.unicode() == 8
        || c.unicode() == 13;
}

std::optional<qint64> ecfNumber(const QString& text)
{
    // Digits only: no sign, no blanks, no other script's digits. At most 18 so the value fits.
    if (text.isEmpty() || text.size() > 18)
        return std::nullopt;
    // Leading zeros are accepted and vanish: "0012" gives 12.
    qint64 n = 0;
    for (QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        n = n * 10 + (c.unicode() - u'0');
    }
    return n;
}

void writeCriteriaRecord(zds::Table& r, const CriteriaRecord& c)
{
    if (!r.active())
        r.createDataSet();
    if (r.isEmpty()) {
        r.append();
    } else {
        // The record has one row, so a later confirmation edits the first row instead of adding a
        // second.
        r.first();
        r.edit();
    }
    try {
        r.setValue(QStringLiteral("CDFILIAL"), c.filial);
        r.setValue(QStringLiteral("CDCAIXA"), c.caixa);
        r.setValue(QStringLiteral("ECF_INI"), c.ecfIni);
        r.setValue(QStringLiteral("ECF_FIN"), c.ecfFin);
        r.setValue(QStringLiteral("ECF_T"), c.ecfT);
        r.setValue(QStringLiteral("DATAINI"), c.dataIni);
        r.setValue(QStringLiteral("DATAFIN"), c.dataFin);
        r.setValue(QStringLiteral("OPERADOR"), c.oper);
        r.setValue(QStringLiteral("STATUS"), c.status);
        r.setValue(QStringLiteral("STAPROV"), c.stAprov);
        r.setValue(QStringLiteral("STPEND"), c.stPend);
        r.setValue(QStringLiteral("STERRO"), c.stErro);
        r.setValue(QStringLiteral("IDORIGEMREDZ"), c.origem);
        // Posting stays inside the try, so a refusal at this step is rolled back like one from a
        // single field.
        r.post();
    } catch (...) {
        r.cancel();
        throw;
    }
}

QStringList listCodes(const QString& list)
{
    QStringList out;
    // A part counts only with an underscore on both sides: "T" splits into one part, but "_T_"
    // does not occur in it, so it is dropped.
    for (const QString& part : list.split(QLatin1Char('_'), Qt::SkipEmptyParts))
        if (list.contains(QLatin1Char('_') + part + QLatin1Char('_')))
            out << part;
    return out;
}

ListSummary listSummary(const QStringList& codes, const QString& plural)
{
    if (codes.isEmpty())
        return {};
    const QString all = codes.join(QStringLiteral(", "));
    // Three codes still show in full, the fourth switches to the count.
    if (codes.size() <= 3)
        return {all, all};
    return {QStringLiteral("%1 %2").arg(codes.size()).arg(plural), all};
}

} // namespace Cli_zel97101::criteria
