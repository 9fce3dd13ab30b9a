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

namespace zel::frame {

// Start-up and shut-down of a unit that holds one screen (screen variable, created flag):
// start-up leaves both empty, shut-down releases a screen still alive.
template <auto* screen, bool* created>
void startScreenUnit()
{
    *screen = nullptr;
    *created = false;
}

template <auto* screen, bool* created>
void stopScreenUnit()
{
    delete *screen;
    *screen = nullptr;
    *created = false;
}

} // namespace zel::frame

// ZEL971_SCREEN_UNIT(Cli_zel97102, frmRelContRedZ, boStCriado): the unit's routines are those
// of its one screen.
#define ZEL971_SCREEN_UNIT(unit, screen, created)                                             \
    ZEL971_UNIT(unit, (&::zel::frame::startScreenUnit<&screen, &created>),                    \
                (&::zel::frame::stopScreenUnit<&screen, &created>))
