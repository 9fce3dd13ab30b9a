// The result and report screens of units 97102 to 97105 against an approval screen with known
// lists: the pre-validation viewer and its print, the operation result and the check report.
// A recording report runner tells which layout each screen asked to print, with which
// parameters and over how many rows of its data source.

#include "layouts/Layouts.h"
#include "RowPackets.h"
#include "dataset/Table.h"
#include "kit/DBGrid.h"
#include "kit/DataSource.h"
#include "kit/Dialogs.h"
#include "kit/Messages.h"
#include "kit/TfrmDadosGerRel.h"
#include "screens/Cli_zel97100.h"
#include "screens/Cli_zel97102.h"
#include "screens/Cli_zel97103.h"
#include "screens/Cli_zel97104.h"
#include "screens/Cli_zel97105.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QStandardItemModel>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QtTest/QTest>

#include <gtest/gtest.h>

// GoogleTest finds PrintTo by argument-dependent lookup. QString lives in the global namespace, so
// this overload must stay outside the anonymous one; inside it, failures would print the raw bytes
// or elements of the string.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

namespace layouts = zel::data::layouts;
using Row = QVariantMap;

// Times are fixed to UTC, so comparisons do not depend on the machine's time zone or on daylight
// saving.
QDateTime at(int y, int m, int d, int h = 0, int mi = 0, int s = 0, int ms = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, mi, s, ms), Qt::UTC);
}

Row closing(const char* filial, const char* caixa, const QDateTime& data, const char* origem = "IMP")
{
    return {{"CDFILIAL", filial}, {"CDCAIXA", caixa}, {"DTREDUCAOZ", data}, {"IDORIGEMREDZ", origem},
            {"IDSTATUS", "A"}, {"STMARCADO", "N"}};
}

// A closing of the list of closings with findings.
Row item(const char* filial, const char* caixa, const QDateTime& data)
{
    return {{"CDFILIAL", filial}, {"CDCAIXA", caixa}, {"DTREDUCAOZ", data}};
}

// kind is a QVariant and not a string so that a test can also pass a null code.
Row finding(const char* filial, const char* caixa, const QDateTime& data, const char* seq, QVariant kind)
{
    return {{"CDFILIAL", filial}, {"CDCAIXA", caixa}, {"DTREDUCAOZ", data}, {"NRSEQERRO", seq},
            {"IDTPVALID", kind}, {"DSERRONFPRE", QString("Achado %1").arg(seq)}, {"DSAJUDA", "Ajuda"}};
}

// Builds an answer with one row per return code. Branches are numbered from 1 and padded to four
// digits, so {"S", "N"} gives 0001 with S and 0002 with N; an empty list gives a packet without
// rows.
QByteArray resultPacket(const QStringList& retornos)
{
    std::vector<Row> rows;
    int n = 0;
    for (const QString& r : retornos)
        rows.push_back({{"Retorno", r}, {"FILIAL", QString("%1").arg(++n, 4, 10, QChar('0'))}, {"CAIXA", "001"},
                        {"DATA", QDate(2026, 11, 3)}, {"NMFILIAL", "Loja"}, {"ERROS", ""}});
    return zeltest::rowPacket(layouts::cdsRetorno(), rows);
}

// The layouts of the test's report code, in their positions.
std::vector<kit::ReportLayout> fixedLayouts(const QString&)
{
    // The index in this list plus one is the position the screens use, so reordering it breaks the
    // expected numbers. The first three name a data source that a particular screen must supply;
    // the last two name none, which is what makes them printable from the check report.
    return {{"Resultado da operação", "/l/1", "dtsRetorno"},
            {"Resultado com recusas", "/l/2", "dtsRetorno"},
            {"Pré-validação", "/l/3", "dtsPreValidacao"},
            {"Conferência do fechamento", "/l/4"},
            {"Mês do caixa", "/l/5"}};
}

// One call of the recording runner, kept by value so that it can be examined after the screen is
// gone.
struct PrintRun {
    QString screen;
    QString layout;
    QVariantMap values;
    // Stays -1 for a layout that names no data source, which tells that case apart from a source
    // with 0 rows.
    int rows = -1;     // rows of the layout's data source when it ran
};

