// The five ZEL971 layouts as the build installs them, over the tables the screens print and
// over a real server database (the server's own schema, SQLite and PostgreSQL): what each
// prints, in which order, and one PNG of each first page for review under the build folder.

#include "ReportsTest.h"

#include "reports/PdfOutput.h"
#include "reports/ReportError.h"

#include "AppServer.h"
#include "Databases.h"
#include "layouts/Layouts.h"

#include <QFile>

#include <array>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimeZone>
#include <QUrl>

namespace layouts = zel::data::layouts;

namespace {

using reptest::zel971Layout;

// Takes rows as plain strings, lets reptest::table turn them into typed values, then moves that
// data under the full field definitions, so the report reads a table declared just as the layout
// function declares it. Each row must list its values in the order of fields.
std::unique_ptr<zds::Table> withLayout(const QString& name, const layouts::Fields& fields, const std::vector<QStringList>& rows)
{
    // The map is sorted by name and only answers which type a column has; names keeps the declared
    // order, which the values in each row depend on.
    std::map<QString, zds::FieldType> types;
    QStringList names;
    for (const auto& f : fields) {
        names << f.name;
        types[f.name] = f.type;
    }
    auto loose = reptest::table(name, names, rows, types);
    // Definitions first, then the data set built from them, then the rows: the data has to land in
    // columns that already exist.
    auto t = std::make_unique<zds::Table>(name);
    t->setFieldDefs(fields);
    t->createDataSet();
    t->setData(loose->data());
    return t;
}

// Rows of cdsRetorno as the result screen declares it (TIPORECEB first).
std::unique_ptr<zds::Table> results()
{
    const layouts::Fields f = layouts::cdsRetornoResultado();
    std::vector<QStringList> rows;
    // Picks each value by column name, so the rows stay right if the declared order of the columns
    // changes. Columns not named here get a null string, TIPORECEB among them.
    auto row = [&](const QString& ret, const QString& branch, const QString& erros) {
        QStringList r;
        for (const auto& field : f) {
            const QString& n = field.name;
            r << (n == "Retorno" ? ret : n == "FILIAL" ? branch : n == "CAIXA" ? "001" : n == "DATA" ? "2024-03-01"
                  : n == "NMFILIAL" ? "Loja " + branch : n == "NMCAIXA" ? "Caixa 001" : n == "ERROS" ? erros : QString());
        }
        rows.push_back(r);
    };
    // The mix of codes feeds the counts in the tests below: S and 0 are realized (2), the two N
    // are refusals (2), 1 and Lot_Liber are blocked for another reason (2), six closings in all.
    row("S", "0001", "");
    row("N", "0002", "Fechamento com erro: venda líquida diverge.");
    row("0", "0003", "");
    row("1", "0004", "Cancelamento bloqueado. Documento possui boletos baixados.");
    row("N", "0005", "Fechamento alterado por outro usuário.");
    row("Lot_Liber", "0006", "Cancelamento Bloqueado. Lote contábil já foi liberado.");
    return withLayout("cdsRetorno", f, rows);
}

std::unique_ptr<zds::Table> findings()
{
    // Two closings, warnings before errors as a server might send them.
    return withLayout("cdsPreValidacao", layouts::cdsPreValid(),
                      {{"0001", "002", "2024-03-02T00:00:00", "1", "A", "Venda bruta abaixo da média.", "Confira as vendas do dia."},
                       {"0001", "001", "2024-03-01T00:00:00", "1", "A", "Aviso do primeiro.", "Ajuda do aviso."},
                       {"0001", "001", "2024-03-01T00:00:00", "2", "E", "Formas de pagamento não fecham com a venda líquida.",
                        "Corrija as formas de pagamento no caixa."},
                       {"0001", "002", "2024-03-02T00:00:00", "2", "E", "Redução Z fora de sequência.", "Verifique o ECF."}});
}

// Draws page 0 only, scaled to the whole image. ASSERT_TRUE returns from this helper alone: a
// failed save marks the test as failed, but the caller goes on with its next line.
void savePng(const zrep::Report& report, const QString& name)
{
    const bool landscape = report.layout().orientation == zrep::Orientation::Landscape;
    // An A4 page at 150 dots per inch: 297 mm / 25.4 * 150 gives 1754 and 210 mm gives 1240,
    // swapped for portrait.
    QImage img(landscape ? QSize(1754, 1240) : QSize(1240, 1754), QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    report.paint(p, 0, QRectF(QPointF(0, 0), QSizeF(img.size())));
    // The painter has to let go of the image before it is saved.
    p.end();
    const QString path = reptest::outputDir("zel971") + "/" + name + ".png";
    ASSERT_TRUE(img.save(path)) << path.toStdString();
}

TEST(ReportZel971Layouts, Position1ResultWithTheCataloguesTextsAndTheCounts)
{
    const auto t = results();
    zrep::ReportContext c = reptest::context({{"dtsRetorno", t.get()}});
    // Stands in for the message catalogue and knows one key. The other codes get a null string, so
    // their rows must print from the layout's own texts or from ERROS.
    c.catalog = [](const QString& key) {
        return key == "Lot_Liber" ? QStringLiteral("Cancelamento Bloqueado. Lote contábil já foi liberado.") : QString();
    };
    const zrep::Report r(zrep::readLayoutFile(zel971Layout("01-resultado-operacao.xml")), c);
    const QString text = reptest::allTexts(r).join(' ');
    // The row with code 0 has its own wording, yet it counts as realized: S and 0 make 2, the
    // other four codes make 4, and 2 + 4 matches the 6 closings.
    EXPECT_TRUE(reptest::inOrder(text, {"Resultado da Operação", "0001 - Loja 0001", "01/03/2024", "Realizado",
                                        "0002 - Loja 0002", "Não realizado", "venda líquida diverge",
                                        "0003", "Realizado (sem lote contábil a desfazer)",
                                        "0004", "Documento possui boletos baixados", "0006", "Lote contábil já foi liberado",
                                        "Fechamentos na operação: 6", "Realizados: 2", "Não realizados: 4"}))
        << text.toStdString();
    savePng(r, "01-resultado-operacao");
}

TEST(ReportZel971Layouts, Position2RefusedFirstAndMarked)
{
    const auto t = results();
    // No catalogue is set here, so what prints for a blocked row comes from the layout and the row
    // itself.
    const zrep::Report r(zrep::readLayoutFile(zel971Layout("02-resultado-recusas.xml")), reptest::context({{"dtsRetorno", t.get()}}));
    const QString text = reptest::allTexts(r).join(' ');
    // Both N rows, 0002 and 0005, must rise above 0001 although the table holds them second and
    // fifth; the remaining rows keep their order. The totals split the same six rows as 2 refused,
    // 2 blocked and 2 realized.
    EXPECT_TRUE(reptest::inOrder(text, {"►", "0002 - Loja 0002", "RECUSADO", "►", "0005 - Loja 0005", "RECUSADO",
                                        "0001 - Loja 0001", "Realizado", "0003", "0004", "0006",
                                        "Fechamentos na operação: 6", "Recusados: 2", "Não realizados por outro motivo: 2", "Realizados: 2"}))
        << text.toStdString();
    // An exact count, because the ordered check above would still pass if a row that was not
    // refused also carried the mark.
    EXPECT_EQ(text.count("►"), 2);
    savePng(r, "02-resultado-recusas");
}

// A smaller builder than results(): the caller gives just the three columns that decide how a
// result prints, and the rest is fixed. NMCAIXA stays null.
std::unique_ptr<zds::Table> resultRows(const std::vector<std::array<QString, 3>>& rows)   // Retorno, ERROS, TIPORECEB
{
    const layouts::Fields f = layouts::cdsRetornoResultado();
    std::vector<QStringList> out;
    int n = 0;
    for (const auto& [ret, erros, tipo] : rows) {
        // Raised before use, so branches are numbered from 0001 in row order: the third row given
        // is branch 0003, which the tests use to find it in the text.
        ++n;
        QStringList r;
        for (const auto& field : f) {
            const QString& name = field.name;
            r << (name == "Retorno"     ? ret
                  : name == "FILIAL"    ? QString("%1").arg(n, 4, 10, QChar('0'))
                  : name == "CAIXA"     ? "001"
                  : name == "DATA"      ? "2024-03-01"
                  : name == "NMFILIAL"  ? "Loja"
                  : name == "ERROS"     ? erros
                  : name == "TIPORECEB" ? tipo
                                        : QString());
        }
        out.push_back(r);
    }
    return withLayout("cdsRetorno", f, out);
}

// Pixels of the highlight's tint on the first page.
int highlightPixels(const zrep::Report& r)
{
    QImage img(QSize(1754, 1240), QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    r.paint(p, 0, QRectF(QPointF(0, 0), QSizeF(img.size())));
    p.end();
    int n = 0;
    // The comparison is exact, so blended pixels at the edge of a glyph or a box do not count.
    // qRgb sets full alpha, as pixel() returns for an RGB32 image; without that no pixel would
    // match.
    const QRgb tint = qRgb(0xFD, 0xE8, 0xE4);
    // Samples one column in four, 439 of the 1754, to keep the scan short. The result is therefore
    // not an area, and callers may only ask whether it is zero.
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); x += 4)
            n += img.pixel(x, y) == tint ? 1 : 0;
    return n;
}

// Runs the same expectations over both result layouts; the parameter is the layout's file name.
class ReportZel971Result : public ::testing::TestWithParam<const char*> {
protected:
    // The context is handed a plain pointer to the table, so the caller keeps the table alive
    // until its report is done with. That is why the tests hold each table in a local before
    // building the report.
    zrep::ReportContext contextOver(const zds::Table* t)
    {
        zrep::ReportContext c = reptest::context({{"dtsRetorno", t}});
        // Knows codes 1 and 9 only. 9 is a code with a text here that the layout does not list,
        // while a code such as X7 has no text anywhere.
        c.catalog = [](const QString& key) {
            return key == "1"   ? QStringLiteral("Cancelamento bloqueado. Documento possui boletos baixados.")
                   : key == "9" ? QStringLiteral("Cancelamento bloqueado. Documento em cobrança judicial.")
                                : QString();
        };
        return c;
    }
    zrep::Layout layout() const { return zrep::readLayoutFile(zel971Layout(QString::fromLatin1(GetParam()))); }
};

TEST_P(ReportZel971Result, ACodeTheLayoutDoesNotListIsMarkedAndTranslated)
{
    const auto done = resultRows({{"S", "", ""}});
    // The control case: with a realized row alone the tint must be absent, otherwise the check for
    // more than zero below would prove nothing.
    EXPECT_EQ(highlightPixels(zrep::Report(layout(), contextOver(done.get()))), 0);
    // ERROS is empty in all three rows, so whatever is printed for 9 and X7 can come only from the
    // catalogue or from the layout's fallback.
    const auto unknown = resultRows({{"S", "", ""}, {"9", "", ""}, {"X7", "", ""}});
    const zrep::Report r(layout(), contextOver(unknown.get()));
    EXPECT_GT(highlightPixels(r), 0);
    const QString text = reptest::allTexts(r).join(' ');
    // Code 9 prints the catalogue's sentence; X7, unknown to it, falls back to a text that shows
    // the raw code, so the user still has something to report.
    EXPECT_TRUE(reptest::inOrder(text, {"0002", "Documento em cobrança judicial", "0003", "Não realizado (código X7)"}))
        << text.toStdString();
}

TEST_P(ReportZel971Result, TheBlockerSentencePrintsOnceAndEmptyColumnsAreLeftOut)
{
    // The ERROS text of the first row equals the catalogue's text for code 1, so both sources
    // offer the same sentence and a layout that printed each would show it twice.
    const auto t = resultRows({{"1", "Cancelamento bloqueado. Documento possui boletos baixados.", ""},
                               {"N", "Fechamento alterado por outro usuário.", ""}});
    const zrep::Report r(layout(), contextOver(t.get()));
    // Kept as a list as well as joined: contains() on the list matches a whole printed text, which
    // is what a column heading is, while on the joined string it matches any fragment.
    const QStringList texts = reptest::allTexts(r);
    const QString text = texts.join(' ');
    EXPECT_EQ(text.count("Documento possui boletos baixados"), 1) << text.toStdString();
    EXPECT_TRUE(text.contains("Fechamento alterado por outro usuário.")) << text.toStdString();
    // TIPORECEB is empty in every row, so its heading must go too; Erros has values and stays.
    EXPECT_FALSE(texts.contains("Tipo receb.")) << text.toStdString();
    EXPECT_TRUE(texts.contains("Erros"));

    // A single filled TIPORECEB is enough to bring the column back, which shows that the heading
    // was left out for lack of data and not missing from the layout.
    const auto typed = resultRows({{"N", "Erro", "001"}});
    const QStringList withType = reptest::allTexts(zrep::Report(layout(), contextOver(typed.get())));
    EXPECT_TRUE(withType.contains("Tipo receb.")) << withType.join('|').toStdString();
    EXPECT_TRUE(withType.contains("001"));
}

INSTANTIATE_TEST_SUITE_P(Layouts, ReportZel971Result,
                         ::testing::Values("01-resultado-operacao.xml", "02-resultado-recusas.xml"),
                         [](const ::testing::TestParamInfo<const char*>& i) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, so the file name itself cannot be used. The second character
                             // tells the two apart: "01-..." gives Position1, "02-..." gives
                             // Position2.
                             return std::string(i.param[1] == '1' ? "Position1" : "Position2");
                         });

