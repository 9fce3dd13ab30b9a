// The approval screen: component tree, catalog, activation, tab bindings and loads, the
// enabling rule as applied to the widgets, the form view and the display texts.
#include "ScreenHarness.h"

#include "data/service/ReducaoZService.h"
#include "dataset/Table.h"
#include "kit/Busy.h"
#include "kit/DataSource.h"
#include "kit/DateEdit.h"
#include "kit/DBControls.h"
#include "kit/DBGrid.h"
#include "kit/GridExport.h"
#include "kit/Messages.h"
#include "kit/NetConnection.h"
#include "kit/Session.h"
#include "kit/TfrmPadraoGrid.h"
#include "screens/Cli_zel97100_Rules.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QStyle>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace approvaltest;
using Cli_zel97100::TfrmAprvReducZ;

namespace {

// Looks a button up by object name. The component tree test asserts the result is not null before
// using it; the other tests dereference it straight away, so a renamed button crashes them instead
// of failing an expectation.
QToolButton* button(ScreenHarness& h, const char* name) { return h.find<QToolButton>(name); }
QAction* action(ScreenHarness& h, const char* name) { return h.find<QAction>(name); }

// Works only for a page that belongs to the given tab widget: for a foreign page indexOf() gives
// -1 and isTabEnabled(-1) is false, so a mixed-up pair would quietly satisfy an EXPECT_FALSE.
bool tabEnabled(QTabWidget* tabs, QWidget* page) { return tabs->isTabEnabled(tabs->indexOf(page)); }

// Switching pages is what starts a load, and it happens inside this call, so the tests can read
// the call counts on the next line. Selecting the page that is already current changes nothing and
// loads nothing, which is why tests leave a page before loading it again.
void selectOuter(ScreenHarness& h, QWidget* page) { h->pgcPadrao()->setCurrentWidget(page); }
void selectInner(ScreenHarness& h, QWidget* page) { h->pgcReducZ()->setCurrentWidget(page); }

// Five closings whose positions the tests rely on: row 0 pending, row 1 approved, row 2 status E
// typed in KOR, row 3 an NFC-e, row 4 an approved SAT. Register and ECF number differ from row to
// row, so a parameter sent to the service shows which row it came from. Add new rows at the end,
// and adjust the test that expects a row count of 5.
std::vector<Closing> mixedList()
{
    Closing p;                                  // pending, fiscal printer
    Closing a; a.status = "A"; a.caixa = "002"; a.ecf = "ECF0000002";
    // The status is left at its default, which makes this a pending electronic receipt.
    Closing e; e.status = "E"; e.origem = "KOR"; e.caixa = "003"; e.ecf = "ECF0000003";
    Closing n; n.origem = "NFCE"; n.caixa = "004"; n.ecf = "ECF0000004";
    Closing s; s.status = "A"; s.origem = "SAT"; s.caixa = "005"; s.ecf = "ECF0000005";
    return {p, a, e, n, s};
}

} // namespace

