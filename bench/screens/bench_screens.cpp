// The approval screen on 100,000 loaded closings:
//   load-to-paint-vs-call  reload through GetReducZ to the grid's first paint, against the bare
//                          GetReducZ call (same transport) and the packet decode into a table
//   screen-mark-all-100k   title click on the marker column, "Sim", every row marked
//   row-move               current row one down, the grid following and repainting
#include "ClosingPackets.h"
#include "ScriptedTransport.h"
#include "ScreenHarness.h"

#include "dataset/Table.h"
#include "kit/DBGrid.h"
#include "kit/Errors.h"
#include "kit/ServiceResult.h"
#include "layouts/Layouts.h"
#include "rpc/RpcClient.h"

#include <QApplication>
#include <QElapsedTimer>

#include "Goals.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

using namespace approvaltest;

namespace {

constexpr int kClosings = 100000;

// The rows are built on the first call and kept for the whole process. main calls this before
// anything is timed, and the screen's service and the bare client then answer with the same bytes.
QByteArray& packet()
{
    static QByteArray p = manyClosingsPacket(kClosings);
    return p;
}

// Points at a local of main, set before RunSpecifiedBenchmarks; the benchmark functions take
// nothing but their state, so they reach the screen through it.
ScreenHarness* g_screen = nullptr;
// Samples in milliseconds that main turns into medians after the run. The two row-move vectors
// hold averages per move, not single moves.
std::vector<double> g_bare, g_screenLoad, g_markAll, g_rowMove, g_rowMoveHandling, g_auxCopy, g_markLoop;

// The bare call (same transport and reply as the server's, result check, decode into a table
// of its own) and the screen's reload to the grid's first paint, alternately.
void BM_LoadToFirstPaint(benchmark::State& state)
{
    ScreenHarness& h = *g_screen;
    kit::TDBGrid* g = h->dbgReducZ();
    auto fake = std::make_shared<zeltest::ScriptedTransport>();
    fake->answerOthers("null");
    fake->answer(QStringLiteral("GetReducZ"), packet());
    zrpc::Client client(fake);
    client.setEndpoint(QStringLiteral("127.0.0.1"), 7);
    std::vector<zrpc::Arg> args;
    // Positions 2 and 3 are the date arguments of GetReducZ and the rest are text. The values can
    // stay blank because the reply is scripted for the method name.
    for (int i = 0; i < 10; ++i)
        args.push_back(i == 2 || i == 3 ? zrpc::Arg::Date(0) : zrpc::Arg::Text(QString()));
    // The table is set up before the timer starts and destroyed after the sample is stored, so the
    // figure holds the call, the result check and the decode alone.
    auto bare = [&] {
        zds::Table table;
        table.setFieldDefs(zel::data::layouts::cdsReducaoZ());
        table.createDataSet();
        QElapsedTimer t;
        t.start();
        const zrpc::Reply reply = client.call(QStringLiteral("ZEL97100.rdmAprvReducZ"), QStringLiteral("GetReducZ"), args);
        table.setData(kit::CheckResultServ(reply.answer, true, 0));
        g_bare.push_back(double(t.nsecsElapsed()) / 1e6);
    };
    // repaint() paints before it returns, so the sample ends with the grid drawn; update() would
    // leave the paint to a later processEvents, outside the timer.
    auto screenLoad = [&] {
        QElapsedTimer t;
        t.start();
        kit::runGuarded([&] { h->Atualizar(); });
        g->viewport()->repaint();
        g_screenLoad.push_back(double(t.nsecsElapsed()) / 1e6);
    };
    bool bareFirst = true;
    for (auto _ : state) {
        // Pending events are drained before each side and after the pair, so paints left over from
        // one side are not charged to the other.
        QApplication::processEvents();
        if (bareFirst) {
            bare();
            QApplication::processEvents();
            screenLoad();
        } else {
            screenLoad();
            QApplication::processEvents();
            bare();
        }
        // Over the 8 iterations each side goes first 4 times, which spreads cache and memory
        // effects over both.
        bareFirst = !bareFirst;
        // The reported time is the screen's load of this iteration; the bare call shows up as a
        // counter and in main's ratio.
        state.SetIterationTime(g_screenLoad.back() / 1e3);
        QApplication::processEvents();
    }
    state.counters["rows"] = h->cdsReducaoZ()->recordCount();
    state.counters["bare_ms"] = bench::median(g_bare);
}

void BM_MarkAll(benchmark::State& state)
{
    ScreenHarness& h = *g_screen;
    kit::TDBGrid* g = h->dbgReducZ();
    const kit::TColumn marker = g->column(g->columnOf(QStringLiteral("IDCHECK")));
    for (auto _ : state) {
        // The answer has to be waiting before the click, because the title click asks its question
        // inside the timed call. One answer is queued per iteration.
        h.dialogs().queue(kit::mrAlert1);
        QElapsedTimer t;
        t.start();
        kit::runGuarded([&] { h->dbgReducZTitleClick(marker); });
        g->viewport()->repaint();
        const double ms = double(t.nsecsElapsed()) / 1e6;
        g_markAll.push_back(ms);
        state.SetIterationTime(ms / 1e3);
    }
    // These parts run once after the iterations and go to counters and notes, not into the
    // mark-all time.
    zds::Table* z = h->cdsReducaoZ();
    {
        QElapsedTimer e;
        e.start();
        h->cdsReducaoZAux()->assign(*z);
        g_auxCopy.push_back(double(e.nsecsElapsed()) / 1e6);
        state.counters["copy_ms"] = g_auxCopy.back();
        // the same refresh through the packet, for comparison
        e.restart();
        const QByteArray d = z->data();
        state.counters["encode_ms"] = double(e.nsecsElapsed()) / 1e6;
        e.restart();
        h->cdsReducaoZAux()->setData(d);
        state.counters["decode_ms"] = double(e.nsecsElapsed()) / 1e6;
        state.counters["packet_mb"] = double(d.size()) / 1e6;
        // the marking loop alone, as mark all runs it (row-change and after-post handling included)
        e.restart();
        // Controls stay off during the walk over the rows and come back on after first(), so the
        // cost measured is the table's and its handlers', not the grid's.
        z->disableControls();
        z->first();
        while (!z->eof()) {
            z->edit();
            z->setValue(QStringLiteral("STMARCADO"), QStringLiteral("N"));
            z->post();
            z->next();
        }
        z->first();
        z->enableControls();
        g_markLoop.push_back(double(e.nsecsElapsed()) / 1e6);
        state.counters["loop_ms"] = g_markLoop.back();
    }
    state.counters["marked_first"] = z->asString(QStringLiteral("STMARCADO")) == QLatin1String("S");
}

// Only the moves and the paints they cause are timed; a full repaint is measured apart.
void BM_RowMove(benchmark::State& state)
{
    ScreenHarness& h = *g_screen;
    zds::Table* z = h->cdsReducaoZ();
    for (auto _ : state) {
        z->first();
        QApplication::processEvents();
        qint64 moveNs = 0, handlingNs = 0;
        // 1000 moves from the first row stay well inside the 100,000, so next() does not reach the
        // end.
        for (int i = 0; i < 1000; ++i) {
            QElapsedTimer m;
            m.start();
            kit::runGuarded([&] { z->next(); });
            // Both sums read the same running timer, so moveNs includes the handling: 0.1 ms of
            // handling and 0.3 ms of painting add 0.1 and 0.4.
            handlingNs += m.nsecsElapsed();
            QApplication::processEvents();   // the grid follows and repaints the rows that changed
            moveNs += m.nsecsElapsed();
        }
        g_rowMoveHandling.push_back(double(handlingNs) / 1e6 / 1000);
        g_rowMove.push_back(double(moveNs) / 1e6 / 1000);
        // The iteration time covers all 1000 moves, so a reported 300 ms means 0.3 ms per move.
        state.SetIterationTime(double(moveNs) / 1e9);
        QElapsedTimer r;
        r.start();
        for (int i = 0; i < 20; ++i)
            h->dbgReducZ()->viewport()->repaint();
        state.counters["full_repaint_ms"] = double(r.nsecsElapsed()) / 1e6 / 20;
    }
    state.counters["row"] = z->recNo();
}

} // namespace

