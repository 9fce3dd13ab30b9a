#pragma once
// A field of a layout in one line, for the fuzz targets' fixed layouts.
#include "dataset/Table.h"

namespace fuzzing {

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
