// The module's report screens printing through the real engine, the ZEL971 layouts as the
// build installs them and the seeded server database as the host database: what a user
// sees in the preview of the result, the pre-validation print and the check reports.

#include "ReportsTest.h"

#include "reports/LayoutFolders.h"
#include "reports/ScreenRunner.h"

#include "AppServer.h"
#include "RowPackets.h"
#include "kit/Dialogs.h"
#include "layouts/Layouts.h"
#include "screens/Cli_zel97100.h"
#include "screens/Cli_zel97102.h"
#include "screens/Cli_zel97103.h"
#include "screens/Cli_zel97104.h"
#include "screens/Cli_zel97105.h"

#include <QComboBox>
#include <QSqlDatabase>
#include <QToolButton>

namespace layouts = zel::data::layouts;

namespace {

// Both days are midnight UTC, and the expected prints show them as 01/03/2024 and 02/03/2024. A
// conversion to a zone west of Greenwich on the way to the page would print the day before.
const QDateTime kDay1(QDate(2024, 3, 1), QTime(0, 0), Qt::UTC);
const QDateTime kDay2(QDate(2024, 3, 2), QTime(0, 0), Qt::UTC);

// Each test fills the approval form's tables or a screen's global, clicks the print button of a
// real screen and then reads what the runner handed to the show callback. Forms, provider and
// runner are process-wide, so TearDown must undo all that SetUp installs.
class ModuleReports : public ::testing::Test {
protected:
    void SetUp() override
    {
        server_.seedSmall();
        db_ = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("module_reports_host"));
        // A named connection of its own to the server's database file, so the default connection
        // is left alone.
        db_.setDatabaseName(server_.dbPath());
        // If opening fails, SetUp returns here and the test body is skipped, but TearDown still
        // runs. It copes because approval_ is still null then.
        ASSERT_TRUE(db_.open());
        zrep::RunnerOptions options;
        // Copies of a QSqlDatabase share one connection, so the runner works on the connection
        // opened above.
        options.database = [this] { return db_; };
        // Takes the finished report where a user would get the preview. The report is only a
        // reference here, so the texts and the title are copied out at once for the checks after
        // the click.
        options.show = [this](zrep::Report& report, kit::TfrmDadosGerRel& screen) {
            printed_ = reptest::allTexts(report).join(' ');
            title_ = report.layout().title;
            screen_ = screen.objectName();
        };
        kit::TfrmDadosGerRel::setLayoutProvider(zrep::folderProvider());   // beside the binaries
        kit::TfrmDadosGerRel::setReportRunner(zrep::screenRunner(options));
        approval_ = new Cli_zel97100::TfrmAprvReducZ();
        // The global pointer and its flag go together: both are set here and both are reset in
        // TearDown, so the next test doesn't start with a pointer to a deleted form.
        Cli_zel97100::frmAprvReducZ = approval_;
        Cli_zel97100::boStCriado = true;
    }
    void TearDown() override
    {
        delete approval_;
        Cli_zel97100::frmAprvReducZ = nullptr;
        Cli_zel97100::boStCriado = false;
        // No event loop runs between tests, so objects handed to deleteLater would linger. A null
        // receiver flushes those of all objects while the connection is still open.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        kit::TfrmDadosGerRel::setLayoutProvider({});
        kit::TfrmDadosGerRel::setReportRunner({});
        db_.close();
        // Qt complains that a connection is still in use if it is removed while a handle to it
        // exists, so the member is emptied before removeDatabase.
        db_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("module_reports_host"));
    }

    // Makes one closing the approval form's only row and puts the cursor on it. The row holds just
    // the keys, the origin, the status and the mark, so names and amounts on a print have to come
    // from elsewhere.
    void currentClosing(const char* branch, const char* reg, const QDateTime& day, const char* origin)
    {
        approval_->cdsReducaoZ()->setData(zeltest::rowPacket(layouts::cdsReducaoZAux(),
                                                   {{{"CDFILIAL", branch}, {"CDCAIXA", reg}, {"DTREDUCAOZ", day},
                                                     {"IDORIGEMREDZ", origin}, {"IDSTATUS", "A"}, {"STMARCADO", "N"}}}));
        approval_->cdsReducaoZ()->first();
    }

    zeltest::AppServer server_;
    QSqlDatabase db_;
    Cli_zel97100::TfrmAprvReducZ* approval_ = nullptr;
    // Collects the message boxes, so a test can assert that printing raised none, or read the text
    // of the one it expects.
    kit::ScopedScriptedDialogs boxes_;
    QString printed_, title_, screen_;
};

