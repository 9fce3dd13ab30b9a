// Report benchmarks, each goal beside its reference in the same run:
//   report-pdf-vs-textdocument  the outcome layout (position 1) over 10,000 result rows saved
//                               as PDF, against the same rows as an HTML table through
//                               QTextDocument::print to a QPdfWriter; the two run in turns
//                               (A, B, A, B, ...) and the medians are compared
//   report-pdf-vs-painter       the same outcome report's pages written to PDF (writePdf of the
//                               prepared report), against a plain QPainter loop drawing the same
//                               texts at the same places in the same fonts onto a QPdfWriter set
//                               up the same way; in turns, medians; both PDFs' texts compared
//   report-first-page-20k       the findings layout (position 3) over 20,000 findings: from
//                               the start of the report (binding, order, pagination) to its
//                               first page painted in the preview; the same at 5,000 and
//                               80,000 findings shows what grows is the pagination pass only
//   report-first-page-100k      the same over 100,000 findings as the screens open it: the
//                               first page laid out and painted while the rest is laid out
//                               behind it (Paging::Stepwise)
//   report-pdf-100k             100,000 findings to PDF with the progress window shown: the
//                               rest of the pagination and every page written
//   report-xlsx-100k            100,000 results (the outcome layout) exported to Excel from a
//                               prepared report with the progress window shown; beside it, for
//                               information, the floor: the same cells written by a plain
//                               libxlsxwriter loop, in turns with ours, both files checked to
//                               hold the same rows and texts
// Without a goal: the preview's search of a text that is nowhere over 100,000 findings (every
// page read), the first time and again (the pages' texts then kept).
#include "reports/JobProgress.h"
#include "reports/LayoutReader.h"
#include "reports/PageView.h"
#include "reports/PdfOutput.h"
#include "reports/Report.h"
#include "reports/ReportPreview.h"
#include "reports/ReportSearch.h"
#include "reports/XlsxExport.h"

#include "dataset/Packet.h"
#include "layouts/Layouts.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>

#include "Goals.h"

#include <benchmark/benchmark.h>
#include <xlsxwriter.h>
#include <zip.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <memory>

namespace layouts = zel::data::layouts;

namespace {

// Turns elapsed nanoseconds into seconds, the unit in which timings are stored throughout; the
// factors of 1e3 further down appear only where milliseconds are shown or set against a goal.
double seconds(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e9; }

// Looks beside the executable, so the working directory does not matter, but the layouts must be
// deployed there. applicationDirPath needs a live application object, which main creates before it
// runs the benchmarks.
QString layoutPath(const QString& file)
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/reports/ZEL971/") + file;
}

// Builds a table by way of a data packet rather than row by row: the header is opened from the
// field list, then the rows and an empty change list are appended and the object is closed. Rows
// must already be comma-joined arrays, as add() leaves them; an empty string gives a table with no
// rows.
std::unique_ptr<zds::Table> load(const QString& name, const layouts::Fields& fields, const QByteArray& rows)
{
    QByteArray packet;
    zds::appendFieldsHeader(packet, fields);
    packet += ",\"rows\":[" + rows + "],\"changes\":[]}";
    auto t = std::make_unique<zds::Table>(name);
    // The table is defined and created before it is filled, and from the same field list that
    // wrote the packet's header, so the columns on both sides agree.
    t->setFieldDefs(fields);
    t->createDataSet();
    t->setData(packet);
    return t;
}

// Appends one row as a bracketed array to the text that load() wraps. Values are taken by
// position, so there must be at least one for each field and in the fields' order; nothing checks
// this.
void add(QByteArray& rows, const std::vector<QVariant>& values, const layouts::Fields& fields)
{
    // The separator goes in front of a row, and not for the first one, so the finished text has no
    // trailing comma.
    if (!rows.isEmpty())
        rows += ',';
    rows += '[';
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i)
            rows += ',';
        // The field's declared type, not the variant's own, is passed on to say how the value is
        // written.
        zds::appendValue(rows, values[i], fields[i].type);
    }
    rows += ']';
}

