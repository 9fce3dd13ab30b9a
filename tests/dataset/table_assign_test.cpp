// Table::assign against the packet it stands for: whatever the source holds (pending
// inserted, modified and deleted rows, nulls, awkward texts, a row half inserted) and
// whatever the target is (a layout of its own, none, a filter on, controls disabled), the
// copy must leave the target exactly as setData(source.data()) would.
#include "Samples.h"
#include "TestTables.h"

#include "layouts/Layouts.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

using namespace zds;
using namespace zds::testing;
namespace layouts = zel::data::layouts;

namespace {

// The calls go into one list in the order they arrive, so comparing two recorders checks order and
// positions as well as how many calls there were.
struct Recorder : TableObserver {
    std::vector<std::string> events;
    void tableReset() override { events.push_back("reset"); }
    void currentChanged(int o, int n) override { events.push_back("current " + std::to_string(o) + "->" + std::to_string(n)); }
    void rowChanged(int pos) override { events.push_back("row " + std::to_string(pos)); }
    void dataChanged() override { events.push_back("data"); }
    void stateChanged() override { events.push_back("state"); }
};

// A target with what it saw: observer calls and after-scroll rows.
struct Target {
    std::unique_ptr<Table> t;
    Recorder seen;
    std::vector<int> scrolls;

