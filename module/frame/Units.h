#pragma once
// Each unit of the module states its start-up and shut-down routines once, in its own
// source file:
//
//     ZEL971_UNIT(Cli_zel97103, &startup, &shutdown);
//
// The package table (Module.cpp) lists the units in their fixed start-up order and takes
// each unit's routines from here, so the order never depends on link or static-init order.

#include "frame/Export.h"
#include "frame/PackageInfo.h"

namespace zel::frame {

// Records a unit's routines; returns true (for the static initialiser below).
ZEL971_EXPORT bool registerUnit(const char* unitName, ZelUnitRoutine startup,
                                ZelUnitRoutine shutdown);

} // namespace zel::frame

#define ZEL971_UNIT(unit, startup, shutdown)                                                  \
    [[maybe_unused]] static const bool zel971UnitRegistered_##unit =                          \
        ::zel::frame::registerUnit(#unit, startup, shutdown)
