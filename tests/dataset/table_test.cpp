// Table: lifecycle, navigation, editing, field access, calculated fields, hooks, events and
// observers.
#include "TestTables.h"

#include <gtest/gtest.h>

#include <QLocale>

using namespace zds;
using namespace zds::testing;

namespace {

// Turns notifications into texts in order of arrival, so a test can compare the whole sequence and
// also catch an extra or repeated one.
struct Recorder : TableObserver {
    std::vector<std::string> events;
    void tableReset() override { events.push_back("reset"); }
    void currentChanged(int o, int n) override { events.push_back("current " + std::to_string(o) + "->" + std::to_string(n)); }
    void rowChanged(int pos) override { events.push_back("row " + std::to_string(pos)); }
    void dataChanged() override { events.push_back("data"); }
    void stateChanged() override { events.push_back("state"); }
};

// Gives the tests an open table of three rows, with the cursor on the first and an empty change
// log; several tests count changes from zero.
class TableTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The values are CDFILIAL, CDCAIXA, IDSTATUS and STMARCADO. The tests rely on the
        // differences: the null mark in row 0, the "A" status in row 1, and the code 001 that
        // appears twice.
        fillClosings(t, {{"0001", "001", "P", QVariant()}, {"0001", "002", "A", "S"}, {"0002", "001", "E", "N"}});
    }
    Table t{"cdsTeste"};
};

} // namespace

// Setting the layout doesn't open the table. Questions about its size are answered as for an empty
// table, but reading, moving and editing throw.
TEST(TableLifecycle, ClosedTableRefusesAccessAndReportsEmpty)
{
    Table t("cdsFechada");
    t.setFieldDefs(smallLayout());
    EXPECT_FALSE(t.active());
    EXPECT_TRUE(t.isEmpty());
    EXPECT_EQ(t.recordCount(), 0);
    EXPECT_EQ(t.state(), Table::State::Inactive);
    EXPECT_THROW(t.value("CDFILIAL"), DatasetError);
    EXPECT_THROW(t.first(), DatasetError);
    EXPECT_THROW(t.edit(), DatasetError);
}

TEST(TableLifecycle, CreateOpenCloseEmpty)
{
    Table t("cdsCiclo");
    EXPECT_THROW(t.createDataSet(), DatasetError) << "no fields";
    t.setFieldDefs(smallLayout());
    // With a layout set, open() is enough to get an active, empty table; createDataSet() isn't
    // needed first.
    t.open();
    EXPECT_TRUE(t.active());
    EXPECT_TRUE(t.isEmpty());
    // Without rows there is no current row, so the position is -1 and both ends are reported at
    // once.
    EXPECT_EQ(t.recNo(), -1);
    EXPECT_TRUE(t.eof());
    EXPECT_TRUE(t.bof());
    addRow(t, {{"CDFILIAL", "0001"}});
    addRow(t, {{"CDFILIAL", "0002"}});
    EXPECT_EQ(t.recordCount(), 2);
    EXPECT_THROW(t.setFieldDefs(smallLayout()), DatasetError) << "layout only while closed";
    // Unlike close(), this keeps the table active. The log goes with the rows: two inserts were
    // pending, and the count is 0 afterwards.
    t.emptyDataSet();
    EXPECT_TRUE(t.active());
    EXPECT_TRUE(t.isEmpty());
    EXPECT_EQ(t.changeCount(), 0);
    addRow(t, {{"CDFILIAL", "0003"}});
    t.close();
    EXPECT_FALSE(t.active());
    t.open();
    EXPECT_TRUE(t.isEmpty()) << "closing drops the rows";
}

TEST(TableLifecycle, DuplicateFieldNamesRefusedAndOldLayoutKept)
{
    Table t("cdsDup");
    t.setFieldDefs(smallLayout());
    // The new list has to be checked before the old one is given up, or the refusal would leave
    // the table with a broken layout.
    EXPECT_THROW(t.setFieldDefs({field("A", FieldType::String, 1), field("A", FieldType::Float)}), DatasetError);
    EXPECT_EQ(t.fieldCount(), int(smallLayout().size()));
    // The lookup by name must survive as well, not just the list of fields.
    EXPECT_EQ(t.fieldIndex("CDCAIXA"), 1);
}

