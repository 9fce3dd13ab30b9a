/*
 * Shows one month of closings as registers by days and passes the chosen cells on to the approval
 * screen. Atualizar is the one way in for data: the service fills cdsDiasCaixa, map_ is built from
 * it, and showMap spreads map_ over the coloured view, the table page and the counts grid. loaded_
 * stays false until the first read has succeeded, and the date editor, setMes and FormActivate
 * consult it so that a month is read once. CarregarSelecao turns the view's selection into
 * criteria and fills the approval screen's own tables with the answer.
 */
#include "screens/Cli_zel97106.h"

#include "data/service/ReducaoZService.h"
#include "dataset/Table.h"
#include "frame/Opening.h"
#include "frame/Units.h"
#include "kit/DataSource.h"
#include "kit/DBGrid.h"
#include "kit/Errors.h"
#include "kit/Messages.h"
#include "kit/NetConnection.h"
#include "kit/Session.h"
#include "layouts/Layouts.h"
#include "screens/Cli_zel97100.h"
#include "screens/Cli_zel97101_Criteria.h"
#include "screens/Cli_zel97106_Report.h"
#include "screens/Cli_zel97106_View.h"

#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QSplitter>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace Cli_zel97106 {

TfrmMapaMes* frmMapaMes = nullptr;
bool boStCriado = false;

ZEL971_SCREEN_UNIT(Cli_zel97106, frmMapaMes, boStCriado);

void CriaMapaMes()
{
    zel::frame::openChild(frmMapaMes, boStCriado);
}

namespace {

// Each row is a message code, a bar and its text. CarregarSelecao looks its two messages up by
// code, so a code renamed here must be renamed there too.
QStringList catalogRows()
{
    return {
        QStringLiteral("Get_MapaMes|Consultando o mapa do mês..."),
        QStringLiteral("Sem_Selecao|Escolha no mapa os dias cujos fechamentos serão carregados."),
        QStringLiteral("Sem_Aprovacao|A tela Fechamento de Cupom não está aberta."),
    };
}

// With a one-pixel pen, drawRect of width 11 from x 1 touches pixels 1 to 12, so the grey outline
// falls on the edge of the 12-pixel square and a transparent margin of one pixel remains.
QIcon swatch(const QColor& c)
{
    QPixmap pm(14, 14);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.fillRect(QRect(1, 1, 12, 12), c);
    p.setPen(Qt::gray);
    p.drawRect(QRect(1, 1, 11, 11));
    return QIcon(pm);
}

QIcon arrowIcon(bool left)
{
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::darkGray);
    p.setPen(Qt::NoPen);
    const QPolygon tri = left ? QPolygon({QPoint(11, 3), QPoint(4, 8), QPoint(11, 13)})
                              : QPolygon({QPoint(5, 3), QPoint(12, 8), QPoint(5, 13)});
    p.drawPolygon(tri);
    return QIcon(pm);
}

// The four colours repeat the literals of stateColor for Approved, Pending, Missing and Released.
// A colour changed there has to be changed here by hand.
QIcon loadIcon()
{
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.fillRect(QRect(2, 2, 5, 5), QColor(0x3c, 0xa5, 0x5c));
    p.fillRect(QRect(9, 2, 5, 5), QColor(0xf2, 0xb1, 0x34));
    p.fillRect(QRect(2, 9, 5, 5), QColor(0xd9, 0x3a, 0x32));
    p.fillRect(QRect(9, 9, 5, 5), QColor(0x4a, 0x90, 0xd9));
    return QIcon(pm);
}

}   // namespace

