#pragma once
// Small layouts and helpers shared by the dataset tests.

#include "dataset/Table.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace zds::testing {

inline FieldDef field(const char* name, FieldType type, int size = 0)
{
    FieldDef f;
    f.name = QString::fromLatin1(name);
    f.type = type;
    f.size = size;
    return f;
}

// A closing-like layout: code texts, a date-time, two amounts and a mark.
inline std::vector<FieldDef> smallLayout()
{
    return {field("CDFILIAL", FieldType::String, 4), field("CDCAIXA", FieldType::String, 3),
            field("DTREDUCAOZ", FieldType::DateTime), field("VRGTREDZ", FieldType::Float),
            field("VRVENBRUREDZ", FieldType::Float), field("IDSTATUS", FieldType::String, 1),
            field("STMARCADO", FieldType::FixedString, 1)};
}

// Appends and posts one row given as field -> value pairs.
inline void addRow(Table& t, const std::vector<std::pair<QString, QVariant>>& values)
{
    t.append();
    for (const auto& [k, v] : values)
        t.setValue(k, v);
    t.post();
}

// Opens t with smallLayout and rows of (branch, register, status, mark), change log merged.
inline void fillClosings(Table& t, const std::vector<std::vector<QVariant>>& rows)
{
    t.setFieldDefs(smallLayout());
    t.createDataSet();
    for (const auto& r : rows) {
        t.append();
        t.setValue("CDFILIAL", r.at(0));
        t.setValue("CDCAIXA", r.at(1));
        t.setValue("IDSTATUS", r.at(2));
        t.setValue("STMARCADO", r.at(3));
        t.post();
    }
    t.mergeChangeLog();
    t.first();
}

inline QDateTime wall(int y, int m, int d, int h = 0, int mi = 0, int s = 0, int ms = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, mi, s, ms), Qt::UTC);
}

} // namespace zds::testing
