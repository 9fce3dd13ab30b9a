// The search of a report's text: reading order, wrapping round, accents and case aside, the
// box of a match, and a report still being laid out (the pages are laid out as the search
// reaches them; footers found with their count once it is known).

#include "ReportsTest.h"

#include "reports/ReportSearch.h"

namespace {

using zrep::TextMatch;

// Rows "L00001"...; two of them carry a name to look for, far from the first page.
std::unique_ptr<zds::Table> listing(int n)
{
    std::vector<QStringList> rows;
    for (int i = 0; i < n; ++i)
        rows.push_back({QStringLiteral("L%1").arg(i + 1, 5, 10, QLatin1Char('0'))});
    // Rows 200 and 2000 get a name in place of their code, so n must be at least 2000, and L00200
    // and L02000 are printed nowhere. One name has accents and mixed case and the other has
    // neither, so a single search text has to match both.
    rows[199][0] = QStringLiteral("Loja Estação Centro");
    rows[1999][0] = QStringLiteral("ESTACAO Norte");
    return reptest::table("cdsLista", {"CODIGO"}, rows);
}

const QString kListing = QStringLiteral(
    "<report title=\"Lista\"><table source=\"dts\"><column title=\"Código\" field=\"CODIGO\"/></table></report>");

QString textOf(const zrep::Report& r, const TextMatch& m)
{
    return m.valid() ? r.pageTexts(m.page).value(m.text) : QString();
}

// Where a text is printed: its first page and index, invalid when nowhere.
TextMatch whereIs(const zrep::Report& r, const QString& text)
{
    // Compares whole texts exactly, without ReportSearch, so it can serve as the reference for
    // what the search should return. It sees only the pages laid out so far, which is why the
    // stepwise tests call it on the whole report.
    for (int p = 0; p < r.pageCount(); ++p)
        if (const int i = int(r.pageTexts(p).indexOf(text)); i >= 0)
            return {p, i};
    return {};
}

class ReportSearchFixture : public ::testing::Test {
protected:
    // Members are initialised in the order of declaration, and each needs the ones before it: the
    // report reads the table, and the two matches are looked up in the report.
    std::unique_ptr<zds::Table> rows = listing(3000);
    zrep::Report report {reptest::layout(kListing), reptest::context({{"dts", rows.get()}})};
    TextMatch first = whereIs(report, QStringLiteral("Loja Estação Centro"));
    TextMatch second = whereIs(report, QStringLiteral("ESTACAO Norte"));
};

enum class From { Start, First, Second };

struct FindCase {
    // Becomes the last part of the gtest name, so it must be unique in the suite and made of
    // letters, digits or underscores.
    const char* name;
    const char* text;
    From from;
    bool forward;
    const char* expected;   // the text found; "" for none
};

class ReportSearchFind : public ReportSearchFixture, public ::testing::WithParamInterface<FindCase> {};

TEST_P(ReportSearchFind, FindsInReadingOrderWrappingRoundOnce)
{
    // If a match stood on the first page, or both shared a page, the cases would no longer prove
    // that the search crosses pages.
    ASSERT_GT(first.page, 0) << "the fixture puts no match on the first page";
    ASSERT_GT(second.page, first.page);
    const FindCase& c = GetParam();
    // Index -1 on page 0 lies before the first text, so a forward search can still find text 0,
    // and a backward search has nothing left and wraps to the end.
    const TextMatch from = c.from == From::Start ? TextMatch {0, -1} : c.from == From::First ? first : second;
    zrep::ReportSearch search(report);
    const TextMatch m = search.find(QString::fromUtf8(c.text), from, c.forward);
    EXPECT_EQ(textOf(report, m), QString::fromUtf8(c.expected));
    // The position is compared as well as the text. For an absent text there is no position to
    // compare, and the empty string above already covers it.
    if (*c.expected) {
        EXPECT_EQ(m, textOf(report, m) == "ESTACAO Norte" ? second : first);
    }
}

// The search for "norte" from its only match shows the limit of the wrap: it goes round the whole
// report, comes back to where it started and returns that same match.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReportSearchFind,
    ::testing::Values(
        FindCase {"ForwardFromTheStartFindsTheFirst", "estacao", From::Start, true, "Loja Estação Centro"},
        FindCase {"NextAfterTheFirstIsTheSecond", "estacao", From::First, true, "ESTACAO Norte"},
        FindCase {"NextAfterTheLastWrapsToTheFirst", "estacao", From::Second, true, "Loja Estação Centro"},
        FindCase {"BackwardFromTheStartWrapsToTheLast", "estacao", From::Start, false, "ESTACAO Norte"},
        FindCase {"PreviousBeforeTheSecondIsTheFirst", "estacao", From::Second, false, "Loja Estação Centro"},
        FindCase {"AccentsAndCaseAside", "ESTAÇÃO norte", From::Start, true, "ESTACAO Norte"},
        FindCase {"TheOnlyMatchIsFoundAgainFromItself", "norte", From::Second, true, "ESTACAO Norte"},
        FindCase {"AnAbsentTextMatchesNothing", "inexistente", From::First, true, ""},
        FindCase {"ABlankTextMatchesNothing", "   ", From::Start, true, ""}),
    [](const ::testing::TestParamInfo<FindCase>& i) { return std::string(i.param.name); });