// Reads a column through the grid's model, so the result is the text a user sees, such as "Erro",
// and not the stored code "E".
QStringList displayed(kit::TDBGrid* grid, int column)
{
    QStringList out;
    for (int r = 0; r < grid->model()->rowCount(); ++r)
        out << grid->model()->data(grid->model()->index(r, column)).toString();
    return out;
}

// Gives each test an approval screen to fill and replaces the report engine by a recorder.
// Scripted dialogs keep message boxes from waiting for a user, and the watchdog does the same for
// screens left open.
class ReportScreens : public ::testing::Test {
protected:
    void SetUp() override
    {
        kit::TfrmDadosGerRel::setLayoutProvider(&fixedLayouts);
        kit::TfrmDadosGerRel::setReportRunner([this](kit::TfrmDadosGerRel& screen, const kit::ReportLayout& l) {
            // A layout missing from paramsOf yields an empty list, so it declares no parameters
            // and the screen has nothing to fill.
            kit::QueryParams params(paramsOf.value(l.name));
            screen.fillQueryParams(params);
            PrintRun run{screen.objectName(), l.name, params.values()};
            if (!l.dataSource.isEmpty())
                run.rows = screen.ReportDataSource(l, l.dataSource).table()->recordCount();
            // The run is stored as the last step. If filling the parameters or finding the data
            // source does not complete, no run appears in the list.
            runs.push_back(run);
        });
        approval = new Cli_zel97100::TfrmAprvReducZ();
        Cli_zel97100::frmAprvReducZ = approval;
        Cli_zel97100::boStCriado = true;
        // A modal screen that nobody closes would block its test for good. After 10 seconds the
        // watchdog records a failure and closes the visible dialogs, so the blocked call returns;
        // the timer repeats in case another one opens.
        watchdog.setInterval(10000);
        QObject::connect(&watchdog, &QTimer::timeout, [] {
            ADD_FAILURE() << "a screen was left open";
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible())
                    d->close();
        });
        watchdog.start();
    }
    void TearDown() override
    {
        // Stopped first, so it cannot fire while the screens are being torn down.
        watchdog.stop();
        delete approval;
        Cli_zel97100::frmAprvReducZ = nullptr;
        Cli_zel97100::boStCriado = false;
        // No event loop runs at this point, so pending deleteLater calls are carried out by hand
        // before the static hooks are reset.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        kit::TfrmDadosGerRel::setLayoutProvider({});
        kit::TfrmDadosGerRel::setReportRunner({});
    }

    // current counts from 0 and picks the closing that the report screens take their parameters
    // from.
    void loadClosings(const std::vector<Row>& rows, int current = 0)
    {
        approval->cdsReducaoZ()->setData(zeltest::rowPacket(layouts::cdsReducaoZAux(), rows));
        approval->cdsReducaoZ()->moveTo(current);
    }
    void loadFindings(const std::vector<Row>& closings, const std::vector<Row>& findings)
    {
        approval->cdsItensPreValid()->setData(zeltest::rowPacket(layouts::cdsItensPreValid(), closings));
        approval->cdsPreValid()->setData(zeltest::rowPacket(layouts::cdsPreValid(), findings));
    }
    // Four closings with findings: two of the same branch and register on consecutive days,
    // one at 10:30 with a finding one second off, one without any finding row.
    void loadFourClosings()
    {
        // The findings are deliberately not grouped by closing: numbers 1 and 2 of the first
        // closing are the first and fourth rows. Number 5 is at 10:30:01 while its closing is at
        // 10:30:00, so it matches no closing and must not appear under any of them.
        loadFindings({item("0001", "001", at(2026, 11, 3)), item("0001", "001", at(2026, 11, 4)),
                      item("0002", "001", at(2026, 11, 3, 10, 30)), item("0003", "002", at(2026, 11, 3))},
                     {finding("0001", "001", at(2026, 11, 3), "1", "E"),
                      finding("0002", "001", at(2026, 11, 3, 10, 30), "4", "E"),
                      finding("0001", "001", at(2026, 11, 4), "3", "A"),
                      finding("0001", "001", at(2026, 11, 3), "2", "A"),
                      finding("0002", "001", at(2026, 11, 3, 10, 30, 1), "5", "A")});
    }

    Cli_zel97100::TfrmAprvReducZ* approval = nullptr;
    kit::ScopedScriptedDialogs boxes;
    // Keyed by layout name; a test fills it before printing, since the runner reads it at that
    // moment.
    QHash<QString, QStringList> paramsOf;   // parameters each layout declares
    std::vector<PrintRun> runs;
    QTimer watchdog;
};

