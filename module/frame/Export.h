#pragma once
// Symbols the host and the other units reach by name: opening functions, screen classes,
// screen variables, created flags, module variables and the loader hooks.
// CMake defines zel971_EXPORTS while it compiles the module library itself.

#include <QtCore/qglobal.h>

#if defined(zel971_EXPORTS)
#  define ZEL971_EXPORT Q_DECL_EXPORT
#else
#  define ZEL971_EXPORT Q_DECL_IMPORT
#endif