TEST_F(ReportSearchFixture, TheMatchsBoxIsWhereItsPagePrintsIt)
{
    zrep::ReportSearch search(report);
    const TextMatch m = search.find(QStringLiteral("L02500"), {0, -1}, true);
    ASSERT_TRUE(m.valid());
    // The boxes share their index with pageTexts(), so the match's text index selects its box
    // directly.
    const std::vector<zrep::TextBox> boxes = report.pageTextBoxes(m.page);
    ASSERT_LT(size_t(m.text), boxes.size());
    EXPECT_EQ(boxes[size_t(m.text)].text, QStringLiteral("L02500"));
    EXPECT_EQ(search.box(m), boxes[size_t(m.text)].mm);
    EXPECT_GT(search.box(m).width(), 0);
}

// The same rows are laid out twice: whole is complete after construction and tells where each text
// belongs, while steps starts with one page and is the report being searched.
class ReportSearchWhileLaidOut : public ::testing::Test {
protected:
    std::unique_ptr<zds::Table> rows = listing(60000);
    zrep::Report whole {reptest::layout(kListing), reptest::context({{"dts", rows.get()}})};
    zrep::Report steps {reptest::layout(kListing), reptest::context({{"dts", rows.get()}}), zrep::Paging::Stepwise};
};

TEST_F(ReportSearchWhileLaidOut, PagesAreLaidOutAsTheSearchReachesThem)
{
    ASSERT_EQ(steps.pageCount(), 1);
    zrep::ReportSearch search(steps);
    const TextMatch m = search.find(QStringLiteral("l15000"), {0, -1}, true);
    EXPECT_EQ(m, whereIs(whole, QStringLiteral("L15000")));
    // The matched page must itself be laid out, so the count has to exceed its zero-based index.
    EXPECT_GT(steps.pageCount(), m.page);
    EXPECT_FALSE(steps.paginated()) << "laid out only as far as the match";
}

TEST_F(ReportSearchWhileLaidOut, BackwardRoundTheEndLaysOutEveryPage)
{
    zrep::ReportSearch search(steps);
    // Going backwards from before the first text wraps at once to the last page, which exists only
    // after the layout is complete.
    const TextMatch m = search.find(QStringLiteral("L60000"), {0, -1}, false);
    EXPECT_TRUE(steps.paginated());
    EXPECT_EQ(m, whereIs(whole, QStringLiteral("L60000")));
    EXPECT_EQ(m.page, whole.pageCount() - 1);
}

TEST_F(ReportSearchWhileLaidOut, AStopEndsTheSearchWithoutAMatch)
{
    zrep::ReportSearch search(steps);
    int calls = 0;
    // The callback returns true twice and false on the third call, so a count of exactly 3 shows
    // that the search stopped at the first false and did not ask again.
    const TextMatch m = search.find(QStringLiteral("L60000"), {0, -1}, true, [&](int, int) { return ++calls < 3; });
    EXPECT_FALSE(m.valid());
    EXPECT_EQ(calls, 3);
    EXPECT_FALSE(steps.paginated());
}

TEST_F(ReportSearchWhileLaidOut, FootersAreFoundWithTheirCountOnceItIsKnown)
{
    zrep::ReportSearch search(steps);
    // Looking for what is nowhere goes through every page: the first ones were read while
    // their footers still said "de …".
    EXPECT_FALSE(search.find(QStringLiteral("inexistente"), {0, -1}, true).valid());
    ASSERT_TRUE(steps.paginated());
    const QString footer = QStringLiteral("Página 1 de %1").arg(whole.pageCount());
    ASSERT_TRUE(whereIs(whole, footer).valid());
    // Were the search still using the text read on the first pass, "Página 1 de …" would not match
    // the footer that now carries the count.
    EXPECT_EQ(search.find(footer, {0, -1}, true), whereIs(whole, footer));
}

}   // namespace
