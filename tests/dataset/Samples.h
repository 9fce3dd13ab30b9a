/*
 * Builds test tables of awkward values and compares values exactly. fillSamples() gives a table
 * its layout, then one row without values and four rows whose values sample() picks by row and
 * column. sameValue() tells whether two values match, and allLayouts pairs names with layout
 * makers so that a test can loop over them.
 */
#pragma once
// Rows that stress packets and copies: every type's awkward values (accents, quotes, control
// characters, characters outside the basic plane, -0.0, extremes, years 1 and 9999), and
// every layout of the module.

#include "TestTables.h"

#include "layouts/Layouts.h"

#include <cfloat>
#include <cstring>
#include <functional>

namespace zds::testing {

// Values that stress the packet for each type; row k of a round-trip table takes entry k.
inline QVariant sample(const FieldDef& f, int row, int col)
{
    switch (f.type) {
    case FieldType::String:
    case FieldType::FixedString: {
        static const QString texts[] = {
            QString::fromUtf8("Ação çãõéü \"aspas\" \\barra/ \t\n"),
            QString::fromUtf8("😀 fora do plano básico"),
            QString(QChar(0x01)) + "ctl" + QChar(0x1f),
            "",
        };
        QString s = texts[(row + col) % 4];
        // Sizes count UTF-16 units, and a cut must not split a surrogate pair: at size 1 the emoji
        // text would keep only a high surrogate, so it is cut to nothing instead.
        if (f.size > 0 && s.size() > f.size)
            s.truncate(s[f.size - 1].isHighSurrogate() ? f.size - 1 : f.size);
        return s;
    }
    case FieldType::Float: {
        static const double values[] = {0.1, -0.0, DBL_MAX, 5e-324, -1e-300, 123456789.12345678,
                                        2.0 / 3.0, -DBL_MIN, 1e21, 100.0};
        // Steps of 3 per row spread the entries: column 0 takes 3, 6, 9 and 2 in rows 1 to 4.
        return values[(row * 3 + col) % 10];
    }
    case FieldType::DateTime: {
        static const QDateTime values[] = {wall(1, 1, 1), wall(9999, 12, 31, 23, 59, 59, 999),
                                           wall(1899, 12, 30), wall(2026, 2, 28, 12, 0, 0, 1)};
        return values[(row + col) % 4];
    }
    case FieldType::Date: {
        static const QDate values[] = {QDate(1, 1, 1), QDate(9999, 12, 31), QDate(2024, 2, 29)};
        return values[(row + col) % 3];
    }
    case FieldType::Boolean:
        return (row + col) % 2 == 0;
    }
    return {};
}

inline void fillSamples(Table& t, const std::vector<FieldDef>& layout)
{
    t.setFieldDefs(layout);
    t.createDataSet();
    t.append(); // row 0: all null
    t.post();
    // Four rows carry a string or date-time column through all four of its entries; column 0 takes
    // 1, 2, 3 and 0.
    for (int row = 1; row <= 4; ++row) {
        t.append();
        for (int f = 0; f < t.fieldCount(); ++f)
            if (!layout[size_t(f)].calculated)
                t.setValue(f, sample(layout[size_t(f)], row, f));
        t.post();
    }
}

inline bool sameValue(const QVariant& a, const QVariant& b)
{
    // An invalid value matches only another invalid one, not an empty string or a zero.
    if (a.isValid() != b.isValid())
        return false;
    if (!a.isValid())
        return true;
    // The plain comparison below would take 0.0 and -0.0 as equal. Only the type of a is looked
    // at; b is converted to double.
    if (a.typeId() == QMetaType::Double) {
        const double x = a.toDouble(), y = b.toDouble();
        return std::memcmp(&x, &y, sizeof x) == 0; // bit-exact, -0.0 included
    }
    return a == b;
}

struct NamedLayout {
    const char* name;
    std::function<zel::data::layouts::Fields()> make;
};

// A new layout has to be added here by hand before a loop over this table meets it.
inline const NamedLayout allLayouts[] = {
    {"cdsReducaoZ", zel::data::layouts::cdsReducaoZ},
    {"cdsReducaoZAux", zel::data::layouts::cdsReducaoZAux},
    {"cdsImposto", zel::data::layouts::cdsImposto},
    {"cdsFormaPag", zel::data::layouts::cdsFormaPag},
    {"cdsPedidoVenda", zel::data::layouts::cdsPedidoVenda},
    {"cdsTipoRece", zel::data::layouts::cdsTipoRece},
    {"cdsGetREDZ", zel::data::layouts::cdsGetREDZ},
    {"cdsItensPreValid", zel::data::layouts::cdsItensPreValid},
    {"cdsPreValid", zel::data::layouts::cdsPreValid},
    {"cdsRetorno", zel::data::layouts::cdsRetorno},
    {"cdsRetornoResultado", zel::data::layouts::cdsRetornoResultado},
    {"cdsPesqCaixa", zel::data::layouts::cdsPesqCaixa},
};


} // namespace zds::testing
