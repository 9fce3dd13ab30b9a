// The runner of the kit's report screens and the preview, offscreen: the screen is asked
// for the parameters before its sources are read, gets only the layout's parameters, a
// layout whose data source the screen has not gives a clear message, a missing folder the
// catalogue's "Arq_Rel_Err"; the preview paints only what is in view.

#include "ReportsTest.h"

#include "../kit/KitTest.h"

#include "reports/LayoutFolders.h"
#include "reports/PageView.h"
#include "reports/ReportPreview.h"
#include "reports/ScreenRunner.h"

#include "kit/DataSource.h"
#include "kit/Dialogs.h"
#include "kit/Messages.h"
#include "kit/SaveLocation.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

namespace {

// A report screen with the result screen's data source, filled when the parameters are asked.
class TfrmTeste : public kit::TfrmDadosGerRel {
public:
    // With withSource false the table still exists but dtsRetorno stays null, so the screen holds
    // rows that no data source exposes under the name the layout asks for.
    explicit TfrmTeste(bool withSource) : cdsRetorno(QStringLiteral("cdsRetorno"), this)
    {
        setCodTela(QStringLiteral("ZEL97199"));
        setCodRel(QStringLiteral("ZEL971"));
        // Each line is a key, a bar and the text. The two %s take the report code and then the
        // folder; the text under "1" is what the map entry with catalog="1" prints in place of its
        // own "Bloqueio".
        msgPadrao()->setLines({QStringLiteral("Arq_Rel_Err|Definição '%s' ausente em '%s'."),
                               QStringLiteral("1|Bloqueio um, do catálogo.")});
        // Same names and order as the rows loaded in rpddPadraoBeforeGetQueryParams, since the
        // packet set there comes from another table.
        std::vector<zds::FieldDef> defs(2);
        defs[0].name = QStringLiteral("Retorno");
        defs[0].size = 20;
        defs[1].name = QStringLiteral("FILIAL");
        defs[1].size = 20;
        cdsRetorno.setFieldDefs(defs);
        cdsRetorno.createDataSet();   // open and empty until the parameters are asked
        if (withSource) {
            dtsRetorno = new kit::TDataSource(QStringLiteral("dtsRetorno"), this);
            dtsRetorno->setTable(&cdsRetorno);
        }
    }

    zds::Table cdsRetorno;
    kit::TDataSource* dtsRetorno = nullptr;
    // What the runner offered on the last call. existing holds those of the four known names that
    // ExistParam confirmed, and answer the values a test wants set; a name missing from answer is
    // left unset.
    QStringList askedNames;
    QStringList existing;
    QVariantMap answer;

protected:
    // Records what the runner offers, sets the values the test prepared and only then loads the
    // two rows. A runner that read the sources before this call would find the table open but
    // empty.
    void rpddPadraoBeforeGetQueryParams(kit::QueryParams& params) override
    {
        askedNames = params.names();
        for (const QString& name : {QStringLiteral("P_CDFILIAL"), QStringLiteral("P_CDCAIXA"), QStringLiteral("P_DATAINI"),
                                    QStringLiteral("P_IDORIGEMREDZ")})
            if (params.ExistParam(name)) {
                // Grows with each call, while askedNames is replaced, so a test that prints twice
                // on one screen would see names repeated here.
                existing << name;
                if (answer.contains(name))
                    params.setValue(name, answer.value(name));
            }
        // Like the print screens: the table is loaded only now.
        const auto rows = reptest::table("x", {"Retorno", "FILIAL"}, {{"S", "0001"}, {"1", "0002"}});
        // Closed and created anew so that the packet goes into a fresh data set, whatever an
        // earlier call loaded.
        cdsRetorno.close();
        cdsRetorno.createDataSet();
        cdsRetorno.setData(rows->data());
    }
};

// Returns void because ASSERT_TRUE needs it. A failed open leaves only this function: the caller
// runs on and just the recorded failure tells of it.
void write(const QString& path, const QString& text)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text.toUtf8());
}

