// The digit writers of numbers and dates against the display rules they stand for
// (formatFloat, dateTimeText, dateText), over locales and random values.
#include "dataset/Columns.h"
#include "dataset/DateTimeDigits.h"
#include "dataset/Display.h"
#include "dataset/FloatDigits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

using namespace zds;

namespace {

// The digit writers fill a char buffer and return its end, or null when they leave the value to
// the slower QString functions. The sweeps run many values through each locale and compare bytes
// whenever a writer did answer, so a null passes there. The tests with fixed cases close that gap
// by requiring a non-null end for chosen formats and locales. Random values come from fixed seeds,
// so a failure repeats on the next run.
struct NamedLocale {
    const char* name;
    QLocale locale;
};

std::vector<NamedLocale> locales()
{
    // The list mixes separators, digits and clocks. French groups with a non-breaking space and
    // Egyptian Arabic has its own digits, both several bytes in UTF-8, so a writer that assumes
    // one byte per character would differ or overrun. US English brings the AM/PM clock.
    return {{"pt_BR", QLocale(QLocale::Portuguese, QLocale::Brazil)},
            {"C", QLocale::c()},
            {"en_US", QLocale(QLocale::English, QLocale::UnitedStates)},
            {"de_DE", QLocale(QLocale::German, QLocale::Germany)},
            {"fr_FR", QLocale(QLocale::French, QLocale::France)},
            {"hi_IN", QLocale(QLocale::Hindi, QLocale::India)},
            {"ar_EG", QLocale(QLocale::Arabic, QLocale::Egypt)}};
}

std::vector<double> numbers()
{
    // The fixed values aim at rounding and range. 1.005 and 2.675 lie just below the half in
    // binary though their decimal text ends in 5. 9.995 carries into a new digit, and 999999.995
    // into a new group. The large ones step across 1e15, and the last three are not finite.
    std::vector<double> v = {0,
                             -0.0,
                             0.005,
                             -0.005,
                             0.015,
                             1.005,
                             2.675,
                             1.125,
                             -1.125,
                             0.5,
                             1.5,
                             2.5,
                             9.995,
                             99.995,
                             999999.995,
                             1234.5,
                             -1234.5,
                             1e-7,
                             -3e-9,
                             123456789012.34,
                             9.99e12,
                             4.5e14,
                             9.99e14,
                             1e15,
                             2.5e15,
                             1e20,
                             -7.25e22,
                             1e-300,
                             5e-324,
                             std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN()};
    std::mt19937_64 rng(971);
    for (int i = 0; i < 3000; ++i) {
        // The cast to int64_t comes before the subtraction, because in the generator's unsigned
        // type a small draw would wrap instead of going negative. The result lies between
        // -1000000000 and 1000000000 cents, so within ten million units either way.
        const int64_t cents = int64_t(rng() % 2000000001) - 1000000000;
        v.push_back(double(cents) / 100);
        v.push_back(double(int64_t(rng() % 200000001) - 100000000) / 1000);   // a third decimal
        // An integer below 2^53 is scaled by a power of two from -60 to 19, which gives
        // full-length mantissas from tiny fractions up to about 4.7e21.
        v.push_back(std::ldexp(double(rng() % (uint64_t(1) << 53)), int(rng() % 80) - 60));
    }
    return v;
}

QByteArray written(const char* begin, const char* end)
{
    // The length comes from the two pointers, so the buffer needs no terminating zero. end must
    // not be null, and callers check that first.
    return QByteArray(begin, end - begin);
}

}   // namespace

TEST(FloatDigits, WritesWhatFormatFloatShowsOrLeavesItToIt)
{
    const char* formats[] = {"", "0", "0.0", "0.00", "#,##0.00", "#,##0.000", "0.0000000", "#,##0"};
    const std::vector<double> values = numbers();
    for (const NamedLocale& l : locales())
        for (const char* format : formats) {
            // One writer is built per format and locale and reused for all values, as is the
            // buffer. Leftovers of a longer number must not leak into a shorter one.
            const FloatDigits digits(QString::fromLatin1(format), l.locale);
            char buf[FloatDigits::kMaxBytes];
            for (double v : values) {
                const char* end = digits.write(v, buf);
                if (end) {
                    ASSERT_EQ(written(buf, end), formatFloat(v, QString::fromLatin1(format), l.locale).toUtf8())
                        << l.name << " \"" << format << "\" " << v;
                }
            }
            // The same writer also takes amounts as integer cents, which must read like the double
            // cents / 100. Formats with fewer than two decimals force it to round: 5 cents under
            // "0.0" is exactly such a half.
            for (int64_t cents :
                 {int64_t(0), int64_t(-1), int64_t(5), int64_t(-150), int64_t(123456789), int64_t(99999999999999)}) {
                const char* end = digits.writeCents(cents, buf);
                if (end) {
                    ASSERT_EQ(written(buf, end),
                              formatFloat(double(cents) / 100, QString::fromLatin1(format), l.locale).toUtf8())
                        << l.name << " \"" << format << "\" " << cents << " cents";
                }
            }
        }
}

