// Data packets and change packets: round trips of every layout, the JSON form, refused
// packets that leave the table as it was, unknown fields, adopted layouts.
#include "Samples.h"
#include "TestTables.h"

#include "dataset/JsonScan.h"
#include "dataset/Packet.h"
#include "layouts/Layouts.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

using namespace zds;
using namespace zds::testing;
namespace layouts = zel::data::layouts;

// Encodes a table with data(), loads the bytes into a second table of the same layout, and
// compares cell by cell, then packet and delta byte by byte.
TEST(Packet, EveryLayoutRoundTripsWithNullsAccentsAndExtremeValues)
{
    for (const NamedLayout& l : allLayouts) {
        SCOPED_TRACE(l.name);
        Table src(l.name);
        fillSamples(src, l.make());
        src.first();
        src.edit();
        src.setValue(src.fieldCount() - 1, QVariant()); // a pending change travels too
        src.post();
        const QByteArray packet = src.data();
        // Checks the syntax on its own first, so malformed output is reported here and not as a
        // puzzling refusal by setData() further down.
        ASSERT_NO_THROW(json::validate(packet));

        Table dst(l.name);
        // The receiver gets its layout before the load, so the packet is matched against known
        // fields. Adoption of a packet's fields has its own test below.
        dst.setFieldDefs(l.make());
        dst.setData(packet);
        // Must be an ASSERT: the loop reads dst at row numbers taken from src, and valueAt()
        // throws for a row out of range.
        ASSERT_EQ(dst.recordCount(), src.recordCount());
        EXPECT_EQ(dst.changeCount(), src.changeCount());
        for (int row = 0; row < src.recordCount(); ++row)
            for (int f = 0; f < src.fieldCount(); ++f)
                EXPECT_TRUE(sameValue(src.valueAt(row, f), dst.valueAt(row, f)))
                    << "row " << row << " field " << src.fieldDef(f).name.toStdString() << ": "
                    << src.valueAt(row, f).toString().toStdString() << " vs "
                    << dst.valueAt(row, f).toString().toStdString();
        // The cell comparison can't show a lost change log or a value written in another form;
        // equal bytes cover both.
        EXPECT_EQ(dst.data(), packet) << "re-encoding gives the same bytes";
        EXPECT_EQ(dst.delta(), src.delta());
    }
}

TEST(Packet, JsonFormOfFieldsRowsAndChanges)
{
    Table t("cdsForma");
    t.setFieldDefs({field("CODE", FieldType::String, 4), field("FLAG", FieldType::FixedString, 1),
                    field("DT", FieldType::DateTime), field("D", FieldType::Date),
                    field("V", FieldType::Float), field("B", FieldType::Boolean)});
    t.createDataSet();
    addRow(t, {{"CODE", "0001"}, {"FLAG", "S"}, {"DT", wall(2026, 3, 1, 8, 5, 9, 7)},
               {"D", QDate(2026, 3, 1)}, {"V", 0.1}, {"B", true}});
    // A row with no assignments: all six values must come out as null, not as an empty text, 0 or
    // false.
    addRow(t, {});
    // Clears the two inserts from the log. Without this the packet would list them as well, and
    // the edit of row 0 would not stand as a plain modification with its before values.
    t.mergeChangeLog();
    t.first();
    t.edit();
    // Large enough to be written with an exponent. The row then holds 1e+21, while the before
    // image in the change still holds 0.1.
    t.setValue("V", 1e21);
    t.post();
    t.append();
    t.setValue("CODE", "x");
    t.post();
    // A full packet has the current rows, so a change needs just the zero-based row number, its
    // kind and, for a modification, the old values. The inserted row 2 has no before image.
    EXPECT_EQ(t.data(),
              QByteArray(R"({"fields":[{"name":"CODE","type":"string","size":4},{"name":"FLAG","type":"fixedstring","size":1},)"
                         R"({"name":"DT","type":"datetime"},{"name":"D","type":"date"},{"name":"V","type":"float"},{"name":"B","type":"boolean"}],)"
                         R"("rows":[["0001","S","2026-03-01T08:05:09.007","2026-03-01",1e+21,true],[null,null,null,null,null,null],)"
                         R"(["x",null,null,null,null,null]],)"
                         R"("changes":[{"row":0,"kind":"modified","before":["0001","S","2026-03-01T08:05:09.007","2026-03-01",0.1,true]},)"
                         R"({"row":2,"kind":"inserted"}]})"));
    // A delta has no rows to point into. Its changes therefore drop the row number and carry the
    // new values themselves under "after".
    EXPECT_EQ(t.delta(),
              QByteArray(R"({"fields":[{"name":"CODE","type":"string","size":4},{"name":"FLAG","type":"fixedstring","size":1},)"
                         R"({"name":"DT","type":"datetime"},{"name":"D","type":"date"},{"name":"V","type":"float"},{"name":"B","type":"boolean"}],)"
                         R"("changes":[{"kind":"modified","before":["0001","S","2026-03-01T08:05:09.007","2026-03-01",0.1,true],)"
                         R"("after":["0001","S","2026-03-01T08:05:09.007","2026-03-01",1e+21,true]},)"
                         R"({"kind":"inserted","after":["x",null,null,null,null,null]}]})"));
}