    // The prepare step runs before the observer and the scroll handler are attached, so its own
    // events are not recorded. The handler captures this and the table keeps the address of seen,
    // so a Target must stay where it was built; the unique_ptr and the written destructor rule out
    // implicit copies and moves.
    Target(const std::function<void(Table&)>& prepare)
        : t(std::make_unique<Table>(QStringLiteral("cdsAlvo")))
    {
        prepare(*t);
        t->addObserver(&seen);
        t->afterScroll = [this](Table& tb) { scrolls.push_back(tb.recNo()); };
    }
    // Members are destroyed in reverse order, so seen goes before the table. Taking the observer
    // off first keeps the table from holding a dead pointer while it is torn down.
    ~Target() { t->removeObserver(&seen); }
};

// Compares the packet, the delta, the cursor and the layout, then the cells as seen through the
// filter. The two ASSERTs on row and field counts protect the index loops below, but they leave
// just this helper: the caller goes on.
void expectAlike(const Table& a, const Table& b)
{
    EXPECT_EQ(a.active(), b.active());
    EXPECT_EQ(a.data(), b.data());
    EXPECT_EQ(a.delta(), b.delta());
    EXPECT_EQ(a.changeCount(), b.changeCount());
    EXPECT_EQ(a.state(), b.state());
    EXPECT_EQ(a.filtered(), b.filtered());
    EXPECT_EQ(a.filter(), b.filter());
    ASSERT_EQ(a.recordCount(), b.recordCount());
    EXPECT_EQ(a.recNo(), b.recNo());
    EXPECT_EQ(a.bof(), b.bof());
    EXPECT_EQ(a.eof(), b.eof());
    ASSERT_EQ(a.fieldCount(), b.fieldCount());
    for (int f = 0; f < a.fieldCount(); ++f) {
        const FieldDef& x = a.fieldDef(f);
        const FieldDef& y = b.fieldDef(f);
        EXPECT_EQ(x.name, y.name);
        EXPECT_EQ(x.type, y.type);
        EXPECT_EQ(x.size, y.size);
        EXPECT_EQ(x.calculated, y.calculated);
        EXPECT_EQ(x.displayLabel, y.displayLabel);
    }
    for (int row = 0; row < a.recordCount(); ++row)
        for (int f = 0; f < a.fieldCount(); ++f) {
            // Cells are read by position in the filtered view. Two tables with equal packets can
            // still differ here if one of them filtered its rows differently.
            EXPECT_TRUE(sameValue(a.valueAt(row, f), b.valueAt(row, f)))
                << "row " << row << " field " << a.fieldDef(f).name.toStdString() << ": "
                << a.valueAt(row, f).toString().toStdString() << " vs " << b.valueAt(row, f).toString().toStdString();
            EXPECT_EQ(a.stringAt(row, f), b.stringAt(row, f));
        }
}

// Fills one target through the packet and one by copy, and checks they agree on everything,
// then that they go on agreeing: the same edit, then cancelling every pending change.
void expectCopyLikeLoad(const Table& src, const std::function<void(Table&)>& prepare,
                        const std::function<void(Table&)>& afterwards = {})
{
    // Both targets go through the same prepare, so a later difference can come only from setData
    // against assign.
    Target viaPacket(prepare), viaCopy(prepare);
    // Taken before either load, so that a change assign made to its source would show in the
    // comparison below.
    const QByteArray srcData = src.data();
    viaPacket.t->setData(src.data());
    viaCopy.t->assign(src);
    EXPECT_EQ(src.data(), srcData) << "the source is left as it was";
    {
        // The braces end the trace here, so failures further down are not labelled as belonging to
        // the load.
        SCOPED_TRACE("after the load");
        expectAlike(*viaPacket.t, *viaCopy.t);
    }
    // Compared before the follow-up edit, so the lists hold just what the load and the copy
    // raised.
    EXPECT_EQ(viaPacket.seen.events, viaCopy.seen.events);
    EXPECT_EQ(viaPacket.scrolls, viaCopy.scrolls);
    // An omitted argument is an empty std::function, which tests false, so the edit step is
    // skipped.
    if (afterwards) {
        afterwards(*viaPacket.t);
        afterwards(*viaCopy.t);
        SCOPED_TRACE("after the same edit");
        expectAlike(*viaPacket.t, *viaCopy.t);
    }
    // A closed source or a refused filter can leave nothing open to cancel. One table is asked for
    // both, since their active flags were compared above.
    if (viaPacket.t->active()) {
        viaPacket.t->cancelUpdates();
        viaCopy.t->cancelUpdates();
        SCOPED_TRACE("after cancelling the pending changes");
        expectAlike(*viaPacket.t, *viaCopy.t);
    }
}

// Rows of the samples with every kind of pending change: rows 1 and 2 modified (row 2 back
// to its base in one field), two rows inserted (one all null), and row 3 being edited.
void pendingChanges(Table& src)
{
    const std::vector<FieldDef>& defs = src.fieldDefs();
    // Makes the sample rows the base first. Without it they would still count as inserted, and the
    // edits below would not produce modified rows.
    src.mergeChangeLog();
    // Gives the first stored field that fits, or -1 when the layout has none. This is why each use
    // of text and other is guarded: a layout without text fields must still go through.
    auto firstOf = [&](std::function<bool(const FieldDef&)> pred) {
        for (int f = 0; f < src.fieldCount(); ++f)
            if (!defs[size_t(f)].calculated && pred(defs[size_t(f)]))
                return f;
        return -1;
    };
    const int text = firstOf([](const FieldDef& d) { return d.type == FieldType::String || d.type == FieldType::FixedString; });
    const int other = firstOf([](const FieldDef& d) { return d.type != FieldType::String && d.type != FieldType::FixedString; });
    // Row 1 gets a non-ASCII text and a null, which exercises both the encoding and the loss of a
    // value.
    src.moveTo(1);
    src.edit();
    if (text >= 0)
        src.setValue(text, QString::fromUtf8("ç"));
    if (other >= 0)
        src.setValue(other, QVariant());
    src.post();
    src.moveTo(2);
    // Read before the edit. The row has not been touched since the merge, so this is its base
    // value, the one put back by the second post.
    const QVariant was = text >= 0 ? src.value(text) : QVariant();
    src.edit();
    if (text >= 0)
        src.setValue(text, QStringLiteral("x"));
    if (other >= 0)
        src.setValue(other, sample(defs[size_t(other)], 3, other));
    src.post();
    if (text >= 0) {
        src.edit();
        src.setValue(text, was); // changed and changed back: still a pending change
        src.post();
    }
    // Posted with nothing set, which gives the inserted row that is null in its fields.
    src.append();
    src.post();
    src.append();
    for (int f = 0; f < src.fieldCount(); ++f)
        if (!defs[size_t(f)].calculated)
            src.setValue(f, sample(defs[size_t(f)], 2, f));
    src.post();
    // Left in editing without a post, so the source is in Edit state when it is copied. The
    // samples must therefore hold at least four rows.
    src.moveTo(3);
    src.edit();
    if (text >= 0)
        src.setValue(text, QStringLiteral("não gravado"));
}

} // namespace

