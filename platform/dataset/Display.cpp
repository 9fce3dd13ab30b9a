/*
 * Turns numbers, dates and date-times into the text shown to the user in a given locale.
 * formatFloat reads the format with readFloatFormat, then either falls to shortestFloat or rounds
 * with roundHalfAway before QLocale prints the fixed decimals. dateTimeText joins the short date
 * and, except at midnight, the time in timeOfDayFormat. FloatDigits and DateTimeDigits reproduce
 * these rules byte for byte, so a change here needs the same change there.
 */
#include "dataset/Display.h"

#include <charconv>
#include <cmath>
#include <string>

namespace zds {

QString shortestFloat(double v, const QLocale& locale)
{
    if (std::isnan(v))
        return QStringLiteral("NaN");
    if (std::isinf(v))
        return v > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    char buf[400];
    const double a = std::fabs(v);
    // Zero is named apart because the lower bound would send it to the scientific form. From 1e15
    // up the exponent is used: 1e15 gives "1e+15".
    const bool plain = a == 0 || (a >= 1e-6 && a < 1e15);
    const auto r = std::to_chars(buf, buf + sizeof buf, v,
                                 plain ? std::chars_format::fixed : std::chars_format::scientific);
    QString out;
    out.reserve(int(r.ptr - buf));
    for (const char* p = buf; p < r.ptr; ++p) {
        switch (*p) {
        case '.': out += locale.decimalPoint(); break;
        case '-': out += locale.negativeSign(); break;
        case '+': out += locale.positiveSign(); break;
        case 'e': out += locale.exponential(); break;
        default: out += QLatin1Char(*p);
        }
    }
    return out;
}

// Rounds the shortest decimal form of v (what the user sees as the value) half away from
// zero, so 2.005 shows as "2.01" even though its binary neighbour is 2.00499...
static double roundHalfAway(double v, int decimals)
{
    // Room for the longest fixed forms of a double: 309 digits for the largest, somewhat over 320
    // characters for the tiniest.
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    std::string s(buf, r.ptr);
    const bool negative = !s.empty() && s[0] == '-';
    // The sign is set aside so that rounding up the digits moves away from zero for negative
    // values too.
    if (negative)
        s.erase(0, 1);
    const size_t dot = s.find('.');
    if (dot == std::string::npos || s.size() - dot - 1 <= size_t(decimals))
        return v;
    const bool up = s[dot + 1 + size_t(decimals)] >= '5';
    // The digits are kept without their point, so a carry can cross it. For 2.005 with two
    // decimals the first dropped digit is 5, and "200" becomes "201", read back as 2.01.
    std::string digits = s.substr(0, dot) + s.substr(dot + 1, size_t(decimals));
    if (up) {
        size_t i = digits.size();
        while (i > 0) {
            --i;
            if (digits[i] == '9') {
                digits[i] = '0';
            } else {
                ++digits[i];
                break;
            }
            // A carry out of the first digit lengthens the number: 99.995 turns "9999" into "0000"
            // and then "10000". The integer length is therefore taken only afterwards, giving
            // "100.00".
            if (i == 0)
                digits.insert(digits.begin(), '1');
        }
    }
    const size_t intLen = digits.size() - size_t(decimals);
    std::string text = (negative ? "-" : "") + digits.substr(0, intLen);
    if (decimals > 0)
        text += "." + digits.substr(intLen);
    double out = 0;
    std::from_chars(text.data(), text.data() + text.size(), out);
    return out;
}

FloatFormat readFloatFormat(const QString& format)
{
    FloatFormat f;
    if (format.isEmpty())
        return f;
    f.shortest = false;
    // Only the first section counts ("pos;neg;zero" sections are not used by these tables).
    const QString section = format.section(QLatin1Char(';'), 0, 0);
    const qsizetype dot = section.indexOf(QLatin1Char('.'));
    if (dot >= 0) {
        // "#" counts like "0", so "0.##" shows 1.5 with two decimals, as 1.50 in a locale with a
        // decimal point.
        for (qsizetype i = dot + 1; i < section.size(); ++i) {
            const QChar c = section[i];
            if (c == QLatin1Char('0') || c == QLatin1Char('#'))
                ++f.decimals;
            else
                break;
        }
    }
    // A comma matters only before the point: "#,##0.00" groups and has two decimals.
    f.grouping = section.left(dot < 0 ? section.size() : dot).contains(QLatin1Char(','));
    return f;
}

QString formatFloat(double v, const QString& format, const QLocale& locale)
{
    const FloatFormat f = readFloatFormat(format);
    if (f.shortest || !std::isfinite(v))
        return shortestFloat(v, locale);
    QLocale loc = locale;
    // Set on a copy, so the caller's locale keeps its own options; here the format alone decides
    // the grouping.
    loc.setNumberOptions(f.grouping ? QLocale::DefaultNumberOptions : QLocale::OmitGroupSeparator);
    const double rounded = roundHalfAway(v, f.decimals);
    QString text = loc.toString(rounded, 'f', f.decimals);
    // "-0,00" reads as a debt; a value that rounds to zero shows as zero.
    if (rounded == 0 && text.startsWith(loc.negativeSign()))
        text.remove(0, loc.negativeSign().size());
    return text;
}

QString dateText(const QDate& d, const QLocale& locale)
{
    return d.isValid() ? locale.toString(d, QLocale::ShortFormat) : QString();
}

QString timeOfDayFormat(const QLocale& locale)
{
    // The locale's long time without the zone name: the value carries no zone.
    QString fmt = locale.timeFormat(QLocale::LongFormat);
    // The trim removes the blank the zone leaves behind: "HH:mm:ss t" becomes "HH:mm:ss".
    fmt.remove(QLatin1Char('t'));
    return fmt.trimmed();
}

QString dateTimeText(const QDateTime& dt, const QLocale& locale)
{
    if (!dt.isValid())
        return {};
    QString text = locale.toString(dt.date(), QLocale::ShortFormat);
    const QTime t = dt.time();
    if (t.msecsSinceStartOfDay() != 0) {
        text += QLatin1Char(' ') + locale.toString(t, timeOfDayFormat(locale));
    }
    return text;
}

} // namespace zds