TEST(Packet, EmptyTextsTravelEvenAsAColumnsOnlyText)
{
    // The only text of the column is the empty one: its bytes sit in an arena that holds none.
    Table t("cdsVazios");
    t.setFieldDefs({field("A", FieldType::String, 4), field("B", FieldType::FixedString, 1)});
    t.createDataSet();
    addRow(t, {{"A", ""}, {"B", ""}});
    // B is left out here, so the second row pairs an empty text with a null. The packet must keep
    // them apart: "" against null.
    addRow(t, {{"A", ""}});
    const QByteArray expected =
        R"({"fields":[{"name":"A","type":"string","size":4},{"name":"B","type":"fixedstring","size":1}],)"
        R"("rows":[["",""],["",null]],"changes":[{"row":0,"kind":"inserted"},{"row":1,"kind":"inserted"}]})";
    EXPECT_EQ(t.data(), expected);
    Table back("cdsVazios");
    // The receiving table has no layout and takes it from the packet. The two inserts come back
    // too, since data() is expected to repeat the same bytes, changes included.
    back.setData(expected);
    EXPECT_EQ(back.data(), expected);
    EXPECT_TRUE(back.valueAt(0, 0).isValid()) << "empty, not null";
    EXPECT_FALSE(back.valueAt(1, 1).isValid());
}

TEST(Packet, FloatsUseTheShortestFormThatReadsBack)
{
    // Includes the extremes of the range: DBL_MAX, and 5e-324, the smallest subnormal.
    // 9007199254740993 is 2^53 + 1, which a double can't hold; the literal is already rounded to
    // ...992 before it gets here.
    const double values[] = {0.1, 0.3, 1.0 / 3.0, 1e-7, 123456.789, -2.5e-308, DBL_MAX, 5e-324, 9007199254740993.0};
    for (double v : values) {
        QByteArray out;
        json::appendNumber(out, v);
        EXPECT_EQ(json::toDouble(out), v) << out.constData();
        char buf[64];
        // Seventeen significant digits are enough for a double to read back exactly, so this is
        // the upper bound for the shortest form. 0.1 prints here as 0.10000000000000001, where
        // "0.1" would do.
        std::snprintf(buf, sizeof buf, "%.17g", v);
        EXPECT_LE(out.size(), qsizetype(std::strlen(buf)));
    }
    QByteArray out;
    // JSON has no literal for infinity, so the writer has to refuse it.
    EXPECT_THROW(json::appendNumber(out, std::numeric_limits<double>::infinity()), DatasetError);
}

