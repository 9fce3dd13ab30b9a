/*
 * Shows the closing check report modally, as a thin layer over the report base class. The global
 * pointer and the created flag are shared with openModal(), and FormClose() clears the flag after
 * the base has closed.
 */
#include "screens/Cli_zel97102.h"

#include "frame/Opening.h"
#include "frame/Units.h"
#include "screens/ClosingParams.h"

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

void TfrmRelContRedZ::rpddPadraoBeforeGetQueryParams(kit::QueryParams& params)
{
    // The origin goes along here, unlike in the result report of Cli_zel97103.
    zel::screens::setClosingParams(params, zel::screens::ClosingOrigin::Set);
}

void TfrmRelContRedZ::FormClose()
{
    kit::TfrmDadosGerRel::FormClose();
    boStCriado = false;
}

void CriaRelContRedZ()
{
    zel::frame::openModal(frmRelContRedZ, boStCriado);
}

ZEL971_SCREEN_UNIT(Cli_zel97102, frmRelContRedZ, boStCriado);

} // namespace Cli_zel97102