TEST(Assign, EveryLayoutCopiesAsItsPacketLoads)
{
    // The layout is made anew for the source and for the targets, so they share no definitions,
    // and the trace tells which layout a failure belongs to.
    for (const NamedLayout& l : allLayouts) {
        SCOPED_TRACE(l.name);
        Table src(l.name);
        fillSamples(src, l.make());
        {
            // Has to come before pendingChanges, which starts by merging and would end the state
            // where the samples are all inserts.
            SCOPED_TRACE("every row inserted and pending");
            expectCopyLikeLoad(src, [&](Table& t) { t.setFieldDefs(l.make()); });
        }
        pendingChanges(src);
        // The state the second comparison relies on. If the last edit had not taken, that
        // comparison would pass without covering a row in editing.
        ASSERT_EQ(src.state(), Table::State::Edit);
        SCOPED_TRACE("modified and inserted rows, a row being edited");
        expectCopyLikeLoad(
            src, [&](Table& t) { t.setFieldDefs(l.make()); },
            [](Table& t) { // a new text in the copy's dictionary, on a modified row
                // Row 1 is one that pendingChanges already modified, so this puts a second post on
                // top of a copied change: its base must remain the one that came with the copy.
                // Just the first text field is edited; a layout without one goes on to the
                // comparison unedited.
                for (int f = 0; f < t.fieldCount(); ++f)
                    if (!t.fieldDef(f).calculated && (t.fieldDef(f).type == FieldType::String || t.fieldDef(f).type == FieldType::FixedString)) {
                        t.moveTo(1);
                        t.edit();
                        t.setValue(f, QStringLiteral("Z"));
                        t.post();
                        return;
                    }
            });
    }
}

TEST(Assign, DeletedRowsAndARowBeingInsertedAsAPacketCarriesThem)
{
    Table src("cdsFonte");
    src.setFieldDefs(smallLayout());
    // Row 1 has no entry in changes, so it is unchanged. A modified or inserted entry points into
    // rows by index; a deleted one has no row there and carries its old values alone. The before
    // lists hold seven values in the order of the fields.
    src.setData(R"({"fields":[{"name":"CDFILIAL","type":"string","size":4},{"name":"CDCAIXA","type":"string","size":3},)"
                R"({"name":"DTREDUCAOZ","type":"datetime"},{"name":"VRGTREDZ","type":"float"},{"name":"VRVENBRUREDZ","type":"float"},)"
                R"({"name":"IDSTATUS","type":"string","size":1},{"name":"STMARCADO","type":"fixedstring","size":1}],)"
                R"("rows":[["0001","001","2026-03-01T10:00:00.000",1.5,null,"P","S"],["0002","002",null,-0,2,"A",null],)"
                R"(["0003","003","1900-01-01T00:00:00.000",3,3,"E","N"]],)"
                R"("changes":[{"row":0,"kind":"modified","before":["0001","009","2026-02-28T23:59:59.999",1.25,7,"P","N"]},)"
                R"({"row":2,"kind":"inserted"},)"
                R"({"kind":"deleted","before":["0004","004","0001-01-01T00:00:00.000",4,null,"Ç","S"]}]})");
    ASSERT_EQ(src.changeCount(), 3);
    expectCopyLikeLoad(src, [](Table& t) { t.setFieldDefs(smallLayout()); });

    src.append(); // half inserted: not posted, so not part of the content
    src.setValue("CDFILIAL", "0005");
    ASSERT_EQ(src.state(), Table::State::Insert);
    // Same comparison with the source in Insert state. The unposted 0005 must show up in neither
    // target, although the source table is showing it.
    expectCopyLikeLoad(src, [](Table& t) { t.setFieldDefs(smallLayout()); });

    SCOPED_TRACE("a table given its own content");
    // Self-assignment is the case where clearing the target first would destroy the source. An
    // edit is left open on row 1 so that there is something to lose besides posted content.
    Table self("cdsProprio");
    self.setFieldDefs(smallLayout());
    self.setData(src.data());
    self.moveTo(1);
    self.edit();
    self.setValue("CDCAIXA", "777");
    Table reference("cdsProprio");
    reference.setFieldDefs(smallLayout());
    // The reference has to be loaded before the assign, because afterwards self no longer holds
    // the content it started from.
    reference.setData(self.data());
    self.assign(self);
    expectAlike(self, reference);
}