// Reads the screen as the harness leaves it, with no closings loaded. Names, captions, bindings
// and widths are compared literally, so a change in the screen's construction has to be repeated
// in these tables.
TEST(ApprovalScreen, ComponentTreeNamesCaptionsAndStartStates)
{
    ScreenHarness h;
    TfrmAprvReducZ& s = h.screen();
    EXPECT_EQ(s.windowTitle(), QStringLiteral("Fechamento de Cupom"));
    EXPECT_EQ(s.lblCodTela()->text(), QStringLiteral("ZEL97100"));

    const std::pair<const char*, const char*> hints[] = {
        {"sbtFiltro", "Filtrar"},
        {"sbtAprovar", "Aprovar ReduçãoZ/NFC-e/CF-e"},
        {"sbtCancRedZ", "Cancelar ReduçãoZ/NFC-e/CF-e"},
        {"sbtContabilizar", "Conferência Reduçãoz"},
        {"sbtConfRedZ", "Conferência Fechamento de Cupom"},
        {"sbtPreAprovar", "Pré-validação"},
    };
    for (auto [name, hint] : hints) {
        QToolButton* b = button(h, name);
        ASSERT_NE(b, nullptr) << name;
        EXPECT_EQ(b->toolTip(), QString::fromUtf8(hint)) << name;
        EXPECT_FALSE(b->icon().isNull()) << name;
        EXPECT_EQ(b->parentWidget(), s.panMenu()) << name;
    }
    // isHidden() reports the widget's own hide state, so it tells a hidden button from one whose
    // window has not been shown yet. isVisible() would be false for both.
    EXPECT_TRUE(button(h, "sbtContabilizar")->isHidden());
    EXPECT_FALSE(button(h, "sbtContabilizar")->isEnabled());
    EXPECT_TRUE(s.sbtCancelar()->isHidden());
    EXPECT_TRUE(s.sbtConfirmar()->isHidden());
    EXPECT_FALSE(s.sbtImprimir()->isEnabled());
    EXPECT_FALSE(s.sbtAjuda()->isHidden());
    EXPECT_FALSE(s.sbtFechar()->isHidden());

    // outer and inner tabs
    QTabWidget* outer = s.pgcPadrao();
    ASSERT_EQ(outer->count(), 3);
    EXPECT_EQ(outer->tabText(0), QStringLiteral("Redução Z / NFC-e / CF-e"));
    EXPECT_EQ(outer->widget(1)->objectName(), QStringLiteral("tshVenda"));
    EXPECT_EQ(outer->tabText(1), QStringLiteral("Venda"));
    EXPECT_EQ(outer->widget(2)->objectName(), QStringLiteral("tshRecebe"));
    EXPECT_EQ(outer->tabText(2), QStringLiteral("Recebimento"));
    EXPECT_TRUE(s.panPadrao()->isHidden());
    // dbgPadrao has no source at all, so switching the table behind dtsPadrao when the outer tab
    // changes cannot fill it.
    EXPECT_EQ(s.dbgPadrao()->dataSource(), nullptr);
    QTabWidget* inner = h.find<QTabWidget>("pgcReducZ");
    ASSERT_NE(inner, nullptr);
    // Names and captions are paired by index and also fix the order of the pages.
    const char* innerNames[] = {"tshFolhaDados", "tshForm", "tshImposto", "tshPagamento"};
    const char* innerCaptions[] = {"Folha de Dados", "Formulário", "Imposto", "Forma de Pagamento"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(inner->widget(i)->objectName(), QString::fromLatin1(innerNames[i]));
        EXPECT_EQ(inner->tabText(i), QString::fromUtf8(innerCaptions[i]));
    }

    // form view
    EXPECT_EQ(h.find<QGroupBox>("gbrDtReinicio")->title(), QString());
    EXPECT_EQ(h.find<QGroupBox>("gbrTotalizadores")->title(), QStringLiteral("Totalizadores Fiscais"));
    EXPECT_EQ(h.find<QGroupBox>("gbrContadores")->title(), QStringLiteral("Contadores"));
    // Each edit of the form view with the field it shows. All of them hang on dtsReducaoZ and are
    // disabled: the form displays the current closing and is not a place to enter data.
    const std::pair<const char*, const char*> edits[] = {
        {"dbeNrECF", "NRECFREDZ"}, {"dbeReInicio", "NRREINIREDZ"}, {"dbeSerieRedZ", "NRSERIEREDZ"},
        {"dbeGranTotIni", "VRGTREDZINI"}, {"dbeGranTotal", "VRGTREDZ"}, {"dbeVendBruta", "VRVENBRUREDZ"},
        {"debTotIss", "VRISSREDZ"}, {"dbeTotCancel", "VRTOTCANREDZ"}, {"dbeTotDesc", "VRTOTDESREDZ"},
        {"dbeVendLiq", "VRVENLIQREDZ"}, {"dbeTotAcre", "VRTOTACRREDZ"}, {"dbeOrigemRed", "IDORIGEMREDZ"},
        {"dbeReducao", "NRREDREDZ"}, {"dbeLeituraX", "NRLEITREDZ"}, {"dbeComprNFiscal", "NRGERCNFREDZ"},
        {"dbeCancelamento", "NRCANCFREDZ"}, {"dbePrimCFiscal", "NRPRIMCFREDZ"}, {"dbeUltCFiscal", "NRULTCFREDZ"},
    };
    // Taken from the screen's palette instead of a fixed colour, so the comparison holds under
    // whatever style the platform provides. The same colour is expected behind six of the edits
    // and behind the cells of the grids.
    const QColor info = s.palette().color(QPalette::ToolTipBase);
    for (auto [name, field] : edits) {
        auto* e = h.find<kit::TDBEdit>(name);
        ASSERT_NE(e, nullptr) << name;
        EXPECT_EQ(e->dataField(), QString::fromLatin1(field)) << name;
        EXPECT_EQ(e->dataSource(), s.dtsReducaoZ()) << name;
        EXPECT_FALSE(e->isEnabled()) << name;
    }
    for (const char* name : {"dbeNrECF", "dbeVendBruta", "dbeTotCancel", "dbeVendLiq", "dbePrimCFiscal", "dbeUltCFiscal"})
        EXPECT_EQ(h.find<kit::TDBEdit>(name)->palette().color(QPalette::Base), info) << name;
    auto* dep = h.find<kit::TDBDateEditPlus>("depReducaoZ");
    ASSERT_NE(dep, nullptr);
    EXPECT_FALSE(dep->isEnabled());
    EXPECT_FALSE(dep->SaveTime());
    EXPECT_EQ(dep->validDateColor(), QColor(Qt::blue));
    // The list starts on Sunday, so index 0 is Domingo. Qt's own day numbers run from 1 for Monday
    // to 7 for Sunday and do not index it directly.
    EXPECT_EQ(dep->weekdayNames(), (QStringList{"Domingo", "Segunda", "Terça", "Quarta", "Quinta", "Sexta", "Sábado"}));
    EXPECT_EQ(dep->dataField(), QStringLiteral("DTREDUCAOZ"));

    // grids
    struct Col { const char* field; int width; const char* title; };
    // Compares one grid with its expected columns, in order. An ASSERT in here leaves the lambda
    // and not the test, so a missing grid is reported and the remaining grids are still checked. A
    // null title skips the title comparison; a width of -1 skips nothing, the column itself must
    // report -1.
    auto checkGrid = [&](const char* name, kit::TDataSource* source, std::vector<Col> cols) {
        auto* g = h.find<kit::TDBGrid>(name);
        ASSERT_NE(g, nullptr) << name;
        EXPECT_EQ(g->dataSource(), source) << name;
        EXPECT_EQ(g->editTriggers(), QAbstractItemView::NoEditTriggers) << name;
        EXPECT_TRUE(g->verticalHeader()->isHidden()) << name;
        EXPECT_TRUE(g->showGrid()) << name;
        EXPECT_TRUE(g->tabKeyNavigation()) << name;
        EXPECT_EQ(g->frameShape(), QFrame::NoFrame) << name;
        EXPECT_EQ(g->palette().color(QPalette::Base), info) << name;
        // Has to hold before the loop, which indexes the grid's columns by the size of the
        // expected list.
        ASSERT_EQ(g->columnCount(), int(cols.size())) << name;
        for (size_t i = 0; i < cols.size(); ++i) {
            EXPECT_EQ(g->column(int(i)).fieldName, QString::fromLatin1(cols[i].field)) << name << " " << i;
            EXPECT_EQ(g->column(int(i)).width, cols[i].width) << name << " " << cols[i].field;
            if (cols[i].title) {
                EXPECT_EQ(g->column(int(i)).title, QString::fromUtf8(cols[i].title)) << name << " " << i;
            }
        }
    };
    checkGrid("dbgReducZ", s.dtsReducaoZ(),
              {{"IDCHECK", 22, nullptr}, {"DTREDUCAOZ", -1, nullptr}, {"NRECFREDZ", -1, nullptr},
               {"CDFILIAL", 50, nullptr}, {"CDCAIXA", 37, nullptr}, {"IDORIGEMREDZ", 232, nullptr},
               {"IDSTATUS", -1, nullptr}, {"IDLIBERAPROV", 79, nullptr}, {"DTFECHCUPOM", -1, nullptr},
               {"IDAPROVEXTEMP", 81, nullptr}});
    checkGrid("dbgImposto", s.dtsImposto(),
              {{"SGIMPOSTO", -1, nullptr}, {"VRALIQIMPRZ", 109, nullptr}, {"VRBCALCIMPRZ", 87, nullptr},
               {"VRIMPOSTORZ", 71, "Valor Imposto"}});
    checkGrid("dbgFormPag", s.dtsFormaPag(),
              {{"CDTIPORECE", 54, nullptr}, {"NMTIPORECE", -1, nullptr}, {"VRFORMPGTORZ", 95, nullptr},
               {"NMTPORIGEM", 160, nullptr}});
    // dbgVenda and dbgTipoRece share dtsPadrao. Only one of them is in front at a time, and the
    // screen puts the matching table behind the source when its tab is selected, so here both
    // correctly report the same source.
    checkGrid("dbgVenda", s.dtsPadrao(),
              {{"IDSITUVENDA", 78, nullptr}, {"CDCAIXA", 39, nullptr}, {"NRSEQVENDA", 70, nullptr},
               {"NRCUPOMFIS", 76, nullptr}, {"NRACESSONFCE", 284, nullptr}, {"DTENTRVENDA", 90, "Data Mov. Venda"},
               {"HRVENDA", -1, nullptr}, {"NRINSJURCLIE", -1, nullptr}, {"CDCONSUMIDOR", -1, nullptr},
               {"NRINSCRCONS", -1, nullptr}, {"IDTIPOVENDA", 130, nullptr}, {"CDVENDEDOR", 78, nullptr},
               {"CDSERVFILI", 66, nullptr}, {"NRORDEMVND", 82, nullptr}, {"NRSERIEVND", 82, nullptr},
               {"NRSUBSERIEVND", 82, nullptr}});
    checkGrid("dbgTipoRece", s.dtsPadrao(),
              {{"IDTIPOMOVIVE", 42, nullptr}, {"CDTIPORECE", -1, nullptr}, {"NMTIPORECE", -1, nullptr},
               {"VRMOVIVEND", -1, nullptr}, {"VRMOVIVEOUT", 120, nullptr}});
    EXPECT_TRUE(h.find<kit::TDBGrid>("dbgTipoRece")->column(4).titleAlignment & Qt::AlignRight);
    // The mask leaves any vertical alignment flag out of the comparison.
    EXPECT_EQ(h.find<kit::TDBGrid>("dbgReducZ")->column(0).titleAlignment & Qt::AlignHCenter, Qt::AlignHCenter);

    auto* memo = h.find<kit::TDBMemo>("memObs");
    ASSERT_NE(memo, nullptr);
    EXPECT_EQ(memo->dataField(), QStringLiteral("TXOBSVENDA"));
    EXPECT_EQ(memo->dataSource(), s.dtsPedidoVenda());
    // Unlike the edits of the form view the memo accepts typing, so its length limit matters.
    EXPECT_EQ(memo->maxLength(), 2000);
    EXPECT_FALSE(memo->isReadOnly());

    // menu
    QList<QAction*> entries = s.mnuManutencao()->actions();
    // Guards the access to entries[6] below, which needs at least seven entries. The position is
    // part of the expectation: the filter entry comes after six others.
    ASSERT_GT(entries.size(), 6);
    EXPECT_EQ(entries[6]->objectName(), QStringLiteral("mnuFiltro"));
    EXPECT_EQ(action(h, "mnuFiltro")->text(), QStringLiteral("&Filtro"));
    EXPECT_EQ(action(h, "mnuFiltro")->toolTip(), QStringLiteral("Filtro"));
    EXPECT_EQ(action(h, "mnuFiltro")->shortcut(), QKeySequence(QStringLiteral("Ctrl+L")));
    EXPECT_EQ(action(h, "mnuAprovar")->text(), QStringLiteral("Ap&rovar Redução Z"));
    EXPECT_EQ(action(h, "mnuCancRedZ")->text(), QStringLiteral("Cance&lar Redução Z"));
    EXPECT_EQ(action(h, "mnuContabilizar")->text(), QStringLiteral("Recontabilizar"));
    // For an action isVisible() is its own flag and does not depend on an open menu, so it can be
    // read directly, unlike the same call on a widget.
    EXPECT_FALSE(action(h, "mnuContabilizar")->isVisible());
    EXPECT_EQ(action(h, "mnuConfRedZ")->text(), QStringLiteral("Conferência"));
    EXPECT_FALSE(action(h, "mnuConfRedZ")->isVisible());
    EXPECT_EQ(action(h, "mnuPreValidar")->text(), QStringLiteral("Pré-Validação"));
    EXPECT_FALSE(s.mnuCancelar()->isVisible());
    EXPECT_FALSE(s.mnuConfirmar()->isVisible());

    // tables, sources, connection, pictures
    for (const char* name : {"cdsReducaoZ", "cdsReducaoZAux", "cdsImposto", "cdsFormaPag", "cdsPedidoVenda",
                             "cdsTipoRece", "cdsGetREDZ", "cdsItensPreValid", "cdsPreValid", "cdsRetorno"})
        EXPECT_NE(h.find<zds::Table>(name), nullptr) << name;
    // Each source must point at the screen's own table object. The lookup by name above only shows
    // that a table of that name exists.
    EXPECT_EQ(h.find<kit::TDataSource>("dtsReducaoZ")->table(), s.cdsReducaoZ());
    EXPECT_EQ(h.find<kit::TDataSource>("dtsImposto")->table(), s.cdsImposto());
    EXPECT_EQ(h.find<kit::TDataSource>("dtsFormaPag")->table(), s.cdsFormaPag());
    EXPECT_EQ(h.find<kit::TDataSource>("dtsPedidoVenda")->table(), s.cdsPedidoVenda());
    auto* net = h.find<kit::TNetConnection>("netAprvRedcZ");
    ASSERT_NE(net, nullptr);
    EXPECT_EQ(net->serverName(), QStringLiteral("ZEL97100.rdmAprvReducZ"));
    EXPECT_FALSE(net->throwException());
    for (const char* name : {"imgCheck", "imgUnCheck", "imgGray", "imgGrayCheck"}) {
        auto* img = h.find<QLabel>(name);
        ASSERT_NE(img, nullptr) << name;
        EXPECT_EQ(img->parentWidget(), s.panMenu()) << name;
        EXPECT_TRUE(img->isHidden()) << name;
        EXPECT_EQ(img->pixmap().size(), QSize(16, 16)) << name;
    }
    for (const char* name : {"imgConvertido", "imgNaoConvertido"}) {
        auto* img = h.find<QLabel>(name);
        ASSERT_NE(img, nullptr) << name;
        EXPECT_EQ(img->parentWidget(), s.dbgReducZ()->parentWidget()) << name;
        EXPECT_TRUE(img->isHidden()) << name;
    }
}

