// The approval screen against a real appserver with the small seed: load through the stored
// criteria, the detail tabs, and a release stored on the server and seen after a reload.
#include "AppServer.h"
#include "Seed.h"

#include "ScreenHarness.h"
#include "ServerScreen.h"

#include "dataset/Table.h"
#include "kit/DBGrid.h"
#include "kit/Dialogs.h"
#include "kit/Errors.h"
#include "kit/NetConnection.h"
#include "kit/Session.h"
#include "screens/Cli_zel97100.h"

#include <QApplication>
#include <QTabWidget>

#include <gtest/gtest.h>

#include <memory>

using Cli_zel97100::TfrmAprvReducZ;

namespace {

// The fixture gives each test its own server and screen. A test stores criteria, calls Atualizar,
// then finds its row with findRow and moves the table there before touching details or the grid.
class ApprovalServer : public ::testing::Test {
protected:
    // The order matters: the seed is in place before the server starts, and the screen opens last
    // because it connects to that running server.
    void SetUp() override
    {
        server_.seedSmall();
        server_.start();
        screen_ = approvaltest::openScreenOn(server_);
    }
    // The screen is closed here, while server_ and the dialog helpers still exist; as members they
    // are destroyed only after TearDown has returned.
    void TearDown() override
    {
        approvaltest::closeScreen(screen_);
    }

    // Criteria of the whole of March 2024, as the filter dialog stores them.
    void storeMarchCriteria()
    {
        // Atualizar takes its filter from this table, so the row has to be posted before a test
        // calls it.
        zds::Table* c = screen_->cdsGetREDZ();
        c->append();
        for (const char* f : {"CDFILIAL", "CDCAIXA", "ECF_T", "OPERADOR", "STATUS", "IDORIGEMREDZ"})
            c->setValue(QString::fromLatin1(f), QStringLiteral("T"));
        c->setValue("ECF_INI", QString());
        c->setValue("ECF_FIN", QString());
        c->setValue("DATAINI", QDateTime(zeltest::seed::kDay1, QTime(0, 0), Qt::UTC));
        c->setValue("DATAFIN", QDateTime(QDate(2024, 3, 31), QTime(0, 0), Qt::UTC));
        c->post();
    }

    // Returns the index of the first match in the current load, or -1. It leaves the current
    // record alone, so callers follow it with moveTo, and they must search again after a reload.
    int findRow(const QString& filial, const QString& caixa, const QString& status)
    {
        zds::Table* z = screen_->cdsReducaoZ();
        for (int r = 0; r < z->recordCount(); ++r)
            if (z->stringAt(r, z->indexOf("CDFILIAL")) == filial && z->stringAt(r, z->indexOf("CDCAIXA")) == caixa &&
                z->stringAt(r, z->indexOf("IDSTATUS")) == status)
                return r;
        return -1;
    }

    kit::ScopedScriptedDialogs dialogs_;
    approvaltest::ModalCloser closer_;
    zeltest::AppServer server_;
    TfrmAprvReducZ* screen_ = nullptr;
};

} // namespace

TEST_F(ApprovalServer, LoadsTheClosingsAndTheirDetails)
{
    storeMarchCriteria();
    screen_->Atualizar();
    // The message after << is evaluated only when the assertion fails, so boxes()[0] is never read
    // from an empty list.
    ASSERT_TRUE(dialogs_->boxes().empty()) << dialogs_->boxes()[0].text.toStdString();
    zds::Table* z = screen_->cdsReducaoZ();
    EXPECT_EQ(z->recordCount(), zeltest::seed::kClosings);
    EXPECT_EQ(z->asString("STMARCADO"), QStringLiteral("N"));

    const int row = findRow("0001", "001", "P");
    ASSERT_GE(row, 0);
    // The details belong to the current closing, so the row is chosen before the tabs are
    // switched. No load is called directly: showing a tab is what must fill its table.
    z->moveTo(row);
    screen_->pgcReducZ()->setCurrentWidget(screen_->tshImposto());
    EXPECT_GE(screen_->cdsImposto()->recordCount(), 2);
    screen_->pgcReducZ()->setCurrentWidget(screen_->tshPagamento());
    EXPECT_EQ(screen_->cdsFormaPag()->recordCount(), 2);
    screen_->pgcReducZ()->setCurrentWidget(screen_->tshFolhaDados());
    screen_->pgcPadrao()->setCurrentWidget(screen_->tshVenda());
    EXPECT_EQ(screen_->cdsPedidoVenda()->recordCount(), 2);
    screen_->pgcPadrao()->setCurrentWidget(screen_->tshRecebe());
    EXPECT_EQ(screen_->cdsTipoRece()->recordCount(), 2);
    EXPECT_TRUE(dialogs_->boxes().empty());
}

// Takes a pending closing that starts as released through S, N and back to S, reloading after each
// double click.
TEST_F(ApprovalServer, ReleaseIsStoredAndSurvivesAReload)
{
    storeMarchCriteria();
    screen_->Atualizar();
    zds::Table* z = screen_->cdsReducaoZ();
    int row = findRow("0002", "002", "P");
    ASSERT_GE(row, 0);
    z->moveTo(row);
    ASSERT_EQ(z->asString("IDLIBERAPROV"), QStringLiteral("S"));

    kit::TDBGrid* g = screen_->dbgReducZ();
    // The double-click handler is called directly, without a mouse position, so the selected
    // column is what tells it which field to act on.
    g->setSelectedIndex(g->columnOf("IDLIBERAPROV"));
    ASSERT_EQ(g->selectedField(), QStringLiteral("IDLIBERAPROV"));
    kit::runGuarded([&] { screen_->dbgReducZDblClick(); });   // withdraw the release
    ASSERT_TRUE(dialogs_->boxes().empty()) << dialogs_->boxes()[0].text.toStdString();
    // Zero changes means that no edit is left waiting in the local table after the double click.
    EXPECT_EQ(z->changeCount(), 0);

    // Reloading replaces the local rows, so the N checked below comes from the server and not from
    // the edit made on screen.
    screen_->Atualizar();
    row = findRow("0002", "002", "P");
    ASSERT_GE(row, 0);
    EXPECT_EQ(z->stringAt(row, z->indexOf("IDLIBERAPROV")), QStringLiteral("N"));
    // QString() equals both a null and an empty string, so either form of a cleared operator
    // passes.
    EXPECT_EQ(z->stringAt(row, z->indexOf("CDOPERLIBERCUPOM")), QString());

    z->moveTo(row);
    g->setSelectedIndex(g->columnOf("IDLIBERAPROV"));
    kit::runGuarded([&] { screen_->dbgReducZDblClick(); });   // release again
    ASSERT_TRUE(dialogs_->boxes().empty()) << dialogs_->boxes()[0].text.toStdString();
    screen_->Atualizar();
    row = findRow("0002", "002", "P");
    EXPECT_EQ(z->stringAt(row, z->indexOf("IDLIBERAPROV")), QStringLiteral("S"));
    EXPECT_EQ(z->stringAt(row, z->indexOf("CDOPERLIBERCUPOM")), zeltest::seed::kAdmin);
}