TEST(Packet, LoadedTextsKeepTheirLengthWrittenTextsAreCut)
{
    Table t("cdsReducaoZ");
    t.setFieldDefs(layouts::cdsReducaoZ());
    Table wide("x");
    auto defs = layouts::cdsReducaoZ();
    // The sender lacks the calculated field, as such fields don't travel. The position is fixed: a
    // field added to the layout before it means this index must move too.
    defs.erase(defs.begin() + 26); // the calculated field
    // Widened on the sending side alone. With the declared width of 4, addRow() would already cut
    // "000123" to "0001" and the packet could not show what a load does with a longer text.
    for (auto& f : defs)
        if (f.name == "IDORIGEMREDZ" || f.name == "CDFILIAL")
            f.size = 50;
    wide.setFieldDefs(defs);
    wide.createDataSet();
    addRow(wide, {{"IDORIGEMREDZ", "NFCE"}, {"CDFILIAL", "000123"}});
    t.setData(wide.data());
    EXPECT_EQ(t.asString("IDORIGEMREDZ"), "NFCE") << "four-character origin loads whole";
    EXPECT_EQ(t.asString("CDFILIAL"), "000123") << "a packet value keeps its length";
    t.edit();
    // The same text that was loaded whole a moment ago. Going through setValue() it is held to the
    // receiver's declared width and loses its last two characters.
    t.setValue("CDFILIAL", "000123");
    t.post();
    EXPECT_EQ(t.asString("CDFILIAL"), "0001") << "a value written by the module is cut";
}

TEST(Packet, UnknownFieldsAreIgnoredAndOrderDoesNotMatter)
{
    Table t("cdsOrdem");
    t.setFieldDefs({field("A", FieldType::String, 3), field("B", FieldType::Float)});
    // Columns are matched by name: B takes position 0 and A takes position 3 of the row. The rows
    // stand before the fields that explain them, and column C holds an object although it is
    // declared boolean, which doesn't matter because the table has no C.
    t.setData(R"({"changes":[],"rows":[[1.5,"x",{"deep":[1,2]},"abc"]],
                  "fields":[{"name":"B","type":"float"},{"name":"EXTRA","type":"string","size":1},
                            {"name":"C","type":"boolean"},{"name":"A","type":"string","size":9}],"other":1})");
    ASSERT_EQ(t.recordCount(), 1);
    EXPECT_EQ(t.asString("A"), "abc");
    EXPECT_DOUBLE_EQ(t.asFloat("B"), 1.5);
    // A table that already has a layout keeps it; EXTRA and C are not added.
    EXPECT_EQ(t.fieldCount(), 2);
}

TEST(Packet, ATableWithoutFieldsAdoptsThePacketsFields)
{
    Table src("cdsFonte");
    fillClosings(src, {{"0001", "001", "P", "S"}});
    Table t("cdsAdota");
    t.setData(src.data());
    ASSERT_EQ(t.fieldCount(), src.fieldCount());
    // Name, width and type are each checked, since all three have to come from the packet.
    EXPECT_EQ(t.fieldDef(0).name, "CDFILIAL");
    EXPECT_EQ(t.fieldDef(0).size, 4);
    EXPECT_EQ(t.fieldDef(6).type, FieldType::FixedString);
    EXPECT_EQ(t.asString("IDSTATUS"), "P");
}