// Gives each test a folder with two layouts, an in-memory database and a runner whose show step
// keeps the texts instead of opening a window. The provider and the runner are static hooks of the
// screen class, so a screen created in a test needs no further wiring.
class ReportScreenRunner : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root_.isValid());
        // The subfolder carries the report code the screen sets with setCodRel; the provider gets
        // only the root above it.
        QDir(root_.path()).mkpath(QStringLiteral("ZEL971"));
        const QString dir = root_.path() + QStringLiteral("/ZEL971/");
        // Position 1 in the tests, layouts()[0]: no parameters, rows from the screen's own data
        // source. FILIAL is printed before Retorno although the table holds them the other way
        // round.
        write(dir + "01-resultado.xml",
              "<report title=\"Resultado\"><map name=\"r\"><entry code=\"S\" text=\"Realizado\"/>"
              "<entry code=\"1\" catalog=\"1\" text=\"Bloqueio\"/></map>"
              "<table source=\"dtsRetorno\"><column field=\"FILIAL\" width=\"20\"/><column field=\"Retorno\" format=\"map:r\"/></table></report>");
        // Position 2: its only row comes from the query, which returns the bound parameter itself,
        // so the database needs no tables.
        write(dir + "02-dia.xml",
              "<report title=\"Dia\"><parameter name=\"P_DATAINI\" type=\"datetime\"/>"
              "<query name=\"q\">SELECT :P_DATAINI AS DIA</query>"
              "<table query=\"q\"><column field=\"DIA\" format=\"datetime\"/></table></report>");
        // A named connection leaves Qt's default one alone; TearDown must remove it under the same
        // name.
        db_ = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("screen_runner_test"));
        db_.setDatabaseName(QStringLiteral(":memory:"));
        ASSERT_TRUE(db_.open());
        kit::TfrmDadosGerRel::setLayoutProvider(zrep::folderProvider({root_.path()}));
        zrep::RunnerOptions options;
        options.database = [this] { return db_; };
        // Both lambdas capture the fixture, so the runner must not outlive it; TearDown clears it
        // for that reason. Each report replaces shown_, while shows_ counts them, so 0 proves that
        // printing stopped before this step.
        options.show = [this](zrep::Report& report, kit::TfrmDadosGerRel&) {
            shown_ = reptest::allTexts(report);
            ++shows_;
        };
        kit::TfrmDadosGerRel::setReportRunner(zrep::screenRunner(options));
    }
    void TearDown() override
    {
        // The static hooks go first, while the fixture and database they reach still exist.
        kit::TfrmDadosGerRel::setLayoutProvider({});
        kit::TfrmDadosGerRel::setReportRunner({});
        db_.close();
        // Drops the last handle to the connection; removeDatabase warns that it is still in use if
        // a copy of it is alive.
        db_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("screen_runner_test"));
    }

    QTemporaryDir root_;
    QSqlDatabase db_;
    QStringList shown_;
    int shows_ = 0;
};

// The rows exist only after the parameters hook has run, so finding them in the output proves the
// order. "S" becomes "Realizado" through the map, and "1" becomes the catalogue's sentence.
TEST_F(ReportScreenRunner, AsksTheScreenFirstAndPrintsWhatItLoaded)
{
    TfrmTeste screen(true);
    screen.Activate();
    ASSERT_EQ(screen.layouts().size(), 2u);
    screen.setPosicao(1);
    kittest::ErrorDisplaySpy errors;
    screen.sbtImprimir()->click();
    EXPECT_TRUE(errors.shown.isEmpty()) << errors.shown.join('\n').toStdString();
    ASSERT_EQ(shows_, 1);
    EXPECT_TRUE(screen.askedNames.isEmpty());   // a layout without parameters gets none
    EXPECT_TRUE(screen.existing.isEmpty());
    EXPECT_TRUE(reptest::inOrder(shown_.join('\n'), {"Resultado", "Tela ZEL97199 · Relatório ZEL971", "0001", "Realizado",
                                                     "0002", "Bloqueio um, do catálogo.", "Página 1 de 1"}))
        << shown_.join('\n').toStdString();
}

// The screen has answers for two names but the layout declares only P_DATAINI, so ExistParam
// refuses P_CDFILIAL and its value is not set.
TEST_F(ReportScreenRunner, OnlyTheLayoutsParametersExist)
{
    TfrmTeste screen(true);
    // The value is in UTC and must be printed as 10:15, without a shift to the machine's time
    // zone.
    screen.answer = {{"P_DATAINI", QDateTime(QDate(2024, 3, 1), QTime(10, 15), Qt::UTC)}, {"P_CDFILIAL", "0001"}};
    screen.Activate();
    screen.setPosicao(2);
    kittest::ErrorDisplaySpy errors;
    screen.sbtImprimir()->click();
    EXPECT_TRUE(errors.shown.isEmpty()) << errors.shown.join('\n').toStdString();
    EXPECT_EQ(screen.askedNames, QStringList{"P_DATAINI"});
    EXPECT_EQ(screen.existing, QStringList{"P_DATAINI"});
    EXPECT_TRUE(shown_.contains("01/03/2024 10:15")) << shown_.join('\n').toStdString();
}