TEST_F(TableTest, NavigationAndEofBof)
{
    EXPECT_EQ(t.recNo(), 0);
    EXPECT_TRUE(t.bof());
    EXPECT_FALSE(t.eof());
    std::vector<QString> seen;
    // The usual walk over a table. It ends because next() on the last row sets eof, yet the cursor
    // stays on that row, so after the loop there is still a current row 2.
    for (t.first(); !t.eof(); t.next())
        seen.push_back(t.asString("CDCAIXA") + t.asString("IDSTATUS"));
    EXPECT_EQ(seen, (std::vector<QString>{"001P", "002A", "001E"}));
    EXPECT_EQ(t.recNo(), 2) << "next at the last row sets eof without moving";
    // last() sets eof as well, so a loop that tests eof would not run at all from here. prior()
    // then steps back to row 1.
    t.last();
    EXPECT_TRUE(t.eof());
    t.prior();
    EXPECT_EQ(t.recNo(), 1);
    t.prior();
    // The first prior() reached row 0. This one has nowhere to go and reports bof without moving.
    t.prior();
    EXPECT_TRUE(t.bof());
    EXPECT_EQ(t.recNo(), 0);
    // Out of range positions are brought to the nearest row: 99 becomes 2 and -5 becomes 0.
    t.moveTo(99);
    EXPECT_EQ(t.recNo(), 2) << "moveTo clamps";
    t.moveTo(-5);
    EXPECT_EQ(t.recNo(), 0);
}

TEST_F(TableTest, MissingFieldIsAnErrorNamingIt)
{
    try {
        t.value("NAOEXISTE");
        FAIL() << "no error";
    } catch (const DatasetError& e) {
        EXPECT_NE(std::string(e.what()).find("NAOEXISTE"), std::string::npos) << e.what();
    }
    // fieldIndex() is the way to ask whether a field exists; indexOf() and fieldDef() take its
    // existence for granted and throw.
    EXPECT_EQ(t.fieldIndex("NAOEXISTE"), -1);
    EXPECT_THROW(t.indexOf("NAOEXISTE"), DatasetError);
    EXPECT_THROW(t.fieldDef("NAOEXISTE"), DatasetError);
    // The names in a filter are checked when it is set, so a misspelt one doesn't wait for a row
    // to be tested.
    EXPECT_THROW(t.setFilter("NAOEXISTE = 'x'"), DatasetError);
    EXPECT_THROW(t.valueAt(0, 99), DatasetError);
    EXPECT_THROW(t.valueAt(7, 0), DatasetError) << "row out of range";
}

TEST_F(TableTest, EditPostAndCancel)
{
    t.moveTo(1);
    EXPECT_THROW(t.setValue("STMARCADO", "N"), DatasetError) << "browse state";
    t.edit();
    EXPECT_EQ(t.state(), Table::State::Edit);
    t.setValue("STMARCADO", "N");
    EXPECT_EQ(t.asString("STMARCADO"), "N") << "the edit buffer is read back";
    // Access by row number sees the edit buffer too when it hits the row being edited, so a grid
    // shows the same value as the form.
    EXPECT_EQ(t.valueAt(1, t.indexOf("STMARCADO")).toString(), "N");
    t.cancel();
    EXPECT_EQ(t.state(), Table::State::Browse);
    EXPECT_EQ(t.asString("STMARCADO"), "S");
    t.edit();
    t.setValue("STMARCADO", "N");
    t.post();
    EXPECT_EQ(t.asString("STMARCADO"), "N");
    // One entry, not two: the cancelled edit left nothing in the log.
    EXPECT_EQ(t.changeCount(), 1);
}

