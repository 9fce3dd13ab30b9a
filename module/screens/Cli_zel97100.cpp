#include "screens/Cli_zel97100.h"

#include "data/ClosingRows.h"
#include "data/service/ReducaoZService.h"
#include "frame/Opening.h"
#include "kit/Application.h"
#include "kit/Busy.h"
#include "kit/DataSource.h"
#include "kit/DBControls.h"
#include "kit/DBGrid.h"
#include "kit/DateEdit.h"
#include "kit/Dialogs.h"
#include "kit/Errors.h"
#include "kit/Messages.h"
#include "kit/NetConnection.h"
#include "kit/Session.h"
#include "kit/Strings.h"
#include "layouts/CodeValues.h"
#include "layouts/FilterExpressions.h"
#include "layouts/Layouts.h"
#include "screens/Cli_zel97100_Catalog.h"
#include "screens/Cli_zel97100_Pictures.h"
#include "screens/Cli_zel97101.h"

#include <QAction>
#include <QPainter>
#include <QScopeGuard>
#include <QSignalBlocker>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>

namespace Cli_zel97100 {

bool boStCriado = false;
TfrmAprvReducZ* frmAprvReducZ = nullptr;
bool BoUsado = false;
bool boAltera = false;
QString stNrLista;
QString StFilial;
QString StCaixa;
QString StECFde;
QString StECFate;
QString stT_ECF;
QDateTime DtInicio;
QDateTime DtFim;

void CriaAprvReducZ()
{
    zel::frame::openChild(frmAprvReducZ, boStCriado);
}

void finalizeUnit()
{
    stNrLista.clear();
    StFilial.clear();
    StCaixa.clear();
    StECFde.clear();
    StECFate.clear();
    stT_ECF.clear();
}

namespace codes = zel::data::codes;

namespace {
const QString kIDCHECK = QStringLiteral("IDCHECK");
const QString kIDSTATUS = QStringLiteral("IDSTATUS");
const QString kIDLIBERAPROV = QStringLiteral("IDLIBERAPROV");
const QString kIDORIGEMREDZ = QStringLiteral("IDORIGEMREDZ");
const QString kNRACESSONFCE = QStringLiteral("NRACESSONFCE");

// Catalog text of a code's key; a code without a key shows nothing.
void textFromCatalog(const kit::TMessages& catalog, const QString& key, QString& text)
{
    if (!key.isEmpty())
        text = catalog.Msg(key);
}
} // namespace

TfrmAprvReducZ::TfrmAprvReducZ(QWidget* owner) : kit::TfrmPadraoGrid(owner)
{
    setObjectName(QStringLiteral("frmAprvReducZ"));
    setWindowTitle(QStringLiteral("Fechamento de Cupom"));
    setCodTela(QStringLiteral("ZEL97100"));
    msgPadrao()->setLines(catalogRows());

    createTables();
    createConnection();
    buildToolbar();
    buildClosingsPage();
    buildPictures();
    buildFormView();
    buildDetailGrids();
    buildSalesAndReceiptsPages();
    buildMenu();
    showEmptyListState();

    // A load that ends (the filter's confirmation, a reload, a command's refresh) gives the
    // commands of the new list at once: an empty answer runs no row change, and waiting for
    // the next activation leaves the commands of the old list enabled (offscreen it never
    // comes). The first activation applies the rule itself once its filter dialog closes.
    connect(dtsReducaoZ_, &kit::TDataSource::reset, this, kit::guarded([this] {
                if (!activating_ && !BoUsado)
                    HabilitaBotao();
            }));

    connect(pgcPadrao(), &QTabWidget::currentChanged, this, kit::guarded([this] {
                if (selectingTabs_ == 0)
                    pgcPadraoChange();
            }));
    connect(pgcReducZ_, &QTabWidget::currentChanged, this, kit::guarded([this] {
                if (selectingTabs_ == 0)
                    pgcReducZChange();
            }));
}

TfrmAprvReducZ::~TfrmAprvReducZ()
{
    // The tables' hooks point into this screen: silence them before the children go.
    QObject::disconnect(dtsReducaoZ_, &kit::TDataSource::reset, this, nullptr);
    for (zds::Table* t : {cdsReducaoZ_, cdsReducaoZAux_, cdsPedidoVenda_}) {
        t->afterScroll = nullptr;
        t->afterPost = nullptr;
        t->calcFields = nullptr;
    }
}

const QImage& TfrmAprvReducZ::paintedPicture(Picture p) const
{
    return paintedPictures_[size_t(p)];
}

std::vector<std::pair<QString, QImage>> TfrmAprvReducZ::helpPictures() const
{
    return {{QStringLiteral("imgCheck"), paintedPicture(Picture::Check)},
            {QStringLiteral("imgUnCheck"), paintedPicture(Picture::UnCheck)},
            {QStringLiteral("imgGray"), paintedPicture(Picture::Gray)},
            {QStringLiteral("imgGrayCheck"), paintedPicture(Picture::GrayCheck)},
            {QStringLiteral("imgConvertido"), paintedPicture(Picture::Convertido)},
            {QStringLiteral("imgNaoConvertido"), paintedPicture(Picture::NaoConvertido)}};
}

kit::SaveName TfrmAprvReducZ::saveName() const
{
    const QString name = windowTitle();
    const zds::Table& c = *cdsGetREDZ_;
    if (!c.active() || c.isEmpty())
        return {{name}};
    const QDate from = c.asDateTime(QStringLiteral("DATAINI")).date();
    const QDate to = c.asDateTime(QStringLiteral("DATAFIN")).date();
    if (!from.isValid() || !to.isValid())
        return {{name}};
    if (from == to)
        return {{name}, from};
    const QString f = QStringLiteral("dd-MM-yyyy");
    return {{name, QStringLiteral("%1 a %2").arg(from.toString(f), to.toString(f))}, QDate()};
}

// ---- lifecycle ---------------------------------------------------------------------------------

void TfrmAprvReducZ::FormCreate()
{
    kit::TfrmPadraoGrid::FormCreate();
    {
        kit::BusyScope busy(kit::MainForm(), 0, QString());
        netAprvRedcZ_->setConnected(true);
    }
    BoUsado = true;
}

void TfrmAprvReducZ::FormActivate()
{
    if (activating_)
        return;   // the filter dialog of the first activation is still open
    activating_ = true;
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{activating_};

    selectStartTabs();
    if (BoUsado) {
        for (zds::Table* t : {cdsReducaoZ_, cdsFormaPag_, cdsPedidoVenda_, cdsImposto_, cdsGetREDZ_})
            prepareEmpty(t);
        cdsReducaoZ_->open();
        BoUsado = false;
        Cli_zel97101::CriaFiltAprRedcZ();
        pgcPadraoChange();
    }
    boAltera = false;
    HabilitaBotao();
}

void TfrmAprvReducZ::FormClose()
{
    kit::TfrmPadraoGrid::FormClose();
    netAprvRedcZ_->setConnected(false);
    boStCriado = false;
}

void TfrmAprvReducZ::netAprvRedcZBeforeConnect(kit::TNetConnection& net)
{
    net.setHost(kit::WebURL());
    net.setPort(kit::WebPort());
}

void TfrmAprvReducZ::prepareEmpty(zds::Table* t)
{
    if (t->active())
        t->emptyDataSet();
    else
        t->createDataSet();
}

void TfrmAprvReducZ::selectStartTabs()
{
    const bool wasElsewhere = pgcPadrao()->currentWidget() != tshPadrao();
    ++selectingTabs_;
    pgcPadrao()->setCurrentWidget(tshPadrao());
    pgcReducZ_->setCurrentWidget(tshFolhaDados_);
    --selectingTabs_;
    // Back from the sales or receipts tab the closings tab shows the closings again (record
    // caption, navigator, form date); binding loads nothing.
    if (wasElsewhere)
        bindClosingsTab();
}

// ---- tabs, bindings and loads ------------------------------------------------------------------

TfrmAprvReducZ::OuterTab TfrmAprvReducZ::selectedOuterTab() const
{
    QWidget* current = pgcPadrao()->currentWidget();
    if (current == tshVenda_)
        return OuterTab::Sales;
    if (current == tshRecebe_)
        return OuterTab::Receipts;
    return OuterTab::Closings;
}

// The record caption is cleared before dtsPadrao changes table, so it is never bound to a
// field the new table lacks.
void TfrmAprvReducZ::bindClosingsTab()
{
    setRecordCaptionField(QString());
    dtsPadrao()->setTable(cdsReducaoZ_);
    setRecordCaptionField(QStringLiteral("NRECFREDZ"));
    depReducaoZ_->setDataField(QStringLiteral("DTREDUCAOZ"));
}

void TfrmAprvReducZ::bindSalesTab()
{
    depReducaoZ_->setDataField(QString());
    setRecordCaptionField(QString());
    dtsPadrao()->setTable(cdsPedidoVenda_);
    setRecordCaptionField(QStringLiteral("NRSEQVENDA"));
}

void TfrmAprvReducZ::bindReceiptsTab()
{
    depReducaoZ_->setDataField(QString());
    setRecordCaptionField(QString());
    dtsPadrao()->setTable(cdsTipoRece_);
    setRecordCaptionField(QStringLiteral("NMTIPORECE"));
}

void TfrmAprvReducZ::loadOuterTab(OuterTab tab)
{
    switch (tab) {
    case OuterTab::Closings:
        bindClosingsTab();
        service_->GetReducZ(*cdsGetREDZ_, *cdsReducaoZ_);
        break;
    case OuterTab::Sales:
        bindSalesTab();
        service_->GetVenda(*cdsReducaoZ_, *cdsPedidoVenda_);
        break;
    case OuterTab::Receipts:
        bindReceiptsTab();
        service_->GetRecebe(*cdsReducaoZ_, *cdsTipoRece_);
        break;
    }
}

void TfrmAprvReducZ::sbtVerificarClick()
{
    Atualizar();
}

// The enabling rule on every way out of a load, a failed one included: commands left enabled
// after a failure would act on a tab or a closing the screen no longer shows.
TfrmAprvReducZ::EnablingOnExit::~EnablingOnExit()
{
    try {
        screen.HabilitaBotao();
    } catch (...) {
        // only widgets are set: nothing to report beyond the error already on its way
    }
}

void TfrmAprvReducZ::Atualizar()
{
    EnablingOnExit enabling{*this};
    loadOuterTab(selectedOuterTab());
}

void TfrmAprvReducZ::pgcPadraoChange()
{
    EnablingOnExit enabling{*this};
    const OuterTab tab = selectedOuterTab();
    if (tab == OuterTab::Closings)
        bindClosingsTab();
    else
        loadOuterTab(tab);
}

void TfrmAprvReducZ::pgcReducZChange()
{
    HabilitaBotao();
    EnablingOnExit enabling{*this};
    // A detail needs a closing to belong to.
    if (cdsReducaoZ_->active() && !cdsReducaoZ_->isEmpty()) {
        QWidget* inner = pgcReducZ_->currentWidget();
        if (inner == tshImposto_)
            service_->GetImposto(*cdsReducaoZ_, *cdsImposto_);
        else if (inner == tshPagamento_)
            service_->GetFormPag(*cdsReducaoZ_, *cdsFormaPag_);
    }
}

void TfrmAprvReducZ::cdsReducaoZAfterScroll(zds::Table& t)
{
    // While the bound controls are suspended (mark all) nothing on screen can show the
    // intermediate rows: the data step runs for each row, the widgets follow once at the end.
    const bool suspended = t.controlsDisabled();
    if (!suspended) {
        HabilitaBotao();
        followOrigin(t);
    } else {
        followPending_ = true;
    }
    zel::data::storeMissingMark(t);
    if (!suspended)
        pgcReducZChange();
}

void TfrmAprvReducZ::followOrigin(zds::Table& t)
{
    const bool electronic = isElectronicReceipt(t.asString(kIDORIGEMREDZ));
    setTabEnabledKeepingSelection(pgcReducZ_, tshForm_, !electronic);
    setAccessKeyVisible(electronic);
}

void TfrmAprvReducZ::followCurrentClosing(bool withLoads)
{
    if (!followPending_)
        return;
    followPending_ = false;
    zds::Table& t = *cdsReducaoZ_;
    HabilitaBotao();
    if (t.active() && !t.isEmpty())
        followOrigin(t);
    if (withLoads)
        pgcReducZChange();
}

void TfrmAprvReducZ::cdsReducaoZCalcFields(zds::Table& t)
{
    zel::data::layouts::calcVRGTREDZINI(t);
}

void TfrmAprvReducZ::setAccessKeyVisible(bool on)
{
    cdsPedidoVenda_->fieldDef(kNRACESSONFCE).visible = on;
    const int c = kit::IndiceCol(dbgVenda_, kNRACESSONFCE);
    if (c >= 0)
        dbgVenda_->setColumnVisible(c, on);
}

// ---- enabling ------------------------------------------------------------------------------------

ScreenState TfrmAprvReducZ::screenState() const
{
    ScreenState s;
    s.closingsTab = pgcPadrao()->currentWidget() == tshPadrao();
    QWidget* inner = pgcReducZ_->currentWidget();
    s.folhaDados = inner == tshFolhaDados_;
    s.form = inner == tshForm_;
    s.notEmpty = cdsReducaoZ_->active() && !cdsReducaoZ_->isEmpty();
    if (s.notEmpty) {
        s.status = cdsReducaoZ_->asString(kIDSTATUS);
        s.origin = cdsReducaoZ_->asString(kIDORIGEMREDZ);
    }
    return s;
}

void TfrmAprvReducZ::HabilitaBotao()
{
    // Every element every time: nothing remembered can go stale (a few microseconds).
    applyEnabling(enablingFor(screenState()));
    showEmptyResult();
}

void TfrmAprvReducZ::showEmptyResult()
{
    // Criteria confirmed and nothing came back: the grid says so.
    const bool queried = cdsGetREDZ_->active() && !cdsGetREDZ_->isEmpty();
    dbgReducZ_->setEmptyText(queried ? QString::fromUtf8(kSemFechamentos) : QString());
}

void TfrmAprvReducZ::setTabEnabledKeepingSelection(QTabWidget* tabs, QWidget* page, bool on)
{
    const int i = tabs->indexOf(page);
    if (tabs->isTabEnabled(i) == on)
        return;
    if (!on && tabs->currentIndex() == i) {
        // A disabled tab stays selected, its page greyed out, as the user left it; letting
        // the tab bar move on would select (and load) another tab behind the user's back.
        QSignalBlocker block(tabs->tabBar());
        tabs->setTabEnabled(i, false);
        tabs->tabBar()->setCurrentIndex(i);
    } else {
        tabs->setTabEnabled(i, on);
    }
}

// From creation until the first HabilitaBotao (the first activation's filter dialog is up
// meanwhile) the screen shows what the enabling rule gives an empty list, without a load:
// nothing offers an action on closings that are not there. The added buttons keep their
// start state (all disabled).
void TfrmAprvReducZ::showEmptyListState()
{
    ScreenState empty;
    empty.closingsTab = true;
    empty.folhaDados = true;
    applyTabsAndBaseButtons(enablingFor(empty));
}

void TfrmAprvReducZ::applyTabsAndBaseButtons(const Enabling& e)
{
    for (QToolButton* b : {sbtIncluir(), sbtAlterar(), sbtExcluir()})
        b->setEnabled(e.insertChangeDelete);
    for (QAction* a : {mnuIncluir(), mnuAlterar(), mnuExcluir()})
        a->setEnabled(e.insertChangeDelete);
    setTabEnabledKeepingSelection(pgcPadrao(), tshVenda_, e.tshVenda);
    setTabEnabledKeepingSelection(pgcPadrao(), tshRecebe_, e.tshRecebe);
    setTabEnabledKeepingSelection(pgcReducZ_, tshForm_, e.tshForm);
    setTabEnabledKeepingSelection(pgcReducZ_, tshImposto_, e.tshImposto);
    setTabEnabledKeepingSelection(pgcReducZ_, tshPagamento_, e.tshPagamento);
}

void TfrmAprvReducZ::applyEnabling(const Enabling& e)
{
    applyTabsAndBaseButtons(e);
    sbtAprovar_->setEnabled(e.sbtAprovar);
    sbtCancRedZ_->setEnabled(e.sbtCancRedZ);
    sbtFiltro_->setEnabled(e.sbtFiltro);
    sbtConfRedZ_->setEnabled(e.sbtConfRedZ);
    sbtPreAprovar_->setEnabled(e.sbtPreAprovar);
    sbtContabilizar_->setEnabled(e.sbtContabilizar);
    mnuAprovar_->setEnabled(e.sbtAprovar);
    mnuCancRedZ_->setEnabled(e.sbtCancRedZ);
    mnuFiltro_->setEnabled(e.sbtFiltro);
    mnuContabilizar_->setEnabled(e.sbtContabilizar);
    // Like its neighbours, the pre-validation entry follows its button (an entry enabled
    // on an empty list offers a command with nothing to act on).
    mnuPreValidar_->setEnabled(e.sbtPreAprovar);
}

// ---- the closings grid ------------------------------------------------------------------------

void TfrmAprvReducZ::dbgReducZDblClick()
{
    toggleCurrentRow();
    HabilitaBotao();
}

void TfrmAprvReducZ::dbgReducZKeyUp(int key, Qt::KeyboardModifiers /*shift*/)
{
    if (key != Qt::Key_Space)
        return;
    toggleCurrentRow();
    HabilitaBotao();
}

void TfrmAprvReducZ::toggleCurrentRow()
{
    zds::Table& t = *cdsReducaoZ_;
    if (!t.active() || t.isEmpty())
        return;
    if (dbgReducZ_->selectedField() != kIDLIBERAPROV) {
        zel::data::toggleMark(t);
        return;
    }
    // The upload after the post reads boAltera: set before the post runs.
    if (t.asString(kIDSTATUS) == codes::StatusPendente)
        boAltera = true;
    zel::data::toggleRelease(t, kit::Operador());
}

void TfrmAprvReducZ::dbgReducZTitleClick(const kit::TColumn& column)
{
    if (column.fieldName != kIDCHECK)
        return;

    zds::Table& aux = *cdsReducaoZAux_;
    prepareEmpty(&aux);
    // Every closing with its current values and pending changes, as its packet carries
    // them, copied column by column (no packet in between).
    aux.assign(*cdsReducaoZ_);
    aux.setFilter(zel::data::filters::Marcado);
    aux.setFiltered(true);
    const bool mark = aux.isEmpty();

    const int answer = kit::MsgAlertEx(msgPadrao()->Msg(mark ? QStringLiteral("Marc_ALL")
                                                             : QStringLiteral("Desmarc_ALL")),
                                       2, msgPadrao()->Msg(QStringLiteral("SIM")),
                                       msgPadrao()->Msg(QStringLiteral("NAO")), 2, 0, 0);
    if (answer == kit::mrAlert2)
        kit::Abort();
    if (answer != kit::mrAlert1)
        return;
    markAll(mark);
}

void TfrmAprvReducZ::markAll(bool mark)
{
    zds::Table& t = *cdsReducaoZ_;
    kit::BusyScope busy(kit::MainForm(), 6, msgPadrao()->Msg(mark ? QStringLiteral("MarcRedZ")
                                                                  : QStringLiteral("DesmarcRedz")));
    // Bound controls repaint once at the end, and the screen follows the current closing
    // (commands, form tab, access key), on every way out: a failed upload midway included.
    t.disableControls();
    auto resume = qScopeGuard([this, &t] {
        t.enableControls();
        try {
            followCurrentClosing(false);   // widgets only: nothing that can fail
        } catch (...) {
        }
    });

    zel::data::markAll(t, iMarcado_, mark);
    resume.dismiss();
    t.enableControls();
    busy.close();
    followCurrentClosing(true);
}

void TfrmAprvReducZ::cdsReducaoZAfterPost(zds::Table& t)
{
    if (t.changeCount() == 0 || !boAltera)
        return;
    boAltera = false;
    // Busy indicator over this screen, delta sent, log merged; on failure every pending
    // change (marks included) is cancelled and the error goes on to whoever posted.
    service_->SetReducaoZ(t);
}

void TfrmAprvReducZ::dbgReducZDrawColumnCell(const kit::TDrawCell& cell)
{
    const zds::Table& t = *cdsReducaoZ_;
    if (!t.active() || t.isEmpty() || !cell.column)
        return;
    const QString& field = cell.column->fieldName;
    if (field != kIDSTATUS && field != kIDCHECK && field != kIDLIBERAPROV)
        return;   // every other column keeps the grid's own painting

    const CellPicture cp = cellPictureFor(field, t.stringAt(cell.row, iStatus_),
                                          t.stringAt(cell.row, iMarcado_),
                                          t.stringAt(cell.row, iLiberado_));
    QPainter& p = *cell.painter;
    if (cp.fillFirst)
        p.fillRect(cell.rect, cell.background);
    if (cp.picture == Picture::None)
        return;
    // The picture's whole column of the cell: olive lets the background through.
    const QPoint at = cell.rect.topLeft() + cp.offset;
    const QRect region = QRect(at, QSize(kPictureSize, cell.rect.height())) & cell.rect;
    p.save();
    p.setClipRect(region);
    p.fillRect(region, cell.background);
    p.drawImage(at, paintedPicture(cp.picture));
    p.restore();
}

void TfrmAprvReducZ::installDisplayTexts()
{
    const kit::TMessages* catalog = msgPadrao();
    // IDSTATUS shows through its picture alone.
    cdsReducaoZ_->setGetText(kIDSTATUS, [](const zds::Table&, int, QString& text, bool) { text.clear(); });
    cdsReducaoZ_->setGetText(kIDORIGEMREDZ, [catalog](const zds::Table& t, int f, QString& text, bool) {
        textFromCatalog(*catalog, origemKey(t.value(f).toString()), text);
    });
    auto extemp = [catalog](const zds::Table& t, int f, QString& text, bool) {
        textFromCatalog(*catalog, simNaoKey(t.value(f).toString()), text);
    };
    cdsReducaoZ_->setGetText(QStringLiteral("IDAPROVEXTEMP"), extemp);
    cdsReducaoZAux_->setGetText(QStringLiteral("IDAPROVEXTEMP"), extemp);
    cdsPedidoVenda_->setGetText(QStringLiteral("IDSITUVENDA"), [catalog](const zds::Table& t, int f, QString& text, bool) {
        textFromCatalog(*catalog, situVendaKey(t.value(f).toString()), text);
    });
    cdsPedidoVenda_->setGetText(QStringLiteral("IDTIPOVENDA"), [catalog](const zds::Table& t, int f, QString& text, bool) {
        textFromCatalog(*catalog, tipoVendaKey(t.value(f).toString()), text);
    });
}

} // namespace Cli_zel97100
