// The engine over data: value texts, parameters bound by name on a read-only connection,
// pagination (no rows, one row, many rows, groups across a page break, page numbers), and
// the PDF's text.

#include "ReportsTest.h"

#include "reports/PdfOutput.h"
#include "reports/ReportError.h"
#include "reports/ValueText.h"

#include <QPageRanges>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

namespace {

using reptest::context;
using reptest::layout;
using reptest::table;

// ---- value texts --------------------------------------------------------------------------

struct ValueCase {
    // Used as the gtest name of the case, so it has to be unique and free of spaces and
    // punctuation.
    const char* name;
    QVariant value;
    zrep::Format::Kind kind;
    QString expected;
};

class ReportValueText : public ::testing::TestWithParam<ValueCase> {};

TEST_P(ReportValueText, Prints)
{
    const ValueCase& c = GetParam();
    // Only the kind is set; the other members keep their defaults, so the cases cover plain
    // formats without a map.
    zrep::Format f;
    f.kind = c.kind;
    EXPECT_EQ(zrep::valueText(c.value, f), c.expected);
}

// 0.125 has an exact binary form, so it is a true tie and shows the rounding up to 0,13. The value
// -0.001 rounds to zero and must lose its sign. Text from the database has a point as decimal
// separator, whatever the printed form. A DateTime at midnight prints the day alone, while
// 14:05:09 prints hours and minutes without the seconds.
INSTANTIATE_TEST_SUITE_P(
    Formats, ReportValueText,
    ::testing::Values(
        ValueCase{"MoneyGroupsThousands", 1234567.5, zrep::Format::Kind::Money, "1.234.567,50"},
        ValueCase{"MoneyRoundsHalfUp", 0.125, zrep::Format::Kind::Money, "0,13"},
        ValueCase{"MoneyNeverMinusZero", -0.001, zrep::Format::Kind::Money, "0,00"},
        ValueCase{"MoneyNegative", -1500.0, zrep::Format::Kind::Money, "-1.500,00"},
        ValueCase{"MoneyFromDatabaseText", QStringLiteral("975.5"), zrep::Format::Kind::Money, "975,50"},
        ValueCase{"MoneyNullIsEmpty", QVariant(), zrep::Format::Kind::Money, ""},
        ValueCase{"DateFromDateTime", QDateTime(QDate(2024, 3, 1), QTime(0, 0), Qt::UTC), zrep::Format::Kind::Date, "01/03/2024"},
        ValueCase{"DateFromStoredText", QStringLiteral("2024-03-01T00:00:00.000"), zrep::Format::Kind::Date, "01/03/2024"},
        ValueCase{"DateFromDate", QDate(2024, 12, 31), zrep::Format::Kind::Date, "31/12/2024"},
        ValueCase{"DateTimeShowsTime", QStringLiteral("2024-03-01T14:05:09.000"), zrep::Format::Kind::DateTime, "01/03/2024 14:05"},
        ValueCase{"DateTimeMidnightIsTheDay", QDateTime(QDate(2024, 3, 1), QTime(0, 0), Qt::UTC), zrep::Format::Kind::DateTime, "01/03/2024"},
        ValueCase{"IntegerGroups", 12345.0, zrep::Format::Kind::Integer, "12.345"},
        ValueCase{"TextKeepsLeadingZeros", QStringLiteral("000584"), zrep::Format::Kind::Text, "000584"}),
    [](const ::testing::TestParamInfo<ValueCase>& i) { return std::string(i.param.name); });

// Each of the four rows takes another way through the map: S has only its own text, 1 is replaced
// by the catalogue's text, 7 asks the catalogue but gets an empty answer and keeps the layout's
// text, and Q has no entry and falls to the otherwise text.
TEST(ReportValueTextMap, CodeMapTakesTheScreensCatalogueTextAndItsFallbacks)
{
    const auto t = table("cdsRetorno", {"Retorno"}, {{"S"}, {"1"}, {"7"}, {"Q"}});
    const zrep::Layout l = layout(QStringLiteral(
        "<report title=\"R\"><map name=\"m\" otherwise=\"Outro\"><entry code=\"S\" text=\"Realizado\"/>"
        "<entry code=\"1\" catalog=\"1\" text=\"texto do layout\"/><entry code=\"7\" catalog=\"7\" text=\"sem catálogo\"/></map>"
        "<table source=\"dts\"><column field=\"Retorno\" format=\"map:m\"/></table></report>"));
    zrep::ReportContext c = context({{"dts", t.get()}});
    // An empty string is the answer for a key the catalogue does not have; the case of code 7
    // relies on it.
    c.catalog = [](const QString& key) { return key == "1" ? QStringLiteral("Texto do catálogo da tela.") : QString(); };
    const zrep::Report r(l, c);
    EXPECT_TRUE(reptest::inOrder(reptest::allTexts(r).join('\n'),
                                 {"Realizado", "Texto do catálogo da tela.", "sem catálogo", "Outro"}));
}

// ---- parameters on the host database ----------------------------------------------------

class ReportHostDatabase : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        // A named connection leaves Qt's default one alone, and the name is needed again in
        // TearDown() to remove it.
        db_ = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
        db_.setDatabaseName(dir_.filePath(QStringLiteral("host.db")));
        ASSERT_TRUE(db_.open());
        QSqlQuery q(db_);
        ASSERT_TRUE(q.exec("CREATE TABLE FILIAL (CDFILIAL VARCHAR(4) PRIMARY KEY, NMFILIAL VARCHAR(30))"));
        ASSERT_TRUE(q.exec("INSERT INTO FILIAL VALUES ('0001', 'Loja Centro'), ('0002', 'Loja Norte')"));
        // The date column holds text of 23 characters, such as 2024-03-01T00:00:00.000, so a date
        // parameter finds its rows only if it is bound in exactly this form.
        ASSERT_TRUE(q.exec("CREATE TABLE REDUCAOZ (CDFILIAL VARCHAR(4), DTREDUCAOZ VARCHAR(23), VRVENBRUREDZ DOUBLE PRECISION)"));
        ASSERT_TRUE(q.exec("INSERT INTO REDUCAOZ VALUES ('0001', '2024-03-01T00:00:00.000', 1000), "
                           "('0001', '2024-03-02T00:00:00.000', 2000), ('0002', '2024-03-01T00:00:00.000', 500)"));
    }
    void TearDown() override
    {
        db_.close();
        // The member has to let go of the connection before removeDatabase(), which otherwise
        // warns that the connection is still in use.
        db_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(name_);
    }

    // Starts from the common test context and adds the open connection and the parameters, which
    // is what a layout with query elements needs.
    zrep::ReportContext hostContext(const QVariantMap& params)
    {
        zrep::ReportContext c = context();
        c.database = db_;
        c.parameters = params;
        return c;
    }

    QTemporaryDir dir_;
    QString name_ = QStringLiteral("reports_test_host");
    QSqlDatabase db_;
};

