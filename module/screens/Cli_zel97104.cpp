#include "screens/Cli_zel97104.h"

#include "frame/Opening.h"
#include "frame/Units.h"

namespace Cli_zel97104 {

TfrmPreValidacao* frmPreValidacao = nullptr;
bool boIdCriado = false;

TfrmPreValidacao::TfrmPreValidacao(QWidget* owner) : kit::TfrmPadraoGrid(owner)
{
    setObjectName(QStringLiteral("frmPreValidacao"));
    setWindowTitle(QStringLiteral("Pré-Validação - Fechamento de Cupom"));
    setCodTela(QStringLiteral("ZEL97104"));
}

TfrmPreValidacao::~TfrmPreValidacao() = default;

void TfrmPreValidacao::FormClose()
{
    kit::TfrmPadraoGrid::FormClose();
    boIdCriado = false;
}

void CriaPreValidacao()
{
    zel::frame::openModal(frmPreValidacao, boIdCriado);
}

namespace {

void startup()
{
    frmPreValidacao = nullptr;
    boIdCriado = false;
}

void shutdown()
{
    delete frmPreValidacao;  // clears the variable and the flag
    frmPreValidacao = nullptr;
    boIdCriado = false;
}

} // namespace

ZEL971_UNIT(Cli_zel97104, &startup, &shutdown);

} // namespace Cli_zel97104
