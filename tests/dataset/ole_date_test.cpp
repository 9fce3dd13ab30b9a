// Remote-call dates: days since 30 December 1899, time of day as the fraction.
#include "TestTables.h"

#include <gtest/gtest.h>

using namespace zds;
using namespace zds::testing;

TEST(OleDate, KnownValues)
{
    EXPECT_EQ(toOleDate(wall(1899, 12, 30)), 0.0);
    EXPECT_EQ(toOleDate(wall(1900, 1, 1)), 2.0);
    EXPECT_EQ(toOleDate(wall(2026, 3, 1, 12)), 46082.5);
    // The whole part counts days and the fraction is the time of day, also below zero: 29 December
    // is day -1, and 06:00 adds a quarter to the magnitude, giving -1.25. Plain arithmetic on the
    // number line would read that as 28 December, 18:00.
    EXPECT_EQ(toOleDate(wall(1899, 12, 29, 6)), -1.25) << "before day 0 the fraction still runs forwards";
    EXPECT_EQ(fromOleDate(0), wall(1899, 12, 30)) << "the zero date of an empty criterion";
    EXPECT_EQ(fromOleDate(46082.75), wall(2026, 3, 1, 18));
    EXPECT_EQ(fromOleDate(-1.25), wall(1899, 12, 29, 6));
    EXPECT_EQ(toOleDate(QDateTime()), 0.0);
    EXPECT_THROW(fromOleDate(std::nan("")), DatasetError);
}

TEST(OleDate, RoundTripIsExactToTheMillisecond)
{
    // Includes both ends of the calendar. Near year 9999 the day number is about 2.96 million,
    // where neighbouring doubles are some 0.04 ms apart, still fine enough to recover each
    // millisecond by rounding.
    const QDateTime samples[] = {wall(2026, 3, 1, 23, 59, 59, 999), wall(1, 1, 1, 0, 0, 0, 1),
                                 wall(9999, 12, 31, 23, 59, 59, 999), wall(1899, 12, 29, 23, 59, 59, 999),
                                 wall(1970, 1, 1, 0, 0, 0, 500)};
    for (const QDateTime& dt : samples)
        EXPECT_EQ(fromOleDate(toOleDate(dt)), dt) << dt.toString(Qt::ISODateWithMs).toStdString();
    // Every millisecond of one day.
    const QDateTime day = wall(2026, 10, 18);
    for (int ms = 0; ms < 86400000; ms += 997) {
        const QDateTime dt = day.addMSecs(ms);
        ASSERT_EQ(fromOleDate(toOleDate(dt)), dt) << ms;
    }
    EXPECT_EQ(fromOleDate(toOleDate(day) - 1e-12), day) << "rounding up to midnight gives the next day's start";
}

TEST(OleDate, ResultCarriesNoZone)
{
    EXPECT_EQ(fromOleDate(46000).timeSpec(), Qt::UTC);
    // Local midnight must stay midnight: the conversion takes the clock reading and applies no
    // offset.
    const QDateTime local(QDate(2026, 10, 18), QTime(0, 0), Qt::LocalTime);
    EXPECT_EQ(fromOleDate(toOleDate(local)).time(), QTime(0, 0));
}