// The empty text matters to the tests: it tells a query that ran and found no row from one that
// did not run. The parameter is declared by name and appears in the SQL only as a placeholder.
const QString kBranchLayout = QStringLiteral(
    "<report title=\"Filiais\">"
    "<parameter name=\"P_CDFILIAL\"/>"
    "<query name=\"filial\">SELECT CDFILIAL, NMFILIAL FROM FILIAL WHERE CDFILIAL = :P_CDFILIAL</query>"
    "<table query=\"filial\" empty=\"Nenhuma filial.\"><column field=\"CDFILIAL\" width=\"20\"/><column field=\"NMFILIAL\"/></table>"
    "</report>");

TEST_F(ReportHostDatabase, ParameterIsBoundByName)
{
    const zrep::Report r(layout(kBranchLayout), hostContext({{"p_cdfilial", "0002"}}));   // names match in any case
    const QString text = reptest::allTexts(r).join('\n');
    EXPECT_TRUE(text.contains("Loja Norte"));
    EXPECT_FALSE(text.contains("Loja Centro"));
}

// The parameters passed hold another name with a null date, so the map is not empty but P_CDFILIAL
// is absent. The error must come from the report's constructor and name the parameter, the title
// and the file, so that a user can tell which layout asked for what.
TEST_F(ReportHostDatabase, UnsetParameterNamesParameterAndLayout)
{
    try {
        zrep::Report r(layout(kBranchLayout, "/reports/ZEL971/07-filiais.xml"), hostContext({{"P_DATAINI", QDateTime()}}));
        // Reached only if the constructor did not throw.
        FAIL();
    } catch (const zrep::ReportError& e) {
        EXPECT_TRUE(e.text().contains("\"P_CDFILIAL\"")) << e.text().toStdString();
        EXPECT_TRUE(e.text().contains("\"Filiais\""));
        EXPECT_TRUE(e.text().contains("07-filiais.xml"));
        EXPECT_TRUE(e.text().contains("não foi informado"));
    }
}

