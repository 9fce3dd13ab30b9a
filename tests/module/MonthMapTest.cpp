// The month map without widgets: the state of each cell (the furthest from done wins, days
// from today on are not due), the counts per branch, the map as text, and the criteria a
// choice of cells gives.
#include "data/MonthMap.h"
#include "layouts/Layouts.h"
#include "RowPackets.h"

#include <gtest/gtest.h>

using zel::data::DayState;
using zel::data::MonthMap;

namespace {

const QDate kMonth(2026, 11, 1);   // 30 days
// Splits the month into days 1 to 19, which are past, and days 20 to 30, which are not yet due: 19
// + 11 = 30. The expected counts below rest on this split.
const QDate kToday(2026, 11, 20);

// The counts follow the order total, pending, released, approved, with error. The net value is
// always 5 below the gross, so 100 gives 95.
QVariantMap day(const char* branch, const char* reg, int d, int n, int pend, int lib, int aprov, int erro,
                double gross = 100)
{
    return {{"CDFILIAL", branch},
            {"NMFILIAL", QStringLiteral("Loja %1").arg(branch)},
            {"CDCAIXA", reg},
            {"NMCAIXA", QStringLiteral("Caixa %1").arg(reg)},
            {"DTDIA", QDate(2026, 11, d)},
            {"QTFECH", n},
            {"QTPEND", pend},
            {"QTLIBER", lib},
            {"QTAPROV", aprov},
            {"QTERRO", erro},
            {"VRVENBRUREDZ", gross},
            {"VRVENLIQREDZ", gross - 5}};
}

// Only the register's keys and names are given; the day and the counts are left out. The register
// then still gets its line in the map although it has no closing.
QVariantMap noClosings(const char* branch, const char* reg)
{
    return {{"CDFILIAL", branch},
            {"NMFILIAL", QStringLiteral("Loja %1").arg(branch)},
            {"CDCAIXA", reg},
            {"NMCAIXA", QStringLiteral("Caixa %1").arg(reg)}};
}

// The rows go through a packet into a table with the layout's own field definitions, so the map
// reads them as typed fields. The map gets 10 November, nine days after kMonth, which shows that a
// day inside the month is enough to name it.
MonthMap mapOf(const std::vector<QVariantMap>& rows, const QDate& today = kToday)
{
    zds::Table answer;
    answer.setFieldDefs(zel::data::layouts::cdsDiasCaixa());
    answer.setData(zeltest::rowPacket(zel::data::layouts::cdsDiasCaixa(), rows));
    return MonthMap(answer, kMonth.addDays(9), today);
}

}   // namespace

struct CellCase {
    const char* name;
    QVariantMap row;   // the day's counts (day 5 of register 0001/001)
    DayState expected;
};

class MonthMapCell : public testing::TestWithParam<CellCase> {};

TEST_P(MonthMapCell, TheFurthestFromDoneDecides)
{
    const MonthMap m = mapOf({GetParam().row});
    ASSERT_EQ(m.registers().size(), 1u);
    // Compared as numbers so that a failure prints readable values for the enum.
    EXPECT_EQ(int(m.cell(0, 5).state), int(GetParam().expected));
}

// The mixed cases fix the ranking: pending before released, released before error, error before
// approved. One pending beside two approved closings gives Pending, so the rank decides and not
// the larger count.
INSTANTIATE_TEST_SUITE_P(
    States, MonthMapCell,
    testing::Values(CellCase {"Pending", day("0001", "001", 5, 1, 1, 0, 0, 0), DayState::Pending},
                    CellCase {"Released", day("0001", "001", 5, 1, 0, 1, 0, 0), DayState::Released},
                    CellCase {"Approved", day("0001", "001", 5, 1, 0, 0, 1, 0), DayState::Approved},
                    CellCase {"WithError", day("0001", "001", 5, 1, 0, 0, 0, 1), DayState::ApprovedWithError},
                    CellCase {"PendingBesideApproved", day("0001", "001", 5, 3, 1, 0, 2, 0), DayState::Pending},
                    CellCase {"ReleasedBesideError", day("0001", "001", 5, 2, 0, 1, 0, 1), DayState::Released},
                    CellCase {"ErrorBesideApproved", day("0001", "001", 5, 2, 0, 0, 1, 1),
                              DayState::ApprovedWithError}),
    [](const testing::TestParamInfo<CellCase>& i) { return std::string(i.param.name); });

TEST(MonthMap, DaysWithoutClosingAreMissingBeforeTodayAndNotDueFromTodayOn)
{
    // Register 0 has a closing on day 20, which is today, and register 1 has none at all. The same
    // day therefore shows both outcomes: Pending for the first and Future for the second.
    const MonthMap m = mapOf({day("0001", "001", 20, 1, 1, 0, 0, 0), noClosings("0001", "002")});
    ASSERT_EQ(m.registers().size(), 2u);
    EXPECT_EQ(m.dayCount(), 30);
    EXPECT_EQ(int(m.cell(0, 19).state), int(DayState::Missing));
    EXPECT_EQ(int(m.cell(0, 20).state), int(DayState::Pending));   // today's closing shows its state
    EXPECT_EQ(int(m.cell(0, 21).state), int(DayState::Future));
    EXPECT_EQ(int(m.cell(1, 1).state), int(DayState::Missing));
    EXPECT_EQ(int(m.cell(1, 20).state), int(DayState::Future));

    // A month wholly past: every empty day is missing.
    const MonthMap past = mapOf({noClosings("0001", "001")}, QDate(2027, 1, 5));
    for (int d = 1; d <= 30; ++d)
        EXPECT_EQ(int(past.cell(0, d).state), int(DayState::Missing)) << d;
}