// ---- pre-validation viewer -------------------------------------------------------------------

TEST_F(ReportScreens, ViewerShowsTheFindingsOfTheSelectedClosingOnly)
{
    loadFourClosings();
    // A filter on the approval screen's findings does not narrow the copy.
    approval->cdsPreValid()->setFilter("IDTPVALID ='E'");
    // The filter leaves two of the five findings, numbers 1 and 4. If the viewer copied the
    // filtered view, closing 0001 of 4 November would show nothing instead of number 3.
    approval->cdsPreValid()->setFiltered(true);

    auto* viewer = kit::createForm<Cli_zel97104::TfrmPreValidacao>();
    kit::TDBGrid* upper = viewer->dbgPadrao();
    kit::TDBGrid* lower = viewer->dbgErrosAvisos();
    ASSERT_EQ(upper->model()->rowCount(), 4);
    EXPECT_EQ(viewer->cdsPreValidacao()->data(), approval->cdsPreValid()->data());

    // Indexed by the row of the upper grid. The last list is empty because closing 0003 has no
    // finding, which also checks that the rows of the previous selection are cleared away.
    const QStringList expected[] = {{"1", "2"}, {"3"}, {"4"}, {}};
    // Forwards and back again: each closing shows its own findings, whatever came before.
    for (int r : {0, 1, 2, 3, 2, 1, 0}) {
        SCOPED_TRACE(r);
        upper->setCurrentIndex(upper->model()->index(r, 0));
        EXPECT_EQ(viewer->cdsItensPreValidacao()->recNo(), r);
        // Column 0 is the sequence number, which is unique within loadFourClosings and so
        // identifies each finding.
        EXPECT_EQ(displayed(lower, 0), expected[r]);
    }
    // The approval screen's tables are left as they were.
    EXPECT_TRUE(approval->cdsPreValid()->filtered());
    // Still the two findings of code E, so neither the filter nor the rows were touched by the
    // viewer's own filtering.
    EXPECT_EQ(approval->cdsPreValid()->recordCount(), 2);
    EXPECT_EQ(approval->cdsItensPreValid()->recNo(), 0);
    delete viewer;
}

TEST_F(ReportScreens, ViewerShowsErroForCodeEAndAvisoForAnyOther)
{
    const QDateTime d = at(2026, 11, 3);
    // Besides A, the codes cover empty, unknown, lower-case and null values. The comparison is
    // with an exact upper-case E, so "e" counts as a warning as well.
    loadFindings({item("0001", "001", d)},
                 {finding("0001", "001", d, "1", "E"), finding("0001", "001", d, "2", "A"),
                  finding("0001", "001", d, "3", ""), finding("0001", "001", d, "4", "X"),
                  finding("0001", "001", d, "5", "e"), finding("0001", "001", d, "6", QVariant())});
    auto* viewer = kit::createForm<Cli_zel97104::TfrmPreValidacao>();
    EXPECT_EQ(displayed(viewer->dbgErrosAvisos(), 0), (QStringList{"1", "2", "3", "4", "5", "6"}));
    EXPECT_EQ(displayed(viewer->dbgErrosAvisos(), 1),
              (QStringList{"Erro", "Aviso", "Aviso", "Aviso", "Aviso", "Aviso"}));
    delete viewer;
}

// Opening the viewer on tables that hold no data must give two empty grids and not fail while
// copying or filtering.
TEST_F(ReportScreens, ViewerWithoutFindingsShowsEmptyGrids)
{
    // No pre-validation ran yet: the approval screen's findings tables were never opened.
    auto* viewer = kit::createForm<Cli_zel97104::TfrmPreValidacao>();
    EXPECT_EQ(viewer->dbgPadrao()->model()->rowCount(), 0);
    EXPECT_EQ(viewer->dbgErrosAvisos()->model()->rowCount(), 0);
    delete viewer;
}

