// The loader hooks: the package table of the seven units and their start-up and shut-down.

#include "frame/Export.h"
#include "frame/PackageInfo.h"
#include "frame/Units.h"

#include <QDebug>

#include <array>
#include <cstring>

namespace {

// Start-up order of the units; shut-down runs backwards.
struct PackageTable {
    std::array<ZelUnitInfo, 7> units {{
        {"Cli_zel97105", nullptr, nullptr},
        {"Cli_zel97104", nullptr, nullptr},
        {"Cli_zel97101", nullptr, nullptr},
        {"Cli_zel97102", nullptr, nullptr},
        {"Cli_zel97103", nullptr, nullptr},
        {"Cli_zel97106", nullptr, nullptr},
        {"Cli_zel97100", nullptr, nullptr},
    }};
    ZelPackageInfo info{ZEL_PACKAGE_INFO_VERSION, int(units.size()), nullptr};
    bool started = false;
    PackageTable() { info.units = units.data(); }
};

PackageTable& table()
{
    static PackageTable t;  // built on first use, whatever the static-init order of the units
    return t;
}

} // namespace

namespace zel::frame {

bool registerUnit(const char* unitName, ZelUnitRoutine startup, ZelUnitRoutine shutdown)
{
    for (ZelUnitInfo& u : table().units) {
        if (std::strcmp(u.name, unitName) == 0) {
            u.initialization = startup;
            u.finalization = shutdown;
            return true;
        }
    }
    qWarning("zel971: unidade desconhecida no registro: %s", unitName);
    return false;
}

} // namespace zel::frame

extern "C" {

ZEL971_EXPORT const ZelPackageInfo* GetPackageInfoTable()
{
    return &table().info;
}

ZEL971_EXPORT void Initialize()
{
    PackageTable& t = table();
    if (t.started)
        return;
    t.started = true;
    for (const ZelUnitInfo& u : t.units)
        if (u.initialization)
            u.initialization();
}

ZEL971_EXPORT void Finalize()
{
    PackageTable& t = table();
    if (!t.started)
        return;
    t.started = false;
    for (auto it = t.units.rbegin(); it != t.units.rend(); ++it)
        if (it->finalization)
            it->finalization();
}

} // extern "C"
