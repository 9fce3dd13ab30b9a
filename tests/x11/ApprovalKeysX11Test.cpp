// The approval screen on a real X server, as a user tried it: open "Manutenção" with the
// mouse, close it with Escape, click "Verificar"; then the arrows move, the space key marks
// the closing the user is on (and only that one), Ctrl+L opens the filter and Escape leaves
// the screen open.
#include "XvfbDisplay.h"

#include "ScreenHarness.h"

#include "dataset/Table.h"
#include "kit/DBGrid.h"

#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace approvaltest;

namespace {
void typeKey(QWidget* window, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QTest::keyClick(window->windowHandle(), key, mods);
    QApplication::processEvents();
}
} // namespace

TEST(X11ApprovalScreen, KeysWorkAfterAMenuAndAToolbarCommandAndSpaceMarksTheRowTheUserIsOn)
{
    ZEL_REQUIRE_X11();
    ScreenHarness h;
    std::vector<Closing> rows;
    for (int i = 0; i < 12; ++i) {
        Closing c;
        c.caixa = QString::number(i + 1).rightJustified(3, '0');
        c.ecf = i % 2 ? QStringLiteral(" 00012") : QStringLiteral("ECF00001");   // some begin with a blank
        rows.push_back(c);
    }
    h.load(rows);
    h.show();
    h->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&h.screen(), 5000));
    kit::TDBGrid* grid = h->dbgReducZ();
    zds::Table* z = h->cdsReducaoZ();
    grid->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == grid; }, 5000));
    grid->setSelectedIndex(grid->columnOf("NRECFREDZ"));

    QMenuBar* bar = h->menuBar();
    const QRect item = bar->actionGeometry(h->mnuManutencao()->menuAction());
    QTest::mouseClick(bar, Qt::LeftButton, {}, item.center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return h->mnuManutencao()->isVisible(); }, 3000));
    typeKey(h->mnuManutencao(), Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !h->mnuManutencao()->isVisible(); }, 3000));
    QTest::mouseClick(h->sbtVerificar(), Qt::LeftButton);   // reloads the list
    QTest::qWait(50);

    EXPECT_EQ(QApplication::focusWidget(), grid);
    z->first();
    typeKey(&h.screen(), Qt::Key_Down);
    typeKey(&h.screen(), Qt::Key_Down);
    ASSERT_EQ(z->recNo(), 2);
    typeKey(&h.screen(), Qt::Key_Space);
    EXPECT_EQ(z->recNo(), 2) << "the space key moves no row";
    for (int r = 0; r < z->recordCount(); ++r)
        EXPECT_EQ(z->stringAt(r, z->indexOf("STMARCADO")) == QLatin1String("S"), r == 2) << r;

    typeKey(&h.screen(), Qt::Key_Escape);
    EXPECT_TRUE(h->isVisible()) << "Escape leaves the screen open";
    const int filters = h.filterDialogsClosed();
    typeKey(&h.screen(), Qt::Key_L, Qt::ControlModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return h.filterDialogsClosed() > filters; }, 3000)) << "Ctrl+L opens the filter";
}