// 10,000 results of an approval: most done, some refused with the server's texts.
std::unique_ptr<zds::Table> results(int n)
{
    // Every value follows from the row's index, so two runs work on identical data and their
    // timings can be compared.
    const layouts::Fields f = layouts::cdsRetornoResultado();
    QByteArray rows;
    for (int i = 0; i < n; ++i) {
        // One row in seven is refused: rows 3, 10, 17 and so on, 1,429 of 10,000. Only these carry
        // an error text, which makes them the longer rows in the printed outcome.
        const bool refused = i % 7 == 3;
        // Values are given by field name, so their order here does not matter. Row 10, for
        // example, is refused, has FILIAL 0011 and CAIXA 003, falls on 1 January 2024 and shows
        // 985 in its error text; the date moves on by a day every 96 rows.
        std::map<QString, QVariant> v{
            {"TIPORECEB", QString()}, {"Retorno", refused ? "N" : "S"},
            {"FILIAL", QStringLiteral("%1").arg(i % 12 + 1, 4, 10, QLatin1Char('0'))},
            {"CAIXA", QStringLiteral("%1").arg(i % 8 + 1, 3, 10, QLatin1Char('0'))},
            {"DATA", QDate(2024, 1, 1).addDays(i / 96)},
            {"NMFILIAL", QStringLiteral("Loja %1 - Centro Comercial").arg(i % 12 + 1)},
            {"NMCAIXA", QStringLiteral("Caixa %1").arg(i % 8 + 1)},
            {"ERROS", refused ? QStringLiteral("Fechamento com erro: venda líquida (%1) difere da soma das formas de pagamento.")
                                    .arg(975 + i % 100)
                              : QString()},
            {"IDERROCTB", "N"}};
        // Puts the named values into the field list's order, as add() expects. A field with no
        // entry in the map gets an invalid QVariant, since operator[] inserts a default one.
        std::vector<QVariant> values;
        for (const auto& field : f)
            values.push_back(v[field.name]);
        add(rows, values, f);
    }
    return load(QStringLiteral("cdsRetorno"), f, rows);
}

// Makes n validation findings with long texts, in blocks of ten for each closing. The rule texts
// hold Portuguese letters as UTF-8, hence fromUtf8 before the number is filled in.
std::unique_ptr<zds::Table> findings(int n)
{
    static const char* const rules[] = {
        "Venda líquida (%1) difere da soma das formas de pagamento.",
        "Redução Z %1 fora de sequência.",
        "Grande total inicial não continua o final do fechamento anterior (%1).",
        "Cancelamentos acima do limite do caixa: %1.",
        "Venda bruta muito abaixo da média dos últimos dias (%1)."};
    static const char* const help[] = {
        "Confira as formas de pagamento lançadas no caixa e corrija a que estiver divergente antes de aprovar.",
        "Verifique se alguma redução foi emitida fora do sistema e lance-a.",
        "Confira o grande total impresso na redução Z e o do fechamento anterior do mesmo ECF.",
        "Solicite ao gerente da loja a justificativa dos cancelamentos.",
        "Confirme com a loja se houve algum problema no dia."};
    const layouts::Fields f = layouts::cdsPreValid();
    QByteArray rows;
    for (int i = 0; i < n; ++i) {
        // Ten findings in a row share a closing, and the five rules take turns, so each rule
        // occurs twice in a full block. Finding 123 belongs to closing 12 and uses rule 3: FILIAL
        // 0001, CAIXA 005, item 4, kind "A", with 223 in its text.
        const int closing = i / 10, rule = i % 5;
        // Unlike in results(), these values are purely positional: their order has to follow the
        // fields of cdsPreValid(), and a change to that list must be repeated here.
        std::vector<QVariant> v{QStringLiteral("%1").arg(closing % 12 + 1, 4, 10, QLatin1Char('0')),
                                QStringLiteral("%1").arg(closing % 8 + 1, 3, 10, QLatin1Char('0')),
                                QDateTime(QDate(2024, 1, 1).addDays(closing / 96), QTime(0, 0), Qt::UTC),
                                QString::number(i % 10 + 1), rule < 2 ? "E" : "A",
                                QString::fromUtf8(rules[rule]).arg(100 + i), QString::fromUtf8(help[rule])};
        add(rows, v, f);
    }
    return load(QStringLiteral("cdsPreValidacao"), f, rows);
}

// Gives a report the fixed heading data and one data source, known by the name the layout asks
// for.
zrep::ReportContext context(const QString& source, const zds::Table* t)
{
    zrep::ReportContext c;
    c.screenCode = QStringLiteral("ZEL97103");
    c.reportCode = QStringLiteral("ZEL971");
    c.operatorText = QStringLiteral("ADMIN - Administrador");
    // The lookup keeps a bare pointer, so the table must outlive any report that uses this
    // context. The benchmarks declare the table before the report, so it is destroyed after it.
    // Any other source name gets a default lookup with no table.
    c.source = [source, t](const QString& name) {
        return name == source ? zrep::SourceLookup{zrep::SourceLookup::State::Open, t} : zrep::SourceLookup{};
    };
    return c;
}

