// The base grid screen's search: the search itself as a table of cases (no widget), then the
// bar over a screen's grid (Pesquisar, Ctrl+F, Enter, F3, Shift+F3, Escape, "não encontrado"),
// and the help page that Ajuda and F1 show.
#include "KitTest.h"

#include "kit/DataSource.h"
#include "kit/DBGrid.h"
#include "kit/GridSearch.h"
#include "kit/HelpViewer.h"
#include "kit/TfrmPadraoGrid.h"

#include <QAction>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTextDocument>
#include <QToolButton>
#include <QUrl>

#include <gtest/gtest.h>

using namespace kittest;

namespace {

// ---- the search as a table -------------------------------------------------------------------

const QStringList kCells = {
    // row 0            row 1                  row 2
    "0001", "Loja Estação", "0002", "Loja Centro", "0003", "ESTACAO Norte",
};

struct SearchCase {
    const char* name;
    const char* text;
    kit::CellPosition from;
    bool forward;
    kit::CellPosition expected;
};

const SearchCase kSearchCases[] = {
    {"AccentsAndCaseAsideFromTheStart", "estacao", {}, true, {0, 1}},
    {"NextFollowsTheCurrentCell", "estacao", {0, 1}, true, {2, 1}},
    {"NextWrapsRound", "estacao", {2, 1}, true, {0, 1}},
    {"PreviousGoesBack", "estacao", {2, 1}, false, {0, 1}},
    {"PreviousWrapsRound", "estacao", {0, 1}, false, {2, 1}},
    {"PreviousFromNowhereStartsAtTheEnd", "loja", {}, false, {1, 1}},
    {"TheCurrentCellComesLast", "centro", {1, 1}, true, {1, 1}},
    {"PartOfACellMatches", "00", {0, 0}, true, {1, 0}},
    {"AccentedNeedleFindsPlainText", "ESTAÇÃO norte", {}, true, {2, 1}},
    {"BlanksAroundTheTextDoNotCount", "  centro ", {}, true, {1, 1}},
    {"NothingMatches", "sul", {}, true, {}},
    {"EmptyTextMatchesNothing", "", {}, true, {}},
    {"BlankTextMatchesNothing", "   ", {}, true, {}},
};

class GridSearchCases : public ::testing::TestWithParam<SearchCase> {};

TEST_P(GridSearchCases, FindsTheExpectedCell)
{
    const SearchCase& c = GetParam();
    const kit::CellPosition hit = kit::findCell(3, 2, c.from, c.forward, QString::fromUtf8(c.text),
                                                [](int r, int col) { return kCells[r * 2 + col]; });
    EXPECT_EQ(hit.row, c.expected.row);
    EXPECT_EQ(hit.column, c.expected.column);
}

INSTANTIATE_TEST_SUITE_P(Table, GridSearchCases, ::testing::ValuesIn(kSearchCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(GridSearch, AnEmptyGridFindsNothing)
{
    int reads = 0;
    EXPECT_FALSE(kit::findCell(0, 3, {}, true, "x", [&](int, int) {
                     ++reads;
                     return QString();
                 }).valid());
    EXPECT_EQ(reads, 0);
}

// ---- the bar over a screen ------------------------------------------------------------------

struct Screen {
    Screen()
    {
        table = makeTable({{"0001", "Loja Estação", 1, "N"},
                           {"0002", "Loja Centro", 2, "N"},
                           {"0003", "ESTACAO Norte", 3, "N"},
                           {"0004", "Depósito", 4, "N"}});
        screen = new kit::TfrmPadraoGrid;
        screen->setCodTela("ZEL99999");
        screen->dtsPadrao()->setTable(table.get());
        screen->resize(800, 500);
        screen->show();
        (void)QTest::qWaitForWindowExposed(screen);
    }
    ~Screen()
    {
        delete screen;
        QApplication::processEvents();
    }
    kit::TDBGrid* grid() const { return screen->dbgPadrao(); }
    kit::TGridSearchBar* bar() const { return screen->searchBar(); }
    QLineEdit* edit() const { return screen->findChild<QLineEdit*>("edtPesquisaGrade"); }
    QString message() const { return screen->findChild<QLabel*>("lblPesquisaGrade")->text(); }
    void type(const QString& text)
    {
        edit()->clear();
        QTest::keyClicks(edit(), text);
    }

    std::unique_ptr<zds::Table> table;
    kit::TfrmPadraoGrid* screen = nullptr;
};

TEST(GridSearchBar, PesquisarOpensTheBarAndEnterF3AndShiftF3MoveTheCurrentRow)
{
    Screen s;
    ASSERT_NE(s.bar(), nullptr);
    EXPECT_FALSE(s.bar()->isVisible());
    ASSERT_TRUE(s.screen->sbtPesquisar()->isEnabled());
    s.screen->sbtPesquisar()->click();
    ASSERT_TRUE(s.bar()->isVisible());
    EXPECT_EQ(s.bar()->grid(), s.grid());
    EXPECT_EQ(QApplication::focusWidget(), s.edit());

    s.type("estacao");
    QTest::keyClick(s.edit(), Qt::Key_Return);
    EXPECT_EQ(s.table->recNo(), 0) << "Loja Estação";
    EXPECT_EQ(s.grid()->currentIndex().column(), 1);
    QTest::keyClick(s.edit(), Qt::Key_F3);
    EXPECT_EQ(s.table->recNo(), 2) << "ESTACAO Norte";
    QTest::keyClick(s.edit(), Qt::Key_F3, Qt::ShiftModifier);
    EXPECT_EQ(s.table->recNo(), 0);
    EXPECT_EQ(s.message(), QString());

    s.type("sul");
    QTest::keyClick(s.edit(), Qt::Key_Return);
    EXPECT_EQ(s.message(), QStringLiteral("não encontrado"));
    EXPECT_EQ(s.table->recNo(), 0) << "the row stays where it was";
    s.type("dep");
    EXPECT_EQ(s.message(), QString()) << "typing again clears the line";
    QTest::keyClick(s.edit(), Qt::Key_Enter);
    EXPECT_EQ(s.table->recNo(), 3) << "Depósito, accents aside";

    QTest::keyClick(s.edit(), Qt::Key_Escape);
    EXPECT_FALSE(s.bar()->isVisible());
    EXPECT_TRUE(s.screen->isVisible()) << "Escape closes the bar, not the screen";
    EXPECT_EQ(QApplication::focusWidget(), s.grid());
}

TEST(GridSearchBar, CtrlFIsTheMenuEntryAndF3WorksFromTheGrid)
{
    Screen s;
    QAction* menu = s.screen->mnuPesquisar();
    EXPECT_EQ(menu->shortcut(), QKeySequence(QKeySequence::Find));
    s.grid()->setFocus();
    menu->trigger();
    ASSERT_TRUE(s.bar()->isVisible());
    s.type("loja");
    QTest::keyClick(s.edit(), Qt::Key_Return);
    ASSERT_EQ(s.table->recNo(), 0);
    s.grid()->setFocus();
    auto* next = s.screen->findChild<QAction*>("actPesquisarProxima");
    auto* previous = s.screen->findChild<QAction*>("actPesquisarAnterior");
    ASSERT_NE(next, nullptr);
    ASSERT_NE(previous, nullptr);
    EXPECT_EQ(next->shortcut(), QKeySequence(Qt::Key_F3));
    EXPECT_EQ(previous->shortcut(), QKeySequence(Qt::SHIFT | Qt::Key_F3));
    next->trigger();
    EXPECT_EQ(s.table->recNo(), 1);
    previous->trigger();
    EXPECT_EQ(s.table->recNo(), 0);

    // A switched-off search button switches Ctrl+F off with it.
    s.screen->sbtPesquisar()->setEnabled(false);
    EXPECT_FALSE(menu->isEnabled());
}

TEST(GridSearchBar, TheCurrentGridIsTheOneTheKeyboardWasIn)
{
    Screen s;
    auto other = makeTable({{"9001", "Outra grade", 1, "N"}}, "cdsOutra");
    kit::TDataSource dts("dtsOutra");
    dts.setTable(other.get());
    auto* page = new QWidget;
    auto* grid = new kit::TDBGrid("dbgOutra", page);
    grid->setDataSource(&dts);
    s.screen->pgcPadrao()->addTab(page, "Outra");
    s.screen->pgcPadrao()->setCurrentWidget(page);
    grid->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(s.screen->currentGrid(), grid);
    s.screen->sbtPesquisar()->click();
    EXPECT_EQ(s.bar()->grid(), grid);
    s.type("outra");
    QTest::keyClick(s.edit(), Qt::Key_Return);
    EXPECT_EQ(grid->currentIndex().row(), 0);
    EXPECT_EQ(s.message(), QString());
    delete grid;
}

TEST(GridSearchBar, CellsThatShowAPictureAreSearchedByWhatTheySay)
{
    Screen s;
    s.grid()->onCellText = [](int row, const kit::TColumn& c) {
        return c.fieldName == "MARCA" ? (row == 2 ? QStringLiteral("Aprovado") : QStringLiteral("Pendente"))
                                      : QString();
    };
    s.screen->sbtPesquisar()->click();
    s.type("aprovado");
    QTest::keyClick(s.edit(), Qt::Key_Return);
    EXPECT_EQ(s.table->recNo(), 2);
}

// ---- help --------------------------------------------------------------------------------

TEST(HelpPage, AjudaShowsTheScreenCodesPageWithItsPictures)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile page(dir.filePath("ZEL99999.html"));
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.write(
        QStringLiteral(
            "<html><body><h1>Tela de teste</h1><p>Marcação: <img src=\"tela:botao-sbtFechar\"></p></body></html>")
            .toUtf8());
    page.close();
    kit::setHelpFolders({dir.path()});

    Screen s;
    int shown = 0;
    QString text;
    bool picture = false;
    kit::setHelpViewerDriver([&](QDialog& d) {
        ++shown;
        EXPECT_EQ(d.objectName(), QStringLiteral("frmAjuda"));
        auto* browser = d.findChild<QTextBrowser*>("txbAjuda");
        ASSERT_NE(browser, nullptr);
        text = browser->toPlainText();
        const QVariant img = browser->document()->resource(QTextDocument::ImageResource, QUrl("tela:botao-sbtFechar"));
        picture = img.isValid() && !img.value<QImage>().isNull();
    });
    ASSERT_TRUE(s.screen->sbtAjuda()->isEnabled());
    s.screen->sbtAjuda()->click();
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(text.contains(QStringLiteral("Tela de teste"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Marcação"))) << "read as UTF-8";
    EXPECT_TRUE(picture) << "the toolbar's buttons are there for the page";

    auto* f1 = s.screen->actAjuda();
    ASSERT_NE(f1, nullptr);
    EXPECT_EQ(f1->shortcut(), QKeySequence(Qt::Key_F1));
    f1->trigger();
    EXPECT_EQ(shown, 2);
    s.screen->sbtAjuda()->setEnabled(false);
    EXPECT_FALSE(f1->isEnabled()) << "F1 follows the help button";

    kit::setHelpViewerDriver({});
    kit::setHelpFolders({});
}

TEST(HelpPage, AScreenWithoutAPageSaysSo)
{
    QTemporaryDir dir;
    kit::setHelpFolders({dir.path()});
    kit::ScopedScriptedDialogs dialogs;
    Screen s;
    int shown = 0;
    kit::setHelpViewerDriver([&](QDialog&) { ++shown; });
    s.screen->sbtAjuda()->click();
    EXPECT_EQ(shown, 0);
    ASSERT_EQ(dialogs->boxes().size(), 1u);
    EXPECT_EQ(dialogs->boxes()[0].text, QStringLiteral("Não há ajuda disponível para esta tela."));
    EXPECT_EQ(kit::helpPageFor("../ZEL99999"), QString()) << "a code never names another path";
    kit::setHelpViewerDriver({});
    kit::setHelpFolders({});
}

}   // namespace
