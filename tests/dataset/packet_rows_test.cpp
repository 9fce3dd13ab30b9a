// Reading a data packet's rows one at a time (PacketRowReader), the rule for field names that
// every packet reader follows, and the memory a reader needs.
#include "dataset/JsonScan.h"
#include "dataset/Packet.h"
#include "dataset/Table.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <malloc.h>

using namespace zds;

namespace {

// Returns the text of the refusal, or an empty string if the packet reads to its end. Building the
// reader and fetching rows both sit inside the try, because some faults show up at construction
// and others, such as a bad value, can wait until their row is decoded.
QString refusal(const QByteArray& packet)
{
    try {
        PacketRowReader r(packet);
        std::vector<QVariant> row;
        while (r.next(row)) {
        }
    } catch (const DatasetError& e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

} // namespace

// Covers each value type once, with a null in the first row's last field and nulls in most of the
// second row. The change entry holds the older mark "N", so a reader that took its values from the
// change list would be caught.
TEST(PacketRows, ReadsFieldsByNameAndValuesByType)
{
    const QByteArray packet = R"({"fields":[{"name":"STMARCADO","type":"fixedstring","size":1},
        {"name":"DTREDUCAOZ","type":"datetime"},{"name":"VRVENLIQREDZ","type":"float"},
        {"name":"DATA","type":"date"},{"name":"OK","type":"boolean"},{"name":"EXTRA","type":"string","size":3}],
      "rows":[["S","2026-12-05T00:00:00.000",987.5,"2026-12-05",true,null],
              [null,null,null,null,false,"Ação"]],
      "changes":[{"row":0,"kind":"modified","before":["N","2026-12-05T00:00:00.000",987.5,"2026-12-05",true,null]}]})";
    PacketRowReader p(packet);
    ASSERT_EQ(p.rowCount(), 2u);
    // The lookup ignores case, and an unknown name gives -1, so a caller must test the index
    // before using it on a row.
    EXPECT_EQ(p.fieldIndex("vrvenliqredz"), 2);
    EXPECT_EQ(p.fieldIndex("NAOEXISTE"), -1);
    std::vector<QVariant> r;
    ASSERT_TRUE(p.next(r));
    EXPECT_EQ(r[size_t(p.fieldIndex("STMARCADO"))].toString(), "S");   // rows hold current values
    EXPECT_EQ(r[1].toDateTime(), QDateTime(QDate(2026, 12, 5), QTime(0, 0), Qt::UTC));
    EXPECT_DOUBLE_EQ(r[2].toDouble(), 987.5);
    EXPECT_EQ(r[3].toDate(), QDate(2026, 12, 5));
    EXPECT_EQ(r[4].toBool(), true);
    EXPECT_FALSE(r[5].isValid());
    ASSERT_TRUE(p.next(r));
    EXPECT_FALSE(r[0].isValid());
    EXPECT_EQ(r[5].toString(), QString::fromUtf8("Ação"));
    // After the last row next() returns false instead of throwing, which is what ends the reading
    // loops in this file.
    EXPECT_FALSE(p.next(r));
}

