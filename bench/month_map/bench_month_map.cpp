// [month-map-1000] The month map of a chain of 1,000 registers (10 branches of 100) with a
// closing on every day of last month (about 30,000 cells) on a real appserver (SQLite): from
// the call sent to the map painted (the screen's Atualizar, then the map's viewport painted),
// interleaved with the bare GetMapaMes call over the same transport for reference.
// [month-map-paint] The map's repaint while scrolling: one page down (or back up at the
// end), the viewport repainted at once; median and 99th percentile.

#include "ApprovalFixture.h"
#include "AppServer.h"

#include "dataset/Table.h"
#include "kit/Dialogs.h"
#include "kit/ServiceResult.h"
#include "kit/Session.h"
#include "layouts/Layouts.h"
#include "rpc/RpcClient.h"
#include "screens/Cli_zel97100.h"
#include "screens/Cli_zel97106.h"
#include "screens/Cli_zel97106_View.h"

#include <QApplication>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTest>

#include "Goals.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

using approvaltest::Closing;

namespace {

// Together with kRegisters this fixes both the seeded data and the 1,000 registers BM_MonthMapOpen
// expects on the map; the codes made in seed() leave room for 9999 branches and 999 registers.
constexpr int kBranches = 10;
constexpr int kRegisters = 100;   // per branch
const QString kOperator = QStringLiteral("OP1");
const QString kPassword = QStringLiteral("senha-bench-1");

// First day of last month. addMonths() shortens the day where needed (31 March becomes 28 or 29
// February), which doesn't matter since the day is then set to 1. Seeding, the screen's month
// field and the bare call all take their month from here and have to agree.
QDate monthShown()
{
    const QDate d = QDate::currentDate().addMonths(-1);
    return QDate(d.year(), d.month(), 1);
}

double ms(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e6; }

// Days times registers, including the days seed() leaves without a closing: 31,000 for a month of
// 31 days.
int g_cells = 0;

// Builds all closings in memory and inserts them in one call. The variations come from arithmetic
// on branch, register and day, not from random numbers, so months of equal length get the same
// pattern on each run.
void seed(approvaltest::Db& db)
{
    const QDate first = monthShown();
    const int days = first.daysInMonth();
    std::vector<Closing> all;
    all.reserve(size_t(kBranches * kRegisters * days));
    for (int b = 1; b <= kBranches; ++b) {
        // Zero-padded codes: branch 1 becomes "0001" and register 7 "007", which makes the third
        // code passed to chain() "E0001007".
        const QString filial = QStringLiteral("%1").arg(b, 4, 10, QChar('0'));
        db.branch(filial, QStringLiteral("Loja %1").arg(b));
        for (int r = 1; r <= kRegisters; ++r) {
            const QString caixa = QStringLiteral("%1").arg(r, 3, 10, QChar('0'));
            db.registerOf(filial, caixa, QStringLiteral("Caixa %1").arg(r));
            auto chain = approvaltest::chain(filial, caixa, QStringLiteral("E%1%2").arg(filial, caixa), first, days);
            for (int d = 0; d < days; ++d) {
                Closing& z = chain[size_t(d)];
                // Tax and payment rows are dropped to keep the insert small.
                z.taxes.clear();
                z.pays.clear();
                // Most approved, the last days waiting, a few never closed.
                if ((b * 7 + r * 3 + d) % 53 == 0)
                    continue;
                // In a month of 30 days, d from 0 to 25 is approved, or "E" where r + d is a
                // multiple of 41 (register 30 on d = 11). The last four days keep the status
                // chain() gave them, and a third of those lose their release.
                if (d < days - 4) {
                    z.status = (r + d) % 41 == 0 ? QStringLiteral("E") : QStringLiteral("A");
                    z.aprovadoEm = approvaltest::sqlDay(z.day.addDays(1));
                } else if ((r + d) % 3 == 0) {
                    z.liberado = QStringLiteral("N");
                    z.operLib.clear();
                }
                // Moving out of chain is fine here because each element is visited once and the
                // vector is rebuilt for the next register.
                all.push_back(std::move(z));
            }
        }
    }
    g_cells = kBranches * kRegisters * days;
    db.insert(all);
}

// Lives in main and is reached by the benchmarks through g. Members are destroyed in reverse
// order, so the client and the dialogs go before the server; map is a plain pointer that main
// deletes itself, while the rest still exists.
struct Setup {
    std::unique_ptr<zeltest::AppServer> server;
    std::unique_ptr<approvaltest::Db> db;
    std::unique_ptr<kit::ScopedScriptedDialogs> dialogs;
    zrpc::Client client;
    Cli_zel97106::TfrmMapaMes* map = nullptr;
};
Setup* g = nullptr;
std::vector<double> g_open, g_call, g_paint;

// Each round times the screen's reload with its paint, then the same request without the screen.
// Only the first goes to the iteration time and the goal; the second is kept in g_call for the
// note.
void BM_MonthMapOpen(benchmark::State& state)
{
    Cli_zel97106::TfrmMapaMes& m = *g->map;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        m.Atualizar();
        m.grdMapaMes()->viewport()->repaint();
        const double open = ms(t);
        // Failures that the screen reports in a dialog land in the scripted dialogs instead of
        // blocking the run, so a recorded box or a count other than 1,000 registers means the time
        // is worthless. It is checked before the sample is stored.
        if (!(*g->dialogs)->boxes().empty() || int(m.map().registers().size()) != kBranches * kRegisters) {
            state.SkipWithError("the map did not load every register");
            return;
        }
        g_open.push_back(open);

        QElapsedTimer c;
        c.start();
        const zrpc::Reply reply = g->client.call(
            QStringLiteral("ZEL97100.rdmAprvReducZ"), QStringLiteral("GetMapaMes"),
            {zrpc::Arg::Date(zds::toOleDate(monthShown().startOfDay())), zrpc::Arg::Text(QStringLiteral("T"))});
        // Loading the answer into a table belongs to the timed part, so the reference covers
        // decoding as well as transport.
        zds::Table answer;
        answer.setFieldDefs(zel::data::layouts::cdsDiasCaixa());
        answer.setData(kit::CheckResultServ(reply.answer, true, 0));
        g_call.push_back(ms(c));
        // The two sides are comparable only if they fetched the same number of rows.
        if (answer.recordCount() != m.cdsDiasCaixa()->recordCount()) {
            state.SkipWithError("the bare call answered other rows");
            return;
        }
        // Manual time is given in seconds, while ms() returns milliseconds.
        state.SetIterationTime(open / 1e3);
    }
    state.counters["cells"] = g_cells;
}
BENCHMARK(BM_MonthMapOpen)->Unit(benchmark::kMillisecond)->Iterations(9)->UseManualTime();