TEST_F(ReportScreens, ViewerShowsOnlyPrintAndCloseAndItsGridsAsLaidOut)
{
    loadFourClosings();
    bool seen = false;
    // A widget counts as visible only while its window is shown, so these checks have to run
    // inside the event loop of the open viewer and not on a form that was merely created.
    QTimer::singleShot(0, [&] {
        auto* v = Cli_zel97104::frmPreValidacao;
        ASSERT_NE(v, nullptr);
        seen = true;
        for (const char* name : {"sbtConfirmar", "sbtCancelar", "sbtIncluir", "sbtAlterar", "sbtExcluir",
                                 "sbtPesquisar", "sbtVerificar", "sbtAjuda"})
            EXPECT_FALSE(v->findChild<QToolButton*>(name)->isVisible()) << name;
        EXPECT_TRUE(v->sbtImprimir()->isVisible());
        EXPECT_TRUE(v->sbtFechar()->isVisible());
        EXPECT_FALSE(v->mnuManutencao()->menuAction()->isVisible());
        EXPECT_FALSE(v->mnuManutencao()->isEnabled());
        // An action keeps its own enabled flag, so the state of the menu says nothing about its
        // entries and each one is checked.
        for (QAction* a : v->mnuManutencao()->actions())
            EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();

        // Widths as laid out (design pixels); the grid shows them scaled by its font.
        auto columnsOf = [](kit::TDBGrid* g) {
            std::vector<std::tuple<QString, int, QString>> out;
            for (int i = 0; i < g->columnCount(); ++i) {
                out.emplace_back(g->column(i).fieldName, g->column(i).width,
                                 g->model()->headerData(i, Qt::Horizontal).toString());
                // The width field holds design pixels, so it is compared with the fixed numbers
                // below, while the width on screen is compared with what widthFor computes. This
                // keeps the test independent of the font of the machine.
                EXPECT_EQ(g->columnWidth(i), g->widthFor(g->column(i))) << g->column(i).fieldName.toStdString();
            }
            return out;
        };
        using C = std::tuple<QString, int, QString>;
        EXPECT_EQ(columnsOf(v->dbgPadrao()),
                  (std::vector<C>{{"CDFILIAL", 43, "Filial"}, {"CDCAIXA", 47, "Caixa"}, {"DTREDUCAOZ", 120, "Data"}}));
        EXPECT_EQ(columnsOf(v->dbgErrosAvisos()),
                  (std::vector<C>{{"NRSEQERRO", 61, "Sequencial"}, {"IDTPVALID", 62, "Erro/Aviso"},
                                  {"DSERRONFPRE", 535, "Descrição"}, {"DSAJUDA", 686, "Ajuda"}}));
        EXPECT_EQ(v->dbgPadrao()->selectionBehavior(), QAbstractItemView::SelectRows);
        EXPECT_EQ(v->dbgPadrao()->dataSource()->table(), v->cdsItensPreValidacao());
        EXPECT_EQ(v->dbgErrosAvisos()->dataSource(), v->dtsPreValidacao());
        // The findings grid takes the tooltip background of the palette; comparing palette roles
        // avoids a fixed colour that would depend on the desktop theme.
        EXPECT_EQ(v->dbgErrosAvisos()->palette().color(QPalette::Base),
                  v->dbgErrosAvisos()->palette().color(QPalette::ToolTipBase));
        // These key fields tie a finding to its closing and the upper grid already shows them, so
        // they exist in the table but are not displayed.
        for (const char* hidden : {"CDFILIAL", "CDCAIXA", "DTREDUCAOZ"})
            EXPECT_FALSE(v->cdsPreValidacao()->fieldDef(QString(hidden)).visible) << hidden;

        QLabel* band = v->findChild<QLabel*>("panErros");
        ASSERT_NE(band, nullptr);
        EXPECT_EQ(band->text(), " Erros / Avisos");
        EXPECT_TRUE(band->font().bold());
        // The band sits between the grids, the findings below it.
        const int bandY = band->mapTo(v, QPoint()).y();
        EXPECT_LT(v->dbgPadrao()->mapTo(v, QPoint()).y(), bandY);
        EXPECT_GT(v->dbgErrosAvisos()->mapTo(v, QPoint()).y(), bandY);
        // One page without a caption: no empty tab between the toolbar and the grids.
        EXPECT_FALSE(v->pgcPadrao()->tabBar()->isVisible());
        // Closing through the button ends the viewer's event loop, which lets CriaPreValidacao
        // below return.
        v->sbtFechar()->click();
    });
    Cli_zel97104::CriaPreValidacao();
    EXPECT_TRUE(seen);
    // The flag must be down again once the call returns, since the viewer it stands for is gone.
    EXPECT_FALSE(Cli_zel97104::boIdCriado);
}