// Builds the whole table as one HTML string for QTextDocument. It is called inside the timed part,
// so making the string counts towards the reference's time.
QString htmlOf(const zds::Table& t)
{
    QString html = QStringLiteral("<html><body><h3>Resultado da Operação</h3><table border=\"1\" cellspacing=\"0\" cellpadding=\"2\">"
                                  "<tr><th>Filial</th><th>Caixa</th><th>Data</th><th>Tipo receb.</th><th>Resultado</th><th>Erros</th></tr>");
    // Column positions are looked up once, ahead of the loop, so the loop over the rows does no
    // searching by name.
    const int ret = t.indexOf("Retorno"), fil = t.indexOf("FILIAL"), nmf = t.indexOf("NMFILIAL"), cx = t.indexOf("CAIXA"),
              nmc = t.indexOf("NMCAIXA"), data = t.indexOf("DATA"), tipo = t.indexOf("TIPORECEB"), erros = t.indexOf("ERROS");
    for (int i = 0; i < t.recordCount(); ++i) {
        // All eight texts go into a single arg() call, which replaces the markers in one pass;
        // with chained calls, a "%1" inside a data text would be taken for a marker. Texts from
        // the table are escaped so that they cannot be read as tags.
        html += QStringLiteral("<tr><td>%1 - %2</td><td>%3 - %4</td><td>%5</td><td>%6</td><td>%7</td><td>%8</td></tr>")
                    .arg(t.stringAt(i, fil).toHtmlEscaped(), t.stringAt(i, nmf).toHtmlEscaped(), t.stringAt(i, cx).toHtmlEscaped(),
                         t.stringAt(i, nmc).toHtmlEscaped(), t.valueAt(i, data).toDate().toString(QStringLiteral("dd/MM/yyyy")),
                         t.stringAt(i, tipo).toHtmlEscaped(),
                         t.stringAt(i, ret) == QLatin1String("S") ? QStringLiteral("Realizado") : QStringLiteral("Não realizado"),
                         t.stringAt(i, erros).toHtmlEscaped());
    }
    return html + QStringLiteral("</table></body></html>");
}

// Samples in seconds, kept outside the benchmark because main computes the goals from them after
// the run. Nothing clears them, so if the benchmark is repeated in one process its new samples
// join the same median.
std::vector<double> ours, textDocument;
int ourPages = 0;

// Times the full road from table rows to a saved PDF on both sides. The rows and the parsed layout
// are made once beforehand and stay out of the timing.
void BM_OutcomePdfVsTextDocument(benchmark::State& state)
{
    const auto t = results(10000);
    const zrep::Layout layout = zrep::readLayoutFile(layoutPath(QStringLiteral("01-resultado-operacao.xml")));
    QTemporaryDir dir;
    for (auto _ : state) {
        // A: our layout, prepared and saved.
        QElapsedTimer a;
        // The report lives in an inner block that ends before the clock is read, so binding,
        // pagination, writing and the report's destruction are all counted.
        a.start();
        {
            zrep::Report report(layout, context(QStringLiteral("dtsRetorno"), t.get()));
            zrep::writePdf(report, dir.filePath(QStringLiteral("ours.pdf")));
            ourPages = report.pageCount();
        }
        ours.push_back(seconds(a));
        // B: the same rows as an HTML table printed by QTextDocument.
        QElapsedTimer b;
        b.start();
        {
            // The document and the writer are destroyed before the clock is read, so HTML parsing,
            // layout and finishing the PDF all belong to this side's time.
            QTextDocument doc;
            doc.setHtml(htmlOf(*t));
            QPdfWriter pdf(dir.filePath(QStringLiteral("textdocument.pdf")));
            pdf.setPageSize(QPageSize(QPageSize::A4));
            pdf.setPageOrientation(QPageLayout::Landscape);
            doc.print(&pdf);
        }
        textDocument.push_back(seconds(b));
        // The library is told the sum of both sides, so the time it lists is that of a whole turn;
        // the comparison itself is in the two counters and in main.
        state.SetIterationTime(ours.back() + textDocument.back());
    }
    state.counters["ours_ms"] = bench::median(ours) * 1e3;
    state.counters["textdocument_ms"] = bench::median(textDocument) * 1e3;
}
// Manual time makes the library use the values from SetIterationTime. The count is fixed at three
// turns, so one slow turn does not move the median.
BENCHMARK(BM_OutcomePdfVsTextDocument)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// The texts of every page at their places: what the plain loop paints (taken before timing).
std::vector<std::vector<zrep::TextBox>> allBoxes(const zrep::Report& report)
{
    // The result is indexed by page, then by text. Collecting it up front keeps the report's own
    // work out of the plain loop's time.
    std::vector<std::vector<zrep::TextBox>> pages;
    for (int p = 0; p < report.pageCount(); ++p)
        pages.push_back(report.pageTextBoxes(p));
    return pages;
}