TEST(Assign, ATargetKeepsItsFilterAsALoadDoes)
{
    // Receipt numbers: nearly all distinct, so their column compares bytes, not ids.
    Table src("cdsFonte");
    src.setFieldDefs({field("NRECF", FieldType::String, 10), field("IDSTATUS", FieldType::String, 1),
                      field("STMARCADO", FieldType::FixedString, 1)});
    src.createDataSet();
    // Marks and statuses repeat in a pattern of 30 rows. Row 9 is P and S, row 15 is P with a null
    // mark, row 6 is P and N. Numbers are padded to ten digits, so 4321 becomes 0000004321.
    for (int i = 0; i < 6000; ++i)
        addRow(src, {{"NRECF", QString::number(i).rightJustified(10, '0')},
                     {"IDSTATUS", i % 3 == 0 ? "P" : "A"},
                     {"STMARCADO", i % 5 == 0 ? QVariant() : QVariant(i % 2 ? "S" : "N")}});
    // Drops the 6000 pending inserts, so the edit of row 10 is the one change the copy has to
    // carry.
    src.mergeChangeLog();
    src.moveTo(10);
    src.edit();
    src.setValue("STMARCADO", "S");
    src.post();

    // The filter is set up on the target's own single row, so the load has to apply it again to
    // content it was not set for. AND binds first: the view is the rows with S and P, plus receipt
    // 4321, whose status is A and which passes through the OR alone.
    auto filtered = [&](Table& t) {
        t.setFieldDefs(src.fieldDefs());
        t.createDataSet();
        addRow(t, {{"NRECF", "0000004321"}, {"IDSTATUS", "P"}});
        t.setFilter("STMARCADO = 'S' AND IDSTATUS = 'P' OR NRECF = '0000004321'");
        t.setFiltered(true);
        // Setting the callback does not by itself re-test the rows; the load that follows is what
        // applies it.
        t.onFilterRecord = [](const Table& tb) { return tb.asString("NRECF") != "0000000030"; };
    };
    // With the exception of receipt 4321, the visible rows are there through their S mark, so
    // writing N takes the current one out of the view. The ASSERT leaves just this lambda.
    expectCopyLikeLoad(src, filtered, [](Table& t) {
        ASSERT_GT(t.recordCount(), 1);
        t.edit();
        t.setValue("STMARCADO", "N"); // leaves the view
        t.post();
    });

    SCOPED_TRACE("a filter the new content cannot take");
    // With no fields defined yet the expression cannot be checked against a layout, so setFilter
    // accepts it and the failure comes at load time, when NRCAIXA is not found in the source.
    Target viaPacket([](Table& t) { t.setFilter("NRCAIXA = '1'"); });
    Target viaCopy([](Table& t) { t.setFilter("NRCAIXA = '1'"); });
    EXPECT_THROW(viaPacket.t->setData(src.data()), DatasetError);
    // A try block instead of EXPECT_THROW, because the message must name the field that was not
    // found.
    try {
        viaCopy.t->assign(src);
        ADD_FAILURE() << "accepted";
    } catch (const DatasetError& e) {
        EXPECT_NE(std::string(e.what()).find("NRCAIXA"), std::string::npos) << e.what();
    }
    expectAlike(*viaPacket.t, *viaCopy.t);
    // A refused load on a target without fields must leave it closed and without fields, not half
    // way into the source's layout.
    EXPECT_FALSE(viaCopy.t->active());
    EXPECT_EQ(viaCopy.t->fieldCount(), 0);
}