TEST_F(ReportScreens, ViewerCopiesTheApprovalListsAnewAtEachOpeningAndClosesItsFindings)
{
    loadFourClosings();
    auto openAndRead = [&] {
        // -1 cannot be a record count, so it would reveal that the timer's steps never ran.
        int closings = -1;
        // A QPointer turns null when its object is destroyed, so the test can ask about the table
        // after the viewer is gone without touching freed memory.
        QPointer<zds::Table> findings;
        QTimer::singleShot(0, [&] {
            auto* v = Cli_zel97104::frmPreValidacao;
            ASSERT_NE(v, nullptr);
            closings = v->cdsItensPreValidacao()->recordCount();
            findings = v->cdsPreValidacao();
            v->close();
            // Checked right after close and still inside the lambda, because the table itself is
            // destroyed by the time CriaPreValidacao returns.
            EXPECT_FALSE(findings->active()) << "the close handling closes the findings";
        });
        Cli_zel97104::CriaPreValidacao();
        EXPECT_TRUE(findings.isNull()) << "the viewer is released";
        return closings;
    };
    EXPECT_EQ(openAndRead(), 4);
    const QDateTime d = at(2026, 12, 1);
    // Replaces the approval lists between the two openings. A viewer that kept its first copy
    // would report 4 closings again instead of 1.
    loadFindings({item("0009", "001", d)}, {finding("0009", "001", d, "1", "E")});
    EXPECT_EQ(openAndRead(), 1);
}

// ---- pre-validation print --------------------------------------------------------------------

TEST_F(ReportScreens, PrintUsesTheThirdLayoutAndEveryFindingOfTheAnswer)
{
    loadFourClosings();
    // The layout declares a parameter so that the runner has something to offer; with none
    // declared, the check for empty values further down would prove nothing.
    paramsOf["Pré-validação"] = QStringList{"P_CDFILIAL"};
    bool printOpened = false;
    QTimer::singleShot(0, [&] {
        auto* viewer = Cli_zel97104::frmPreValidacao;
        ASSERT_NE(viewer, nullptr);
        // Selects the closing of 4 November, whose only finding is number 3. The viewer then holds
        // one record while the print must still cover five.
        viewer->dbgPadrao()->setCurrentIndex(viewer->dbgPadrao()->model()->index(1, 0));
        ASSERT_EQ(viewer->cdsPreValidacao()->recordCount(), 1);   // what the viewer shows
        QTimer::singleShot(0, [&] {
            auto* print = Cli_zel97105::frmRelPreValid;
            ASSERT_NE(print, nullptr);
            ASSERT_TRUE(QTest::qWaitForWindowActive(print));   // the list is filled on activation
            printOpened = true;
            EXPECT_EQ(print->lblCodRel()->text(), "ZEL971");
            EXPECT_EQ(print->Posicao(), 3);
            EXPECT_FALSE(print->cbxRelatorios()->isEnabled());
            print->sbtImprimir()->click();
            print->sbtImprimir()->click();   // a second print reads the findings again
            print->close();
        });
        // The click returns only after the print screen has closed, so the viewer is closed last.
        viewer->sbtImprimir()->click();
        viewer->close();
    });
    Cli_zel97104::CriaPreValidacao();
    ASSERT_TRUE(printOpened);
    ASSERT_EQ(runs.size(), 2u);
    for (const PrintRun& run : runs) {
        EXPECT_EQ(run.screen, "frmRelPreValid");
        EXPECT_EQ(run.layout, "Pré-validação");
        // The five include number 5, which belongs to no closing: the print takes the whole answer
        // and does not go through the closings.
        EXPECT_EQ(run.rows, 5);                    // all findings, not the one on screen
        EXPECT_TRUE(run.values.isEmpty());         // the parameters are left untouched
    }
    EXPECT_TRUE(boxes->boxes().empty());
}

