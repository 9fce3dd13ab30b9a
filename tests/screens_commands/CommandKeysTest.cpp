// Ctrl+L on a real display (the test kit's private Xvfb; offscreen, shortcuts and activation
// behave differently): it opens the filter where the filter is offered, and only there.
#include "CommandsFixture.h"
#include "XvfbDisplay.h"

#include "kit/DBGrid.h"

#include <QAction>
#include <QApplication>
#include <QTabWidget>
#include <QTest>

using namespace cmdtest;

namespace {

TEST_F(CommandsTest, CtrlLOpensTheFilterOnARealDisplay)
{
    ZEL_REQUIRE_X11();
    seed({closing("001")});
    open();
    load();
    screen_->resize(1024, 700);
    screen_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(screen_));
    screen_->activateWindow();   // no window manager on the display to do it
    ASSERT_TRUE(QTest::qWaitForWindowActive(screen_));
    screen_->dbgReducZ()->setFocus();

    // Through the window system: the X server gives the key to the focus widget.
    QTest::keyClick(screen_->windowHandle(), Qt::Key_L, Qt::ControlModifier);
    QApplication::processEvents();
    EXPECT_EQ(modals_.names(), std::vector<QString>{"frmFiltAprRedcZ"});

    modals_.clear();
    screen_->pgcReducZ()->setCurrentWidget(screen_->tshImposto());
    ASSERT_FALSE(screen_->findChild<QAction*>("mnuFiltro")->isEnabled());
    screen_->dbgImposto()->setFocus();
    QTest::keyClick(screen_->windowHandle(), Qt::Key_L, Qt::ControlModifier);
    QApplication::processEvents();
    EXPECT_TRUE(modals_.opened.empty());
}

} // namespace
