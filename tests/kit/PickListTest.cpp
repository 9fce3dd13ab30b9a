// PesquisaLista: the list it writes, keeps and clears.
#include "KitTest.h"

#include "kit/DataSource.h"
#include "kit/PickList.h"

#include <QAbstractItemModelTester>
#include <QCheckBox>
#include <QHeaderView>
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
        d.findChild<QCheckBox*>("chkMarcarTodos")->click();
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

TEST(PickListSearch, IgnoresAccentsAndCaseAndTheMarkAllBoxFollowsTheRowsShown)
{
    std::vector<Row> rows;
    for (int i = 1; i <= 12; ++i)
        rows.push_back({QString::number(i).rightJustified(4, '0'), QString("Loja %1").arg(i), 0, ""});
    rows[4].name = "Loja Estação";
    rows[7].name = "AÇOUGUE São João";
    auto table = makeTable(rows, "qryFilial");
    kit::TDataSource dts("dtsFilial");
    dts.setTable(table.get());
    QString list;
    kit::setPickListDriver([](kit::TfrmPesquisaLista& d) {
        struct Case {
            const char* typed;
            int shown;
        };
        for (const Case& c : {Case{"estacao", 1}, Case{"ESTAÇÃO", 1}, Case{"Estaçao", 1},
                              Case{"acougue sao", 1}, Case{"joão", 1}, Case{"loja", 11}, Case{"xyz", 0}}) {
            d.search(QString::fromUtf8(c.typed));
            EXPECT_EQ(d.shownCount(), c.shown) << c.typed;
        }
        auto* all = d.findChild<QCheckBox*>("chkMarcarTodos");
        d.search("estacao");
        EXPECT_EQ(all->checkState(), Qt::Unchecked);
        all->click();
        EXPECT_EQ(all->checkState(), Qt::Checked) << "the one row shown is ticked";
        d.search("");
        EXPECT_EQ(all->checkState(), Qt::PartiallyChecked) << "one of twelve";
        all->click();   // some ticked: ticks all
        EXPECT_EQ(all->checkState(), Qt::Checked);
        EXPECT_EQ(d.chosenList().count('_'), 24);
        all->click();   // all ticked: unticks all
        EXPECT_EQ(all->checkState(), Qt::Unchecked);
        d.setChecked("0005", true);
        EXPECT_EQ(all->checkState(), Qt::PartiallyChecked);
        d.accept();
    });
    kit::PesquisaLista(&dts, "CODIGO", "Filial|vazia", false, list);
    kit::setPickListDriver({});
    EXPECT_EQ(list, "_0005_");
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

namespace {
// The register pick source: the mark holder IDMARCADO (no label), three labelled fields and
// the hidden pick key.
std::unique_ptr<zds::Table> registerSource()
{
    std::vector<zds::FieldDef> f(5);
    f[0].name = "IDMARCADO"; f[0].type = zds::FieldType::FixedString; f[0].size = 1;
    f[1].name = "CDCAIXA"; f[1].size = 3; f[1].displayLabel = "Código";
    f[2].name = "NMCAIXA"; f[2].size = 30; f[2].displayLabel = "Nome";
    f[3].name = "CDFILIAL"; f[3].size = 4; f[3].displayLabel = "Filial";
    f[4].name = "CHAVE"; f[4].size = 7; f[4].visible = false;
    auto t = std::make_unique<zds::Table>("cdsPesqCaixa");
    t->setFieldDefs(f);
    t->createDataSet();
    t->setData(R"({"fields":[{"name":"IDMARCADO","type":"fixedstring","size":1},)"
               R"({"name":"CDCAIXA","type":"string","size":3},{"name":"NMCAIXA","type":"string","size":30},)"
               R"({"name":"CDFILIAL","type":"string","size":4},{"name":"CHAVE","type":"string","size":7}],)"
               R"("rows":[["N","001","Loja 1","0003","0003001"],["N","002","Loja 2","0003","0003002"],)"
               R"(["N","003","Loja 3","0004","0004003"]],"changes":[]})");
    return t;
}
} // namespace

TEST(PickListColumns, TheMarkHolderShowsOnlyTheTickAndHiddenFieldsStayOut)
{
    auto table = registerSource();
    kit::TDataSource dts("dtsPesqCaixa");
    dts.setTable(table.get());
    kit::ScopedScriptedDialogs dialogs;
    QString list = "_0003002_";
    kit::setPickListDriver([](kit::TfrmPesquisaLista& d) {
        auto* grid = d.findChild<QTableView*>("grdPesquisa");
        ASSERT_NE(grid, nullptr);
        QAbstractItemModel* m = grid->model();
        QAbstractItemModelTester tester(m, QAbstractItemModelTester::FailureReportingMode::Fatal);
        ASSERT_EQ(m->columnCount(), 4);
        EXPECT_EQ(m->headerData(0, Qt::Horizontal).toString(), "");
        EXPECT_EQ(m->headerData(1, Qt::Horizontal).toString(), "Código");
        EXPECT_EQ(m->headerData(2, Qt::Horizontal).toString(), "Nome");
        EXPECT_EQ(m->headerData(3, Qt::Horizontal).toString(), "Filial");
        d.setChecked(0, true);
        for (int r = 0; r < m->rowCount(); ++r) {
            // the mark column carries the tick and no text, ticked or not
            EXPECT_EQ(m->data(m->index(r, 0), Qt::DisplayRole).toString(), "") << r;
            EXPECT_EQ(m->data(m->index(r, 0), Qt::CheckStateRole).toInt(), r < 2 ? Qt::Checked : Qt::Unchecked) << r;
            EXPECT_FALSE(m->data(m->index(r, 1), Qt::CheckStateRole).isValid()) << r;
            for (int c = 1; c < 4; ++c)
                EXPECT_NE(m->data(m->index(r, c)).toString(), "N") << r << "," << c;
        }
        EXPECT_EQ(m->data(m->index(2, 1)).toString(), "003");
        EXPECT_EQ(m->data(m->index(2, 2)).toString(), "Loja 3");
        EXPECT_LT(grid->columnWidth(0), grid->columnWidth(1));
        // the raw marks are not searched: "n" finds no row
        d.search("n");
        EXPECT_EQ(d.shownCount(), 0);
        d.search("");
        d.accept();
    });
    EXPECT_TRUE(kit::PesquisaLista(&dts, "CHAVE", "Caixa|Não há caixa cadastrado.", false, list));
    kit::setPickListDriver({});
    EXPECT_EQ(list, "_0003001__0003002_");
}

TEST_F(PickFixture, WithoutAMarkHolderTheTickSitsBesideTheFirstColumnAndUnlabelledFieldsUseTheirNames)
{
    QString list;
    pick(list, [](kit::TfrmPesquisaLista& d) {
        QAbstractItemModel* m = d.findChild<QTableView*>("grdPesquisa")->model();
        QAbstractItemModelTester tester(m, QAbstractItemModelTester::FailureReportingMode::Fatal);
        ASSERT_EQ(m->columnCount(), 4);
        EXPECT_EQ(m->headerData(0, Qt::Horizontal).toString(), "Código");
        EXPECT_EQ(m->headerData(3, Qt::Horizontal).toString(), "MARCA");
        EXPECT_EQ(m->data(m->index(1, 0)).toString(), "0002");
        EXPECT_TRUE(m->data(m->index(1, 0), Qt::CheckStateRole).isValid());
        d.reject();
    });
}
