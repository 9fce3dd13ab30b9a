// The approval screen's grid over 100,000 closings against what Qt itself needs for the same
// pixels, on the platform it runs on (scripts/bench runs it offscreen and on Xvfb's xcb; the
// xcb figures are the goals, the offscreen ones are printed with "-offscreen"):
//   grid-page-vs-raster-floor      page down to the end: the key, the grid's paint and the
//                                  window system's flush, against the same page's texts drawn
//                                  by QPainter::drawText (same font, same rects) into the image
//                                  of a window of the viewport's size, flushed alike; page by
//                                  page, alternately
//   grid-page-vs-raster-floor-p99  the two sides' 99th percentiles over the same pages
//   row-move-vs-two-rows           the key Down inside a page (the screen's row handling
//                                  included) against updating the two rows it changes, alternately
#include "ClosingPackets.h"
#include "ScreenHarness.h"

#include "dataset/Table.h"
#include "kit/DBGrid.h"
#include "kit/Errors.h"

#include <QApplication>
#include <QBackingStore>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QTest>
#include <QThread>
#include <QWindow>

#include "Goals.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

using namespace approvaltest;

namespace {

constexpr int kClosings = 100000;

ScreenHarness* g_screen = nullptr;
std::vector<double> g_gridPages, g_floorPages, g_moves, g_twoRows;
std::vector<double> g_gridCpu, g_floorCpu;   // the same pages' CPU time of this thread, for the note
int g_pages = 0;

double msSince(const QElapsedTimer& t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

// This thread's CPU time: beside the wall clock, it tells a page that worked longer from one
// that waited for a core on a loaded machine.
double threadCpuMs()
{
    timespec ts {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

double percentile99(std::vector<double> v)
{
    if (v.empty())
        return bench::median(v);
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(double(v.size()) * 0.99))];
}

// Before each timed side: a short sleep, so a side starts on a fresh share of the CPU instead
// of the one the other side used up (on a loaded machine the second of two back-to-back
// sides was preempted far more often).
void settle()
{
    QThread::usleep(1000);
}

// The window system has taken the frame: on xcb a round trip after the put image.
void toTheFlush()
{
    QGuiApplication::sync();
}

// The viewport's paints: how many, and what they covered since the last take().
class PaintWatch : public QObject {
public:
    explicit PaintWatch(QWidget* w) : w_(w) { w->installEventFilter(this); }
    ~PaintWatch() override { w_->removeEventFilter(this); }
    QRegion take()
    {
        QRegion r = painted_;
        painted_ = {};
        return r;
    }

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            painted_ += static_cast<QPaintEvent*>(e)->region();
        return false;
    }

private:
    QWidget* w_;
    QRegion painted_;
};

struct Text {
    QRect rect;
    int flags;
    QString text;
};

// The texts the grid shows on its page: its own cells' texts, rects and alignments, with the
// 3 px margins its painter keeps.
std::vector<Text> pageTexts(const kit::TDBGrid& grid, int& firstRow, int& lastRow)
{
    std::vector<Text> out;
    const QAbstractItemModel& m = *grid.model();
    const QWidget& vp = *grid.viewport();
    firstRow = grid.rowAt(0);
    lastRow = grid.rowAt(vp.height() - 1);
    if (lastRow < 0)
        lastRow = m.rowCount() - 1;
    for (int r = firstRow; r >= 0 && r <= lastRow; ++r)
        for (int c = 0; c < m.columnCount(); ++c) {
            if (grid.isColumnHidden(c))
                continue;
            const QModelIndex i = m.index(r, c);
            const QRect cell = grid.visualRect(i);
            if (!cell.intersects(vp.rect()))
                continue;
            QString text = m.data(i, Qt::DisplayRole).toString();
            if (text.isEmpty())
                continue;
            const int align = m.data(i, Qt::TextAlignmentRole).value<Qt::Alignment>();
            out.push_back({cell.adjusted(3, 0, -3, 0), align, std::move(text)});
        }
    return out;
}

// Qt's raster floor for a page: texts drawn into a window's backing store image (the
// viewport's size) and flushed to the window system, nothing else.
class FloorWindow : public QWindow {
public:
    FloorWindow(const QSize& size, const QFont& font, const QColor& pen) : store_(this), font_(font), pen_(pen)
    {
        setSurfaceType(QSurface::RasterSurface);
        resize(size);
        store_.resize(size);
    }

