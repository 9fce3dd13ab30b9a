/*
 * Shows the outcome of an approval or cancellation as a modal report. CriaResultOper() hands the
 * result packet over through the unit variable Dados, FormActivate() loads it into the table
 * cdsRetorno_ and picks the layout from its rows, and the layouts print from the data source bound
 * to that table. The packet outlives the form and is dropped when the unit stops.
 */
#include "screens/Cli_zel97103.h"

#include "dataset/Table.h"
#include "frame/Opening.h"
#include "frame/Units.h"
#include "kit/DataSource.h"
#include "kit/Messages.h"
#include "layouts/CodeValues.h"
#include "layouts/Layouts.h"
#include "screens/ClosingParams.h"

#include <QComboBox>

namespace Cli_zel97103 {

TfrmResultOper* frmResultOper = nullptr;
bool boStCriado = false;
QByteArray Dados;

namespace {

// After the report base's own rows.
QStringList resultCatalogRows()
{
    // The base's rows come first, so its own messages stay available to this screen. The keys "1"
    // to "8" are the reasons for a blocked cancellation.
    return kit::TfrmDadosGerRel::catalogRows() + QStringList{
        QStringLiteral("Oper_OK|Operação realizada com sucesso."),
        QStringLiteral("Oper_NOT|Aprovação Bloqueada. Ocorreram erros durante a operação."),
        QStringLiteral("Lot_Liber|Cancelamento Bloqueado. Lote contábil já foi liberado."),
        QStringLiteral("1|Cancelamento bloqueado. Documento possui boletos baixados."),
        QStringLiteral("2|Cancelamento bloqueado. Documento possui vencimentos parcelados."),
        QStringLiteral("3|Cancelamento bloqueado. Documento com vencimentos prorrogados."),
        QStringLiteral("4|Cancelamento bloqueado. Documento com ajustes em boletos."),
        QStringLiteral("5|Cancelamento bloqueado. Documento com boleto real."),
        QStringLiteral("6|Cancelamento bloqueado.Documento relacionado à um boleto CNAB. "),
        QStringLiteral("7|Cancelamento bloqueado. Documento com boleto associado."),
        QStringLiteral("8|Cancelamento Bloqueado! Documento possui crédito já utilizado em um boleto financeiro."),
    };
}

} // namespace

TfrmResultOper::TfrmResultOper(QWidget* owner)
    : kit::TfrmDadosGerRel(owner),
      cdsRetorno_(new zds::Table(QStringLiteral("cdsRetorno"), this)),
      dtsRetorno_(new kit::TDataSource(QStringLiteral("dtsRetorno"), this))
{
    setObjectName(QStringLiteral("frmResultOper"));
    setWindowTitle(QStringLiteral("Resultado da Operação"));
    setCodTela(QStringLiteral("ZEL97103"));
    setCodRel(QStringLiteral("ZEL971"));
    msgPadrao()->setLines(resultCatalogRows());
    // The operation result as this screen declares it: TIPORECEB first, NMFILIAL 45 wide.
    cdsRetorno_->setFieldDefs(zel::data::layouts::cdsRetornoResultado());
    dtsRetorno_->setTable(cdsRetorno_);
}

TfrmResultOper::~TfrmResultOper() = default;

void TfrmResultOper::FormActivate()
{
    kit::TfrmDadosGerRel::FormActivate();
    // Without a packet the table must still be open and empty, because the loop below reads it: an
    // open one is emptied, one never opened is created.
    if (!Dados.isEmpty())
        cdsRetorno_->setData(Dados);
    else if (cdsRetorno_->active())
        cdsRetorno_->emptyDataSet();
    else
        cdsRetorno_->createDataSet();
    // Layout 2 when some closing was not done ("N"), else layout 1; the user cannot pick
    // another.
    const int retorno = cdsRetorno_->indexOf(QStringLiteral("Retorno"));
    int posicao = 1;
    // One failed row is enough, so the search stops at the first. With no rows the loop does not
    // run and layout 1 stays.
    for (int i = 0; i < cdsRetorno_->recordCount(); ++i) {
        if (cdsRetorno_->stringAt(i, retorno) == zel::data::codes::RetornoFalha) {
            posicao = 2;
            break;
        }
    }
    setPosicao(posicao);
    cbxRelatorios()->setEnabled(false);
}

void TfrmResultOper::rpddPadraoBeforeGetQueryParams(kit::QueryParams& params)
{
    // The closing the user had selected before the command: the list is reloaded only
    // after this screen closes. Never the origin.
    zel::screens::setClosingParams(params, zel::screens::ClosingOrigin::Omit);
}

void TfrmResultOper::FormClose()
{
    kit::TfrmDadosGerRel::FormClose();
    boStCriado = false;
}

void CriaResultOper(const QByteArray& dados)
{
    // The copy is made in a callback given to openModal(), so the packet is handed over as part of
    // opening the screen.
    zel::frame::openModal(frmResultOper, boStCriado, [&dados] { Dados = dados; });
}

namespace {

void startup()
{
    zel::frame::startScreenUnit<&frmResultOper, &boStCriado>();
    // Starts the unit without a packet, so an activation before the first CriaResultOper() takes
    // the empty branch.
    Dados.clear();
}

void shutdown()
{
    // The screen unit is stopped before its packet is released.
    zel::frame::stopScreenUnit<&frmResultOper, &boStCriado>();
    Dados = QByteArray();  // the packet goes with the module
}

} // namespace

ZEL971_UNIT(Cli_zel97103, &startup, &shutdown);

} // namespace Cli_zel97103
