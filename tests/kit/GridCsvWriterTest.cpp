// "Exportar para CSV…" written straight from the table's columns, against the same export
// with every cell read through the display path ("Copiar"'s texts), byte for byte: every
// field type, nulls, texts a CSV quotes or guards, hooks, calculated fields, pictures shown
// as text, hidden and unbound columns, a filter, the row being edited, several locales.
#include "KitTest.h"

#include "dataset/Table.h"
#include "kit/DataSource.h"
#include "kit/DBGrid.h"
#include "kit/GridExport.h"

#include <QBuffer>

#include <gtest/gtest.h>

#include <random>

namespace {

// Builds one field definition. A size of 0 and an empty format are what a field gets when the
// caller has nothing to say about them.
zds::FieldDef def(const char* name, zds::FieldType type, int size = 0, const char* format = "")
{
    zds::FieldDef f;
    f.name = QString::fromLatin1(name);
    f.type = type;
    f.size = size;
    f.displayFormat = QString::fromLatin1(format);
    return f;
}

// Texts picked to stress the writer: separators, quotes, line feeds and carriage returns, formula
// signs at the start or behind a plain or no-break space, and a sign after a letter. The empty
// text is a value, distinct from the nulls that maybe() puts in. The list is built once and shared
// by reference.
const QStringList& texts()
{
    static const QStringList t {
        QStringLiteral("Loja Centro"),  QStringLiteral("Bar; \"do Zé\""), QStringLiteral("linha\nquebrada"),
        QStringLiteral("=SOMA(A1:A9)"), QStringLiteral(" =1+1"),          QStringLiteral("\u00A0@A1"),
        QStringLiteral("Ação"),         QStringLiteral("ímpar"),          QString(""),
        QStringLiteral("-1"),           QStringLiteral("\tTab"),          QStringLiteral("retorno\rde carro"),
        QStringLiteral("aspas \" só"),  QStringLiteral("+55 11"),         QStringLiteral("Caixa-1")};
    return t;
}

// Fills a table with pseudo-random rows covering each field type the export is compared on. The
// generator starts from the same seed on every call, so each locale in the test gets the same data
// and a failure can be repeated.
std::unique_ptr<zds::Table> everyType(int rows)
{
    auto t = std::make_unique<zds::Table>(QStringLiteral("cdsExporta"));
    std::vector<zds::FieldDef> f {def("CODIGO", zds::FieldType::String, 8),
                                  def("NOME", zds::FieldType::String, 0),
                                  def("MARCA", zds::FieldType::FixedString, 1),
                                  def("VALOR", zds::FieldType::Float, 0, "#,##0.00"),
                                  def("TAXA", zds::FieldType::Float, 0, "0.000"),
                                  def("QTD", zds::FieldType::Float),
                                  def("GRANDE", zds::FieldType::Float, 0, "#,##0.00"),
                                  def("DIA", zds::FieldType::Date),
                                  def("DTFECH", zds::FieldType::DateTime),
                                  def("ATIVO", zds::FieldType::Boolean),
                                  def("ORIGEM", zds::FieldType::String, 4),
                                  def("STATUS", zds::FieldType::String, 1),
                                  def("TOTAL", zds::FieldType::Float, 0, "#,##0.00"),
                                  def("ROTULO", zds::FieldType::String, 20)};
    // Positions 12 and 13 are TOTAL and ROTULO. Inserting or moving a definition above them means
    // changing these indexes too.
    f[12].calculated = true;
    f[13].calculated = true;
    t->setFieldDefs(f);
    // TOTAL stays null when VALOR is null instead of becoming 0. ROTULO ends in ";x" even when
    // CODIGO is null, so its cell holds a separator in every row.
    t->calcFields = [](zds::Table& tb) {
        const QVariant v = tb.value(QStringLiteral("VALOR"));
        tb.setValue(QStringLiteral("TOTAL"), v.isNull() ? QVariant() : QVariant(v.toDouble() * 2));
        tb.setValue(QStringLiteral("ROTULO"), tb.value(QStringLiteral("CODIGO")).toString() + QStringLiteral(";x"));
    };
    // A catalogue's names, one of them quoted, one made anew on every call; and a hook that
    // reads another field of the row.
    t->setGetText(QStringLiteral("ORIGEM"), [](const zds::Table& tb, int field, QString& text, bool) {
        static const QHash<QString, QString> names {{"KOR", "Digitada no KOR"}, {"IMP", "Impressora; Fiscal"}};
        const QString code = tb.value(field).toString();
        // NUM gives the code's length and the row's mark, so "3S" when MARCA is S. XYZ is in no
        // catalogue and gives an empty text.
        text = code == QLatin1String("NUM")
                   ? QString::number(code.size()) + tb.value(QStringLiteral("MARCA")).toString()
                   : names.value(code);
    });
    t->createDataSet();
    std::mt19937 rng(9712);
    // About one value in ten becomes null. The value is drawn before this check, as an argument,
    // so a null still uses up the same draws.
    const auto maybe = [&rng](QVariant v) { return rng() % 10 == 0 ? QVariant() : v; };
    const char* origins[] = {"KOR", "IMP", "NUM", "XYZ"};
    const char* statuses[] = {"A", "E", "P"};
    t->disableControls();
    for (int i = 0; i < rows; ++i) {
        t->append();
        // Six digits padded with zeros, so 42 becomes "000042"; leading zeros must survive the
        // export.
        t->setValue(QStringLiteral("CODIGO"), maybe(QString::number(rng() % 5000).rightJustified(6, '0')));
        const QString name =
            rng() % 3 == 0 ? QStringLiteral("Cliente %1").arg(rng() % 100000) : texts()[int(rng() % texts().size())];
        t->setValue(QStringLiteral("NOME"), maybe(name));
        t->setValue(QStringLiteral("MARCA"), maybe(rng() % 2 ? QStringLiteral("S") : QStringLiteral("N")));
        // Cents from -100000.00 to 100000.00. The cast to a signed type comes before the
        // subtraction, because the generator's result is unsigned: a draw of 0 must give
        // -10000000, not a huge positive number.
        t->setValue(QStringLiteral("VALOR"), maybe(double(int64_t(rng() % 20000001) - 10000000) / 100));
        // Four decimals against a format of three, so the last digit has to be rounded.
        t->setValue(QStringLiteral("TAXA"), maybe(double(int64_t(rng() % 2000001) - 1000000) / 10000));
        // Eighths, up to 124.875, which a double holds exactly, in a field without a display
        // format.
        t->setValue(QStringLiteral("QTD"), maybe(double(rng() % 1000) / 8));
        // A 32-bit draw times a power of two from 0 to 69, so values reach almost 2 to the 101st,
        // far past what a 64-bit integer can hold.
        t->setValue(QStringLiteral("GRANDE"), maybe(std::ldexp(double(rng()), int(rng() % 70))));
        t->setValue(QStringLiteral("DIA"), maybe(QDate(2026, 1, 1).addDays(int(rng() % 800) - 400)));
        // Midnight is forced in about a quarter of the rows, because a random millisecond of the
        // day would hardly ever hit it.
        const QTime time = rng() % 4 == 0 ? QTime(0, 0) : QTime::fromMSecsSinceStartOfDay(int(rng() % 86400000));
        t->setValue(QStringLiteral("DTFECH"),
                    maybe(QDateTime(QDate(2026, 12, 1).addDays(int(rng() % 60)), time, Qt::UTC)));
        t->setValue(QStringLiteral("ATIVO"), maybe(rng() % 2 == 0));
        t->setValue(QStringLiteral("ORIGEM"), maybe(QString::fromLatin1(origins[rng() % 4])));
        t->setValue(QStringLiteral("STATUS"), maybe(QString::fromLatin1(statuses[rng() % 3])));
        t->post();
    }
    // A text longer than one write block, on a row the filter below keeps.
    t->moveTo(rows / 2);
    t->edit();
    // The semicolon at the end means the writer has to reach the last characters of the long text
    // to know that the cell needs quotes.
    t->setValue(QStringLiteral("NOME"), QString(1500000, QLatin1Char('x')) + QStringLiteral("; fim"));
    // Meets the MARCA='S' half of the filter whatever STATUS the row drew.
    t->setValue(QStringLiteral("MARCA"), QStringLiteral("S"));
    t->post();
    t->mergeChangeLog();
    t->enableControls();
    return t;
}

// A table with a source and a grid over it. Members are destroyed in reverse order, so the grid
// goes first and the table last, after everything that points at it. The cell hook captures this,
// so the object must stay where it was built.
struct ExportedGrid {
    std::unique_ptr<zds::Table> table = everyType(3000);
    kit::TDataSource source {"dtsExporta"};
    kit::TDBGrid grid {"dbgExporta"};
    ExportedGrid()
    {
        source.setTable(table.get());
        grid.setDataSource(&source);
        // Not in the fields' order; TAXA hidden; a column bound to no field; a title quoted.
        grid.setColumns({{"STATUS", "Situação", 40},
                         {"DTFECH", {}, -1},
                         {"CODIGO", "Código", 40},
                         {"NOME", {}, 150},
                         {"VALOR", "Valor; R$", 60},
                         {"TAXA", "Taxa", 40, {}, {}, false},
                         {"QTD", {}, -1},
                         {"GRANDE", {}, -1},
                         {"DIA", {}, -1},
                         {"ATIVO", {}, -1},
                         {"ORIGEM", {}, -1},
                         {"MARCA", "Marca", 20},
                         {"TOTAL", {}, -1},
                         {"ROTULO", {}, -1},
                         {"NAOEXISTE", "Nada", 20}});
        // The status and the mark are painted as pictures: their words, one quoted.
        const int status = table->indexOf("STATUS"), mark = table->indexOf("MARCA");
        // Returns the words that stand for a painted cell. A STATUS of P gives a null string, as
        // do the columns without pictures.
        grid.onCellText = [this, status, mark](int row, const kit::TColumn& c) -> QString {
            if (c.fieldName == QLatin1String("STATUS")) {
                const QString& s = table->stringAt(row, status);
                return s == QLatin1String("A")   ? QStringLiteral("Aprovado")
                       : s == QLatin1String("E") ? QStringLiteral("Com; Erro")
                                                 : QString();
            }
            if (c.fieldName == QLatin1String("MARCA"))
                return table->stringAt(row, mark) == QLatin1String("S") ? QStringLiteral("Sim") : QStringLiteral("Não");
            return {};
        };
    }
};

// Exports to memory by the path the caller chooses. The check is an EXPECT because gtest's ASSERT
// macros cannot be used in a function that returns a value.
QByteArray csvOf(const kit::TDBGrid& grid, kit::detail::CsvCells cells)
{
    QBuffer b;
    b.open(QIODevice::WriteOnly);
    EXPECT_TRUE(kit::detail::writeGridCsv(grid, b, {}, cells));
    return b.data();
}

// The first line where two exports part, for a readable failure.
std::string firstDifference(const QByteArray& a, const QByteArray& b)
{
    // Splits at every line feed, including those inside quoted cells, so the number reported
    // counts physical lines and can run ahead of the record number.
    const QList<QByteArray> la = a.split('\n'), lb = b.split('\n');
    for (qsizetype i = 0; i < std::min(la.size(), lb.size()); ++i)
        if (la[i] != lb[i])
            return "line " + std::to_string(i) + ":\n  columns: " + la[i].left(300).toStdString()
                   + "\n  display: " + lb[i].left(300).toStdString();
    // Reached when all the lines both exports have are equal, so only the counts can tell them
    // apart.
    return "lines " + std::to_string(la.size()) + " vs " + std::to_string(lb.size());
}

}   // namespace

