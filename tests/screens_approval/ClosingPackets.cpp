/*
 * Builds the byte packets that stand in for server replies in the approval screen tests. Each
 * public function picks a field layout and hands packetOf a callback that fills one row at a time;
 * packetOf owns the temporary table and returns its serialized data. Closings, whether listed by
 * the caller or generated in bulk, all go through fillClosing, so they share the same fixed
 * amounts and differ only in what Closing and the row index supply. Nothing is kept between calls.
 */
#include "ClosingPackets.h"

#include "dataset/Table.h"
#include "layouts/Layouts.h"

#include <functional>

namespace approvaltest {

namespace {

// Calls fill once per row, between append and post, so a callback only sets values and must not
// post. It runs before packetOf returns, which lets callers capture their arguments by reference.
// With zero rows the result is a packet with the layout alone.
QByteArray packetOf(zel::data::layouts::Fields fields, int rows,
                    const std::function<void(zds::Table&, int)>& fill)
{
    zds::Table t;
    t.setFieldDefs(std::move(fields));
    t.createDataSet();
    for (int i = 0; i < rows; ++i) {
        t.append();
        fill(t, i);
        t.post();
    }
    // Merging comes before data() so that the rows travel as loaded records and not as pending
    // inserts.
    t.mergeChangeLog();
    return t.data();
}

QDateTime at(const QDate& d) { return QDateTime(d, QTime(0, 0), Qt::UTC); }

// The index i keeps the counters distinct: row 0 covers coupons 5000 to 5039 and row 1 covers 5040
// to 5079, so ranges never overlap.
void fillClosing(zds::Table& t, const Closing& c, int i)
{
    auto set = [&](const char* f, const QVariant& v) { t.setValue(QString::fromLatin1(f), v); };
    set("IDCHECK", QString());
    set("IDSTATUS", c.status);
    set("CDFILIAL", c.filial);
    set("CDCAIXA", c.caixa);
    set("NRECFREDZ", c.ecf);
    set("DTREDUCAOZ", at(c.data));
    set("NRREINIREDZ", QStringLiteral("1"));
    set("NRREDREDZ", QString::number(100 + i));
    set("NRLEITREDZ", QString::number(10 + i));
    set("NRGERCNFREDZ", QStringLiteral("3"));
    set("NRCANCFREDZ", QStringLiteral("2"));
    set("NRPRIMCFREDZ", QString::number(5000 + i * 40));
    set("NRULTCFREDZ", QString::number(5039 + i * 40));
    set("VRGTREDZ", 152340.75 + i);
    // Skipping the call leaves the field unset, which is different from storing 0.0.
    if (!c.nullVendaBruta)
        set("VRVENBRUREDZ", 2340.5);
    set("VRISSREDZ", 0.0);
    set("VRTOTCANREDZ", 12.9);
    set("VRTOTDESREDZ", 5.0);
    set("VRVENLIQREDZ", 2322.6);
    set("VRTOTACRREDZ", 0.0);
    set("IDORIGEMREDZ", c.origem);
    set("NRSERIEREDZ", QStringLiteral("BE0909SC95581122334"));
    // Only a null string leaves the mark unset; an empty but non-null one would be stored.
    if (!c.marcado.isNull())
        set("STMARCADO", c.marcado);
    set("CDOPERADOR", QStringLiteral("OPER02"));
    set("IDLIBERAPROV", c.liberado);
    set("CDOPERLIBERCUPOM", c.operLiber);
    // A pending closing gets no closing time; any other status gets 09:30 UTC on the day after its
    // date.
    if (c.status != QLatin1String("P"))
        set("DTFECHCUPOM", QDateTime(c.data.addDays(1), QTime(9, 30), Qt::UTC));
    set("IDAPROVEXTEMP", c.extemp);
    set("DTREFPERIODO", at(QDate(c.data.year(), c.data.month(), 1)));
}

} // namespace

QByteArray closingsPacket(const std::vector<Closing>& rows)
{
    return packetOf(zel::data::layouts::cdsReducaoZ(), int(rows.size()),
                    [&](zds::Table& t, int i) { fillClosing(t, rows[size_t(i)], i); });
}

QByteArray manyClosingsPacket(int n)
{
    // As a chain's list comes back: by branch, register and date. A register is a fiscal
    // printer or an NFC-e / SAT point; older days are approved (a few with errors), the most
    // recent ones pending, some of them released.
    const int registers = 12, branches = 40;
    // Rounds up to the days needed for n rows at 480 a day, with a minimum of one. For n = 1000
    // this is 1479 / 480 = 3, and the rounding keeps branch below 40.
    const int days = qMax(1, (n + branches * registers - 1) / (branches * registers));
    static const char* origins[] = {"IMP", "NFCE", "SAT", "IMP", "KOR", "NFCE", "VSK", "IMP"};
    return packetOf(zel::data::layouts::cdsReducaoZ(), n, [&](zds::Table& t, int i) {
        // The day runs fastest, then the register, then the branch, which yields the sort order
        // directly. With 3 days, row 40 is day 1, register 1, branch 1, so branch 0002, register
        // 002, on 2 January 2026.
        const int day = i % days, reg = (i / days) % registers, branch = i / (days * registers);
        Closing c;
        c.filial = QStringLiteral("%1").arg(1 + branch, 4, 10, QLatin1Char('0'));
        c.caixa = QStringLiteral("%1").arg(1 + reg, 3, 10, QLatin1Char('0'));
        c.ecf = QStringLiteral("ECF%1%2").arg(1 + branch, 4, 10, QLatin1Char('0')).arg(1 + reg, 3, 10, QLatin1Char('0'));
        c.data = QDate(2026, 1, 1).addDays(day);
        c.origem = QString::fromLatin1(origins[(branch + reg) % 8]);
        // Integer division: 3 days give 24 / 10 = 2, so days 0 and 1 are old and day 2 is pending.
        // A single day gives 0, leaving every row pending.
        const bool old = day < days * 8 / 10;
        c.status = old ? (day % 23 == 5 ? QStringLiteral("E") : QStringLiteral("A")) : QStringLiteral("P");
        c.liberado = (old || day % 3 == 0) ? QStringLiteral("S") : QStringLiteral("N");
        fillClosing(t, c, i);
    });
}

QByteArray taxesPacket(const QString& sigla, double valor)
{
    return packetOf(zel::data::layouts::cdsImposto(), 1, [&](zds::Table& t, int) {
        t.setValue(QStringLiteral("CDFILIAL"), QStringLiteral("0001"));
        t.setValue(QStringLiteral("SGIMPOSTO"), sigla);
        t.setValue(QStringLiteral("VRALIQIMPRZ"), 18.0);
        t.setValue(QStringLiteral("VRBCALCIMPRZ"), valor);
        // The factor repeats the 18.0 rate set above, so change both together; a valor of 200
        // gives a tax of 36.
        t.setValue(QStringLiteral("VRIMPOSTORZ"), valor * 0.18);
    });
}

QByteArray paymentsPacket(const QString& nome)
{
    return packetOf(zel::data::layouts::cdsFormaPag(), 1, [&](zds::Table& t, int) {
        t.setValue(QStringLiteral("CDTIPORECE"), QStringLiteral("001"));
        t.setValue(QStringLiteral("VRFORMPGTORZ"), 100.0);
        t.setValue(QStringLiteral("NMTIPORECE"), nome);
    });
}

QByteArray salesPacket(const QString& situ, const QString& tipo, const QString& chave)
{
    return packetOf(zel::data::layouts::cdsPedidoVenda(), 1, [&](zds::Table& t, int) {
        t.setValue(QStringLiteral("NRSEQVENDA"), QStringLiteral("0000000001"));
        t.setValue(QStringLiteral("IDSITUVENDA"), situ);
        t.setValue(QStringLiteral("IDTIPOVENDA"), tipo);
        t.setValue(QStringLiteral("NRACESSONFCE"), chave);
        t.setValue(QStringLiteral("TXOBSVENDA"), QStringLiteral("Entrega pela manhã"));
    });
}

QByteArray receiptsPacket(const QString& nome)
{
    return packetOf(zel::data::layouts::cdsTipoRece(), 1, [&](zds::Table& t, int) {
        t.setValue(QStringLiteral("NMTIPORECE"), nome);
        t.setValue(QStringLiteral("CDTIPORECE"), QStringLiteral("002"));
        t.setValue(QStringLiteral("VRMOVIVEND"), 1234.5);
    });
}

} // namespace approvaltest
