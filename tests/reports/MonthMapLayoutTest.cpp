// The month map's print: the map screen's table under its month, a line per register with
// a letter per day, grouped by branch with the counts of each state, on a landscape page.
#include "ReportsTest.h"

#include "data/MonthMap.h"
#include "layouts/Layouts.h"
#include "reports/ReportError.h"
#include "RowPackets.h"

namespace {

QVariantMap day(const char* branch, const char* reg, int d, int pend, int aprov)
{
    return {{"CDFILIAL", branch},
            {"NMFILIAL", QStringLiteral("Loja %1").arg(branch)},
            {"CDCAIXA", reg},
            {"NMCAIXA", QStringLiteral("Caixa %1").arg(reg)},
            {"DTDIA", QDate(2024, 3, d)},
            {"QTFECH", pend + aprov},
            {"QTPEND", pend},
            {"QTLIBER", 0},
            {"QTAPROV", aprov},
            {"QTERRO", 0}};
}

}   // namespace

TEST(ReportMonthMapLayout, RegistersByDayGroupedByBranchWithTheirCounts)
{
    zds::Table answer;
    answer.setFieldDefs(zel::data::layouts::cdsDiasCaixa());
    answer.setData(zeltest::rowPacket(zel::data::layouts::cdsDiasCaixa(),
                                      {day("0001", "001", 1, 0, 1), day("0001", "001", 2, 1, 0),
                                       day("0001", "002", 1, 0, 1), day("0002", "001", 3, 1, 0)}));
    const zel::data::MonthMap map(answer, QDate(2024, 3, 1), QDate(2024, 4, 1));
    zds::Table rows(QStringLiteral("cdsMapaMes"));
    rows.setFieldDefs(zel::data::layouts::cdsMapaMes());
    rows.createDataSet();
    map.fillTable(rows);
    auto heading =
        reptest::table(QStringLiteral("cdsCabMapa"), {QStringLiteral("DSMES")}, {{QStringLiteral("Março de 2024")}});

    const QString file =
        QCoreApplication::applicationDirPath() + QStringLiteral("/reports/ZEL97106/01-mapa-do-mes.xml");
    const zrep::Layout layout = zrep::readLayoutFile(file);
    EXPECT_EQ(layout.orientation, zrep::Orientation::Landscape);
    const zrep::Report r(layout, reptest::context({{"dtsMapaMes", &rows}, {"dtsCabMapa", heading.get()}}));
    const QString text = reptest::allTexts(r).join(' ');
    // The counts of the printed columns total under them; the others beside their labels.
    EXPECT_TRUE(reptest::inOrder(text, {"Mapa do Mês", "Março de 2024", "Filial 0001 - Loja 0001", "001 - Caixa 001",
                                        "A", "P", "F", "29 1", "002 - Caixa 002", "30 0", "Aprovados: 2", "59 1",
                                        "Filial 0002 - Loja 0002", "30 1", "Aprovados: 0", "30 1",
                                        "Sem fechamento: 89", "Pendentes: 2", "Aprovados: 2", "Caixas: 3", "Legenda"}))
        << text.toStdString();
    // Every day's title prints whole.
    EXPECT_FALSE(text.contains(QStringLiteral("…"))) << text.toStdString();
}
