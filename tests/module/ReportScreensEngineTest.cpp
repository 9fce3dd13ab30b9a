// The report screens with the real report engine and the ZEL971 layouts the build installs:
// what each screen prints, from its own tables or, for the check report, from the server's
// database through the parameters of the approval screen's current closing.

#include "AppServer.h"
#include "Seed.h"

#include "RowPackets.h"
#include "dataset/Table.h"
#include "kit/Dialogs.h"
#include "kit/TfrmDadosGerRel.h"
#include "layouts/Layouts.h"
#include "reports/LayoutFolders.h"
#include "reports/Report.h"
#include "reports/ScreenRunner.h"
#include "screens/Cli_zel97100.h"
#include "screens/Cli_zel97102.h"
#include "screens/Cli_zel97103.h"
#include "screens/Cli_zel97104.h"
#include "screens/Cli_zel97105.h"

#include <QComboBox>
#include <QSqlDatabase>
#include <QSqlError>
#include <QTimer>
#include <QToolButton>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace {

namespace layouts = zel::data::layouts;
using Row = QVariantMap;

// Both constants are midnight UTC of the seed's days, so a closing put into the approval screen
// carries the same full date-time key as a seeded one, whatever time zone the machine runs in.
const QDateTime kDay1(zeltest::seed::kDay1, QTime(0, 0), Qt::UTC);
const QDateTime kDay2(zeltest::seed::kDay2, QTime(0, 0), Qt::UTC);

// Runs the screens against a seeded server database, with the real folder layouts and screen
// runner plugged into the static hooks of TfrmDadosGerRel. The show callback stands in for a
// preview window: it turns the finished report into plain text that the tests search.
class ReportScreensWithEngine : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Seeding comes before the open, so the tables and rows are there when the first query
        // runs. The test reads the server's file through its own named connection and leaves the
        // default connection alone.
        server.seedSmall();
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), kConnection);
        db.setDatabaseName(server.dbPath());
        ASSERT_TRUE(db.open()) << db.lastError().text().toStdString();

        kit::TfrmDadosGerRel::setLayoutProvider(zrep::folderProvider());
        zrep::RunnerOptions options;
        // The runner gets a copy of db by value; QSqlDatabase copies share one connection, so the
        // report queries the connection opened above.
        options.database = [this] { return db; };
        // The text of the pages is joined with spaces into one string, which lets a test look for
        // a phrase without knowing its page. printed holds just the latest report, while shown
        // keeps counting across prints.
        options.show = [this](zrep::Report& report, kit::TfrmDadosGerRel&) {
            printed.clear();
            for (int p = 0; p < report.pageCount(); ++p)
                printed += report.pageTexts(p).join(' ') + ' ';
            ++shown;
        };
        kit::TfrmDadosGerRel::setReportRunner(zrep::screenRunner(options));

        approval = new Cli_zel97100::TfrmAprvReducZ();
        // The report screens reach the approval screen through this global pointer and its created
        // flag, so both must be set before a screen is built.
        Cli_zel97100::frmAprvReducZ = approval;
        Cli_zel97100::boStCriado = true;
    }
    void TearDown() override
    {
        delete approval;
        Cli_zel97100::frmAprvReducZ = nullptr;
        Cli_zel97100::boStCriado = false;
        // Objects released with deleteLater wait for a DeferredDelete event, and no event loop
        // runs here to deliver it. Flushing the events now destroys them while the hooks and the
        // database still exist.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The hooks are static and the runner captures this fixture, so leaving them set would let
        // a later test call into a destroyed object.
        kit::TfrmDadosGerRel::setLayoutProvider({});
        kit::TfrmDadosGerRel::setReportRunner({});
        db.close();
        // removeDatabase needs the connection to be unused, so the member is first replaced by an
        // invalid handle that no longer refers to it.
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(kConnection);
    }

    // Collects the texts of the error boxes alone; a box of another kind does not show up in the
    // result.
    QStringList errors()
    {
        QStringList out;
        for (const auto& b : boxes->boxes())
            if (b.kind == kit::DialogRequest::Kind::Error)
                out << b.text;
        return out;
    }

    const QString kConnection = QStringLiteral("report_screens_host");
    zeltest::AppServer server;
    QSqlDatabase db;
    kit::ScopedScriptedDialogs boxes;
    Cli_zel97100::TfrmAprvReducZ* approval = nullptr;
    QString printed;
    int shown = 0;
};

TEST_F(ReportScreensWithEngine, CheckReportPrintsTheClosingUnderTheCursorFromTheDatabase)
{
    // The second closing is current: branch 0001, register 002, day 2, NFC-e.
    approval->cdsReducaoZ()->setData(zeltest::rowPacket(
        layouts::cdsReducaoZAux(),
        {{{"CDFILIAL", "0001"}, {"CDCAIXA", "001"}, {"DTREDUCAOZ", kDay1}, {"IDORIGEMREDZ", "IMP"}, {"IDSTATUS", "P"}},
         {{"CDFILIAL", "0001"}, {"CDCAIXA", "002"}, {"DTREDUCAOZ", kDay2}, {"IDORIGEMREDZ", "NFCE"}, {"IDSTATUS", "E"}}}));
    // Record positions count from 0, so 1 is the second closing. Printing the first one instead
    // would give register 001 and day 1.
    approval->cdsReducaoZ()->moveTo(1);

    auto* s = kit::createForm<Cli_zel97102::TfrmRelContRedZ>();
    s->Activate();
    ASSERT_GE(s->cbxRelatorios()->count(), 4) << "the ZEL971 layouts beside the binaries";
    // Positions count from 1, unlike combo box rows, so 4 is the fourth layout; the count check
    // above guarantees that it exists.
    s->setPosicao(4);
    s->sbtImprimir()->click();
    EXPECT_EQ(errors(), QStringList());
    ASSERT_EQ(shown, 1);
    // The packet loaded above holds neither a branch name nor amounts nor payment names, so
    // finding them proves that the report read the database.
    for (const char* expected : {"0001 - Loja Centro", "02/03/2024", "975,00", "Dinheiro", "Cartão de Crédito"})
        EXPECT_TRUE(printed.contains(QString::fromUtf8(expected))) << expected << " in: " << printed.toStdString();
    EXPECT_FALSE(printed.contains("Fechamento não encontrado")) << printed.toStdString();

    // A layout of the other screens' data is refused here, before anything runs.
    for (int posicao = 1; posicao <= 3; ++posicao) {
        SCOPED_TRACE(posicao);
        // Without the clear, the boxes of earlier rounds would add up and the check for exactly
        // one error would fail from the second round on.
        boxes->clear();
        s->setPosicao(posicao);
        s->sbtImprimir()->click();
        ASSERT_EQ(errors().size(), 1);
        EXPECT_TRUE(errors()[0].contains(s->cbxRelatorios()->currentText())) << errors()[0].toStdString();
    }
    EXPECT_EQ(shown, 1);
    delete s;
}

