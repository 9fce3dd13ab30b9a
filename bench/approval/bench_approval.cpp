// bench_approval: the approval calls against a real appserver on SQLite, end to end (packet,
// HTTP, the fiscal rules, lot and audit row, each closing all or nothing).
//
// [approve-rate-realistic] AprovRedZ as the screen sends it: the whole loaded list of 100,000
//   closings with 5,000 marked; closings approved per second. Between runs the closings are
//   put back to pending outside the timing.
// [approve-vs-plain-sqlite] the same approval beside the same statements run by a plain loop
//   over SQLite's C API on the same file (bench/approval/PlainApproval), the two in turn.
// [prevalid-rate-realistic] PreValidAprov of the same packet, closings per second.
// [approve-rate] / [prevalid-rate] the 5,000 closings alone, every row marked (the database
//   side without the unmarked rows).
// [release-lock-wait] SetReducaoZ of the 5,000 closings (released, then taken back) while
//   another user releases and takes back a closing of another branch in a loop: the longest
//   of that user's calls. The long release holds the write lock only for its writes.

#include "ApprovalFixture.h"
#include "AppServer.h"
#include "PlainApproval.h"

#include "Goals.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

using namespace approvaltest;

namespace {

constexpr int kClosings = 5000;   // marked: the first 50 printers' 100 days
constexpr int kDays = 100;
constexpr int kPrinters = 1000;   // 1,000 printers x 100 days loaded
constexpr int kMarkedPrinters = kClosings / kDays;

struct Setup {
    std::unique_ptr<zeltest::AppServer> server;
    std::unique_ptr<Db> db;
    QByteArray packet;   // the 5,000 closings alone, all marked
    QByteArray realistic;   // the 100,000 loaded, the same 5,000 marked
    std::vector<approvalbench::PlainKey> marked;   // in key order
    QString token, otherToken;
};

// The register codes of the marked closings sort first.
QString caixaOf(int printer)
{
    return QString("%1").arg(printer + 1, 4, 10, QChar('0'));
}

Setup& setup()
{
    static Setup s = [] {
        Setup s;
        s.server = std::make_unique<zeltest::AppServer>();
        s.db = std::make_unique<Db>(s.server->dbPath());
        s.db->branch("0001", "Loja Centro");
        std::vector<Closing> all, marked;
        const QDate first = QDate::currentDate().addDays(-kDays - 1);
        const auto t0 = std::chrono::steady_clock::now();
        for (int p = 0; p < kPrinters; ++p) {
            s.db->registerOf("0001", caixaOf(p), QString("Caixa %1").arg(p + 1));
            auto c = chain("0001", caixaOf(p), QString("%1").arg(p + 1, 6, 10, QChar('0')), first, kDays);
            if (p < kMarkedPrinters)
                marked.insert(marked.end(), c.begin(), c.end());
            all.insert(all.end(), c.begin(), c.end());
        }
        s.db->insert(all);
        std::fprintf(stderr, "bench_approval: %zu closings seeded in %.0f s\n", all.size(),
                     std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        // Another user's closing, in another branch, for the wait behind a long release.
        s.db->branch("0002", "Loja Norte");
        s.db->registerOf("0002", "001", "Caixa 1");
        s.db->insert(chain("0002", "001", "900001", first, 1));
        s.server->addOperator("OP1", "Operador Um", "0001", false, "senha-bench");
        s.server->addOperator("OP2", "Operador Dois", "0002", false, "senha-bench");
        s.server->start();
        s.token = s.server->login("OP1", "senha-bench");
        s.otherToken = s.server->login("OP2", "senha-bench");
        auto rows = s.db->clientRows("WHERE CDFILIAL = '0001'");
        mark(rows, marked);
        s.realistic = packet(rows);
        std::vector<Row> alone;
        for (const Row& r : rows)
            if (r.value("STMARCADO").toString() == "S") {
                alone.push_back(r);
                s.marked.push_back({r.value("CDFILIAL").toString().toUtf8(), r.value("CDCAIXA").toString().toUtf8(),
                                    r.value("DTREDUCAOZ").toString().toUtf8(),
                                    r.value("NRECFREDZ").toString().toUtf8()});
            }
        s.packet = packet(alone);
        std::fprintf(stderr, "bench_approval: packets of %.1f MB (%zu rows, %d marked) and %.1f MB (%zu rows)\n",
                     s.realistic.size() / 1e6, rows.size(), kClosings, s.packet.size() / 1e6, alone.size());
        return s;
    }();
    return s;
}

void resetToPending(Db& db)
{
    db.begin();
    db.exec("UPDATE REDUCAOZ SET IDSTATUS = 'P', DTFECHCUPOM = NULL, IDAPROVEXTEMP = NULL, NRLOTECTB = NULL");
    db.exec("DELETE FROM LOTECONTABIL");
    db.exec("DELETE FROM AUDITORIA");
    db.commit();
}

double secondsSince(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// One approval call of the packet, timed; 0 when it failed or did not approve every marked
// closing (the state is skipped with the reason).
double timedApproval(benchmark::State& state, Setup& s, Service& service, const QByteArray& sent)
{
    const auto t0 = std::chrono::steady_clock::now();
    const Answer a = service.approve(sent, "OP1");
    const double secs = secondsSince(t0);
    if (!a.ok) {
        state.SkipWithError(a.message.toStdString().c_str());
        return 0;
    }
    int approved = 0;
    for (const Row& r : rowsOf(a.data))
        approved += r.value("Retorno").toString() == "S";
    const int stored = s.db->scalar("SELECT COUNT(*) FROM REDUCAOZ WHERE IDSTATUS = 'A'").toInt();
    if (approved != kClosings || stored != kClosings) {
        state.SkipWithError("not every marked closing was approved");
        return 0;
    }
    return secs;
}

std::vector<double> g_rates, g_realisticRates, g_realisticSecs, g_plainSecs;
// The load average at the end of each benchmark, printed beside its goals.
std::string g_loadApproval, g_loadRate, g_loadPrevalidRealistic, g_loadPrevalidRate, g_loadRelease;

void BM_ApproveRate(benchmark::State& state)
{
    Setup& s = setup();
    Service service(s.server->host(), s.server->port(), s.token);
    for (auto _ : state) {
        state.PauseTiming();
        resetToPending(*s.db);
        state.ResumeTiming();
        const double secs = timedApproval(state, s, service, s.packet);
        if (secs <= 0)
            return;
        g_rates.push_back(kClosings / secs);
    }
    g_loadRate = bench::loadAverage();
}
BENCHMARK(BM_ApproveRate)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// The realistic approval and its floor, in turn, each on closings put back to pending.
void BM_ApproveRealisticVsPlainSqlite(benchmark::State& state)
{
    Setup& s = setup();
    Service service(s.server->host(), s.server->port(), s.token);
    for (auto _ : state) {
        resetToPending(*s.db);
        const double secs = timedApproval(state, s, service, s.realistic);
        if (secs <= 0)
            return;
        g_realisticSecs.push_back(secs);
        g_realisticRates.push_back(kClosings / secs);
        resetToPending(*s.db);
        const auto t0 = std::chrono::steady_clock::now();
        const int plain = approvalbench::plainApprove(s.server->dbPath(), s.marked, "OP1");
        g_plainSecs.push_back(secondsSince(t0));
        if (plain != kClosings) {
            state.SkipWithError("the plain loop did not approve every closing");
            return;
        }
    }
    g_loadApproval = bench::loadAverage();
}
BENCHMARK(BM_ApproveRealisticVsPlainSqlite)->Unit(benchmark::kMillisecond)->Iterations(7)->UseRealTime();

std::vector<double> g_prevalidRates, g_prevalidRealisticRates;

// PreValidAprov of the packet, closings per second; the list counts the marked closings
// alone and none has a finding.
void preValidRates(benchmark::State& state, bool realistic, std::vector<double>& rates)
{
    Setup& s = setup();
    Service service(s.server->host(), s.server->port(), s.token);
    resetToPending(*s.db);   // before the loop: not timed
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const Answer a = service.preValid(realistic ? s.realistic : s.packet);
        const double secs = secondsSince(t0);
        if (!a.ok) {
            state.SkipWithError(a.message.toStdString().c_str());
            return;
        }
        const PreValid p = parsePreValid(a.data);
        const int counted = s.db->scalar("SELECT QTFECHAMENTOS FROM PREVALIDACAO WHERE NRLISTA = ?", {p.list}).toInt();
        if (counted != kClosings || !p.findings.empty()) {
            state.SkipWithError("the pre-validation did not check the marked closings alone");
            return;
        }
        rates.push_back(kClosings / secs);
    }
    (realistic ? g_loadPrevalidRealistic : g_loadPrevalidRate) = bench::loadAverage();
}
void BM_PreValidRate(benchmark::State& state)
{
    preValidRates(state, false, g_prevalidRates);
}
void BM_PreValidRealistic(benchmark::State& state)
{
    preValidRates(state, true, g_prevalidRealisticRates);
}
BENCHMARK(BM_PreValidRate)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_PreValidRealistic)->Unit(benchmark::kMillisecond)->Iterations(7)->UseRealTime();

// [release-lock-wait] (see the top)
std::vector<double> g_waits, g_releaseMs;

std::pair<Row, Row> toggled(const Row& before, const QString& op)
{
    Row after = before;
    const bool on = before.value("IDLIBERAPROV").toString() != "S";
    after["IDLIBERAPROV"] = on ? QString("S") : QString("N");
    after["CDOPERLIBERCUPOM"] = on ? op : QString();
    return {before, after};
}

void BM_ReleaseWhileAnotherUserWrites(benchmark::State& state)
{
    Setup& s = setup();
    resetToPending(*s.db);
    Service service(s.server->host(), s.server->port(), s.token);
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<std::pair<Row, Row>> changes;
        for (const Row& r :
             s.db->clientRows("WHERE CDFILIAL = '0001' AND CDCAIXA <= ?", {caixaOf(kMarkedPrinters - 1)}))
            changes.push_back(toggled(r, "OP1"));
        const QByteArray big = changePacket(changes);
        Row mine = s.db->clientRows("WHERE CDFILIAL = '0002'").front();
        std::atomic<bool> done{false};
        double longest = 0;
        QString failure;
        std::thread other([&] {
            Service otherUser(s.server->host(), s.server->port(), s.otherToken);
            while (!done.load()) {
                const auto change = toggled(mine, "OP2");
                const auto t0 = std::chrono::steady_clock::now();
                const Answer a = otherUser.release(changePacket({change}));
                longest = std::max(longest, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
                if (!a.ok) {
                    failure = a.message;
                    return;
                }
                mine = change.second;
            }
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));   // the other user is writing
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        const Answer a = service.release(big);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        state.PauseTiming();
        done = true;
        other.join();
        if (!a.ok || !failure.isEmpty()) {
            state.SkipWithError((a.ok ? failure : a.message).toStdString().c_str());
            return;
        }
        g_releaseMs.push_back(ms);
        g_waits.push_back(longest);
        state.ResumeTiming();
    }
    g_loadRelease = bench::loadAverage();
}
BENCHMARK(BM_ReleaseWhileAnotherUserWrites)->Unit(benchmark::kMillisecond)->Iterations(4)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!g_realisticSecs.empty() && !g_plainSecs.empty())
        std::printf("approval of %d marked among %d: median %.0f ms; the same statements in a plain loop: %.0f ms\n",
                    kClosings, kPrinters * kDays, bench::median(g_realisticSecs) * 1000,
                    bench::median(g_plainSecs) * 1000);
    bench::goal("approve-rate-realistic", bench::median(g_realisticRates), "closings/s", ">=", 5000);
    std::printf("%s\n", g_loadApproval.c_str());
    bench::goal("approve-vs-plain-sqlite", bench::median(g_realisticSecs) / bench::median(g_plainSecs), "x", "<=", 1.5);
    std::printf("%s\n", g_loadApproval.c_str());
    bench::goal("prevalid-rate-realistic", bench::median(g_prevalidRealisticRates), "closings/s", ">=", 10000);
    std::printf("%s\n", g_loadPrevalidRealistic.c_str());
    bench::goal("approve-rate", bench::median(g_rates), "closings/s", ">=", 5000);
    std::printf("%s\n", g_loadRate.c_str());
    bench::goal("prevalid-rate", bench::median(g_prevalidRates), "closings/s", ">=", 5000);
    std::printf("%s\n", g_loadPrevalidRate.c_str());
    if (!g_waits.empty()) {
        const double worst = *std::max_element(g_waits.begin(), g_waits.end());
        std::sort(g_releaseMs.begin(), g_releaseMs.end());
        std::printf("release of %d closings: median %.0f ms; another user's release meanwhile: longest %.0f ms\n", kClosings,
                    g_releaseMs[g_releaseMs.size() / 2], worst);
        bench::goal("release-lock-wait", worst, "ms", "<=", 500);
    } else {
        bench::goal("release-lock-wait", std::nan(""), "ms", "<=", 500);
    }
    std::printf("%s\n", g_loadRelease.c_str());
    return 0;
}