// The catalog is compared by position as well as by key, so inserting a message in the middle
// shifts the rows after it and fails here. New messages change this list, both counts and the
// test's name.
TEST(ApprovalScreen, CatalogHolds72RowsInOrder)
{
    ScreenHarness h;
    const QStringList keys = {
        "Excl", "Caixa_inf", "Caixa_n_cad", "Filial_inf", "Filial_n_cad", "Get_ReducaoZ", "Get_ImpostoZ",
        "Get_FormaPag", "PENDENTE", "CONCLUIDA", "CANCELADA", "DEVOLVIDA", "Sistema", "Importada", "Caixa",
        "Vesko", "Bens_J_Aprv", "Bens_N_Aprv", "Get_ReceOrig", "Bens_N_E_Aprv", "Bens_N_E_Canc", "BloqCancel",
        "Bens_N_Marc_Apr", "Bens_N_Marc_Canc", "Oper_OK", "Oper_NOT", "Lot_Liber", "1", "2", "3", "4", "5",
        "6", "7", "8", "Aprv_Redz", "Canc_Redz", "Erro_Data", "CONTABILIZADO", "ERRO_CONT", "StNot", "SIM",
        "NAO", "Desmarc_ALL", "Marc_ALL", "Contab_Redz", "MarcRedZ", "DesmarcRedz", "Dig_KOR", "Dig_Vsk",
        "Imp_Fis", "NFC-e", "SAT", "Erro_data1", "Erro_data2", "Pre_N_Clic", "Pre_Com_Inc", "Aviso",
        "Pre_Ativ", "Serie_cad", "Pre_Valid_RedZ", "Verif_NFCE", "Bloq_NFCE_Pend", "Bloq_Aprov_Dia",
        "Mov_N_Conc", "Verif_Mov_Conc", "Ven_N_Conc_All", "Bloq_Aprov_All", "Redz_Ja_Aprov",
        "Cupom_N_Marc_Valid", "Cupom_Ok", "Atu_Serv"};
    // Checks the expected list itself first, so a key forgotten here is not mistaken for one too
    // many in the catalog.
    ASSERT_EQ(keys.size(), 72);
    kit::TMessages* msg = h->msgPadrao();
    EXPECT_EQ(msg->objectName(), QStringLiteral("msgPadrao"));
    ASSERT_EQ(msg->count(), 72);
    for (int i = 0; i < 72; ++i) {
        EXPECT_EQ(msg->keyAt(i), keys[i]) << i;
        // A key alone is not enough: each must also lead to a text, or the user would get an empty
        // box.
        EXPECT_FALSE(msg->Msg(keys[i]).isEmpty()) << keys[i].toStdString();
    }
    EXPECT_EQ(msg->Msg("Get_ReducaoZ"), QStringLiteral("Recebendo cupons do servidor..."));
    EXPECT_EQ(msg->Msg("Marc_ALL"), QStringLiteral("Deseja marcar todas as ReduçãoZ/Cupom?"));
    EXPECT_EQ(msg->Msg("Atu_Serv"), QStringLiteral("Atualizando dados no servidor..."));
    // Compared character by character, including the missing space after the first full stop and
    // the trailing space. Tidying either side alone breaks the test.
    EXPECT_EQ(msg->Msg("6"), QStringLiteral("Cancelamento bloqueado.Documento relacionado à um boleto CNAB. "));
    // The sales table has no loading message under this key; code that asks for it will not find
    // one.
    EXPECT_FALSE(msg->contains("Get_PedidoVenda"));
}

// The harness has already run the first activation when its constructor returns and has dismissed
// the filter dialog, so the test starts from a user who cancelled the filter.
TEST(ApprovalScreen, FirstActivationWithoutConfirmingLeavesEverythingEmpty)
{
    ScreenHarness h;
    TfrmAprvReducZ& s = h.screen();
    EXPECT_EQ(h.filterDialogsClosed(), 1);
    EXPECT_FALSE(Cli_zel97100::BoUsado);
    // Open and empty are two separate demands. Other tests append criteria to cdsGetREDZ without
    // opening it first, and the widgets bind to these tables before any load.
    for (zds::Table* t : {s.cdsReducaoZ(), s.cdsGetREDZ(), s.cdsImposto(), s.cdsFormaPag(), s.cdsPedidoVenda()}) {
        EXPECT_TRUE(t->active()) << t->objectName().toStdString();
        EXPECT_TRUE(t->isEmpty()) << t->objectName().toStdString();
    }
    // Dismissing the dialog must not fall back to loading everything.
    EXPECT_EQ(h.service().count("GetReducZ"), 0);
    EXPECT_EQ(s.dtsPadrao()->table(), s.cdsReducaoZ());
    EXPECT_EQ(s.recordCaption()->dataField(), QStringLiteral("NRECFREDZ"));
    for (QWidget* page : {s.tshVenda(), s.tshRecebe()})
        EXPECT_FALSE(tabEnabled(s.pgcPadrao(), page));
    for (QWidget* page : {s.tshForm(), s.tshImposto(), s.tshPagamento()})
        EXPECT_FALSE(tabEnabled(s.pgcReducZ(), page));
    // With an empty list the filter is the one command on closings left on, since it is the way to
    // get a list.
    EXPECT_TRUE(button(h, "sbtFiltro")->isEnabled());
    EXPECT_TRUE(action(h, "mnuFiltro")->isEnabled());
    for (const char* b : {"sbtAprovar", "sbtCancRedZ", "sbtContabilizar", "sbtConfRedZ", "sbtPreAprovar"})
        EXPECT_FALSE(button(h, b)->isEnabled()) << b;
    for (const char* a : {"mnuAprovar", "mnuCancRedZ", "mnuContabilizar"})
        EXPECT_FALSE(action(h, a)->isEnabled()) << a;
    for (QToolButton* b : {s.sbtIncluir(), s.sbtAlterar(), s.sbtExcluir()})
        EXPECT_FALSE(b->isEnabled());
    for (QAction* a : {s.mnuIncluir(), s.mnuAlterar(), s.mnuExcluir()})
        EXPECT_FALSE(a->isEnabled());
    EXPECT_TRUE(h.errorTexts().isEmpty());

    // A later activation does not open the filter dialog again.
    s.Activate();
    EXPECT_EQ(h.filterDialogsClosed(), 1);
}

