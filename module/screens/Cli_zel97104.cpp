/*
 * Shows the findings of a pre-validation in two linked grids: closings above, the errors and
 * warnings of the selected closing below. FormCreate() copies both tables from the approval
 * screen, so moving the cursor here does not move it there. From then on a scroll in the upper
 * table runs filterForCurrentClosing(), which stores the closing's key in current_ and re-applies
 * the filter; the filter hook compares each finding with that key.
 */
#include "screens/Cli_zel97104.h"

#include "layouts/CodeValues.h"
#include "layouts/Layouts.h"
#include "dataset/Table.h"
#include "frame/Opening.h"
#include "frame/Units.h"
#include "kit/DBGrid.h"
#include "kit/DataSource.h"
#include "screens/Cli_zel97100.h"
#include "screens/Cli_zel97105.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScopeGuard>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace Cli_zel97104 {

TfrmPreValidacao* frmPreValidacao = nullptr;
// Passed to openModal() together with the pointer, and cleared in FormClose().
bool boIdCriado = false;

namespace layouts = zel::data::layouts;

namespace {

// The three fields that identify a closing. They are read from both tables, so the key and the
// filter use the same names.
const QString kCDFILIAL = QStringLiteral("CDFILIAL");
const QString kCDCAIXA = QStringLiteral("CDCAIXA");
const QString kDTREDUCAOZ = QStringLiteral("DTREDUCAOZ");

kit::TColumn column(const char* field, int width)
{
    kit::TColumn c;
    c.fieldName = QString::fromLatin1(field);
    c.width = width;
    return c;
}

// The table's content becomes that of the source's packet: every row, whatever filter the
// source has. Without a source the copy is empty.
void copyTable(zds::Table& to, const zds::Table* from)
{
    if (from && from->active())
        to.assign(*from);
    else if (to.active())
        to.emptyDataSet();
    else
        to.createDataSet();
}

} // namespace

TfrmPreValidacao::TfrmPreValidacao(QWidget* owner)
    : kit::TfrmPadraoGrid(owner),
      cdsItensPreValidacao_(new zds::Table(QStringLiteral("cdsItensPreValidacao"), this)),
      cdsPreValidacao_(new zds::Table(QStringLiteral("cdsPreValidacao"), this)),
      dtsPreValidacao_(new kit::TDataSource(QStringLiteral("dtsPreValidacao"), this))
{
    setObjectName(QStringLiteral("frmPreValidacao"));
    setWindowTitle(QStringLiteral("Pré-Validação - Fechamento de Cupom"));
    setCodTela(QStringLiteral("ZEL97104"));

    cdsItensPreValidacao_->setFieldDefs(layouts::cdsItensPreValidacao());
    cdsPreValidacao_->setFieldDefs(layouts::cdsPreValidacao());
    // This hook drives the link between the grids: the upper table scrolls, the key changes, the
    // lower table is filtered again.
    cdsItensPreValidacao_->afterScroll = [this](zds::Table& t) { cdsItensPreValidacaoAfterScroll(t); };
    cdsPreValidacao_->onFilterRecord = [this](const zds::Table& t) { return cdsPreValidacaoFilterRecord(t); };
    cdsPreValidacao_->setGetText(QStringLiteral("IDTPVALID"),
                                 [this](const zds::Table& t, int field, QString& text, bool display) {
                                     cdsPreValidacaoIDTPVALIDGetText(t, field, text, display);
                                 });
    // The upper grid is the base's own and is fed through the base's data source; the lower grid
    // gets dtsPreValidacao_ in buildGrids().
    dtsPadrao()->setTable(cdsItensPreValidacao_);
    dtsPreValidacao_->setTable(cdsPreValidacao_);

    buildToolbar();
    buildGrids();
}

