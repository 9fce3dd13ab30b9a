// Dataset benchmarks. Each goal is measured beside its reference in the same run:
//   packet-decode-vs-simdjson  decode 100,000 closings vs simdjson parse + walk of the same bytes
//   table-memory-vs-packet     heap held by the loaded table vs the packet's size
//   filter-vs-loop             "STMARCADO ='S'AND (IDSTATUS ='A' OR IDSTATUS='E')" over 1,000,000
//                              rows vs a hand loop over the same storage
//   mark-all-100k              edit, set STMARCADO, post every one of 100,000 rows
#include "Closings.h"

#include "dataset/TableInternals.h"
#include "layouts/FilterExpressions.h"
#include "layouts/Layouts.h"

#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>
#include <random>

namespace {

using Clock = std::chrono::steady_clock;
namespace layouts = zel::data::layouts;

const QByteArray& packet100k()
{
    static const QByteArray p = bench::closingsPacket(100000);
    return p;
}

// Best (lowest) seconds per iteration seen by each measurement.
struct Best {
    double seconds = std::numeric_limits<double>::infinity();
    void add(double s) { seconds = std::min(seconds, s); }
};
Best decodeBest, simdjsonBest, filterBest, loopBest, markBest;
size_t tableBytes = 0, tableReported = 0, packetBytes = 0, markedChanges = 0;

template <class F>
double timed(F&& f)
{
    const auto t0 = Clock::now();
    f();
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

void BM_DecodePacket(benchmark::State& state)
{
    const QByteArray& packet = packet100k();
    for (auto _ : state) {
        zds::Table t("cdsReducaoZ");
        t.setFieldDefs(layouts::cdsReducaoZ());
        const double s = timed([&] { t.setData(packet); });
        state.SetIterationTime(s);
        decodeBest.add(s);
        benchmark::DoNotOptimize(t.recordCount());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * packet.size());
}
BENCHMARK(BM_DecodePacket)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2);

// Touches every value the way a consumer of the parsed document would.
size_t walk(simdjson::dom::element e)
{
    switch (e.type()) {
    case simdjson::dom::element_type::ARRAY: {
        size_t n = 1;
        for (simdjson::dom::element child : e.get_array())
            n += walk(child);
        return n;
    }
    case simdjson::dom::element_type::OBJECT: {
        size_t n = 1;
        for (simdjson::dom::key_value_pair kv : e.get_object())
            n += kv.key.size() + walk(kv.value);
        return n;
    }
    case simdjson::dom::element_type::STRING:
        return std::string_view(e.get_string().value()).size();
    case simdjson::dom::element_type::INT64:
        return size_t(int64_t(e.get_int64().value()) & 1);
    case simdjson::dom::element_type::UINT64:
        return size_t(uint64_t(e.get_uint64().value()) & 1);
    case simdjson::dom::element_type::DOUBLE:
        return e.get_double().value() > 0 ? 1 : 0;
    case simdjson::dom::element_type::BOOL:
        return e.get_bool().value() ? 1 : 0;
    case simdjson::dom::element_type::NULL_VALUE:
        return 1;
    }
    return 0;
}

void BM_SimdjsonParseWalk(benchmark::State& state)
{
    const QByteArray& packet = packet100k();
    const simdjson::padded_string padded(packet.constData(), size_t(packet.size()));
    simdjson::dom::parser parser;
    for (auto _ : state) {
        size_t n = 0;
        const double s = timed([&] {
            simdjson::dom::element doc = parser.parse(padded);
            n = walk(doc);
        });
        state.SetIterationTime(s);
        simdjsonBest.add(s);
        benchmark::DoNotOptimize(n);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * packet.size());
}
BENCHMARK(BM_SimdjsonParseWalk)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2);

void BM_EncodePacket(benchmark::State& state)
{
    zds::Table t("cdsReducaoZ");
    t.setFieldDefs(layouts::cdsReducaoZ());
    t.setData(packet100k());
    for (auto _ : state) {
        QByteArray out = t.data();
        benchmark::DoNotOptimize(out.size());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * packet100k().size());
}
BENCHMARK(BM_EncodePacket)->Unit(benchmark::kMillisecond);