// ---- operation result ------------------------------------------------------------------------

struct PositionCase {
    // Becomes part of the generated test name, so it must be unique within the suite and made of
    // letters and digits.
    const char* name;
    QStringList retornos;
    int posicao;
};

// Inherits the set-up of ReportScreens and adds the parameter, so each case starts with a fresh
// approval screen and recorder.
class ResultPosition : public ReportScreens, public ::testing::WithParamInterface<PositionCase> {};

TEST_P(ResultPosition, FollowsTheFirstNAndLocksTheList)
{
    const PositionCase& c = GetParam();
    // Set before the form exists, since the form takes its rows from this global.
    Cli_zel97103::Dados = resultPacket(c.retornos);
    auto* s = kit::createForm<Cli_zel97103::TfrmResultOper>();
    // Called by hand because the form is never shown here and so receives no activation from the
    // window system.
    s->Activate();
    EXPECT_EQ(s->cdsRetorno()->recordCount(), c.retornos.size());
    EXPECT_EQ(s->Posicao(), c.posicao);
    EXPECT_FALSE(s->cbxRelatorios()->isEnabled());
    // The locked list may cut the name: its tooltip holds it whole.
    EXPECT_EQ(s->cbxRelatorios()->toolTip(), fixedLayouts({})[size_t(c.posicao - 1)].name);
    EXPECT_EQ(s->dtsRetorno()->table(), s->cdsRetorno());
    delete s;
    Cli_zel97103::Dados.clear();
}

// One exact "N" in any row is enough for position 2, as in S, N, S. Other codes, a lower-case "n"
// and an answer without rows all stay at position 1.
INSTANTIATE_TEST_SUITE_P(
    Retornos, ResultPosition,
    ::testing::Values(PositionCase{"DoneAndRefused", {"S", "N", "S"}, 2},
                      PositionCase{"RefusedFirst", {"N"}, 2},
                      PositionCase{"CancellationBlockers", {"S", "1", "Lot_Liber", "8"}, 1},
                      PositionCase{"NothingToUndo", {"0", "S"}, 1},
                      PositionCase{"LowerCaseIsNotN", {"n"}, 1},
                      PositionCase{"Empty", {}, 1}),
    [](const ::testing::TestParamInfo<PositionCase>& i) { return std::string(i.param.name); });

TEST_F(ReportScreens, ResultCatalogKeepsItsOrderAndTexts)
{
    // The catalog is filled by the constructor alone, so the form needs neither data nor
    // activation.
    Cli_zel97103::TfrmResultOper s;
    QStringList keys;
    for (int i = 0; i < s.msgPadrao()->count(); ++i)
        keys << s.msgPadrao()->keyAt(i);
    EXPECT_EQ(keys, (QStringList{"Arq_Rel_Err", "NovoCaption", "NovoPrompt", "VD_TRAD", "Oper_OK", "Oper_NOT",
                                 "Lot_Liber", "1", "2", "3", "4", "5", "6", "7", "8"}));
    // Compared to the letter, including the missing space after the first full stop and the
    // trailing space, so tidying up the text makes this fail.
    EXPECT_EQ(s.msgPadrao()->Msg("6"), "Cancelamento bloqueado.Documento relacionado à um boleto CNAB. ");
    EXPECT_EQ(s.msgPadrao()->Msg("Lot_Liber"), "Cancelamento Bloqueado. Lote contábil já foi liberado.");
}

// ---- parameters of the current closing -------------------------------------------------------

enum class Screen { Result, Check };

// One layout with its declared parameters and the subset the screen is expected to set.
struct ParamCase {
    const char* name;
    Screen screen;
    QStringList declared;
    QStringList set;       // the parameters the screen must set, no more
};

// Runs the same check for both screens, because they draw their parameters from the same approval
// screen but do not set the same ones.
class ClosingParams : public ReportScreens, public ::testing::WithParamInterface<ParamCase> {};