// Adds nothing to the base but the parameter, the date text as typed. It stays apart from the
// database fixture because the refusal has to come before any database is needed.
class ReportCommandLineDate : public ::testing::TestWithParam<const char*> {};

// A date parameter with anything after it is refused with the expected form, before any
// data is read and without a PDF.
TEST_P(ReportCommandLineDate, TrailingOrMalformedTextIsRefusedWithTheForm)
{
    // The build can point to the programs through ZEL_BIN_DIR; when it is not set, zreport is
    // looked for beside the test program.
    const QString bin = qEnvironmentVariable("ZEL_BIN_DIR", QCoreApplication::applicationDirPath());
    const QString pdf = reptest::outputDir("zel971") + "/data-recusada.pdf";
    // A PDF left by an earlier run would make the last check fail, or hide that this run wrote
    // one.
    QFile::remove(pdf);
    QProcess p;
    // No --db is passed and the branch is valid, so the date is the parameter at fault that the
    // message must name.
    p.start(bin + "/zreport", {zel971Layout("04-conferencia-fechamento.xml"), "--pdf", pdf, "--param",
                               "P_CDFILIAL=0001", "--param", QString("P_DATAINI=") + GetParam()});
    // Must hold before going on: the exit code and the error text mean something only once the
    // process has ended.
    ASSERT_TRUE(p.waitForFinished(60000));
    const QString err = QString::fromUtf8(p.readAllStandardError());
    EXPECT_EQ(p.exitCode(), 1) << err.toStdString();
    // The message has to name the parameter and repeat the text as typed, so the user can see
    // which value was refused.
    EXPECT_TRUE(err.contains("\"P_DATAINI\"") && err.contains(QString::fromUtf8(GetParam()))) << err.toStdString();
    EXPECT_TRUE(err.contains("AAAA-MM-DD ou AAAA-MM-DDTHH:MM:SS")) << err.toStdString();
    EXPECT_FALSE(QFile::exists(pdf));
}