// The packet holds the accepted branch 0001 first and the refused 0002 second. The print must turn
// that round, with one of each in the counts.
TEST_F(ModuleReports, ResultScreenPrintsTheRefusedFirstWithTheCataloguesTexts)
{
    currentClosing("0001", "001", kDay1, "IMP");
    auto row = [](const char* ret, const char* branch, const char* erros) {
        return QVariantMap{{"Retorno", ret}, {"FILIAL", branch}, {"CAIXA", "001"}, {"DATA", QDate(2024, 3, 1)},
                           {"NMFILIAL", QString("Loja %1").arg(branch)}, {"NMCAIXA", "Caixa 001"}, {"ERROS", erros}};
    };
    // The server's texts are longer than the declared width: a packet keeps them whole.
    layouts::Fields wide = layouts::cdsRetorno();
    // Only fields with a declared size are widened; a size of 0 stays 0, so fields without a
    // length keep their definition.
    for (auto& f : wide)
        f.size = f.size ? 300 : 0;
    // The screen takes its rows from this global, so it is filled before the form is created and
    // emptied at the end for the tests that follow.
    Cli_zel97103::Dados = zeltest::rowPacket(wide, {row("S", "0001", ""), row("N", "0002", "Fechamento alterado por outro usuário.")});
    auto* s = kit::createForm<Cli_zel97103::TfrmResultOper>();
    s->Activate();
    // The refused row makes activation choose position 2, whose title is checked below. Nothing
    // here sets the position by hand.
    ASSERT_EQ(s->Posicao(), 2);
    s->sbtImprimir()->click();
    EXPECT_TRUE(boxes_->boxes().empty()) << (boxes_->boxes().empty() ? "" : boxes_->boxes()[0].text.toStdString());
    EXPECT_EQ(title_, QStringLiteral("Resultado da Operação - fechamentos recusados"));
    EXPECT_TRUE(reptest::inOrder(printed_, {"Tela ZEL97103 · Relatório ZEL971", "►", "0002 - Loja 0002", "RECUSADO",
                                            "Fechamento alterado por outro usuário.", "0001 - Loja 0001", "Realizado",
                                            "Recusados: 1", "Realizados: 1"}))
        << printed_.toStdString();
    delete s;
    Cli_zel97103::Dados.clear();
}