TfrmMapaMes::TfrmMapaMes(QWidget* owner)
    : kit::TfrmPadraoGrid(owner), netMapaMes_(new kit::TNetConnection(QStringLiteral("netMapaMes"), this)),
      cdsDiasCaixa_(new zds::Table(QStringLiteral("cdsDiasCaixa"), this)),
      cdsMapaMes_(new zds::Table(QStringLiteral("cdsMapaMes"), this)),
      cdsContagemMapa_(new zds::Table(QStringLiteral("cdsContagemMapa"), this)),
      dtsContagemMapa_(new kit::TDataSource(QStringLiteral("dtsContagemMapa"), this))
{
    setObjectName(QStringLiteral("frmMapaMes"));
    setWindowTitle(QStringLiteral("Mapa do Mês"));
    setCodTela(QStringLiteral("ZEL97106"));
    msgPadrao()->setLines(catalogRows());

    netMapaMes_->setServerName(QStringLiteral("ZEL97100.rdmAprvReducZ"));
    netMapaMes_->setThrowException(false);
    // Host and port are read when the hook runs, not when the form is built, so the values current
    // at that time are used.
    netMapaMes_->BeforeConnect = [](kit::TNetConnection& n) {
        n.setHost(kit::WebURL());
        n.setPort(kit::WebPort());
    };
    service_ = std::make_unique<zel::data::ReducaoZService>(*netMapaMes_, *msgPadrao(), this);

    namespace layouts = zel::data::layouts;
    // The three tables are opened empty so that their bound grids have fields before the first
    // read. The server's rows go only into cdsDiasCaixa; the other two are derived from map_.
    cdsDiasCaixa_->setFieldDefs(layouts::cdsDiasCaixa());
    cdsDiasCaixa_->createDataSet();
    cdsMapaMes_->setFieldDefs(layouts::cdsMapaMes());
    cdsMapaMes_->createDataSet();
    cdsContagemMapa_->setFieldDefs(layouts::cdsContagemMapa());
    cdsContagemMapa_->createDataSet();
    dtsContagemMapa_->setTable(cdsContagemMapa_);
    dtsPadrao()->setTable(cdsMapaMes_);

    // Both build steps must be done before the first Atualizar, because showMap uses the buttons,
    // the view and the grids without null checks.
    buildToolbar();
    buildPageMapa();
}

// Defined here because the header only forward-declares ReducaoZService, and unique_ptr needs the
// complete type to delete it.
TfrmMapaMes::~TfrmMapaMes() = default;

// The map is read-only, so the inherited editing buttons are hidden, while the check and print
// buttons are kept with new hints.
void TfrmMapaMes::buildToolbar()
{
    for (QToolButton* b : {sbtIncluir(), sbtAlterar(), sbtExcluir(), sbtConfirmar(), sbtCancelar()})
        b->setVisible(false);
    sbtVerificar()->setToolTip(QStringLiteral("Atualizar o mapa"));
    sbtImprimir()->setToolTip(QStringLiteral("Imprimir o mapa do mês"));
    // mes() is a first of the month, so stepping never meets a missing day, and years roll over:
    // 01/01/2024 less one month is 01/12/2023.
    addToolButton(QStringLiteral("sbtMesAnterior"), QStringLiteral("Mês anterior"), arrowIcon(true),
                  [this] { setMes(mes().addMonths(-1)); });
    addToolButton(QStringLiteral("sbtMesSeguinte"), QStringLiteral("Mês seguinte"), arrowIcon(false),
                  [this] { setMes(mes().addMonths(1)); });
    // The load and export buttons are kept in members because showMap switches them. It does not
    // touch the menu actions added below, so CarregarSelecao checks the selection itself.
    sbtCarregar_ = addToolButton(QStringLiteral("sbtCarregar"),
                                 QStringLiteral("Carregar os dias escolhidos no Fechamento de Cupom"), loadIcon(),
                                 [this] { CarregarSelecao(); });
    sbtExportar_ =
        addToolButton(QStringLiteral("sbtExportar"), QStringLiteral("Exportar o mapa para CSV"),
                      style()->standardIcon(QStyle::SP_DialogSaveButton), [this] { dbgPadrao()->exportCsv(); });
    appendMenuAction(QStringLiteral("mnuCarregar"), QStringLiteral("&Carregar no Fechamento de Cupom"),
                     [this] { CarregarSelecao(); });
    appendMenuAction(QStringLiteral("mnuExportar"), QStringLiteral("&Exportar para CSV…"),
                     [this] { dbgPadrao()->exportCsv(); });
}

