// The approval screen's start-up on a real X server without a window manager: after the
// start-up filter is confirmed the keyboard is in the closings grid (nobody else gives the
// window system's focus back), and the busy indicator's corners are drawn, not black.
#include "XvfbDisplay.h"

#include "HostedApproval.h"

#include "BusyCorners.h"

#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

using x11test::HostedApproval;

namespace {

std::vector<approvaltest::Closing> fiveClosings()
{
    std::vector<approvaltest::Closing> rows;
    for (int i = 0; i < 5; ++i) {
        approvaltest::Closing c;
        c.caixa = QString::number(i + 1).rightJustified(3, '0');
        rows.push_back(c);
    }
    return rows;
}

}   // namespace

TEST(X11StartUp, TheKeyboardIsInTheClosingsGridAfterTheStartUpFilterCloses)
{
    ZEL_REQUIRE_X11();
    HostedApproval h(fiveClosings());
    ASSERT_TRUE(h.openAndConfirmFilter()) << h.failure;
    ASSERT_TRUE(h.screen);
    kit::TDBGrid* grid = h.screen->dbgReducZ();
    ASSERT_EQ(h.screen->cdsReducaoZ()->recordCount(), 5);
    EXPECT_TRUE(QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == h.main.windowHandle(); }, 3000))
        << "the window system's focus is back on the host's window";
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == grid; }, 3000));
    QWindow* focused = QGuiApplication::focusWindow();
    ASSERT_NE(focused, nullptr);
    h.screen->cdsReducaoZ()->first();
    QTest::keyClick(focused, Qt::Key_Down);
    QApplication::processEvents();
    EXPECT_EQ(h.screen->cdsReducaoZ()->recNo(), 1) << "the arrow moved the closing";
}

TEST(X11Busy, TheCornersAreDrawnWithoutACompositor)
{
    ZEL_REQUIRE_X11();
    expectBusyCornersDrawn();
}