TEST_F(ReportHostDatabase, SqlShapedValueIsOnlyAValue)
{
    // Pasted into the SQL, the first value would match both branches, the second would empty the
    // table and the third would try to widen the condition. Bound as a value, each is just a code
    // that no branch has, so the empty text is printed.
    for (const QString& value : {QStringLiteral("0001' OR '1'='1"), QStringLiteral("0001'; DELETE FROM FILIAL; --"),
                                 QStringLiteral("0001 OR 1=1")}) {
        const zrep::Report r(layout(kBranchLayout), hostContext({{"P_CDFILIAL", value}}));
        const QString text = reptest::allTexts(r).join('\n');
        EXPECT_TRUE(text.contains("Nenhuma filial.")) << value.toStdString();
        EXPECT_FALSE(text.contains("Loja")) << value.toStdString();
    }
    // The printed page cannot show a deletion, so the rows are counted directly: the two inserted
    // in SetUp() must still be there.
    QSqlQuery q(db_);
    ASSERT_TRUE(q.exec("SELECT COUNT(*) FROM FILIAL") && q.next());
    EXPECT_EQ(q.value(0).toInt(), 2);
}

TEST_F(ReportHostDatabase, DateTimeParameterMatchesTheStoredWallClockText)
{
    const zrep::Layout l = layout(QStringLiteral(
        "<report title=\"Dia\"><parameter name=\"P_DATAINI\" type=\"datetime\"/>"
        "<query name=\"q\">SELECT CDFILIAL, VRVENBRUREDZ FROM REDUCAOZ WHERE DTREDUCAOZ = :P_DATAINI ORDER BY CDFILIAL</query>"
        "<table query=\"q\"><column field=\"CDFILIAL\"/><column field=\"VRVENBRUREDZ\" format=\"money\"/>"
        "<summary><sum label=\"Total\" field=\"VRVENBRUREDZ\"/></summary></table></report>"));
    // As the closings table hands it out: a zone-free value carried as UTC.
    const zrep::Report r(l, hostContext({{"P_DATAINI", QDateTime(QDate(2024, 3, 1), QTime(0, 0), Qt::UTC)}}));
    const QString text = reptest::allTexts(r).join('\n');
    // The two closings of 1 March, 1000 and 500, are printed and add up to 1.500,00. The 2000 of 2
    // March would appear if the date comparison were wider than the exact stored text.
    EXPECT_TRUE(reptest::inOrder(text, {"0001", "1.000,00", "0002", "500,00", "Total:", "1.500,00"})) << text.toStdString();
    EXPECT_FALSE(text.contains("2.000,00"));
}

// Each query runs alone in a read-only transaction that is rolled back; the connection the
// caller gave is left as it was (no transaction open, its own writes its own business).
TEST_F(ReportHostDatabase, EachQueryRunsInItsOwnReadOnlyTransactionAndLeavesTheConnectionAsItWas)
{
    const zrep::Report r(layout(kBranchLayout), hostContext({{"P_CDFILIAL", "0001"}}));
    EXPECT_TRUE(reptest::allTexts(r).join('\n').contains("Loja"));
    // SQLite refuses to begin a transaction inside another one, so a success here shows that the
    // report closed its own.
    ASSERT_TRUE(db_.transaction()) << "a transaction was left open";
    QSqlQuery q(db_);
    // A connection left in read-only mode would refuse this insert, even with no transaction open.
    EXPECT_TRUE(q.exec("INSERT INTO FILIAL VALUES ('0009', 'Nova')")) << q.lastError().text().toStdString();
    db_.rollback();
}

// ---- pagination -----------------------------------------------------------------------------

const QString kListLayout = QStringLiteral(
    "<report title=\"Lista\">"
    "<table source=\"dts\" empty=\"Nada a listar.\">"
    "<group key=\"GRUPO\" header=\"Grupo {GRUPO}\"><count label=\"Linhas\"/><sum label=\"Soma\" field=\"VALOR\"/></group>"
    "<column title=\"Código\" field=\"CODIGO\" width=\"30\"/><column title=\"Valor\" field=\"VALOR\" format=\"money\" width=\"30\"/>"
    "<column title=\"Texto\" field=\"TEXTO\" wrap=\"true\"/>"
    "<summary><count label=\"Total de linhas\"/><sum label=\"Total\" field=\"VALOR\"/></summary>"
    "</table></report>");

// Integer division gives the group: with perGroup 100, rows 1 to 100 get group 1 and row 101 gets
// group 2. perGroup must not be zero. Each row is worth 1.5, so an expected sum is 1.5 times the
// number of rows, such as 150,00 for 100 rows. Codes are padded to four digits, from L0001 on.
std::unique_ptr<zds::Table> numbered(int n, int perGroup)
{
    std::vector<QStringList> rows;
    for (int i = 0; i < n; ++i)
        rows.push_back({QStringLiteral("L%1").arg(i + 1, 4, 10, QLatin1Char('0')), QString::number(i / perGroup + 1),
                        QString::number(1.5), QStringLiteral("linha %1").arg(i + 1)});
    return table("cdsLista", {"CODIGO", "GRUPO", "VALOR", "TEXTO"}, rows, {{"VALOR", zds::FieldType::Float}});
}