// In order: letters stuck to a valid date, words after a valid date and time, hour 25, month 13,
// and the day-first form that the reports print but the command line does not accept.
INSTANTIATE_TEST_SUITE_P(Typed, ReportCommandLineDate,
                         ::testing::Values("2024-03-01abc", "2024-03-01T00:00:00 lixo", "2024-03-01T25:00",
                                           "2024-13-01", "01/03/2024"),
                         [](const ::testing::TestParamInfo<const char*>& i) {
                             // The values hold dashes, colons and spaces, which a test name cannot
                             // have, so the cases are numbered from Case0 to Case4.
                             return "Case" + std::to_string(i.index);
                         });

TEST(ReportZel971Layouts, Position3FindingsByClosingErrorsFirstWithHelp)
{
    const auto t = findings();
    const zrep::Report r(zrep::readLayoutFile(zel971Layout("03-pre-validacao.xml")), reptest::context({{"dtsPreValidacao", t.get()}}));
    const QString text = reptest::allTexts(r).join(' ');
    // Register 001 must come before 002 and the error before the warning in each, the reverse of
    // the table. "Erros: 1   Avisos: 1" closes one closing, while the separate "Erros: 2" and
    // "Avisos: 2" at the end add up both.
    EXPECT_TRUE(reptest::inOrder(text, {"Filial 0001 · Caixa 001 · Fechamento de 01/03/2024", "Erro", "Formas de pagamento",
                                        "Corrija as formas", "Aviso", "Aviso do primeiro.", "Erros: 1   Avisos: 1",
                                        "Filial 0001 · Caixa 002 · Fechamento de 02/03/2024", "Erro", "Redução Z fora de sequência.",
                                        "Aviso", "Venda bruta abaixo da média.", "Erros: 2", "Avisos: 2"}))
        << text.toStdString();
    savePng(r, "03-pre-validacao");
}

