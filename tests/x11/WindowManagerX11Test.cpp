// The same screens under a window manager (openbox) and a compositor (xcompmgr), both from
// Debian's packages: the filter dialog offers neither minimise nor maximise, the keyboard is
// in the closings grid after the start-up filter, and the busy indicator's corners are drawn.
// Skipped, with the reason, where either program is missing.
#include "XvfbDisplay.h"

#include "HostedApproval.h"

#include "BusyCorners.h"

#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

using x11test::HostedApproval;

namespace {

class X11WindowManager : public ::testing::Test {
public:
    static inline std::unique_ptr<x11test::DisplayProgram> wm;
    static inline std::unique_ptr<x11test::DisplayProgram> compositor;

    static void SetUpTestSuite()
    {
        if (!x11test::available())
            return;
        wm = x11test::startWindowManager();
        compositor = x11test::startCompositor();
    }
    static void TearDownTestSuite()
    {
        compositor.reset();
        wm.reset();
    }

protected:
    void SetUp() override
    {
        ZEL_REQUIRE_X11();
        if (!wm || !wm->running())
            GTEST_SKIP() << "no window manager: " << (wm ? wm->reason().toStdString() : "");
    }
};

std::vector<approvaltest::Closing> threeClosings()
{
    std::vector<approvaltest::Closing> rows(3);
    rows[1].caixa = QStringLiteral("002");
    rows[2].caixa = QStringLiteral("003");
    return rows;
}

}   // namespace

// The numbers of the Motif hints: 0xF in "_MOTIF_WM_HINTS(...) = 0x3, 0x26, 0x1e, 0x0, 0x0".
std::vector<unsigned> motifHints(const QString& xpropLine)
{
    std::vector<unsigned> out;
    const QString values = xpropLine.section(QLatin1Char('='), 1);
    for (const QString& v : values.split(QLatin1Char(','), Qt::SkipEmptyParts))
        out.push_back(v.trimmed().toUInt(nullptr, 16));
    return out;
}

TEST_F(X11WindowManager, TheFilterDialogAsksForNeitherMinimiseNorMaximise)
{
    HostedApproval h(threeClosings());
    QString actions, motif;
    h.beforeConfirm = [&](QDialog& d) {
        QTest::qWait(300);   // the window manager sets the actions once it manages the window
        const QString id = QString::number(d.winId());
        actions = x11test::xprop({QStringLiteral("-id"), id, QStringLiteral("_NET_WM_ALLOWED_ACTIONS")});
        motif = x11test::xprop({QStringLiteral("-id"), id, QStringLiteral("_MOTIF_WM_HINTS")});
    };
    ASSERT_TRUE(h.openAndConfirmFilter()) << h.failure;
    EXPECT_FALSE(h.filterFlags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(h.filterFlags & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(h.filterFlags & Qt::WindowCloseButtonHint);

    // What the window manager reads: functions and decorations without minimise (0x8 / 0x20)
    // and maximise (0x10 / 0x40), never "all" (0x1).
    const std::vector<unsigned> m = motifHints(motif);
    ASSERT_GE(m.size(), 3u) << motif.toStdString();
    EXPECT_EQ(m[0] & 0x3u, 0x3u) << "functions and decorations are given";
    EXPECT_EQ(m[1] & (0x1u | 0x8u | 0x10u), 0u) << motif.toStdString();
    EXPECT_NE(m[1] & 0x20u, 0u) << "close";
    EXPECT_EQ(m[2] & (0x1u | 0x20u | 0x40u), 0u) << motif.toStdString();
    // And what it allows: closing and moving, no resizing or maximising (a fixed size).
    ASSERT_TRUE(actions.contains(QLatin1String("_NET_WM_ACTION_CLOSE"))) << actions.toStdString();
    EXPECT_FALSE(actions.contains(QLatin1String("_NET_WM_ACTION_MAXIMIZE"))) << actions.toStdString();
    EXPECT_FALSE(actions.contains(QLatin1String("_NET_WM_ACTION_RESIZE"))) << actions.toStdString();
}

TEST_F(X11WindowManager, TheKeyboardIsInTheClosingsGridAfterTheStartUpFilterCloses)
{
    HostedApproval h(threeClosings());
    ASSERT_TRUE(h.openAndConfirmFilter()) << h.failure;
    kit::TDBGrid* grid = h.screen->dbgReducZ();
    EXPECT_TRUE(QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == h.main.windowHandle(); }, 3000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == grid; }, 3000));
}

TEST_F(X11WindowManager, TheBusyIndicatorsCornersAreDrawnUnderACompositor)
{
    if (!compositor || !compositor->running())
        GTEST_SKIP() << "no compositor: " << (compositor ? compositor->reason().toStdString() : "");
    expectBusyCornersDrawn();
}