TEST(MonthMap, CountsPerBranchAndTheOldestPendingDay)
{
    const MonthMap m =
        mapOf({day("0001", "001", 3, 1, 1, 0, 0, 0), day("0001", "001", 4, 1, 0, 0, 1, 0),
               day("0001", "002", 2, 1, 1, 0, 0, 0), day("0002", "001", 7, 1, 0, 1, 0, 0), noClosings("0003", "001")});
    ASSERT_EQ(m.branches().size(), 3u);
    const auto& b1 = m.branches()[0];
    EXPECT_EQ(b1.branch, "0001");
    EXPECT_EQ(b1.registers, 2);
    // One pending day comes from each register: day 3 of 001 and day 2 of 002.
    EXPECT_EQ(b1.cells[size_t(DayState::Pending)], 2);
    EXPECT_EQ(b1.cells[size_t(DayState::Approved)], 1);
    // 19 past days per register (1..19), less the three with closings.
    EXPECT_EQ(b1.cells[size_t(DayState::Missing)], 2 * 19 - 3);
    // Days 20 to 30 make 11 for each register, so 22 for the branch.
    EXPECT_EQ(b1.cells[size_t(DayState::Future)], 2 * 11);
    // The oldest pending day belongs to the second register, although the row for day 3 comes
    // earlier in the answer, so the dates have to be compared across the whole branch.
    EXPECT_EQ(b1.oldestPending, QDate(2026, 11, 2));
    EXPECT_EQ(m.branches()[1].cells[size_t(DayState::Released)], 1);
    // A released closing does not count as pending, so this branch has no oldest pending day and
    // the date stays invalid.
    EXPECT_FALSE(m.branches()[1].oldestPending.isValid());
    EXPECT_EQ(m.branches()[2].cells[size_t(DayState::Missing)], 19);
}

TEST(MonthMap, TableHasARowPerRegisterWithTheStateMarks)
{
    const MonthMap m = mapOf({day("0001", "001", 3, 2, 1, 0, 1, 0), noClosings("0002", "001")});
    zds::Table t;
    t.setFieldDefs(zel::data::layouts::cdsMapaMes());
    t.createDataSet();
    m.fillTable(t);
    ASSERT_EQ(t.recordCount(), 2);
    t.first();
    // "F" marks a past day without closing and "P" a pending one, while a day that is not due
    // stays blank, as D20 does.
    EXPECT_EQ(t.asString("D01"), "F");
    EXPECT_EQ(t.asString("D03"), "P");
    EXPECT_EQ(t.asString("D20"), "");
    EXPECT_EQ(t.asString("D31"), "");   // November has no 31st
    // 19 past days less day 3, which has closings, leaves 18.
    EXPECT_EQ(t.asFloat("QTSEMFECH"), 18.0);
    EXPECT_EQ(t.asFloat("QTPEND"), 1.0);

    zds::Table counts;
    counts.setFieldDefs(zel::data::layouts::cdsContagemMapa());
    counts.createDataSet();
    m.fillCounts(counts);
    // The counts table holds one row for each branch, and the two registers here belong to
    // different branches.
    ASSERT_EQ(counts.recordCount(), 2);
    counts.first();
    EXPECT_EQ(counts.value("DTPENDMAISANTIGA").toDate(), QDate(2026, 11, 3));
}

TEST(MonthMap, TooltipGivesTheClosingsAndTheirTotals)
{
    // Two closings, one pending and one approved, with a gross of 1234.5. The text must show the
    // amount with a point for thousands and a comma for decimals, which gives "R$ 1.234,50".
    const MonthMap m = mapOf({day("0001", "001", 3, 2, 1, 0, 1, 0, 1234.5)});
    const QString text = m.cellText(0, 3);
    EXPECT_TRUE(text.contains(QStringLiteral("03/11/2026"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Pendente")));
    EXPECT_TRUE(text.contains(QStringLiteral("1 pendentes, 1 aprovados")));
    EXPECT_TRUE(text.contains(QStringLiteral("R$ 1.234,50")));
    EXPECT_FALSE(m.cellText(0, 4).contains(QStringLiteral("Fechamentos")));
}

TEST(MonthMap, ChosenCellsGiveTheirRegistersAndTheDaysBetween)
{
    const MonthMap m = mapOf({noClosings("0001", "001"), noClosings("0001", "002"), noClosings("0002", "001")});
    // A cell is a register's index and a day. Register 0 is chosen twice but is listed once, and
    // register 1 stays out although it lies between the chosen ones. The days 12, 3 and 5 give the
    // span from 3 to 12, whatever order they were chosen in.
    const auto c = m.criteriaOf({{0, 12}, {2, 3}, {0, 5}});
    EXPECT_EQ(c.filial, "_0001__0002_");
    // Each entry joins branch and register, because register 001 exists in both branches and would
    // be ambiguous alone.
    EXPECT_EQ(c.caixa, "_0001001__0002001_");
    EXPECT_EQ(c.first, QDate(2026, 11, 3));
    EXPECT_EQ(c.last, QDate(2026, 11, 12));
    // Nothing chosen, or cells outside the map: no criteria.
    EXPECT_FALSE(m.criteriaOf({}).first.isValid());
    // Register index 7 is beyond the three registers, and day 31 is beyond the 30 days of
    // November.
    EXPECT_FALSE(m.criteriaOf({{7, 1}, {0, 31}}).first.isValid());
}