TEST(PacketRows, BadPacketsAreRefusedWithATextNamingTheProblem)
{
    struct Case { QByteArray packet; const char* part; };
    // Each case pairs a packet with a part of the text it must produce. Rows are numbered from 1
    // in these texts, so the row at index 0 is "linha 1".
    const Case cases[] = {
        {R"([1,2])", "esperado um objeto"},
        {R"({"rows":[]})", "\"fields\""},
        {R"({"fields":[{"name":"A","type":"float"}]})", "\"rows\""},
        {R"({"fields":[{"name":"A","type":"float"}],"rows":[["x"]]})", "o campo 'A' traz um valor do tipo errado na linha 1"},
        {R"({"fields":[{"name":"A","type":"datetime"}],"rows":[["ontem"]]})", "'A'"},
        {R"({"fields":[{"name":"A","type":"blob"}],"rows":[]})", "o campo 'A' tem um tipo desconhecido"},
        {R"({"fields":[{"name":"A","type":"float"}],"rows":[[1,2]]})", "a linha 1 tem 2 valores, mas o pacote declara 1 campos"},
        {R"({"fields":[{"name":"A","type":"float"}],"rows":[[1]})", "JSON"},
        {R"({"fields":[{"name":"A","type":"float"},{"name":"a","type":"float"}],"rows":[]})", "o campo 'a' aparece duas vezes"},
    };
    for (const Case& c : cases) {
        const QString text = refusal(c.packet);
        // The common prefix also proves that a refusal took place at all, since refusal() returns
        // an empty string for a packet that was accepted.
        EXPECT_TRUE(text.startsWith("Pacote de dados inválido: ")) << c.packet.constData() << " -> " << text.toStdString();
        EXPECT_TRUE(text.contains(QString::fromUtf8(c.part))) << c.packet.constData() << " -> " << text.toStdString();
    }
}

// A packet inside a request that was validated whole reads as the packet alone: the same
// rows, the same refusals; a row read whole then in part leaves the other fields null.
TEST(PacketRows, APacketCutFromAValidatedRequestReadsAndRefusesAsThePacketAlone)
{
    struct Case {
        const char* name;
        QByteArray packet;
    };
    const Case cases[] = {
        {"Rows", R"({"fields":[{"name":"A","type":"float"},{"name":"B","type":"string","size":4}],
                     "rows":[[1.5,"Ação"],[null,"x"]]})"},
        {"NotAnObject", R"([1,2])"},
        {"NoFields", R"({"rows":[]})"},
        {"NoRows", R"({"fields":[{"name":"A","type":"float"}]})"},
        {"WrongType", R"({"fields":[{"name":"A","type":"float"}],"rows":[["x"]]})"},
        {"UnknownType", R"({"fields":[{"name":"A","type":"blob"}],"rows":[]})"},
        {"LongRow", R"({"fields":[{"name":"A","type":"float"}],"rows":[[1,2]]})"},
        {"FieldTwice", R"({"fields":[{"name":"A","type":"float"},{"name":"a","type":"float"}],"rows":[]})"},
    };
    // Turns a reading into a list of text lines that can be compared as a whole. It takes a
    // function that makes the input, not the input itself, so one lambda serves both a cut value
    // and a byte array, and a failure while making it is caught too.
    const auto readAll = [](auto&& make) {
        QStringList out;
        try {
            PacketRowReader r(make());
            std::vector<QVariant> row;
            while (r.next(row)) {
                QStringList cells;
                // A marker for null keeps it apart from an empty string, which would otherwise
                // look the same in the joined line.
                for (const QVariant& v : row)
                    cells << (v.isValid() ? v.toString() : QStringLiteral("<null>"));
                out << cells.join('|');
            }
        } catch (const DatasetError& e) {
            // The refusal is added after the rows already read, so the comparison also shows that
            // both readings got equally far before stopping.
            out << QString::fromUtf8(e.what());
        }
        return out;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The blanks around the packet and the second parameter check that the cut has exact
        // edges: the view must equal the packet byte for byte, without the neighbouring space or
        // comma.
        const QByteArray request = R"({"id":1,"params":[ )" + c.packet + R"( ,"OP1"]})";
        const json::Valid cut = json::validated(request).member("params").elements().at(0);
        EXPECT_EQ(cut.view(), QByteArrayView(c.packet));
        EXPECT_EQ(readAll([&] { return cut; }), readAll([&] { return c.packet; }));
    }
    const QByteArray request = R"({"params":[)" + QByteArray(cases[0].packet) + "]}";
    PacketRowReader r(json::validated(request).member("params").elements().at(0));
    std::vector<QVariant> row;
    // Rows can be read by index as well as in order. This fills both cells of the vector, which
    // the partial reading below then has to clear.
    r.read(0, row);
    ASSERT_EQ(row.size(), 2u);
    EXPECT_EQ(row[1].toString(), QString::fromUtf8("Ação"));
    // Asks for field 0 of the second row, [null,"x"]. Field 0 is null because the packet says so;
    // field 1 is null because it was not requested, so neither "x" nor the earlier "Ação" may
    // appear.
    r.readFields(1, {0}, row);
    EXPECT_FALSE(row[0].isValid());
    EXPECT_FALSE(row[1].isValid()) << "a field not asked for comes back null, whatever the row held before";
    // Text that does not validate never becomes a packet to read.
    EXPECT_THROW(json::validated(R"({"params":[{"fields":[],"rows":[[1]}]})"), DatasetError);
}

