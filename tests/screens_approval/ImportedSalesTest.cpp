// The approval screen on closings the server made from NFC-e documents (appserver --import):
// the sales tab lists the day's receipts with their access keys.
#include "AppServer.h"
#include "Seed.h"

#include "ScreenHarness.h"
#include "ServerScreen.h"

#include "dataset/Table.h"
#include "kit/DBGrid.h"
#include "kit/Dialogs.h"
#include "kit/Session.h"
#include "screens/Cli_zel97100.h"

#include <QApplication>
#include <QFile>
#include <QTabWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using Cli_zel97100::TfrmAprvReducZ;

namespace {

// The NFC-e access key the imported document must yield. It agrees with the other values used
// here: 2612 is December 2026, then come the CNPJ given to branch 0001, model 65, series 001 and
// number 000000015, which the grid's table shows as 15.
const QString kKey = QStringLiteral("35261211222333000181650010000000151000000153");

// Runs the real chain for each test: seeded database, import, server, screen. The screen is a raw
// pointer closed in TearDown(), before the members it works with are destroyed.
class ImportedSales : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Order matters: the branch's CNPJ and the register's series are set to the document's own
        // values before the import, so that its receipts can be assigned to branch 0001 and
        // register 001.
        server_.seedSmall();
        server_.exec(QStringLiteral("UPDATE FILIAL SET NRCNPJ = '11222333000181' WHERE CDFILIAL = '0001';"
                                    "UPDATE CAIXA SET NRSERIENFCE = '1' WHERE CDFILIAL = '0001' AND CDCAIXA = '001'"));
        // The import is given a folder, so the document is put alone into a temporary one; the
        // single closing and single receipt expected later rest on that.
        QFile::copy(QStringLiteral(ZEL_IMPORT_FIXTURES "/nfce-autorizada.xml"), dir_.filePath(QStringLiteral("a.xml")));
        const zeltest::AppServer::Command c = server_.command({QStringLiteral("--import"), dir_.path()});
        ASSERT_EQ(c.code, 0) << c.err.toStdString();
        server_.start();
        screen_ = approvaltest::openScreenOn(server_);
    }
    void TearDown() override
    {
        // If an assertion in SetUp() fails, the test body is skipped but this still runs, with
        // screen_ possibly null; closeScreen() copes, since deleting a null pointer does nothing.
        approvaltest::closeScreen(screen_);
    }

    kit::ScopedScriptedDialogs dialogs_;
    approvaltest::ModalCloser closer_;
    QTemporaryDir dir_;
    zeltest::AppServer server_;
    TfrmAprvReducZ* screen_ = nullptr;
};

}   // namespace

TEST_F(ImportedSales, TheSalesTabListsTheImportedReceiptsWithTheirKeys)
{
    zds::Table* c = screen_->cdsGetREDZ();
    // The filter is one row filled by hand, and it has to be posted before Atualizar() reloads the
    // closings.
    c->append();
    for (const char* f : {"CDFILIAL", "CDCAIXA", "ECF_T", "OPERADOR", "STATUS", "IDORIGEMREDZ"})
        c->setValue(QString::fromLatin1(f), QStringLiteral("T"));
    c->setValue("ECF_INI", QString());
    c->setValue("ECF_FIN", QString());
    // The range spans December 2026, the month in the key. Midnight in UTC keeps the calendar day
    // independent of the machine's time zone.
    c->setValue("DATAINI", QDateTime(QDate(2026, 12, 1), QTime(0, 0), Qt::UTC));
    c->setValue("DATAFIN", QDateTime(QDate(2026, 12, 31), QTime(0, 0), Qt::UTC));
    c->post();
    screen_->Atualizar();
    // boxes()[0] is evaluated just when the assertion fails, so an empty list is never indexed.
    ASSERT_TRUE(dialogs_->boxes().empty()) << dialogs_->boxes()[0].text.toStdString();

    auto* grid = screen_->findChild<kit::TDBGrid*>(QStringLiteral("dbgReducZ"));
    ASSERT_NE(grid, nullptr);
    zds::Table* z = screen_->findChild<zds::Table*>(QStringLiteral("cdsReducaoZ"));
    ASSERT_NE(z, nullptr);
    ASSERT_EQ(z->recordCount(), 1);
    EXPECT_EQ(z->asString("IDORIGEMREDZ"), QStringLiteral("NFCE"));
    EXPECT_EQ(z->asString("CDCAIXA"), QStringLiteral("001"));

    auto* pages = screen_->findChild<QTabWidget*>(QStringLiteral("pgcPadrao"));
    auto* sales = screen_->findChild<QWidget*>(QStringLiteral("tshVenda"));
    ASSERT_NE(pages, nullptr);
    ASSERT_NE(sales, nullptr);
    // Changing the tab is what loads the sales; the count is checked right after, so the load must
    // be finished when this call returns.
    pages->setCurrentWidget(sales);
    zds::Table* v = screen_->findChild<zds::Table*>(QStringLiteral("cdsPedidoVenda"));
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(v->recordCount(), 1);
    EXPECT_EQ(v->asString("NRACESSONFCE"), kKey);
    EXPECT_EQ(v->asString("NRCUPOMFIS"), QStringLiteral("15"));
    EXPECT_EQ(v->asString("HRVENDA"), QStringLiteral("23:40:10"));
    auto* salesGrid = screen_->findChild<kit::TDBGrid*>(QStringLiteral("dbgVenda"));
    ASSERT_NE(salesGrid, nullptr);
    const int keyColumn = salesGrid->columnOf(QStringLiteral("NRACESSONFCE"));
    // A missing column gives a negative index, which must not reach column() below.
    ASSERT_GE(keyColumn, 0);
    EXPECT_TRUE(salesGrid->column(keyColumn).visible) << "an NFC-e closing shows the access key";
    EXPECT_TRUE(dialogs_->boxes().empty());
}