// answer is empty, so P_DATAINI exists but gets no value. Printing must end in one message with
// the parameter's name and the layout's title, before anything is shown.
TEST_F(ReportScreenRunner, UnsetParameterIsShownNamingItAndTheLayout)
{
    TfrmTeste screen(true);
    screen.Activate();
    screen.setPosicao(2);
    kittest::ErrorDisplaySpy errors;
    screen.sbtImprimir()->click();
    EXPECT_EQ(shows_, 0);
    ASSERT_EQ(errors.shown.size(), 1);
    EXPECT_TRUE(errors.shown[0].contains("\"P_DATAINI\"") && errors.shown[0].contains("\"Dia\"")) << errors.shown[0].toStdString();
}

TEST_F(ReportScreenRunner, ScreenWithoutTheDataSourceGetsAClearMessage)
{
    TfrmTeste screen(false);   // as the check report screen: no dtsRetorno
    screen.Activate();
    ASSERT_EQ(screen.layouts()[0].dataSource, QStringLiteral("dtsRetorno"));   // the provider tells the base
    screen.setPosicao(1);
    kit::ScopedScriptedDialogs dialogs;
    kittest::ErrorDisplaySpy errors;
    screen.sbtImprimir()->click();
    EXPECT_EQ(shows_, 0);
    // The message may arrive as a displayed error or as a dialog box; both are gathered, and there
    // must be exactly one in total.
    QStringList texts = errors.shown;
    for (const auto& b : dialogs->boxes())
        texts << b.text;
    ASSERT_EQ(texts.size(), 1);
    EXPECT_TRUE(texts[0].contains("outra tela")) << texts[0].toStdString();
    // The user reads the screen's code, not the internal name of the data source.
    EXPECT_FALSE(texts[0].contains("dtsRetorno")) << texts[0].toStdString();
    EXPECT_TRUE(texts[0].contains("ZEL97199"));
}

TEST_F(ReportScreenRunner, TheEngineAsksTheBaseForTheDataSourceToo)
{
    // A screen that loses its source after the base's check still gets the message, not an empty page.
    TfrmTeste screen(true);
    screen.Activate();
    screen.setPosicao(1);
    const zrep::Layout l = zrep::readLayoutFile(screen.layouts()[0].path);
    // The data source object is still there and only its table is closed, so a check for the name
    // alone would pass.
    screen.cdsRetorno.close();
    // Empty parameters and an invalid database are enough here, since the first layout declares no
    // parameter and no query.
    zrep::ReportContext c = zrep::screenContext(screen, screen.layouts()[0], kit::QueryParams{}, QSqlDatabase());
    try {
        // The report is built directly, without the button, so the exception comes from the
        // constructor and not from the screen's own check.
        zrep::Report r(l, c);
        FAIL();
    } catch (const std::exception& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains("carregados")) << e.what();
        EXPECT_FALSE(QString::fromUtf8(e.what()).contains("dtsRetorno")) << e.what();
    }
}

TEST_F(ReportScreenRunner, MissingFolderGivesTheCataloguesTextWithCodeAndFolder)
{
    // Replaces the provider from SetUp before the screen is activated; the folder "outra" is never
    // created.
    kit::TfrmDadosGerRel::setLayoutProvider(zrep::folderProvider({root_.path() + "/outra"}));
    TfrmTeste screen(true);
    // In place before Activate, because the message appears while the layouts are being looked up,
    // not at printing.
    kit::ScopedScriptedDialogs dialogs;
    screen.Activate();
    EXPECT_TRUE(screen.layouts().empty());
    ASSERT_GE(dialogs->boxes().size(), 1u);
    EXPECT_EQ(dialogs->boxes()[0].text,
              QStringLiteral("Definição 'ZEL971' ausente em '%1'.").arg(QDir::toNativeSeparators(root_.path() + "/outra/ZEL971")));
    EXPECT_EQ(shows_, 0);
}

// ---- the preview ------------------------------------------------------------------------------

std::unique_ptr<zds::Table> manyRows(int n)
{
    // The codes count from 1 and are padded to five digits: i = 0 gives "L00001", i = 19999 gives
    // "L20000".
    std::vector<QStringList> rows;
    for (int i = 0; i < n; ++i)
        rows.push_back({QStringLiteral("L%1").arg(i + 1, 5, 10, QLatin1Char('0'))});
    return reptest::table("cdsLista", {"CODIGO"}, rows);
}

const QString kPlain = QStringLiteral("<report title=\"Lista\"><table source=\"dts\"><column field=\"CODIGO\"/></table></report>");