TEST_F(TableTest, MovingWhileEditingPostsFirst)
{
    t.edit();
    t.setValue("IDSTATUS", "A");
    // Moving away posts the pending edit by itself. The cursor is then on row 1, which is why the
    // result is read from row 0 by number.
    t.next();
    EXPECT_EQ(t.state(), Table::State::Browse);
    EXPECT_EQ(t.valueAt(0, t.indexOf("IDSTATUS")).toString(), "A");
}

TEST_F(TableTest, AppendAndCancelInsert)
{
    t.append();
    EXPECT_EQ(t.state(), Table::State::Insert);
    // The new row counts before it is posted: three rows become four, and the cursor stands on the
    // new one.
    EXPECT_EQ(t.recordCount(), 4);
    EXPECT_EQ(t.recNo(), 3);
    EXPECT_TRUE(t.isNull("CDFILIAL"));
    t.cancel();
    EXPECT_EQ(t.recordCount(), 3);
    EXPECT_EQ(t.changeCount(), 0);
    // The cursor was on row 0 before the append. Cancelling doesn't bring it back there but leaves
    // it on the last remaining row.
    EXPECT_EQ(t.recNo(), 2);
}

TEST(TableEditing, EditOnEmptyTableInserts)
{
    Table t("cdsVazia");
    t.setFieldDefs(smallLayout());
    t.createDataSet();
    // There is no row to edit, so edit() starts a new one and the caller can go on to setValue()
    // and post() as usual.
    t.edit();
    EXPECT_EQ(t.state(), Table::State::Insert);
    t.setValue("CDFILIAL", "0009");
    t.post();
    EXPECT_EQ(t.recordCount(), 1);
}

TEST(TableEditing, TextWritesAreCutToTheDeclaredWidth)
{
    Table t("cdsLargura");
    t.setFieldDefs({field("CODE", FieldType::String, 4), field("FREE", FieldType::String, 0),
                    field("MARK", FieldType::FixedString, 1)});
    t.createDataSet();
    addRow(t, {{"CODE", "ABCDEFG"}, {"FREE", QString(3000, 'x')}, {"MARK", "SN"}});
    EXPECT_EQ(t.asString("CODE"), "ABCD");
    EXPECT_EQ(t.asString("FREE").size(), 3000) << "width 0 does not cut";
    EXPECT_EQ(t.asString("MARK"), "S");
    // A character outside the BMP is never split into half a surrogate pair.
    t.edit();
    // The last character takes two UTF-16 units, so the text has five and the width is 4. A plain
    // cut would keep the first half of the pair; the whole character is dropped and three units
    // remain.
    t.setValue("CODE", QString::fromUtf8("abc\xF0\x9F\x98\x80"));
    t.post();
    EXPECT_EQ(t.asString("CODE"), "abc");
    t.edit();
    // A lone surrogate has no valid UTF-8 form. FREE has no width limit, so this shows a refusal
    // and not a cut.
    EXPECT_THROW(t.setValue("FREE", QString(QChar(0xD800))), DatasetError) << "half a character is refused";
    t.cancel();
}

