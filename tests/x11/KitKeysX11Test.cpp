// The kit on a real X server: typed keys in a grid, the focus after menu and toolbar
// actions, tooltips of cut texts. The offscreen platform delivers keys straight to the
// widget and has no window-system focus, so these faults only show here.
#include "MouseRest.h"
#include "XvfbDisplay.h"

#include "../kit/KitTest.h"

#include "kit/Busy.h"
#include "kit/DataSource.h"
#include "kit/DBGrid.h"
#include "kit/GridSearch.h"
#include "kit/HelpViewer.h"
#include "kit/TfrmPadraoGrid.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <string>

using namespace kittest;

namespace {

// Key events through the window system (the X server delivers them to the focus widget).
void typeKey(QWidget* window, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    // Sent to the window handle and not to a widget, so Qt picks the receiver by focus. The handle
    // exists only for a shown top-level window, which includes an open menu, since a popup has a
    // window of its own.
    QTest::keyClick(window->windowHandle(), key, mods);
    QApplication::processEvents();
}

// Asks for activation and waits up to five seconds. It returns false on a timeout, and callers
// assert on it because setFocus() has no keyboard effect in an inactive window.
bool waitActive(QWidget* w)
{
    w->activateWindow();
    return QTest::qWaitForWindowActive(w, 5000);
}

// A grid screen as the host shows it: a child window of a main window's child area, with a
// grid that has the keyboard.
class HostedScreen {
public:
    // Qt parenting owns the widgets: main owns the area, the area its subwindow, and the subwindow
    // the screen. The raw pointers below are therefore only shortcuts and must not be deleted. The
    // callbacks capture this, so the object has to stay where it was built.
    HostedScreen()
    {
        table = makeTable(numberedRows(40));
        main.resize(1000, 700);
        main.setCentralWidget(area = new QMdiArea);
        screen = new kit::TfrmPadraoGrid;
        screen->dtsPadrao()->setTable(table.get());
        filtro = screen->insertMenuAction(6, "mnuFiltro", "&Filtro", [this] { ++filtros; });
        filtro->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
        // The screen is the connection's context object, so the connection ends with the screen.
        QObject::connect(screen->sbtVerificar(), &QToolButton::clicked, screen, [this] {
            // A toolbar command that shows the busy indicator, as the reload does.
            kit::BusyScope busy(screen, 6, "Recebendo...");
            // Runs the event loop while the busy scope is still alive. Without it the scope would
            // end at the closing brace before window events of the indicator could be handled.
            QTest::qWait(50);
        });
        sub = area->addSubWindow(screen);
        main.show();
        sub->showMaximized();
    }

    QMainWindow main;
    QMdiArea* area = nullptr;
    QMdiSubWindow* sub = nullptr;
    kit::TfrmPadraoGrid* screen = nullptr;
    QAction* filtro = nullptr;
    // Runs of the menu entry's callback, whether by Ctrl+L or by mouse.
    int filtros = 0;
    std::unique_ptr<zds::Table> table;
};

} // namespace

// Types characters that would have a match in the current column and checks that the record stays,
// then presses Down to prove that the keys did reach the grid.
TEST(X11Grid, TypedCharactersMoveNoRow)
{
    ZEL_REQUIRE_X11();
    // Texts that begin with a blank, a digit and a letter: a type-ahead search would jump.
    std::vector<Row> rows;
    // Even rows hold "Loja" and odd rows " 12", so from row 4 a Space would find row 5 and an L
    // row 6. The codes run from "0000" to "0029" and begin with 0, so that key has a match in the
    // next row as well.
    for (int i = 0; i < 30; ++i)
        rows.push_back({QString::number(i).rightJustified(4, '0'), i % 2 ? " 12" : "Loja", double(i), "N"});
    // The table and the source are declared before the window, so they are destroyed after the
    // grid that reads them.
    auto t = makeTable(rows);
    kit::TDataSource ds("dtsTeste");
    ds.setTable(t.get());
    QWidget window;
    auto* lay = new QVBoxLayout(&window);
    auto* grid = new kit::TDBGrid("dbgTeste", &window);
    grid->setDataSource(&ds);
    lay->addWidget(grid);
    window.resize(600, 400);
    window.show();
    ASSERT_TRUE(waitActive(&window));
    grid->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == grid; }, 5000));
    // Records count from 0. Starting in the middle leaves room for a jump in either direction.
    t->moveTo(4);
    for (const auto& [column, key] : std::vector<std::pair<int, Qt::Key>>{
             {0, Qt::Key_0}, {0, Qt::Key_1}, {1, Qt::Key_Space}, {1, Qt::Key_L}, {1, Qt::Key_1}}) {
        grid->setSelectedIndex(column);
        // Checked before the key as well, so that a row moved by the column change is not blamed
        // on the key.
        ASSERT_EQ(t->recNo(), 4);
        typeKey(&window, key);
        EXPECT_EQ(t->recNo(), 4) << "key " << key << " in column " << column;
        // The grid's current cell is compared apart from the table's record, as one could move
        // without the other.
        EXPECT_EQ(grid->currentIndex().row(), 4);
    }
    typeKey(&window, Qt::Key_Down);
    EXPECT_EQ(t->recNo(), 5) << "the arrows still move";
}

