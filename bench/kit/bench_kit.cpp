// Kit benchmarks over 100,000 closings, each goal beside its reference in the same run:
//   grid-page-paint            page down through a closings grid to the end, offscreen,
//                              painting every page (with a cell painter like the screen's)
//   grid-page-paint-p99        the same pages' 99th percentile
//   grid-mark-all-vs-dataset   mark every row through the grid's table with display updates
//                              suspended and one repaint at the end, against the plain
//                              dataset loop doing the same edits and posts (run alternately)
#include "kit/DBGrid.h"
#include "kit/DataSource.h"

#include "../dataset/Closings.h"
#include "layouts/Layouts.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPainter>
#include <QPixmap>
#include <QTest>

#include "Goals.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <vector>

namespace layouts = zel::data::layouts;

namespace {

// Rows in the tables of both benchmarks. BM_MarkAllDatasetVsGrid also checks changeCount() against
// it, and the text main prints spells the number out, so a new value has to be carried there too.
constexpr int kRows = 100000;

// Built on the first call and kept for the whole process, so that later tables load the same bytes
// without generating them again.
const QByteArray& packet100k()
{
    static const QByteArray p = bench::closingsPacket(kRows);
    return p;
}

// A new table for each caller: markAll leaves edits behind, so a reused table would start the next
// round already marked.
std::unique_ptr<zds::Table> closings()
{
    auto t = std::make_unique<zds::Table>(QStringLiteral("cdsReducaoZ"));
    t->setFieldDefs(layouts::cdsReducaoZ());
    t->calcFields = layouts::calcVRGTREDZINI;
    t->setData(packet100k());
    return t;
}

// The ten columns of the closings grid.
std::vector<kit::TColumn> closingsColumns()
{
    return {{"IDCHECK", "4", 22, Qt::AlignHCenter, Qt::AlignHCenter},
            {"DTREDUCAOZ", "Data", -1},
            {"NRECFREDZ", "Nº do ECF", -1},
            {"CDFILIAL", "Filial", 50},
            {"CDCAIXA", "Caixa", 37},
            {"IDORIGEMREDZ", "Origem", 232},
            {"IDSTATUS", "Status", -1},
            {"IDLIBERAPROV", "Lib. Aprovação", 79},
            {"DTFECHCUPOM", "Data Aprovação", -1},
            {"IDAPROVEXTEMP", "Extemporânea", 81}};
}

// A painter doing what the approval screen's does: a 16 x 16 picture in three columns,
// read from the painted row.
void installPainter(kit::TDBGrid& grid, zds::Table& t)
{
    // Created on the first call rather than at namespace scope, because a QPixmap needs the
    // QApplication that main makes first.
    static QPixmap check = [] {
        QPixmap p(16, 16);
        p.fill(Qt::white);
        QPainter g(&p);
        g.drawRect(1, 1, 13, 13);
        g.drawLine(4, 8, 7, 11);
        g.drawLine(7, 11, 12, 4);
        return p;
    }();
    // Field indexes are looked up once here, so the painter does no name search for these fields
    // on each cell. The lambda keeps a reference to t: the table has to outlive the grid, which is
    // why callers declare it before the grid.
    const int mark = t.indexOf("STMARCADO"), status = t.indexOf("IDSTATUS"), release = t.indexOf("IDLIBERAPROV");
    grid.onDrawColumnCell = [&t, mark, status, release](const kit::TDrawCell& c) {
        const QString& f = c.column->fieldName;
        if (f == QLatin1String("IDCHECK")) {
            // Fills the cell first, so that a row without the mark shows plain background. The
            // source height passed to drawPixmap is the cell's, which cuts the picture at the
            // row's lower edge when the row is shorter than 16 pixels.
            c.painter->fillRect(c.rect, c.background);
            if (t.stringAt(c.row, mark) == QLatin1String("S"))
                c.painter->drawPixmap(c.rect.left() + 4, c.rect.top(), check, 0, 0, 16, c.rect.height());
        } else if (f == QLatin1String("IDSTATUS")) {
            // No fill in this column: the picture goes over whatever the cell already holds.
            if (t.stringAt(c.row, status) == QLatin1String("A"))
                c.painter->drawPixmap(c.rect.left() + 2, c.rect.top() + 1, check, 0, 0, 16, c.rect.height());
        } else if (f == QLatin1String("IDLIBERAPROV")) {
            c.painter->fillRect(c.rect, c.background);
            if (t.stringAt(c.row, release) == QLatin1String("S"))
                c.painter->drawPixmap(c.rect.left() + 30, c.rect.top(), check, 0, 0, 16, c.rect.height());
        }
    };
}

double seconds(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e9; }

// Results in seconds, handed from the benchmarks to main. NaN stands for "not measured": if the
// scroll benchmark is filtered out or skipped, main passes on NaN, which satisfies no "<"
// comparison, instead of a zero that would look like a perfect time.
double pageMedian = std::numeric_limits<double>::quiet_NaN();
double pageP99 = pageMedian;
double scrollTotal = pageMedian;
int pages = 0;
std::vector<double> datasetMarks, gridMarks;

// Sends real key events and repaints synchronously, timing each page as well as the whole scroll.
// Every iteration overwrites the page figures, so main reports those of the last one that ran.
void BM_GridPageDownToTheEnd(benchmark::State& state)
{
    auto t = closings();
    kit::TDataSource source(QStringLiteral("dtsReducaoZ"));
    source.setTable(t.get());
    kit::TDBGrid grid(QStringLiteral("dbgReducZ"));
    grid.setDataSource(&source);
    grid.setColumns(closingsColumns());
    grid.setAlwaysShowSelection(true);
    installPainter(grid, *t);
    grid.resize(1280, 800);
    grid.show();
    // A widget that isn't visible ignores repaint(), so without an exposed window the loop would
    // time key handling alone.
    if (!QTest::qWaitForWindowExposed(&grid)) {
        state.SkipWithError("grid not exposed");
        return;
    }
    grid.setFocus();
    for (auto _ : state) {
        t->first();
        // Paints the starting page before the clock runs, leaving the first timed step with only
        // its own page to draw.
        grid.viewport()->repaint();
        std::vector<double> perPage;
        QElapsedTimer all;
        all.start();
        // The loop ends by the table's record number, not the scroll bar: the grid must move the
        // table's cursor on each Page Down, and recNo() counts from 0, so the last of 100,000 rows
        // is 99,999.
        while (t->recNo() < t->recordCount() - 1) {
            QElapsedTimer one;
            one.start();
            QKeyEvent press(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier);
            QCoreApplication::sendEvent(&grid, &press);
            // update() would only queue a paint for the event loop, which doesn't run here;
            // repaint() draws before it returns, inside the timed span.
            grid.viewport()->repaint();
            perPage.push_back(seconds(one));
        }
        const double total = seconds(all);
        state.SetIterationTime(total);
        pages = int(perPage.size());
        scrollTotal = total;
        pageMedian = bench::median(perPage);
        std::sort(perPage.begin(), perPage.end());
        // Needs the ascending order from the sort above. The index is cut to a whole number and
        // held to the last element: 250 pages give 247.5, so element 247; 100 pages give 99, the
        // slowest page.
        pageP99 = perPage[std::min(perPage.size() - 1, size_t(double(perPage.size()) * 0.99))];
        state.counters["pages"] = pages;
        state.counters["ms_per_page"] = pageMedian * 1e3;
    }
}
BENCHMARK(BM_GridPageDownToTheEnd)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// The one marking routine for both sides, so their times differ only by what an attached grid
// adds.
void markAll(zds::Table& t)
{
    t.disableControls();
    for (t.first(); !t.eof(); t.next()) {
        t.edit();
        t.setValue(QStringLiteral("STMARCADO"), QStringLiteral("S"));
        t.post();
    }
    // Goes back to the top while updates are still suspended, so the grid catches up once, with
    // the cursor already on row 0, where throughGrid expects it.
    t.first();
    t.enableControls();
}

// The plain dataset loop and the same marking through a shown grid, alternately, each on a
// fresh table, so noise hits both alike.
void BM_MarkAllDatasetVsGrid(benchmark::State& state)
{
    // Building the table stays outside the clock. The constant true lets this side be chained with
    // && to throughGrid, which can fail.
    auto plain = [] {
        auto t = closings();
        QElapsedTimer e;
        e.start();
        markAll(*t);
        datasetMarks.push_back(seconds(e));
        benchmark::DoNotOptimize(t->changeCount());
        return true;
    };
    auto throughGrid = [&state] {
        auto t = closings();
        kit::TDataSource source(QStringLiteral("dtsReducaoZ"));
        source.setTable(t.get());
        kit::TDBGrid grid(QStringLiteral("dbgReducZ"));
        grid.setDataSource(&source);
        grid.setColumns(closingsColumns());
        installPainter(grid, *t);
        grid.resize(1280, 800);
        grid.show();
        if (!QTest::qWaitForWindowExposed(&grid)) {
            state.SkipWithError("grid not exposed");
            return false;
        }
        // Starting away from row 0 gives the later check on the current row a meaning: the grid
        // has to have followed the table back to the top.
        t->moveTo(5000);   // somewhere in the middle, as a user would be
        grid.viewport()->repaint();
        QElapsedTimer e;
        e.start();
        markAll(*t);
        grid.viewport()->repaint();   // the one repaint at the end
        gridMarks.push_back(seconds(e));
        // Guards against a fast but wrong result: 100,000 posted rows must count as 100,000
        // changes, and the grid must stand on the first row.
        if (t->changeCount() != kRows || grid.currentIndex().row() != 0) {
            state.SkipWithError("mark all did not mark every row or the grid did not follow");
            return false;
        }
        return true;
    };
    bool plainFirst = true;
    for (auto _ : state) {
        // The order flips each round, so over 10 iterations each side goes first 5 times and
        // neither keeps the benefit of running second. && stops the round at the first failure.
        const bool ok = plainFirst ? plain() && throughGrid() : throughGrid() && plain();
        if (!ok)
            return;
        plainFirst = !plainFirst;
        state.SetIterationTime(datasetMarks.back() + gridMarks.back());
    }
}
BENCHMARK(BM_MarkAllDatasetVsGrid)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char** argv)
{
    // Keeps a platform the caller chose and otherwise falls back to offscreen. It must come before
    // QApplication, which picks its platform plugin on construction.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::fflush(stdout);

    std::printf("grid scroll: %d pages to the end in %.0f ms, median %.2f ms, p99 %.2f ms per page; %s\n", pages,
                scrollTotal * 1e3, pageMedian * 1e3, pageP99 * 1e3, bench::loadAverage().c_str());
    bench::goal("grid-page-paint", pageMedian * 1e3, "ms", "<", 5);
    bench::goal("grid-page-paint-p99", pageP99 * 1e3, "ms", "<", 8);
    const double ds = bench::median(datasetMarks), gr = bench::median(gridMarks);
    std::printf("mark all 100,000: dataset %.1f ms, through the grid %.1f ms\n", ds * 1e3, gr * 1e3);
    // A ratio of medians from the same run, so the machine's speed largely cancels out: 200 ms for
    // the dataset and 260 ms through the grid give 1.3, within the 1.5 allowed.
    const double ratio = gr / ds;
    bench::goal("grid-mark-all-vs-dataset", ratio, "x", "<=", 1.5);
    return 0;
}
