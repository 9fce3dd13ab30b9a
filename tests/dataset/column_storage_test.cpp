// Compact column storage: cells narrower than 64 bits and values in whole cents or seconds
// where the loaded column allows it. Whatever is stored later (a value without the compact
// form, a text past the ids the column had room for) must read back exactly, leave the other
// rows as they were, and undo exactly.
#include "Samples.h"
#include "TestTables.h"

#include <gtest/gtest.h>


using namespace zds;
using namespace zds::testing;

namespace {

// These tests push columns through a packet round trip: a source table is filled row by row and
// its data() is loaded by a second table with the same field definitions. ColumnStorage then edits
// row 1 and checks the rows, a copy and the undo, while ColumnLoad checks that an odd value met
// mid-load leaves the rows and the re-emitted packet unchanged. The last test keeps appending new
// texts to a loaded column. The value builders decide which row holds what, so the tests depend on
// their exact order.
struct StorageCase {
    const char* name;
    FieldType type;
    // The index is the row number. At least two entries are needed, because the test edits row 1.
    std::vector<QVariant> loaded;   // values of the rows as loaded
    QVariant stored;                // then stored in row 1
};

class ColumnStorage : public ::testing::TestWithParam<StorageCase> {};

std::vector<QVariant> manyTexts(int n)
{
    std::vector<QVariant> v;
    // With 600 rows each text occurs three times, so T1 sits in rows 1, 201 and 401. Replacing it
    // in row 1 must leave the other two alone.
    for (int i = 0; i < n; ++i)
        v.push_back(QStringLiteral("T%1").arg(i % 200));   // 200 distinct: one-byte ids
    return v;
}

std::vector<QVariant> repeated(const QVariant& a, const QVariant& b, int n)
{
    std::vector<QVariant> v;
    // The pattern repeats every six rows: a, b, null, b, a, null. Row 1, the one edited later,
    // therefore always starts as b, and a third of the column is null, so nulls must survive a
    // change of form too.
    for (int i = 0; i < n; ++i)
        v.push_back(i % 3 == 2 ? QVariant() : i % 2 ? b : a);
    return v;
}

TEST_P(ColumnStorage, StoredValueReadsBackAndUndoes)
{
    const StorageCase& c = GetParam();
    Table src("src");
    src.setFieldDefs({field("K", FieldType::String, 8), field("V", c.type, 40)});
    src.createDataSet();
    // K carries the row number and V is field 1, which is the index valueAt uses below. A default
    // QVariant in loaded gives a row whose V is null.
    for (size_t i = 0; i < c.loaded.size(); ++i)
        addRow(src, {{"K", QString::number(i)}, {"V", c.loaded[i]}});
    // Merging first makes the appended rows base data, so the edit of row 1 is the one change
    // cancelUpdates has to take back.
    src.mergeChangeLog();
    const QByteArray packet = src.data();

    Table t("t");
    t.setFieldDefs(src.fieldDefs());
    t.setData(packet);   // the loader picks the compact form
    t.moveTo(1);
    t.edit();
    t.setValue("V", c.stored);
    t.post();
    // Every row is compared, not just the edited one: when a value has no compact form the whole
    // column has to change, and a wrong conversion would show in the untouched rows.
    for (int row = 0; row < t.recordCount(); ++row) {
        const QVariant want = row == 1 ? c.stored : c.loaded[size_t(row)];
        EXPECT_TRUE(sameValue(t.valueAt(row, 1), want))
            << "row " << row << ": " << t.valueAt(row, 1).toString().toStdString() << " vs "
            << want.toString().toStdString();
    }
    // The copy is taken while the edit is still pending, before cancelUpdates, so it must carry
    // the changed cell as well as the loaded ones.
    Table copy("copy");
    copy.assign(t);
    EXPECT_EQ(copy.data(), t.data()) << "a copy keeps the cells";
    // The undo is judged by the packet's bytes rather than by values alone, so a column that
    // changed form for the edit must still write exactly what was loaded.
    t.cancelUpdates();
    EXPECT_EQ(t.data(), packet) << "undo gives the loaded values back";
}

const QVariant kNull;

// Each case leaves the loaded form in its own way. 0.125 is 12.5 cents, -0.0 would lose its sign
// as an integer, and 1e300 is beyond any 64-bit count of cents. 9007199254.74 is still whole
// cents, but 900719925474 needs more than 32 bits where the loaded 1 and 2 need one byte.
// RawFloatsThenCents goes the other way: 0.1234 keeps the column raw before 7.77 arrives.
INSTANTIATE_TEST_SUITE_P(
    Cells, ColumnStorage,
    ::testing::Values(
        StorageCase{"CentsThenThirdDecimal", FieldType::Float, repeated(1234.56, -0.29, 50), 0.125},
        StorageCase{"CentsThenNegativeZero", FieldType::Float, repeated(10.0, 0.01, 50), -0.0},
        StorageCase{"CentsThenHuge", FieldType::Float, repeated(99999999.99, 0.0, 50), 1e300},
        StorageCase{"CentsThenWideCents", FieldType::Float, repeated(0.01, 0.02, 20), 9007199254.74},
        StorageCase{"RawFloatsThenCents", FieldType::Float, repeated(0.1234, 3.0, 20), 7.77},
        StorageCase{"SecondsThenMilliseconds", FieldType::DateTime,
                    repeated(wall(2026, 12, 17), wall(2026, 12, 17, 23, 59, 59), 50),
                    wall(2026, 12, 18, 8, 0, 0, 1)},
        StorageCase{"SecondsThenFarPast", FieldType::DateTime, repeated(wall(2026, 1, 1), wall(1970, 1, 1), 20),
                    wall(1, 1, 1)},
        StorageCase{"SecondsThenFarFuture", FieldType::DateTime, repeated(wall(2000, 1, 1), wall(1999, 12, 31), 20),
                    wall(9999, 12, 31, 23, 59, 59, 999)},
        StorageCase{"DatesThenAnother", FieldType::Date, repeated(QDate(2026, 1, 1), QDate(1899, 12, 30), 20),
                    QDate(9999, 12, 31)},
        StorageCase{"BooleansThenNull", FieldType::Boolean, repeated(true, false, 20), kNull},
        StorageCase{"OneByteIdsThenNewText", FieldType::String, manyTexts(600), QStringLiteral("novo texto")},
        StorageCase{"FewTextsThenEmpty", FieldType::String, repeated(QStringLiteral("A"), QStringLiteral("E"), 30),
                    QStringLiteral("")}),
    [](const ::testing::TestParamInfo<StorageCase>& i) { return std::string(i.param.name); });

// A load writes cells narrow from the start, in the column's compact code while every value
// has one: a value that has none, or a text past what the ids held, arrives partway through
// the packet. Every value reads back exactly and the table gives the same packet again.
struct LoadCase {
    const char* name;
    FieldType type;
    std::vector<QVariant> values;
};

class ColumnLoad : public ::testing::TestWithParam<LoadCase> {};

std::vector<QVariant> around(std::vector<QVariant> before, const QVariant& odd, int n)
{
    // The result has 2n + 1 rows with odd at index n. For n = 600 it is row 600 of 1201, so cells
    // are already written in the first form when it arrives and as many follow it. before must not
    // be empty, since its size is the divisor.
    std::vector<QVariant> v;
    for (int i = 0; i < n; ++i)
        v.push_back(before[size_t(i) % before.size()]);
    v.push_back(odd);
    for (int i = 0; i < n; ++i)
        v.push_back(before[size_t(i) % before.size()]);
    return v;
}

std::vector<QVariant> distinctTexts(int n)
{
    std::vector<QVariant> v;
    // 7919 is prime, so i * 7919 % n visits every number below n once as long as n is not a
    // multiple of it. For n = 300 it gives R0, R119, R238, R57, so the texts arrive out of order.
    // The product stays within int for the 70000 used here, but would overflow above roughly
    // 271,000.
    for (int i = 0; i < n; ++i)
        v.push_back(QStringLiteral("R%1").arg(i * 7919 % n));
    return v;
}

TEST_P(ColumnLoad, EveryValueReadsBackExactly)
{
    const LoadCase& c = GetParam();
    Table src("src");
    src.setFieldDefs({field("V", c.type, 12)});
    src.createDataSet();
    for (const QVariant& v : c.values)
        addRow(src, {{"V", v}});
    src.mergeChangeLog();
    const QByteArray packet = src.data();

    Table t("t");
    t.setFieldDefs(src.fieldDefs());
    t.setData(packet);
    // The count is asserted first because the loop uses the row number as an index into c.values.
    ASSERT_EQ(size_t(t.recordCount()), c.values.size());
    for (int row = 0; row < t.recordCount(); ++row)
        ASSERT_TRUE(sameValue(t.valueAt(row, 0), c.values[size_t(row)]))
            << "row " << row << ": " << t.valueAt(row, 0).toString().toStdString() << " vs "
            << c.values[size_t(row)].toString().toStdString();
    EXPECT_EQ(t.data(), packet);
}

// In NegativeCents and CentsAtTheEdgeOfTheShortCut the odd value is whole cents too, so those
// cases are about sign and size. 90071992547409.91 is 2^53 - 1 cents, the end of the range where a
// double holds every integer. The text cases need 300 ids, over the 256 of one byte, and 70000,
// over the 65536 of two.
INSTANTIATE_TEST_SUITE_P(
    Loads, ColumnLoad,
    ::testing::Values(LoadCase {"CentsThenThirdDecimal", FieldType::Float, around({1234.56, -0.29, 7.0}, 0.125, 600)},
                      LoadCase {"CentsThenNegativeZero", FieldType::Float, around({10.0, 0.01, 0.0}, -0.0, 600)},
                      LoadCase {"NegativeCents", FieldType::Float, around({-0.01, -12345.67, -100.0}, -0.5, 300)},
                      // 2^40 cents and past it: the cents' cell comes from the double there
                      LoadCase {"CentsAtTheEdgeOfTheShortCut", FieldType::Float,
                                around({10995116277.76, 10995116277.77, 90071992547409.91}, 1.0, 300)},
                      LoadCase {"FifteenDigits", FieldType::Float,
                                around({123456789012.345, 0.000000000000001}, 999999999999999.0, 50)},
                      LoadCase {"LongMantissasAndExponents", FieldType::Float,
                                around({0.1 + 0.2, 1e21, 5e-324}, 1.7976931348623157e308, 50)},
                      LoadCase {"NullsAmongCents", FieldType::Float, around({kNull, 3.5, kNull}, 0.001, 300)},
                      LoadCase {"SecondsThenMilliseconds", FieldType::DateTime,
                                around({wall(2026, 12, 17), wall(2026, 12, 17, 23, 59, 59)},
                                       wall(2026, 12, 18, 8, 0, 0, 1), 600)},
                      LoadCase {"DatesAcrossCenturies", FieldType::Date,
                                around({QDate(2026, 1, 1), QDate(1899, 12, 30)}, QDate(9999, 12, 31), 300)},
                      LoadCase {"BooleansAndNull", FieldType::Boolean, around({true, false}, kNull, 300)},
                      LoadCase {"TextsPastOneByteOfIds", FieldType::String, distinctTexts(300)},
                      LoadCase {"TextsPastTwoBytesOfIds", FieldType::String, distinctTexts(70000)}),
    [](const ::testing::TestParamInfo<LoadCase>& i) { return std::string(i.param.name); });

// Ids past what one and two bytes hold: the column widens as texts arrive, old rows intact.
TEST(ColumnStorageWidening, NewTextsPastOneAndTwoBytes)
{
    Table t("t");
    t.setFieldDefs({field("K", FieldType::String, 8)});
    // Starting from a ten-row packet rather than an empty table means the column is already in its
    // loaded form when the appends begin.
    t.setData([] {
        Table s("s");
        s.setFieldDefs({field("K", FieldType::String, 8)});
        s.createDataSet();
        for (int i = 0; i < 10; ++i)
            addRow(s, {{"K", QStringLiteral("A%1").arg(i)}});
        return s.data();
    }());
    for (int i = 0; i < 70000; ++i)
        addRow(t, {{"K", QStringLiteral("B%1").arg(i)}});
    ASSERT_EQ(t.recordCount(), 70010);
    // The three rows sample each stage: A3 was loaded before any widening, B255 comes just after
    // 256 distinct texts, and B69999 after 65536.
    EXPECT_EQ(t.valueAt(3, 0).toString(), QStringLiteral("A3"));
    EXPECT_EQ(t.valueAt(10 + 255, 0).toString(), QStringLiteral("B255"));
    EXPECT_EQ(t.valueAt(70009, 0).toString(), QStringLiteral("B69999"));
    // The filter must find one text from before the widenings and one from after the second. A
    // count of 2 shows that neither is missed and no other text is taken for them.
    t.setFilter("K='B65600' OR K='A3'");
    t.setFiltered(true);
    EXPECT_EQ(t.recordCount(), 2);
}

} // namespace