// The rule of Packet.h, in each reader: a field's name matches without regard to case.
TEST(PacketFieldNames, MatchWithoutRegardToCaseInEveryReader)
{
    // The layout uses upper case while the packets below spell the same names in other ways, so
    // each reader has to match them without help from the spelling.
    std::vector<FieldDef> layout(2);
    layout[0].name = "CDFILIAL";
    layout[0].size = 4;
    layout[1].name = "IDLIBERAPROV";
    layout[1].type = FieldType::FixedString;
    layout[1].size = 1;
    Table t;
    t.setFieldDefs(layout);
    // The table maps the packet's columns onto its own declared fields by name, and afterwards the
    // value is found under the layout's spelling.
    t.setData(R"({"fields":[{"name":"cdfilial","type":"string","size":4},{"name":"IdLiberAprov","type":"fixedstring","size":1}],
                  "rows":[["0001","S"]]})");
    EXPECT_EQ(t.asString("IDLIBERAPROV"), "S");

    const ChangePacket c = readChangePacket(R"({"fields":[{"name":"idliberaprov","type":"fixedstring","size":1}],
        "changes":[{"kind":"modified","before":["N"],"after":["S"]}]})");
    ASSERT_EQ(c.changes.size(), 1u);
    EXPECT_EQ(c.fieldIndex("IDLIBERAPROV"), 0);
    EXPECT_EQ(c.after(c.changes[0], "IDLIBERAPROV").toString(), "S");

    PacketRowReader r(R"({"fields":[{"name":"idliberaprov","type":"fixedstring","size":1}],"rows":[["S"]]})");
    EXPECT_EQ(r.fieldIndex("IDLIBERAPROV"), 0);

    // Since case is ignored, both spellings mean the same column and the reader could not tell
    // which value to keep, so the packet is refused even with no rows.
    EXPECT_THROW(t.setData(R"({"fields":[{"name":"CDFILIAL","type":"string","size":4},{"name":"cdfilial","type":"string","size":4},
                                          {"name":"IDLIBERAPROV","type":"fixedstring","size":1}],"rows":[]})"),
                 DatasetError)
        << "two spellings of one field";
}

