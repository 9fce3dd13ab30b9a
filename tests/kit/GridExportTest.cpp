// Grids to spreadsheets: "Copiar" and "Exportar para CSV…" of every kit grid.
#include "KitTest.h"

#include "dataset/CsvText.h"
#include "kit/DataSource.h"
#include "kit/DBGrid.h"
#include "kit/GridExport.h"
#include "kit/SaveLocation.h"
#include "kit/TfrmPadraoGrid.h"

#include <QAction>
#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMainWindow>
#include <QProgressDialog>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace kittest;

namespace {

// CODIGO, NOME, VALOR (0.00) and a date-time field, as a screen's grid shows them.
std::unique_ptr<zds::Table> sample()
{
    // Starts from the kit's common test fields and adds a date-time field with a label. The four
    // rows hold a plain record, a text with a separator and quotes, a formula, and a text with a
    // line break, with nulls among the numbers and dates.
    auto f = testFields();
    f.push_back(zds::FieldDef{});
    f.back().name = "DTFECH";
    f.back().type = zds::FieldType::DateTime;
    f.back().displayLabel = "Data Aprovação";
    auto t = std::make_unique<zds::Table>("cdsTeste");
    t->setFieldDefs(f);
    t->createDataSet();
    // The third row uses the raw-string delimiter x because its text contains a parenthesis
    // followed by a quote, which would end a plain raw string early.
    t->setData(R"({"fields":[{"name":"CODIGO","type":"string","size":4},{"name":"NOME","type":"string","size":30},)"
               R"({"name":"VALOR","type":"float"},{"name":"MARCA","type":"fixedstring","size":1},)"
               R"({"name":"DTFECH","type":"datetime"}],"rows":[)"
               R"(["0001","Loja Centro",1234.5,"S","2026-12-18T09:30:15.000"],)"
               R"(["0002","Bar; \"do Zé\"",-0.25,"N",null],)"
               R"x(["0003","=SOMA(A1:A9)",null,null,"2026-01-02T00:00:00.000"],)x"
               R"(["0004","linha\nquebrada",3,"N",null]],"changes":[]})");
    return t;
}

// The table is declared first, so it is destroyed last, after the source and the grid that use it.
// MARCA is hidden, and NOME and DTFECH have no title of their own, so the field's label must
// appear instead.
struct GridOn {
    std::unique_ptr<zds::Table> table = sample();
    kit::TDataSource source{"dtsTeste"};
    kit::TDBGrid grid{"dbgTeste"};
    GridOn()
    {
        source.setTable(table.get());
        grid.setDataSource(&source);
        grid.setColumns({{"CODIGO", "Código", 40}, {"NOME", {}, 150}, {"VALOR", "Valor (R$)", 60},
                         {"MARCA", "Marca", 20, {}, {}, false}, {"DTFECH", {}, -1}});
    }
    // Takes the expected text from the table's own display path, so the tests need not spell out a
    // date-time format.
    QString shown(int row, const char* field) const
    {
        return table->displayTextAt(row, table->indexOf(QString::fromLatin1(field)));
    }
};

QByteArray csvOf(const kit::TDBGrid& grid)
{
    QBuffer b;
    b.open(QIODevice::WriteOnly);
    EXPECT_TRUE(kit::writeGridCsv(grid, b));
    return b.data();
}

} // namespace

// The folder each export remembers goes to settings of this run only, never the user's.
static const bool kSettingsOfThisRun = [] {
    // Static, so the folder lasts until the process ends. The initialiser runs before main, and so
    // before any test opens the settings.
    static QTemporaryDir dir;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
    return true;
}();