// The two findings belong to different closings, one of each kind, so a print limited to a single
// closing would miss a heading, a text and a count.
TEST_F(ModuleReports, PreValidationPrintCoversEveryFindingOfTheAnswer)
{
    approval_->cdsItensPreValid()->setData(zeltest::rowPacket(layouts::cdsItensPreValid(),
                                                    {{{"CDFILIAL", "0001"}, {"CDCAIXA", "001"}, {"DTREDUCAOZ", kDay1}},
                                                     {{"CDFILIAL", "0002"}, {"CDCAIXA", "001"}, {"DTREDUCAOZ", kDay2}}}));
    // Findings are tied to their closing by branch, register and day, the same three values as in
    // the items above. Type A ends up under "Avisos" and type E under "Erros", one each.
    approval_->cdsPreValid()->setData(zeltest::rowPacket(
        layouts::cdsPreValid(),
        {{{"CDFILIAL", "0001"}, {"CDCAIXA", "001"}, {"DTREDUCAOZ", kDay1}, {"NRSEQERRO", "1"}, {"IDTPVALID", "A"},
          {"DSERRONFPRE", "Aviso da primeira."}, {"DSAJUDA", "Ajuda um."}},
         {{"CDFILIAL", "0002"}, {"CDCAIXA", "001"}, {"DTREDUCAOZ", kDay2}, {"NRSEQERRO", "1"}, {"IDTPVALID", "E"},
          {"DSERRONFPRE", "Erro da segunda."}, {"DSAJUDA", "Ajuda dois."}}}));
    auto* viewer = kit::createForm<Cli_zel97104::TfrmPreValidacao>();
    // The viewer is registered in its global before the print screen is created, and unregistered
    // only after both forms are deleted.
    Cli_zel97104::frmPreValidacao = viewer;
    Cli_zel97104::boIdCriado = true;
    auto* print = kit::createForm<Cli_zel97105::TfrmRelPreValid>();
    print->Activate();
    ASSERT_EQ(print->Posicao(), 3);
    print->sbtImprimir()->click();
    EXPECT_TRUE(boxes_->boxes().empty()) << (boxes_->boxes().empty() ? "" : boxes_->boxes()[0].text.toStdString());
    EXPECT_TRUE(reptest::inOrder(printed_, {"Pré-Validação - Fechamento de Cupom", "Tela ZEL97105",
                                            "Filial 0001 · Caixa 001 · Fechamento de 01/03/2024", "Aviso da primeira.", "Ajuda um.",
                                            "Filial 0002 · Caixa 001 · Fechamento de 02/03/2024", "Erro", "Erro da segunda.",
                                            "Erros: 1", "Avisos: 1"}))
        << printed_.toStdString();
    delete print;
    delete viewer;
    Cli_zel97104::frmPreValidacao = nullptr;
    Cli_zel97104::boIdCriado = false;
}

TEST_F(ModuleReports, CheckReportOfTheCurrentClosingAndItsRegistersMonth)
{
    currentClosing("0001", "001", kDay1, "IMP");
    auto* s = kit::createForm<Cli_zel97102::TfrmRelContRedZ>();
    s->Activate();
    // Position 4 prints the current closing. The store name and amounts such as 975,00 aren't in
    // the row set above, so they show that the seeded database was read.
    s->setPosicao(4);
    s->sbtImprimir()->click();
    EXPECT_TRUE(boxes_->boxes().empty()) << (boxes_->boxes().empty() ? "" : boxes_->boxes()[0].text.toStdString());
    EXPECT_TRUE(reptest::inOrder(printed_, {"Conferência do Fechamento de Cupom", "Tela ZEL97102", "0001 - Loja Centro",
                                            "01/03/2024", "Impressora fiscal (ECF)", "Venda Líquida:", "975,00", "T18,00",
                                            "90,00", "Dinheiro", "575,00", "Total das formas de pagamento:", "975,00"}))
        << printed_.toStdString();
    // The same open screen prints again at position 5. The list runs to 31/03/2024 and names days
    // such as 04/03/2024 that have no closing, while only 3 days count as closed.
    s->setPosicao(5);
    s->sbtImprimir()->click();
    EXPECT_TRUE(reptest::inOrder(printed_, {"Mês do Caixa", "03/2024", "01/03/2024", "04/03/2024", "sem fechamento",
                                            "31/03/2024", "Dias com fechamento: 3"}))
        << printed_.toStdString();
    // A layout of the result screen chosen here: a clear message, no page.
    printed_.clear();
    s->setPosicao(1);
    s->sbtImprimir()->click();
    // This proves something only because printed_ was emptied after the month's print; otherwise
    // its old text would still be there.
    EXPECT_TRUE(printed_.isEmpty());
    // Exactly one box in the whole test, so the month's print before it raised none either.
    ASSERT_EQ(boxes_->boxes().size(), 1u);
    EXPECT_TRUE(boxes_->boxes()[0].text.contains("outra tela")) << boxes_->boxes()[0].text.toStdString();
    // The user is told that the layout belongs to another screen, without the internal data source
    // name.
    EXPECT_FALSE(boxes_->boxes()[0].text.contains("dtsRetorno")) << boxes_->boxes()[0].text.toStdString();
    delete s;
}

} // namespace
