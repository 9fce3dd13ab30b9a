// The check report, the filter (button, menu, Ctrl+L), the re-accounting slot and the menu
// entries that run the toolbar's commands and follow their buttons.
#include "CommandsFixture.h"

#include "dataset/Table.h"
#include "kit/DBGrid.h"
#include "kit/Errors.h"

#include <QAction>
#include <QApplication>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

using namespace cmdtest;

namespace {

// Shared by the tests below: 001 is pending and 002 is approved, so moving between the two changes
// which commands are offered.
const Closing p1 = closing("001");
const Closing a2 = closing("002", "A");

TEST_F(CommandsTest, CheckReportOpensForTheCurrentApprovedClosing)
{
    seed({p1, a2});
    open();
    load();
    // Marks the end of the calls made by loading, so that callsSince(from) sees those of the
    // command alone.
    const size_t from = transport_->calls.size();

    moveTo(a2);
    clickButton("sbtConfRedZ");

    // The report is modal; the click returns because the driver rejects the dialog after noting
    // its name.
    EXPECT_EQ(modals_.names(), std::vector<QString>{"frmRelContRedZ"});
    EXPECT_TRUE(callsSince(from).empty());
    EXPECT_TRUE(dialogs_->boxes().empty());
    EXPECT_EQ(screen_->cdsReducaoZ()->recNo(), rowOf(a2));   // the report reads this closing
}

TEST_F(CommandsTest, FilterOpensFromItsButtonItsMenuEntryAndCtrlL)
{
    seed({p1});
    open();
    load();
    auto* mnuFiltro = screen_->findChild<QAction*>("mnuFiltro");
    ASSERT_NE(mnuFiltro, nullptr);
    EXPECT_EQ(mnuFiltro->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_L));

    clickButton("sbtFiltro");
    mnuFiltro->trigger();
    screen_->resize(1024, 700);
    screen_->show();
    QApplication::setActiveWindow(screen_);
    // Qt delivers a window's shortcut while that window is active, so the key is not sent before
    // the activation has arrived.
    ASSERT_TRUE(QTest::qWaitForWindowActive(screen_));
    QTest::keyClick(screen_->dbgReducZ(), Qt::Key_L, Qt::ControlModifier);

    // Button, menu entry and shortcut each opened the dialog once, and each was rejected before
    // the next route was tried.
    EXPECT_EQ(modals_.names(), (std::vector<QString>{"frmFiltAprRedcZ", "frmFiltAprRedcZ", "frmFiltAprRedcZ"}));
    EXPECT_TRUE(dialogs_->boxes().empty());

    // Where the filter is not offered, Ctrl+L does nothing.
    modals_.clear();
    screen_->pgcReducZ()->setCurrentWidget(screen_->tshImposto());
    ASSERT_FALSE(mnuFiltro->isEnabled());
    QTest::keyClick(screen_->dbgImposto(), Qt::Key_L, Qt::ControlModifier);
    EXPECT_TRUE(modals_.opened.empty());
}

TEST_F(CommandsTest, ReaccountingIsNeverOfferedAndDoesNothing)
{
    seed({p1, a2});
    open();
    load();
    auto* b = screen_->findChild<QToolButton*>("sbtContabilizar");
    auto* m = screen_->findChild<QAction*>("mnuContabilizar");
    ASSERT_NE(b, nullptr);
    ASSERT_NE(m, nullptr);
    // Tried on a pending and on an approved closing, since the other commands' offers depend on
    // the current row.
    for (const Closing& z : {p1, a2}) {
        moveTo(z);
        EXPECT_TRUE(b->isHidden());
        EXPECT_FALSE(b->isEnabled());
        EXPECT_FALSE(m->isVisible());
        EXPECT_FALSE(m->isEnabled());
    }
    const size_t from = transport_->calls.size();
    // The slot is called directly because the button is hidden and disabled and so cannot be
    // clicked.
    kit::runGuarded([&] { screen_->sbtContabilizarClick(); });
    EXPECT_TRUE(callsSince(from).empty());
    EXPECT_TRUE(dialogs_->boxes().empty());
    EXPECT_TRUE(modals_.opened.empty());
}

// Each menu entry is enabled exactly while its button is, and runs the button's command.
TEST_F(CommandsTest, MenuEntriesFollowAndRunTheirButtons)
{
    seed({p1, a2});
    open();
    const std::pair<const char*, const char*> pairs[] = {
        {"mnuAprovar", "sbtAprovar"}, {"mnuCancRedZ", "sbtCancRedZ"}, {"mnuFiltro", "sbtFiltro"},
        {"mnuPreValidar", "sbtPreAprovar"}, {"mnuContabilizar", "sbtContabilizar"}};
    // Compares enabled states only. It is run again after each change of list, row or tab, and the
    // text passed in names that situation in a failure.
    auto checkMirrors = [&](const char* where) {
        for (auto [menu, button] : pairs)
            EXPECT_EQ(screen_->findChild<QAction*>(menu)->isEnabled(),
                      screen_->findChild<QToolButton*>(button)->isEnabled())
                << menu << " " << where;
    };
    checkMirrors("empty list");
    EXPECT_FALSE(screen_->findChild<QAction*>("mnuPreValidar")->isEnabled());
    load();
    moveTo(p1);
    checkMirrors("pending closing");
    moveTo(a2);
    checkMirrors("approved closing");
    screen_->pgcReducZ()->setCurrentWidget(screen_->tshImposto());
    checkMirrors("taxes tab");
    EXPECT_FALSE(screen_->findChild<QAction*>("mnuPreValidar")->isEnabled());
    screen_->pgcReducZ()->setCurrentWidget(screen_->tshFolhaDados());

    // Nothing marked: each entry gets its button's refusal.
    const std::pair<const char*, const char*> runs[] = {
        {"mnuAprovar", "Não há ReduçãoZ/Cupom marcadas para realizar a aprovação."},
        {"mnuCancRedZ", "Não há ReduçãoZ/Cupom marcadas para realizar o cancelamento."},
        {"mnuPreValidar", "Não existem cupons marcados para realizar a validação."}};
    for (auto [menu, text] : runs) {
        dialogs_->clear();
        // Approval is tried on the pending closing and the other two commands on the approved one.
        // The assert below makes sure the entry is enabled there, because trigger() on a disabled
        // action does nothing and the expected text would then be absent for the wrong reason.
        moveTo(QLatin1String(menu) == "mnuAprovar" ? p1 : a2);
        QAction* a = screen_->findChild<QAction*>(menu);
        ASSERT_TRUE(a->isEnabled()) << menu;
        a->trigger();
        EXPECT_EQ(boxTexts(), QStringList{QString::fromUtf8(text)}) << menu;
    }
    dialogs_->clear();
    moveTo(a2);
    screen_->findChild<QAction*>("mnuConfRedZ")->trigger();
    // The driver's list is not cleared in this test, so holding the report alone also shows that
    // none of the three refusals above opened a modal screen.
    EXPECT_EQ(modals_.names(), std::vector<QString>{"frmRelContRedZ"});
    // The entry is not shown, yet triggering it ran the report.
    EXPECT_FALSE(screen_->findChild<QAction*>("mnuConfRedZ")->isVisible());
}

} // namespace
