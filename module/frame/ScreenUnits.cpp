// Start-up and shut-down of the approval screen's and the filter dialog's units, which
// export their own release routines. Their flags and variables start false and empty by
// static initialisation, so neither has a start-up routine.

#include "frame/Units.h"

#include "screens/Cli_zel97100.h"
#include "screens/Cli_zel97101.h"

ZEL971_UNIT(Cli_zel97100, nullptr, &Cli_zel97100::finalizeUnit);
ZEL971_UNIT(Cli_zel97101, nullptr, &Cli_zel97101::finalizeUnit);