void TfrmMapaMes::buildPageMapa()
{
    tshMapa_ = new QWidget;
    tshMapa_->setObjectName(QStringLiteral("tshMapa"));
    auto* layout = new QVBoxLayout(tshMapa_);
    layout->setContentsMargins(4, 4, 4, 4);

    auto* panMes = new QWidget(tshMapa_);
    panMes->setObjectName(QStringLiteral("panMes"));
    auto* top = new QHBoxLayout(panMes);
    top->setContentsMargins(0, 0, 0, 0);
    auto* lblMes = new QLabel(QStringLiteral("&Mês:"), panMes);
    lblMes->setObjectName(QStringLiteral("lblMes"));
    edtMes_ = new QDateEdit(panMes);
    edtMes_->setObjectName(QStringLiteral("edtMes"));
    edtMes_->setDisplayFormat(QStringLiteral("MM/yyyy"));
    // Set before dateChanged is connected, so building the form reads nothing from the server.
    edtMes_->setDate(QDate::currentDate());
    lblMes->setBuddy(edtMes_);
    top->addWidget(lblMes);
    top->addWidget(edtMes_);
    top->addSpacing(16);
    // The legend: one swatch per state, in the map's own colours.
    for (int i = 0; i < zel::data::kDayStateCount; ++i) {
        // The cast relies on the states being numbered from 0 without gaps. The same index ends up
        // in the labels' object names and in the help picture names.
        const auto s = zel::data::DayState(i);
        auto* item = new QLabel(panMes);
        item->setObjectName(QStringLiteral("lblLegenda%1").arg(i));
        item->setPixmap(swatch(stateColor(s)).pixmap(14, 14));
        auto* text = new QLabel(zel::data::dayStateText(s), panMes);
        text->setObjectName(QStringLiteral("lblLegendaTexto%1").arg(i));
        top->addWidget(item);
        top->addWidget(text);
        top->addSpacing(8);
    }
    top->addStretch(1);
    layout->addWidget(panMes);

    splMapa_ = new QSplitter(Qt::Vertical, tshMapa_);
    splMapa_->setObjectName(QStringLiteral("splMapa"));
    grdMapaMes_ = new TMapaMesView(splMapa_);
    dbgContagem_ = new kit::TDBGrid(QStringLiteral("dbgContagem"), splMapa_);
    dbgContagem_->setDataSource(dtsContagemMapa_);
    splMapa_->addWidget(grdMapaMes_);
    splMapa_->addWidget(dbgContagem_);
    // The map takes four parts of any extra height and the counts grid one.
    splMapa_->setStretchFactor(0, 4);
    splMapa_->setStretchFactor(1, 1);
    layout->addWidget(splMapa_, 1);

    // Inserting at 0 moves the inherited pages to the right, which is why the table page is found
    // with indexOf and not by a fixed number.
    pgcPadrao()->insertTab(0, tshMapa_, QStringLiteral("Mapa"));
    pgcPadrao()->setTabText(pgcPadrao()->indexOf(tshPadrao()), QStringLiteral("Tabela"));
    pgcPadrao()->setCurrentIndex(0);

    // Only a change of month reloads. With March 2024 shown, 20/03/2024 reduces to 01/03/2024,
    // equals map_.firstDay() and is ignored. Before the first load the handler does nothing.
    connect(edtMes_, &QDateEdit::dateChanged, this, kit::guarded([this] {
                if (loaded_ && QDate(edtMes_->date().year(), edtMes_->date().month(), 1) != map_.firstDay())
                    Atualizar();
            }));
    connect(grdMapaMes_, &TMapaMesView::loadRequested, this, kit::guarded([this] { CarregarSelecao(); }));
}

// The editor shows month and year but still holds a day, which is dropped here so that months can
// be compared as dates.
QDate TfrmMapaMes::mes() const
{
    const QDate d = edtMes_->date();
    return QDate(d.year(), d.month(), 1);
}

// Before the first load the dateChanged handler stays quiet, so the read is started here;
// afterwards the handler does it. Either way one request goes out, not two.
void TfrmMapaMes::setMes(const QDate& anyDay)
{
    edtMes_->setDate(anyDay);   // a new month reloads through dateChanged
    if (!loaded_)
        Atualizar();
}

void TfrmMapaMes::FormCreate()
{
    kit::TfrmPadraoGrid::FormCreate();
    grdMapaMes_->setFocus();
}

// The legend's swatches for the help page (<img src="tela:estado-N">, N in DayState's order).
std::vector<std::pair<QString, QImage>> TfrmMapaMes::helpPictures() const
{
    std::vector<std::pair<QString, QImage>> out;
    for (int i = 0; i < zel::data::kDayStateCount; ++i)
        out.emplace_back(QStringLiteral("estado-%1").arg(i), swatch(stateColor(zel::data::DayState(i))).pixmap(14, 14).toImage());
    return out;
}