TEST(ReportPreviewDialog, FirstPageAtOnceOthersAsTheyComeIntoView)
{
    // The context keeps a bare pointer to the table, so t must be declared before the report and
    // outlive it.
    const auto t = manyRows(3000);
    const zrep::Report report(reptest::layout(kPlain), reptest::context({{"dts", t.get()}}));
    // Enough pages that drawing them all could not pass for the three allowed below.
    ASSERT_GT(report.pageCount(), 20);
    zrep::ReportPreview preview(report);
    preview.show();
    QTest::qWait(50);
    zrep::PageView* view = preview.pages();
    EXPECT_GE(view->pagesRendered(), 1);
    EXPECT_LE(view->pagesRendered(), 3);
    EXPECT_EQ(preview.pageText(), QStringLiteral("Página 1 de %1").arg(report.pageCount()));
    EXPECT_EQ(preview.findChild<QLabel*>("lblPagina")->text(), preview.pageText());

    const int before = view->pagesRendered();
    preview.findChild<QToolButton*>("btnUltima")->click();
    QTest::qWait(50);
    // A single arg() fills both %1, so with 60 pages the text is "Página 60 de 60".
    EXPECT_EQ(preview.pageText(), QStringLiteral("Página %1 de %1").arg(report.pageCount()));
    EXPECT_LE(view->pagesRendered() - before, 3);   // only the pages in view
    preview.findChild<QToolButton*>("btnAnterior")->click();
    EXPECT_EQ(preview.pageText(), QStringLiteral("Página %1 de %2").arg(report.pageCount() - 1).arg(report.pageCount()));
    preview.findChild<QToolButton*>("btnPrimeira")->click();
    preview.findChild<QToolButton*>("btnProxima")->click();
    // currentPage counts from 0: the first page is 0, and one step forward gives 1, shown as page
    // 2.
    EXPECT_EQ(view->currentPage(), 1);
}

TEST(ReportPreviewDialog, ZoomAndSavePdf)
{
    const auto t = manyRows(200);
    const zrep::Report report(reptest::layout(kPlain), reptest::context({{"dts", t.get()}}));
    zrep::ReportPreview preview(report);
    preview.show();
    QTest::qWait(20);
    auto* zoom = preview.findChild<QComboBox*>("cbxZoom");
    ASSERT_NE(zoom, nullptr);
    zoom->setCurrentText(QStringLiteral("200%"));
    EXPECT_DOUBLE_EQ(preview.pages()->zoom(), 2.0);
    zoom->setCurrentText(QStringLiteral("Página inteira"));
    // The whole-page zoom depends on the window's size, so only its being below the earlier 200%
    // can be checked.
    EXPECT_LT(preview.pages()->zoom(), 2.0);
    const QString pdf = reptest::outputDir("preview") + "/lista.pdf";
    // Removes the output of an earlier run, so that the file's existence proves this save.
    QFile::remove(pdf);
    preview.savePdf(pdf);
    ASSERT_TRUE(QFile::exists(pdf));
    if (reptest::havePdfToText()) {
        EXPECT_TRUE(reptest::pdfText(pdf).contains(QStringLiteral("Página %1 de %1").arg(report.pageCount())));
    }
}

// The name joins the report's title, branch, till and closing day from the parameters, and the day
// of issue from the context: 20 September 2026 gives "20-09-2026", and the fixed issue date gives
// "05-03-2024".
TEST(ReportPreviewDialog, SaveProposesTheReportTheClosingAndTheDayInTheUsersFolder)
{
    QTemporaryDir settings;
    ASSERT_TRUE(settings.isValid());
    // Points the user settings at a temporary folder before any QSettings is created here, as
    // setPath does not affect objects that already exist.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    QSettings().remove("salvar");
    const auto t = manyRows(3);
    zrep::ReportContext c = reptest::context({{"dts", t.get()}});
    c.parameters = {{"P_CDFILIAL", "0001"},
                    {"P_CDCAIXA", "004"},
                    {"P_DATAINI", QDateTime(QDate(2026, 9, 20), QTime(0, 0), Qt::UTC)}};
    const zrep::Report report(reptest::layout(kPlain), c);
    zrep::ReportPreview preview(report);
    const QString proposed = preview.proposedPdfPath();
    EXPECT_EQ(QFileInfo(proposed).fileName(), "Lista - Filial 0001 Caixa 004 Fechamento 20-09-2026 - 05-03-2024.pdf");
    EXPECT_EQ(QFileInfo(proposed).absolutePath(), kit::saveFolder());
    EXPECT_NE(QFileInfo(proposed).absolutePath(), QDir::currentPath());
    // After a save elsewhere, the next proposal is there.
    QTemporaryDir chosen;
    // Takes the path of a file and keeps its folder; x.pdf itself is never written.
    kit::rememberSaveFolder(chosen.filePath("x.pdf"));
    EXPECT_EQ(QFileInfo(preview.proposedPdfPath()).absolutePath(), chosen.path());
}

