// Filter expressions and the record filter: grammar, precedence, exact comparison, nulls,
// errors with their position, and what filtering changes (navigation) and does not (packet).
#include "TestTables.h"

#include <gtest/gtest.h>

using namespace zds;
using namespace zds::testing;

namespace {

// Rows: branch, register, status, mark. Row 5 has a null mark.
class FilterTest : public ::testing::Test {
protected:
    // The rows are laid out so that a status and a mark combine in different ways; the expected
    // lists below are worked out from these seven. Nothing is pending after the fill.
    void SetUp() override
    {
        fillClosings(t, {
                            {"0001", "001", "P", "S"}, // 0
                            {"0001", "002", "A", "S"}, // 1
                            {"0001", "003", "E", "S"}, // 2
                            {"0002", "001", "P", "N"}, // 3
                            {"0002", "002", "A", "N"}, // 4
                            {"0002", "003", "P", QVariant()}, // 5 null mark
                            {"0003", "001", "p", "s"}, // 6 lower case codes
                        });
    }
    // Physical rows seen through the filter, by their branch+register.
    std::vector<QString> visibleRows()
    {
        // Walks with first and next, so it moves the cursor and leaves it at the end. A test that
        // checks the position must do so before calling this.
        std::vector<QString> out;
        for (t.first(); !t.eof(); t.next())
            out.push_back(t.asString("CDFILIAL") + "/" + t.asString("CDCAIXA"));
        return out;
    }
    // The filter stays on afterwards, so from the second call on the new expression takes effect
    // inside setFilter and the switch changes nothing.
    std::vector<QString> with(const QString& expr)
    {
        t.setFilter(expr);
        t.setFiltered(true);
        return visibleRows();
    }
    Table t{"cdsFiltro"};
};

} // namespace

