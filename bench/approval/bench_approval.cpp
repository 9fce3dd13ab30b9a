// [approve-rate] AprovRedZ of 5,000 marked pending closings on SQLite, end to end (packet,
// HTTP, the fiscal rules, lot and audit row, each closing all or nothing), closings per
// second. Between runs the closings are put back to pending outside the timing.

#include "ApprovalFixture.h"
#include "AppServer.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>
#include <memory>

using namespace approvaltest;

namespace {

constexpr int kClosings = 5000;
constexpr int kPrinters = 50;   // 50 printers x 100 days

struct Setup {
    std::unique_ptr<zeltest::AppServer> server;
    std::unique_ptr<Db> db;
    QByteArray packet;
    QString token;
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
        s.server->addOperator("OP1", "Operador Um", "0001", false, "senha-bench");
        s.server->start();
        s.token = s.server->login("OP1", "senha-bench");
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

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const auto goal = [](const char* name, std::vector<double> rates) {
        if (rates.empty()) {
            std::printf("goal %s: no figure (target >= 5000) missed\n", name);
            return;
        }
        std::sort(rates.begin(), rates.end());
        const double median = rates[rates.size() / 2];
        std::printf("goal %s: %.0f closings/s (target >= 5000) %s\n", name, median, median >= 5000 ? "met" : "missed");
    };
    goal("approve-rate", g_rates);
    goal("prevalid-rate", g_prevalidRates);
    return 0;
}
