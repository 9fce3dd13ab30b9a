#pragma once
// appserver --import-branches, --export-lots: the schema brought up to date, one job, what it
// did or why not on stderr.

#include "core/Options.h"
#include "db/Database.h"

namespace zel::server {

// The process's exit status: 0 done, 1 refused or failed.
int runMasterDataJob(const DbTarget& target, const MasterDataJob& job);

// Whether the command line asks for one of them.
bool isMasterDataJob(const MasterDataJob& job);

}   // namespace zel::server