// Works on the map main has already loaded, so it doesn't depend on BM_MonthMapOpen having run.
void BM_MonthMapPaint(benchmark::State& state)
{
    Cli_zel97106::TMapaMesView& view = *g->map->grdMapaMes();
    QScrollBar* v = view.verticalScrollBar();
    v->setValue(0);
    int direction = 1;
    for (auto _ : state) {
        // Turns round at either end. QScrollBar clamps the value, so with a maximum of 1000 and a
        // page of 600 the positions run 0, 600, 1000, 400, 0; the step that reaches an end may be
        // shorter than a page.
        if (v->value() >= v->maximum())
            direction = -1;
        else if (v->value() <= v->minimum())
            direction = 1;
        QElapsedTimer t;
        t.start();
        v->setValue(v->value() + direction * v->pageStep());
        view.viewport()->repaint();
        const double paint = ms(t);
        g_paint.push_back(paint);
        state.SetIterationTime(paint / 1e3);
    }
}
BENCHMARK(BM_MonthMapPaint)->Unit(benchmark::kMillisecond)->Iterations(400)->UseManualTime();

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);

    Setup setup;
    g = &setup;
    // The order matters: the database is filled and the operator added before the server starts,
    // and login needs a running server to return the token.
    setup.server = std::make_unique<zeltest::AppServer>();
    setup.db = std::make_unique<approvaltest::Db>(setup.server->dbPath());
    QElapsedTimer seeding;
    seeding.start();
    seed(*setup.db);
    setup.server->addOperator(kOperator, QStringLiteral("Operador Um"), QStringLiteral("0001"), false, kPassword);
    setup.server->start();
    const QString token = setup.server->login(kOperator, kPassword);
    std::printf("note: %d cells of %d registers seeded in %.1f s\n", g_cells, kBranches * kRegisters, ms(seeding) / 1e3);

    // The screen takes its connection from this session, while the bare call uses setup.client;
    // both get the same server and token.
    kit::Session& s = kit::session();
    s.token = token;
    s.operador = kOperator;
    s.filiProc = QStringLiteral("0001");
    s.webUrl = setup.server->host();
    s.webPort = setup.server->port();
    setup.client.setEndpoint(setup.server->host(), setup.server->port());
    setup.client.setToken(token);
    setup.client.setTimeouts(10000, 600000);
    // In place before the screen is created, so that a message box during the first load can't
    // wait for a user.
    setup.dialogs = std::make_unique<kit::ScopedScriptedDialogs>();

    setup.map = new Cli_zel97106::TfrmMapaMes();
    Cli_zel97106::frmMapaMes = setup.map;
    Cli_zel97106::boStCriado = true;
    // Set ahead of the first load, so the map shows the month that was seeded.
    setup.map->edtMes()->setDate(monthShown());
    setup.map->resize(1280, 720);
    setup.map->show();
    (void)QTest::qWaitForWindowExposed(setup.map);
    setup.map->Create();
    setup.map->Activate();   // the first load, outside the timing

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // Deleted while the server, session and dialogs are still there; the globals are then cleared
    // so that nothing points at the dead form.
    delete setup.map;
    Cli_zel97106::frmMapaMes = nullptr;
    Cli_zel97106::boStCriado = false;

    std::vector<double> sorted = g_paint;
    std::sort(sorted.begin(), sorted.end());
    // Whole-number arithmetic: the 400 paints give index 396, leaving three samples above it. With
    // no samples, as when a filter leaves the paint benchmark out, it is NaN.
    const double p99 = sorted.empty() ? std::nan("") : sorted[std::min(sorted.size() - 1, sorted.size() * 99 / 100)];
    double load[3] = {0, 0, 0};
    getloadavg(load, 3);
    std::printf("note: bare GetMapaMes with its answer loaded (median ms) %.1f; map painted %.1f; paint p99 %.2f ms;"
                " load average %.1f\n",
                bench::median(g_call), bench::median(g_open), p99, load[0]);
    bench::goal("month-map-1000", bench::median(g_open), "ms", "<", 500);
    bench::goal("month-map-paint", bench::median(g_paint), "ms", "<", 8);
    return 0;
}
