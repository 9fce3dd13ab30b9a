/*
 * Answers the read calls on register closings: the list by criteria, the details of one closing,
 * the register pick list and the month map. Parameters are read by position and the operator's
 * branch limit is applied before any query runs. Detail methods share closingKey for the checks
 * and answerRows for the packet, while the list-like methods also send their criteria back through
 * the by-ref parameters. registerReadingMethods makes the methods callable by name.
 */
#include "service/ReducaoZMethods.h"

#include "layouts/Layouts.h"
#include "service/ClosingQuery.h"
#include "service/Criteria.h"
#include "service/PacketWriter.h"
#include "layouts/CodeValues.h"

#include <QLocale>

namespace zel::server {

namespace codes = zel::data::codes;
namespace layouts = zel::data::layouts;

namespace {

const QStringList kStatusCodes = {codes::StatusAprovado, codes::StatusPendente, codes::StatusComErro};
const QStringList kOriginCodes = {QStringLiteral("IMP"), QStringLiteral("KOR"), QStringLiteral("VSK"),
                                  QStringLiteral("NFCE"), QStringLiteral("SAT")};

// The branch criterion as the operator may use it: a bound operator gets its own branch for
// "T" and is refused any other.
CodeList branchCriterion(const ServiceContext& ctx, const QString& text)
{
    CodeList branches = parseCodeList(text, CodeRule{QStringLiteral("filial"), 2000, 4, {}});
    if (ctx.op().bound) {
        // "T" from a bound operator becomes the operator's own branch, so the SQL built from this
        // list is limited and the text sent back shows the real limit. In an explicit list one
        // foreign code refuses the whole call; it is not filtered out.
        if (branches.all) {
            branches.all = false;
            branches.codes = QStringList{ctx.op().branch};
        }
        for (const QString& b : branches.codes)
            ctx.requireBranch(b);
    }
    return branches;
}

// One closing's key texts, checked: the detail methods take single codes, never lists.
struct ClosingKey {
    // ecf stays empty for the methods that do not ask for it.
    QString branch, register_, ecf;
    QDate day;
};

QString singleCode(const Params& p, int index, const QString& what, int maxLen)
{
    // isLetterOrNumber() also accepts accented letters and other alphabets, so the limit of 128
    // narrows it to ASCII. Separators such as commas fail the test, which is what keeps lists out.
    // The message quotes at most 20 characters of the input.
    const QString v = p.text(index).trimmed();
    if (v.isEmpty() || v.size() > maxLen
        || !std::all_of(v.begin(), v.end(), [](QChar c) { return c.isLetterOrNumber() && c.unicode() < 128; }))
        throw ServiceError(QStringLiteral("%1 inválido: \"%2\".").arg(what, v.left(20)));
    return v;
}

// Expects the parameters in the order branch, register, day, ECF when withEcf is set, status,
// origin. The branch permission is checked last but still before the caller can query, because a
// key is returned only after it.
ClosingKey closingKey(ServiceContext& ctx, const Params& p, bool withEcf)
{
    ClosingKey k;
    k.branch = singleCode(p, 0, QStringLiteral("Código de filial"), 4);
    k.register_ = singleCode(p, 1, QStringLiteral("Código de caixa"), 3);
    // The time of day is dropped; callers search from this day up to the next one.
    k.day = p.dateTime(2).date();
    int next = 3;
    if (withEcf) {
        // An empty number passes, since all_of holds for no characters.
        k.ecf = p.text(3).trimmed();
        if (k.ecf.size() > 10 || !std::all_of(k.ecf.begin(), k.ecf.end(), [](QChar c) { return c.isDigit(); }))
            throw ServiceError(QStringLiteral("Número de ECF inválido: \"%1\".").arg(k.ecf.left(20)));
        // Status and origin move one place when an ECF precedes them: indexes 3 and 4 without it,
        // 4 and 5 with it.
        next = 4;
    }
    // Status and origin of the closing: checked for form only; the rows belong to the key.
    const QString status = p.text(next).trimmed();
    const QString origin = p.text(next + 1).trimmed();
    if (status.size() > 1)
        throw ServiceError(QStringLiteral("Status inválido: \"%1\".").arg(status.left(20)));
    if (origin.size() > 4)
        throw ServiceError(QStringLiteral("Origem inválida: \"%1\".").arg(origin.left(20)));
    ctx.requireBranch(k.branch);
    return k;
}

// Passes the row count to the context and wraps the packet as an ok answer. Columns are matched to
// the layout by name, so the order in the callers' SELECT lists does not matter.
QByteArray answerRows(ServiceContext& ctx, QSqlQuery& q, const layouts::Fields& layout)
{
    int rows = 0;
    const QByteArray packet = packetFromQuery(q, layout, &rows);
    ctx.setRows(rows);
    return answerOk(packet);
}

} // namespace

QByteArray GetReducZ(ServiceContext& ctx, const Params& p)
{
    ClosingCriteria c;
    c.branches = branchCriterion(ctx, p.text(0));
    c.registers = parseRegisterList(p.text(1));
    // A register key can carry a branch of its own, which branchCriterion never saw, so a bound
    // operator's keys are checked here too. A key without a branch names none to check.
    if (ctx.op().bound)
        for (const RegisterKey& k : c.registers.keys)
            if (!k.branch.isEmpty())
                ctx.requireBranch(k.branch);
    const double iniOle = p.oleDate(2);
    const double finOle = p.oleDate(3);
    // An OLE date is a day count with the time as its fraction, so 45292.75 is 2024-01-01 18:00.
    // Taking the date alone makes both ends whole days, and a period of one day passes the test
    // below.
    c.firstDay = zds::fromOleDate(iniOle).date();
    c.lastDay = zds::fromOleDate(finOle).date();
    if (c.firstDay > c.lastDay)
        throw ServiceError(QStringLiteral("Data Inicial não pode ser maior do que a Data Final."));
    c.ecf = parseEcfRange(p.text(4), p.text(5), p.text(6));
    c.operators = parseCodeList(p.text(7), CodeRule{QStringLiteral("operador"), 2000, 12, {}});
    c.statuses = parseCodeList(p.text(8), CodeRule{QStringLiteral("status"), 20, 1, kStatusCodes});
    c.origins = parseCodeList(p.text(9), CodeRule{QStringLiteral("origem"), 26, 4, kOriginCodes});

    // Decided before a row is read: an answer that large would take the server's memory
    // and the client's patience.
    const qint64 n = countClosings(ctx, c);
    // Exactly the limit is still accepted. The message writes both numbers the Brazilian way,
    // 12345 as 12.345.
    if (n > ctx.config().maxClosings)
        throw ServiceError(QStringLiteral("A consulta encontrou %1 fechamentos, mais do que o limite de %2 por consulta. "
                                          "Restrinja os critérios (período, filial, caixa, status ou origem) e tente "
                                          "novamente.")
                               .arg(QLocale(QLocale::Portuguese, QLocale::Brazil).toString(n),
                                    QLocale(QLocale::Portuguese, QLocale::Brazil).toString(ctx.config().maxClosings)));
    int rows = 0;
    // The result is returned as it comes, without answerOk, unlike the packets of the detail
    // methods.
    QByteArray answer = queryClosings(ctx, c, &rows, n);
    ctx.setRows(rows);

    // The criteria as the server understood them; the client keeps what comes back.
    ctx.setByRefText(0, c.branches.text());
    ctx.setByRefText(1, c.registers.text());
    // Days go back as midnight, so 45292.75 returns as 45292. UTC is used because it has no
    // daylight-saving jumps: midnight exists on every day.
    ctx.setByRefDate(2, zds::toOleDate(QDateTime(c.firstDay, QTime(0, 0), Qt::UTC)));
    ctx.setByRefDate(3, zds::toOleDate(QDateTime(c.lastDay, QTime(0, 0), Qt::UTC)));
    // The ECF criterion takes three parameters: for all of them the range is empty and the third
    // is "T", otherwise the range is filled and the third is empty.
    ctx.setByRefText(4, c.ecf.all ? QString() : c.ecf.from);
    ctx.setByRefText(5, c.ecf.all ? QString() : c.ecf.to);
    ctx.setByRefText(6, c.ecf.all ? QStringLiteral("T") : QString());
    ctx.setByRefText(7, c.operators.text());
    ctx.setByRefText(8, c.statuses.text());
    ctx.setByRefText(9, c.origins.text());
    return answer;
}

QByteArray GetVenda(ServiceContext& ctx, const Params& p)
{
    const ClosingKey k = closingKey(ctx, p, false);
    // The column list comes from the layout and not from the client, so it can be joined into the
    // SQL text. Any field added to this layout must therefore be a column of PEDIDOVENDA, or the
    // query fails.
    QStringList columns;
    for (const zds::FieldDef& f : layouts::cdsPedidoVenda())
        columns << f.name;
    // The half-open range takes in every time of the day without naming its last instant: for
    // 2024-01-31 it runs from that day up to, but not including, 2024-02-01. NRSEQVENDA settles
    // the order of sales with equal times.
    QSqlQuery q = sqlExec(ctx.db(),
                          QStringLiteral("SELECT %1 FROM PEDIDOVENDA WHERE CDFILIAL = ? AND CDCAIXA = ? "
                                         "AND DTVENDA >= ? AND DTVENDA < ? ORDER BY DTVENDA, NRSEQVENDA")
                              .arg(columns.join(QStringLiteral(", "))),
                          {k.branch, k.register_, sqlDay(k.day), sqlDay(k.day.addDays(1))});
    return answerRows(ctx, q, layouts::cdsPedidoVenda());
}

QByteArray GetRecebe(ServiceContext& ctx, const Params& p)
{
    const ClosingKey k = closingKey(ctx, p, false);
    // The LEFT JOIN keeps movements whose CDTIPORECE has no row in TIPORECE; their NMTIPORECE is
    // null. An inner join would silently drop their amounts from the answer.
    QSqlQuery q = sqlExec(ctx.db(),
                          QStringLiteral("SELECT T.NMTIPORECE, M.CDTIPORECE, M.VRMOVIVEND, M.CDFILIAL, M.CDCAIXA, "
                                         "M.DTABERCAIX, M.DTMOVIMCAIXA, M.VRMOVIVEOUT, M.VRCOTINDOUT, M.IDTIPORECE, "
                                         "M.CDINDICE, M.IDTIPOMOVIVE "
                                         "FROM MOVCAIXA M LEFT JOIN TIPORECE T ON T.CDTIPORECE = M.CDTIPORECE "
                                         "WHERE M.CDFILIAL = ? AND M.CDCAIXA = ? "
                                         "AND M.DTMOVIMCAIXA >= ? AND M.DTMOVIMCAIXA < ? "
                                         "ORDER BY M.CDTIPORECE, M.DTMOVIMCAIXA, M.NRSEQMOV"),
                          {k.branch, k.register_, sqlDay(k.day), sqlDay(k.day.addDays(1))});
    return answerRows(ctx, q, layouts::cdsTipoRece());
}

QByteArray GetImposto(ServiceContext& ctx, const Params& p)
{
    const ClosingKey k = closingKey(ctx, p, true);
    // Branch, register and day may cover several ECFs, so NRECFREDZ narrows the rows to the one
    // asked for.
    QSqlQuery q = sqlExec(ctx.db(),
                          QStringLiteral("SELECT CDFILIAL, CDCAIXA, DTREDUCAOZ, SGIMPOSTO, VRALIQIMPRZ, VRBCALCIMPRZ, "
                                         "VRIMPOSTORZ, NRECFREDZ, CDIMPOSTO FROM REDZIMPOSTO "
                                         "WHERE CDFILIAL = ? AND CDCAIXA = ? AND DTREDUCAOZ >= ? AND DTREDUCAOZ < ? "
                                         "AND NRECFREDZ = ? ORDER BY CDIMPOSTO"),
                          {k.branch, k.register_, sqlDay(k.day), sqlDay(k.day.addDays(1)), k.ecf});
    return answerRows(ctx, q, layouts::cdsImposto());
}

QByteArray GetFormPag(ServiceContext& ctx, const Params& p)
{
    const ClosingKey k = closingKey(ctx, p, true);
    // TIPORECE is joined twice, as T for the payment form itself and as O for the one in
    // CDTPRECEORIG. The alias NMTPORIGEM is essential: the packet finds columns by name and takes
    // the first match, so two columns called NMTIPORECE could not be told apart.
    QSqlQuery q = sqlExec(ctx.db(),
                          QStringLiteral("SELECT F.CDFILIAL, F.CDCAIXA, F.DTREDUCAOZ, F.CDTIPORECE, F.VRFORMPGTORZ, "
                                         "T.NMTIPORECE, F.CDTPRECEORIG, O.NMTIPORECE AS NMTPORIGEM, F.NRECFREDZ "
                                         "FROM REDZFORMPAG F "
                                         "LEFT JOIN TIPORECE T ON T.CDTIPORECE = F.CDTIPORECE "
                                         "LEFT JOIN TIPORECE O ON O.CDTIPORECE = F.CDTPRECEORIG "
                                         "WHERE F.CDFILIAL = ? AND F.CDCAIXA = ? AND F.DTREDUCAOZ >= ? "
                                         "AND F.DTREDUCAOZ < ? AND F.NRECFREDZ = ? ORDER BY F.CDTIPORECE"),
                          {k.branch, k.register_, sqlDay(k.day), sqlDay(k.day.addDays(1)), k.ecf});
    return answerRows(ctx, q, layouts::cdsFormaPag());
}

QByteArray PesqCaixa(ServiceContext& ctx, const Params& p)
{
    const CodeList branches = branchCriterion(ctx, p.text(0));
    QString sql = QStringLiteral("SELECT CDCAIXA, NMCAIXA, CDFILIAL FROM CAIXA");
    QVariantList binds;
    // Only the number of codes shapes the SQL, one placeholder for each; the codes themselves are
    // bound. With all branches allowed there is no WHERE at all.
    if (!branches.all) {
        sql += QStringLiteral(" WHERE CDFILIAL IN ") + placeholders(int(branches.codes.size()));
        for (const QString& b : branches.codes)
            binds << b;
    }
    sql += QStringLiteral(" ORDER BY CDFILIAL, CDCAIXA");
    QSqlQuery q = sqlExec(ctx.db(), sql, binds);
    // Values are written here by position, not matched by name, so the calls below must follow the
    // field order of cdsPesqCaixa. The SELECT has another order, hence the indexes 0, 1 and 2 out
    // of turn.
    PacketWriter w(layouts::cdsPesqCaixa());
    while (q.next()) {
        const QString reg = q.value(0).toString();
        const QString branch = q.value(2).toString();
        w.beginRow();
        w.text(codes::Nao);   // IDMARCADO
        w.text(reg);
        w.text(q.value(1).toString());
        w.text(branch);
        // Register codes may repeat between branches, so the branch goes in front: "0001" and
        // "002" give "0001002".
        w.text(branch + reg);          // CHAVE: the register's pick key
        w.endRow();
    }
    ctx.setRows(w.rows());
    // A bound operator who asked for "T" gets the own branch back here.
    ctx.setByRefText(0, branches.text());
    return answerOk(w.finish());
}

// Every register of the branches the operator may see, with its closings of the month grouped
// by day: one row per register and day that has closings, one row with no day for a register
// without any. What a cell shows is the client's to decide (it knows today and the legend).
QByteArray GetMapaMes(ServiceContext& ctx, const Params& p)
{
    const QDate anyDay = zds::fromOleDate(p.oleDate(0)).date();
    if (!anyDay.isValid())
        throw ServiceError(QStringLiteral("Mês inválido."));
    // Any day stands for its month: 2024-02-17 gives the range from 2024-02-01 up to, but not
    // including, 2024-03-01.
    const QDate first(anyDay.year(), anyDay.month(), 1);
    const CodeList branches = branchCriterion(ctx, p.text(1));
    // The order must follow the question marks in the SQL text: six values for the CASE
    // expressions, two dates for the join, then the branch codes appended further down. A new
    // placeholder in the text needs its value at the same place here.
    QVariantList binds = {
        codes::StatusPendente, codes::Sim,           codes::StatusPendente, codes::Sim,
        codes::StatusAprovado, codes::StatusComErro, sqlDay(first),         sqlDay(first.addMonths(1))};
    // The month limits stand in the ON clause on purpose: in a WHERE they would remove the
    // registers without closings. COUNT(R.CDFILIAL) gives 0 for such a register, where COUNT(*)
    // would count its empty joined row as 1.
    QString sql =
        QStringLiteral("SELECT C.CDFILIAL, F.NMFILIAL, C.CDCAIXA, C.NMCAIXA, SUBSTR(R.DTREDUCAOZ, 1, 10) AS DIA, "
                       "COUNT(R.CDFILIAL), "
                       "SUM(CASE WHEN R.IDSTATUS = ? AND R.IDLIBERAPROV <> ? THEN 1 ELSE 0 END), "
                       "SUM(CASE WHEN R.IDSTATUS = ? AND R.IDLIBERAPROV = ? THEN 1 ELSE 0 END), "
                       "SUM(CASE WHEN R.IDSTATUS = ? THEN 1 ELSE 0 END), "
                       "SUM(CASE WHEN R.IDSTATUS = ? THEN 1 ELSE 0 END), "
                       "SUM(R.VRVENBRUREDZ), SUM(R.VRVENLIQREDZ) "
                       "FROM CAIXA C JOIN FILIAL F ON F.CDFILIAL = C.CDFILIAL "
                       "LEFT JOIN REDUCAOZ R ON R.CDFILIAL = C.CDFILIAL AND R.CDCAIXA = C.CDCAIXA "
                       "AND R.DTREDUCAOZ >= ? AND R.DTREDUCAOZ < ?");
    // This filter is on the CAIXA side, so it does not undo the LEFT JOIN.
    if (!branches.all) {
        sql += QStringLiteral(" WHERE C.CDFILIAL IN ") + placeholders(int(branches.codes.size()));
        for (const QString& b : branches.codes)
            binds << b;
    }
    // The first ten characters of DTREDUCAOZ are the day, so closings at different times of one
    // day fall into one group.
    sql += QStringLiteral(" GROUP BY C.CDFILIAL, F.NMFILIAL, C.CDCAIXA, C.NMCAIXA, SUBSTR(R.DTREDUCAOZ, 1, 10)"
                          " ORDER BY C.CDFILIAL, C.CDCAIXA, DIA");
    QSqlQuery q = sqlExec(ctx.db(), sql, binds);
    // With true the writer produces the whole ok answer, so finish() is returned without answerOk.
    PacketWriter w(layouts::cdsDiasCaixa(), true);
    while (q.next()) {
        w.beginRow();
        for (int c = 0; c < 4; ++c)
            w.text(q.value(c).toString());
        const QString day = q.value(4).toString();
        // No day means that the join found no closing for the register in this month.
        if (day.isEmpty())
            w.null();
        else
            w.date(QDate::fromString(day, Qt::ISODate));
        for (int c = 5; c < 12; ++c) {
            if (q.isNull(c))
                w.null();
            else
                w.number(q.value(c).toDouble());
        }
        w.endRow();
    }
    ctx.setRows(w.rows());
    ctx.setByRefText(1, branches.text());
    return w.finish();
}

// The number is how many parameters the method reads, and must change with it: five for a closing
// key without ECF, six with it, ten for the criteria of GetReducZ.
void registerReadingMethods(MethodTable& table)
{
    table.add(QStringLiteral("GetReducZ"), 10, GetReducZ);
    table.add(QStringLiteral("GetVenda"), 5, GetVenda);
    table.add(QStringLiteral("GetRecebe"), 5, GetRecebe);
    table.add(QStringLiteral("GetImposto"), 6, GetImposto);
    table.add(QStringLiteral("GetFormPag"), 6, GetFormPag);
    table.add(QStringLiteral("PesqCaixa"), 1, PesqCaixa);
    table.add(QStringLiteral("GetMapaMes"), 2, GetMapaMes);
}

} // namespace zel::server