// What a reader holds while it goes through the rows: the packet and about one row, not every
// row's values (a server reading 20,000 closings needs memory of the order of the packet).
TEST(PacketRows, ReadingEveryRowNeedsMemoryOfTheOrderOfThePacketNotOfItsRows)
{
    const int rows = 20000;
    QByteArray packet = R"({"fields":[{"name":"CDFILIAL","type":"string","size":4},{"name":"CDCAIXA","type":"string","size":3},)"
                        R"({"name":"NRECFREDZ","type":"string","size":20},{"name":"DTREDUCAOZ","type":"datetime"},)"
                        R"({"name":"VRVENBRUREDZ","type":"float"},{"name":"TXOBS","type":"string","size":60},)"
                        R"({"name":"STMARCADO","type":"fixedstring","size":1}],"rows":[)";
    // Builds rows of realistic variety: branch, register and day repeat in cycles of 40, 12 and
    // 28, while the ECF number and the remark differ in each row. The differing text matters,
    // because a reader that remembered each distinct string would grow with the row count. Row 0
    // starts "0001","001","ECF0000000000".
    for (int i = 0; i < rows; ++i) {
        if (i)
            packet += ',';
        packet += QStringLiteral(R"(["%1","%2","ECF%3","2026-11-%4T00:00:00.000",%5,"Observação da redução %6","S"])")
                      .arg(i % 40 + 1, 4, 10, QLatin1Char('0'))
                      .arg(i % 12 + 1, 3, 10, QLatin1Char('0'))
                      .arg(i, 10, 10, QLatin1Char('0'))
                      .arg(i % 28 + 1, 2, 10, QLatin1Char('0'))
                      .arg(1000.25 + i)
                      .arg(i)
                      .toUtf8();
    }
    packet += "]}";

    // Taken after the packet is built, so the packet's own bytes are in the baseline and the peak
    // counts just what the reading adds. mallinfo2 is a glibc call, which ties this test to that
    // library.
    const size_t base = mallinfo2().uordblks;
    size_t peak = 0;
    int read = 0;
    {
        PacketRowReader r(packet);
        // One vector serves the whole loop. A new one kept per row would put every row's values in
        // memory and defeat the measurement.
        std::vector<QVariant> row;
        while (r.next(row)) {
            ++read;
            // The values are unsigned. If the heap in use drops below the baseline, taking the
            // smaller of the two gives a difference of 0 instead of wrapping round to a huge peak.
            peak = std::max(peak, size_t(mallinfo2().uordblks) - std::min(base, size_t(mallinfo2().uordblks)));
        }
    }
    // Guards the memory check: a reader that stopped early would use little memory and pass the
    // limit for the wrong reason.
    EXPECT_EQ(read, rows);
    // Every row's values at once would take several times the packet (a QVariant and a
    // QString per cell); the reader's peak (a view per row, one row, a bounded dictionary per
    // text column) stays under half the packet: 0.7 MB for this 2 MB packet.
    EXPECT_LT(peak, size_t(packet.size()) / 2) << "peak " << peak << " bytes for a packet of " << packet.size();
    RecordProperty("peak_bytes", std::to_string(peak));
    RecordProperty("packet_bytes", std::to_string(packet.size()));
}

// A receiver that sorts rows by two fields reads only those: the other values are neither
// decoded nor checked, but the row must still be a list of one value per field.
TEST(PacketRows, ReadingSomeFieldsDecodesOnlyThose)
{
    // Row 0 has text where a number belongs, and row 2 has two values for three fields. The
    // constructor accepts the packet all the same, as both faults are found when the row concerned
    // is read.
    const QByteArray packet = R"({"fields":[{"name":"STMARCADO","type":"fixedstring","size":1},
        {"name":"VRVENLIQREDZ","type":"float"},{"name":"IDSTATUS","type":"fixedstring","size":1}],
      "rows":[["N","não é um número","P"],["S",987.5,"A"],["S",1]]})";
    PacketRowReader p(packet);
    // Positions of the mark and the status in the field list. The amount at index 1, the one with
    // the bad value, is left out.
    const std::vector<int> sorting {0, 2};
    std::vector<QVariant> r;
    p.readFields(0, sorting, r);
    // A partial reading still gives one cell per declared field, so values keep their usual index
    // and callers need not translate positions.
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].toString(), "N");
    EXPECT_FALSE(r[1].isValid()) << "a field not asked for stays unread";
    EXPECT_EQ(r[2].toString(), "P");
    EXPECT_THROW(p.read(0, r), DatasetError) << "the whole row still refuses its bad value";
    // The same vector is used again after the refused reading, and the row asked for now must
    // replace whatever that left in it.
    p.readFields(1, sorting, r);
    EXPECT_EQ(r[0].toString(), "S");
    EXPECT_EQ(r[2].toString(), "A");
    p.read(1, r);
    EXPECT_DOUBLE_EQ(r[1].toDouble(), 987.5);
    try {
        // Index 2 is "linha 3" in the text. The number of values is checked against all declared
        // fields, not just the ones asked for, so a short row cannot pass with its later values
        // taken for missing.
        p.readFields(2, sorting, r);
        ADD_FAILURE() << "a short row is refused";
    } catch (const DatasetError& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains("a linha 3 tem 2 valores, mas o pacote declara 3 campos"))
            << e.what();
    }
}