// Builds the screen by hand because the harness activates it during construction, and this test
// needs the moment between Create() and Activate(). It uses only EXPECT checks, so a failed one
// still reaches the cleanup at the end.
TEST(ApprovalScreen, FromCreationUntilTheFirstEnablingTheScreenShowsAnEmptyListsState)
{
    kit::ScopedScriptedDialogs dialogs;
    auto fake = std::make_shared<zeltest::ScriptedTransport>();
    // Any method without an answer of its own gets this one, so an unexpected load would show up
    // in the call list instead of stopping the test.
    fake->answerOthers("null");
    fake->answer(QStringLiteral("GetReducZ"), closingsPacket({}));
    auto* s = new TfrmAprvReducZ();
    Cli_zel97100::frmAprvReducZ = s;
    Cli_zel97100::boStCriado = true;
    // Has to come before Create(), which already opens the connection; the scripted transport must
    // be in place by then.
    s->netAprvRedcZ()->setTransport(fake);
    s->Create();

    // What the screen shows: read at creation and while the first filter dialog is up.
    auto expectEmptyListState = [s](const char* when) {
        for (QToolButton* b : {s->sbtIncluir(), s->sbtAlterar(), s->sbtExcluir()})
            EXPECT_FALSE(b->isEnabled()) << when << " " << b->objectName().toStdString();
        for (QAction* a : {s->mnuIncluir(), s->mnuAlterar(), s->mnuExcluir()})
            EXPECT_FALSE(a->isEnabled()) << when << " " << a->objectName().toStdString();
        for (QWidget* page : {s->tshVenda(), s->tshRecebe()})
            EXPECT_FALSE(tabEnabled(s->pgcPadrao(), page)) << when << " " << page->objectName().toStdString();
        for (QWidget* page : {s->tshForm(), s->tshImposto(), s->tshPagamento()})
            EXPECT_FALSE(tabEnabled(s->pgcReducZ(), page)) << when << " " << page->objectName().toStdString();
        // With the other inner tabs disabled, the data sheet must be the one in front.
        EXPECT_EQ(s->pgcReducZ()->currentWidget(), s->tshFolhaDados()) << when;
        // The filter button is in this list too. An empty list normally offers the filter, but the
        // enabling rule has not been applied yet at this stage, so the button starts off and is
        // switched on after the dialog closes.
        for (const char* name : {"sbtFiltro", "sbtAprovar", "sbtCancRedZ", "sbtConfRedZ", "sbtPreAprovar"})
            EXPECT_FALSE(s->findChild<QToolButton*>(name)->isEnabled()) << when << " " << name;
    };
    expectEmptyListState("at creation");
    EXPECT_TRUE(fake->calls.empty());   // nothing loaded

    int seen = 0;
    // Activate() blocks inside the modal filter dialog, so the lines after it cannot look at the
    // screen meanwhile. The timer fires in the dialog's own event loop, reads the state and then
    // rejects the dialog to let Activate() return.
    QTimer closer;
    closer.setInterval(5);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        // The cast also skips ticks that come when no dialog is up, where activeModalWidget() is
        // null.
        if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            expectEmptyListState("under the filter dialog");
            ++seen;
            d->reject();
        }
    });
    closer.start();
    s->Activate();
    closer.stop();
    // Exactly one: zero would mean the state under the dialog was never looked at, two that the
    // filter opened again.
    EXPECT_EQ(seen, 1);
    // the first enabling: the filter is offered on the empty list
    EXPECT_TRUE(s->findChild<QToolButton*>("sbtFiltro")->isEnabled());
    EXPECT_EQ(fake->count("GetReducZ"), 0);

    // The screen goes first, then the global pointer and flag are reset, so that a following test
    // does not find a deleted screen registered as the open one.
    delete s;
    Cli_zel97100::frmAprvReducZ = nullptr;
    Cli_zel97100::boStCriado = false;
    QApplication::processEvents();
}

// No criteria record exists here, so the ten parameters show what the screen sends when nothing
// was confirmed: eight empty texts, and 0.0 for the two dates at positions 2 and 3. A zero date
// stands for no date, so neither today nor a null may slip in.
TEST(ApprovalScreen, ReloadWithEmptyCriteriaSendsEmptyTextsAndTheZeroDate)
{
    ScreenHarness h;
    h.load({Closing{}});
    const zeltest::SentCall* call = h.service().last("GetReducZ");
    ASSERT_NE(call, nullptr);
    // Checked before the parameters are read by index.
    ASSERT_EQ(call->params.size(), 10u);
    for (int i : {0, 1, 4, 5, 6, 7, 8, 9})
        EXPECT_EQ(call->text(size_t(i)), QString()) << i;
    EXPECT_EQ(call->number(2), 0.0);
    EXPECT_EQ(call->number(3), 0.0);
    EXPECT_EQ(h->cdsReducaoZ()->recordCount(), 1);
    // The indicator's state was recorded while the call was running, which is the only time it may
    // be seen; the last check makes sure it is gone once the load has returned.
    EXPECT_TRUE(call->busyVisible);
    EXPECT_EQ(call->busyText, QStringLiteral("Recebendo cupons do servidor..."));
    EXPECT_FALSE(kit::busyVisible());
}

// The stored criteria must reach the service unchanged. Lists travel as one text with an
// underscore on both sides of each code, so two neighbours meet in a double underscore: 0001 and
// 0003 give _0001__0003_.
TEST(ApprovalScreen, ReloadSendsTheStoredCriteria)
{
    ScreenHarness h;
    zds::Table* c = h->cdsGetREDZ();
    c->append();
    c->setValue("CDFILIAL", QStringLiteral("_0001__0003_"));
    c->setValue("CDCAIXA", QStringLiteral("T"));
    // Stored and expected dates are both built in UTC, so the conversion to a number gives the
    // same value in any time zone.
    c->setValue("DATAINI", QDateTime(QDate(2026, 11, 1), QTime(0, 0), Qt::UTC));
    c->setValue("DATAFIN", QDateTime(QDate(2026, 11, 30), QTime(0, 0), Qt::UTC));
    c->setValue("ECF_T", QStringLiteral("T"));
    c->setValue("OPERADOR", QStringLiteral("T"));
    c->setValue("STATUS", QStringLiteral("_P_"));
    c->setValue("IDORIGEMREDZ", QStringLiteral("_IMP__KOR__VSK__NFCE__SAT_"));
    c->post();
    h.load({Closing{}});
    const zeltest::SentCall* call = h.service().last("GetReducZ");
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(call->text(0), QStringLiteral("_0001__0003_"));
    EXPECT_EQ(call->number(2), zds::toOleDate(QDateTime(QDate(2026, 11, 1), QTime(0, 0), Qt::UTC)));
    EXPECT_EQ(call->text(8), QStringLiteral("_P_"));
    EXPECT_EQ(call->text(9), QStringLiteral("_IMP__KOR__VSK__NFCE__SAT_"));
}

// Walks the outer tabs with row 0 current: closings, sales, receipts, closings, sales. Each step
// must swap the table behind dtsPadrao and the caption's field together, and each visit to a
// detail tab must ask the service again.
TEST(ApprovalScreen, SalesAndReceiptsTabsBindAndLoadEveryTime)
{
    ScreenHarness h;
    TfrmAprvReducZ& s = h.screen();
    h.load(mixedList());
    h.service().answer("GetVenda", salesPacket("O", "C", "35261112345678000199650010000012341000012345"));
    h.service().answer("GetRecebe", receiptsPacket("DINHEIRO"));

    selectOuter(h, s.tshVenda());
    EXPECT_EQ(h.service().count("GetVenda"), 1);
    EXPECT_EQ(s.dtsPadrao()->table(), s.cdsPedidoVenda());
    EXPECT_EQ(s.recordCaption()->dataField(), QStringLiteral("NRSEQVENDA"));
    // The date field is unbound while the sales are in front and bound again on return to the
    // closings, as checked further down.
    EXPECT_EQ(h.find<kit::TDBDateEditPlus>("depReducaoZ")->dataField(), QString());
    const zeltest::SentCall* venda = h.service().last("GetVenda");
    // Sales are asked for with five parameters, taxes with six: there the ECF number sits at index
    // 3 and pushes the status to index 4. Row 0 sends 0001, 001, a value not checked here, P and
    // IMP, so an ECF number added by mistake would show up at index 3.
    ASSERT_EQ(venda->params.size(), 5u);       // no ECF number
    EXPECT_EQ(venda->text(0), QStringLiteral("0001"));
    EXPECT_EQ(venda->text(1), QStringLiteral("001"));
    EXPECT_EQ(venda->text(3), QStringLiteral("P"));
    EXPECT_EQ(venda->text(4), QStringLiteral("IMP"));
    // commands of the closings tab are off here
    for (const char* b : {"sbtAprovar", "sbtCancRedZ", "sbtConfRedZ", "sbtPreAprovar", "sbtFiltro"})
        EXPECT_FALSE(button(h, b)->isEnabled()) << b;

    selectOuter(h, s.tshRecebe());
    EXPECT_EQ(h.service().count("GetRecebe"), 1);
    EXPECT_EQ(h.service().last("GetRecebe")->busyText, QStringLiteral("Recebendo recebimento origem do servidor..."));
    EXPECT_EQ(s.dtsPadrao()->table(), s.cdsTipoRece());
    EXPECT_EQ(s.recordCaption()->dataField(), QStringLiteral("NMTIPORECE"));
    EXPECT_EQ(s.recordCaption()->text(), QStringLiteral("DINHEIRO"));

    selectOuter(h, s.tshPadrao());
    EXPECT_EQ(s.dtsPadrao()->table(), s.cdsReducaoZ());
    EXPECT_EQ(s.recordCaption()->dataField(), QStringLiteral("NRECFREDZ"));
    EXPECT_EQ(h.find<kit::TDBDateEditPlus>("depReducaoZ")->dataField(), QStringLiteral("DTREDUCAOZ"));
    // The one call counted is the initial load. Returning to the closings only rebinds the list
    // already in memory.
    EXPECT_EQ(h.service().count("GetReducZ"), 1);   // the closings tab loads nothing

    selectOuter(h, s.tshVenda());
    EXPECT_EQ(h.service().count("GetVenda"), 2);    // nothing is cached

    // The verify command on the sales tab reloads the sales only.
    s.Atualizar();
    EXPECT_EQ(h.service().count("GetVenda"), 3);
    EXPECT_EQ(h.service().count("GetReducZ"), 1);

    // Activating the screen again brings the closings tab forward and loads nothing.
    const size_t before = h.service().calls.size();
    s.Activate();
    EXPECT_EQ(s.pgcPadrao()->currentWidget(), s.tshPadrao());
    EXPECT_EQ(s.pgcReducZ()->currentWidget(), s.tshFolhaDados());
    EXPECT_EQ(h.service().calls.size(), before);
    // and shows the closings again, not the sale that was current
    EXPECT_EQ(s.dtsPadrao()->table(), s.cdsReducaoZ());
    // The text comes from row 0 of the list. A caption that was rebound but not refreshed would
    // still show the sale's number.
    EXPECT_EQ(s.recordCaption()->text(), QStringLiteral("ECF0000001"));
}

