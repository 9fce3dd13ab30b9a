// The fiscal printer's electronic file: one closing per Z reduction, with its counters, its
// partial totals as tax lines and the grand total carried on from the day before.

#include "ImportCase.h"

#include <QFile>

using namespace importtest;
using namespace zel::server::import;

namespace {

QByteArray fixture()
{
    QFile f(QStringLiteral(ZEL_IMPORT_FIXTURES "/ecf-zl0101.txt"));
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("fixture ecf-zl0101.txt missing");
    return f.readAll();
}

}   // namespace

class PrinterFile : public ImportCase {};

TEST_P(PrinterFile, EachZReductionBecomesTheClosingOfItsDay)
{
    if (!server)
        return;
    const ImportSummary s = import({{"ecf.txt", fixture()}});
    ASSERT_EQ(s.refused, 0) << refusals(s).toStdString();
    EXPECT_EQ(s.documents, 3);
    EXPECT_EQ(s.closingsCreated, 3);
    // day | CRZ | CRO | grand total | gross | cancellations | discounts | net | ST | exempt | not taxed
    const QStringList z = row(QStringLiteral(
        "SELECT SUBSTR(DTREDUCAOZ, 1, 10), NRECFREDZ, NRREDREDZ, NRREINIREDZ, VRGTREDZ, VRVENBRUREDZ, VRTOTCANREDZ, "
        "VRTOTDESREDZ, VRVENLIQREDZ, VRSTRIBREDZ, VRISENCREDZ, VRNINCIDREDZ, IDORIGEMREDZ, NRSERIEREDZ FROM REDUCAOZ "
        "WHERE CDFILIAL = '0001' AND CDCAIXA = '003' ORDER BY DTREDUCAOZ"));
    ASSERT_EQ(z.size(), 3 * 14);
    QStringList days;
    for (int i = 0; i < 3; ++i) {
        QStringList d;
        for (int c = 0; c < 14; ++c)
            d << (c >= 4 && c <= 11 ? QString::number(z[i * 14 + c].toDouble(), 'f', 2) : z[i * 14 + c]);
        days << d.join(QLatin1Char('|'));
    }
    EXPECT_EQ(days[0],
              QStringLiteral("2026-12-14|0000000001|000100|000003|420.00|420.00|15.00|5.00|400.00|50.00|30.00|20.00|"
                             "IMP|ZL010100000000000001"));
    EXPECT_EQ(days[1],
              QStringLiteral("2026-12-15|0000000001|000101|000003|740.00|320.00|0.00|10.00|310.00|10.00|0.00|0.00|"
                             "IMP|ZL010100000000000001"));
    // The 16th's Z reduction is missing: the counter jumps (the pre-validation's RZ03 finds it).
    EXPECT_EQ(days[2],
              QStringLiteral("2026-12-17|0000000001|000103|000003|940.00|200.00|0.00|0.00|200.00|0.00|0.00|0.00|"
                             "IMP|ZL010100000000000001"));
    QStringList taxes =
        row(QStringLiteral("SELECT SGIMPOSTO, VRALIQIMPRZ, VRBCALCIMPRZ, VRIMPOSTORZ FROM REDZIMPOSTO WHERE "
                           "CDCAIXA = '003' AND DTREDUCAOZ = '2026-12-14T00:00:00.000' ORDER BY CDIMPOSTO"));
    for (QString& t : taxes)
        if (t != QLatin1String("ICMS"))
            t = QString::number(t.toDouble(), 'f', 2);
    EXPECT_EQ(taxes.join(QLatin1Char('|')), QStringLiteral("ICMS|18.00|200.00|36.00|ICMS|7.00|100.00|7.00"));
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM PEDIDOVENDA")), QStringLiteral("0"));
    // Payments (R07) go to the Z reduction whose COO follows theirs; a reversal comes off.
    QStringList pays =
        row(QStringLiteral("SELECT SUBSTR(DTREDUCAOZ, 1, 10), CDTIPORECE, VRFORMPGTORZ FROM REDZFORMPAG WHERE "
                           "CDCAIXA = '003' ORDER BY DTREDUCAOZ, CDTIPORECE"));
    for (qsizetype i = 2; i < pays.size(); i += 3)
        pays[i] = QString::number(pays[i].toDouble(), 'f', 2);
    EXPECT_EQ(pays.join(QLatin1Char('|')), QStringLiteral("2026-12-14|001|300.00|2026-12-14|002|100.00|"
                                                          "2026-12-15|004|310.00|2026-12-17|003|200.00"));

    // The same file again: nothing changes.
    const QStringList before = everything();
    const ImportSummary again = import({{"copia.txt", fixture()}});
    EXPECT_EQ(again.closingsUnchanged, 3);
    EXPECT_EQ(everything(), before);
}

TEST_P(PrinterFile, APrinterNoRegisterHasIsRefused)
{
    if (!server)
        return;
    server->exec(QStringLiteral("UPDATE CAIXA SET NRSERIEECF = NULL"));
    const ImportSummary s = import({{"ecf.txt", fixture()}});
    EXPECT_EQ(s.refused, 3);
    ASSERT_FALSE(s.refusals.empty());
    EXPECT_EQ(s.refusals[0].reason,
              QStringLiteral("ECF de série ZL010100000000000001 não corresponde a nenhum caixa cadastrado."));
    EXPECT_TRUE(s.refusals[0].document.startsWith(QStringLiteral("Redução Z CRZ 000100")));
}

ZEL_ON_BOTH_DATABASES(PrinterFile);