TEST_F(FilterTest, ExpressionsOfTheCommands)
{
    // Several expressions have no blank between a literal and AND, and the closing quote must be
    // enough to end it. For STMARCADO='N' OR IDSTATUS='P' the mark gives rows 3 and 4, the status
    // 0, 3 and 5.
    struct Case {
        const char* expr;
        std::vector<QString> rows;
    } cases[] = {
        {"STMARCADO ='S'", {"0001/001", "0001/002", "0001/003"}},
        {"STMARCADO ='S'AND IDSTATUS ='P'", {"0001/001"}},
        {"STMARCADO ='S'AND (IDSTATUS ='A' OR IDSTATUS='E')", {"0001/002", "0001/003"}},
        {"IDSTATUS ='P'", {"0001/001", "0002/001", "0002/003"}},
        {"IDSTATUS='X'", {}},
        // two columns joined by OR; a null mark passes through its other side only
        {"STMARCADO='N' OR IDSTATUS='P'", {"0001/001", "0002/001", "0002/002", "0002/003"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(with(c.expr), c.rows) << c.expr;
}

TEST_F(FilterTest, AndBindsTighterThanOrAndParenthesesGroup)
{
    // Without parentheses: (mark S and status A) or status E  -> rows 1 and 2.
    EXPECT_EQ(with("STMARCADO='S' AND IDSTATUS='A' OR IDSTATUS='E'"),
              (std::vector<QString>{"0001/002", "0001/003"}));
    // OR first: status A or E, then not-S marks fall away only with parentheses on the right.
    EXPECT_EQ(with("IDSTATUS='E' OR IDSTATUS='A' AND STMARCADO='N'"),
              (std::vector<QString>{"0001/003", "0002/002"}));
    // Same conditions, grouped. The OR gives rows 1, 2 and 4, and the mark N then leaves row 4.
    // Ungrouped, row 2 passed on its status alone.
    EXPECT_EQ(with("(IDSTATUS='E' OR IDSTATUS='A') AND STMARCADO='N'"), (std::vector<QString>{"0002/002"}));
    EXPECT_EQ(with("((CDFILIAL='0002'))AND(CDCAIXA='001'OR CDCAIXA='003')"),
              (std::vector<QString>{"0002/001", "0002/003"}));
}

TEST_F(FilterTest, ComparisonIsExactAndNullEqualsNothing)
{
    EXPECT_EQ(with("IDSTATUS='p'"), (std::vector<QString>{"0003/001"})) << "case counts";
    EXPECT_EQ(with("CDFILIAL='0001 '"), std::vector<QString>{}) << "trailing blank counts";
    // A prefix would match the seven rows here, since each branch starts with 000, so the empty
    // result shows that the full length counts.
    EXPECT_EQ(with("CDFILIAL='000'"), std::vector<QString>{}) << "no prefix match";
    EXPECT_EQ(with("STMARCADO=''"), std::vector<QString>{}) << "null is not the empty text";
    EXPECT_EQ(with("STMARCADO ='S'AND IDSTATUS ='P'"), (std::vector<QString>{"0001/001"}))
        << "the null-mark pending row 0002/003 is not seen";
}

TEST_F(FilterTest, FilterAppliesOnlyWhileFilteredAndPacketCarriesEveryRow)
{
    t.setFilter("STMARCADO ='S'AND IDSTATUS ='P'");
    EXPECT_EQ(t.recordCount(), 7) << "expression set, filtering off";
    t.setFiltered(true);
    // Just row 0 has both S and P. Rows 3 and 5 are P without the mark.
    EXPECT_EQ(t.recordCount(), 1);
    EXPECT_FALSE(t.isEmpty());
    Table copy("cdsCopia");
    // The filter does not travel either: the copy shows the seven rows at once.
    copy.setData(t.data());
    EXPECT_EQ(copy.recordCount(), 7) << "the packet holds the filtered-out rows, the null mark too";
    t.setFilter("IDSTATUS='Z'");
    EXPECT_TRUE(t.isEmpty()) << "changing the expression while on applies at once";
    // An empty view has no current row, shown as -1, so callers must check isEmpty before they use
    // the position.
    EXPECT_EQ(t.recNo(), -1);
    t.setFiltered(false);
    EXPECT_EQ(t.recordCount(), 7);
    EXPECT_EQ(t.filter(), "IDSTATUS='Z'");
}

TEST_F(FilterTest, PositionsAndRandomAccessFollowTheFilter)
{
    // Stored rows 3, 4 and 5 become positions 0, 1 and 2, so position 2 is register 003 of branch
    // 0002.
    t.setFilter("CDFILIAL='0002'");
    t.setFiltered(true);
    const int reg = t.indexOf("CDCAIXA");
    ASSERT_EQ(t.recordCount(), 3);
    EXPECT_EQ(t.stringAt(0, reg), "001");
    EXPECT_EQ(t.valueAt(2, reg).toString(), "003");
    // The limit is the filtered count, 3, and not the seven rows stored.
    EXPECT_THROW(t.valueAt(3, reg), DatasetError);
    t.last();
    EXPECT_EQ(t.recNo(), 2);
}

TEST_F(FilterTest, MalformedExpressionsNameThePosition)
{
    // Positions count from 1. In STMARCADO 'S' the name takes 1 to 9 and the blank 10, so the
    // quote found instead of = is at 11. An unclosed literal is reported at its opening quote, and
    // an expression that ends too early one past its last character. The keywords are upper case,
    // so and is refused at 17.
    struct Case {
        const char* expr;
        int position;
    } cases[] = {
        {"STMARCADO 'S'", 11},
        {"STMARCADO = S", 13},
        {"STMARCADO = 'S", 13},
        {"(STMARCADO = 'S'", 17},
        {"STMARCADO = 'S')", 16},
        {"STMARCADO = 'S' and IDSTATUS = 'P'", 17},
        {"STMARCADO = 'S' AND", 20},
        {"STMARCADO == 'S'", 12},
        {"= 'S'", 1},
        {"STMARCADO = 'S' # 1", 17},
    };
    for (const Case& c : cases) {
        try {
            t.setFilter(c.expr);
            ADD_FAILURE() << "accepted: " << c.expr;
        } catch (const DatasetError& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find("posição " + std::to_string(c.position)), std::string::npos)
                << c.expr << " -> " << what;
        }
    }
}

TEST_F(FilterTest, RefusedExpressionLeavesTheFilterAsItWas)
{
    t.setFilter("IDSTATUS='A'");
    t.setFiltered(true);
    // The new text must be parsed in full before it replaces the old one. Here the fault is at the
    // very end, after a valid comparison, and the two rows with status A must still be in view.
    EXPECT_THROW(t.setFilter("IDSTATUS='A' OR"), DatasetError);
    EXPECT_EQ(t.filter(), "IDSTATUS='A'");
    EXPECT_EQ(t.recordCount(), 2);
}

TEST_F(FilterTest, QuotesInsideLiteralsAndEmptyExpression)
{
    // The table opens on row 0, so this changes the branch of 0001/001. In a literal a quote is
    // written twice, and the expression below looks for O'B.
    t.edit();
    t.setValue("CDFILIAL", "O'B");
    t.post();
    EXPECT_EQ(with("CDFILIAL='O''B'"), (std::vector<QString>{"O'B/001"}));
    EXPECT_EQ(with("").size(), 7u) << "an empty expression lets every row through";
}

TEST_F(FilterTest, PostedRowLeavesTheViewWhenItNoLongerMatches)
{
    t.setFilter("STMARCADO='S'");
    t.setFiltered(true);
    ASSERT_EQ(t.recordCount(), 3);
    t.moveTo(1);
    t.edit();
    t.setValue("STMARCADO", "N");
    t.post();
    EXPECT_EQ(t.recordCount(), 2);
    // Row 1 leaves the view, and row 2 moves up from position 2 to 1, where the cursor is. A loop
    // that posts under a filter must not call next after such a post, or it would skip this row.
    EXPECT_EQ(t.asString("CDCAIXA"), "003") << "the cursor moves on to the next row";
    t.append();
    t.setValue("STMARCADO", "S");
    t.setValue("CDFILIAL", "0009");
    t.post();
    EXPECT_EQ(t.recordCount(), 3) << "an inserted matching row stays";
}

// The filter is bound to the storage once and kept for the checks of later posts; a text the
// column did not hold when it was bound must still match once a post brings it.
TEST_F(FilterTest, PostedRowWithATextNewToTheColumnIsCheckedAgainstTheLiteral)
{
    // No row has the mark X at this point, so the three visible rows come from the S side.
    t.setFilter("STMARCADO='X' OR STMARCADO='S'");
    t.setFiltered(true);
    ASSERT_EQ(t.recordCount(), 3);
    t.append();
    t.setValue("STMARCADO", "X");
    t.setValue("CDFILIAL", "0009");
    t.post();
    EXPECT_EQ(t.recordCount(), 4) << "'X' was no text of the column when the filter was bound";
    t.edit();
    t.setValue("STMARCADO", "Y");
    t.post();
    EXPECT_EQ(t.recordCount(), 3) << "a text that matches neither literal leaves the view";
    // A new expression after the row was posted has to find Y, a text that entered the column
    // later than the first filter.
    t.setFiltered(false);
    t.setFilter("STMARCADO='Y'");
    t.setFiltered(true);
    // The appended row was given no register, so its label ends after the slash.
    EXPECT_EQ(visibleRows(), std::vector<QString>{"0009/"});
}

TEST_F(FilterTest, RecordFilterReadsTheRowBeingTested)
{
    int calls = 0;
    t.onFilterRecord = [&](const Table& tb) {
        ++calls;
        return tb.asString("CDCAIXA") == "001";
    };
    EXPECT_EQ(t.recordCount(), 7) << "not applied while filtering is off";
    t.setFiltered(true);
    EXPECT_EQ(visibleRows(), (std::vector<QString>{"0001/001", "0002/001", "0003/001"}));
    // One call for each stored row when filtering is switched on. Walking the view afterwards does
    // not call it again, so a costly callback is paid per filtering and not per move.
    EXPECT_EQ(calls, 7);
    // Together with an expression: both must hold.
    t.setFilter("STMARCADO='S'");
    // The expression leaves rows 0, 1 and 2, and of these the callback accepts the one with
    // register 001.
    EXPECT_EQ(visibleRows(), (std::vector<QString>{"0001/001"}));
    // Changing the callback's inputs takes effect on refilter (or off and on).
    QString wanted = "002";
    t.setFilter("");
    // The new callback needs refilter to take effect, because assigning it does not re-test the
    // rows. Register 002 is found in rows 1 and 4.
    t.onFilterRecord = [&](const Table& tb) { return tb.asString("CDCAIXA") == wanted; };
    t.refilter();
    EXPECT_EQ(t.recordCount(), 2);
    wanted = "003";
    // Changing wanted goes unnoticed by the table, so the view is rebuilt by switching off and on.
    // Rows 2 and 5 have register 003.
    t.setFiltered(false);
    t.setFiltered(true);
    EXPECT_EQ(t.recordCount(), 2);
    EXPECT_EQ(t.asString("CDCAIXA"), "003");
}

TEST_F(FilterTest, RecordFilterCannotWrite)
{
    // The callback gets a const table, so the cast is needed to try a write at all. The refusal is
    // made at run time, and the exception leaves through setFiltered, which is what runs the
    // callback.
    t.onFilterRecord = [](const Table& tb) {
        const_cast<Table&>(tb).setValue("CDFILIAL", "x");
        return true;
    };
    EXPECT_THROW(t.setFiltered(true), DatasetError);
}

TEST_F(FilterTest, FilterOverOtherFieldTypes)
{
    Table x("cdsTipos");
    x.setFieldDefs({field("F", FieldType::Float), field("B", FieldType::Boolean), field("D", FieldType::DateTime)});
    x.createDataSet();
    addRow(x, {{"F", 1.5}, {"B", true}, {"D", wall(2026, 1, 2)}});
    addRow(x, {{"F", 2.0}, {"B", false}, {"D", wall(2026, 1, 2, 10)}});
    addRow(x, {});
    // Literals are quoted for any field type and read as that type: '1.5' as a number, the other
    // as a date-time. The first row passes on F and the second on D, while the row of nulls passes
    // on neither.
    x.setFilter("F='1.5' OR D='2026-01-02T10:00:00.000'");
    x.setFiltered(true);
    EXPECT_EQ(x.recordCount(), 2);
    // The null in the third row is not taken as false, so one row remains.
    x.setFilter("B='False'");
    EXPECT_EQ(x.recordCount(), 1);
    // A literal that cannot be read as the field's type is refused when the expression is set, not
    // when rows are tested.
    EXPECT_THROW(x.setFilter("F='abc'"), DatasetError);
}

TEST_F(FilterTest, FilterSwitchMovesToTheFirstRowAndScrolls)
{
    int scrolls = 0;
    t.afterScroll = [&](Table&) { ++scrolls; };
    t.moveTo(4);
    // Moving to row 4 scrolled as well; the counter starts again so that it holds the filter's
    // events alone.
    scrolls = 0;
    t.setFilter("CDFILIAL='0002'");
    t.setFiltered(true);
    EXPECT_EQ(t.recNo(), 0);
    EXPECT_EQ(t.asString("CDCAIXA"), "001");
    // Setting the expression while filtering is off scrolls nothing; the switch scrolls once, even
    // though position 0 is now stored row 3.
    EXPECT_EQ(scrolls, 1);
}

TEST(FilterDistinctTexts, ColumnsOfMostlyDistinctTextsStillCompareExactly)
{
    // Receipt numbers: nearly every row distinct, so the column stops sharing equal texts;
    // equal texts then sit under several ids and the filter must still find them all.
    Table t("cdsRecibos");
    t.setFieldDefs({field("NRPRIMCFREDZ", FieldType::String, 10), field("CDFILIAL", FieldType::String, 4)});
    t.createDataSet();
    // DUP falls on 0, 1000, 2000 and so on up to 19000, twenty rows. The others carry their own
    // number, which is what makes the column mostly distinct.
    for (int i = 0; i < 20000; ++i) {
        t.append();
        t.setValue("NRPRIMCFREDZ", i % 1000 == 0 ? QString("DUP") : QString::number(i).rightJustified(10, '0'));
        t.setValue("CDFILIAL", i % 2 ? "0001" : "0002");
        t.post();
    }
    t.mergeChangeLog();
    // Filled by a load instead of by single posts, so both ways of building the column are put
    // through the same filters.
    Table loaded("cdsCarregada");
    loaded.setData(t.data());
    for (Table* x : {&t, &loaded}) {
        x->setFilter("NRPRIMCFREDZ='DUP'");
        x->setFiltered(true);
        EXPECT_EQ(x->recordCount(), 20);
        // Neither number is a multiple of 1000, so both rows kept their own text. The filter is
        // already on, so this applies at once.
        x->setFilter("NRPRIMCFREDZ='0000012345' OR NRPRIMCFREDZ='0000019999'");
        EXPECT_EQ(x->recordCount(), 2);
        x->setFilter("NRPRIMCFREDZ='DUP' AND CDFILIAL='0002'");
        EXPECT_EQ(x->recordCount(), 20) << "i % 1000 == 0 rows are even";
        x->setFilter("NRPRIMCFREDZ='0000012345'");
        ASSERT_EQ(x->recordCount(), 1);
        // Edits a field the expression does not use. The post still tests the row again, and it
        // must be found to match by its unchanged receipt number.
        x->edit();
        x->setValue("CDFILIAL", "0003");
        x->post();
        EXPECT_EQ(x->recordCount(), 1) << "a posted row is re-tested by its bytes";
        x->setFilter("NRPRIMCFREDZ='nada'");
        EXPECT_TRUE(x->isEmpty());
    }
    // The loaded table now has a filter that hides its rows and one pending change. Its packet
    // must still be complete, so a table loaded from it writes the same bytes.
    EXPECT_EQ(loaded.data(), [&] {
        Table again("again");
        again.setData(loaded.data());
        return again.data();
    }());
}