// The shortcut belongs to the menu action, and Qt ignores the shortcut of a disabled action. The
// test therefore depends on action and button being switched together.
TEST(ApprovalScreen, CtrlLOpensTheFilterOnlyWhileTheFilterButtonIsEnabled)
{
    ScreenHarness h;
    TfrmAprvReducZ& s = h.screen();
    h.load(mixedList());
    h.service().answer("GetImposto", taxesPacket("ICMS", 1));
    // Shortcuts are matched against the active window and its focused widget, so the screen has to
    // be shown, activated and focused before a key is sent.
    h.show();
    s.activateWindow();
    s.dbgReducZ()->setFocus();
    const int before = h.filterDialogsClosed();
    QTest::keyClick(s.dbgReducZ(), Qt::Key_L, Qt::ControlModifier);
    // Gives the event loop time to open the dialog and the harness time to close it. In the second
    // half the same wait gives an unwanted dialog its chance to appear.
    QTest::qWait(50);
    EXPECT_EQ(h.filterDialogsClosed(), before + 1);

    selectInner(h, s.tshImposto());
    // Makes sure the tab switch really disabled the action; otherwise the second key press would
    // prove nothing.
    ASSERT_FALSE(action(h, "mnuFiltro")->isEnabled());
    s.dbgImposto()->setFocus();
    QTest::keyClick(s.dbgImposto(), Qt::Key_L, Qt::ControlModifier);
    QTest::qWait(50);
    EXPECT_EQ(h.filterDialogsClosed(), before + 1);
}

// Loads one recognisable sale, then fails the next load. The old record must survive, which means
// the table may not be cleared before the answer has arrived.
TEST(ApprovalScreen, FailedSalesLoadKeepsThePreviousSalesAndHidesTheBusyIndicator)
{
    ScreenHarness h;
    TfrmAprvReducZ& s = h.screen();
    h.load(mixedList());
    h.service().answer("GetVenda", salesPacket("O", "C", "CHAVE-ANTERIOR"));
    selectOuter(h, s.tshVenda());
    ASSERT_EQ(s.cdsPedidoVenda()->asString("NRACESSONFCE"), QStringLiteral("CHAVE-ANTERIOR"));

    // Leaving the sales tab is necessary: the load runs when the page changes, so staying there
    // would not trigger the failing call.
    selectOuter(h, s.tshPadrao());
    h.service().failNext("GetVenda", QStringLiteral("Banco de dados indisponível."));
    selectOuter(h, s.tshVenda());
    EXPECT_EQ(h.service().count("GetVenda"), 2);
    EXPECT_EQ(s.cdsPedidoVenda()->asString("NRACESSONFCE"), QStringLiteral("CHAVE-ANTERIOR"));
    // The indicator must be taken down on the failure path as well, or the screen would go on
    // looking busy.
    EXPECT_FALSE(kit::busyVisible());
    ASSERT_EQ(h.errorTexts().size(), 1);
    EXPECT_TRUE(h.errorTexts()[0].contains(QStringLiteral("Banco de dados indisponível.")));
}

// Taxes and payments are loaded for two reasons: their tab comes to the front, or the current
// closing changes while it is there. The test moves through the rows and tabs and counts both
// methods after each step.
TEST(ApprovalScreen, TaxesAndPaymentsFollowTheCurrentClosingOnlyOnTheirTab)
{
    ScreenHarness h;
    TfrmAprvReducZ& s = h.screen();
    h.load(mixedList());
    h.service().answer("GetImposto", taxesPacket("ICMS", 100));
    h.service().answer("GetFormPag", paymentsPacket("CARTÃO"));
    zds::Table* z = s.cdsReducaoZ();

    // Moves to row 1, so the taxes loaded next must carry ECF0000002 and status A.
    z->next();   // Folha de Dados: nothing loaded
    EXPECT_EQ(h.service().count("GetImposto"), 0);

    selectInner(h, s.tshImposto());
    ASSERT_EQ(h.service().count("GetImposto"), 1);
    const zeltest::SentCall* imp = h.service().last("GetImposto");
    ASSERT_EQ(imp->params.size(), 6u);
    EXPECT_EQ(imp->text(3), QStringLiteral("ECF0000002"));   // ECF fourth
    EXPECT_EQ(imp->text(4), QStringLiteral("A"));
    EXPECT_EQ(s.cdsImposto()->asString("SGIMPOSTO"), QStringLiteral("ICMS"));
    EXPECT_EQ(imp->busyText, QStringLiteral("Recebendo imposto do servidor..."));
    // on Imposto every closing command is off
    for (const char* b : {"sbtAprovar", "sbtCancRedZ", "sbtConfRedZ", "sbtPreAprovar", "sbtFiltro"})
        EXPECT_FALSE(button(h, b)->isEnabled()) << b;

    // The move to row 2 reloads the taxes with the tab still in front. Without it the grid would
    // show the taxes of another closing.
    z->next();
    ASSERT_EQ(h.service().count("GetImposto"), 2);
    EXPECT_EQ(h.service().last("GetImposto")->text(3), QStringLiteral("ECF0000003"));

    selectInner(h, s.tshPagamento());
    EXPECT_EQ(h.service().count("GetFormPag"), 1);
    EXPECT_EQ(h.service().last("GetFormPag")->busyText, QStringLiteral("Recebendo forma de pagamento do servidor..."));
    EXPECT_EQ(h.service().last("GetFormPag")->text(3), QStringLiteral("ECF0000003"));
    // Back to row 1 with the payments in front: the payments are asked for again, and the taxes,
    // now out of sight, are not.
    z->prior();
    EXPECT_EQ(h.service().count("GetFormPag"), 2);
    EXPECT_EQ(h.service().count("GetImposto"), 2);

    // Two large moves, to row 0 on the form and to row 4 on the data sheet, must leave both counts
    // at 2.
    selectInner(h, s.tshForm());
    z->first();
    selectInner(h, s.tshFolhaDados());
    z->last();
    EXPECT_EQ(h.service().count("GetImposto"), 2);
    EXPECT_EQ(h.service().count("GetFormPag"), 2);
}