// Exports the same grid by both paths in three states under each of three locales and wants equal
// bytes. The display path serves as the reference for the column path.
TEST(GridCsvWriter, ColumnsGiveTheSameBytesAsTheDisplayPath)
{
    struct Case {
        const char* name;
        QLocale locale;
    } cases[] = {
        {"pt_BR", QLocale(QLocale::Portuguese, QLocale::Brazil)},
        {"en_US (AM/PM)", QLocale(QLocale::English, QLocale::UnitedStates)},
        {"C", QLocale::c()},
    };
    // A default-constructed QLocale holds the default of that moment; it is put back at the end so
    // later tests are not left in the C locale.
    const QLocale saved;
    for (const Case& c : cases) {
        QLocale::setDefault(c.locale);
        // A new grid for each locale, built after the default is set. The states below share it
        // and run in order, so each one adds to what the one before left behind.
        ExportedGrid g;
        struct State {
            const char* name;
            std::function<void(zds::Table&)> apply;
        } states[] = {
            {"every row", [](zds::Table&) {}},
            {"filtered",
             [](zds::Table& t) {
                 // Nothing turns this filter off again, so the state after it edits a row with the
                 // filter still on.
                 t.setFilter(QStringLiteral("MARCA='S' OR STATUS='E'"));
                 t.setFiltered(true);
             }},
            {"a row being edited",
             [](zds::Table& t) {
                 t.moveTo(2);
                 t.edit();
                 t.setValue(QStringLiteral("NOME"), QStringLiteral("em edição; ainda"));
                 // One decimal more than VALOR's format shows. There is no post() after these
                 // values, so both paths must take them from the row still being edited.
                 t.setValue(QStringLiteral("VALOR"), 7.125);
                 t.setValue(QStringLiteral("DTFECH"), QDateTime(QDate(2027, 1, 2), QTime(23, 59, 1), Qt::UTC));
             }},
        };
        for (const State& s : states) {
            s.apply(*g.table);
            const QByteArray columns = csvOf(g.grid, kit::detail::CsvCells::FromColumns);
            const QByteArray display = csvOf(g.grid, kit::detail::CsvCells::AsDisplayed);
            // Records end in CRLF, while the breaks inside the sample texts are a lone LF or a
            // lone CR, so the pairs count records only. With 3000 rows there are 3001, one of them
            // the titles.
            EXPECT_EQ(columns.count("\r\n"), g.table->recordCount() + 1)
                << c.name << ", " << s.name << ": the titles and every row";
            // Makes sure the long row is in the export in each state; two outputs that both lacked
            // it would still compare equal.
            EXPECT_GT(columns.size(), 1500000) << c.name << ", " << s.name << ": the long text";
            // Compares with == inside EXPECT_TRUE so that a failure prints the first differing
            // line and not two buffers of over a megabyte.
            EXPECT_TRUE(columns == display) << c.name << ", " << s.name << ": " << firstDifference(columns, display);
        }
    }
    QLocale::setDefault(saved);
}