// ---- the check layouts on the server's database -----------------------------------------------

class ReportZel971OnDatabase : public zeltest::OnBothDatabases {
protected:
    // The server creates and seeds its database first; then a second connection of the test's own
    // is opened on it, which is the one the reports read through. A skipped run returns before
    // that and leaves db_ invalid, which TearDown relies on.
    void SetUp() override
    {
        if (skipWithoutDatabase())
            return;
        server_ = std::make_unique<zeltest::AppServer>(backend());
        server_->seedSmall();
        const zeltest::Backend& b = server_->backend();
        if (b.isPostgres()) {
            // The URL gives host, port, user and database, but the password is taken from its own
            // field. Without a port in the URL, 5432 is used.
            const QUrl url(b.postgresUrl);
            db_ = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name_);
            db_.setHostName(url.host());
            db_.setPort(url.port(5432));
            db_.setUserName(url.userName());
            db_.setPassword(b.postgresPassword);
            // The path of a URL starts with a slash, which is not part of the database name:
            // "/base" becomes "base".
            db_.setDatabaseName(url.path().mid(1));
        } else {
            db_ = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
            db_.setDatabaseName(server_->dbPath());
        }
        ASSERT_TRUE(db_.open()) << db_.lastError().text().toStdString();
    }
    void TearDown() override
    {
        // After a skipped SetUp no connection was registered, so there is nothing to close.
        if (!db_.isValid())
            return;
        db_.close();
        // db_ must drop its handle before removeDatabase, or Qt warns that the connection is still
        // in use. The copies held by report contexts are already gone, being locals of the test
        // body.
        db_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(name_);
    }

    // Context for the layouts that run their own queries: no tables, just the connection and the
    // parameters. emitted is the moment the report takes as now, so a test about days still open
    // passes a fixed one instead of the clock.
    zrep::ReportContext hostContext(const QVariantMap& params, const QDateTime& emitted = QDateTime::currentDateTime())
    {
        zrep::ReportContext c = reptest::context();
        c.emitted = emitted;
        c.screenCode = QStringLiteral("ZEL97102");
        c.database = db_;
        c.parameters = params;
        return c;
    }

    // Goes into output file names so that the SQLite and PostgreSQL runs do not overwrite each
    // other's files.
    QString suffix() const { return onPostgres() ? QStringLiteral("pg") : QStringLiteral("sqlite"); }

    // Owns the server and its database. Members are destroyed after TearDown, so the connection is
    // closed while the database is still there.
    std::unique_ptr<zeltest::AppServer> server_;
    // Qt keeps connections by name for the whole process. One fixed name serves every test because
    // TearDown removes it before the next SetUp adds it again.
    QString name_ = QStringLiteral("zel971_layouts_host");
    QSqlDatabase db_;
};