TEST(Assign, LayoutRulesAreThoseOfAPacket)
{
    Table src("cdsFonte");
    src.setFieldDefs({field("A", FieldType::FixedString, 2), field("DT", FieldType::DateTime),
                      field("D", FieldType::Date), field("V", FieldType::Float), field("B", FieldType::Boolean)});
    src.fieldDef("A").displayLabel = "Código";
    // Same name and type as a stored field would have, but marked calculated. Later blocks use it
    // to check that a target can neither receive nor ask for it.
    FieldDef calc = field("C", FieldType::Float);
    calc.calculated = true;
    {
        // Works on a copy read back from the table, so the display label given to A above is kept
        // when the layout is set again.
        auto defs = src.fieldDefs();
        defs.push_back(calc);
        src.setFieldDefs(defs);
    }
    // Set before the rows are added, so C follows V from the first post: 2.5 gives 5.
    src.calcFields = [](Table& t) { t.setValue("C", t.asFloat("V") * 2); };
    src.createDataSet();
    addRow(src, {{"A", "ãé"}, {"DT", wall(1899, 12, 29, 23, 30)}, {"D", QDate(2026, 3, 1)}, {"V", 2.5}, {"B", true}});
    // D and B are not given and stay null. The single millisecond and 1e-300 are there to show any
    // rounding on the way through text.
    addRow(src, {{"A", "b"}, {"DT", wall(2026, 3, 1, 0, 0, 0, 1)}, {"V", 1e-300}});
    src.mergeChangeLog();
    // Made after the merge, so row 0 travels as modified: D is null now and 2026-03-01 in its
    // base.
    src.first();
    src.edit();
    src.setValue("DT", wall(1, 1, 1, 12));
    src.setValue("D", QVariant());
    src.post();

    {
        SCOPED_TRACE("a target without fields takes the stored ones, bare");
        expectCopyLikeLoad(src, [](Table&) {});
        // expectCopyLikeLoad proves only that both ways agree. This table is checked for what they
        // agree on.
        Table t("cdsAdota");
        t.assign(src);
        EXPECT_EQ(t.fieldIndex("C"), -1) << "calculated fields stay behind";
        EXPECT_EQ(t.fieldDef("A").displayLabel, "") << "presentation stays behind";
        EXPECT_EQ(t.fieldDef("A").type, FieldType::FixedString);
        EXPECT_EQ(t.fieldDef("A").size, 2);
    }
    {
        SCOPED_TRACE("a layout of its own: fewer fields, another order, kin types, a calculated field");
        // B has no place in this layout and is dropped. The others go to a related type: fixed
        // text to text, date to date-time and back. C is calculated on both sides, so its
        // differing type does not matter.
        auto prepare = [&](Table& t) {
            FieldDef c = field("C", FieldType::String, 5);
            c.calculated = true;
            t.setFieldDefs({field("V", FieldType::Float), c, field("D", FieldType::DateTime),
                            field("A", FieldType::String, 1), field("DT", FieldType::Date)});
        };
        expectCopyLikeLoad(src, prepare);
        Table t("cdsAlvo");
        prepare(t);
        t.assign(src);
        // Row 1 holds 2026-03-01 with one millisecond, and the Date field keeps the day. Row 0
        // would not do for this, as its DT was edited to year 1.
        EXPECT_EQ(t.valueAt(1, t.indexOf("DT")).toDate(), QDate(2026, 3, 1)) << "a date-time keeps its date";
        EXPECT_EQ(t.valueAt(1, t.indexOf("D")), QVariant()) << "null stays null";
        // The target declares A with size 1, yet the two letters arrive whole: the size is not
        // used to cut a loaded text.
        EXPECT_EQ(t.asString("A"), "ãé") << "a copied text keeps its length, as a loaded one";
    }

    struct Refusal {
        const char* what;
        std::vector<FieldDef> layout;
        const char* mention;
    } refusals[] = {
        {"a field the source lacks", {field("A", FieldType::String, 2), field("X", FieldType::String, 1)}, "'X'"},
        {"a field the source only calculates", {field("C", FieldType::Float)}, "'C'"},
        {"a type that cannot take the value", {field("V", FieldType::String, 5)}, "'V'"},
        {"a boolean for a float", {field("B", FieldType::Float)}, "'B'"},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.what);
        Table viaPacket("cdsAlvo"), viaCopy("cdsAlvo");
        for (Table* t : {&viaPacket, &viaCopy}) {
            auto defs = r.layout;
            // KEEP is missing from the source too, so it goes last: the error must name the field
            // under test, which comes before it.
            defs.push_back(field("KEEP", FieldType::String, 4));
            t->setFieldDefs(defs);
            t->createDataSet();
            addRow(*t, {{"KEEP", "keep"}});
        }
        // The refusal must come before the target is touched, which the comparison below checks
        // against a table that still holds its own row.
        EXPECT_THROW(viaPacket.setData(src.data()), DatasetError);
        try {
            viaCopy.assign(src);
            ADD_FAILURE() << "accepted";
        } catch (const DatasetError& e) {
            EXPECT_NE(std::string(e.what()).find(r.mention), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("cdsAlvo"), std::string::npos) << e.what();
        }
        expectAlike(viaPacket, viaCopy);
        // The one change is the KEEP row, which addRow left as a pending insert.
        EXPECT_EQ(viaCopy.changeCount(), 1) << "the previous content stays, pending change included";
    }
}

