#include "screens/Cli_zel97102.h"

#include "frame/Opening.h"
#include "frame/Units.h"

namespace Cli_zel97102 {

TfrmRelContRedZ* frmRelContRedZ = nullptr;
bool boStCriado = false;

TfrmRelContRedZ::TfrmRelContRedZ(QWidget* owner) : kit::TfrmDadosGerRel(owner)
{
    setObjectName(QStringLiteral("frmRelContRedZ"));
    setWindowTitle(QStringLiteral("Conferência Fechamento de Cupom"));
    setCodTela(QStringLiteral("ZEL97102"));
    setCodRel(QStringLiteral("ZEL971"));
}

TfrmRelContRedZ::~TfrmRelContRedZ() = default;

void TfrmRelContRedZ::FormClose()
{
    kit::TfrmDadosGerRel::FormClose();
    boStCriado = false;
}

void CriaRelContRedZ()
{
    zel::frame::openModal(frmRelContRedZ, boStCriado);
}

namespace {

void startup()
{
    frmRelContRedZ = nullptr;
    boStCriado = false;
}

void shutdown()
{
    delete frmRelContRedZ;
    frmRelContRedZ = nullptr;
    boStCriado = false;
}

} // namespace

ZEL971_UNIT(Cli_zel97102, &startup, &shutdown);

} // namespace Cli_zel97102