TEST(Packet, RefusedPacketsNameTheProblemAndKeepTheTable)
{
    // One refused packet, with a text the error message must contain. Entries whose packet is ""
    // are filled in by index further down, so a case inserted in the middle shifts those indexes.
    struct Case {
        const char* what;
        QByteArray packet;
        const char* mention;
    } cases[] = {
        {"not JSON", "{\"fields\":[", "posição"},
        {"trailing text", R"({"fields":[],"rows":[]} x)", "posição"},
        {"missing layout field",
         R"({"fields":[{"name":"CDFILIAL","type":"string","size":4}],"rows":[["0001"]]})", "CDCAIXA"},
        {"wrong field type",
         R"({"fields":[{"name":"CDFILIAL","type":"float"},{"name":"CDCAIXA","type":"string","size":3},{"name":"DTREDUCAOZ","type":"datetime"},{"name":"VRGTREDZ","type":"float"},{"name":"VRVENBRUREDZ","type":"float"},{"name":"IDSTATUS","type":"string","size":1},{"name":"STMARCADO","type":"fixedstring","size":1}],"rows":[]})",
         "CDFILIAL"},
        {"value of the wrong type", "", "VRVENBRUREDZ"},
        {"bad date", "", "DTREDUCAOZ"},
        {"short row", "", "linha 2"},
        {"long row", "", "linha 1"},
        {"change on a missing row", "", "linha 4"},
        {"no fields", R"({"rows":[]})", "fields"},
        {"array, not object", "[1,2]", "objeto"},
        {"bad UTF-8", "", "UTF-8"},
    };
    Table src("src");
    fillClosings(src, {{"0001", "001", "P", "S"}});
    const QByteArray good = src.data();
    // Makes a bad packet by changing one spot of a good one, so nothing else can cause the
    // refusal. If the pattern isn't found, the packet stays good and the case fails as "accepted".
    auto replaced = [&](const char* from, const char* to) {
        QByteArray p = good;
        p.replace(from, to);
        return p;
    };
    cases[1].packet = good + " x";
    // Replaces the null just before IDSTATUS with a text, which a float column must not take.
    cases[4].packet = replaced("null,\"P\"", "\"12,5\",\"P\"");
    // Well formed, but February has no 30th: the date must be checked against the calendar, not
    // just by its shape.
    cases[5].packet = replaced("\"0001\",\"001\",null", "\"0001\",\"001\",\"2026-02-30T00:00:00.000\"");
    // Adds a second row with a single value. The message counts rows from 1, hence "linha 2".
    cases[6].packet = replaced("]]", "],[\"0001\"]]");
    cases[7].packet = replaced("\"S\"]", "\"S\",1]");
    // The packet has one row, so a change that points at row 4 has nothing to refer to.
    cases[8].packet = replaced("\"changes\":[]", "\"changes\":[{\"row\":4,\"kind\":\"inserted\"}]");
    // C3 announces a two-byte sequence, but 28 is not a continuation byte.
    cases[11].packet = replaced("\"0001\"", "\"00\xC3\x28\"");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Table t("cdsAlvo");
        fillClosings(t, {{"0009", "009", "A", "N"}, {"0008", "008", "E", "S"}});
        // Puts the table in a state a partial load would disturb: cursor away from the first row
        // and one entry in the change log. All of it is compared after the refusal.
        t.moveTo(1);
        t.edit();
        t.setValue("STMARCADO", "N");
        t.post();
        const QByteArray before = t.data();
        try {
            t.setData(c.packet);
            // Records the failure without leaving the test, so the remaining cases still run.
            ADD_FAILURE() << "accepted";
        } catch (const DatasetError& e) {
            EXPECT_NE(std::string(e.what()).find(c.mention), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("cdsAlvo"), std::string::npos) << e.what();
        }
        EXPECT_EQ(t.data(), before);
        EXPECT_EQ(t.recNo(), 1);
        EXPECT_EQ(t.changeCount(), 1);
    }
}

TEST(Packet, LoadReplacesContentAndChangesAndMakesTheFirstRowCurrent)
{
    Table src("src");
    fillClosings(src, {{"0001", "001", "P", "S"}, {"0002", "002", "A", "N"}});
    Table t("cdsTroca");
    fillClosings(t, {{"0009", "009", "A", "N"}, {"0008", "008", "E", "S"}, {"0007", "007", "E", "S"}});
    // Leaves the cursor on row 2 with a logged change. The new packet has two rows, so the old
    // position would not even exist after the load.
    t.last();
    t.edit();
    t.setValue("CDCAIXA", "777");
    t.post();
    t.setData(src.data());
    EXPECT_EQ(t.recordCount(), 2);
    EXPECT_EQ(t.recNo(), 0);
    EXPECT_EQ(t.asString("CDFILIAL"), "0001");
    EXPECT_EQ(t.changeCount(), 0);
    // Has fields but no rows, and no "changes" key at all, which is accepted as no changes.
    t.setData(R"({"fields":[{"name":"CDFILIAL","type":"string","size":4},{"name":"CDCAIXA","type":"string","size":3},{"name":"DTREDUCAOZ","type":"date"},{"name":"VRGTREDZ","type":"float"},{"name":"VRVENBRUREDZ","type":"float"},{"name":"IDSTATUS","type":"string","size":1},{"name":"STMARCADO","type":"string","size":1}],"rows":[]})");
    EXPECT_TRUE(t.isEmpty()) << "an empty packet empties the table";
    EXPECT_TRUE(t.eof());
}