// An empty table still yields a complete page: title, column headers, the empty text, a summary
// with zeros and the footer with its number.
TEST(ReportPagination, NoRowsIsOnePageWithTheEmptyText)
{
    const auto t = numbered(0, 1);
    const zrep::Report r(layout(kListLayout), context({{"dts", t.get()}}));
    ASSERT_EQ(r.pageCount(), 1);
    const QString text = r.pageTexts(0).join('\n');
    EXPECT_TRUE(reptest::inOrder(text, {"Lista", "Código", "Nada a listar.", "Total de linhas: 0", "Total:", "0,00", "Página 1 de 1"}))
        << text.toStdString();
}

TEST(ReportPagination, OneRow)
{
    const auto t = numbered(1, 1);
    const zrep::Report r(layout(kListLayout), context({{"dts", t.get()}}));
    ASSERT_EQ(r.pageCount(), 1);
    // With a single row, the row, its group and the summary must all be printed once around it:
    // the group header before the row, the group's totals after it, and the summary last.
    EXPECT_TRUE(reptest::inOrder(r.pageTexts(0).join('\n'),
                                 {"Grupo 1", "L0001", "1,50", "linha 1", "Linhas: 1   Soma:", "1,50", "Total de linhas: 1", "Página 1 de 1"}));
}

TEST(ReportPagination, ManyRowsEachOnceInOrderWithHeadersAndPageNumbers)
{
    const int n = 600;
    // A group size above the number of rows keeps group headers and group totals from interrupting
    // the sequence.
    const auto t = numbered(n, 1000);   // one group
    const zrep::Report r(layout(kListLayout), context({{"dts", t.get()}}));
    ASSERT_GT(r.pageCount(), 5);
    // Carries the next expected row number across pages, so a row lost, repeated or out of order
    // at a page break fails at that row.
    int next = 1;
    for (int p = 0; p < r.pageCount(); ++p) {
        const QStringList texts = r.pageTexts(p);
        EXPECT_TRUE(texts.contains("Código")) << "page " << p + 1;    // column headers on every page
        EXPECT_EQ(texts.last(), QStringLiteral("Página %1 de %2").arg(p + 1).arg(r.pageCount()));
        // Picks the row codes out of the page's texts: five characters beginning with L0. This
        // holds up to L0999, so n has to stay below 1000.
        for (const QString& s : texts)
            if (s.startsWith("L0") && s.size() == 5) {
                EXPECT_EQ(s, QStringLiteral("L%1").arg(next, 4, 10, QLatin1Char('0')));
                ++next;
            }
    }
    // Catches rows missing at the end, which the comparison inside the loop cannot see.
    EXPECT_EQ(next, n + 1);
    EXPECT_TRUE(r.pageTexts(r.pageCount() - 1).join('\n').contains("Total de linhas: 600"));
}

TEST(ReportPagination, GroupAcrossAPageBreakRepeatsItsHeaderAndTotalsTheWholeGroup)
{
    const auto t = numbered(150, 100);   // group 1: 100 rows, over a page break; group 2: 50
    const zrep::Report r(layout(kListLayout), context({{"dts", t.get()}}));
    ASSERT_GE(r.pageCount(), 2);
    const QStringList second = r.pageTexts(1);
    const int header = int(second.indexOf("Código"));
    ASSERT_GE(header, 0);
    // The three column titles Código, Valor and Texto come one after the other, so the text three
    // places after Código is the first one below the headers. It must be the repeated group
    // header, marked as a continuation.
    EXPECT_EQ(second.value(header + 3), QStringLiteral("Grupo 1 (continuação)"));
    const QString all = reptest::allTexts(r).join('\n');
    // The totals cover whole groups and not pages: 100 rows give 150,00, the other 50 give 75,00
    // and the summary 225,00. A sum started again at the page break would be too small.
    EXPECT_TRUE(reptest::inOrder(all, {"Grupo 1", "L0100", "Linhas: 100   Soma:", "150,00", "Grupo 2", "L0101",
                                       "Linhas: 50   Soma:", "75,00", "Total de linhas: 150", "Total:", "225,00"}))
        << all.toStdString();
}

