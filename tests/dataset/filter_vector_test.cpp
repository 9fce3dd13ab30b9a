// The filter's bulk evaluation by instruction level: the one-byte matcher at AVX2 and SSE2
// against the plain loop, and whole filters over random tables against each row's values.
#include "TestTables.h"

#include "dataset/ByteMatch.h"
#include "dataset/TableInternals.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

using namespace zds;
using namespace zds::testing;
using detail::SimdLevel;

namespace {

// Two layers are tested at the same three instruction levels. The first test gives matchBytes
// random codes and compares its bit mask with a plain lookup in the truth table. The second fills
// random tables, keeps each row's values beside them, and compares the row lists found by each
// level and by the table's own view with a predicate written in C++. Both use fixed seeds, so
// failures repeat.
const SimdLevel kLevels[] = {SimdLevel::Scalar, SimdLevel::Sse2, SimdLevel::Avx2};

const char* levelName(SimdLevel l)
{
    return l == SimdLevel::Avx2 ? "AVX2" : l == SimdLevel::Sse2 ? "SSE2" : "scalar";
}

}   // namespace

TEST(ByteMatch, EveryLevelFindsTheCodesInTheSetAndNothingPastTheEnd)
{
    struct Case {
        const char* name;
        // Members at or past tableSize are dropped from the truth table but still drawn as codes.
        // In the short table of 10, code 40 therefore turns up in the input and must be a miss.
        std::vector<int> members;   // codes in the set
        size_t tableSize;   // codes at or past it are out
    } cases[] = {
        {"empty set", {}, 256},
        {"one code", {83}, 256},
        {"null code only", {0}, 256},
        {"two codes", {65, 69}, 256},
        {"four codes", {1, 2, 200, 255}, 256},
        {"five codes, past the compared few", {1, 2, 3, 129, 254}, 256},
        {"both halves, many codes", {0, 7, 15, 16, 100, 127, 128, 143, 200, 240, 255}, 256},
        {"every code", {}, 0},   // filled below
        {"short truth table", {3, 5, 9, 40}, 10},
    };
    std::mt19937 rng(9711);
    for (Case& c : cases) {
        // A tableSize of 0 is a marker, not a size: it gives a full table of 256 entries, all set
        // to 1.
        std::vector<uint8_t> truth(c.tableSize ? c.tableSize : 256, 0);
        if (c.tableSize == 0)
            std::fill(truth.begin(), truth.end(), 1);
        for (int m : c.members)
            if (size_t(m) < truth.size())
                truth[size_t(m)] = 1;
        const detail::ByteSet set(truth.data(), truth.size());
        // The lengths lie around multiples of 32 and 64, so whole blocks, tails and the empty
        // input all occur. 4099 is a long run with three codes left over.
        for (size_t n : {size_t(0), size_t(1), size_t(31), size_t(33), size_t(63), size_t(64), size_t(65), size_t(97),
                         size_t(4099)}) {
            // Codes drawn mostly from the members, so hits and misses mix.
            std::vector<uint8_t> codes(n);
            for (uint8_t& x : codes)
                x = !c.members.empty() && rng() % 2 ? uint8_t(c.members[rng() % c.members.size()]) : uint8_t(rng());
            // Each word holds 64 rows, rounded up: 65 codes need 2 words and 0 codes need none, in
            // which case only the guard word exists.
            const size_t words = (n + 63) / 64;
            for (SimdLevel level : kLevels) {
                // The words start with every bit set, so a word the matcher skips, or a bit it
                // fails to clear, shows up as a false hit.
                std::vector<uint64_t> out(words + 1, ~uint64_t(0));   // one guard word past the end
                detail::matchBytes(codes.data(), n, set, out.data(), level);
                // The loop runs to the end of the last word, not to n. With 33 codes, bits 33 to
                // 63 must be zero, since a reader of whole words would take them for rows. The r <
                // n test comes first so that codes is not read past its end.
                for (size_t r = 0; r < words * 64; ++r) {
                    const bool expected = r < n && codes[r] < truth.size() && truth[codes[r]];
                    const bool got = (out[r / 64] >> (r % 64)) & 1;
                    ASSERT_EQ(got, expected) << c.name << ", " << n << " codes, " << levelName(level) << ", row " << r;
                }
                EXPECT_EQ(out[words], ~uint64_t(0))
                    << c.name << ", " << levelName(level) << ": wrote past the last word";
            }
        }
    }
}