// Closings are keyed by midnight of their day, so the parameter is built at 00:00 UTC to keep the
// date from shifting with the machine's time zone.
const QDateTime kDay1(QDate(2024, 3, 1), QTime(0, 0), Qt::UTC);

TEST_P(ReportZel971OnDatabase, CheckReportOfOneClosingWithTaxesAndPaymentForms)
{
    const zrep::Report r(zrep::readLayoutFile(zel971Layout("04-conferencia-fechamento.xml")),
                         hostContext({{"P_CDFILIAL", "0001"}, {"P_CDCAIXA", "001"}, {"P_DATAINI", kDay1}, {"P_IDORIGEMREDZ", "IMP"}}));
    ASSERT_EQ(r.pageCount(), 1);
    const QString text = r.pageTexts(0).join(' ');
    // The figures check each other: 7% of 375,00 is 26,25 and 18% of 500,00 is 90,00, which gives
    // the base of 875,00 and the taxes of 116,25; the payment forms, 575,00 + 400,00, equal the
    // net sale of 975,00.
    EXPECT_TRUE(reptest::inOrder(text, {"Conferência do Fechamento de Cupom", "Fechamento", "0001 - Loja Centro", "001 - Caixa 001",
                                        "01/03/2024", "Impressora fiscal (ECF)", "Pendente", "Venda Bruta:", "1.000,00",
                                        "Total de Cancelamentos:", "10,00", "Total de Descontos:", "20,00",
                                        "Venda Líquida:", "975,00",
                                        "Impostos", "T07,00", "375,00", "26,25", "T18,00", "500,00", "90,00",
                                        "Total da base:", "875,00", "Total de impostos:", "116,25",
                                        "Formas de pagamento", "Dinheiro", "575,00", "Cartão de Crédito", "400,00",
                                        "Total das formas de pagamento:", "975,00", "Página 1 de 1"}))
        << text.toStdString();
    // The image has one name for both databases, so only the SQLite run writes it.
    if (!onPostgres())
        savePng(r, "04-conferencia-fechamento");
    const QString pdf = reptest::outputDir("zel971") + "/04-conferencia-" + suffix() + ".pdf";
    zrep::writePdf(r, pdf);
    // Reading the PDF back needs an outside tool. Where it is not installed the PDF is still
    // written, but its text goes unchecked.
    if (reptest::havePdfToText()) {
        EXPECT_TRUE(reptest::inOrder(reptest::pdfText(pdf), {"Loja Centro", "975,00", "T18,00", "Dinheiro", "Página 1 de 1"}));
    }
}

TEST_P(ReportZel971OnDatabase, CheckReportShowsThePrintersFieldsOnlyForAPrinterAndMarksAPendingClosing)
{
    // Prints one closing and returns the texts of its first page as a list, so that the checks
    // below compare whole labels and not fragments.
    auto check = [&](const char* reg, int day, const char* origin) {
        const zrep::Report r(zrep::readLayoutFile(zel971Layout("04-conferencia-fechamento.xml")),
                             hostContext({{"P_CDFILIAL", "0001"},
                                          {"P_CDCAIXA", reg},
                                          {"P_DATAINI", QDateTime(QDate(2024, 3, day), QTime(0, 0), Qt::UTC)},
                                          {"P_IDORIGEMREDZ", origin}}));
        return r.pageTexts(0);
    };
    const QStringList printer = check("001", 1, "IMP");   // pending, a fiscal printer
    const QStringList nfce = check("002", 1, "NFCE");   // pending, NFC-e
    const QStringList approved = check("001", 3, "IMP");   // approved
    const QStringList printerOnly = {"Nº do ECF:",
                                     "Nº de série:",
                                     "Reinício:",
                                     "Redução:",
                                     "Leitura X:",
                                     "Comprovante não Fiscal:",
                                     "Canc. de Cupom Fiscal:",
                                     "Cupom Fiscal Inicial:",
                                     "Cupom Fiscal Final:",
                                     "Grande Total Inicial:",
                                     "Grande Total Final:"};
    // Each label is checked both ways: present for the printer, absent for NFC-e. The second half
    // alone would also pass if a label were misspelt in this list.
    for (const QString& label : printerOnly) {
        EXPECT_TRUE(printer.contains(label)) << label.toStdString();
        EXPECT_FALSE(nfce.contains(label)) << label.toStdString();
    }
    EXPECT_TRUE(nfce.contains("NFC-e"));
    EXPECT_TRUE(nfce.contains("Venda Líquida:"));
    // Matching is case-sensitive and on the whole text, so this finds the mark PENDENTE and not
    // the status "Pendente" that the report also prints.
    EXPECT_TRUE(printer.contains("PENDENTE"));
    EXPECT_TRUE(nfce.contains("PENDENTE"));
    EXPECT_FALSE(approved.contains("PENDENTE"));
}

