/*
 * Converts between decimal text and whole units using integer arithmetic alone. Parsing collects
 * the whole part and the fraction separately, pads the fraction to the scale and joins them;
 * formatting splits the units again by the same power of ten. The sign is set aside first in both
 * directions, so the digits are handled as a magnitude.
 */
#include "import/Decimal.h"

#include <QString>

namespace zel::server::import {

bool parseDecimal(QStringView text, int scale, qint64* out)
{
    text = text.trimmed();
    bool negative = false;
    qsizetype i = 0;
    if (i < text.size() && text[i] == QLatin1Char('-')) {
        negative = true;
        ++i;
    }
    qint64 whole = 0;
    int digits = 0;
    for (; i < text.size() && text[i].isDigit(); ++i) {
        if (++digits > 15)
            return false;
        whole = whole * 10 + (text[i].unicode() - '0');
    }
    qint64 fraction = 0;
    int fractionDigits = 0;
    bool roundUp = false;
    if (i < text.size() && text[i] == QLatin1Char('.')) {
        ++i;
        if (i >= text.size())
            return false;
        for (; i < text.size() && text[i].isDigit(); ++i) {
            const int d = text[i].unicode() - '0';
            if (fractionDigits < scale) {
                fraction = fraction * 10 + d;
                // Only the first digit past the scale decides the rounding; later ones are checked
                // as digits but ignored. At scale 2, "1.005" gives 100 + 1 = 101 and "-1.005"
                // gives -101.
                ++fractionDigits;
            } else if (fractionDigits == scale) {
                roundUp = d >= 5;
                ++fractionDigits;
            }
            ++digits;
        }
    }
    // Leftover characters or no digits at all refuse the text, and out is then left untouched.
    if (i != text.size() || digits == 0)
        return false;
    // A short fraction is padded: "1.5" at scale 2 turns 5 into 50, giving 150.
    for (int k = std::min(fractionDigits, scale); k < scale; ++k)
        fraction *= 10;
    qint64 unit = 1;
    for (int k = 0; k < scale; ++k)
        unit *= 10;
    qint64 value = whole * unit + fraction + (roundUp ? 1 : 0);
    *out = negative ? -value : value;
    return true;
}

QString decimalText(qint64 units, int scale, QChar separator)
{
    qint64 unit = 1;
    for (int k = 0; k < scale; ++k)
        unit *= 10;
    // Without a separate sign, -5 at scale 2 would lose its minus in the zero whole part; this way
    // it prints "-0,05".
    const bool negative = units < 0;
    const qint64 a = negative ? -units : units;
    QString s = QString::number(a / unit);
    if (scale > 0)
        s += separator + QStringLiteral("%1").arg(a % unit, scale, 10, QLatin1Char('0'));
    return negative ? QLatin1Char('-') + s : s;
}

}   // namespace zel::server::import
