// Criteria texts into values: token lists, bare codes, register keys and ECF ranges.
#include "service/Criteria.h"
#include "service/ServiceContext.h"

#include <gtest/gtest.h>

using namespace zel::server;

// Checks the parsers that turn criteria texts into code lists, register keys and ECF ranges, with
// accepted texts compared by value and bad ones expected to throw ServiceError. Lists are also
// written back through text(), which gives one normal form: a blank becomes "T", a bare 0003
// becomes _0003_, and a repeated code is kept once, at its first place. A parsed range is then
// passed to ecfWithin(), which decides whether a number falls inside it.
TEST(Criteria, TokenListsBecomeCodes)
{
    const CodeRule branch{QStringLiteral("filial"), 2000, 4, {}};
    struct Case {
        const char* text;
        bool all;
        QStringList codes;
        const char* normal;
    } cases[] = {
        {"T", true, {}, "T"},
        {"", true, {}, "T"},
        {"  T ", true, {}, "T"},
        {"_0001_", false, {"0001"}, "_0001_"},
        {"_0001__0002_", false, {"0001", "0002"}, "_0001__0002_"},
        {"_0002__0001__0002_", false, {"0002", "0001"}, "_0002__0001_"},
        {"0003", false, {"0003"}, "_0003_"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const CodeList l = parseCodeList(QString::fromLatin1(c.text), branch);
        EXPECT_EQ(l.all, c.all);
        EXPECT_EQ(l.codes, c.codes);
        EXPECT_EQ(l.text(), QString::fromLatin1(c.normal));
    }
    for (const char* bad : {"_0001", "0001_", "__", "_00001_", "_00 1_", "_0001'_", "0001;", "_a_b", "x_"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(parseCodeList(QString::fromLatin1(bad), branch), ServiceError);
    }
    EXPECT_THROW(parseCodeList(QString(2001, QLatin1Char('1')), branch), ServiceError);
}

TEST(Criteria, KnownCodesComeInTheirOwnOrder)
{
    const CodeRule origin{QStringLiteral("origem"), 26, 4,
                          {QStringLiteral("IMP"), QStringLiteral("KOR"), QStringLiteral("VSK"), QStringLiteral("NFCE"),
                           QStringLiteral("SAT")}};
    // When the rule lists its known codes, the result follows the rule's order, not the caller's:
    // IMP stands before SAT. An open rule, as for branches, keeps the order given.
    EXPECT_EQ(parseCodeList(QStringLiteral("_SAT__IMP_"), origin).text(), QStringLiteral("_IMP__SAT_"));
    // All five codes with their underscores take 5 + 5 + 5 + 6 + 5 = 26 characters, exactly the
    // rule's limit. Repeating _IMP_ makes 31, which is refused even though the repeat would add no
    // new code.
    EXPECT_EQ(parseCodeList(QStringLiteral("_IMP__KOR__VSK__NFCE__SAT_"), origin).text().size(), 26);
    EXPECT_THROW(parseCodeList(QStringLiteral("_XYZ_"), origin), ServiceError);
    EXPECT_THROW(parseCodeList(QStringLiteral("_imp_"), origin), ServiceError);   // codes are exact
    EXPECT_THROW(parseCodeList(QStringLiteral("_IMP__KOR__VSK__NFCE__SAT__IMP_"), origin), ServiceError);   // > 26
}

TEST(Criteria, RegisterKeysCarryTheirBranch)
{
    // A token of seven characters is a four-character branch followed by a three-character
    // register; one of three is a register alone, and its branch stays empty.
    const RegisterList l = parseRegisterList(QStringLiteral("_0001001__002_"));
    ASSERT_EQ(l.keys.size(), 2u);
    EXPECT_EQ(l.keys[0].branch, QStringLiteral("0001"));
    EXPECT_EQ(l.keys[0].register_, QStringLiteral("001"));
    EXPECT_TRUE(l.keys[1].branch.isEmpty());
    EXPECT_EQ(l.keys[1].register_, QStringLiteral("002"));
    EXPECT_EQ(l.text(), QStringLiteral("_0001001__002_"));
    // Five characters fit neither form, the second lacks its closing underscore, and the third
    // holds a quote.
    for (const char* bad : {"_00010_", "_0001001", "_000100'_"})
        EXPECT_THROW(parseRegisterList(QString::fromLatin1(bad)), ServiceError) << bad;
}

TEST(Criteria, EcfRangesCompareAsNumbers)
{
    EXPECT_TRUE(parseEcfRange(QString(), QString(), QStringLiteral("T")).all);
    EXPECT_TRUE(parseEcfRange(QStringLiteral("5"), QStringLiteral("1"), QStringLiteral("T")).all);   // "T" wins
    EXPECT_TRUE(parseEcfRange(QString(), QString(), QString()).all);
    // The ends mean 2 to 10, both included, and leading zeros do not count: 0009 is inside and 011
    // is not. Compared as text, "2" would sort after "10". An empty or non-numeric value is
    // outside, without an error.
    const EcfRange r = parseEcfRange(QStringLiteral("002"), QStringLiteral("10"), QString());
    EXPECT_FALSE(r.all);
    EXPECT_TRUE(ecfWithin(u"2", r));
    EXPECT_TRUE(ecfWithin(u"0009", r));
    EXPECT_TRUE(ecfWithin(u"010", r));
    EXPECT_FALSE(ecfWithin(u"011", r));
    EXPECT_FALSE(ecfWithin(u"1", r));
    EXPECT_FALSE(ecfWithin(u"", r));
    EXPECT_FALSE(ecfWithin(u"A1", r));
    // Twenty nines do not fit in 64 bits, so the comparison must not depend on converting to a
    // machine integer.
    EXPECT_TRUE(ecfWithin(u"99999999999999999999", parseEcfRange(QStringLiteral("1"), QString(20, QLatin1Char('9')), QString())));
    EXPECT_NO_THROW(parseEcfRange(QStringLiteral("7"), QStringLiteral("7"), QString()));
    // Refused are a reversed range, a range with one end missing, and ends holding anything but
    // digits.
    for (const auto& [from, to] : {std::pair{"10", "9"}, {"", "5"}, {"5", ""}, {"1a", "5"}, {"1", "5 OR 1=1"}, {"-1", "5"}})
        EXPECT_THROW(parseEcfRange(QString::fromLatin1(from), QString::fromLatin1(to), QString()), ServiceError) << from << ".." << to;
    EXPECT_THROW(parseEcfRange(QString(), QString(), QStringLiteral("X")), ServiceError);
}
