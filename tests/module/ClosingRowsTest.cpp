// The approval screen's row rules on a closings table, without widgets: mark, release with
// the operator's stamp, mark all, the stored "N".
#include "data/ClosingRows.h"

#include "dataset/Table.h"
#include "layouts/Layouts.h"

#include <gtest/gtest.h>

namespace {

// One closing per row: status, mark (null when empty), release, releasing operator.
struct Row {
    const char* status;
    const char* mark;
    const char* release;
    const char* oper;
};

// The rows are posted and then merged into the base data, so changeCount() starts at 0 and a test
// counts only the changes it makes itself. The table is left on its first row, which is the one
// the toggles act on.
void fill(zds::Table& t, std::initializer_list<Row> rows)
{
    t.setFieldDefs(zel::data::layouts::cdsReducaoZ());
    t.createDataSet();
    int i = 0;
    for (const Row& r : rows) {
        t.append();
        t.setValue(QStringLiteral("CDFILIAL"), QStringLiteral("0001"));
        // The register number counts up from 1, so the rows of one table differ in CDCAIXA ("1",
        // "2", "3") while they share branch "0001".
        t.setValue(QStringLiteral("CDCAIXA"), QString::number(++i));
        t.setValue(QStringLiteral("IDSTATUS"), QString::fromLatin1(r.status));
        // The first character decides, so a row without a mark must pass "" and not a null
        // pointer.
        if (*r.mark)
            t.setValue(QStringLiteral("STMARCADO"), QString::fromLatin1(r.mark));
        t.setValue(QStringLiteral("IDLIBERAPROV"), QString::fromLatin1(r.release));
        t.setValue(QStringLiteral("CDOPERLIBERCUPOM"), QString::fromLatin1(r.oper));
        t.post();
    }
    t.mergeChangeLog();
    t.first();
}

struct ReleaseCase {
    const char* name;
    Row before;
    bool pending;          // what toggleRelease answers
    const char* release;   // after
    const char* oper;
};

class ToggleRelease : public ::testing::TestWithParam<ReleaseCase> {};

TEST_P(ToggleRelease, FlipsOnlyAPendingClosingsReleaseAndStampsTheOperator)
{
    const ReleaseCase& c = GetParam();
    zds::Table t;
    fill(t, {c.before});
    EXPECT_EQ(zel::data::toggleRelease(t, QStringLiteral("OPER07")), c.pending);
    EXPECT_EQ(t.asString(QStringLiteral("IDLIBERAPROV")), QString::fromLatin1(c.release));
    EXPECT_EQ(t.asString(QStringLiteral("CDOPERLIBERCUPOM")), QString::fromLatin1(c.oper));
    // The release and the operator's stamp change in one post and count as one changed row. "N" to
    // "S" expects 1, while "X" staying "X" expects 0, so a row that is left alone must not enter
    // the change log.
    EXPECT_EQ(t.changeCount(), QLatin1String(c.release) != QLatin1String(c.before.release) ? 1 : 0);
}

// The answer tells whether the closing is pending, not whether anything changed: status "P" with
// release "X" answers true and keeps both fields. Taking a release back also clears the stamp,
// here from "OPER01" to "".
INSTANTIATE_TEST_SUITE_P(
    Cases, ToggleRelease,
    ::testing::Values(ReleaseCase{"PendingUnreleasedIsReleasedByTheOperator", {"P", "N", "N", ""}, true, "S", "OPER07"},
                      ReleaseCase{"PendingReleasedIsTakenBack", {"P", "N", "S", "OPER01"}, true, "N", ""},
                      ReleaseCase{"PendingWithAnotherValueStays", {"P", "N", "X", "OPER01"}, true, "X", "OPER01"},
                      ReleaseCase{"ApprovedStays", {"A", "N", "S", "OPER01"}, false, "S", "OPER01"},
                      ReleaseCase{"WithErrorStays", {"E", "N", "N", ""}, false, "N", ""}),
    [](const ::testing::TestParamInfo<ReleaseCase>& info) { return std::string(info.param.name); });

TEST(ClosingRows, ToggleMarkFlipsSAndNOnlyAndPostsIt)
{
    zds::Table t;
    fill(t, {{"A", "N", "S", ""}, {"P", "S", "N", ""}, {"P", "X", "N", ""}});
    EXPECT_TRUE(zel::data::toggleMark(t));
    EXPECT_EQ(t.asString(QStringLiteral("STMARCADO")), "S");
    // Browse shows that toggleMark has posted the row itself, so the caller has no edit to finish
    // before moving on.
    EXPECT_EQ(t.state(), zds::Table::State::Browse);
    t.next();
    EXPECT_TRUE(zel::data::toggleMark(t));
    EXPECT_EQ(t.asString(QStringLiteral("STMARCADO")), "N");
    t.next();
    EXPECT_FALSE(zel::data::toggleMark(t));
    EXPECT_EQ(t.asString(QStringLiteral("STMARCADO")), "X");
    // Two of the three rows were flipped; the row marked "X" adds nothing to the count.
    EXPECT_EQ(t.changeCount(), 2);
}

TEST(ClosingRows, MarkAllMarksEveryClosingWhateverItsStatusAndLeavesTheFirstCurrent)
{
    zds::Table t;
    fill(t, {{"A", "N", "S", ""}, {"P", "S", "N", ""}, {"E", "N", "N", ""}});
    // Starting on the last row makes the recNo() check below meaningful, because fill leaves the
    // first row current.
    t.last();
    const int mark = t.indexOf(QStringLiteral("STMARCADO"));
    zel::data::markAll(t, mark, true);
    EXPECT_EQ(t.recNo(), 0);
    for (int i = 0; i < t.recordCount(); ++i)
        EXPECT_EQ(t.valueAt(i, mark).toString(), "S") << i;
    zel::data::markAll(t, mark, false);
    for (int i = 0; i < t.recordCount(); ++i)
        EXPECT_EQ(t.valueAt(i, mark).toString(), "N") << i;
}

TEST(ClosingRows, AClosingWithoutAMarkGetsNStored)
{
    zds::Table t;
    fill(t, {{"P", "", "N", ""}, {"P", "S", "N", ""}});
    zel::data::storeMissingMark(t);
    EXPECT_EQ(t.asString(QStringLiteral("STMARCADO")), "N");
    EXPECT_EQ(t.changeCount(), 1);
    t.next();
    zel::data::storeMissingMark(t);
    EXPECT_EQ(t.asString(QStringLiteral("STMARCADO")), "S");
    // Still the one change from the first row: a mark that is already stored is not written again.
    EXPECT_EQ(t.changeCount(), 1);
}

} // namespace