TEST_P(ClosingParams, OnlyThoseTheLayoutHasFromTheClosingUnderTheCursor)
{
    const ParamCase& c = GetParam();
    // The current closing is the second one.
    loadClosings({closing("0001", "001", at(2026, 11, 3)), closing("0002", "003", at(2026, 11, 5, 23, 59, 59), "NFCE"),
                  closing("0003", "001", at(2026, 11, 6))},
                 1);
    kit::TfrmDadosGerRel* s = nullptr;
    if (c.screen == Screen::Result) {
        // The "N" moves the result screen to position 2, so the parameters are declared on
        // "Resultado com recusas"; with "S" alone the first layout would print and the declaration
        // would have no effect.
        Cli_zel97103::Dados = resultPacket({"S", "N"});
        paramsOf["Resultado com recusas"] = c.declared;
        s = kit::createForm<Cli_zel97103::TfrmResultOper>();
        s->Activate();
    } else {
        paramsOf["Conferência do fechamento"] = c.declared;
        s = kit::createForm<Cli_zel97102::TfrmRelContRedZ>();
        s->Activate();
        // Combo box rows count from 0, so row 3 is position 4, the layout declared above.
        s->cbxRelatorios()->setCurrentIndex(3);
    }
    s->sbtImprimir()->click();
    ASSERT_EQ(runs.size(), 1u);
    // All values come from the second closing. Its time of 23:59:59 shows that the date parameter
    // keeps the time of day, and its origin NFCE differs from the IMP of its neighbours.
    const QVariantMap expected{{"P_CDFILIAL", QString("0002")},
                               {"P_CDCAIXA", QString("003")},
                               {"P_DATAINI", at(2026, 11, 5, 23, 59, 59)},
                               {"P_IDORIGEMREDZ", QString("NFCE")}};
    // QVariantMap returns its keys in ascending order, so the expected lists must be written
    // alphabetically.
    EXPECT_EQ(runs[0].values.keys(), c.set);
    for (const QString& name : c.set) {
        EXPECT_EQ(runs[0].values.value(name), expected.value(name)) << name.toStdString();
        // Types are compared as well as values, so a number or date passed in another form that
        // happens to compare equal is still caught.
        EXPECT_EQ(runs[0].values.value(name).metaType(), expected.value(name).metaType()) << name.toStdString();
    }
    delete s;
    Cli_zel97103::Dados.clear();
}

// Kept in alphabetical order because it is also used as an expected key list.
const QStringList kAllFour{"P_CDCAIXA", "P_CDFILIAL", "P_DATAINI", "P_IDORIGEMREDZ"};

// The two screens differ in the origin: given all four names, the result screen sets three and
// leaves P_IDORIGEMREDZ out, while the check report sets all four. The cases with one or no name
// show that nothing undeclared is added.
INSTANTIATE_TEST_SUITE_P(
    Layouts, ClosingParams,
    ::testing::Values(ParamCase{"ResultNone", Screen::Result, {}, {}},
                      ParamCase{"ResultDateOnly", Screen::Result, {"P_DATAINI"}, {"P_DATAINI"}},
                      ParamCase{"ResultNeverTheOrigin", Screen::Result, kAllFour, {"P_CDCAIXA", "P_CDFILIAL", "P_DATAINI"}},
                      ParamCase{"CheckNone", Screen::Check, {}, {}},
                      ParamCase{"CheckDateOnly", Screen::Check, {"P_DATAINI"}, {"P_DATAINI"}},
                      ParamCase{"CheckAllFour", Screen::Check, kAllFour, kAllFour},
                      ParamCase{"CheckOriginOnly", Screen::Check, {"P_IDORIGEMREDZ"}, {"P_IDORIGEMREDZ"}}),
    [](const ::testing::TestParamInfo<ParamCase>& i) { return std::string(i.param.name); });

// ---- check report ----------------------------------------------------------------------------

