// Display rules: number formats with the user's locale, shortest exact numbers, date-times
// with the time only when it is not midnight, and the same rules through a table.
#include "TestTables.h"

#include "dataset/Display.h"

#include <gtest/gtest.h>

#include <QLocale>

using namespace zds;
using namespace zds::testing;

// The first three tests call the display functions with an explicit locale and compare with
// literal texts, so they do not depend on the process default. The last one goes through a table,
// whose displayTextAt takes the locale from QLocale's default. That default is shared by the whole
// process, so the test sets it itself and leaves it at C when done.
TEST(Display, NumberFormatsWithLocaleSeparators)
{
    const QLocale br(QLocale::Portuguese, QLocale::Brazil);
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    // One format gives two texts, because only the separators come from the locale. 2.005 is
    // stored slightly below the half, so rounding the binary value would give 2,00 where 2,01 is
    // expected. 999.999 rounds up into a fourth integer digit and must then gain a group
    // separator.
    struct Case {
        double v;
        const char* format;
        const char* br;
        const char* us;
    } cases[] = {
        {1234567.891, "0.00", "1234567,89", "1234567.89"},
        {1234567.891, "#,##0.00", "1.234.567,89", "1,234,567.89"},
        {0, "#,##0.00", "0,00", "0.00"},
        {-1234.5, "#,##0.00", "-1.234,50", "-1,234.50"},
        {2.005, "0.00", "2,01", "2.01"},     // the decimal the user sees rounds half away from zero
        {-2.005, "0.00", "-2,01", "-2.01"},
        {0.125, "0.00", "0,13", "0.13"},
        {9.995, "#,##0.00", "10,00", "10.00"},
        {-0.001, "0.00", "0,00", "0.00"},    // no "-0,00"
        {999.999, "#,##0.00", "1.000,00", "1,000.00"},
        {12.3456, "0", "12", "12"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(formatFloat(c.v, c.format, br), QString::fromUtf8(c.br)) << c.v << " " << c.format;
        EXPECT_EQ(formatFloat(c.v, c.format, us), QString::fromUtf8(c.us)) << c.v << " " << c.format;
    }
}

TEST(Display, NumbersWithoutFormatShowTheirShortestExactForm)
{
    const QLocale br(QLocale::Portuguese, QLocale::Brazil);
    EXPECT_EQ(shortestFloat(0.1, br), "0,1");
    EXPECT_EQ(shortestFloat(1234567.5, br), "1234567,5") << "no grouping";
    EXPECT_EQ(shortestFloat(100, br), "100");
    EXPECT_EQ(shortestFloat(1.0 / 3.0, br), "0,3333333333333333");
    EXPECT_EQ(shortestFloat(-2.5, br), "-2,5");
    EXPECT_EQ(shortestFloat(1e14, br), "100000000000000");
    // The exponent sign is asked from the locale, since its letter case is the locale's choice and
    // a literal would tie the test to one.
    EXPECT_EQ(shortestFloat(1e300, br), "1" + br.exponential() + "+300") << "huge values in exponent form";
    EXPECT_EQ(shortestFloat(0, br), "0");
}

TEST(Display, DateTimesShowTheTimeOnlyWhenNotMidnight)
{
    const QLocale br(QLocale::Portuguese, QLocale::Brazil);
    EXPECT_EQ(dateTimeText(wall(2026, 3, 1), br), "01/03/2026");
    EXPECT_EQ(dateTimeText(wall(2026, 3, 1, 14, 5, 9), br), "01/03/2026 14:05:09");
    // One millisecond past midnight already counts as a time. The date part is fixed by the first
    // ten characters, and the next check only demands that something follows it, without saying
    // how milliseconds look.
    EXPECT_EQ(dateTimeText(wall(2026, 3, 1, 0, 0, 0, 1), br).left(10), "01/03/2026");
    EXPECT_NE(dateTimeText(wall(2026, 3, 1, 0, 0, 0, 1), br), "01/03/2026");
    // An invalid date-time gives an empty text, which is how a missing value is shown.
    EXPECT_EQ(dateTimeText(QDateTime(), br), "");
    EXPECT_EQ(dateText(QDate(2026, 12, 31), br), "31/12/2026");
}

TEST(Display, TableUsesFormatsHooksAndTheDefaultLocale)
{
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    Table t("cdsImposto");
    // V, G and P get the same number later. P keeps an empty displayFormat, so it shows the
    // shortest form, 1234,5, beside 1234,50 and 1.234,50.
    std::vector<FieldDef> defs = {field("V", FieldType::Float), field("G", FieldType::Float),
                                  field("P", FieldType::Float), field("DT", FieldType::DateTime),
                                  field("B", FieldType::Boolean), field("S", FieldType::String, 5)};
    defs[0].displayFormat = "0.00";
    defs[1].displayFormat = "#,##0.00";
    t.setFieldDefs(defs);
    t.createDataSet();
    addRow(t, {{"V", 1234.5}, {"G", 1234.5}, {"P", 1234.5}, {"DT", wall(2026, 3, 1, 8, 30)}, {"B", true}, {"S", "ab"}});
    // With no pairs, addRow posts a row in which every field is still null.
    addRow(t, {});
    EXPECT_EQ(t.displayTextAt(0, 0), "1234,50");
    EXPECT_EQ(t.displayTextAt(0, 1), "1.234,50");
    EXPECT_EQ(t.displayTextAt(0, 2), "1234,5");
    EXPECT_EQ(t.displayTextAt(0, 3), "01/03/2026 08:30:00");
    EXPECT_EQ(t.displayTextAt(0, 4), "True");
    EXPECT_EQ(t.displayTextAt(0, 5), "ab");
    for (int f = 0; f < t.fieldCount(); ++f)
        EXPECT_EQ(t.displayTextAt(1, f), "") << "null shows empty, field " << f;
    // The default changes after the cell was already shown once, so a text kept from the first
    // call would fail here. The checks above are all EXPECTs, which do not leave the test early,
    // so this reset is reached even when one fails.
    QLocale::setDefault(QLocale::c());
    EXPECT_EQ(t.displayTextAt(0, 1), "1,234.50") << "the locale in force when shown";
}