TEST(Packet, DateTimesAcceptShortFormsAndDatesFeedDateTimes)
{
    Table t("cdsDatas");
    t.setFieldDefs({field("DT", FieldType::DateTime), field("D", FieldType::Date)});
    // Covers a time without milliseconds, a date alone, and a space in place of the T. Column D is
    // declared datetime in the packet but Date in the table, so its values are reduced to the day.
    t.setData(R"({"fields":[{"name":"DT","type":"datetime"},{"name":"D","type":"datetime"}],
                  "rows":[["2026-03-01T10:11:12","2026-03-01T00:00:00.000"],["2026-03-02","2026-03-02"],
                          ["2026-03-03 01:02:03.4",null]]})");
    EXPECT_EQ(t.valueAt(0, 0).toDateTime(), wall(2026, 3, 1, 10, 11, 12));
    EXPECT_EQ(t.valueAt(0, 1).toDate(), QDate(2026, 3, 1));
    EXPECT_EQ(t.valueAt(1, 0).toDateTime(), wall(2026, 3, 2));
    // One digit after the point is a fraction, not a count: ".4" means 400 milliseconds.
    EXPECT_EQ(t.valueAt(2, 0).toDateTime(), wall(2026, 3, 3, 1, 2, 3, 400));
    EXPECT_FALSE(t.valueAt(2, 1).isValid());
}

TEST(Packet, ChangePacketReader)
{
    Table t("cdsReducaoZ");
    t.setFieldDefs(layouts::cdsReducaoZ());
    t.createDataSet();
    addRow(t, {{"CDFILIAL", "0001"}, {"CDCAIXA", "001"}, {"IDLIBERAPROV", "N"}, {"DTREDUCAOZ", wall(2026, 3, 1)}});
    // With the insert cleared from the log, the edit below is reported as Modified and has a
    // before image.
    t.mergeChangeLog();
    t.edit();
    t.setValue("IDLIBERAPROV", "S");
    t.setValue("CDOPERLIBERCUPOM", "OPER01");
    t.post();
    const ChangePacket p = readChangePacket(t.delta(), layouts::cdsReducaoZ());
    ASSERT_EQ(p.changes.size(), 1u);
    const Change& c = p.changes[0];
    EXPECT_EQ(c.kind, Change::Kind::Modified);
    EXPECT_EQ(p.before(c, "IDLIBERAPROV").toString(), "N");
    EXPECT_EQ(p.after(c, "IDLIBERAPROV").toString(), "S");
    EXPECT_FALSE(p.before(c, "CDOPERLIBERCUPOM").isValid());
    EXPECT_EQ(p.after(c, "CDOPERLIBERCUPOM").toString(), "OPER01");
    // The after image is the whole row, so a field the edit never touched can be read from it too.
    EXPECT_EQ(p.after(c, "DTREDUCAOZ").toDateTime(), wall(2026, 3, 1));
    // fieldIndex() answers -1 for an absent field, while before() and after() below treat an
    // unknown name as an error.
    EXPECT_EQ(p.fieldIndex("VRGTREDZINI"), -1) << "calculated fields do not travel";
    EXPECT_THROW(p.after(c, "NAOEXISTE"), DatasetError);
    // Given a layout, the reader demands its fields: a packet with CDFILIAL alone is refused even
    // though it has no changes to apply.
    EXPECT_THROW(readChangePacket(R"({"fields":[{"name":"CDFILIAL","type":"string","size":4}],"changes":[]})",
                                  layouts::cdsReducaoZ()),
                 DatasetError);
    // The empty "after" agrees with the empty field list, which leaves the absent "before" as the
    // reason for the refusal.
    EXPECT_THROW(readChangePacket(R"({"fields":[],"changes":[{"kind":"modified","after":[]}]})"), DatasetError)
        << "a modification needs its before values";
}