TEST_P(ReportZel971OnDatabase, CheckReportListsTheClosingsHistoryOldestFirst)
{
    // Adds one event for the closing of 1 March, the one printed below; only the time, the action
    // and the state after it vary. The multi-argument arg() fills all places in one pass, so
    // nothing inside the JSON text is taken for a place marker.
    auto audit = [&](const char* when, const char* action, const char* after) {
        server_->exec(
            QStringLiteral("INSERT INTO AUDITORIA (DTEVENTO, CDOPERADOR, DSACAO, CDFILIAL, CDCAIXA, DTREDUCAOZ, "
                           "NRECFREDZ, TXANTES, TXDEPOIS) VALUES ('%1', 'ADMIN', '%2', '0001', '001', "
                           "'2024-03-01T00:00:00.000', '001', '{}', '%3')")
                .arg(QLatin1String(when), QLatin1String(action), QLatin1String(after)));
    };
    // Written out of order: the report puts them in the order they happened.
    audit("2024-03-02T09:15:00.000", "APROVACAO", "{}");
    // A LIBERACAO is told apart by IDLIBERAPROV in the state after it: S prints as a release for
    // approval, N, as in the last event, as a release withdrawn.
    audit("2024-03-02T08:00:00.000", "LIBERACAO", "{\"IDLIBERAPROV\":\"S\",\"CDOPERLIBERCUPOM\":\"ADMIN\"}");
    audit("2024-03-03T17:40:00.000", "CANCELAMENTO", "{}");
    audit("2024-03-03T18:00:00.000", "LIBERACAO", "{\"IDLIBERAPROV\":\"N\",\"CDOPERLIBERCUPOM\":null}");
    // Another closing's event is not this one's.
    server_->exec(QStringLiteral(
        "INSERT INTO AUDITORIA (DTEVENTO, CDOPERADOR, DSACAO, CDFILIAL, CDCAIXA, DTREDUCAOZ) "
        "VALUES ('2024-03-02T10:00:00.000', 'ADMIN', 'APROVACAO', '0001', '001', '2024-03-02T00:00:00.000')"));
    const zrep::Report r(
        zrep::readLayoutFile(zel971Layout("04-conferencia-fechamento.xml")),
        hostContext({{"P_CDFILIAL", "0001"}, {"P_CDCAIXA", "001"}, {"P_DATAINI", kDay1}, {"P_IDORIGEMREDZ", "IMP"}}));
    const QString text = reptest::allTexts(r).join(' ');
    EXPECT_TRUE(reptest::inOrder(text, {"Histórico", "02/03/2024 08:00", "Liberação para aprovação", "ADMIN - ",
                                        "02/03/2024 09:15", "Aprovação", "03/03/2024 17:40",
                                        "Cancelamento da aprovação", "03/03/2024 18:00", "Liberação retirada"}))
        << text.toStdString();
    // The other closing's event falls between 09:15 and 17:40, so it would show up in the middle
    // of the history if the query did not filter by closing date.
    EXPECT_FALSE(text.contains("02/03/2024 10:00")) << text.toStdString();
    const zrep::Report none(zrep::readLayoutFile(zel971Layout("04-conferencia-fechamento.xml")),
                            hostContext({{"P_CDFILIAL", "0001"},
                                         {"P_CDCAIXA", "001"},
                                         {"P_DATAINI", QDateTime(QDate(2024, 3, 3), QTime(0, 0), Qt::UTC)},
                                         {"P_IDORIGEMREDZ", "IMP"}}));
    // Day 3 has a closing but no event was written for it, so the history section must say so
    // instead of staying blank.
    EXPECT_TRUE(reptest::allTexts(none).join(' ').contains("Nenhuma liberação, aprovação ou cancelamento registrado."));
}

TEST_P(ReportZel971OnDatabase, CheckReportOfAnotherOriginFindsNothingAndSaysSo)
{
    // The same branch, register and day are found with IMP in the tests above, so only the origin
    // can make this search come back empty.
    const zrep::Report r(zrep::readLayoutFile(zel971Layout("04-conferencia-fechamento.xml")),
                         hostContext({{"P_CDFILIAL", "0001"}, {"P_CDCAIXA", "001"}, {"P_DATAINI", kDay1}, {"P_IDORIGEMREDZ", "NFCE"}}));
    const QString text = reptest::allTexts(r).join(' ');
    EXPECT_TRUE(text.contains("Fechamento não encontrado no banco de dados do host.")) << text.toStdString();
    // The tax section prints its own notice even when the closing itself is missing, so an empty
    // section is never left unexplained.
    EXPECT_TRUE(text.contains("Nenhum imposto no fechamento."));
}

