#pragma once
// What the host's module loader reads from a module library: the loader hooks and the
// table of the library's units with their start-up and shut-down routines.
//
// Plain C, so the loader needs nothing of the module but this header and the symbol names:
//   Initialize()           after loading: the units start up in table order
//   Finalize()             before unloading: the units shut down in reverse table order
//   GetPackageInfoTable()  the table (valid while the library is loaded)
//   IniProc()              the module's entry

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*ZelUnitRoutine)(void);

struct ZelUnitInfo {
    const char* name;              // unit name, e.g. "Cli_zel97105"
    ZelUnitRoutine initialization; // null when the unit has none
    ZelUnitRoutine finalization;   // null when the unit has none
};

struct ZelPackageInfo {
    int version;                   // ZEL_PACKAGE_INFO_VERSION
    int unitCount;
    const struct ZelUnitInfo* units;
};

#define ZEL_PACKAGE_INFO_VERSION 1

typedef void (*ZelInitializeProc)(void);
typedef void (*ZelFinalizeProc)(void);
typedef const struct ZelPackageInfo* (*ZelGetPackageInfoTableProc)(void);
typedef void (*ZelIniProcProc)(void);

#ifdef __cplusplus
}
#endif