// Rows 0 and 2 are electronic and row 1 comes from a fiscal printer, so the loop switches the form
// off, on and off again. That catches a rule that works in one direction only.
TEST(ApprovalScreen, ElectronicReceiptsDisableTheFormAndShowTheAccessKey)
{
    ScreenHarness h;
    TfrmAprvReducZ& s = h.screen();
    Closing nfce; nfce.origem = "NFCE";
    Closing imp; imp.caixa = "002";
    Closing sat; sat.origem = "SAT"; sat.caixa = "003";
    h.load({nfce, imp, sat});
    auto* venda = h.find<kit::TDBGrid>("dbgVenda");
    // The column's index stays valid while the column is hidden, so it is looked up once.
    const int keyCol = venda->columnOf("NRACESSONFCE");
    zds::Table* z = s.cdsReducaoZ();

    for (int row = 0; row < 3; ++row) {
        z->moveTo(row);
        const bool electronic = row != 1;
        SCOPED_TRACE(row);
        EXPECT_EQ(tabEnabled(s.pgcReducZ(), s.tshForm()), !electronic);
        // Visibility is checked at three levels: the field in the table, the column in the grid's
        // description, and the column as the view shows it. One alone could be right while the
        // user still sees the wrong thing.
        EXPECT_EQ(s.cdsPedidoVenda()->fieldDef("NRACESSONFCE").visible, electronic);
        EXPECT_EQ(venda->column(keyCol).visible, electronic);
        EXPECT_EQ(venda->isColumnHidden(keyCol), !electronic);
    }

    // On the form of a fiscal printer, moving to an NFC-e greys the form out where the user
    // is; no other tab is selected (and nothing loaded) behind the user's back.
    z->moveTo(1);
    selectInner(h, s.tshForm());
    // QTabWidget moves on to another page by itself when the current one is disabled. From the
    // form that could be the taxes, whose selection would start a load, hence the check on the
    // GetImposto count.
    z->moveTo(0);
    EXPECT_EQ(s.pgcReducZ()->currentWidget(), s.tshForm());
    EXPECT_FALSE(s.tshForm()->isEnabled());
    EXPECT_EQ(h.service().count("GetImposto"), 0);
    z->moveTo(1);
    EXPECT_TRUE(s.tshForm()->isEnabled());
}

// The mark is filled in lazily: a row without one is stored with N when it becomes current, and a
// row that already has S keeps it. Code reading marks across the list must expect an empty one on
// rows not visited yet.
TEST(ApprovalScreen, ARowBecomingCurrentIsStoredWithMarkN)
{
    ScreenHarness h;
    Closing marked; marked.marcado = "S"; marked.caixa = "002";
    Closing plain; plain.caixa = "003";
    h.load({Closing{}, marked, plain});
    zds::Table* z = h->cdsReducaoZ();
    EXPECT_EQ(z->asString("STMARCADO"), QStringLiteral("N"));   // first row after the load
    const int mark = z->indexOf("STMARCADO");
    // Read by row and field index, without moving. Making row 2 current would write the very mark
    // whose absence is checked.
    EXPECT_EQ(z->stringAt(2, mark), QString());                // not yet visited
    z->next();
    EXPECT_EQ(z->asString("STMARCADO"), QStringLiteral("S"));
    z->next();
    EXPECT_EQ(z->asString("STMARCADO"), QStringLiteral("N"));
    EXPECT_EQ(h.service().count("SetReducaoZ"), 0);             // marks alone never upload
}

// Compares the widgets with enablingFor() for each combination that can be reached, which proves
// that the screen feeds the rule correctly and applies its result. It does not prove the rule
// itself, so the approved and pending cases are then spelled out as plain values.
TEST(ApprovalScreen, EnablingFollowsStatusOriginAndTabs)
{
    ScreenHarness h;
    TfrmAprvReducZ& s = h.screen();
    h.load(mixedList());
    h.service().answer("GetImposto", taxesPacket("ICMS", 1));
    h.service().answer("GetFormPag", paymentsPacket("DINHEIRO"));
    h.service().answer("GetVenda", salesPacket("O", "C", ""));
    h.service().answer("GetRecebe", receiptsPacket("DINHEIRO"));
    zds::Table* z = s.cdsReducaoZ();

    // Every closing of the list on every tab: the widgets show what the rule says.
    QWidget* outerTabs[] = {s.tshPadrao(), s.tshVenda(), s.tshRecebe()};
    QWidget* innerTabs[] = {s.tshFolhaDados(), s.tshForm(), s.tshImposto(), s.tshPagamento()};
    // Five rows, three outer and four inner tabs give 60 combinations. Those whose inner tab is
    // disabled for the row, such as the form on the NFC-e, are skipped.
    for (int row = 0; row < z->recordCount(); ++row) {
        for (QWidget* outer : outerTabs) {
            for (QWidget* inner : innerTabs) {
                // Each round starts from the closings tab, so the row is changed there and not
                // with the previous round's detail tab in front.
                selectOuter(h, s.tshPadrao());
                z->moveTo(row);
                if (!tabEnabled(s.pgcReducZ(), inner))
                    continue;
                // The inner tab is chosen before the outer one, because the inner tabs belong to
                // the closings page and the state compared is the one after the last switch.
                selectInner(h, inner);
                selectOuter(h, outer);
                SCOPED_TRACE(QStringLiteral("row %1 outer %2 inner %3")
                                 .arg(row).arg(outer->objectName(), inner->objectName()).toStdString());
                // Built from the loop variables and the current row, not from the tab widgets, so
                // a wrong reading of the tabs by the screen shows up as a difference.
                Cli_zel97100::ScreenState st;
                st.closingsTab = outer == s.tshPadrao();
                st.folhaDados = inner == s.tshFolhaDados();
                st.form = inner == s.tshForm();
                st.notEmpty = true;
                st.status = z->asString("IDSTATUS");
                st.origin = z->asString("IDORIGEMREDZ");
                const Cli_zel97100::Enabling e = Cli_zel97100::enablingFor(st);
                EXPECT_EQ(button(h, "sbtAprovar")->isEnabled(), e.sbtAprovar);
                EXPECT_EQ(button(h, "sbtCancRedZ")->isEnabled(), e.sbtCancRedZ);
                EXPECT_EQ(button(h, "sbtFiltro")->isEnabled(), e.sbtFiltro);
                EXPECT_EQ(button(h, "sbtConfRedZ")->isEnabled(), e.sbtConfRedZ);
                EXPECT_EQ(button(h, "sbtPreAprovar")->isEnabled(), e.sbtPreAprovar);
                // Menu entries have no flag of their own: each is compared with the flag of its
                // button, so the two ways to a command cannot drift apart.
                EXPECT_EQ(action(h, "mnuAprovar")->isEnabled(), e.sbtAprovar);
                EXPECT_EQ(action(h, "mnuCancRedZ")->isEnabled(), e.sbtCancRedZ);
                EXPECT_EQ(action(h, "mnuFiltro")->isEnabled(), e.sbtFiltro);
                EXPECT_EQ(action(h, "mnuPreValidar")->isEnabled(), e.sbtPreAprovar);
                EXPECT_FALSE(action(h, "mnuContabilizar")->isEnabled());
                EXPECT_EQ(tabEnabled(s.pgcPadrao(), s.tshVenda()), e.tshVenda);
                EXPECT_EQ(tabEnabled(s.pgcPadrao(), s.tshRecebe()), e.tshRecebe);
                EXPECT_EQ(tabEnabled(s.pgcReducZ(), s.tshImposto()), e.tshImposto);
                EXPECT_EQ(tabEnabled(s.pgcReducZ(), s.tshPagamento()), e.tshPagamento);
            }
        }
    }

    // Approved and pending closings, spelled out.
    selectOuter(h, s.tshPadrao());
    selectInner(h, s.tshFolhaDados());
    // The approved and pending rows mirror each other: approved offers cancelling and checking,
    // pending offers approving, and both offer pre-validation.
    z->moveTo(1);   // approved
    EXPECT_FALSE(button(h, "sbtAprovar")->isEnabled());
    EXPECT_TRUE(button(h, "sbtCancRedZ")->isEnabled());
    EXPECT_TRUE(button(h, "sbtConfRedZ")->isEnabled());
    EXPECT_TRUE(button(h, "sbtPreAprovar")->isEnabled());
    z->moveTo(0);   // pending
    EXPECT_TRUE(button(h, "sbtAprovar")->isEnabled());
    EXPECT_TRUE(button(h, "sbtPreAprovar")->isEnabled());
    EXPECT_FALSE(button(h, "sbtCancRedZ")->isEnabled());
    EXPECT_FALSE(button(h, "sbtConfRedZ")->isEnabled());

    // A reload that answers no closing turns the detail tabs off again.
    h.load({});
    EXPECT_FALSE(tabEnabled(s.pgcPadrao(), s.tshVenda()));
    EXPECT_FALSE(tabEnabled(s.pgcReducZ(), s.tshImposto()));
    EXPECT_TRUE(button(h, "sbtFiltro")->isEnabled());
    EXPECT_FALSE(button(h, "sbtPreAprovar")->isEnabled());
    EXPECT_FALSE(action(h, "mnuPreValidar")->isEnabled()) << "nothing to pre-validate";
}