// The tables are child objects, deleted only in the QObject base destructor, when current_ no
// longer exists. Clearing the hooks first keeps a late scroll or filter call from reading it.
TfrmPreValidacao::~TfrmPreValidacao()
{
    // The tables' hooks point into this screen.
    cdsItensPreValidacao_->afterScroll = nullptr;
    cdsPreValidacao_->onFilterRecord = nullptr;
}

void TfrmPreValidacao::buildToolbar()
{
    for (QToolButton* b : {sbtConfirmar(), sbtCancelar(), sbtIncluir(), sbtAlterar(), sbtExcluir(),
                           sbtPesquisar(), sbtVerificar(), sbtAjuda()})
        b->setVisible(false);
    // A disabled menu keeps its entries disabled, whatever their buttons do.
    mnuManutencao()->setEnabled(false);
    // Disabling the entries one by one also stops their shortcuts, which could otherwise trigger
    // without the menu being visible.
    for (QAction* a : mnuManutencao()->actions())
        a->setEnabled(false);
    mnuManutencao()->menuAction()->setEnabled(false);
    mnuManutencao()->menuAction()->setVisible(false);
    menuBar()->setVisible(false);   // nothing else in it
}

void TfrmPreValidacao::buildGrids()
{
    kit::TDBGrid* upper = dbgPadrao();
    upper->setColumns({column("CDFILIAL", 43), column("CDCAIXA", 47), column("DTREDUCAOZ", 120)});
    upper->setSelectionBehavior(QAbstractItemView::SelectRows);
    upper->setAlwaysShowSelection(true);
    upper->setEditTriggers(QAbstractItemView::NoEditTriggers);

    // Created without a parent; the splitter takes ownership when the panel is added to it below.
    auto* lower = new QWidget;
    lower->setObjectName(QStringLiteral("panErrosAvisos"));
    auto* lowerLayout = new QVBoxLayout(lower);
    lowerLayout->setContentsMargins(0, 0, 0, 0);
    lowerLayout->setSpacing(0);

    panErros_ = new QLabel(QStringLiteral(" Erros / Avisos"), lower);
    panErros_->setObjectName(QStringLiteral("panErros"));
    QFont bold = panErros_->font();
    bold.setBold(true);
    panErros_->setFont(bold);
    panErros_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    panErros_->setFrameShape(QFrame::StyledPanel);
    // Measured after the bold font is set, so the height fits the caption as it is drawn; the 8
    // extra pixels are room around it.
    panErros_->setMinimumHeight(panErros_->fontMetrics().height() + 8);
    lowerLayout->addWidget(panErros_);

    dbgErrosAvisos_ = new kit::TDBGrid(QStringLiteral("dbgErrosAvisos"), lower);
    dbgErrosAvisos_->setDataSource(dtsPreValidacao_);
    dbgErrosAvisos_->setColumns({column("NRSEQERRO", 61), column("IDTPVALID", 62),
                                 column("DSERRONFPRE", 535), column("DSAJUDA", 686)});
    dbgErrosAvisos_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    QPalette pal = dbgErrosAvisos_->palette();
    const QColor info = pal.color(QPalette::ToolTipBase);
    // Set for all three groups, so the background does not change when the window loses the focus
    // or the grid is disabled.
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        pal.setColor(group, QPalette::Base, info);
    dbgErrosAvisos_->setPalette(pal);
    lowerLayout->addWidget(dbgErrosAvisos_, 1);

    // The closings on top, the findings filling the rest; the user may move the border.
    auto* split = new QSplitter(Qt::Vertical, tshPadrao());
    split->setObjectName(QStringLiteral("splErros"));
    // Neither half can be dragged down to nothing, so both grids stay reachable.
    split->setChildrenCollapsible(false);
    // The panel leaves the page layout before the splitter becomes its new parent; the splitter
    // then takes its place in that layout.
    tshPadraoLayout()->removeWidget(panPadrao());
    split->addWidget(panPadrao());
    split->addWidget(lower);
    // Spare height is shared 1 to 3: of 400 extra pixels the closings get about 100 and the
    // findings 300.
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 3);
    tshPadraoLayout()->addWidget(split);
    // One page without a caption: no tab to show above it.
    pgcPadrao()->setTabBarAutoHide(true);
    pgcPadrao()->setDocumentMode(true);
    resize(1100, 600);
}

