// [approve-rate] AprovRedZ of 5,000 marked pending closings on SQLite, end to end (packet,
// HTTP, the fiscal rules, lot and audit row, each closing all or nothing), closings per
// second. Between runs the closings are put back to pending outside the timing.

#include "ApprovalFixture.h"
#include "AppServer.h"

#include "Goals.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

using namespace approvaltest;

namespace {

constexpr int kClosings = 5000;
constexpr int kPrinters = 50;   // 50 printers x 100 days

struct Setup {
    std::unique_ptr<zeltest::AppServer> server;
    std::unique_ptr<Db> db;
    QByteArray packet;
    QString token, otherToken;
};

Setup& setup()
{
    static Setup s = [] {
        Setup s;
        s.server = std::make_unique<zeltest::AppServer>();
        s.db = std::make_unique<Db>(s.server->dbPath());
        s.db->branch("0001", "Loja Centro");
        std::vector<Closing> all;
        const QDate first = QDate::currentDate().addDays(-(kClosings / kPrinters) - 1);
        for (int p = 0; p < kPrinters; ++p) {
            const QString caixa = QString("%1").arg(p + 1, 3, 10, QChar('0'));
            s.db->registerOf("0001", caixa, QString("Caixa %1").arg(p + 1));
            auto c = chain("0001", caixa, QString("%1").arg(p + 1, 6, 10, QChar('0')), first, kClosings / kPrinters);
            all.insert(all.end(), c.begin(), c.end());
        }
        s.db->insert(all);
        // Another user's closing, in another branch, for the wait behind a long release.
        s.db->branch("0002", "Loja Norte");
        s.db->registerOf("0002", "001", "Caixa 1");
        s.db->insert(chain("0002", "001", "900001", first, 1));
        s.server->addOperator("OP1", "Operador Um", "0001", false, "senha-bench");
        s.server->addOperator("OP2", "Operador Dois", "0002", false, "senha-bench");
        s.server->start();
        s.token = s.server->login("OP1", "senha-bench");
        s.otherToken = s.server->login("OP2", "senha-bench");
        auto rows = s.db->clientRows();
        mark(rows, all);
        s.packet = packet(rows);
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

std::vector<double> g_rates;

void BM_ApproveRate(benchmark::State& state)
{
    Setup& s = setup();
    Service service(s.server->host(), s.server->port(), s.token);
    for (auto _ : state) {
        state.PauseTiming();
        resetToPending(*s.db);
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        const Answer a = service.approve(s.packet, "OP1");
        const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (!a.ok) {
            state.SkipWithError(a.message.toStdString().c_str());
            return;
        }
        state.PauseTiming();
        const auto rows = rowsOf(a.data);
        int approved = 0;
        for (const Row& r : rows)
            approved += r.value("Retorno").toString() == "S";
        if (approved != kClosings) {
            state.SkipWithError("not every closing was approved");
            return;
        }
        g_rates.push_back(kClosings / secs);
        state.ResumeTiming();
    }
    state.counters["closings_per_s"] = benchmark::Counter(double(kClosings) * double(state.iterations()),
                                                          benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ApproveRate)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

std::vector<double> g_prevalidRates;

// [prevalid-rate] PreValidAprov of the same 5,000 pending closings (reads, the rules, the
// list number), end to end, closings per second.
void BM_PreValidRate(benchmark::State& state)
{
    Setup& s = setup();
    Service service(s.server->host(), s.server->port(), s.token);
    resetToPending(*s.db);   // before the loop: not timed
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const Answer a = service.preValid(s.packet);
        const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (!a.ok) {
            state.SkipWithError(a.message.toStdString().c_str());
            return;
        }
        g_prevalidRates.push_back(kClosings / secs);
    }
    state.counters["closings_per_s"] = benchmark::Counter(double(kClosings) * double(state.iterations()),
                                                          benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PreValidRate)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// [release-lock-wait] SetReducaoZ of the 5,000 closings (released, then taken back) while
// another user releases and takes back a closing of another branch in a loop: the longest
// of that user's calls. The long release holds the write lock only for its writes.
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
        for (const Row& r : s.db->clientRows("WHERE CDFILIAL = '0001'"))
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
}
BENCHMARK(BM_ReleaseWhileAnotherUserWrites)->Unit(benchmark::kMillisecond)->Iterations(4)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    bench::goal("approve-rate", bench::median(g_rates), "closings/s", ">=", 5000);
    bench::goal("prevalid-rate", bench::median(g_prevalidRates), "closings/s", ">=", 5000);
    if (!g_waits.empty()) {
        const double worst = *std::max_element(g_waits.begin(), g_waits.end());
        std::sort(g_releaseMs.begin(), g_releaseMs.end());
        std::printf("release of %d closings: median %.0f ms; another user's release meanwhile: longest %.0f ms\n", kClosings,
                    g_releaseMs[g_releaseMs.size() / 2], worst);
        bench::goal("release-lock-wait", worst, "ms", "<=", 1000);
    } else {
        bench::goal("release-lock-wait", std::nan(""), "ms", "<=", 1000);
    }
    return 0;
}