void BM_TableMemory(benchmark::State& state)
{
    const QByteArray& packet = packet100k();
    for (auto _ : state) {
        zds::Table t("cdsReducaoZ");
        t.setFieldDefs(layouts::cdsReducaoZ());
        malloc_trim(0);
        const size_t before = mallinfo2().uordblks;
        t.setData(packet);
        const size_t after = mallinfo2().uordblks;
        tableBytes = after - before;
        tableReported = t.memoryUsage();
        packetBytes = size_t(packet.size());
    }
    state.counters["table_MB"] = double(tableBytes) / 1e6;
    state.counters["packet_MB"] = double(packetBytes) / 1e6;
}
BENCHMARK(BM_TableMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

zds::Table& millionRows()
{
    static zds::Table* t = [] {
        auto* table = new zds::Table("cdsReducaoZAux");
        table->setFieldDefs(layouts::cdsReducaoZAux());
        QByteArray big = bench::repeatedRows(packet100k(), 10);
        // Marks as users leave them, in no pattern: about a third marked, a third unmarked,
        // the rest still null as loaded.
        table->setData(big);
        table->disableControls();
        std::mt19937 rng(97100);
        for (table->first(); !table->eof(); table->next()) {
            const unsigned draw = rng() % 3;
            if (draw == 2)
                continue;
            table->edit();
            table->setValue("STMARCADO", draw == 0 ? "S" : "N");
            table->post();
        }
        table->mergeChangeLog();
        table->enableControls();
        return table;
    }();
    return *t;
}

void BM_Filter1M(benchmark::State& state)
{
    zds::Table& t = millionRows();
    t.setFilter(zel::data::filters::MarcadoAprovado);
    t.setFiltered(true);
    for (auto _ : state) {
        const double s = timed([&] { t.refilter(); });
        state.SetIterationTime(s);
        filterBest.add(s);
        benchmark::DoNotOptimize(t.recordCount());
    }
    state.counters["rows"] = t.recordCount();
    t.setFiltered(false);
}
BENCHMARK(BM_Filter1M)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1);

void BM_HandLoop1M(benchmark::State& state)
{
    zds::Table& t = millionRows();
    const zds::detail::Storage& st = zds::TableAccess::storage(t);
    const zds::detail::Column& mark = st.cols[size_t(zds::TableAccess::column(t, t.indexOf("STMARCADO")))];
    const zds::detail::Column& status = st.cols[size_t(zds::TableAccess::column(t, t.indexOf("IDSTATUS")))];
    std::vector<int32_t> rows;
    for (auto _ : state) {
        const double s = timed([&] {
            const uint32_t s = uint32_t(mark.dict.find(QStringLiteral("S")));
            const uint32_t a = uint32_t(status.dict.find(QStringLiteral("A")));
            const uint32_t e = uint32_t(status.dict.find(QStringLiteral("E")));
            rows.clear();
            rows.reserve(st.rows);
            const uint32_t* m = mark.ids.data();
            const uint32_t* x = status.ids.data();
            for (size_t r = 0; r < st.rows; ++r)
                if (m[r] == s && (x[r] == a || x[r] == e))
                    rows.push_back(int32_t(r));
        });
        state.SetIterationTime(s);
        loopBest.add(s);
        benchmark::DoNotOptimize(rows.data());
    }
    state.counters["rows"] = double(rows.size());
}
BENCHMARK(BM_HandLoop1M)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1);

void BM_MarkAll100k(benchmark::State& state)
{
    const QByteArray& packet = packet100k();
    for (auto _ : state) {
        zds::Table t("cdsReducaoZ");
        t.setFieldDefs(layouts::cdsReducaoZ());
        t.calcFields = layouts::calcVRGTREDZINI;
        t.setData(packet);
        const double s = timed([&] {
            t.disableControls();
            for (t.first(); !t.eof(); t.next()) {
                t.edit();
                t.setValue(QStringLiteral("STMARCADO"), QStringLiteral("S"));
                t.post();
            }
            t.first();
            t.enableControls();
        });
        state.SetIterationTime(s);
        markBest.add(s);
        markedChanges = size_t(t.changeCount());
    }
}
BENCHMARK(BM_MarkAll100k)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void goal(const char* name, double figure, const char* unit, const char* op, double target, bool met)
{
    std::printf("goal %s: %.3g %s (target %s %g) %s\n", name, figure, unit, op, target, met ? "met" : "missed");
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::fflush(stdout);
    if (std::isfinite(decodeBest.seconds) && std::isfinite(simdjsonBest.seconds)) {
        const double ratio = decodeBest.seconds / simdjsonBest.seconds;
        std::printf("decode %.1f ms, simdjson parse+walk %.1f ms, packet %.1f MB\n", decodeBest.seconds * 1e3,
                    simdjsonBest.seconds * 1e3, double(packet100k().size()) / 1e6);
        goal("packet-decode-vs-simdjson", ratio, "x", "<=", 3, ratio <= 3);
    }
    if (packetBytes > 0) {
        const double ratio = double(tableBytes) / double(packetBytes);
        std::printf("table heap %.1f MB (memoryUsage %.1f MB), packet %.1f MB\n", double(tableBytes) / 1e6,
                    double(tableReported) / 1e6, double(packetBytes) / 1e6);
        goal("table-memory-vs-packet", ratio, "x", "<=", 1, ratio <= 1);
    }
    if (std::isfinite(filterBest.seconds) && std::isfinite(loopBest.seconds)) {
        const double ratio = filterBest.seconds / loopBest.seconds;
        std::printf("filter %.2f ms, hand loop %.2f ms over 1,000,000 rows\n", filterBest.seconds * 1e3,
                    loopBest.seconds * 1e3);
        goal("filter-vs-loop", ratio, "x", "<=", 2, ratio <= 2);
    }
    if (std::isfinite(markBest.seconds)) {
        const double ms = markBest.seconds * 1e3;
        const bool logged = markedChanges == 100000;
        std::printf("mark all: %.1f ms, change log holds %zu changes\n", ms, markedChanges);
        goal("mark-all-100k", ms, "ms", "<", 100, ms < 100 && logged);
    }
    return 0;
}