// The enabling rule has to run when the list's contents change, not only on activation. The test
// calls the service directly, so nothing but the load itself can switch the commands.
TEST(ApprovalScreen, ALoadThatFindsNothingDisablesTheCommandsWhenItEndsWithoutAnActivation)
{
    ScreenHarness h;
    TfrmAprvReducZ& s = h.screen();
    h.load(mixedList());
    ASSERT_TRUE(button(h, "sbtAprovar")->isEnabled());
    ASSERT_TRUE(button(h, "sbtPreAprovar")->isEnabled());

    // What the filter's confirmation does: the service loads the answer into the list, and
    // the screen is not activated afterwards (offscreen nothing activates it).
    h.service().answer(QStringLiteral("GetReducZ"), closingsPacket({}));
    QString filial = QStringLiteral("T"), caixa = QStringLiteral("T"), ecfIni, ecfFin, ecfT = QStringLiteral("T"),
            oper = QStringLiteral("T"), status = QStringLiteral("T"), origem = QStringLiteral("T");
    // A valid date with an empty QTime gives midnight in Qt, so both ends are whole days.
    QDateTime de(QDate(2026, 11, 1), QTime()), ate(QDate(2026, 11, 30), QTime());
    // The screen's own list is handed over as the target, so the answer replaces the five closings
    // and the widgets have to react to that.
    s.service().GetReducZ(filial, caixa, de, ate, ecfIni, ecfFin, ecfT, oper, status, origem, *s.cdsReducaoZ());
    ASSERT_TRUE(s.cdsReducaoZ()->isEmpty());
    for (const char* b : {"sbtAprovar", "sbtCancRedZ", "sbtConfRedZ", "sbtPreAprovar"})
        EXPECT_FALSE(button(h, b)->isEnabled()) << b;
    for (const char* a : {"mnuAprovar", "mnuCancRedZ", "mnuPreValidar"})
        EXPECT_FALSE(action(h, a)->isEnabled()) << a;
    EXPECT_TRUE(button(h, "sbtFiltro")->isEnabled());
    EXPECT_FALSE(tabEnabled(s.pgcPadrao(), s.tshVenda()));

    // And a list coming back through the same path enables them again.
    h.service().answer(QStringLiteral("GetReducZ"), closingsPacket(mixedList()));
    s.service().GetReducZ(filial, caixa, de, ate, ecfIni, ecfFin, ecfT, oper, status, origem, *s.cdsReducaoZ());
    // Row 0 is pending, so approval is offered again.
    EXPECT_TRUE(button(h, "sbtAprovar")->isEnabled());
}

// Exports three times and collects the proposed file names: without criteria, with a period, and
// with a period of one day. The name starts with the window title.
TEST(ApprovalScreen, ExportedListsProposeTheScreensNameAndThePeriodOfTheCriteria)
{
    ScreenHarness h;
    TfrmAprvReducZ& s = h.screen();
    h.load(mixedList());
    QStringList names;
    // Replaces the save dialog, which would otherwise block the test. The empty answer counts as
    // cancelled, so only the suggestion is recorded.
    kit::setSaveFileDriver([&](const QString& suggested) {
        names << QFileInfo(suggested).fileName();
        return QString();   // cancelled: nothing written
    });
    auto exportList = [&] { s.dbgReducZ()->findChild<QAction*>("actExportarCsv")->trigger(); };
    exportList();   // no criteria confirmed yet: the day
    zds::Table* criteria = s.cdsGetREDZ();
    criteria->append();
    criteria->setValue("DATAINI", QDateTime(QDate(2026, 11, 1), QTime()));
    criteria->setValue("DATAFIN", QDateTime(QDate(2026, 11, 30), QTime()));
    criteria->post();
    exportList();
    // Changes the record just posted. With both dates on 1 November the name must carry the day
    // once and not as a range from 01-11-2026 to 01-11-2026.
    criteria->edit();
    criteria->setValue("DATAFIN", QDateTime(QDate(2026, 11, 1), QTime()));
    criteria->post();
    exportList();
    // The driver holds a reference to the local list of names, so it has to be removed before the
    // test ends.
    kit::setSaveFileDriver({});
    EXPECT_EQ(names, (QStringList {"Fechamento de Cupom - " + QDate::currentDate().toString("dd-MM-yyyy") + ".csv",
                                   "Fechamento de Cupom - 01-11-2026 a 30-11-2026.csv",
                                   "Fechamento de Cupom - 01-11-2026.csv"}));
}

// A failed load must not skip the enabling step that follows it. Otherwise the approval button, on
// for the pending row 0, would stay on over the sales or receipts tab.
TEST(ApprovalScreen, AFailedLoadOfSalesOrReceiptsStillAppliesTheEnablingRule)
{
    struct Case {
        const char* name;
        const char* method;
        bool sales;
    };
    for (const Case& c : {Case{"sales", "GetVenda", true}, Case{"receipts", "GetRecebe", false}}) {
        SCOPED_TRACE(c.name);
        // A new harness for each case, so the error texts are counted from zero.
        ScreenHarness h;
        TfrmAprvReducZ& s = h.screen();
        h.load(mixedList());
        ASSERT_TRUE(button(h, "sbtAprovar")->isEnabled());
        h.service().failNext(c.method, QStringLiteral("Banco de dados indisponível."));
        selectOuter(h, c.sales ? s.tshVenda() : s.tshRecebe());
        ASSERT_EQ(h.errorTexts().size(), 1);
        // Off the closings tab no command on closings is offered, failed load or not.
        for (const char* b : {"sbtAprovar", "sbtPreAprovar", "sbtFiltro", "sbtCancRedZ", "sbtConfRedZ"})
            EXPECT_FALSE(button(h, b)->isEnabled()) << b;
        for (const char* a : {"mnuAprovar", "mnuPreValidar", "mnuFiltro", "mnuCancRedZ"})
            EXPECT_FALSE(action(h, a)->isEnabled()) << a;
        // and the verify command's failure leaves them so too
        h.service().failNext(c.method, QStringLiteral("Banco de dados indisponível."));
        // failNext() covers a single call, so it was set again for this click. The second message
        // shows that the verify command really ran the load and failed.
        s.sbtVerificar()->click();
        EXPECT_EQ(h.errorTexts().size(), 2);
        EXPECT_FALSE(button(h, "sbtAprovar")->isEnabled());
        selectOuter(h, s.tshPadrao());
        // Going back is enough to restore the commands; the failed loads did not touch the list of
        // closings.
        EXPECT_TRUE(button(h, "sbtAprovar")->isEnabled());
    }
}

// Measures text with the fonts of the grids themselves, so it catches a column that is too narrow
// for its title or its longest value. Narrowing a column or lengthening a caption can fail here
// even if the width tables above were updated.
TEST(ApprovalScreen, EveryTitleOfEveryGridAndTheLongValuesFitAtTheDefaultFont)
{
    ScreenHarness h;
    TfrmAprvReducZ& s = h.screen();
    std::vector<Closing> rows;
    for (const char* origin : {"IMP", "KOR", "VSK", "NFCE", "SAT"}) {
        Closing c;
        c.origem = origin;
        c.status = "A";
        // Numbers the registers 001 to 005 from the count of rows already added.
        c.caixa = QString::number(rows.size() + 1).rightJustified(3, '0');
        rows.push_back(c);
    }
    h.load(rows);
    h.service().answer("GetVenda", salesPacket("O", "C", "35261112345678000199650010000012341000012345"));
    h.show();
    // Done before the sales tab is opened, because the access key column is hidden for closings of
    // a fiscal printer, and hidden columns are left out of the measuring.
    s.cdsReducaoZ()->moveTo(3);   // NFC-e: the access key column shows
    s.pgcPadrao()->setCurrentWidget(s.tshVenda());
    QApplication::processEvents();

    for (kit::TDBGrid* g : {s.dbgReducZ(), s.dbgImposto(), s.dbgFormPag(), s.dbgVenda(), s.dbgTipoRece()}) {
        QHeaderView* header = g->horizontalHeader();
        // The style keeps this margin on both sides of the title, so it counts twice: a title 60
        // pixels wide with a margin of 4 needs a column of at least 68.
        const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
        for (int c = 0; c < g->columnCount(); ++c) {
            if (g->isColumnHidden(c))
                continue;
            const QString title = g->model()->headerData(c, Qt::Horizontal).toString();
            EXPECT_LE(header->fontMetrics().horizontalAdvance(title) + 2 * margin, g->columnWidth(c))
                << g->objectName().toStdString() << ": " << title.toStdString();
        }
    }
    // The origins, the date-times and the 44-digit access key are shown whole.
    auto fits = [](kit::TDBGrid* g, const char* field) {
        const int c = g->columnOf(QString::fromLatin1(field));
        for (int r = 0; r < g->model()->rowCount(); ++r) {
            const QString text = g->model()->index(r, c).data().toString();
            EXPECT_LE(g->fontMetrics().horizontalAdvance(text) + 6, g->columnWidth(c))
                << field << ": " << text.toStdString();
        }
    };
    // Gives the current row a closing time with hours, minutes and seconds, so that the full
    // date-time is measured.
    s.cdsReducaoZ()->edit();
    s.cdsReducaoZ()->setValue("DTFECHCUPOM", QDateTime(QDate(2026, 12, 18), QTime(23, 58, 59)));
    s.cdsReducaoZ()->post();
    fits(s.dbgReducZ(), "IDORIGEMREDZ");
    fits(s.dbgReducZ(), "DTFECHCUPOM");
    fits(s.dbgReducZ(), "DTREDUCAOZ");
    fits(s.dbgVenda(), "NRACESSONFCE");
    fits(s.dbgVenda(), "IDTIPOVENDA");
}

