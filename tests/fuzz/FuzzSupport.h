#pragma once
// What the fuzz targets share: a failed property stops the run (libFuzzer keeps the input),
// and a field of a fixed layout in one line.
#include "dataset/Table.h"

#include <cstdlib>

namespace fuzzing {

inline void check(bool ok)
{
    if (!ok)
        std::abort();
}

inline zds::FieldDef field(const char* name, zds::FieldType type, int size = 0, bool calculated = false)
{
    zds::FieldDef f;
    f.name = QString::fromLatin1(name);
    f.type = type;
    f.size = size;
    f.calculated = calculated;
    return f;
}

}   // namespace fuzzing
