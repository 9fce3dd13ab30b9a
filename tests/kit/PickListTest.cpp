// PesquisaLista: the list it writes, keeps and clears.
#include "KitTest.h"

#include "kit/DataSource.h"
#include "kit/PickList.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

using namespace kittest;

namespace {
struct PickFixture : ::testing::Test {
    std::unique_ptr<zds::Table> table = makeTable({{"0001", "Matriz", 0, ""}, {"0002", "Centro", 0, ""},
                                                   {"0003", "Shopping Norte", 0, ""}, {"0010", "Praia", 0, ""}},
                                                  "qryFilial");
    kit::TDataSource dts{"dtsFilial"};
    kit::ScopedScriptedDialogs dialogs;
    void SetUp() override { dts.setTable(table.get()); }
    void TearDown() override { kit::setPickListDriver({}); }
    // Runs the pick list with a driver; answers what PesquisaLista answered.
    bool pick(QString& list, std::function<void(kit::TfrmPesquisaLista&)> drive, bool single = false)
    {
        kit::setPickListDriver(std::move(drive));
        return kit::PesquisaLista(&dts, "CODIGO", "Filial|Não há filial cadastrada.", single, list);
    }
};
} // namespace

TEST_F(PickFixture, ChosenKeysAreWrittenInRowOrderBetweenUnderscores)
{
    QString list = "T";
    QString title;
    EXPECT_TRUE(pick(list, [&](kit::TfrmPesquisaLista& d) {
        title = d.windowTitle();
        EXPECT_EQ(d.rowCount(), 4);
        d.setChecked("0010", true);
        d.setChecked(0, true);
        d.accept();
    }));
    EXPECT_EQ(title, "Filial");
    EXPECT_EQ(list, "_0001__0010_");
}

TEST_F(PickFixture, TheListPreticksAndNothingChosenClearsIt)
{
    QString list = "_0002__0003_";
    pick(list, [](kit::TfrmPesquisaLista& d) {
        EXPECT_FALSE(d.isChecked(0));
        EXPECT_TRUE(d.isChecked(1));
        EXPECT_TRUE(d.isChecked(2));
        d.setChecked(1, false);
        d.findChild<QPushButton*>("btnOk")->click();
    });
    EXPECT_EQ(list, "_0003_");
    pick(list, [](kit::TfrmPesquisaLista& d) {
        d.setChecked(2, false);
        d.accept();
    });
    EXPECT_EQ(list, "");
}

TEST_F(PickFixture, CancelLeavesTheListAsItWas)
{
    QString list = "_0001_";
    EXPECT_FALSE(pick(list, [](kit::TfrmPesquisaLista& d) {
        d.markAll(true);
        d.findChild<QPushButton*>("btnCancelar")->click();
    }));
    EXPECT_EQ(list, "_0001_");
    EXPECT_FALSE(pick(list, [](kit::TfrmPesquisaLista& d) { d.setChecked(3, true); }));   // closed without OK
    EXPECT_EQ(list, "_0001_");
    EXPECT_EQ(visibleTopLevels(), 0);
}

TEST_F(PickFixture, SearchAndMarkAllActOnTheRowsShown)
{
    QString list;
    pick(list, [](kit::TfrmPesquisaLista& d) {
        QTest::keyClicks(d.findChild<QLineEdit*>("edtPesquisa"), "centro");
        EXPECT_EQ(d.shownCount(), 1);
        d.findChild<QCheckBox*>("chkMarcarTodos")->setChecked(true);
        d.search("");
        EXPECT_EQ(d.shownCount(), 4);
        d.search("000");
        EXPECT_EQ(d.shownCount(), 3);
        auto* grid = d.findChild<QTableView*>("grdPesquisa");
        ASSERT_NE(grid, nullptr);
        // tick the third shown row through the model, as a click on its box does
        grid->model()->setData(grid->model()->index(2, 0), Qt::Checked, Qt::CheckStateRole);
        d.accept();
    });
    EXPECT_EQ(list, "_0002__0003_");
}

TEST_F(PickFixture, SingleChoiceKeepsOneTick)
{
    QString list;
    pick(list, [](kit::TfrmPesquisaLista& d) {
        d.setChecked(0, true);
        d.setChecked(2, true);
        d.accept();
    }, true);
    EXPECT_EQ(list, "_0003_");
}

TEST_F(PickFixture, AnEmptySourceShowsTheEmptyText)
{
    table->emptyDataSet();
    QString list = "_0001_";
    bool opened = false;
    EXPECT_FALSE(pick(list, [&](kit::TfrmPesquisaLista& d) { opened = true; d.accept(); }));
    EXPECT_FALSE(opened);
    EXPECT_EQ(list, "_0001_");
    ASSERT_EQ(dialogs->boxes().size(), 1u);
    EXPECT_EQ(dialogs->boxes()[0].kind, kit::DialogRequest::Kind::Information);
    EXPECT_EQ(dialogs->boxes()[0].text, "Não há filial cadastrada.");
}

TEST(PickList, SearchFlagStartsTrueAndTheKitLeavesIt)
{
    EXPECT_TRUE(kit::boPrimVez);
}