TEST(ReportPagination, WrappedTextTakesMoreLinesAndNoneIsLost)
{
    // Sixty equal words make the loss easy to measure, since a dropped word changes the count.
    // trimmed() removes the space left after the last one.
    const QString words = QStringLiteral("palavra ").repeated(60).trimmed();
    const auto t = table("cdsTexto", {"CODIGO", "GRUPO", "VALOR", "TEXTO"}, {{"L0001", "1", "1", words}, {"L0002", "1", "1", "curto"}},
                         {{"VALOR", zds::FieldType::Float}});
    const zrep::Report r(layout(kListLayout), context({{"dts", t.get()}}));
    const QStringList texts = r.pageTexts(0);
    int pieces = 0, total = 0;
    // Each printed line of the cell is a text of its own. Lines break between words, so each of
    // them starts with the word and can be recognised by it.
    for (const QString& s : texts)
        if (s.startsWith("palavra")) {
            ++pieces;
            total += int(s.count("palavra"));
        }
    EXPECT_GT(pieces, 1);
    // More than one piece shows that the text wrapped; the count of 60 shows that no word was cut
    // or dropped at a break.
    EXPECT_EQ(total, 60);
    EXPECT_TRUE(reptest::inOrder(texts.join('\n'), {"L0001", "palavra", "L0002", "curto"}));
}

TEST(ReportPagination, SortPutsTheFirstValuesFirstAndKeepsTheRestInOrder)
{
    // The two values alternate in the input, so the result shows both rules: the N rows 0002 and
    // 0004 move to the front, and inside each value the original order is kept.
    const auto t = table("cdsRetorno", {"Retorno", "FILIAL"}, {{"S", "0001"}, {"N", "0002"}, {"S", "0003"}, {"N", "0004"}});
    const zrep::Layout l = layout(QStringLiteral(
        "<report title=\"R\"><table source=\"dts\"><sort field=\"Retorno\" first=\"N\"/>"
        "<column field=\"FILIAL\"/><column field=\"Retorno\"/></table></report>"));
    const zrep::Report r(l, context({{"dts", t.get()}}));
    EXPECT_TRUE(reptest::inOrder(r.pageTexts(0).join('\n'), {"0002", "0004", "0001", "0003"}));
}

// ---- totals under their columns --------------------------------------------------------------

TEST(ReportTotals, SumsPrintUnderTheirColumnsPerGroupAndAtTheEndCountsBesideTheirLabels)
{
    // At 1.5 a row the group of two sums to 3,00 and everything to 4,50, two texts that appear
    // nowhere else on the page. The second group's sum is 1,50, the same text as a row's value.
    const auto t = numbered(3, 2);   // group 1: two rows, group 2: one
    const zrep::Report r(layout(kListLayout), context({{"dts", t.get()}}));
    const std::vector<zrep::TextBox> boxes = r.pageTextBoxes(0);
    // The counter goes down only when the text matches, because && skips it otherwise. nth is
    // therefore the number of equal texts to pass over, and 0 gives the first one printed.
    auto find = [&](const QString& text, int nth = 0) -> const zrep::TextBox* {
        for (const zrep::TextBox& b : boxes)
            if (b.text == text && nth-- == 0)
                return &b;
        return nullptr;
    };
    // The first 1,50 in printing order belongs to the first row, ahead of the equal sum of group
    // 2.
    const zrep::TextBox* row = find("1,50");
    ASSERT_NE(row, nullptr);
    const double valueRight = row->mm.right();
    // The two 30s are the widths that kListLayout gives to Código and Valor, which puts the right
    // edge of the value at 71.2 mm.
    EXPECT_NEAR(valueRight, 12 + 30 + 30 - 0.8, 0.05);   // the Valor column's right, less its padding
    for (const char* sum : {"3,00", "4,50"}) {
        const zrep::TextBox* b = find(sum);
        ASSERT_NE(b, nullptr) << sum;
        EXPECT_NEAR(b->mm.right(), valueRight, 0.05) << sum;   // aligned as the column
        EXPECT_GT(b->mm.top(), row->mm.top()) << sum;
    }
    // The labels on the same line, left of the column they total (where they fit).
    const zrep::TextBox* groupLabel = find("Linhas: 2   Soma:");
    ASSERT_NE(groupLabel, nullptr);
    EXPECT_NEAR(groupLabel->mm.top(), find("3,00")->mm.top(), 0.01);
    // 42 is 12 plus the width of Código, the left edge of the Valor column: the label must end
    // before the column it totals.
    EXPECT_LE(groupLabel->mm.right(), 42.0);
    EXPECT_NE(find("Total de linhas: 3"), nullptr);
    const zrep::TextBox* total = find("Total:");
    ASSERT_NE(total, nullptr);
    EXPECT_NEAR(total->mm.top(), find("4,50")->mm.top(), 0.01);   // on the total's line
}

// ---- pagination in steps -------------------------------------------------------------------

