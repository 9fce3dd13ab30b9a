#pragma once
// Money of the approval rules: whole cents in 64 bits, so sums and comparisons are exact
// where raw doubles (0.1 + 0.2) are not.

#include <QString>
#include <QVariant>

#include <cmath>
#include <cstdint>
#include <optional>

namespace zel::server::approval {

using Cents = std::int64_t;

// Beyond this no amount is real money, and cents would not fit a 64-bit integer safely.
inline constexpr double kMaxMoney = 1e15;

// Rounds half away from zero to the nearest cent; value must be within kMaxMoney.
inline Cents toCents(double value) { return static_cast<Cents>(std::llround(value * 100.0)); }

// Null (invalid QVariant, SQL NULL) stays empty; so does a value that is not a number or is
// not a plausible amount (NaN, infinities, beyond kMaxMoney).
inline std::optional<Cents> toCents(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    bool ok = false;
    const double v = value.toDouble(&ok);
    if (!ok || !std::isfinite(v) || std::fabs(v) > kMaxMoney)
        return std::nullopt;
    return toCents(v);
}

// "1.234,56" / "-0,05": the Brazilian form the findings are written in.
inline QString formatMoney(Cents cents)
{
    const bool negative = cents < 0;
    const std::uint64_t abs = negative ? std::uint64_t(0) - std::uint64_t(cents) : std::uint64_t(cents);
    QString units = QString::number(abs / 100);
    for (int i = units.size() - 3; i > 0; i -= 3)
        units.insert(i, QLatin1Char('.'));
    return (negative ? QStringLiteral("-") : QString())
        + units + QLatin1Char(',') + QStringLiteral("%1").arg(abs % 100, 2, 10, QLatin1Char('0'));
}

} // namespace zel::server::approval