    int paint(const std::vector<Text>& texts)
    {
        const QRect all(QPoint(0, 0), size());
        store_.beginPaint(all);
        int drawn = 0;
        {
            QPainter p(store_.paintDevice());
            p.setFont(font_);
            p.setPen(pen_);
            for (const Text& t : texts) {
                p.drawText(t.rect, t.flags, t.text);
                ++drawn;
            }
        }
        store_.endPaint();
        store_.flush(all);
        return drawn;
    }

private:
    QBackingStore store_;
    QFont font_;
    QColor pen_;
};

void sendKey(QWidget* w, int key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &release);
}

// Page down from the first closing to the last: each page through the grid (key, the paints it
// causes, the flush) and then the same page's texts on the floor.
void BM_PageAgainstFloor(benchmark::State& state)
{
    ScreenHarness& h = *g_screen;
    kit::TDBGrid* grid = h->dbgReducZ();
    zds::Table* t = h->cdsReducaoZ();
    QWidget* vp = grid->viewport();
    FloorWindow floor(vp->size(), grid->font(), grid->palette().color(QPalette::Active, QPalette::Text));
    // Beside the screen, never over it: a covered window would put fewer pixels.
    floor.setPosition(grid->window()->frameGeometry().bottomLeft() + QPoint(0, 20));
    floor.show();
    if (!QTest::qWaitForWindowExposed(&floor)) {
        state.SkipWithError("the floor's window was not exposed");
        return;
    }
    grid->setFocus();
    PaintWatch watch(vp);
    for (auto _ : state) {
        kit::runGuarded([&] { t->first(); });
        QApplication::processEvents();
        toTheFlush();
        watch.take();
        std::vector<double> gridMs, floorMs, gridCpuMs, floorCpuMs;
        while (t->recNo() < t->recordCount() - 1) {
            settle();
            const double gridCpu = threadCpuMs();
            QElapsedTimer g;
            g.start();
            sendKey(grid, Qt::Key_PageDown);
            QApplication::processEvents();   // the grid and whatever else the move changed
            toTheFlush();
            gridMs.push_back(msSince(g));
            gridCpuMs.push_back(threadCpuMs() - gridCpu);
            // Both sides did the page: the grid painted its whole viewport, the floor every
            // text on it.
            int first = 0, last = 0;
            const std::vector<Text> texts = pageTexts(*grid, first, last);
            if (!watch.take().contains(vp->rect()) || t->recNo() < first || t->recNo() > last || texts.empty()) {
                state.SkipWithError("a page down did not paint the grid's page");
                return;
            }
            settle();
            const double floorCpu = threadCpuMs();
            QElapsedTimer f;
            f.start();
            const int drawn = floor.paint(texts);
            toTheFlush();
            floorMs.push_back(msSince(f));
            floorCpuMs.push_back(threadCpuMs() - floorCpu);
            if (drawn != int(texts.size())) {
                state.SkipWithError("the floor did not draw the page's texts");
                return;
            }
        }
        g_pages = int(gridMs.size());
        g_gridPages = gridMs;
        g_floorPages = floorMs;
        g_gridCpu = gridCpuMs;
        g_floorCpu = floorCpuMs;
        state.SetIterationTime((bench::median(gridMs) + bench::median(floorMs)) / 1e3);
    }
    state.counters["pages"] = g_pages;
}

