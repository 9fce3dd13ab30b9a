/*
 * Fills the shared session from a fresh login, then builds the screen, so token, host and port are
 * already in place when Create and Activate run.
 */
#include "ServerScreen.h"

#include "AppServer.h"
#include "Seed.h"

#include "kit/Session.h"

namespace approvaltest {

Cli_zel97100::TfrmAprvReducZ* openScreenOn(zeltest::AppServer& server)
{
    kit::Session& s = kit::session();
    s.token = server.login(zeltest::seed::kAdmin, zeltest::seed::kPassword);
    s.operador = zeltest::seed::kAdmin;
    s.filiProc = QStringLiteral("0001");
    s.webUrl = server.host();
    s.webPort = server.port();
    auto* screen = new Cli_zel97100::TfrmAprvReducZ();
    // Both globals are set before Create, as they are under the host.
    Cli_zel97100::frmAprvReducZ = screen;
    Cli_zel97100::boStCriado = true;
    screen->Create();
    screen->Activate();   // the filter dialog is closed without confirming (a ModalCloser)
    return screen;
}

}   // namespace approvaltest