TEST(GridExport, CsvHasTheBomTheTitlesAndEveryRowAsShownWithDecimalCommas)
{
    GridOn g;
    const QByteArray csv = csvOf(g.grid);
    ASSERT_TRUE(csv.startsWith("\xEF\xBB\xBF"));
    const QStringList lines = QString::fromUtf8(csv.mid(3)).split(QStringLiteral("\r\n"));
    // Five records ending in CRLF split into six parts, the last one empty. The line feed inside
    // the fourth row is a lone LF and does not split it.
    ASSERT_EQ(lines.size(), 6) << "titles, four rows, and the last line's end";
    EXPECT_EQ(lines[5], QString());
    EXPECT_EQ(lines[0], QStringLiteral("Código;Nome;Valor (R$);Data Aprovação")) << "hidden columns stay out";
    struct Case {
        const char* name;
        int line;
        QString expected;
    };
    // Traced for the second row: the quotes around "do Zé" are doubled, the whole cell is quoted
    // because of its semicolon, -0.25 becomes -0,25, and the null date leaves nothing after the
    // last separator.
    const Case cases[] = {
        {"number with decimal comma, date-time as shown", 1,
         QStringLiteral("0001;Loja Centro;1234,50;") + g.shown(0, "DTFECH")},
        {"quotes doubled, a field with ';' quoted", 2, QStringLiteral("0002;\"Bar; \"\"do Zé\"\"\";-0,25;")},
        {"a formula is written as text, a null number empty", 3,
         QStringLiteral("0003;'=SOMA(A1:A9);;") + g.shown(2, "DTFECH")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(lines[c.line], c.expected) << c.name;
    // Quoting keeps the line break inside the cell, so the record still counts as one of the six
    // parts.
    EXPECT_TRUE(lines[4].startsWith(QStringLiteral("0004;\"linha\nquebrada\";3,00"))) << lines[4].toStdString();
}

TEST(GridExport, CopyGivesTheSelectedRowsOrTheCurrentOneTabSeparatedWithTitles)
{
    GridOn g;
    // Rows count from 0, so this is record 0002. With no rows selected, the copy falls back on the
    // current one.
    g.table->moveTo(1);
    g.grid.findChild<QAction*>("actCopiar")->trigger();
    // Unlike the CSV, the copied text keeps quotes as they are and puts none around a cell with a
    // semicolon, because the tab is the separator here. The null date leaves an empty cell after
    // the last tab.
    const QString second = QStringLiteral("Código\tNome\tValor (R$)\tData Aprovação\n0002\tBar; \"do Zé\"\t-0,25\t\n");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), second);
    // Ctrl+C in the grid is the same command (not the view's copy of one cell).
    QGuiApplication::clipboard()->clear();
    g.grid.show();
    // A key press needs a window on screen with the focus in the grid, which triggering the action
    // does not.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&g.grid));
    g.grid.setFocus();
    QTest::keyClick(&g.grid, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), second);

    // Rows selected (a grid that selects whole rows, several at once).
    g.grid.setSelectionBehavior(QAbstractItemView::SelectRows);
    // In this mode selectRow adds to the selection instead of replacing it. The rows are picked as
    // 3 and then 0, yet come out in the grid's order, 0001 before 0004.
    g.grid.setSelectionMode(QAbstractItemView::MultiSelection);
    g.grid.selectionModel()->clearSelection();
    g.grid.selectRow(3);
    g.grid.selectRow(0);
    g.grid.copyRows();
    const QStringList lines = QGuiApplication::clipboard()->text().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 4);
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("0001\tLoja Centro\t1234,50\t")));
    EXPECT_EQ(lines[2], QStringLiteral("0004\tlinha quebrada\t3,00\t")) << "a line break in a value stays in its cell";
    EXPECT_EQ(lines[3], QString());
}