// Key Down from the page's first row to its last fully shown one (no scroll), against the
// two rows it changes updated whole; each side's paint must cover what it changed.
void BM_RowMoveAgainstTwoRows(benchmark::State& state)
{
    ScreenHarness& h = *g_screen;
    kit::TDBGrid* grid = h->dbgReducZ();
    zds::Table* t = h->cdsReducaoZ();
    QWidget* vp = grid->viewport();
    grid->setFocus();
    PaintWatch watch(vp);
    // A row as the grid paints it: its cells and their grid lines, over the columns' width.
    auto rowRect = [&](int row) {
        const int columns = grid->model()->columnCount();
        const int right = grid->columnViewportPosition(columns - 1) + grid->columnWidth(columns - 1);
        return QRect(0, grid->rowViewportPosition(row), qMin(right, vp->width()), grid->rowHeight(row));
    };
    for (auto _ : state) {
        kit::runGuarded([&] { t->first(); });
        QApplication::processEvents();
        toTheFlush();
        const int lastWhole = grid->rowAt(vp->height() - rowRect(0).height() - 1);
        if (lastWhole < 2) {
            state.SkipWithError("the grid shows fewer than three rows");
            return;
        }
        bool moveFirst = true;
        for (int from = 0; from < lastWhole; ++from) {
            const QRegion two = QRegion(rowRect(from)) + rowRect(from + 1);
            auto move = [&] {
                const QModelIndex left = grid->currentIndex();
                watch.take();
                settle();
                QElapsedTimer m;
                m.start();
                sendKey(grid, Qt::Key_Down);
                QApplication::processEvents();
                toTheFlush();
                g_moves.push_back(msSince(m));
                // The move repaints what it changed: at least the cells it left and entered.
                const QRegion painted = watch.take();
                return t->recNo() == from + 1 && painted.contains(grid->visualRect(left))
                       && painted.contains(grid->visualRect(grid->currentIndex()));
            };
            auto update = [&] {
                watch.take();
                settle();
                QElapsedTimer u;
                u.start();
                vp->update(rowRect(from));
                vp->update(rowRect(from + 1));
                QApplication::processEvents();
                toTheFlush();
                g_twoRows.push_back(msSince(u));
                return watch.take().intersected(two) == two;
            };
            const bool ok = moveFirst ? move() && update() : update() && move();
            if (!ok) {
                state.SkipWithError("a row move or its two rows were not painted");
                return;
            }
            moveFirst = !moveFirst;
        }
        state.SetIterationTime(bench::median(g_moves) / 1e3);
    }
    state.counters["moves"] = double(g_moves.size());
}

}   // namespace

BENCHMARK(BM_PageAgainstFloor)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_RowMoveAgainstTwoRows)->Unit(benchmark::kMillisecond)->Iterations(40)->UseManualTime();

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    ScreenHarness screen;
    g_screen = &screen;
    screen.service().answer(QStringLiteral("GetReducZ"), manyClosingsPacket(kClosings));
    screen.show();
    screen->move(0, 0);
    kit::runGuarded([&] { screen->Atualizar(); });
    QApplication::processEvents();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::fflush(stdout);

    const QString platform = QGuiApplication::platformName();
    const std::string suffix = platform == QLatin1String("xcb") ? "" : "-" + platform.toStdString();
    const QSize vp = screen->dbgReducZ()->viewport()->size();
    const double grid = bench::median(g_gridPages), floor = bench::median(g_floorPages);
    const double gridP99 = percentile99(g_gridPages), floorP99 = percentile99(g_floorPages);
    std::printf("%s, viewport %dx%d: %d pages of %d closings, grid median %.2f ms p99 %.2f ms, raster floor median"
                " %.2f ms p99 %.2f ms; %s\n",
                qPrintable(platform), vp.width(), vp.height(), g_pages, kClosings, grid, gridP99, floor, floorP99,
                bench::loadAverage().c_str());
    std::printf("%s: this thread's CPU time per page: grid median %.2f ms p99 %.2f ms, raster floor median %.2f ms"
                " p99 %.2f ms (the wall clock's p99 beyond it is waiting for a core)\n",
                qPrintable(platform), bench::median(g_gridCpu), percentile99(g_gridCpu), bench::median(g_floorCpu),
                percentile99(g_floorCpu));
    bench::goal(("grid-page-vs-raster-floor" + suffix).c_str(), grid / floor, "x", "<=", 1.3);
    bench::goal(("grid-page-vs-raster-floor-p99" + suffix).c_str(), gridP99 / floorP99, "x", "<=", 2);
    const double move = bench::median(g_moves), two = bench::median(g_twoRows);
    std::printf("%s: row move (key Down) median %.3f ms, its two rows updated %.3f ms, %zu moves; %s\n",
                qPrintable(platform), move, two, g_moves.size(), bench::loadAverage().c_str());
    bench::goal(("row-move-vs-two-rows" + suffix).c_str(), move / two, "x", "<=", 2);
    return 0;
}
