#pragma once
// A data packet of a table layout, with rows given by field name (absent fields are null),
// written through the table itself, so texts are cut to their declared widths.
#include "dataset/Table.h"

#include <QVariantMap>

#include <vector>

namespace zeltest {

inline QByteArray rowPacket(std::vector<zds::FieldDef> fields, const std::vector<QVariantMap>& rows)
{
    zds::Table t;
    t.setFieldDefs(std::move(fields));
    t.createDataSet();
    for (const QVariantMap& r : rows) {
        t.append();
        for (auto it = r.begin(); it != r.end(); ++it)
            t.setValue(it.key(), it.value());
        t.post();
    }
    t.mergeChangeLog();
    return t.data();
}

} // namespace zeltest