TEST(ReportStepwisePagination, FirstPageAtOnceThenTheSamePagesAsAWholePass)
{
    const auto t = numbered(3000, 700);
    const zrep::Report whole(layout(kListLayout), context({{"dts", t.get()}}));
    ASSERT_GT(whole.pageCount(), 20);
    // Stepwise paging lays out the first page during construction and leaves the rest to
    // paginateFor() or paginateAll(), so a page can be shown at once.
    const zrep::Report steps(layout(kListLayout), context({{"dts", t.get()}}), zrep::Paging::Stepwise);
    EXPECT_FALSE(steps.paginated());
    EXPECT_EQ(steps.pageCount(), 1);
    // The page count is not known yet: the footer says so rather than a wrong number.
    EXPECT_EQ(steps.pageTexts(0).last(), QStringLiteral("Página 1 de …"));
    int before = steps.pageCount(), rounds = 0;
    // Each call advances the layout by a slice and returns true when it is complete. Between
    // slices the page count may stay the same but must not shrink, as pages already laid out have
    // to remain.
    while (!steps.paginateFor(1)) {
        EXPECT_GE(steps.pageCount(), before);
        before = steps.pageCount();
        ++rounds;
    }
    // Had the first call finished the layout, the loop body would not have run and nothing about
    // the steps would have been tested.
    EXPECT_GT(rounds, 0);
    ASSERT_TRUE(steps.paginated());
    ASSERT_EQ(steps.pageCount(), whole.pageCount());
    // The comparison includes the footers, so the first page, read above with "…", must by now
    // show the real count.
    for (int p = 0; p < whole.pageCount(); ++p)
        EXPECT_EQ(steps.pageTexts(p), whole.pageTexts(p)) << "page " << p + 1;
}

TEST(ReportStepwisePagination, StoppedOrLeftUnfinishedEndsCleanly)
{
    const auto t = numbered(5000, 1000);
    {
        const zrep::Report steps(layout(kListLayout), context({{"dts", t.get()}}), zrep::Paging::Stepwise);
        int calls = 0;
        // The callback agrees to go on once and returns false at its second call, so paginateAll()
        // reports false and the pages finished up to then stay readable.
        EXPECT_FALSE(steps.paginateAll([&](int done, int total) {
            EXPECT_EQ(total, 0);   // not known while laying out
            EXPECT_GT(done, 0);
            return ++calls < 2;
        }));
        EXPECT_FALSE(steps.paginated());
        const int kept = steps.pageCount();
        // Some progress beyond the first page is needed for the checks on an unfinished report to
        // mean anything.
        EXPECT_GT(kept, 1);
        EXPECT_TRUE(steps.pageTexts(kept - 1).last().startsWith("Página "));
        // Writing needs every page.
        EXPECT_THROW(zrep::writePdf(steps, reptest::outputDir("engine") + "/incompleto.pdf"), zrep::ReportError);
    }   // destroyed halfway: the pass is stopped, nothing hangs
    // A second report over the same table shows that the abandoned pass left the table usable, and
    // that paginateAll() without a callback runs to the end. The count is printed with grouped
    // thousands, 5.000.
    const zrep::Report again(layout(kListLayout), context({{"dts", t.get()}}), zrep::Paging::Stepwise);
    EXPECT_TRUE(again.paginateAll());
    EXPECT_TRUE(again.pageTexts(again.pageCount() - 1).join('\n').contains("Total de linhas: 5.000"));
}

// ---- the PDF ----------------------------------------------------------------------------------

TEST(ReportPdfOutput, TextHoldsTheValuesInOrder)
{
    // The PDF is read back with an external program, so without it the test is skipped instead of
    // failing.
    if (!reptest::havePdfToText())
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    const auto t = numbered(150, 100);
    const zrep::Report r(layout(kListLayout), context({{"dts", t.get()}}));
    const QString pdf = reptest::outputDir("engine") + "/lista.pdf";
    zrep::writePdf(r, pdf);
    const QString text = reptest::pdfText(pdf);
    // The order runs from the page header through the rows to the last footer, so this covers the
    // header's parts, the repeated group header and the totals together. In the last entry one
    // arg() fills both markers, as the last page's number equals the count.
    EXPECT_TRUE(reptest::inOrder(text, {"Lista", "Tela ZEL97199 · Relatório ZEL971", "Operador: ADMIN - Administrador",
                                        "Emissão: 05/03/2024 14:30", "Código", "Grupo 1", "L0001", "1,50", "linha 1",
                                        QStringLiteral("Página 1 de %1").arg(r.pageCount()), "Grupo 1 (continuação)",
                                        "Linhas: 100", "Grupo 2", "L0150", "Total:", "225,00",
                                        QStringLiteral("Página %1 de %1").arg(r.pageCount())}))
        << text.toStdString();
    // pdftotext ends each page with a form feed, so their number is the number of pages.
    EXPECT_EQ(text.count('\f'), r.pageCount());
}