TEST(TableEditing, ValuesAreConvertedToTheFieldType)
{
    Table t("cdsTipos");
    t.setFieldDefs({field("T", FieldType::String, 10), field("F", FieldType::Float),
                    field("DT", FieldType::DateTime), field("D", FieldType::Date),
                    field("B", FieldType::Boolean)});
    t.createDataSet();
    t.append();
    t.setValue("F", 3);
    t.setValue("T", 12);
    // A date alone becomes midnight in a datetime field; the next line goes the other way, and
    // 13:00 is dropped.
    t.setValue("DT", QDate(2026, 3, 1));
    t.setValue("D", wall(2026, 3, 2, 13, 0));
    t.setValue("B", "S");
    t.post();
    EXPECT_EQ(t.value("F").typeId(), QMetaType::Double);
    EXPECT_DOUBLE_EQ(t.asFloat("F"), 3.0);
    EXPECT_EQ(t.asString("T"), "12");
    EXPECT_EQ(t.asDateTime("DT"), wall(2026, 3, 1));
    EXPECT_EQ(t.value("D").toDate(), QDate(2026, 3, 2));
    EXPECT_TRUE(t.asBoolean("B"));
    t.edit();
    // A refused value leaves the table in editing, which is why four refusals in a row can be
    // followed by setNull() and post().
    EXPECT_THROW(t.setValue("F", "abc"), DatasetError);
    EXPECT_THROW(t.setValue("F", std::numeric_limits<double>::quiet_NaN()), DatasetError);
    EXPECT_THROW(t.setValue("DT", 12.5), DatasetError);
    EXPECT_THROW(t.setValue("D", QDate(10000, 1, 1)), DatasetError) << "a packet carries four-digit years";
    t.setNull("F");
    t.post();
    EXPECT_TRUE(t.isNull("F"));
    // The typed readers give 0 and an empty text for a null, so a caller who must tell null from
    // zero has to ask isNull().
    EXPECT_EQ(t.asFloat("F"), 0.0);
    EXPECT_EQ(t.asString("F"), "");
}

TEST(TableEditing, DateTimesKeepTheirWallClockWhateverTheZone)
{
    Table t("cdsRelogio");
    t.setFieldDefs({field("DT", FieldType::DateTime)});
    t.createDataSet();
    const QDateTime local(QDate(2026, 10, 18), QTime(0, 30), Qt::LocalTime);
    // The same clock reading at three hours behind UTC. Converting the instant would store 03:30;
    // the table must keep 00:30 as it was written.
    const QDateTime offset(QDate(2026, 10, 18), QTime(0, 30), Qt::OffsetFromUTC, -3 * 3600);
    addRow(t, {{"DT", local}});
    EXPECT_EQ(t.asDateTime("DT"), wall(2026, 10, 18, 0, 30));
    // UTC serves as a neutral carrier of the clock reading, so no zone rule can shift it later.
    EXPECT_EQ(t.asDateTime("DT").timeSpec(), Qt::UTC);
    t.edit();
    t.setValue("DT", offset);
    t.post();
    EXPECT_EQ(t.asDateTime("DT").date(), QDate(2026, 10, 18));
    EXPECT_EQ(t.asDateTime("DT").time(), QTime(0, 30));
}

TEST(TableCalc, CalculatedFieldIsComputedOnReadFromTheRowBeingCalculated)
{
    Table t("cdsCalc");
    auto defs = smallLayout();
    FieldDef calc = field("VRGTREDZINI", FieldType::Float);
    calc.calculated = true;
    defs.push_back(calc);
    t.setFieldDefs(defs);
    int calls = 0;
    // The hook reads and writes through the table as if the row being calculated were current.
    // Returning without an assignment leaves the field null, as for the second row, which has just
    // one operand.
    t.calcFields = [&](Table& tb) {
        ++calls;
        if (tb.isNull("VRGTREDZ") || tb.isNull("VRVENBRUREDZ"))
            return;
        tb.setValue("VRGTREDZINI", tb.asFloat("VRGTREDZ") - tb.asFloat("VRVENBRUREDZ"));
    };
    t.createDataSet();
    addRow(t, {{"VRGTREDZ", 1000.5}, {"VRVENBRUREDZ", 200.25}});
    addRow(t, {{"VRGTREDZ", 50.0}});
    const int f = t.indexOf("VRGTREDZINI");
    // The cursor is on the second row after the inserts, so the hook must be pointed at row 0 for
    // this read: 1000.5 - 200.25 = 800.25.
    EXPECT_DOUBLE_EQ(t.valueAt(0, f).toDouble(), 800.25);
    EXPECT_FALSE(t.valueAt(1, f).isValid()) << "null operand: stays null";
    t.first();
    EXPECT_DOUBLE_EQ(t.value("VRGTREDZINI").toDouble(), 800.25);
    EXPECT_EQ(t.recNo(), 0) << "random access does not move the cursor";
    // The exact number of calls is left open; how often a value is recalculated is up to the
    // table.
    EXPECT_GT(calls, 0);
    // While editing the calculation sees the edit buffer.
    t.edit();
    t.setValue("VRVENBRUREDZ", 0.5);
    // Uses the unposted operand: 1000.5 - 0.5 = 1000.
    EXPECT_DOUBLE_EQ(t.value("VRGTREDZINI").toDouble(), 1000.0);
    t.cancel();
    EXPECT_THROW({ t.edit(); t.setValue("VRGTREDZINI", 1.0); }, DatasetError)
        << "a calculated field takes a value only in the hook";
    // The refused assignment left the table in editing, so the edit has to be ended here.
    t.cancel();
    // Never travels in a packet.
    EXPECT_FALSE(t.data().contains("VRGTREDZINI"));
}

