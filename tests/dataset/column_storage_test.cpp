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

struct StorageCase {
    const char* name;
    FieldType type;
    std::vector<QVariant> loaded;   // values of the rows as loaded
    QVariant stored;                // then stored in row 1
};

class ColumnStorage : public ::testing::TestWithParam<StorageCase> {};

std::vector<QVariant> manyTexts(int n)
{
    std::vector<QVariant> v;
    for (int i = 0; i < n; ++i)
        v.push_back(QStringLiteral("T%1").arg(i % 200));   // 200 distinct: one-byte ids
    return v;
}

std::vector<QVariant> repeated(const QVariant& a, const QVariant& b, int n)
{
    std::vector<QVariant> v;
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
    for (size_t i = 0; i < c.loaded.size(); ++i)
        addRow(src, {{"K", QString::number(i)}, {"V", c.loaded[i]}});
    src.mergeChangeLog();
    const QByteArray packet = src.data();

    Table t("t");
    t.setFieldDefs(src.fieldDefs());
    t.setData(packet);   // the loader picks the compact form
    t.moveTo(1);
    t.edit();
    t.setValue("V", c.stored);
    t.post();
    for (int row = 0; row < t.recordCount(); ++row) {
        const QVariant want = row == 1 ? c.stored : c.loaded[size_t(row)];
        EXPECT_TRUE(sameValue(t.valueAt(row, 1), want))
            << "row " << row << ": " << t.valueAt(row, 1).toString().toStdString() << " vs "
            << want.toString().toStdString();
    }
    Table copy("copy");
    copy.assign(t);
    EXPECT_EQ(copy.data(), t.data()) << "a copy keeps the cells";
    t.cancelUpdates();
    EXPECT_EQ(t.data(), packet) << "undo gives the loaded values back";
}

const QVariant kNull;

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

// Ids past what one and two bytes hold: the column widens as texts arrive, old rows intact.
TEST(ColumnStorageWidening, NewTextsPastOneAndTwoBytes)
{
    Table t("t");
    t.setFieldDefs({field("K", FieldType::String, 8)});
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
    EXPECT_EQ(t.valueAt(3, 0).toString(), QStringLiteral("A3"));
    EXPECT_EQ(t.valueAt(10 + 255, 0).toString(), QStringLiteral("B255"));
    EXPECT_EQ(t.valueAt(70009, 0).toString(), QStringLiteral("B69999"));
    t.setFilter("K='B65600' OR K='A3'");
    t.setFiltered(true);
    EXPECT_EQ(t.recordCount(), 2);
}

} // namespace