TEST(GridExport, ExportWritesTheChosenFileAndACancelledChoiceWritesNothing)
{
    GridOn g;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ErrorDisplaySpy errors;
    QString suggested;
    // The driver takes the place of the save dialog: it receives the suggested path and returns
    // the chosen one.
    kit::setSaveFileDriver([&](const QString& s) {
        suggested = s;
        return dir.filePath("fechamentos");   // the extension is added
    });
    QAction* exportar = g.grid.findChild<QAction*>("actExportarCsv");
    ASSERT_NE(exportar, nullptr);
    EXPECT_EQ(exportar->text(), QStringLiteral("Exportar para CSV…"));
    EXPECT_EQ(g.grid.contextMenuPolicy(), Qt::ActionsContextMenu);
    exportar->trigger();
    EXPECT_TRUE(suggested.endsWith(QStringLiteral(".csv")));
    QFile f(dir.filePath("fechamentos.csv"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The file must hold the same bytes as an export to memory, BOM included.
    EXPECT_EQ(f.readAll(), csvOf(g.grid));
    EXPECT_TRUE(errors.shown.isEmpty());

    // An empty path stands for a cancelled choice, so the folder must still hold only the first
    // file.
    kit::setSaveFileDriver([](const QString&) { return QString(); });
    exportar->trigger();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1);

    // A folder that cannot be written: a clear message, no crash.
    kit::setSaveFileDriver([&](const QString&) { return dir.filePath("nao/existe/x.csv"); });
    // The folders in this path do not exist, so creating the file fails and exactly one message
    // must be shown.
    exportar->trigger();
    ASSERT_EQ(errors.shown.size(), 1);
    EXPECT_TRUE(errors.shown[0].startsWith(QStringLiteral("Não foi possível criar o arquivo"))) << errors.shown[0].toStdString();
    // Removes the driver, whose lambda refers to the local folder and must not be called after the
    // test returns.
    kit::setSaveFileDriver({});
}

TEST(GridExport, ALongListShowsProgressAndCancellingLeavesNoFile)
{
    // Enough rows for the export to last until the progress dialog appears and the timer can catch
    // it.
    auto table = makeTable(numberedRows(60000));
    kit::TDataSource source("dtsTeste");
    source.setTable(table.get());
    kit::TDBGrid grid("dbgTeste");
    grid.setDataSource(&source);
    grid.show();
    QTemporaryDir dir;
    kit::setSaveFileDriver([&](const QString&) { return dir.filePath("longa.csv"); });
    bool sawProgress = false;
    QTimer cancel;
    cancel.setInterval(1);
    // exportCsv creates the dialog itself and blocks until it is done, so the timer looks for it
    // by name every millisecond, from the events handled during the export, and cancels it when
    // found.
    QObject::connect(&cancel, &QTimer::timeout, [&] {
        if (auto* p = grid.findChild<QProgressDialog*>("frmExportandoCsv")) {
            sawProgress = true;
            p->cancel();
        }
    });
    cancel.start();
    grid.exportCsv();
    cancel.stop();
    kit::setSaveFileDriver({});
    EXPECT_TRUE(sawProgress);
    EXPECT_FALSE(QFile::exists(dir.filePath("longa.csv"))) << "a cancelled export leaves no half file";
    // The progress dialog must be gone as well, not just hidden, since findChild also finds hidden
    // children.
    EXPECT_EQ(grid.findChild<QProgressDialog*>("frmExportandoCsv"), nullptr);
}

// The table of forms shows the rule: spaces and invisible characters in front are skipped, then
// the first character decides, with full-width and small variants of the signs counted too. A
// leading tab or carriage return is enough by itself, as in "\tA". A text of spaces alone is no
// formula, nor is one whose sign comes after a letter.
TEST(GridExport, OneFormulaGuardKnowsEveryFormASpreadsheetRuns)
{
    struct Case {
        const char* name;
        QString text;
        bool formula;
    } cases[] = {
        {"equals", QStringLiteral("=1+1"), true},
        {"plus", QStringLiteral("+1"), true},
        {"minus", QStringLiteral("-1+2"), true},
        {"at", QStringLiteral("@SUM(A1)"), true},
        {"a leading space", QStringLiteral(" =1+1"), true},
        {"spaces and tabs inside", QStringLiteral("  \u00A0=1"), true},
        {"no-break space", QStringLiteral("\u00A0=1"), true},
        {"em space", QStringLiteral("\u2003+1"), true},
        {"ideographic space", QStringLiteral("\u3000-1"), true},
        {"zero-width space", QStringLiteral("\u200B=1"), true},
        {"byte-order mark", QStringLiteral("\uFEFF@A1"), true},
        {"full-width equals", QStringLiteral("\uFF1D1+1"), true},
        {"full-width plus", QStringLiteral("\uFF0B1"), true},
        {"full-width minus", QStringLiteral("\uFF0D1"), true},
        {"full-width at", QStringLiteral("\uFF20A1"), true},
        {"small equals", QStringLiteral("\uFE661"), true},
        {"minus sign", QStringLiteral("\u22121"), true},
        {"a leading tab", QStringLiteral("\tA"), true},
        {"a leading carriage return", QStringLiteral("\rA"), true},
        {"plain text", QStringLiteral("Loja Centro"), false},
        {"a sign inside", QStringLiteral("A=1"), false},
        {"empty", QString(), false},
        {"only spaces", QStringLiteral("  \u3000"), false},
        {"a hyphenated word after a letter", QStringLiteral("Caixa-1"), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(zds::looksLikeFormula(c.text), c.formula) << c.name;
}

// Puts four guarded forms into the four rows and expects both outputs to set an apostrophe before
// each of them.
TEST(GridExport, CsvAndCopyGuardTheSameForms)
{
    GridOn g;
    const QStringList names{QStringLiteral(" =1+1"), QStringLiteral("\uFF1DSOMA(A1)"), QStringLiteral("\u00A0@A1"),
                            QStringLiteral("\tA")};
    // The fourth edit also replaces the only text with a line break. After it, each output line is
    // one record, and row i is found at line i + 1, below the titles.
    for (int i = 0; i < names.size(); ++i) {
        g.table->moveTo(i);
        g.table->edit();
        g.table->setValue(QStringLiteral("NOME"), names[i]);
        g.table->post();
    }
    const QStringList csv = QString::fromUtf8(csvOf(g.grid).mid(3)).split(QStringLiteral("\r\n"));
    // The row numbers are passed in, so this needs neither a selection nor the clipboard.
    const QStringList copied = kit::gridRowsText(g.grid, {0, 1, 2, 3}).split(QLatin1Char('\n'));
    for (int i = 0; i < names.size(); ++i) {
        EXPECT_TRUE(csv[i + 1].split(';').value(1).startsWith(QLatin1Char('\'')))
            << "CSV " << i << ": " << csv[i + 1].toStdString();
        EXPECT_TRUE(copied[i + 1].split('\t').value(1).startsWith(QLatin1Char('\'')))
            << "Copiar " << i << ": " << copied[i + 1].toStdString();
    }
    EXPECT_EQ(copied[2].split('\t').value(2), QStringLiteral("-0,25")) << "a negative number stays a number";
}

// The file the export proposes: the screen's name and the day (never the host window's
// caption), in the documents folder, then in the folder saved to last.
TEST(GridExport, TheProposedFileNamesTheScreenInTheLastFolderSavedTo)
{
    QTemporaryDir settings;
    ASSERT_TRUE(settings.isValid());
    // Moves the settings to an empty folder, so that no folder remembered by an earlier export can
    // decide the first suggestion.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    QSettings().remove("salvar");

    auto table = makeTable({{"0001", "Loja Centro", 1, "N"}});
    QMainWindow host;   // the host's main window, whose caption holds the child's
    host.setWindowTitle("Retaguarda - [Tela de Teste]");
    auto* screen = new kit::TfrmPadraoGrid;
    screen->setWindowTitle("Tela de Teste");
    screen->dtsPadrao()->setTable(table.get());
    // The main window takes ownership of its central widget, so the screen is not deleted here.
    host.setCentralWidget(screen);
    // The grid's window is the host, so a name taken from window() would carry the host's caption.
    // The test means nothing without this.
    ASSERT_EQ(screen->dbgPadrao()->window(), &host);

    // Read before the first export, which changes the remembered folder.
    const QString first = kit::saveFolder();
    QTemporaryDir chosen;
    QStringList suggestions;
    kit::setSaveFileDriver([&](const QString& s) {
        suggestions << s;
        return chosen.filePath("minha lista.csv");
    });
    QAction* exportar = screen->dbgPadrao()->findChild<QAction*>("actExportarCsv");
    // Triggered twice on purpose: the first suggestion shows the starting folder, the second the
    // folder of the file just chosen.
    exportar->trigger();
    exportar->trigger();
    kit::setSaveFileDriver({});
    ASSERT_EQ(suggestions.size(), 2);
    const QString today = QDate::currentDate().toString("dd-MM-yyyy");
    // On 18 December 2026 this would be "Tela de Teste - 18-12-2026.csv".
    EXPECT_EQ(QFileInfo(suggestions[0]).fileName(), "Tela de Teste - " + today + ".csv");
    EXPECT_EQ(QFileInfo(suggestions[0]).absolutePath(), QFileInfo(first).absoluteFilePath())
        << "first the documents folder";
    EXPECT_NE(first, chosen.path());
    EXPECT_FALSE(suggestions[0].contains("Retaguarda"));
    EXPECT_EQ(QFileInfo(suggestions[1]).absolutePath(), chosen.path()) << "then the folder saved to last";
    EXPECT_TRUE(QFile::exists(chosen.filePath("minha lista.csv")));
    // Forgets the chosen folder, which is deleted when the test returns.
    QSettings().remove("salvar");
}