TEST(X11Screen, KeysWorkAfterAMenuClosedWithEscapeAndAToolbarCommand)
{
    ZEL_REQUIRE_X11();
    HostedScreen h;
    ASSERT_TRUE(waitActive(&h.main));
    kit::TDBGrid* grid = h.screen->dbgPadrao();
    grid->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == grid; }, 5000));

    // Open "Manutenção" with the mouse, close it with Escape, click "Verificar".
    QMenuBar* bar = h.screen->menuBar();
    // In the menu bar's own coordinates, as the clicks on the bar need, and used again for the
    // second opening below.
    const QRect item = bar->actionGeometry(h.screen->mnuManutencao()->menuAction());
    QTest::mouseClick(bar, Qt::LeftButton, {}, item.center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.screen->mnuManutencao()->isVisible(); }, 3000));
    // The open menu is a popup window, so Escape goes to its handle and not to the main window's.
    typeKey(h.screen->mnuManutencao(), Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !h.screen->mnuManutencao()->isVisible(); }, 3000));
    QTest::qWait(50);
    QTest::mouseClick(h.screen->sbtVerificar(), Qt::LeftButton);
    // The click has already run the command with its own 50 ms wait. This gives focus changes that
    // arrive later time to settle before the check.
    QTest::qWait(100);

    EXPECT_EQ(QApplication::focusWidget(), grid)
        << "focus on " << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nothing");
    // Read here and not assumed, so the check measures just the one step made by Down.
    const int row = h.table->recNo();
    typeKey(&h.main, Qt::Key_Down);
    EXPECT_EQ(h.table->recNo(), row + 1) << "the arrow keys move the grid again";
    typeKey(&h.main, Qt::Key_L, Qt::ControlModifier);
    EXPECT_EQ(h.filtros, 1) << "Ctrl+L reaches its menu entry";

    // A menu entry chosen with the mouse gives the focus back too.
    QTest::mouseClick(bar, Qt::LeftButton, {}, item.center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.screen->mnuManutencao()->isVisible(); }, 3000));
    QMenu* menu = h.screen->mnuManutencao();
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(h.filtro).center());
    QTest::qWait(100);
    // One run from Ctrl+L and one from this click.
    EXPECT_EQ(h.filtros, 2);
    EXPECT_EQ(QApplication::focusWidget(), grid);
}

TEST(X11Grid, TheMouseRestingOnACutCellOrTitleShowsItsWholeText)
{
    ZEL_REQUIRE_X11();
    auto t = makeTable({{"0001", "Nota Fiscal de Consumidor Eletrônica (NFC-e)", 1, "S"}});
    kit::TDataSource ds("dtsTeste");
    ds.setTable(t.get());
    QWidget window;
    auto* lay = new QVBoxLayout(&window);
    auto* grid = new kit::TDBGrid("dbgTeste", &window);
    grid->setDataSource(&ds);
    grid->setColumns({{"CODIGO", "Código", 60}, {"NOME", "Origem da Redução Z", 60}});
    lay->addWidget(grid);
    window.resize(600, 300);
    window.show();
    ASSERT_TRUE(waitActive(&window));
    grid->horizontalHeader()->resizeSection(1, 70);   // the user narrows it

    const auto restOn = &x11test::tooltipWhereTheMouseRests;
    // visualRect() answers in viewport coordinates, so the mouse has to rest on the viewport and
    // not on the grid itself.
    const QRect cell = grid->visualRect(grid->model()->index(0, 1));
    EXPECT_EQ(restOn(grid->viewport(), cell.center()), "Nota Fiscal de Consumidor Eletrônica (NFC-e)");
    QHeaderView* header = grid->horizontalHeader();
    // 30 pixels from the section's left edge lies well inside its 70 pixels.
    EXPECT_EQ(restOn(header->viewport(), QPoint(header->sectionViewportPosition(1) + 30, header->height() / 2)),
              "Origem da Redução Z");
    EXPECT_EQ(restOn(grid->viewport(), grid->visualRect(grid->model()->index(0, 0)).center()), QString())
        << "a code that fits has no tooltip";
    QToolTip::hideText();
}