TEST(ReportPreviewDialog, SavingShowsThePagesAndCancelarStopsSoonLeavingNoHalfFile)
{
    const auto t = manyRows(20000);
    const zrep::Report report(reptest::layout(kPlain), reptest::context({{"dts", t.get()}}));
    ASSERT_GT(report.pageCount(), 200);
    zrep::ReportPreview preview(report);
    preview.show();
    const QString pdf = reptest::outputDir("preview") + "/cancelado.pdf";
    {
        // Known content to compare after the cancel. The inner block closes the file, and so
        // flushes it, before savePdf starts.
        QFile earlier(pdf);
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.write("o arquivo anterior");
    }
    QString seen;
    QElapsedTimer sinceClick;
    // savePdf returns only when the job ends, so the click has to come from a timer that fires
    // while the job processes events.
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // Looked up on each tick, because the dialog exists only during the job.
        auto* dialog = preview.findChild<QProgressDialog*>("frmProgressoRelatorio");
        if (!dialog || !dialog->labelText().contains("página"))
            return;
        if (seen.isEmpty())
            seen = dialog->labelText();
        // The timer's validity doubles as the "already clicked" flag. Waiting for value 5 makes
        // sure that the cancel falls in the middle of the writing.
        if (!sinceClick.isValid() && dialog->value() >= 5) {
            sinceClick.start();
            dialog->findChild<QPushButton*>("btnCancelar")->click();
        }
    });
    poll.start();
    EXPECT_FALSE(preview.savePdf(pdf));
    poll.stop();
    ASSERT_TRUE(sinceClick.isValid()) << "Cancelar was never offered";
    // Read after savePdf has returned, so it covers the whole time from the click to the end of
    // the job.
    EXPECT_LT(sinceClick.elapsed(), 1000);
    EXPECT_TRUE(seen.startsWith("Gravando o PDF: página ")) << seen.toStdString();
    EXPECT_TRUE(seen.endsWith(QStringLiteral(" de %1").arg(report.pageCount()))) << seen.toStdString();
    QFile kept(pdf);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("o arquivo anterior"));
    // No partial file with a suffix after the PDF's name may remain beside it, hidden ones
    // included.
    EXPECT_TRUE(
        QDir(QFileInfo(pdf).absolutePath()).entryList({"cancelado.pdf.*"}, QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_EQ(preview.findChild<QProgressDialog*>("frmProgressoRelatorio"), nullptr);   // gone with the job
}

TEST(ReportPreviewDialog, OpensOnTheFirstPageAndTheCountGrowsAsTheRestIsLaidOut)
{
    const auto t = manyRows(20000);
    const zrep::Report report(reptest::layout(kPlain), reptest::context({{"dts", t.get()}}), zrep::Paging::Stepwise);
    zrep::ReportPreview preview(report);
    EXPECT_TRUE(preview.pageText().startsWith("Página 1 de ")) << preview.pageText().toStdString();
    // The ellipsis marks a count that is not final yet; it is gone once the report is fully
    // paginated.
    EXPECT_TRUE(preview.pageText().endsWith(QStringLiteral("…"))) << preview.pageText().toStdString();
    preview.show();
    QStringList seen;
    EXPECT_TRUE(QTest::qWaitFor([&] {
        // Keeps only changes of the text, so two entries mean that the count moved at least once.
        // qWaitFor runs the event loop between the checks, which lets the layout go on.
        if (seen.isEmpty() || seen.last() != preview.pageText())
            seen << preview.pageText();
        return report.paginated();
    }, 60000));
    // paginated() can turn true before the preview has refreshed its text; one more turn of the
    // event loop lets it catch up.
    QTest::qWait(10);
    EXPECT_GE(seen.size(), 2) << seen.join('|').toStdString();   // it grew while shown
    EXPECT_EQ(preview.pageText(), QStringLiteral("Página 1 de %1").arg(report.pageCount()));
    EXPECT_EQ(preview.findChild<QSpinBox*>("edtPagina")->maximum(), report.pageCount());
    preview.findChild<QToolButton*>("btnUltima")->click();
    EXPECT_EQ(preview.pageText(), QStringLiteral("Página %1 de %1").arg(report.pageCount()));
}

} // namespace