TEST(Assign, EventsOfALoadWhateverTheTargetIsDoing)
{
    Table src("cdsFonte");
    fillClosings(src, {{"0001", "001", "P", "S"}, {"0002", "002", "A", "N"}});
    // An open table without rows and one that was defined but not opened are different sources:
    // the first gives an empty dataset, the second has none to give.
    Table empty("cdsVazia");
    empty.setFieldDefs(smallLayout());
    empty.createDataSet();
    Table closed("cdsFechada");
    closed.setFieldDefs(smallLayout());

    // Starting states of the target. The edits and the append are left unposted on purpose, so the
    // load has to drop them, and the browsing case starts on its last row to make the move of the
    // cursor visible.
    struct Case {
        const char* what;
        std::function<void(Table&)> prepare;
    } cases[] = {
        {"closed", [](Table& t) { t.setFieldDefs(smallLayout()); }},
        {"browsing", [](Table& t) { fillClosings(t, {{"0009", "009", "A", "N"}, {"0008", "008", "E", "S"}}); t.last(); }},
        {"editing",
         [](Table& t) {
             fillClosings(t, {{"0009", "009", "A", "N"}});
             t.edit();
             t.setValue("CDCAIXA", "123");
         }},
        {"inserting",
         [](Table& t) {
             fillClosings(t, {{"0009", "009", "A", "N"}});
             t.append();
             t.setValue("CDCAIXA", "123");
         }},
        {"with controls disabled",
         [](Table& t) {
             fillClosings(t, {{"0009", "009", "A", "N"}});
             t.disableControls();
         }},
    };
    // Five states against three sources, fifteen pairs. The trace reads like "editing <-
    // cdsVazia".
    for (const Case& c : cases)
        for (const Table* from : {&src, &empty, &closed}) {
            SCOPED_TRACE(std::string(c.what) + " <- " + from->objectName().toStdString());
            // With controls disabled, the events were compared while still held back. Enabling
            // them on both targets then checks that they end up alike.
            expectCopyLikeLoad(*from, c.prepare, [](Table& t) {
                if (t.controlsDisabled())
                    t.enableControls();
            });
        }
}

TEST(Assign, TheCopySharesNothingWithItsSource)
{
    Table src("cdsFonte");
    fillClosings(src, {{"0001", "001", "P", "S"}, {"0002", "002", "A", "N"}});
    // A reference, not a copy. It must still read 0001 after the copy has been edited, so neither
    // the assign nor the edit may disturb the source's stored texts.
    const QString& shown = src.stringAt(0, src.indexOf("CDFILIAL")); // as a grid holds it
    Table copy("cdsCopia");
    copy.setFieldDefs(smallLayout());
    copy.assign(src);
    copy.edit();
    copy.setValue("CDFILIAL", "0777");
    copy.post();
    EXPECT_EQ(copy.stringAt(0, copy.indexOf("CDFILIAL")), "0777");
    EXPECT_EQ(src.asString("CDFILIAL"), "0001");
    EXPECT_EQ(shown, "0001");
    EXPECT_EQ(src.changeCount(), 0);
    // The other direction: a post in the source must not reach the copy, nor add to its single
    // pending change.
    src.edit();
    src.setValue("IDSTATUS", "E");
    src.post();
    EXPECT_EQ(copy.asString("IDSTATUS"), "P");
    EXPECT_EQ(copy.changeCount(), 1);
    // The copy goes back to the value it was given by the assign, out of its own change log.
    copy.cancelUpdates();
    EXPECT_EQ(copy.asString("CDFILIAL"), "0001");
}