namespace {

// Builds one change whose two sides are equal except for the last value, the mark, which goes from
// "N" to "S". The number picks the other values: change 1 has branch "0002", register "002", day
// 02 and the remark "Observação 1". Both sides are written whatever the kind, so a "deleted"
// change made here also has an "after" list.
QByteArray changeOf(int i, const char* kind = "modified")
{
    const QByteArray values = QStringLiteral(R"("%1","%2","ECF%3","2026-11-%4T00:00:00.000",%5,"Observação %6")")
                                  .arg(i % 40 + 1, 4, 10, QLatin1Char('0'))
                                  .arg(i % 12 + 1, 3, 10, QLatin1Char('0'))
                                  .arg(i, 10, 10, QLatin1Char('0'))
                                  .arg(i % 28 + 1, 2, 10, QLatin1Char('0'))
                                  .arg(1000.25 + i)
                                  .arg(i)
                                  .toUtf8();
    return QByteArray(R"({"kind":")") + kind + R"(","before":[)" + values + R"(,"N"],"after":[)" + values + R"(,"S"]})";
}

// Left open on purpose: the object still needs its closing brace, so callers can add a "changes"
// list first or close it at once to get a packet without one. The seven fields must stay in the
// order in which changeOf writes its values.
const QByteArray kChangeFields =
    R"({"fields":[{"name":"CDFILIAL","type":"string","size":4},)"
    R"({"name":"CDCAIXA","type":"string","size":3},{"name":"NRECFREDZ","type":"string","size":20},)"
    R"({"name":"DTREDUCAOZ","type":"datetime"},{"name":"VRVENBRUREDZ","type":"float"},)"
    R"({"name":"TXOBS","type":"string","size":60},{"name":"STMARCADO","type":"fixedstring","size":1}])";

QByteArray changePacketOf(int changes)
{
    QByteArray packet = kChangeFields + R"(,"changes":[)";
    for (int i = 0; i < changes; ++i) {
        if (i)
            packet += ',';
        packet += changeOf(i);
    }
    return packet + "]}";
}

// Gives the refusal text of the reading that takes all changes at once, or an empty string if it
// succeeds, for comparison with the one-at-a-time reader.
QString readChangePacketRefusal(const QByteArray& packet)
{
    try {
        readChangePacket(packet);
    } catch (const DatasetError& e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

}   // namespace

// The change reader gives what readChangePacket gives, a change at a time.
TEST(ChangePackets, ReadOneAtATimeGivesTheValuesOfTheWholeReading)
{
    // Uses changes 1 and 2, not 0, and two kinds, so that a reader mixing up positions or kinds
    // gives values that differ from the whole reading.
    const QByteArray packet = kChangeFields + R"(,"changes":[)" + changeOf(1) + ',' + changeOf(2, "deleted") + "]}";
    const ChangePacket whole = readChangePacket(packet);
    ChangePacketReader r(packet);
    ASSERT_EQ(r.changeCount(), 2u);
    EXPECT_TRUE(r.hasChanges());
    ASSERT_EQ(r.fields().size(), whole.fields.size());
    EXPECT_EQ(r.fieldIndex("stmarcado"), whole.fieldIndex("STMARCADO"));
    for (size_t i = 0; i < whole.changes.size(); ++i) {
        Change c;
        r.read(i, c);
        EXPECT_EQ(c.kind, whole.changes[i].kind) << i;
        EXPECT_EQ(c.before, whole.changes[i].before) << i;
        EXPECT_EQ(c.after, whole.changes[i].after) << i;
    }
    Change c;
    r.read(0, c);
    // Index 6 is the mark, the one value that differs between the sides, so this catches "before"
    // and "after" being swapped in both readers, which comparing them with each other would miss.
    EXPECT_EQ(c.after[6].toString(), "S");
    EXPECT_EQ(c.before[5].toString(), QString::fromUtf8("Observação 1"));
    // A packet without a "changes" list is valid here and reports that it has none, whereas the
    // row reader refuses a packet that lacks "rows".
    EXPECT_FALSE(ChangePacketReader(kChangeFields + "}").hasChanges());
}

TEST(ChangePackets, BadChangesAreRefusedWhenReadNamingTheChange)
{
    struct Case {
        QByteArray changes;
        const char* part;
    };
    // Each case breaks the first change in one way: too few values, not an object, no kind, an
    // unknown kind, or a missing side. Changes are numbered from 1 in the texts, as rows are.
    const Case cases[] = {
        {R"([{"kind":"modified","before":[1],"after":[1]}])",
         "\"before\" da alteração 1 tem 1 valores, mas o pacote declara 2 campos"},
        {R"([3])", "a alteração 1 não é um objeto"},
        {R"([{"before":[]}])", "a alteração 1 não diz o seu tipo"},
        {R"([{"kind":"moved"}])", "a alteração 1 tem o tipo desconhecido 'moved'"},
        {R"([{"kind":"modified","after":[]}])", "a alteração 1 não traz \"before\""},
    };
    for (const Case& c : cases) {
        const QByteArray packet =
            R"({"fields":[{"name":"A","type":"float"},{"name":"B","type":"float"}],"changes":)" + c.changes + "}";
        ChangePacketReader r(packet);   // the list is split, no change read yet
        try {
            Change ch;
            r.read(0, ch);
            // Reached when the bad change is accepted; without it the missing exception would let
            // the case pass unnoticed.
            ADD_FAILURE() << c.changes.constData();
        } catch (const DatasetError& e) {
            const QString text = QString::fromUtf8(e.what());
            EXPECT_EQ(text, readChangePacketRefusal(packet)) << "the texts of the whole reading";
            EXPECT_TRUE(text.contains(QString::fromUtf8(c.part)))
                << c.changes.constData() << " -> " << text.toStdString();
        }
    }
    // Broken JSON differs from a bad change: it is refused as soon as the reader is built, before
    // any change is asked for.
    EXPECT_THROW(ChangePacketReader(R"({"fields":[{"name":"A","type":"float"}],"changes":[)"), DatasetError);
}

// The memory of a change reader and of readChangePacket: the packet and one change for the
// first (the release of a large upload), not every change's values kept in column storage.
TEST(ChangePackets, ReadingEveryChangeNeedsMemoryOfTheOrderOfThePacket)
{
    // Each of the 10,000 changes has seven values on both sides, 140,000 in all, so keeping them
    // decoded would show clearly against the limit of half the packet.
    const QByteArray packet = changePacketOf(10000);
    const size_t base = mallinfo2().uordblks;
    size_t peak = 0;
    {
        ChangePacketReader r(packet);
        // Declared outside the loop so that each reading reuses the same change and no more than
        // one is held at a time.
        Change c;
        for (size_t i = 0; i < r.changeCount(); ++i) {
            r.read(i, c);
            peak = std::max(peak, size_t(mallinfo2().uordblks) - std::min(base, size_t(mallinfo2().uordblks)));
        }
    }
    EXPECT_LT(peak, size_t(packet.size()) / 2) << "peak " << peak << " bytes for a packet of " << packet.size();
    RecordProperty("peak_bytes", std::to_string(peak));
    RecordProperty("packet_bytes", std::to_string(packet.size()));
}
