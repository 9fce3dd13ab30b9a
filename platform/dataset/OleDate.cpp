#include "dataset/Columns.h"
#include "dataset/Table.h"

#include <cmath>

namespace zds {

// Day 0 of the remote-call dates: 30 December 1899.
static constexpr int64_t kOleEpochJulian = 2415019;

double toOleDate(const QDateTime& wallClock)
{
    if (!wallClock.isValid())
        return 0;
    const int64_t days = wallClock.date().toJulianDay() - kOleEpochJulian;
    const double frac = double(wallClock.time().msecsSinceStartOfDay()) / double(detail::kMsPerDay);
    // Before day 0 the whole part counts backwards while the fraction still runs forwards.
    return days >= 0 ? double(days) + frac : double(days) - frac;
}

QDateTime fromOleDate(double days)
{
    if (!std::isfinite(days) || std::fabs(days) > 3e6)
        throw DatasetError("Data inválida: fora da faixa de datas");
    double whole = std::trunc(days);
    int64_t ms = std::llround(std::fabs(days - whole) * double(detail::kMsPerDay));
    if (ms >= detail::kMsPerDay) { // rounding reached midnight of the next calendar day
        ms -= detail::kMsPerDay;
        whole += 1;
    }
    const QDate date = QDate::fromJulianDay(kOleEpochJulian + int64_t(whole));
    return QDateTime(date, QTime::fromMSecsSinceStartOfDay(int(ms)), Qt::UTC);
}

} // namespace zds
