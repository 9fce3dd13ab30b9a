#pragma once
// appserver --add-operator / --set-password / --disable-operator / --enable-operator: the
// schema brought up to date, one change to an operator (service/Operators.h), a line on
// stderr saying what was done or why not.

#include "core/Options.h"
#include "db/Database.h"

namespace zel::server {

// Who runs a command-line change, for its audit rows: the system user, and the one SUDO_USER
// names (marked as a claim: any user can set it).
QString whoRuns();

// The process's exit status: 0 done, 1 refused or failed.
int runOperatorCommand(const DbTarget& target, const OperatorAdmin& command);

} // namespace zel::server