TEST(TableCalc, WithoutHookACalculatedFieldIsNull)
{
    Table t("cdsSemCalc");
    auto defs = smallLayout();
    FieldDef calc = field("X", FieldType::Float);
    calc.calculated = true;
    defs.push_back(calc);
    t.setFieldDefs(defs);
    t.createDataSet();
    addRow(t, {{"VRGTREDZ", 1.0}});
    EXPECT_TRUE(t.isNull("X"));
}

TEST_F(TableTest, GetTextHookStartsEmptyAndSeesTheRowDrawn)
{
    const int status = t.indexOf("IDSTATUS");
    // The text arrives empty, not filled with the stored value. A code the hook doesn't assign is
    // therefore shown blank, not as "P" or "E".
    t.setGetText("IDSTATUS", [](const Table& tb, int f, QString& text, bool) {
        EXPECT_TRUE(text.isEmpty());
        if (tb.value(f).toString() == "A")
            text = "Aprovado";
        // every other code: nothing assigned
    });
    EXPECT_EQ(t.displayTextAt(0, status), "");
    // The cursor is still on row 0, so the hook's tb.value(f) has to read the row being drawn, not
    // the current one.
    EXPECT_EQ(t.displayTextAt(1, status), "Aprovado");
    EXPECT_EQ(t.displayTextAt(2, status), "");
    t.moveTo(1);
    EXPECT_EQ(t.displayText("IDSTATUS"), "Aprovado");
    EXPECT_EQ(t.asString("IDSTATUS"), "A") << "asString ignores the hook";
}

TEST_F(TableTest, AfterScrollOnEveryNewCurrentRow)
{
    std::vector<int> rows;
    t.afterScroll = [&](Table& tb) { rows.push_back(tb.recNo()); };
    // first() fires even though the cursor is already on row 0, whereas moveTo() to the same row
    // does not. That gives 0, 1, 2 for the first three calls, nothing for the next two, then 1 and
    // 2.
    t.first();
    t.next();
    t.next();
    t.next(); // at the end: no move
    t.moveTo(2); // same row
    t.prior();
    t.last();
    EXPECT_EQ(rows, (std::vector<int>{0, 1, 2, 1, 2}));
}

TEST(TableEvents, AfterScrollAfterLoadingANonEmptyPacketOnly)
{
    Table src("cdsOrigem");
    fillClosings(src, {{"0001", "001", "P", "N"}});
    Table t("cdsDestino");
    t.setFieldDefs(smallLayout());
    int calls = 0;
    QString branch;
    t.afterScroll = [&](Table& tb) {
        ++calls;
        branch = tb.asString("CDFILIAL");
    };
    t.setData(src.data());
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(branch, "0001");
    // Emptying keeps the table open with its fields, so data() still gives a valid packet, now
    // without rows.
    src.emptyDataSet();
    t.setData(src.data());
    EXPECT_EQ(calls, 1) << "an empty packet has no current row";
    EXPECT_TRUE(t.isEmpty());
}

