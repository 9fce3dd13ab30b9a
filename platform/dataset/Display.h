#pragma once
// Display rules of field values: number formats ("0.00", "#,##0.00") with the user's locale
// separators, the shortest exact form of a number without a format, and date-times as the
// locale's short date followed by the time of day when it is not midnight.

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QString>

namespace zds {

// What formatFloat reads of a format: its first section's decimals and whether it groups
// thousands; an empty format means the shortest exact form.
struct FloatFormat {
    bool shortest = true;
    int decimals = 0;
    bool grouping = false;
};
FloatFormat readFloatFormat(const QString& format);

QString formatFloat(double v, const QString& format, const QLocale& locale = QLocale());
QString shortestFloat(double v, const QLocale& locale = QLocale());
QString dateTimeText(const QDateTime& dt, const QLocale& locale = QLocale());
QString dateText(const QDate& d, const QLocale& locale = QLocale());
// The format of the time of day in dateTimeText (the locale's long time without the zone).
QString timeOfDayFormat(const QLocale& locale);

} // namespace zds
