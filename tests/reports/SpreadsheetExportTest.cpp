// The report's rows to a spreadsheet: the workbook read back (numbers as numbers with their
// formats, dates as date cells shown dd/mm/yyyy, texts as printed, widths fitted, the header
// row), one sheet per table that prints; the CSV in the grids' form; a stop or a failure
// leaves no file; the preview's buttons and their progress.

#include "ReportsTest.h"
#include "XlsxRead.h"

#include "reports/CsvExport.h"
#include "reports/ReportError.h"
#include "reports/ReportPreview.h"
#include "reports/XlsxExport.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <functional>

namespace {

using zds::FieldType;

// Columns land in the sheet in this order, so Filial is A, Data B, Emissão C, Venda Bruta D,
// Cupons E, Alíquota F, Situação G, Seq. H and Obs. I. The cell references in the tests below
// depend on it, and moving or adding a column here means changing them, the filter range and the
// CSV lines together.
const QString kClosings = QStringLiteral(R"(<report title="Fechamentos">
  <map name="sit"><entry code="A" text="Aprovado"/><entry code="P" text="Pendente"/></map>
  <table title="Fechamentos do dia" source="dts">
    <column title="Filial" text="{CDFILIAL} - {NMFILIAL}" width="40"/>
    <column title="Data" field="DTREDUCAOZ" format="date" width="20"/>
    <column title="Emissão" field="DTEMISSAO" format="datetime" width="25"/>
    <column title="Venda Bruta" field="VRVENDA" format="money" width="25"/>
    <column title="Cupons" field="QTCUPONS" format="integer" width="15"/>
    <column title="Alíquota" field="PCALIQ" format="number:3" width="15"/>
    <column title="Situação" field="IDSIT" format="map:sit" width="20"/>
    <column title="Seq." field="NRSEQ" width="10"/>
    <column title="Obs." field="DSOBS" wrap="true"/>
  </table>
</report>)");

// 34 characters four times make 136, well past the 60 at which the Obs. column is held. The text
// has no semicolon, quote or line break, so the CSV test can expect it unquoted, its trailing
// space included.
const QString kLongText = QStringLiteral("Quebra de sequência na redução Z: ").repeated(4);

std::unique_ptr<zds::Table> closings()
{
    // Each row carries its own edge cases. The first has a text that looks like a formula; the
    // second a semicolon in a name, a time under a date-only column, a negative value and the long
    // text; the third has empty values, the code X that the map lacks and a text that starts with
    // a minus.
    return reptest::table(
        "cdsFechamentos",
        {"CDFILIAL", "NMFILIAL", "DTREDUCAOZ", "DTEMISSAO", "VRVENDA", "QTCUPONS", "PCALIQ", "IDSIT", "NRSEQ", "DSOBS"},
        {{"0001", "Centro", "2024-03-05T00:00:00", "2024-03-05T22:15:00", "1234.5", "1520", "18", "A", "1",
          "=HYPERLINK(\"x\")"},
         {"0002", "Praça; Sul", "2024-03-06T13:40:00", "", "-12.25", "3", "7.5", "P", "2", kLongText},
         {"0003", "Norte", "", "2024-03-07T08:00:00", "", "", "", "X", "3", "-sem sinal"}},
        {{"DTREDUCAOZ", FieldType::DateTime},
         {"DTEMISSAO", FieldType::DateTime},
         {"VRVENDA", FieldType::Float},
         {"QTCUPONS", FieldType::Float},
         {"PCALIQ", FieldType::Float},
         {"NRSEQ", FieldType::Float}});
}

double excelDay(const QDate& d)
{
    // A spreadsheet stores a date as a count of days, and counting from 30 December 1899 gives its
    // serial for dates from March 1900 on. For 5 March 2024 the result is 45356; a time of day is
    // added as a fraction of 24 hours.
    return double(QDate(1899, 12, 30).daysTo(d));
}

QByteArray readAll(const QString& path)
{
    // A file that cannot be opened reads as empty bytes, the same as an empty file, so a
    // comparison with expected content fails on it without a separate check.
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// What a cell of the workbook must be: a number (its value and format) or a text.
struct CellCase {
    const char* name;
    const char* ref;
    // Absent is met both by a reference the sheet does not have and by a cell that is there with
    // no content, since an empty cell may still be written to carry its style.
    enum { Number, Text, Absent } kind;
    double number;
    const char* text;   // Text: the text; Number: the format's code
};

// The workbook is written once per suite and only read by the tests, which open it anew each time.
// GoogleTest counts the TEST_P cases and the TEST_F cases as separate suites, so a run of both
// goes through the set-up and the tear-down twice and the static pointers are assigned again.
class XlsxCells : public ::testing::TestWithParam<CellCase> {
protected:
    static void SetUpTestSuite()
    {
        // The context takes a plain pointer, so ownership leaves the unique_ptr here and the
        // fixture deletes the table itself in TearDownTestSuite.
        table_ = closings().release();
        report_ = new zrep::Report(reptest::layout(kClosings), reptest::context({{"dts", table_}}));
        // A folder of its own: CTest runs each case of the suite in a process of its own, at once.
        dir_ = new QTemporaryDir(reptest::outputDir("export") + "/celulas-XXXXXX");
        path_ = new QString(dir_->filePath("fechamentos.xlsx"));
        ASSERT_TRUE(zrep::writeXlsx(*report_, *path_));
    }
    static void TearDownTestSuite()
    {
        // The report goes before the table it was built over, so that it never outlives its data.
        delete report_;
        delete table_;
        delete path_;
        // Deleting the QTemporaryDir also removes the folder and the workbook in it.
        delete dir_;
    }
    static zds::Table* table_;
    static zrep::Report* report_;
    static QString* path_;
    static QTemporaryDir* dir_;
};
zds::Table* XlsxCells::table_ = nullptr;
zrep::Report* XlsxCells::report_ = nullptr;
QString* XlsxCells::path_ = nullptr;
QTemporaryDir* XlsxCells::dir_ = nullptr;

TEST_P(XlsxCells, HoldsTheValueWithItsFormat)
{
    const CellCase& c = GetParam();
    const reptest::Xlsx book(*path_);
    ASSERT_TRUE(book.isOpen());
    const reptest::XlsxSheet sheet = book.sheet(1);
    const auto it = sheet.cells.find(QString::fromLatin1(c.ref));
    if (c.kind == CellCase::Absent) {
        // The inline text is checked as well as the value because a text cell can keep its content
        // there and have no value element.
        EXPECT_TRUE(it == sheet.cells.end() || (it->second.value.isEmpty() && it->second.inlineText.isEmpty()))
            << c.ref << " holds " << it->second.value.toStdString();
        return;
    }
    ASSERT_NE(it, sheet.cells.end()) << c.ref;
    const reptest::XlsxCell& cell = it->second;
    if (c.kind == CellCase::Number) {
        // The reader leaves the type empty when the cell has no type attribute, which is how a
        // number is stored by default. A number written as text would show "s" or "inlineStr"
        // here.
        EXPECT_EQ(cell.type, QString()) << c.ref << " is not a number cell";
        bool ok = false;
        // The tolerance of 1e-6 is about 0.09 seconds when the number is a date, enough for the
        // rounding of a time's fraction. A value that does not parse would read as 0, which is why
        // ok is checked too.
        EXPECT_NEAR(cell.value.toDouble(&ok), c.number, 1e-6) << c.ref;
        EXPECT_TRUE(ok) << cell.value.toStdString();
        EXPECT_EQ(book.numberFormat(cell.style), QString::fromUtf8(c.text)) << c.ref;
    } else {
        // Shared and inline strings are both accepted, as book.text resolves either one; the test
        // does not tie the writer to one way of storing text.
        EXPECT_TRUE(cell.type == u"s" || cell.type == u"inlineStr") << c.ref << " is not a text cell";
        EXPECT_EQ(book.text(cell), QString::fromUtf8(c.text)) << c.ref;
    }
}

// This is 45356, so the C2 case, at 22:15, expects 45356 + 22.25 / 24, about 45356.927.
const double kMarch5 = excelDay(QDate(2024, 3, 5));

// Row 1 is the header, so the first record is on row 2 and the third on row 4. B3 comes from a
// record at 13:40 yet must be exactly 45357: the time is dropped from the value and not just
// hidden by the format. Each name becomes part of a test's name, so it must be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Export, XlsxCells,
    ::testing::Values(CellCase {"MoneyIsANumberWithTwoDecimals", "D2", CellCase::Number, 1234.5, "#,##0.00"},
                      CellCase {"NegativeMoneyIsANumber", "D3", CellCase::Number, -12.25, "#,##0.00"},
                      CellCase {"DateIsADayShownTheBrazilianWay", "B2", CellCase::Number, kMarch5, "dd/mm/yyyy"},
                      CellCase {"DateDropsTheTimeItDoesNotPrint", "B3", CellCase::Number, kMarch5 + 1, "dd/mm/yyyy"},
                      CellCase {"DateTimeKeepsItsTime", "C2", CellCase::Number, kMarch5 + 22.25 / 24,
                                "dd/mm/yyyy hh:mm"},
                      CellCase {"IntegerIsGrouped", "E2", CellCase::Number, 1520, "#,##0"},
                      CellCase {"NumberHasTheLayoutsDecimals", "F3", CellCase::Number, 7.5, "#,##0.000"},
                      CellCase {"NumberFieldAsItIsStaysANumber", "H4", CellCase::Number, 3, "General"},
                      CellCase {"TemplateIsItsText", "A3", CellCase::Text, 0, "0002 - Praça; Sul"},
                      CellCase {"MapIsItsText", "G2", CellCase::Text, 0, "Aprovado"},
                      CellCase {"UnmappedCodeIsTheCode", "G4", CellCase::Text, 0, "X"},
                      CellCase {"FormulaLookingTextIsOnlyAText", "I2", CellCase::Text, 0, "=HYPERLINK(\"x\")"},
                      CellCase {"HeaderIsTheColumnTitle", "C1", CellCase::Text, 0, "Emissão"},
                      CellCase {"NullMoneyLeavesTheCellEmpty", "D4", CellCase::Absent, 0, ""},
                      CellCase {"NullDateLeavesTheCellEmpty", "B4", CellCase::Absent, 0, ""},
                      CellCase {"NoRowAfterTheLast", "A5", CellCase::Absent, 0, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// TEST_F runs this once for the whole sheet. It has no parameter, so GetParam must not be called
// here.
TEST_F(XlsxCells, HeaderRowIsBoldFrozenAndFilteredOverTheRows)
{
    const reptest::Xlsx book(*path_);
    const reptest::XlsxSheet sheet = book.sheet(1);
    EXPECT_EQ(book.sheetNames(), QStringList {"Fechamentos do dia"});
    const QStringList titles = {"Filial",   "Data",     "Emissão", "Venda Bruta", "Cupons",
                                "Alíquota", "Situação", "Seq.",    "Obs."};
    for (int c = 0; c < titles.size(); ++c) {
        // One letter per column is enough for A1 to I1; this way of building the reference ends at
        // column Z.
        const QString ref = QChar(u'A' + c) + QStringLiteral("1");
        ASSERT_TRUE(sheet.cells.count(ref)) << ref.toStdString();
        EXPECT_EQ(book.text(sheet.cells.at(ref)), titles[c]);
        EXPECT_TRUE(book.styleIsBold(sheet.cells.at(ref).style)) << ref.toStdString();
    }
    // J would be a tenth column, so its absence shows that the header ends with the nine titles.
    EXPECT_FALSE(sheet.cells.count("J1"));
    // A2 as the top left cell of the moving pane means that row 1 stays in place and no column is
    // frozen.
    EXPECT_EQ(sheet.frozenAt, "A2");
    // The range takes in the header and the three records, rows 1 to 4 over columns A to I.
    EXPECT_EQ(sheet.filter, "A1:I4");
    // The raw XML is searched because the parsed cells do not keep formulas, and I2 holds a text
    // that begins with an equals sign.
    EXPECT_FALSE(book.entry("xl/worksheets/sheet1.xml").contains("<f>")) << "a text became a formula";
}

TEST_F(XlsxCells, ColumnsAreAsWideAsTheirWidestTextWithinBounds)
{
    // The layout gives Filial a width of 40, yet the sheet must stay under 25: the widths come
    // from the texts, not from the layout's own figures.
    const reptest::Xlsx book(*path_);
    const reptest::XlsxSheet sheet = book.sheet(1);
    ASSERT_EQ(sheet.widths.size(), 9u);
    // "0002 - Praça; Sul" (17), a day (10), a day and a time (16), "1.234,50" under "Venda Bruta".
    EXPECT_GE(sheet.widths.at(1), 17);
    EXPECT_LT(sheet.widths.at(1), 25);
    EXPECT_GE(sheet.widths.at(2), 10);
    // The bound of 16 is the length of a day with its time. Staying below it shows that B3 was
    // measured as printed, without its 13:40.
    EXPECT_LT(sheet.widths.at(2), 16);
    EXPECT_GE(sheet.widths.at(3), 16);
    EXPECT_LT(sheet.widths.at(3), 22);
    // "Venda Bruta" has 11 characters and "1.234,50" has 8, so a width fitted to the rows alone
    // would cut the title.
    EXPECT_GE(sheet.widths.at(4), 11);   // the title is the widest
    EXPECT_GT(sheet.widths.at(1), sheet.widths.at(2));
    // The long observation is held to a readable width (its text wraps in it).
    EXPECT_NEAR(sheet.widths.at(9), 60, 1);   // the library adds the cell's padding
    EXPECT_LT(sheet.widths.at(9), kLongText.size());
}

// The layout has four bands and two of them must become sheets. The record is not a table, and the
// condition SG=ZZ matches neither ICMS nor ISS, so that table does not print.
TEST(XlsxSheets, EachPrintedTableIsASheetAndARecordOrALeftOutTableIsNot)
{
    const auto header = reptest::table("cab", {"CDFILIAL"}, {{"0001"}});
    const auto taxes =
        reptest::table("imp", {"SG", "VR"}, {{"ICMS", "10"}, {"ISS", "2.5"}}, {{"VR", FieldType::Float}});
    const auto forms = reptest::table("formas", {"NM"}, {{"Dinheiro"}});
    const zrep::Report report(reptest::layout(R"(<report title="Conferência">
        <record title="Fechamento" source="cab"><field label="Filial" name="CDFILIAL"/></record>
        <table title="Impostos: ICMS/ISS" source="imp"><column title="Imposto" field="SG"/>
          <column title="Valor" field="VR" format="money"/></table>
        <table title="Pendências" source="imp" when="SG=ZZ"><column title="Imposto" field="SG"/></table>
        <table source="formas"><column title="Forma" field="NM"/></table>
      </report>)"),
                              reptest::context({{"cab", header.get()}, {"imp", taxes.get()}, {"formas", forms.get()}}));
    const QString path = reptest::outputDir("export") + "/conferencia.xlsx";
    // The output folder is kept between runs, so an earlier workbook is removed first and cannot
    // pass for this one.
    QFile::remove(path);
    ASSERT_TRUE(zrep::writeXlsx(report, path));
    const reptest::Xlsx book(path);
    ASSERT_TRUE(book.isOpen());
    // A name a sheet cannot have is mended; a table without a title takes the report's.
    EXPECT_EQ(book.sheetNames(), (QStringList {"Impostos_ ICMS_ISS", "Conferência"}));
    const reptest::XlsxSheet taxSheet = book.sheet(1);
    EXPECT_EQ(book.text(taxSheet.cells.at("A3")), "ISS");
    // The stored value is compared as text, which also shows that the decimal sign in the file is
    // a point and not the printed comma.
    EXPECT_EQ(taxSheet.cells.at("B3").value, "2.5");
    // Two taxes fill rows 2 and 3, so anything in A4 would be a row too many.
    EXPECT_FALSE(taxSheet.cells.count("A4"));
    // Sheet 2 is the fourth band of the layout: sheets are numbered by the tables that print,
    // without gaps for the others.
    EXPECT_EQ(book.text(book.sheet(2).cells.at("A2")), "Dinheiro");
    EXPECT_FALSE(book.sharedStrings().contains("0001")) << "the record band was exported";
}

TEST(XlsxSheets, AReportWithoutATableIsRefusedInPortuguese)
{
    const auto header = reptest::table("cab", {"CDFILIAL"}, {{"0001"}});
    const zrep::Report report(
        reptest::layout(
            R"(<report title="Ficha"><record source="cab"><field label="Filial" name="CDFILIAL"/></record></report>)"),
        reptest::context({{"cab", header.get()}}));
    const QString path = reptest::outputDir("export") + "/ficha.xlsx";
    // A file left by an earlier run would make the check at the end fail even when nothing was
    // written.
    QFile::remove(path);
    try {
        zrep::writeXlsx(report, path);
        // FAIL records the failure and returns from the test, so reaching it means that the export
        // ended without throwing.
        FAIL() << "no error";
    } catch (const zrep::ReportError& e) {
        EXPECT_EQ(e.text(), QStringLiteral("O relatório \"Ficha\" não tem tabela para exportar."));
    }
    EXPECT_FALSE(QFile::exists(path));
}

TEST(CsvExport, RowsAsPrintedInTheGridsForm)
{
    const auto t = closings();
    const zrep::Report report(reptest::layout(kClosings), reptest::context({{"dts", t.get()}}));
    const QString path = reptest::outputDir("export") + "/fechamentos.csv";
    QFile::remove(path);
    ASSERT_TRUE(zrep::writeCsvFile(report, path));
    const QByteArray bytes = readAll(path);
    // The three bytes are the UTF-8 byte order mark. They are skipped with mid(3) before decoding,
    // or the first title would not compare equal.
    ASSERT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
    const QString text = QString::fromUtf8(bytes.mid(3));
    const QStringList lines = text.split(QStringLiteral("\r\n"));
    // The header and three rows each end in CR LF, and splitting after the last one gives a fifth,
    // empty piece. Four pieces would mean that the final line end is missing.
    ASSERT_EQ(lines.size(), 5) << text.toStdString();   // the header, three rows, the last line's end
    EXPECT_EQ(lines[0], QStringLiteral("Filial;Data;Emissão;Venda Bruta;Cupons;Alíquota;Situação;Seq.;Obs."));
    // Quotes doubled in a quoted field, a formula behind an apostrophe; a negative number is a number.
    EXPECT_EQ(lines[1], QStringLiteral("0001 - Centro;05/03/2024;05/03/2024 22:15;1.234,50;1.520;18,000;Aprovado;1;"
                                       "\"'=HYPERLINK(\"\"x\"\")\""));
    // The semicolon in the name forces the quotes, and the empty DTEMISSAO leaves two separators
    // together. The minus of -12,25 gets no apostrophe, while the text "-sem sinal" on the next
    // line does.
    EXPECT_EQ(lines[2], QStringLiteral("\"0002 - Praça; Sul\";06/03/2024;;-12,25;3;7,500;Pendente;2;") + kLongText);
    EXPECT_EQ(lines[3], QStringLiteral("0003 - Norte;;07/03/2024 08:00;;;;X;3;'-sem sinal"));
    EXPECT_EQ(lines[4], QString());
}

// With more than one table, each is preceded by its title and a blank line separates them. The
// single table of the test above starts straight at its header, without a title line.
TEST(CsvExport, SeveralTablesFollowEachOtherUnderTheirTitles)
{
    const auto taxes = reptest::table("imp", {"SG", "VR"}, {{"ICMS", "10"}}, {{"VR", FieldType::Float}});
    const auto forms = reptest::table("formas", {"NM"}, {{"Dinheiro"}, {"Cartão"}});
    const zrep::Report report(reptest::layout(R"(<report title="Conferência">
        <table title="Impostos" source="imp"><column title="Imposto" field="SG"/>
          <column title="Valor" field="VR" format="money"/></table>
        <table title="Formas" source="formas"><column title="Forma" field="NM"/></table>
      </report>)"),
                              reptest::context({{"imp", taxes.get()}, {"formas", forms.get()}}));
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    ASSERT_TRUE(zrep::writeCsv(report, out));
    ASSERT_TRUE(out.data().startsWith("\xEF\xBB\xBF"));
    EXPECT_EQ(
        QString::fromUtf8(out.data().mid(3)),
        QStringLiteral("Impostos\r\nImposto;Valor\r\nICMS;10,00\r\n\r\nFormas\r\nForma\r\nDinheiro\r\nCartão\r\n"));
}

// Both writers: stopped or failed, nothing at the path, an earlier file there as it was.
struct WriterCase {
    const char* name;
    // The two writers share this signature, so one test body serves both. The callback gets the
    // rows done and the total, and returning false stops the export.
    std::function<bool(const zrep::Report&, const QString&, const zrep::PageProgress&)> write;
    const char* extension;
};

class ExportLeavesNoHalfFile : public ::testing::TestWithParam<WriterCase> {};

std::unique_ptr<zds::Table> manyRows(int n)
{
    // Codes are padded to six digits, L000001 onwards, and values grow by 1.5 from 0, so the
    // second row is L000002 with 1.5.
    std::vector<QStringList> rows;
    for (int i = 0; i < n; ++i)
        rows.push_back({QStringLiteral("L%1").arg(i + 1, 6, 10, QLatin1Char('0')), QString::number(i * 1.5)});
    return reptest::table("cdsLista", {"CODIGO", "VALOR"}, rows, {{"VALOR", FieldType::Float}});
}

const QString kList =
    QStringLiteral("<report title=\"Lista\"><table source=\"dts\"><column title=\"Código\" field=\"CODIGO\"/>"
                   "<column title=\"Valor\" field=\"VALOR\" format=\"money\"/></table></report>");

TEST_P(ExportLeavesNoHalfFile, WhenStopped)
{
    // The export must report progress at least twice for the stop to happen partway, so the table
    // needs enough rows for that.
    const auto t = manyRows(10000);
    const zrep::Report report(reptest::layout(kList), reptest::context({{"dts", t.get()}}));
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("lista.") + GetParam().extension);
    {
        QFile earlier(path);
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.write("o arquivo anterior");
    }
    int calls = 0;
    EXPECT_FALSE(GetParam().write(report, path, [&](int done, int total) {
        EXPECT_EQ(total, 10000);
        EXPECT_GT(done, 0);
        // The first call returns true (1 < 2) and the second false (2 < 2), so the stop comes
        // after some rows have been accepted.
        return ++calls < 2;
    }));
    // Exactly two calls show that the writer asks no more once it has been told to stop.
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(readAll(path), "o arquivo anterior");
    // Hidden files are listed too, so a temporary file left beside the target would also be
    // noticed.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList {QStringLiteral("lista.") + GetParam().extension});

    // Not stopped, it replaces the earlier file whole.
    int last = 0;
    EXPECT_TRUE(GetParam().write(report, path, [&](int done, int) {
        last = done;
        return true;
    }));
    // The last report must reach the total, or a progress display would end short of its full
    // range.
    EXPECT_EQ(last, 10000);
    EXPECT_NE(readAll(path), "o arquivo anterior");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

TEST_P(ExportLeavesNoHalfFile, WhenTheFolderCannotBeWritten)
{
    const auto t = manyRows(10);
    const zrep::Report report(reptest::layout(kList), reptest::context({{"dts", t.get()}}));
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The folder nao-existe is never created, so the file cannot be opened; the writer must report
    // that and not make the folder.
    const QString path = dir.filePath(QStringLiteral("nao-existe/lista.") + GetParam().extension);
    try {
        GetParam().write(report, path, {});
        FAIL() << "no error";
    } catch (const zrep::ReportError& e) {
        // Just the start of the message is compared, with the path in the platform's own
        // separators. The reason after the colon is left open because it can differ between
        // systems.
        EXPECT_TRUE(e.text().startsWith(
            QStringLiteral("Não foi possível gravar o arquivo \"%1\": ").arg(QDir::toNativeSeparators(path))))
            << e.text().toStdString();
    }
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

INSTANTIATE_TEST_SUITE_P(Export, ExportLeavesNoHalfFile,
                         ::testing::Values(WriterCase {"Xlsx", zrep::writeXlsx, "xlsx"},
                                           WriterCase {"Csv", zrep::writeCsvFile, "csv"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Accepts the save dialog the preview opens with `path` typed in it.
void acceptSaveDialogWith(const QString& path, QString& proposed)
{
    // This must be called before the click, because the save dialog runs its own event loop and
    // the click does not return until it closes. The timer fires inside that loop and arms itself
    // again every 20 ms until a dialog is visible. The proposed string is held by reference, so it
    // must outlive the wait.
    QTimer::singleShot(20, [path, &proposed] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QFileDialog*>(w); dialog && dialog->isVisible()) {
                // Read before the name is replaced, as this is the name that the preview
                // suggested.
                proposed = dialog->selectedFiles().value(0);
                // Typed by the user in the name box.
                if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                    name->setText(path);
                // QFileDialog makes accept protected, so the call goes through QDialog, where it
                // is public; being virtual, it still runs the file dialog's version.
                static_cast<QDialog*>(dialog)->accept();   // as the Save button does
                return;
            }
        acceptSaveDialogWith(path, proposed);
    });
}

TEST(ReportPreviewExport, ButtonsWriteTheChosenFileWithItsExtension)
{
    QTemporaryDir settings;
    ASSERT_TRUE(settings.isValid());
    // The path applies to QSettings objects created afterwards, so it is set before the preview is
    // built; what is stored during the test then stays out of the user's own settings.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto t = closings();
    const zrep::Report report(reptest::layout(kClosings), reptest::context({{"dts", t.get()}}));
    zrep::ReportPreview preview(report);
    preview.show();
    struct Button {
        const char* name;
        const char* extension;
    };
    for (const Button& b : {Button {"btnExportarExcel", "xlsx"}, Button {"btnExportarCsv", "csv"}}) {
        auto* button = preview.findChild<QToolButton*>(b.name);
        ASSERT_NE(button, nullptr) << b.name;
        EXPECT_FALSE(button->toolTip().isEmpty()) << b.name;
        QString proposed;
        // The name is typed without an extension, so finding saida.xlsx and saida.csv shows that
        // each button adds its own.
        acceptSaveDialogWith(dir.filePath("saida"), proposed);
        button->click();
        // The date is the first record's day, 5 March, with dashes because a slash cannot be part
        // of a file name.
        EXPECT_TRUE(proposed.endsWith(QStringLiteral("Fechamentos - 05-03-2024.") + b.extension))
            << proposed.toStdString();
        const QString written = dir.filePath(QStringLiteral("saida.") + b.extension);
        ASSERT_TRUE(QFile::exists(written)) << b.name;
        if (QLatin1String(b.extension) == QLatin1String("xlsx")) {
            const reptest::Xlsx book(written);
            ASSERT_TRUE(book.isOpen());
            EXPECT_EQ(book.sheet(1).cells.at("D2").value, "1234.5");
        } else {
            EXPECT_TRUE(QString::fromUtf8(readAll(written)).contains(QStringLiteral("0001 - Centro;05/03/2024")));
        }
    }
    // The next proposal is in the folder just saved to.
    EXPECT_EQ(QFileInfo(preview.proposedExportPath("xlsx")).absolutePath(), dir.path());
}

TEST(ReportPreviewExport, ExcelShowsTheRowsAndCancelarLeavesNoFile)
{
    // The table is large so that the export is still running when the timer below finds the dialog
    // and clicks.
    const auto t = manyRows(60000);
    const zrep::Report report(reptest::layout(kList), reptest::context({{"dts", t.get()}}), zrep::Paging::Stepwise);
    zrep::ReportPreview preview(report);
    preview.show();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("lista.xlsx");
    QString seen;
    bool clicked = false;
    // The export holds this thread, so the timer can fire only while the export lets events
    // through. It is declared after the variables its lambda captures and is therefore destroyed
    // before them.
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = preview.findChild<QProgressDialog*>("frmProgressoRelatorio");
        // The dialog may not exist yet or may show another text, so ticks are passed over until
        // the label counts rows.
        if (!dialog || !dialog->labelText().contains("linha"))
            return;
        seen = dialog->labelText();
        // The click is sent once; later ticks can still update the text seen.
        if (!clicked) {
            clicked = true;
            dialog->findChild<QPushButton*>("btnCancelar")->click();
        }
    });
    poll.start();
    EXPECT_FALSE(preview.exportXlsx(path));
    poll.stop();
    // Checked before the texts, since without a click seen would be empty and its failures would
    // hide the cause.
    ASSERT_TRUE(clicked) << "Cancelar was never offered";
    EXPECT_TRUE(seen.startsWith("Exportando para o Excel: linha ")) << seen.toStdString();
    EXPECT_TRUE(seen.endsWith(" de 60000")) << seen.toStdString();
    // The folder began empty, so any entry would be a partial or temporary file left by the
    // cancelled export.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

}   // namespace
