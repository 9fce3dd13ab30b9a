#pragma once
// Symbol visibility of the kit's shared library.
#include <QtCore/qglobal.h>

#if defined(ZKIT_BUILDING)
#define ZKIT_EXPORT Q_DECL_EXPORT
#else
#define ZKIT_EXPORT Q_DECL_IMPORT
#endif