// Each word of the PDF where the page's text boxes say it goes: left, centred and right
// cells, the title and the header's parts (read back with pdftotext -bbox, in points).
TEST(ReportPdfOutput, TextsAreWhereTheirBoxesSayWhateverTheirAlignment)
{
    if (!reptest::havePdfToText())
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    // The words are all different, and upper and lower case count as different, so each cell and
    // each column title can be looked up in the PDF by its text alone.
    const auto t = reptest::table("x", {"A", "B", "C"}, {{"ESQUERDA", "MEIO", "DIREITA"}, {"esq", "centro", "dir"}});
    const zrep::Report r(layout(R"(<report title="Alinhamentos"><table source="dts">
        <column title="Esq" field="A" width="40"/><column title="Centro" field="B" width="40" align="center"/>
        <column title="Dir" field="C" width="40" align="right"/></table></report>)"),
                         context({{"dts", t.get()}}));
    const QString pdf = reptest::outputDir("engine") + "/alinhamentos.pdf";
    zrep::writePdf(r, pdf);
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
    ASSERT_TRUE(p.waitForFinished(30000));
    const QString html = QString::fromUtf8(p.readAllStandardOutput());
    // The raw string has its own delimiter because the pattern contains a parenthesis followed by
    // a quote, which would end a plain raw string. The four numbers are captured in the order
    // left, top, right, bottom, and the word comes fifth.
    const QRegularExpression word(
        QStringLiteral(R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re"));
    std::map<QString, QRectF> words;   // mm
    for (auto it = word.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        // pdftotext gives points, 72 to the inch of 25.4 mm, while the report's boxes are in
        // millimetres.
        const double mm = 25.4 / 72;
        // emplace() keeps the first box of a repeated word. This does not matter, since words
        // printed more than once are left out of the comparison below.
        words.emplace(m.captured(5), QRectF(QPointF(m.captured(1).toDouble() * mm, m.captured(2).toDouble() * mm),
                                            QPointF(m.captured(3).toDouble() * mm, m.captured(4).toDouble() * mm)));
    }
    const std::vector<zrep::TextBox> boxes = r.pageTextBoxes(0);
    // Counts how often each text is printed, so that ambiguous ones can be passed over.
    std::map<QString, int> times;
    for (const zrep::TextBox& box : boxes)
        ++times[box.text];
    int checked = 0;
    for (const zrep::TextBox& box : boxes) {
        // pdftotext splits texts at spaces, so a text with a space has no single word to compare
        // with.
        if (box.text.contains(' ') || times[box.text] > 1)
            continue;   // one word printed once: the PDF's word is that box
        const auto it = words.find(box.text);
        ASSERT_NE(it, words.end()) << box.text.toStdString() << " is not in the PDF";
        const QRectF& at = it->second;
        // Horizontally both edges must agree within 0.4 mm, which is what shows a wrong alignment.
        // Vertically the word only has to lie inside its box, which may be taller than the word.
        EXPECT_NEAR(at.left(), box.mm.left(), 0.4) << box.text.toStdString();
        EXPECT_NEAR(at.right(), box.mm.right(), 0.4) << box.text.toStdString();
        EXPECT_GE(at.top(), box.mm.top() - 0.4) << box.text.toStdString();
        EXPECT_LE(at.bottom(), box.mm.bottom() + 0.4) << box.text.toStdString();
        ++checked;
    }
    // Three titles and six cells make nine. Without this minimum the test would pass even if the
    // loop had skipped all the boxes.
    EXPECT_GE(checked, 9);   // the titles and the cells of the three columns
}

TEST(ReportPdfOutput, PrinterTakesThePageRangeOfItsDialog)
{
    if (!reptest::havePdfToText())
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    const auto t = numbered(600, 1000);
    const zrep::Report r(layout(kListLayout), context({{"dts", t.get()}}));
    // With more than three pages, printing 2 to 3 leaves something out at both ends, so an ignored
    // range would show.
    ASSERT_GT(r.pageCount(), 3);
    QPrinter printer(QPrinter::HighResolution);
    const QString pdf = reptest::outputDir("engine") + "/impressora.pdf";
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    printer.setPrintRange(QPrinter::PageRange);
    // Page numbers count from 1 here, as in the footers.
    printer.setFromTo(2, 3);
    zrep::printReport(r, printer);
    const QString text = reptest::pdfText(pdf);
    // Two form feeds mean two pages, and the footers then show that they are the chosen ones.
    EXPECT_EQ(text.count('\f'), 2);
    EXPECT_TRUE(reptest::inOrder(text, {QStringLiteral("Página 2 de %1").arg(r.pageCount()),
                                        QStringLiteral("Página 3 de %1").arg(r.pageCount())}));
    EXPECT_FALSE(text.contains(QStringLiteral("Página 1 de")));
}

struct PrintCase {
    const char* name;
    bool collate;
    // For pages 1 and 3 in two copies, collated gives 1, 3, 1, 3 and not collated gives 1, 1, 3,
    // 3.
    std::vector<int> expected;   // the pages as printed, 1-based
};

class ReportPrinterChoices : public ::testing::TestWithParam<PrintCase> {};

// What the print dialog leaves on the printer is what comes out: Letter landscape, pages 1
// and 3, two copies, collated or not.
TEST_P(ReportPrinterChoices, PaperOrientationRangesCopiesAndCollationAsChosen)
{
    if (!reptest::havePdfToText())
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    const PrintCase& c = GetParam();
    const auto t = numbered(600, 1000);
    const zrep::Report r(layout(kListLayout), context({{"dts", t.get()}}));
    ASSERT_GT(r.pageCount(), 3);
    QPrinter printer(QPrinter::HighResolution);
    // Comes before the settings below, as the defaults are in place when a dialog opens. The later
    // calls then play the user's choices, which printReport() has to respect and not set back to
    // A4.
    zrep::preparePrinter(r, printer);
    EXPECT_EQ(printer.pageLayout().pageSize().id(), QPageSize::A4);   // what the dialog opens with
    const QString pdf = reptest::outputDir("engine") + "/escolhas-" + c.name + ".pdf";
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    // As the dialog sets them.
    printer.setPageSize(QPageSize(QPageSize::Letter));
    printer.setPageOrientation(QPageLayout::Landscape);
    printer.setPrintRange(QPrinter::PageRange);
    // The gap at page 2 tells a list of ranges from a simple first and last page, which would
    // print page 2 as well.
    printer.setPageRanges(QPageRanges::fromString("1,3"));
    printer.setCopyCount(2);
    printer.setCollateCopies(c.collate);
    zrep::printReport(r, printer);

    const QString text = reptest::pdfText(pdf);
    QStringList printed;
    // The text ends with a form feed, so splitting leaves an empty last part, which is dropped.
    for (const QString& page : text.split('\f', Qt::SkipEmptyParts)) {
        // Each printed page is identified by the number in its own footer. "Página " is 7
        // characters long, so for "Página 3 de 40" the rest is "3 de 40" and its first word is 3.
        const qsizetype at = page.indexOf("Página ");
        if (at >= 0)
            printed << page.mid(at + 7).section(' ', 0, 0);
    }
    QStringList expected;
    for (int p : c.expected)
        expected << QString::number(p);
    EXPECT_EQ(printed, expected) << text.toStdString();
    QProcess info;
    // The page size is not in the extracted text, so it is read with pdfinfo, another program that
    // must be installed.
    info.start("pdfinfo", {pdf});
    ASSERT_TRUE(info.waitForFinished(30000));
    const QString out = QString::fromUtf8(info.readAllStandardOutput());
    // Letter is 8.5 by 11 inches, that is 612 by 792 points at 72 to the inch; with the longer
    // side first it is landscape.
    EXPECT_TRUE(out.contains("792 x 612")) << out.toStdString();   // Letter, landscape, in points
}

// The two cases differ only in collation, so a difference in page order can come from nothing
// else.
INSTANTIATE_TEST_SUITE_P(Copies, ReportPrinterChoices,
                         ::testing::Values(PrintCase {"Collated", true, {1, 3, 1, 3}},
                                           PrintCase {"NotCollated", false, {1, 1, 3, 3}}),
                         [](const ::testing::TestParamInfo<PrintCase>& i) { return std::string(i.param.name); });

TEST(ReportPdfOutput, UnwritablePathIsAPortugueseError)
{
    const auto t = numbered(1, 1);
    const zrep::Report r(layout(kListLayout), context({{"dts", t.get()}}));
    try {
        // The directory does not exist, so the file cannot be created. The failure has to arrive
        // as a ReportError with a text for the user, and FAIL() catches a silent return.
        zrep::writePdf(r, "/nao/existe/lista.pdf");
        FAIL();
    } catch (const zrep::ReportError& e) {
        EXPECT_TRUE(e.text().contains("Não foi possível gravar")) << e.text().toStdString();
    }
}

} // namespace
