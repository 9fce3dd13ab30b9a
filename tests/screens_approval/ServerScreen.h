#pragma once
// The approval screen on a real appserver, for the tests that talk to one.
#include "screens/Cli_zel97100.h"

namespace zeltest {
class AppServer;
}

namespace approvaltest {

// The session signed on to the server as the seed's administrator at branch 0001, and the
// approval screen created and activated on it as the host does (close it with closeScreen).
Cli_zel97100::TfrmAprvReducZ* openScreenOn(zeltest::AppServer& server);

}   // namespace approvaltest
