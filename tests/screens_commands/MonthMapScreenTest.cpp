// The month map opened from the approval screen: the cells show the closings' states for the
// month chosen, and a double-click on a choice of cells loads their closings into the
// approval screen through the filter confirmation's criteria.
#include "CommandsFixture.h"

#include "dataset/Table.h"
#include "kit/DBGrid.h"
#include "screens/Cli_zel97106.h"
#include "screens/Cli_zel97106_View.h"

#include <QAction>
#include <QDateEdit>
#include <QTest>
#include <QToolButton>

using namespace cmdtest;
using zel::data::DayState;

namespace {

class MonthMapScreen : public CommandsTest {
protected:
    // The map screen lives in its unit's globals, not in the fixture, so it is deleted here and
    // both globals are reset; otherwise the next test would find a dangling pointer and a flag
    // still set. Being the derived destructor, it runs before the base fixture's own members go.
    ~MonthMapScreen() override
    {
        delete Cli_zel97106::frmMapaMes;
        Cli_zel97106::frmMapaMes = nullptr;
        Cli_zel97106::boStCriado = false;
    }
    // Opens the map through the toolbar button, calls Activate directly and moves the month to
    // kDay's. Yields null when the click created no screen, so callers assert the result first.
    Cli_zel97106::TfrmMapaMes* openMap()
    {
        clickButton("sbtMapaMes");
        auto* map = Cli_zel97106::frmMapaMes;
        if (map) {
            map->Activate();
            map->edtMes()->setDate(kDay);
        }
        return map;
    }
    // Finds the register's row in the map by its code alone, ignoring the branch. The result is -1
    // when no row matches, which is not a valid row for cell() or cellRect().
    int registerIndex(const Cli_zel97106::TfrmMapaMes& map, const char* caixa) const
    {
        const auto& regs = map.map().registers();
        for (size_t i = 0; i < regs.size(); ++i)
            if (regs[i].register_ == QLatin1String(caixa))
                return int(i);
        return -1;
    }
};

TEST_F(MonthMapScreen, OpensFromTheToolbarAndTheMenuAndShowsTheMonthsStates)
{
    // One closing per state, each in its own register, so the day 1 column shows three different
    // states in three rows.
    Closing released = closing("001");
    Closing pending = unreleased(closing("002"));
    Closing approved = closing("003", "A");
    seed({released, pending, approved});
    open();
    auto* menu = screen_->findChild<QAction*>("mnuMapaMes");
    ASSERT_NE(menu, nullptr);
    auto* map = openMap();
    ASSERT_NE(map, nullptr);
    ASSERT_TRUE(dialogs_->boxes().empty()) << dialogs_->boxes()[0].text.toStdString();
    EXPECT_EQ(map->map().firstDay(), QDate(2024, 3, 1));
    const int r1 = registerIndex(*map, "001"), r2 = registerIndex(*map, "002"), r3 = registerIndex(*map, "003");
    ASSERT_GE(r1, 0);
    ASSERT_GE(r2, 0);
    ASSERT_GE(r3, 0);
    EXPECT_EQ(int(map->map().cell(r1, 1).state), int(DayState::Released));
    EXPECT_EQ(int(map->map().cell(r2, 1).state), int(DayState::Pending));
    EXPECT_EQ(int(map->map().cell(r3, 1).state), int(DayState::Approved));
    EXPECT_EQ(int(map->map().cell(r1, 2).state), int(DayState::Missing));   // March 2024 is past
    // The table beside the map and the counts per branch.
    EXPECT_EQ(map->cdsMapaMes()->recordCount(), int(map->map().registers().size()));
    EXPECT_EQ(map->cdsContagemMapa()->recordCount(), 1);
    EXPECT_TRUE(map->findChild<kit::TDBGrid*>("dbgContagem"));

    // The menu entry brings the same screen forward.
    menu->trigger();
    EXPECT_EQ(Cli_zel97106::frmMapaMes, map);
}

TEST_F(MonthMapScreen, DoubleClickOnChosenCellsLoadsTheirClosingsIntoTheApprovalScreen)
{
    Closing c1 = closing("001");
    Closing c2 = closing("002");
    // Register 002 gets a second closing one day later with its own counter. Picking day 2 of 002
    // must then leave out its day 1 closing as well as register 001.
    Closing c2next = closing("002");
    c2next.day = kDay.addDays(1);
    c2next.counter = QStringLiteral("000011");
    seed({c1, c2, c2next});
    open();
    auto* map = openMap();
    ASSERT_NE(map, nullptr);
    map->resize(900, 600);
    map->show();
    auto* view = map->grdMapaMes();
    ASSERT_EQ(view->objectName(), "grdMapaMes");
    const int r2 = registerIndex(*map, "002");
    ASSERT_GE(r2, 0);

    // One cell: register 002 on the 2nd.
    const QRect cell = view->cellRect(r2, 2);
    // The double-click is sent to viewport coordinates, so the cell must lie inside the visible
    // part; the resize and show above are there for that.
    ASSERT_TRUE(view->viewport()->rect().contains(cell.center()));
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    ASSERT_TRUE(dialogs_->boxes().empty()) << dialogs_->boxes()[0].text.toStdString();
    zds::Table* list = screen_->cdsReducaoZ();
    ASSERT_EQ(list->recordCount(), 1);
    list->first();
    EXPECT_EQ(list->asString("CDCAIXA"), "002");
    EXPECT_EQ(list->asDateTime("DTREDUCAOZ").date(), kDay.addDays(1));
    zds::Table* criteria = screen_->cdsGetREDZ();
    criteria->first();
    // Register criteria join branch and register code between underscores: 0001 and 002 give
    // _0001002_.
    EXPECT_EQ(criteria->asString("CDCAIXA"), "_0001002_");
    EXPECT_EQ(criteria->asString("CDFILIAL"), "_0001_");

    // A choice across registers and days: their registers, from the first day to the last.
    view->selectCell(registerIndex(*map, "001"), 1);
    // The third argument extends the choice from the first corner, so it spans registers 001 to
    // 002 and days 1 to 2. The seeded closings within it are 001 on day 1 and 002 on both days,
    // hence three rows.
    view->selectCell(r2, 2, true);
    QTest::keyClick(view, Qt::Key_Return);
    EXPECT_EQ(list->recordCount(), 3);
    EXPECT_TRUE(dialogs_->boxes().empty());
}

TEST_F(MonthMapScreen, TooltipOfACellGivesItsClosingsTotals)
{
    seed({closing("001")});
    open();
    auto* map = openMap();
    ASSERT_NE(map, nullptr);
    const int r1 = registerIndex(*map, "001");
    ASSERT_GE(r1, 0);
    // The text is asked of the map's model, so no hover has to be simulated.
    const QString tip = map->map().cellText(r1, 1);
    EXPECT_TRUE(tip.contains(QStringLiteral("Liberado para aprovação"))) << tip.toStdString();
    EXPECT_TRUE(tip.contains(QStringLiteral("Venda bruta")));
}

}   // namespace