TEST_P(ReportZel971OnDatabase, RegistersMonthMarksMissingDaysAndBreaks)
{
    // Day 5: a Z counter that skips one and a grand total that does not continue day 3's.
    QSqlQuery q(db_);
    // Day 3's counter and grand total are read from the seed instead of being written here, so the
    // breaks below stay breaks if the seed's values change.
    ASSERT_TRUE(q.exec("SELECT NRREDREDZ, VRGTREDZ FROM REDUCAOZ WHERE CDFILIAL = '0001' AND CDCAIXA = '001' "
                       "AND DTREDUCAOZ LIKE '2024-03-03%'") && q.next()) << q.lastError().text().toStdString();
    const int z = q.value(0).toString().toInt();
    const double gt = q.value(1).toDouble();
    q.finish();   // an open statement would keep this connection on its old snapshot
    // Counter z + 2 leaves out z + 1: after 000003 would come 000005. The sale is 1000 and the
    // total gt + 1050, so the day would have opened at gt + 50 and not at gt, where day 3 ended.
    server_->exec(QStringLiteral("INSERT INTO REDUCAOZ (CDFILIAL, CDCAIXA, DTREDUCAOZ, NRECFREDZ, IDSTATUS, NRREDREDZ, VRGTREDZ, "
                                 "VRVENBRUREDZ, IDORIGEMREDZ) VALUES ('0001', '001', '2024-03-05T00:00:00.000', '001', 'P', "
                                 "'%1', %2, 1000, 'IMP')")
                      .arg(z + 2, 6, 10, QLatin1Char('0'))
                      .arg(gt + 1000 + 50, 0, 'f', 2));
    // The 20th is passed, yet the report must cover the whole month from the 1st to the 31st: the
    // date only selects the month.
    const zrep::Report r(zrep::readLayoutFile(zel971Layout("05-mes-do-caixa.xml")),
                         hostContext({{"P_CDFILIAL", "0001"}, {"P_CDCAIXA", "001"}, {"P_DATAINI", QDateTime(QDate(2024, 3, 20), QTime(0, 0), Qt::UTC)},
                                      {"P_IDORIGEMREDZ", "IMP"}}));
    const QString text = reptest::allTexts(r).join(' ');
    // Closings on days 1, 2, 3 and 5 make 4, and 31 - 4 leaves 27 missing. The gap on day 4 is not
    // itself a break; only the counter and the total on day 5 are.
    EXPECT_TRUE(reptest::inOrder(text, {"0001 - Loja Centro", "001 - Caixa 001", "03/2024",
                                        "01/03/2024", "Pendente", "02/03/2024", "03/03/2024", "Aprovado",
                                        "04/03/2024", "sem fechamento", "Dia sem fechamento.",
                                        "05/03/2024", "Redução Z não segue a anterior", "Grande total inicial não continua",
                                        "06/03/2024", "sem fechamento", "31/03/2024", "sem fechamento",
                                        "Dias com fechamento: 4", "Dias sem fechamento: 27", "Reduções Z fora de sequência: 1",
                                        "Grandes totais que não continuam: 1"}))
        << text.toStdString();
    // The days on either side of the month guard its two limits.
    EXPECT_FALSE(text.contains("01/04/2024"));
    EXPECT_FALSE(text.contains("29/02/2024"));
    if (!onPostgres())
        savePng(r, "05-mes-do-caixa");
}

TEST_P(ReportZel971OnDatabase, MonthOfFebruaryInALeapYearHas29Days)
{
    // No origin is passed, so the layout has to work without that parameter. The 10th again stands
    // for its whole month, which has no closing, hence 29 missing days.
    const zrep::Report r(zrep::readLayoutFile(zel971Layout("05-mes-do-caixa.xml")),
                         hostContext({{"P_CDFILIAL", "0001"}, {"P_CDCAIXA", "001"}, {"P_DATAINI", QDateTime(QDate(2024, 2, 10), QTime(0, 0), Qt::UTC)}}));
    const QString text = reptest::allTexts(r).join(' ');
    EXPECT_TRUE(text.contains("29/02/2024"));
    EXPECT_FALSE(text.contains("30/02/2024"));
    EXPECT_TRUE(text.contains("Dias sem fechamento: 29")) << text.toStdString();
}

TEST_P(ReportZel971OnDatabase, MonthNotYetOverMarksNoDayFromTodayOnAsMissing)
{
    // Next month: no day of it has come, so none is a missing closing.
    const QDate next = QDate::currentDate().addMonths(1);
    // Only the year and month of next are used, since addMonths shortens the day when needed: 31
    // January gives the last day of February.
    const zrep::Report r(zrep::readLayoutFile(zel971Layout("05-mes-do-caixa.xml")),
                         hostContext({{"P_CDFILIAL", "0001"}, {"P_CDCAIXA", "001"},
                                      {"P_DATAINI", QDateTime(QDate(next.year(), next.month(), 1), QTime(0, 0), Qt::UTC)}}));
    const QString text = reptest::allTexts(r).join(' ');
    EXPECT_TRUE(text.contains("em aberto")) << text.toStdString();
    // The open days must be left out of the count of missing ones as well as of the marks, hence
    // zero for both totals below.
    EXPECT_FALSE(text.contains("Dia sem fechamento.")) << text.toStdString();
    EXPECT_TRUE(text.contains("Dias com fechamento: 0")) << text.toStdString();
    EXPECT_TRUE(text.contains("Dias sem fechamento: 0")) << text.toStdString();
}