TEST_F(ReportScreensWithEngine, ResultScreenPrintsTheRefusedLayoutWithEveryRow)
{
    // Dados is the global through which the screen receives the answer, so it is filled before the
    // form is created. The refused row is put second on purpose: finding it first in the print
    // shows that the order comes from the report and not from the packet.
    Cli_zel97103::Dados = zeltest::rowPacket(
        layouts::cdsRetorno(),
        {{{"Retorno", "S"}, {"FILIAL", "0001"}, {"CAIXA", "001"}, {"DATA", QDate(2024, 3, 1)}, {"NMFILIAL", "Loja Centro"}},
         {{"Retorno", "N"}, {"FILIAL", "0002"}, {"CAIXA", "001"}, {"DATA", QDate(2024, 3, 1)}, {"NMFILIAL", "Loja Norte"},
          {"ERROS", "Alterado por outro."}}});
    auto* s = kit::createForm<Cli_zel97103::TfrmResultOper>();
    s->Activate();
    EXPECT_EQ(s->Posicao(), 2);
    s->sbtImprimir()->click();
    EXPECT_EQ(errors(), QStringList());
    ASSERT_EQ(shown, 1);
    const qsizetype refused = printed.indexOf("Loja Norte");
    const qsizetype done = printed.indexOf("Loja Centro");
    ASSERT_GE(refused, 0) << printed.toStdString();
    ASSERT_GE(done, 0) << printed.toStdString();
    EXPECT_LT(refused, done) << "the refused closing first";
    EXPECT_TRUE(printed.contains("Alterado por outro."));
    delete s;
    // The global outlives the test, so it is emptied to keep these rows out of the next result
    // screen.
    Cli_zel97103::Dados.clear();
}

TEST_F(ReportScreensWithEngine, PreValidationPrintHasEveryFindingOfTheAnswer)
{
    auto item = [](const char* caixa, const QDateTime& d) {
        return Row{{"CDFILIAL", "0001"}, {"CDCAIXA", caixa}, {"DTREDUCAOZ", d}};
    };
    // Branch, register and date-time repeat the key of the closing a finding belongs to; the
    // sequence number restarts with each closing.
    auto finding = [](const char* caixa, const QDateTime& d, const char* seq, const char* kind, const char* text) {
        return Row{{"CDFILIAL", "0001"}, {"CDCAIXA", caixa}, {"DTREDUCAOZ", d}, {"NRSEQERRO", seq},
                   {"IDTPVALID", kind}, {"DSERRONFPRE", text}, {"DSAJUDA", "Ajuda"}};
    };
    approval->cdsItensPreValid()->setData(zeltest::rowPacket(layouts::cdsItensPreValid(), {item("001", kDay1), item("002", kDay2)}));
    approval->cdsPreValid()->setData(zeltest::rowPacket(layouts::cdsPreValid(),
                                              {finding("001", kDay1, "1", "E", "Venda líquida diverge."),
                                               finding("001", kDay1, "2", "A", "Desconto acima do usual."),
                                               finding("002", kDay2, "1", "A", "Redução Z fora de sequência.")}));
    bool printOpened = false;
    // CriaPreValidacao returns after the viewer closes, so the steps are queued beforehand and run
    // inside its event loop. The inner timer does the same for the print screen, which the
    // viewer's print button opens. Each inner step closes its own screen to let the outer call go
    // on.
    QTimer::singleShot(0, [&] {
        auto* viewer = Cli_zel97104::frmPreValidacao;
        ASSERT_NE(viewer, nullptr);
        QTimer::singleShot(0, [&] {
            auto* print = Cli_zel97105::frmRelPreValid;
            ASSERT_NE(print, nullptr);
            ASSERT_TRUE(QTest::qWaitForWindowActive(print));
            printOpened = true;
            print->sbtImprimir()->click();
            print->close();
        });
        viewer->sbtImprimir()->click();
        viewer->close();
    });
    Cli_zel97104::CriaPreValidacao();
    // A failed ASSERT inside a lambda leaves just that lambda, so this flag tells the test body
    // whether the print steps were reached.
    ASSERT_TRUE(printOpened);
    EXPECT_EQ(errors(), QStringList());
    ASSERT_EQ(shown, 1);
    // The findings belong to two closings, so a print narrowed to the closing selected in the
    // viewer would miss some of these texts.
    for (const char* text : {"Venda líquida diverge.", "Desconto acima do usual.", "Redução Z fora de sequência."})
        EXPECT_TRUE(printed.contains(QString::fromUtf8(text))) << text << " in: " << printed.toStdString();
}

} // namespace