// Draws ready-placed texts with nothing but QPainter, as a floor for writePdf. The painter is
// declared after the writer and so is destroyed first, which ends the painting while its device
// still exists.
void plainPdf(const std::vector<std::vector<zrep::TextBox>>& pages, const QPageLayout& pageLayout, const QString& path)
{
    // Boxes are in millimetres and the writer is set to 720 units per inch, about 28.35 units per
    // millimetre: a text 10 mm from the left starts near unit 283. This constant and setResolution
    // must change together.
    constexpr double kUnitsPerMm = 720 / 25.4;
    QPdfWriter pdf(path);
    // Resolution and page layout are set before the painter starts, so that they hold from the
    // first page on.
    pdf.setResolution(720);
    pdf.setPageLayout(pageLayout);
    QPainter painter(&pdf);
    QFont current;
    double ascent = 0;
    bool first = true;
    for (const auto& page : pages) {
        // The writer already has its first page once painting begins; calling newPage for it as
        // well would put an empty page in front.
        if (!first)
            pdf.newPage();
        first = false;
        for (const zrep::TextBox& box : page) {
            // The font is set only when it changes, which spares work when neighbouring texts
            // share one. The test for a zero ascent makes the first text set its font even if that
            // equals a default QFont.
            if (box.font != current || ascent == 0) {
                current = box.font;
                painter.setFont(current);
                ascent = QFontMetricsF(current).ascent();
            }
            // drawText takes the baseline at this point while the box gives the top of the text,
            // so the font's ascent is added to the height.
            painter.drawText(QPointF(box.mm.x() * kUnitsPerMm, box.mm.y() * kUnitsPerMm + ascent), box.text);
        }
    }
}

// Extracts a PDF's text with the external pdftotext tool, "-" sending it to standard output. Runs
// of white space are folded into one blank, so differences in spacing or line breaks do not count.
// If the tool is absent, fails or takes more than two minutes, the result is empty.
QString pdfWords(const QString& pdf)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    if (!p.waitForFinished(120000) || p.exitCode() != 0)
        return {};
    return QString::fromUtf8(p.readAllStandardOutput()).simplified();
}

// The flag starts as false, so the goal has no value unless the benchmark ran and found equal
// texts.
std::vector<double> pdfOurs, pdfPainter;
bool pdfSame = false;
int painterPages = 0;

// Compares writing alone: the report is paginated and its texts are collected before the loop, so
// each turn starts from finished pages on both sides.
void BM_OutcomePdfVsPainter(benchmark::State& state)
{
    const auto t = results(10000);
    const zrep::Layout layout = zrep::readLayoutFile(layoutPath(QStringLiteral("01-resultado-operacao.xml")));
    const zrep::Report report(layout, context(QStringLiteral("dtsRetorno"), t.get()));
    const auto boxes = allBoxes(report);
    // Margins are zero so that the box positions, used as they are, count from the corner of the
    // sheet.
    const QPageLayout pageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape, QMarginsF(0, 0, 0, 0),
                                 QPageLayout::Millimeter);
    QTemporaryDir dir;
    // Each turn overwrites these two files, so the check after the loop reads the last pair. The
    // name "ours" hides the sample vector of the first benchmark within this function.
    const QString ours = dir.filePath(QStringLiteral("ours.pdf")), plain = dir.filePath(QStringLiteral("painter.pdf"));
    for (auto _ : state) {
        QElapsedTimer a;
        a.start();
        zrep::writePdf(report, ours);
        pdfOurs.push_back(seconds(a));
        QElapsedTimer b;
        b.start();
        plainPdf(boxes, pageLayout, plain);
        pdfPainter.push_back(seconds(b));
        state.SetIterationTime(pdfOurs.back() + pdfPainter.back());
    }
    const QString o = pdfWords(ours), p = pdfWords(plain);
    // Two failed extractions would both be empty and thus equal, hence the extra test that there
    // is some text.
    pdfSame = !o.isEmpty() && o == p;
    painterPages = report.pageCount();
    state.counters["ours_ms"] = bench::median(pdfOurs) * 1e3;
    state.counters["painter_ms"] = bench::median(pdfPainter) * 1e3;
}
BENCHMARK(BM_OutcomePdfVsPainter)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// Samples for one number of findings. The two vectors grow together, one entry each per turn,
// because main subtracts them index by index.
struct FirstPage {
    std::vector<double> total, pagination;
    int pages = 0;
};
// Keyed by the number of findings; being ordered, it makes main print the sizes from smallest to
// largest.
std::map<int, FirstPage> firstPage;

