// The filter dialog's criteria texts: status and origin tokens, the origin restore and the
// ECF key filter and number check.

#include "screens/Cli_zel97101_Criteria.h"

#include <gtest/gtest.h>

using namespace Cli_zel97101::criteria;

// No tick and all three ticks both mean no restriction and give T. Otherwise each tick adds its
// underscored letter in the fixed order A, P, E, so approved with error gives _A__E_.
TEST(FilterCriteria, StatusTokens)
{
    struct Case {
        StatusTicks ticks;
        const char* expected;
    };
    const Case cases[] = {
        {{false, false, false}, "T"},
        {{true, true, true}, "T"},
        {{false, true, false}, "_P_"},
        {{true, false, false}, "_A_"},
        {{false, false, true}, "_E_"},
        {{true, false, true}, "_A__E_"},
        {{true, true, false}, "_A__P_"},
        {{false, true, true}, "_P__E_"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(statusTokens(c.ticks), QString::fromLatin1(c.expected))
            << c.ticks.aprovado << c.ticks.pendente << c.ticks.erro;
}

// Unlike the statuses, five ticked origins are spelled out and do not collapse to T; T stands for
// no tick at all.
TEST(FilterCriteria, OriginTokensAndTheirRestore)
{
    struct Case {
        OriginTicks ticks;
        const char* expected;
    };
    const Case cases[] = {
        {{}, "T"},
        {{false, true, false, false, false}, "_KOR_"},
        {{false, false, false, true, false}, "_NFCE_"},
        {{true, false, false, false, true}, "_IMP__SAT_"},
        {{false, true, true, true, false}, "_KOR__VSK__NFCE_"},
        {{true, true, true, true, true}, "_IMP__KOR__VSK__NFCE__SAT_"},
    };
    for (const Case& c : cases) {
        const QString tokens = originTokens(c.ticks);
        EXPECT_EQ(tokens, QString::fromLatin1(c.expected));
        // What a confirmation stores ticks the same boxes again.
        EXPECT_EQ(originTicksFrom(tokens), c.ticks) << c.expected;
    }
    // Four tokens of 5 characters and _NFCE_ with 6 make 26.
    EXPECT_EQ(originTokens({true, true, true, true, true}).size(), 26);
    EXPECT_EQ(originTicksFrom(QStringLiteral("T")), OriginTicks{});
    EXPECT_EQ(originTicksFrom(QString()), OriginTicks{});
}

TEST(FilterCriteria, EcfKeyFilter)
{
    for (char c = '0'; c <= '9'; ++c)
        EXPECT_TRUE(ecfKeyAccepted(QLatin1Char(c))) << c;
    EXPECT_TRUE(ecfKeyAccepted(QChar(8)));    // Backspace
    EXPECT_TRUE(ecfKeyAccepted(QChar(13)));   // Enter
    // The Arabic-Indic three is a digit to Unicode; refusing it shows that the filter takes ASCII
    // 0 to 9 and not any digit character.
    for (QChar c : QStringLiteral("aZ -+.,/é٣\t"))
        EXPECT_FALSE(ecfKeyAccepted(c)) << int(c.unicode());
}

TEST(FilterCriteria, EcfNumber)
{
    EXPECT_EQ(ecfNumber(QStringLiteral("7")), 7);
    EXPECT_EQ(ecfNumber(QStringLiteral("0010")), 10);
    EXPECT_EQ(ecfNumber(QStringLiteral("9999999")), 9999999);
    // An ordinary integer conversion would take "-5", so the check goes by the form of the text
    // and not by whether it converts. The empty text gives no number either, and not zero.
    for (const char* bad : {"", "12a", " 7", "7 ", "-5", "+5", "1.5", "abc"})
        EXPECT_FALSE(ecfNumber(QString::fromLatin1(bad)).has_value()) << bad;
    EXPECT_FALSE(ecfNumber(QStringLiteral("١٢")).has_value());   // other scripts' digits
}

TEST(FilterCriteria, ListCodesAndWhatAGroupShowsOfThem)
{
    using namespace Cli_zel97101::criteria;
    EXPECT_EQ(listCodes(QStringLiteral("_0002__0008_")), QStringList({"0002", "0008"}));
    EXPECT_EQ(listCodes(QStringLiteral("_0001_")), QStringList({"0001"}));
    EXPECT_TRUE(listCodes(QStringLiteral("T")).isEmpty());
    EXPECT_TRUE(listCodes(QString()).isEmpty());
    EXPECT_EQ(listSummary({}, "filiais"), ListSummary {});
    EXPECT_EQ(listSummary({"0002", "0008"}, "filiais"), (ListSummary {"0002, 0008", "0002, 0008"}));
    EXPECT_EQ(listSummary({"1", "2", "3"}, "filiais").text, QStringLiteral("1, 2, 3"));
    // Three codes are still spelled out; with a fourth the text becomes the count and the noun,
    // while the second member keeps the full list.
    EXPECT_EQ(listSummary({"1", "2", "3", "4"}, "filiais"), (ListSummary {"4 filiais", "1, 2, 3, 4"}));
}
