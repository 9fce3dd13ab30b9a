#include "screens/Cli_zel97105.h"

#include "layouts/Layouts.h"
#include "dataset/Table.h"
#include "frame/Opening.h"
#include "frame/Units.h"
#include "kit/DataSource.h"
#include "screens/Cli_zel97104.h"

#include <QComboBox>

namespace Cli_zel97105 {

TfrmRelPreValid* frmRelPreValid = nullptr;
bool boIdCriado = false;

namespace {
constexpr int kPosicaoPreValidacao = 3;
}

TfrmRelPreValid::TfrmRelPreValid(QWidget* owner)
    : kit::TfrmDadosGerRel(owner),
      cdsPreValidacao_(new zds::Table(QStringLiteral("cdsPreValidacao"), this)),
      dtsPreValidacao_(new kit::TDataSource(QStringLiteral("dtsPreValidacao"), this))
{
    setObjectName(QStringLiteral("frmRelPreValid"));
    setWindowTitle(QStringLiteral("Pré-Validação - Fechamento de Cupom"));
    setCodTela(QStringLiteral("ZEL97105"));
    setCodRel(QStringLiteral("ZEL971"));
    // The findings' seven fields, no titles or display texts; open (empty) until the report
    // asks for its parameters.
    cdsPreValidacao_->setFieldDefs(zel::data::layouts::cdsPreValid());
    cdsPreValidacao_->createDataSet();
    dtsPreValidacao_->setTable(cdsPreValidacao_);
}

TfrmRelPreValid::~TfrmRelPreValid() = default;

void TfrmRelPreValid::FormActivate()
{
    kit::TfrmDadosGerRel::FormActivate();
    setPosicao(kPosicaoPreValidacao);
    cbxRelatorios()->setEnabled(false);
}

void TfrmRelPreValid::rpddPadraoBeforeGetQueryParams(kit::QueryParams&)
{
    // Every finding of the last answer, not only those of the closing selected in the viewer;
    // the parameters stay as they are.
    const Cli_zel97104::TfrmPreValidacao* viewer = Cli_zel97104::frmPreValidacao;
    const zds::Table* findings = viewer ? viewer->cdsPreValidacao() : nullptr;
    if (findings && findings->active())
        cdsPreValidacao_->assign(*findings);
    else
        cdsPreValidacao_->emptyDataSet();
}

void TfrmRelPreValid::FormClose()
{
    kit::TfrmDadosGerRel::FormClose();
    boIdCriado = false;
}

void CriaRelPreValid()
{
    zel::frame::openModal(frmRelPreValid, boIdCriado);
}

ZEL971_SCREEN_UNIT(Cli_zel97105, frmRelPreValid, boIdCriado);

} // namespace Cli_zel97105