TEST(FloatDigits, TheExportsLocaleIsWrittenByDigits)
{
    // The exports' own form must take the fast road, not fall back on every value.
    const QLocale brazil(QLocale::Portuguese, QLocale::Brazil);
    // The expected texts are spelled out here, so these cases do not lean on formatFloat. -2.675
    // shows as -2,68 because rounding follows the shown decimal, although the stored double is
    // slightly nearer to zero.
    struct Case {
        const char* name;
        const char* format;
        double value;
        const char* shown;
    } cases[] = {
        {"thousands and decimal comma", "#,##0.00", 1234567.891, "1.234.567,89"},
        {"half away from zero", "#,##0.00", -2.675, "-2,68"},
        {"a debt that rounds to nothing", "0.00", -0.004, "0,00"},
        {"no grouping", "0.00", 1234.5, "1234,50"},
        {"shortest form", "", 0.1, "0,1"},
    };
    for (const Case& c : cases) {
        const FloatDigits digits(QString::fromLatin1(c.format), brazil);
        char buf[FloatDigits::kMaxBytes];
        const char* end = digits.write(c.value, buf);
        // The assertion must stop the test here, since written would compute a length from a null
        // end.
        ASSERT_NE(end, nullptr) << c.name;
        EXPECT_EQ(written(buf, end), QByteArray(c.shown)) << c.name;
    }
    char buf[FloatDigits::kMaxBytes];
    const FloatDigits money(QStringLiteral("#,##0.00"), brazil);
    const char* end = money.writeCents(-123456, buf);
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(written(buf, end), QByteArray("-1.234,56"));
}

TEST(DateTimeDigits, WritesWhatDateTimeTextShowsOrLeavesItToIt)
{
    std::mt19937 rng(1812);
    // Moments are milliseconds from the start of 1970 in wall time. The list sits on the edges:
    // midnight, the last millisecond of a day, one millisecond before the epoch, 11:59:59 and
    // noon.
    std::vector<int64_t> moments = {0,
                                    1,
                                    999,
                                    1000,
                                    detail::kMsPerDay - 1,
                                    -1,
                                    -detail::kMsPerDay,
                                    int64_t(43200000),
                                    int64_t(43199000),
                                    int64_t(3600000)};
    for (int i = 0; i < 2000; ++i) {
        const int64_t day = int64_t(rng() % 40000) - 10000;   // 1942 .. 2079
        // About a quarter of the moments are exact midnights, where the text has no time part. On
        // the next line about a third of the draws drop their milliseconds, so all three shapes
        // come up often.
        const int64_t ms = rng() % 4 == 0 ? 0 : int64_t(rng() % uint32_t(detail::kMsPerDay));
        moments.push_back(day * detail::kMsPerDay + (rng() % 3 == 0 ? ms - ms % 1000 : ms));
    }
    for (const NamedLocale& l : locales()) {
        // One writer serves all moments of a locale, and these jump back and forth by decades.
        // Anything it kept from the previous value would show as a wrong date.
        DateTimeDigits digits(l.locale);
        char buf[DateTimeDigits::kMaxBytes];
        for (int64_t m : moments) {
            const char* end = digits.writeDateTime(m, buf);
            if (end) {
                ASSERT_EQ(written(buf, end), dateTimeText(detail::wallDateTime(m), l.locale).toUtf8())
                    << l.name << " " << m;
            }
            // Integer division rounds toward zero, so moment -1 gives day 0 and not the day
            // before. That does no harm to the comparison, because both sides get the same Julian
            // day.
            const int64_t julian = m / detail::kMsPerDay + detail::kJulianDayOfEpoch;
            end = digits.writeDate(julian, buf);
            if (end) {
                ASSERT_EQ(written(buf, end), dateText(QDate::fromJulianDay(julian), l.locale).toUtf8())
                    << l.name << " " << julian;
            }
        }
    }
}

TEST(DateTimeDigits, TwentyFourAndTwelveHourClocksAreWrittenByDigits)
{
    struct Case {
        const char* name;
        QLocale locale;
    } cases[] = {
        {"pt_BR", QLocale(QLocale::Portuguese, QLocale::Brazil)},
        {"en_US, AM/PM", QLocale(QLocale::English, QLocale::UnitedStates)},
    };
    // 13:05:09 tells the clocks apart, 13 against 1 PM, and has a minute and a second below ten,
    // where leading zeros matter.
    const QDateTime afternoon(QDate(2026, 12, 18), QTime(13, 5, 9), Qt::UTC);
    for (Case& c : cases) {
        DateTimeDigits digits(c.locale);
        char buf[DateTimeDigits::kMaxBytes];
        const char* end = digits.writeDateTime(detail::wallMsecs(afternoon), buf);
        ASSERT_NE(end, nullptr) << c.name;
        EXPECT_EQ(written(buf, end), dateTimeText(afternoon, c.locale).toUtf8()) << c.name;
    }
}