// Later activations keep the map and the selection. If the first read throws, loaded_ is still
// false and the next activation tries again.
void TfrmMapaMes::FormActivate()
{
    if (!loaded_)
        Atualizar();
}

void TfrmMapaMes::sbtVerificarClick()
{
    Atualizar();
}

void TfrmMapaMes::Atualizar()
{
    const QDate month = mes();
    QString filial = stFilialUso_.isEmpty() ? QStringLiteral("T") : stFilialUso_;
    service_->GetMapaMes(month, filial, *cdsDiasCaixa_);
    // The view holds a pointer to map_, whose content is replaced in place here. showMap must
    // follow, since the view's lines and selection still index the old registers.
    map_ = zel::data::MonthMap(*cdsDiasCaixa_, month, QDate::currentDate());
    loaded_ = true;
    showMap();
}

void TfrmMapaMes::showMap()
{
    map_.fillTable(*cdsMapaMes_);
    map_.fillCounts(*cdsContagemMapa_);
    // Days the month does not have stay out of the table's columns.
    for (int day = 29; day <= 31; ++day) {
        // Visibility is set both ways, so columns hidden for one month return in the next:
        // February 2023 hides D29 to D31, and March shows them again.
        const int column = dbgPadrao()->columnOf(QStringLiteral("D%1").arg(day));
        if (column >= 0)
            dbgPadrao()->setColumnVisible(column, day <= map_.dayCount());
    }
    // Needed on every refresh although the address is the same, because setMap rebuilds the lines
    // and resets the selection.
    grdMapaMes_->setMap(&map_);
    const bool any = !map_.registers().empty();
    sbtCarregar_->setEnabled(any);
    sbtExportar_->setEnabled(any);
    sbtImprimir()->setEnabled(any);
}

// The cells are reduced to one branch value, one register value and one first and last day, so the
// request cannot express gaps between chosen days. An invalid first day means nothing was chosen.
void TfrmMapaMes::CarregarSelecao()
{
    const zel::data::MapCriteria c = map_.criteriaOf(grdMapaMes_->selectedCells());
    if (!c.first.isValid())
        kit::MensErro(msgPadrao()->Msg(QStringLiteral("Sem_Selecao")), true);
    // The code after this check dereferences approval, so it relies on MensErro with true not
    // returning. The same holds for the empty selection above.
    Cli_zel97100::TfrmAprvReducZ* approval = Cli_zel97100::frmAprvReducZ;
    if (!approval)
        kit::MensErro(msgPadrao()->Msg(QStringLiteral("Sem_Aprovacao")), true);

    // The filter confirmation's path: the ten criteria by reference, the closings loaded,
    // the criteria record written from what the server wrote back.
    Cli_zel97101::criteria::CriteriaRecord r;
    r.filial = c.filial;
    r.caixa = c.caixa;
    // Both limits are the start of their day, the last one included. If first and last are the
    // same day, the two limits are equal.
    r.dataIni = c.first.startOfDay();
    r.dataFin = c.last.startOfDay();
    r.ecfT = QStringLiteral("T");
    r.oper = QStringLiteral("T");
    r.status = QStringLiteral("T");
    r.origem = QStringLiteral("T");
    // These three flags are not arguments of GetReducZ; they reach the approval screen only
    // through the written record. ecfIni and ecfFin keep the record's defaults.
    r.stAprov = r.stPend = r.stErro = true;
    // The approval screen's own service and table are used, not this form's, so the closings
    // arrive where that screen shows them.
    approval->service().GetReducZ(r.filial, r.caixa, r.dataIni, r.dataFin, r.ecfIni, r.ecfFin, r.ecfT, r.oper, r.status,
                                  r.origem, *approval->cdsReducaoZ());
    Cli_zel97101::criteria::writeCriteriaRecord(*approval->cdsGetREDZ(), r);
    approval->HabilitaBotao();
    Cli_zel97100::CriaAprvReducZ();
    approval->dbgReducZ()->setFocus();
}

// Prints the rows last filled by showMap without asking the server again; an empty map has the
// button disabled.
void TfrmMapaMes::sbtImprimirClick()
{
    CriaRelMapaMes(*cdsMapaMes_, map_.firstDay());
}

}   // namespace Cli_zel97106