// An empty list has two meanings. Before any criteria are stored the grid stays silent; once
// cdsGetREDZ holds a record, an empty answer is explained inside the grid.
TEST(ApprovalScreen, CriteriaThatMatchNoClosingSayItInsideTheGrid)
{
    ScreenHarness h;
    TfrmAprvReducZ& s = h.screen();
    h.load({});
    EXPECT_EQ(s.dbgReducZ()->emptyText(), QString()) << "no criteria confirmed yet: nothing to say";

    zds::Table* criteria = s.cdsGetREDZ();
    // A single posted record is what marks the criteria as confirmed; the test sets just one of
    // its fields.
    criteria->append();
    criteria->setValue("CDFILIAL", QStringLiteral("T"));
    criteria->post();
    h.load({});
    EXPECT_EQ(s.dbgReducZ()->emptyText(), QStringLiteral("Nenhum fechamento encontrado para os critérios informados."));
    EXPECT_TRUE(h.dialogs().boxes().empty()) << "a line in the grid, no box";
    h.load(mixedList());
    EXPECT_EQ(s.dbgReducZ()->model()->rowCount(), 5);
}

// The tables keep short codes and the fields turn them into text for display. Unknown codes such
// as XYZ must give an empty text, not the raw code.
TEST(ApprovalScreen, DisplayTextsAndTheFormView)
{
    ScreenHarness h;
    TfrmAprvReducZ& s = h.screen();
    const std::pair<const char*, const char*> origins[] = {
        {"KOR", "Redução Z - Digitada no KOR"},
        {"VSK", "Redução Z - Digitada no Vesko"},
        {"IMP", "Redução Z - Impressora Fiscal"},
        {"NFCE", "Nota Fiscal de Consumidor Eletrônica (NFC-e)"},
        {"SAT", "Cupom Fiscal Eletrônico - SAT (CF-e-SAT)"},
        {"XYZ", ""},
    };
    std::vector<Closing> rows;
    for (auto [code, text] : origins) {
        Closing c;
        c.origem = QString::fromLatin1(code);
        c.caixa = QString::number(rows.size() + 1).rightJustified(3, '0');
        // The rows 0 to 5 get N, S, N, S, X and S, so both known values and an unknown one occur.
        // The status below runs P, A, E and then repeats.
        c.extemp = rows.size() % 2 ? "S" : (rows.size() == 4 ? "X" : "N");
        c.status = rows.size() % 3 == 0 ? "P" : (rows.size() % 3 == 1 ? "A" : "E");
        rows.push_back(c);
    }
    // Only the first row lacks its gross sales, so it can be compared with the second, where the
    // value is present.
    rows[0].nullVendaBruta = true;
    h.load(rows);
    zds::Table* z = s.cdsReducaoZ();
    const int fOrig = z->indexOf("IDORIGEMREDZ");
    const int fStatus = z->indexOf("IDSTATUS");
    const int fExt = z->indexOf("IDAPROVEXTEMP");
    for (int i = 0; i < int(rows.size()); ++i) {
        EXPECT_EQ(z->displayTextAt(i, fOrig), QString::fromUtf8(origins[i].second)) << i;
        EXPECT_EQ(z->displayTextAt(i, fStatus), QString()) << i;   // the status shows as its picture
        const QString ext = rows[size_t(i)].extemp;
        EXPECT_EQ(z->displayTextAt(i, fExt), ext == "S" ? QStringLiteral("Sim") : ext == "N" ? QStringLiteral("Não") : QString()) << i;
    }
    // the copy shows the late-approval flag the same way
    s.cdsReducaoZAux()->createDataSet();
    // The copy receives the stored data only. Its display texts come from its own fields, so the
    // conversion has to be set up on this table too.
    s.cdsReducaoZAux()->setData(z->data());
    EXPECT_EQ(s.cdsReducaoZAux()->displayText("IDAPROVEXTEMP"), QStringLiteral("Não"));

    // form view of the first closing: null gross sales leaves the initial grand total empty
    z->first();
    EXPECT_EQ(h.find<kit::TDBEdit>("dbeOrigemRed")->text(), QStringLiteral("Redução Z - Digitada no KOR"));
    EXPECT_EQ(h.find<kit::TDBEdit>("dbeVendBruta")->text(), QString());
    // The initial grand total depends on the gross sales, so a null there must leave it empty.
    // Treating null as zero would show a figure nobody recorded, while the grand total itself is
    // still shown.
    EXPECT_EQ(h.find<kit::TDBEdit>("dbeGranTotIni")->text(), QString());
    EXPECT_FALSE(h.find<kit::TDBEdit>("dbeGranTotal")->text().isEmpty());
    z->next();
    // Compares only the leading digits, so the number of decimals and the decimal sign do not
    // matter.
    EXPECT_TRUE(z->displayText("VRGTREDZINI").startsWith(QStringLiteral("150001")))
        << z->displayText("VRGTREDZINI").toStdString();
    EXPECT_EQ(h.find<kit::TDBEdit>("dbeNrECF")->text(), QStringLiteral("ECF0000001"));
    EXPECT_TRUE(h.find<kit::TDBDateEditPlus>("depReducaoZ")->hasValidDate());

    // sales codes
    const std::pair<const char*, const char*> situ[] = {
        {"P", "Pendente"}, {"O", "Concluída"}, {"D", "Devolvida"}, {"C", "Cancelada"}, {"Z", ""}};
    const std::pair<const char*, const char*> tipo[] = {
        {"S", "Digitada pelo usuário."}, {"I", "Importada."}, {"C", "Lançada no caixa."},
        {"D", "Lançadas no Vesko."}, {"P", ""}};
    for (int i = 0; i < 5; ++i) {
        s.cdsPedidoVenda()->setData(salesPacket(QString::fromLatin1(situ[i].first), QString::fromLatin1(tipo[i].first), {}));
        EXPECT_EQ(s.cdsPedidoVenda()->displayText("IDSITUVENDA"), QString::fromUtf8(situ[i].second)) << i;
        EXPECT_EQ(s.cdsPedidoVenda()->displayText("IDTIPOVENDA"), QString::fromUtf8(tipo[i].second)) << i;
    }
}

// Follows one screen from creation to destruction, built by hand because the test itself has to
// close and release it.
TEST(ApprovalScreen, ClosingDisconnectsClearsTheFlagAndReleasesTheScreen)
{
    auto fake = std::make_shared<zeltest::ScriptedTransport>();
    fake->answerOthers("null");
    fake->answer("GetReducZ", closingsPacket({}));
    kit::ScopedScriptedDialogs dialogs;
    ModalCloser closer;
    kit::session().webUrl = QStringLiteral("127.0.0.1");
    kit::session().webPort = 7;

    // A QPointer turns null when the screen is destroyed, which makes the deletion visible to the
    // test without touching freed memory.
    QPointer<TfrmAprvReducZ> s = new TfrmAprvReducZ();
    Cli_zel97100::frmAprvReducZ = s;
    Cli_zel97100::boStCriado = true;
    s->netAprvRedcZ()->setTransport(fake);
    s->Create();
    EXPECT_TRUE(s->netAprvRedcZ()->connected());
    // The flag is set between creation and the first activation and must be cleared by the latter.
    EXPECT_TRUE(Cli_zel97100::BoUsado);
    s->Activate();
    EXPECT_FALSE(Cli_zel97100::BoUsado);

    // Fetched before closing, since the screen may no longer be there to ask afterwards.
    kit::TNetConnection* net = s->netAprvRedcZ();
    s->close();
    EXPECT_FALSE(Cli_zel97100::boStCriado);
    // The connection goes away with the screen, so it may be read only while the screen still
    // exists.
    if (s) {
        EXPECT_FALSE(net->connected());
    }
    // Objects released with deleteLater() are destroyed from the event loop, and none is running
    // here, so the pending deletions are delivered by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(s.isNull());
    // The global pointer is a plain one and is not cleared by the deletion, so it is reset before
    // the next test can use it.
    Cli_zel97100::frmAprvReducZ = nullptr;
}