// One clock runs from the construction of the report to the first paint, with an intermediate
// reading once the report is ready, so that main can tell pagination from the rest of the opening.
void BM_FindingsFirstPage(benchmark::State& state)
{
    const int n = int(state.range(0));
    const auto t = findings(n);
    const zrep::Layout layout = zrep::readLayoutFile(layoutPath(QStringLiteral("03-pre-validacao.xml")));
    FirstPage& out = firstPage[n];
    for (auto _ : state) {
        QElapsedTimer e;
        e.start();
        zrep::Report report(layout, context(QStringLiteral("dtsPreValidacao"), t.get()));
        // Without Paging::Stepwise the constructor lays out every page before it returns, so this
        // reading is the part that grows with the number of findings.
        const double paginated = seconds(e);
        bool painted = false;
        zrep::ReportPreview preview(report);
        // Connected before show() so that no paint is missed. The flag stays set once page 0 has
        // been painted, whatever other pages follow, and it is declared before the preview, so it
        // outlives the lambda's use of it.
        QObject::connect(preview.pages(), &zrep::PageView::pagePainted, [&painted](int page) { painted = painted || page == 0; });
        preview.show();
        // No event loop is running here, so events are processed by hand in slices of up to 5 ms;
        // without this the paint would never arrive. The wait gives up after 10 seconds.
        while (!painted && seconds(e) < 10)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const double total = seconds(e);
        // A failed turn leaves before anything is stored, so a timeout never enters the medians as
        // if it were a measurement.
        if (!painted) {
            state.SkipWithError("first page never painted");
            return;
        }
        out.total.push_back(total);
        out.pagination.push_back(paginated);
        out.pages = report.pageCount();
        state.SetIterationTime(total);
        preview.hide();
    }
    state.counters["pages"] = out.pages;
    state.counters["pagination_ms"] = bench::median(out.pagination) * 1e3;
}
// The middle size is the one held to the goal; main compares the smallest and largest to see
// whether the rest of the opening grows.
BENCHMARK(BM_FindingsFirstPage)->Arg(5000)->Arg(20000)->Arg(80000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// Both are measured from the same start: the second is the time until all pages are laid out, not
// the time added after the first page.
std::vector<double> firstPage100k, restLaidOut100k;
int pages100k = 0;

void BM_FindingsFirstPage100k(benchmark::State& state)
{
    const auto t = findings(100000);
    const zrep::Layout layout = zrep::readLayoutFile(layoutPath(QStringLiteral("03-pre-validacao.xml")));
    for (auto _ : state) {
        QElapsedTimer e;
        e.start();
        // Stepwise lets the constructor return with pages still to be laid out, so the first paint
        // need not wait for all 100,000 findings.
        const zrep::Report report(layout, context(QStringLiteral("dtsPreValidacao"), t.get()), zrep::Paging::Stepwise);
        bool painted = false;
        zrep::ReportPreview preview(report);
        QObject::connect(preview.pages(), &zrep::PageView::pagePainted, [&painted](int page) { painted = painted || page == 0; });
        preview.show();
        while (!painted && seconds(e) < 10)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const double first = seconds(e);
        if (!painted) {
            state.SkipWithError("first page never painted");
            return;
        }
        firstPage100k.push_back(first);
        state.SetIterationTime(first);
        // The rest goes on behind it (the preview's own steps), not timed by the goal.
        while (!report.paginated() && seconds(e) < 300)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // Also recorded if the 300-second limit ended the wait, so a value near 300 means that the
        // layout may not have finished.
        restLaidOut100k.push_back(seconds(e));
        pages100k = report.pageCount();
        preview.hide();
    }
    state.counters["pages"] = pages100k;
}
BENCHMARK(BM_FindingsFirstPage100k)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

std::vector<double> pdf100k;
int pdfPages100k = 0;

// Times the whole job as a user meets it, from building the report to the finished file. The owner
// widget is shown first because the progress windows are opened on it.
void BM_FindingsPdf100k(benchmark::State& state)
{
    const auto t = findings(100000);
    const zrep::Layout layout = zrep::readLayoutFile(layoutPath(QStringLiteral("03-pre-validacao.xml")));
    QTemporaryDir dir;
    QWidget owner;
    owner.show();
    for (auto _ : state) {
        QElapsedTimer e;
        e.start();
        const zrep::Report report(layout, context(QStringLiteral("dtsPreValidacao"), t.get()), zrep::Paging::Stepwise);
        bool written = false;
        {
            zrep::JobProgress paging(&owner, QStringLiteral("Paginando"));
            // Pagination must be complete before writing begins. If paginateAll returns false,
            // nothing is written, the flag stays false and the turn ends as an error.
            if (report.paginateAll(paging.callback())) {
                zrep::JobProgress progress(&owner, QStringLiteral("Gravando o PDF"));
                written = zrep::writePdf(report, dir.filePath(QStringLiteral("achados.pdf")), progress.callback());
            }
        }
        if (!written) {
            state.SkipWithError("the PDF was not written");
            return;
        }
        pdf100k.push_back(seconds(e));
        pdfPages100k = report.pageCount();
        state.SetIterationTime(pdf100k.back());
    }
    state.counters["pages"] = pdfPages100k;
}
BENCHMARK(BM_FindingsPdf100k)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

// The report is fully paginated before the loop, so only the searching is timed. Looking for a
// missing text is the worst case, as no hit can end the search early.
void BM_FindingsSearch100k(benchmark::State& state)
{
    const auto t = findings(100000);
    const zrep::Layout layout = zrep::readLayoutFile(layoutPath(QStringLiteral("03-pre-validacao.xml")));
    const zrep::Report report(layout, context(QStringLiteral("dtsPreValidacao"), t.get()));
    for (auto _ : state) {
        zrep::ReportSearch search(report);
        QElapsedTimer e;
        e.start();
        const bool first = search.find(QStringLiteral("texto que não está em página alguma"), {0, -1}, true).valid();
        const double cold = seconds(e);
        e.restart();
        // A different missing text is used the second time, so the answer cannot simply be that of
        // the first search; what it can gain from is the page texts already read.
        const bool again = search.find(QStringLiteral("outro texto ausente"), {0, -1}, true).valid();
        const double warm = seconds(e);
        // A hit would mean that the search stopped before the last page, so its time would not
        // stand for a full pass.
        if (first || again) {
            state.SkipWithError("an absent text was found");
            return;
        }
        state.SetIterationTime(cold);
        // Each turn overwrites this counter, so the table shows the last turn's value and not a
        // median.
        state.counters["again_ms"] = warm * 1e3;
    }
    state.counters["pages"] = report.pageCount();
}
BENCHMARK(BM_FindingsSearch100k)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

// The plain loop: the outcome's cells as the layout prints them, straight into libxlsxwriter.
bool plainXlsx(const zds::Table& t, const QString& path)
{
    lxw_workbook* book = workbook_new(QFile::encodeName(path).constData());
    lxw_worksheet* sheet = workbook_add_worksheet(book, "Resultado da Operação");
    lxw_format* bold = workbook_add_format(book);
    format_set_bold(bold);
    // A workbook stores a date as a number; this format makes it show as a day.
    lxw_format* day = workbook_add_format(book);
    format_set_num_format(day, "dd/mm/yyyy");
    const char* titles[] = {"Filial", "Caixa", "Data", "Resultado", "Erros"};
    for (int c = 0; c < 5; ++c)
        worksheet_write_string(sheet, 0, lxw_col_t(c), titles[c], bold);
    const int ret = t.indexOf("Retorno"), fil = t.indexOf("FILIAL"), nmf = t.indexOf("NMFILIAL"),
              cx = t.indexOf("CAIXA"), nmc = t.indexOf("NMCAIXA"), data = t.indexOf("DATA"), erros = t.indexOf("ERROS");
    for (int i = 0; i < t.recordCount(); ++i) {
        // Row 0 holds the titles, so record 0 goes to sheet row 1.
        const lxw_row_t r = lxw_row_t(i + 1);
        worksheet_write_string(sheet, r, 0,
                               (t.stringAt(i, fil) + QStringLiteral(" - ") + t.stringAt(i, nmf)).toUtf8().constData(),
                               nullptr);
        worksheet_write_string(sheet, r, 1,
                               (t.stringAt(i, cx) + QStringLiteral(" - ") + t.stringAt(i, nmc)).toUtf8().constData(),
                               nullptr);
        const QDate d = t.valueAt(i, data).toDate();
        lxw_datetime when {d.year(), d.month(), d.day(), 0, 0, 0};
        worksheet_write_datetime(sheet, r, 2, &when, day);
        const bool done = t.stringAt(i, ret) == QLatin1String("S");
        worksheet_write_string(sheet, r, 3, done ? "Realizado" : "Não realizado", nullptr);
        // An empty error text writes no cell at all, which matters for the comparison of cell
        // counts. For 100,000 results there are 14,286 refused rows, so the sheet gets 5 titles,
        // 400,000 cells in the first four columns and 14,286 errors: 414,291 cells.
        if (!t.stringAt(i, erros).isEmpty())
            worksheet_write_string(sheet, r, 4, t.stringAt(i, erros).toUtf8().constData(), nullptr);
    }
    // Closing is what writes the file and frees the workbook, so its result tells whether the
    // export worked and the handle is no longer usable afterwards.
    return workbook_close(book) == LXW_NO_ERROR;
}

// What a workbook holds, to check two of them did the same work: its cells and its texts.
struct Held {
    qsizetype cells = 0;
    // The shared string table is kept as raw XML, so a comparison also covers the order of the
    // texts; both writers must therefore meet new texts in the same order.
    QByteArray strings;
};

Held heldIn(const QString& path)
{
    Held out;
    int error = 0;
    zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
    // A file that cannot be opened gives zero cells, which the caller refuses to accept as a
    // match.
    if (!z)
        return out;
    // Reads one archive entry: the buffer is sized from the entry's unpacked size, then cut to
    // what was really read, with a read error counted as nothing. A missing entry gives an empty
    // array.
    auto entry = [z](const char* name) {
        QByteArray bytes;
        zip_stat_t st;
        if (zip_stat(z, name, 0, &st) != 0)
            return bytes;
        zip_file_t* f = zip_fopen(z, name, 0);
        bytes.resize(qsizetype(st.size));
        bytes.resize(qsizetype(std::max<zip_int64_t>(0, zip_fread(f, bytes.data(), st.size))));
        zip_fclose(f);
        return bytes;
    };
    // The blank after "<c" keeps "<cols>" and "<col " from being counted as cells.
    out.cells = entry("xl/worksheets/sheet1.xml").count("<c ");
    out.strings = entry("xl/sharedStrings.xml");
    // The archive was only read, so it is closed without any attempt to write changes.
    zip_discard(z);
    return out;
}

std::vector<double> xlsxOurs, xlsxPlain;
bool xlsxSame = false;
int xlsxRows = 0;

// Exports from one prepared report on every turn, so the samples hold the export and its progress
// window but not the binding of the rows.
void BM_ResultsXlsx100k(benchmark::State& state)
{
    const auto t = results(100000);
    const zrep::Layout layout = zrep::readLayoutFile(layoutPath(QStringLiteral("01-resultado-operacao.xml")));
    // As the preview has it: prepared, its pages laid out behind the first one.
    const zrep::Report report(layout, context(QStringLiteral("dtsRetorno"), t.get()), zrep::Paging::Stepwise);
    QTemporaryDir dir;
    QWidget owner;
    owner.show();
    const QString ours = dir.filePath(QStringLiteral("resultado.xlsx")),
                  plain = dir.filePath(QStringLiteral("plain.xlsx"));
    for (auto _ : state) {
        QElapsedTimer a;
        a.start();
        bool written = false;
        {
            zrep::JobProgress progress(&owner, QStringLiteral("Exportando para o Excel"), 0, QStringLiteral("linha"));
            written = zrep::writeXlsx(report, ours, progress.callback());
        }
        xlsxOurs.push_back(seconds(a));
        QElapsedTimer b;
        b.start();
        // The plain export stands first in the condition so that it runs even when ours failed;
        // the other way round, it would be skipped.
        written = plainXlsx(*t, plain) && written;
        xlsxPlain.push_back(seconds(b));
        if (!written) {
            state.SkipWithError("a workbook was not written");
            return;
        }
        // Only our export is given as the turn's time, unlike in the PDF comparisons; the plain
        // loop appears as a counter.
        state.SetIterationTime(xlsxOurs.back());
    }
    const Held o = heldIn(ours), p = heldIn(plain);
    // Requiring more than zero cells stops two unreadable files from passing as equal.
    xlsxSame = o.cells > 0 && o.cells == p.cells && o.strings == p.strings;
    xlsxRows = t->recordCount();
    state.counters["plain_ms"] = bench::median(xlsxPlain) * 1e3;
}
BENCHMARK(BM_ResultsXlsx100k)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    // Without a platform chosen in the environment, windows are drawn off screen, so no display is
    // needed. This must come before QApplication, which loads the platform plugin when it is
    // constructed.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Fills the sample vectors and flags that everything below reads; the benchmarks use widgets,
    // fonts and painting, so the application object has to exist by now.
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::fflush(stdout);

    const double a = bench::median(ours), b = bench::median(textDocument);
    std::printf("outcome of 10,000 closings to PDF: our layout %.0f ms (%d pages), QTextDocument::print %.0f ms\n", a * 1e3,
                ourPages, b * 1e3);
    // The goal is a ratio of medians: at most 0.2 means our layout takes a fifth of the
    // reference's time or less, for example 200 ms against 1,000 ms.
    bench::goal("report-pdf-vs-textdocument", a / b, "x", "<=", 0.2);

    const double po = bench::median(pdfOurs), pp = bench::median(pdfPainter);
    std::printf("outcome of 10,000 closings, %d pages to PDF: writePdf %.0f ms, the same texts by a plain QPainter "
                "loop %.0f ms, "
                "QTextDocument::print (above) %.0f ms; the two PDFs hold %s\n",
                painterPages, po * 1e3, pp * 1e3, b * 1e3, pdfSame ? "the same text" : "DIFFERENT texts");
    // With differing texts the ratio would compare unequal work, so NaN is passed instead; it
    // fails any "<=" comparison.
    bench::goal("report-pdf-vs-painter", pdfSame ? po / pp : std::nan(""), "x", "<=", 1.3);

    // Beyond the pagination pass, opening must cost the same at any size.
    std::map<int, double> beyond;
    for (const auto& [n, f] : firstPage) {
        std::vector<double> rest;
        // Subtracts within each turn before taking the median, so a turn whose pagination was slow
        // does not distort the remainder: 120 ms in total with 90 ms of pagination leaves 30 ms.
        for (size_t i = 0; i < f.total.size(); ++i)
            rest.push_back(f.total[i] - f.pagination[i]);
        beyond[n] = bench::median(rest);
        std::printf("findings %d (%d pages): first page painted after %.1f ms, pagination pass %.1f ms, the rest %.1f ms\n", n,
                    f.pages, bench::median(f.total) * 1e3, bench::median(f.pagination) * 1e3, beyond[n] * 1e3);
    }
    const double first20k = firstPage.count(20000) ? bench::median(firstPage[20000].total) * 1e3 : std::nan("");
    // Allows half as much again plus 5 ms for noise: 20 ms at 5,000 findings permits 35 ms at
    // 80,000. The count() tests come first because operator[] would insert a zero for a size that
    // was not run; the print below does so, after this has been decided.
    const bool flat = beyond.count(5000) && beyond.count(80000) && beyond[80000] <= beyond[5000] * 1.5 + 0.005;
    std::printf("opening beyond pagination: %.1f ms at 5,000 findings, %.1f ms at 80,000 (%s)\n", beyond[5000] * 1e3,
                beyond[80000] * 1e3, flat ? "does not grow" : "grows");
    // the cost of opening must not grow with the pages: a growing one misses the goal too
    bench::goal("report-first-page-20k", flat ? first20k : std::nan(""), "ms", "<", 300);

    // The first figure is in milliseconds, the second in seconds, as the full layout takes far
    // longer than the first page.
    std::printf("findings 100,000 (%d pages): first page painted after %.1f ms, every page laid out after %.1f s\n",
                pages100k, bench::median(firstPage100k) * 1e3, bench::median(restLaidOut100k));
    bench::goal("report-first-page-100k", bench::median(firstPage100k) * 1e3, "ms", "<", 300);
    std::printf("findings 100,000 to PDF with the progress shown: %d pages\n", pdfPages100k);
    bench::goal("report-pdf-100k", bench::median(pdf100k), "s", "<", 15);

    std::printf(
        "results %d to Excel with the progress shown: %.0f ms; the same cells by a plain libxlsxwriter loop %.0f ms "
        "(%.2fx); the two workbooks hold %s\n",
        xlsxRows, bench::median(xlsxOurs) * 1e3, bench::median(xlsxPlain) * 1e3,
        bench::median(xlsxOurs) / bench::median(xlsxPlain), xlsxSame ? "the same cells and texts" : "DIFFERENT cells");
    // Only our own time is held to the limit, and only if both workbooks matched; the ratio to the
    // plain loop is printed above for information.
    bench::goal("report-xlsx-100k", xlsxSame ? bench::median(xlsxOurs) : std::nan(""), "s", "<", 3);
    return 0;
}
