// The approval screen's toolbar commands. The toolbar buttons and menu entries already run
// these handlers through the kit's guard with their enabled state kept by HabilitaBotao.
//
// Approve, cancel, pre-validate and the check report are built in their own change; until
// then their handlers are the empty slots below.
#include "screens/Cli_zel97100.h"

#include "screens/Cli_zel97101.h"

namespace Cli_zel97100 {

void TfrmAprvReducZ::sbtFiltroClick()
{
    Cli_zel97101::CriaFiltAprRedcZ();
}

void TfrmAprvReducZ::sbtAprovarClick()
{
    // Slot of the approve command (snapshot, checks, PreValidAprov, AprovRedZ, reload).
}

void TfrmAprvReducZ::sbtCancRedZClick()
{
    // Slot of the cancel command (snapshot, checks, CancRedZ, reload).
}

void TfrmAprvReducZ::sbtPreAprovarClick()
{
    // Slot of the pre-validation command (snapshot, check, PreValidAprov, viewer).
}

void TfrmAprvReducZ::sbtConfRedZClick()
{
    // Slot of the check report (CriaRelContRedZ).
}

void TfrmAprvReducZ::sbtContabilizarClick()
{
    // Re-accounting: the button is never shown or enabled and the command does nothing.
}

void TfrmAprvReducZ::mnuPreValidarClick()
{
    // The menu entry runs the pre-validation command of the toolbar, which checks for itself
    // that marked pending closings exist.
    sbtPreAprovarClick();
}

} // namespace Cli_zel97100