void TfrmPreValidacao::FormCreate()
{
    kit::TfrmPadraoGrid::FormCreate();
    // The approval screen may not exist; the pointer is then null and both copies end up open and
    // empty.
    const Cli_zel97100::TfrmAprvReducZ* approval = Cli_zel97100::frmAprvReducZ;
    copyTable(*cdsItensPreValidacao_, approval ? approval->cdsItensPreValid() : nullptr);
    copyTable(*cdsPreValidacao_, approval ? approval->cdsPreValid() : nullptr);
    // A scroll raised while the closings are copied would still meet the old findings. This call
    // comes after both copies, so the first display is filtered with complete data.
    filterForCurrentClosing();
}

void TfrmPreValidacao::filterForCurrentClosing()
{
    const zds::Table& closing = *cdsItensPreValidacao_;
    // The key is reset first, so with no closing it stays invalid and the filter lets no finding
    // through.
    current_ = ClosingKey{};
    if (closing.active() && !closing.isEmpty()) {
        current_.valid = true;
        current_.filial = closing.asString(kCDFILIAL);
        current_.caixa = closing.asString(kCDCAIXA);
        current_.data = closing.asDateTime(kDTREDUCAOZ);
    }
    // The key is already up to date at this point; only the re-filtering is left out while the
    // findings table is closed.
    if (!cdsPreValidacao_->active())
        return;
    // One reset of the lower grid, not two.
    cdsPreValidacao_->disableControls();
    // Runs when the function is left, even by an exception, so the lower grid cannot stay frozen.
    const auto resume = qScopeGuard([this] { cdsPreValidacao_->enableControls(); });
    // The filter function stays the same and only the key behind it changes, so the filter is
    // switched off and on again to have the rows judged anew.
    cdsPreValidacao_->setFiltered(false);
    cdsPreValidacao_->setFiltered(true);
}

// Runs once for each finding that is tested, so it only compares against the stored key and does
// not read the upper table. As texts, "01" and "1" are different registers.
bool TfrmPreValidacao::cdsPreValidacaoFilterRecord(const zds::Table& t) const
{
    // Branch and register as texts, then the date and time exactly.
    return current_.valid && t.asString(kCDFILIAL) == current_.filial &&
           t.asString(kCDCAIXA) == current_.caixa && t.asDateTime(kDTREDUCAOZ) == current_.data;
}

void TfrmPreValidacao::cdsItensPreValidacaoAfterScroll(zds::Table&)
{
    filterForCurrentClosing();
}

void TfrmPreValidacao::cdsPreValidacaoIDTPVALIDGetText(const zds::Table& t, int field, QString& text,
                                                       bool) const
{
    // Changes only the text shown, not the stored code. Any value other than the error code reads
    // as a warning.
    text = t.value(field).toString() == zel::data::codes::ValidacaoErro ? QStringLiteral("Erro")
                                                                         : QStringLiteral("Aviso");
}

void TfrmPreValidacao::sbtImprimirClick()
{
    Cli_zel97105::CriaRelPreValid();
}

void TfrmPreValidacao::FormClose()
{
    kit::TfrmPadraoGrid::FormClose();
    // Once the findings are closed, a late scroll of the upper table stops at the active() check
    // in filterForCurrentClosing(). The next FormCreate() fills the table again.
    cdsPreValidacao_->close();
    boIdCriado = false;
}

void CriaPreValidacao()
{
    zel::frame::openModal(frmPreValidacao, boIdCriado);
}

ZEL971_SCREEN_UNIT(Cli_zel97104, frmPreValidacao, boIdCriado);

} // namespace Cli_zel97104