TEST_P(ReportZel971OnDatabase, RegistersMonthCountsDaysOnceAndNothingFromTheBranchsToday)
{
    // A second printer on days 1 to 3: still three days with a closing, not six.
    for (int day = 1; day <= 3; ++day)
        server_->exec(
            QStringLiteral("INSERT INTO REDUCAOZ (CDFILIAL, CDCAIXA, DTREDUCAOZ, NRECFREDZ, IDSTATUS, NRREDREDZ, "
                           "VRGTREDZ, VRVENBRUREDZ, IDORIGEMREDZ) VALUES ('0001', '001', '2024-03-%1T00:00:00.000', "
                           "'002', 'P', '%2', %3, 100, 'IMP')")
                .arg(day, 2, 10, QLatin1Char('0'))
                .arg(day, 6, 10, QLatin1Char('0'))
                .arg(100 * day));
    // 21:30 in Brasília is already the 21st in UTC: the 20th has not ended at the branch.
    const QDateTime evening(QDate(2024, 3, 20), QTime(21, 30), QTimeZone("America/Sao_Paulo"));
    // Brasília is three hours behind UTC, so 21:30 becomes 00:30 of the next day. Were this not
    // so, the test could not tell the branch's date from the UTC one.
    ASSERT_EQ(evening.toUTC().date(), QDate(2024, 3, 21));
    const zrep::Report r(zrep::readLayoutFile(zel971Layout("05-mes-do-caixa.xml")),
                         hostContext({{"P_CDFILIAL", "0001"},
                                      {"P_CDCAIXA", "001"},
                                      {"P_DATAINI", QDateTime(QDate(2024, 3, 1), QTime(0, 0), Qt::UTC)}},
                                     evening));
    const QString text = reptest::allTexts(r).join(' ');
    EXPECT_TRUE(reptest::inOrder(text, {"19/03/2024", "sem fechamento", "Dia sem fechamento.", "20/03/2024",
                                        "em aberto", "21/03/2024", "em aberto", "31/03/2024", "em aberto"}))
        << text.toStdString();
    // Six rows on three dates count as 3. With the 16 missing days and the 12 open ones from the
    // 20th to the 31st, the month's 31 days are all accounted for.
    EXPECT_TRUE(text.contains("Dias com fechamento: 3")) << text.toStdString();
    EXPECT_TRUE(text.contains("Dias sem fechamento: 16")) << text.toStdString();   // the 4th to the 19th
}

TEST_P(ReportZel971OnDatabase, CommandLineMakesThePdfAndNamesAMissingParameter)
{
    const QString bin = qEnvironmentVariable("ZEL_BIN_DIR", QCoreApplication::applicationDirPath());
    // one file per database: the two runs of this test may run at once
    const QString pdf = reptest::outputDir("zel971") + "/04-conferencia-zreport-" + suffix() + ".pdf";
    QFile::remove(pdf);
    // Runs zreport once with the given parameters and returns its exit code and error text. The
    // database and the PDF path are the same in each run.
    auto run = [&](const QStringList& params) {
        QStringList args{zel971Layout("04-conferencia-fechamento.xml"), "--db", server_->dbPath(), "--pdf", pdf};
        for (const QString& p : params)
            args << "--param" << p;
        QProcess p;
        // Starts from the full system environment, since the child gets exactly what is set here
        // and may need the paths in it to start.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (onPostgres())   // the password through the environment, never on the command line
            env.insert("PGPASSWORD", server_->backend().postgresPassword);
        p.setProcessEnvironment(env);
        p.start(bin + "/zreport", args);
        EXPECT_TRUE(p.waitForFinished(60000));
        return std::make_pair(p.exitCode(), QString::fromUtf8(p.readAllStandardError()));
    };
    // Everything but the branch is given, so the message can only be about P_CDFILIAL, and no PDF
    // may appear.
    const auto missing = run({"P_CDCAIXA=001", "P_DATAINI=2024-03-01", "P_IDORIGEMREDZ=IMP"});
    EXPECT_EQ(missing.first, 1);
    EXPECT_TRUE(missing.second.contains("\"P_CDFILIAL\"")) << missing.second.toStdString();
    EXPECT_FALSE(QFile::exists(pdf));
    // The date now carries a time while the call above gave it bare: both forms must be accepted.
    const auto done = run({"P_CDFILIAL=0001", "P_CDCAIXA=001", "P_DATAINI=2024-03-01T00:00:00", "P_IDORIGEMREDZ=IMP"});
    // Stops here on failure, as there would be no PDF to read below.
    ASSERT_EQ(done.first, 0) << done.second.toStdString();
    if (reptest::havePdfToText()) {
        EXPECT_TRUE(reptest::inOrder(reptest::pdfText(pdf), {"Loja Centro", "Venda Líquida", "975,00", "Página 1 de 1"}));
    }
}

ZEL_ON_BOTH_DATABASES(ReportZel971OnDatabase);

} // namespace
