// The module's entry: the host calls IniProc to open the approval screen.

#include "frame/Export.h"

#include "screens/Cli_zel97100.h"

extern "C" ZEL971_EXPORT void IniProc()
{
    Cli_zel97100::CriaAprvReducZ();
}