TEST_F(ReportScreens, CheckReportLeavesTheListToTheUserAndRefusesTheScreenLayouts)
{
    loadClosings({closing("0001", "001", at(2026, 11, 3))});
    auto* s = kit::createForm<Cli_zel97102::TfrmRelContRedZ>();
    s->Activate();
    EXPECT_TRUE(s->cbxRelatorios()->isEnabled());
    EXPECT_EQ(s->cbxRelatorios()->count(), 5);
    // Positions 1 to 3 name a data source this screen does not have, so the selection starts at
    // the first layout without one.
    EXPECT_EQ(s->Posicao(), 4);   // the first it can print
    for (int posicao = 1; posicao <= 5; ++posicao) {
        SCOPED_TRACE(posicao);
        // Both records are emptied in each round, so the counts below belong to the current
        // position alone.
        runs.clear();
        boxes->clear();
        // The row is set directly on the combo box, which reaches the disabled entries too; the
        // refusal therefore has to hold at printing time and not just in the list.
        s->cbxRelatorios()->setCurrentIndex(posicao - 1);
        s->sbtImprimir()->click();
        if (posicao <= 3) {
            EXPECT_TRUE(runs.empty());
            ASSERT_EQ(boxes->boxes().size(), 1u);
            EXPECT_EQ(boxes->boxes()[0].kind, kit::DialogRequest::Kind::Error);
            EXPECT_TRUE(boxes->boxes()[0].text.contains(s->cbxRelatorios()->currentText()));
            // The message names the layout by its title; the internal name of the data source,
            // such as dtsRetorno, must not reach the user.
            EXPECT_FALSE(boxes->boxes()[0].text.contains("dts")) << boxes->boxes()[0].text.toStdString();
        } else {
            ASSERT_EQ(runs.size(), 1u);
            EXPECT_EQ(runs[0].layout, s->cbxRelatorios()->currentText());
            EXPECT_TRUE(boxes->boxes().empty());
        }
    }
    delete s;
}

TEST_F(ReportScreens, CheckReportGreysOtherScreensLayoutsAndKeepsTheChoiceAfterAPreview)
{
    loadClosings({closing("0001", "001", at(2026, 11, 3))});
    auto* s = kit::createForm<Cli_zel97102::TfrmRelContRedZ>();
    s->Activate();
    // The enabled state of a single entry is kept by the items of the model, so the test needs the
    // standard item model behind the combo box.
    auto* model = qobject_cast<QStandardItemModel*>(s->cbxRelatorios()->model());
    ASSERT_NE(model, nullptr);
    for (int row = 0; row < 5; ++row) {
        SCOPED_TRACE(row);
        // Rows 3 and 4 are positions 4 and 5, the layouts without a data source.
        const bool here = row >= 3;
        EXPECT_EQ(model->item(row)->isEnabled(), here);
        const QString tip = s->cbxRelatorios()->itemData(row, Qt::ToolTipRole).toString();
        EXPECT_TRUE(tip.startsWith(s->cbxRelatorios()->itemText(row))) << tip.toStdString();
        EXPECT_EQ(tip.contains("outra tela"), !here) << tip.toStdString();
    }
    // Position 5 is chosen because the default is 4; a second activation that reset the list would
    // otherwise go unnoticed.
    s->setPosicao(5);
    s->sbtImprimir()->click();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].layout, "Mês do caixa");
    s->Activate();   // the screen is activated again when the preview closes
    EXPECT_EQ(s->Posicao(), 5);
    EXPECT_EQ(s->cbxRelatorios()->toolTip(), "Mês do caixa");
    // Emptied so that the next print is judged by its own run, which must again use the fifth
    // layout.
    runs.clear();
    s->sbtImprimir()->click();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].layout, "Mês do caixa");
    EXPECT_TRUE(boxes->boxes().empty());
    delete s;
}

TEST_F(ReportScreens, CheckReportWithoutASelectedClosingSaysSo)
{
    // Declares the parameters that need a current closing; without them the runner would have
    // nothing to ask of the empty list.
    paramsOf["Conferência do fechamento"] = kAllFour;
    loadClosings({});
    auto* s = kit::createForm<Cli_zel97102::TfrmRelContRedZ>();
    s->Activate();
    s->setPosicao(4);
    s->sbtImprimir()->click();
    // The recorder stores a run only after the parameters are filled, so an empty list shows that
    // printing stopped before that step was finished.
    EXPECT_TRUE(runs.empty());
    ASSERT_EQ(boxes->boxes().size(), 1u);
    EXPECT_EQ(boxes->boxes()[0].text,
              "Não há fechamento selecionado na tela de Fechamento de Cupom para emitir este relatório.");
    delete s;
}

} // namespace