namespace {

// The values as they were set, kept in row order, so the index in the vector is the row number. A
// null field is a null QVariant.
struct RowValues {
    QVariant mark, status, branch;
    double amount;
};

// A random table: a one-byte mark and status (with nulls), a branch code with more distinct
// texts than one byte holds, an amount; the number of rows not a multiple of 32.
std::vector<RowValues> fillRandom(Table& t, int rows, unsigned seed)
{
    t.setFieldDefs({field("STMARCADO", FieldType::FixedString, 1), field("IDSTATUS", FieldType::String, 1),
                    field("CDFILIAL", FieldType::String, 4), field("VRGTREDZ", FieldType::Float)});
    t.createDataSet();
    // The caller passes the row count as the seed, so each table size has its own content, the
    // same on every run.
    std::mt19937 rng(seed);
    const char* statuses[] = {"A", "E", "P", "X"};
    std::vector<RowValues> values;
    t.disableControls();
    for (int i = 0; i < rows; ++i) {
        RowValues v;
        const unsigned m = rng() % 3;
        v.mark = m == 0 ? QVariant("S") : m == 1 ? QVariant("N") : QVariant();
        // Five outcomes for four texts: s == 4 leaves the status null, about one row in five.
        const unsigned s = rng() % 5;
        v.status = s < 4 ? QVariant(statuses[s]) : QVariant();
        // Branches run from "0000" to "0399", up to 400 texts. Tables of 1 and 45 rows cannot
        // reach 257 of them, so the branch filters also meet a column with few texts.
        v.branch = QString::number(rng() % 400).rightJustified(4, '0');
        v.amount = double(rng() % 4);
        t.append();
        t.setValue("STMARCADO", v.mark);
        t.setValue("IDSTATUS", v.status);
        t.setValue("CDFILIAL", v.branch);
        t.setValue("VRGTREDZ", v.amount);
        t.post();
        values.push_back(v);
    }
    t.mergeChangeLog();
    t.enableControls();
    return values;
}

bool is(const QVariant& v, const char* text)
{
    // The null test is needed because toString of a null gives an empty text. As in the filter, a
    // null equals no text.
    return !v.isNull() && v.toString() == QLatin1String(text);
}

}   // namespace

TEST(FilterVector, EveryLevelFindsTheRowsEachRowsValuesSay)
{
    struct Case {
        const char* name;
        const char* expr;
        // The same condition as expr, written by hand over the recorded values. A new case must
        // keep the two in step.
        std::function<bool(const RowValues&)> passes;
    } cases[] = {
        {"one code", "STMARCADO='S'", [](const RowValues& r) { return is(r.mark, "S"); }},
        {"a code no row has", "IDSTATUS='Z'", [](const RowValues&) { return false; }},
        {"OR within one column", "IDSTATUS='A' OR IDSTATUS='E'",
         [](const RowValues& r) { return is(r.status, "A") || is(r.status, "E"); }},
        {"the approval's filter", "STMARCADO ='S'AND (IDSTATUS ='A' OR IDSTATUS='E')",
         [](const RowValues& r) { return is(r.mark, "S") && (is(r.status, "A") || is(r.status, "E")); }},
        {"OR across columns, nulls on one side", "STMARCADO='N' OR IDSTATUS='P'",
         [](const RowValues& r) { return is(r.mark, "N") || is(r.status, "P"); }},
        {"AND binds tighter", "STMARCADO='S' AND IDSTATUS='A' OR STMARCADO='N' AND IDSTATUS='X'",
         [](const RowValues& r) {
             // The parentheses spell out the grouping the filter must find by itself: both ANDs
             // are taken before the OR.
             return (is(r.mark, "S") && is(r.status, "A")) || (is(r.mark, "N") && is(r.status, "X"));
         }},
        {"two-byte column", "CDFILIAL='0007' OR CDFILIAL='0399'",
         [](const RowValues& r) { return is(r.branch, "0007") || is(r.branch, "0399"); }},
        {"two-byte column and one-byte column", "CDFILIAL='0012' AND STMARCADO='S' OR IDSTATUS='X'",
         [](const RowValues& r) { return (is(r.branch, "0012") && is(r.mark, "S")) || is(r.status, "X"); }},
        {"number", "VRGTREDZ='2' AND (STMARCADO='S' OR STMARCADO='N')",
         [](const RowValues& r) { return r.amount == 2 && (is(r.mark, "S") || is(r.mark, "N")); }},
        {"four codes in one column", "IDSTATUS='A' OR IDSTATUS='E' OR IDSTATUS='P' OR IDSTATUS='X'",
         [](const RowValues& r) { return !r.status.isNull(); }},
    };
    // 4133 and 12289 rows are whole runs of 4096 plus a remainder of 37 and 1, while 1 and 45
    // never fill a run.
    for (int rows : {1, 45, 4096 + 37, 3 * 4096 + 1}) {
        Table t("cdsAleatoria");
        const std::vector<RowValues> values = fillRandom(t, rows, unsigned(rows));
        for (const Case& c : cases) {
            // Rows are collected in ascending order and compared as whole vectors, so a level that
            // finds the right rows in another order fails as well.
            std::vector<int32_t> expected;
            for (int r = 0; r < rows; ++r)
                if (c.passes(values[size_t(r)]))
                    expected.push_back(r);
            // Setting the text alone does not switch the filter on. filterRows evaluates it
            // directly at a given level, and the view is checked only after setFiltered(true),
            // then switched off before the next expression.
            t.setFilter(c.expr);
            for (SimdLevel level : kLevels)
                EXPECT_EQ(TableAccess::filterRows(t, level), expected)
                    << c.name << ", " << rows << " rows, " << levelName(level);
            t.setFiltered(true);
            EXPECT_EQ(TableAccess::visibleRows(t), expected) << c.name << ", " << rows << " rows, the table's view";
            t.setFiltered(false);
        }
    }
}