TEST(X11Screen, CtrlFSearchesTheGridWithEnterF3ShiftF3AndEscapeGivesTheGridTheKeyboardBack)
{
    ZEL_REQUIRE_X11();
    HostedScreen h;
    ASSERT_TRUE(waitActive(&h.main));
    kit::TDBGrid* grid = h.screen->dbgPadrao();
    grid->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == grid; }, 5000));
    // The expected records below count from this start at record 0.
    h.table->first();
    auto* edit = h.screen->findChild<QLineEdit*>("edtPesquisaGrade");
    ASSERT_NE(edit, nullptr);

    typeKey(&h.main, Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == edit; }, 3000)) << "Ctrl+F opens the bar";
    for (const char c : std::string("LINHA 1"))
        QTest::keyClick(h.main.windowHandle(), c);
    QApplication::processEvents();
    EXPECT_EQ(edit->text(), QStringLiteral("LINHA 1"));
    typeKey(&h.main, Qt::Key_Return);
    // The current record counts as a match: record 0 is "Linha 1" and stays. A search starting one
    // past it would land on 9.
    EXPECT_EQ(h.table->recNo(), 0) << "Linha 1, case aside";
    typeKey(&h.main, Qt::Key_F3);
    // Records 1 to 8 are "Linha 2" to "Linha 9" and do not match, so the next hit is record 9.
    EXPECT_EQ(h.table->recNo(), 9) << "Linha 10";
    typeKey(&h.main, Qt::Key_F3);
    EXPECT_EQ(h.table->recNo(), 10) << "Linha 11";
    typeKey(&h.main, Qt::Key_F3, Qt::ShiftModifier);
    EXPECT_EQ(h.table->recNo(), 9);
    EXPECT_EQ(h.screen->findChild<QLabel*>("lblPesquisaGrade")->text(), QString());

    typeKey(&h.main, Qt::Key_Escape);
    EXPECT_FALSE(h.screen->searchBar()->isVisible());
    EXPECT_TRUE(h.sub->isVisible()) << "Escape closed the bar only";
    EXPECT_EQ(QApplication::focusWidget(), grid);
    // The closed bar must not keep its keys: a repeated search would move from 9 to 10, the same
    // record that Down reaches below, so F3 is checked first.
    typeKey(&h.main, Qt::Key_F3);
    EXPECT_EQ(h.table->recNo(), 9) << "F3 does nothing once the bar is closed";
    typeKey(&h.main, Qt::Key_Down);
    EXPECT_EQ(h.table->recNo(), 10) << "the arrows move the grid again";
}

// Writes a one-page help folder, points the kit at it and counts how often the viewer's driver is
// called on F1.
TEST(X11Screen, F1ShowsTheScreensHelp)
{
    ZEL_REQUIRE_X11();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile page(dir.filePath("ZEL99998.html"));
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.write("<html><body><p>Ajuda de teste</p></body></html>");
    // Closing flushes the page to disk before F1 can look for it.
    page.close();
    kit::setHelpFolders({dir.path()});
    int shown = 0;
    kit::setHelpViewerDriver([&](QDialog&) { ++shown; });
    HostedScreen h;
    // Has to match the page's file name without ".html".
    h.screen->setCodTela("ZEL99998");
    ASSERT_TRUE(waitActive(&h.main));
    h.screen->dbgPadrao()->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == h.screen->dbgPadrao(); }, 5000));
    typeKey(&h.main, Qt::Key_F1);
    EXPECT_EQ(shown, 1);
    // The driver and the folders are global to the kit. The driver holds a reference to the local
    // counter and must be gone before the test returns.
    kit::setHelpViewerDriver({});
    kit::setHelpFolders({});
}