BENCHMARK(BM_LoadToFirstPaint)->Unit(benchmark::kMillisecond)->Iterations(8)->UseManualTime();
BENCHMARK(BM_MarkAll)->Unit(benchmark::kMillisecond)->Iterations(7)->UseManualTime();
BENCHMARK(BM_RowMove)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

int main(int argc, char** argv)
{
    // A platform already set in the environment wins. This must come before QApplication, which
    // loads the platform plugin in its constructor.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    packet();
    ScreenHarness screen;
    g_screen = &screen;
    screen.service().answer(QStringLiteral("GetReducZ"), packet());
    screen.show();
    // The first load happens here, so BM_LoadToFirstPaint times reloads and the other benchmarks
    // have rows even when a filter runs them alone.
    kit::runGuarded([&] { screen->Atualizar(); });
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf("note: row move, screen handling only (table move, row-change handling, grid follow): %.3f ms;"
                " the rest is Qt repainting the rows that changed\n", bench::median(g_rowMoveHandling));
    std::printf("note: mark all includes the scratch copy's refresh (a column copy of the closings,"
                " measured apart): %.1f ms; the marking loop alone: %.1f ms\n",
                bench::median(g_auxCopy), bench::median(g_markLoop));
    const double bare = bench::median(g_bare), load = bench::median(g_screenLoad);
    std::printf("%s\n", bench::loadAverage().c_str());
    // A ratio of medians: a load of 125 ms over a bare call of 100 ms gives 1.25 and meets the
    // goal.
    bench::goal("load-to-paint-vs-call", load / bare, "x", "<=", 1.3);
    bench::goal("screen-mark-all-100k", bench::median(g_markAll), "ms", "<", 300);
    bench::goal("row-move", bench::median(g_rowMove), "ms", "<", 0.5);
    return 0;
}