TEST_F(TableTest, BeforePostCanRefuseAndAfterPostSeesTheChangeLog)
{
    int after = 0;
    int changesSeen = -1;
    // Throwing is how this hook refuses a row: the exception reaches the caller of post().
    t.beforePost = [](Table& tb) {
        if (tb.asString("STMARCADO") == "X")
            throw DatasetError("recusado");
    };
    t.afterPost = [&](Table& tb) {
        ++after;
        // Read inside the hook, to show that the change is already logged when afterPost runs.
        changesSeen = tb.changeCount();
    };
    t.edit();
    t.setValue("STMARCADO", "X");
    EXPECT_THROW(t.post(), DatasetError);
    EXPECT_EQ(t.state(), Table::State::Edit) << "a refused post leaves the row in editing";
    EXPECT_EQ(after, 0);
    // Continues the same edit without calling edit() again, and the corrected row can be posted.
    t.setValue("STMARCADO", "S");
    t.post();
    EXPECT_EQ(after, 1);
    EXPECT_EQ(changesSeen, 1);
}

TEST_F(TableTest, ObserversAndDisabledControls)
{
    Recorder r;
    t.addObserver(&r);
    t.next();
    EXPECT_EQ(r.events, (std::vector<std::string>{"current 0->1"}));
    r.events.clear();
    t.edit();
    t.setValue("STMARCADO", "S");
    t.post();
    // The two state events are the change to Edit and back to Browse, with the row notice between
    // them. setValue() by itself announces nothing.
    EXPECT_EQ(r.events, (std::vector<std::string>{"state", "row 1", "state"}));

    r.events.clear();
    t.disableControls();
    // The calls are counted, so two enableControls() are needed. The first one must stay silent,
    // and everything held back is announced by the second.
    t.disableControls();
    for (t.first(); !t.eof(); t.next()) {
        t.edit();
        t.setValue("STMARCADO", "S");
        t.post();
    }
    t.enableControls();
    EXPECT_TRUE(t.controlsDisabled()) << "nested";
    EXPECT_TRUE(r.events.empty());
    t.enableControls();
    EXPECT_FALSE(t.controlsDisabled());
    EXPECT_EQ(r.events, (std::vector<std::string>{"data"})) << "one notification at the end";

    r.events.clear();
    t.disableControls();
    t.append();
    t.post();
    t.enableControls();
    // A changed number of rows calls for a reset, which takes the place of the "data" event seen
    // above.
    EXPECT_EQ(r.events, (std::vector<std::string>{"reset"})) << "rows came: a reset, once";

    // The recorder is local to this test while the table belongs to the fixture and outlives it,
    // so it must be taken off the list before it goes away.
    t.removeObserver(&r);
    r.events.clear();
    // The append left the cursor on the last row, so this is a real move that a registered
    // observer would have seen.
    t.first();
    EXPECT_TRUE(r.events.empty());
}

TEST_F(TableTest, StringAtAndDisplayTextAtForAGrid)
{
    const int branch = t.indexOf("CDFILIAL");
    EXPECT_EQ(t.stringAt(2, branch), "0002");
    EXPECT_EQ(t.stringAt(0, t.indexOf("STMARCADO")), "") << "null text reads empty";
    EXPECT_EQ(t.stringAt(0, t.indexOf("VRGTREDZ")), "") << "not a text field";
    EXPECT_EQ(t.displayTextAt(1, branch), "0001");
}

TEST_F(TableTest, FieldDefPresentationIsMutable)
{
    // Labels and formats can be changed through the returned reference while the table is open,
    // unlike the layout itself, which setFieldDefs() refuses to replace until the table is closed.
    t.fieldDef("CDFILIAL").displayLabel = "Filial";
    t.fieldDef("VRGTREDZ").displayFormat = "0.00";
    EXPECT_EQ(t.fieldDef(t.indexOf("CDFILIAL")).displayLabel, "Filial");
    t.edit();
    t.setValue("VRGTREDZ", 2.5);
    t.post();
    // Fixes the decimal separator as a point, so the expected "2.50" doesn't depend on the
    // machine's regional settings.
    QLocale::setDefault(QLocale::c());
    EXPECT_EQ(t.displayText("VRGTREDZ"), "2.50");
}
