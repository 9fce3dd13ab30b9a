#pragma once
// Decimal texts of the fiscal layouts ("123.45", "18.0000") read exactly into whole units of
// a scale (cents: scale 2), rounding half away from zero past the scale. No floating point.

#include <QStringView>
#include <QtGlobal>

namespace zel::server::import {

// False for anything but optional '-', digits, and at most one '.' followed by digits.
bool parseDecimal(QStringView text, int scale, qint64* out);

// "1800" (hundredths) -> "18,00"; cents -> "1234,56" without grouping.
QString decimalText(qint64 units, int scale, QChar separator = QLatin1Char(','));

}   // namespace zel::server::import
