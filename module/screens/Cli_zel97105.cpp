#include "screens/Cli_zel97105.h"

#include "frame/Opening.h"
#include "frame/Units.h"

namespace Cli_zel97105 {

TfrmRelPreValid* frmRelPreValid = nullptr;
bool boIdCriado = false;

TfrmRelPreValid::TfrmRelPreValid(QWidget* owner) : kit::TfrmDadosGerRel(owner)
{
    setObjectName(QStringLiteral("frmRelPreValid"));
    setWindowTitle(QStringLiteral("Pré-Validação - Fechamento de Cupom"));
    setCodTela(QStringLiteral("ZEL97105"));
    setCodRel(QStringLiteral("ZEL971"));
}

TfrmRelPreValid::~TfrmRelPreValid() = default;

void TfrmRelPreValid::FormClose()
{
    kit::TfrmDadosGerRel::FormClose();
    boIdCriado = false;
}

void CriaRelPreValid()
{
    zel::frame::openModal(frmRelPreValid, boIdCriado);
}

namespace {

void startup()
{
    frmRelPreValid = nullptr;
    boIdCriado = false;
}

void shutdown()
{
    delete frmRelPreValid;
    frmRelPreValid = nullptr;
    boIdCriado = false;
}

} // namespace

ZEL971_UNIT(Cli_zel97105, &startup, &shutdown);

} // namespace Cli_zel97105
