// Dataset benchmarks. Each ratio runs its two sides alternately (A, B, B, A, ...) and compares
// their medians, so noise from other work on the machine hits both alike:
//   packet-decode-vs-simdjson-ondemand  decode 100,000 closings vs simdjson's On-Demand API
//                              reading every value of the same bytes (texts unescaped, numbers
//                              parsed); packet-decode-vs-simdjson: its DOM parse + walk, for
//                              information beside it
//   table-footprint-vs-packet  the process's RSS grown by a load of 100,000 closings (what the
//                              user pays right after it) vs the packet's size, beside
//   table-memory-vs-packet     memory held by the loaded table (heap and mmapped chunks) and
//   table-memory-small         at 1,000 and 10,000 rows
//   filter-vs-simd-loop        "STMARCADO ='S'AND (IDSTATUS ='A' OR IDSTATUS='E')" over 1,000,000
//                              rows vs an AVX2 compare-and-movemask loop over the same one-byte
//                              columns (the rows found compared, not only their count);
//   filter-vs-loop             the best plain loop (branchless, a fresh result vector, as the
//                              filter makes), for information
//   mark-all-100k              edit, set STMARCADO, post every one of 100,000 rows
#include "Closings.h"

#include "layouts/FilterExpressions.h"
#include "layouts/Layouts.h"
#include "dataset/TableInternals.h"

#include "Goals.h"

#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <immintrin.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <utility>

namespace {

using Clock = std::chrono::steady_clock;
namespace layouts = zel::data::layouts;

const QByteArray& packet100k()
{
    static const QByteArray p = bench::closingsPacket(100000);
    return p;
}

template <class F>
double timed(F&& f)
{
    const auto t0 = Clock::now();
    f();
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Seconds per run of each side of a ratio, in the order they ran.
std::vector<double> decodeRuns, simdjsonRuns, ondemandRuns, filterRuns, loopRuns, simdRuns, markRuns;
size_t decodedValues = 0, ondemandValues = 0;
size_t markedChanges = 0;

struct MemoryFigure {
    int rows = 0;
    size_t table = 0, packet = 0, reported = 0;
};
std::vector<MemoryFigure> memoryFigures;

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

// Reads every value of the packet through simdjson's On-Demand API, as a decoder on it would:
// the field list, then each row's values by their type. Returns the count of values read.
size_t readOnDemand(simdjson::ondemand::parser& parser, const simdjson::padded_string& bytes)
{
    size_t n = 0, sink = 0;
    simdjson::ondemand::document doc = parser.iterate(bytes);
    for (auto member : doc.get_object()) {
        const std::string_view key = member.unescaped_key();
        if (key == "fields") {
            for (auto f : member.value().get_array())
                for (auto kv : f.get_object()) {
                    simdjson::ondemand::value v = kv.value();
                    if (v.type() == simdjson::ondemand::json_type::string)
                        sink += std::string_view(v.get_string()).size();
                    else
                        sink += size_t(double(v.get_double()));
                }
        } else if (key == "rows") {
            for (auto row : member.value().get_array())
                for (simdjson::ondemand::value v : row.get_array()) {
                    ++n;
                    switch (v.type()) {
                    case simdjson::ondemand::json_type::string: sink += std::string_view(v.get_string()).size(); break;
                    case simdjson::ondemand::json_type::number: sink += size_t(double(v.get_double()) != 0); break;
                    case simdjson::ondemand::json_type::boolean: sink += bool(v.get_bool()); break;
                    case simdjson::ondemand::json_type::null: sink += v.is_null(); break;
                    default: break;
                    }
                }
        }
    }
    benchmark::DoNotOptimize(sink);
    return n;
}

// Our decoder, simdjson On-Demand reading every value, and simdjson's DOM parse + walk of
// the same bytes, in turn (the order rotates).
void BM_DecodeVsSimdjson(benchmark::State& state)
{
    const QByteArray& packet = packet100k();
    const simdjson::padded_string padded(packet.constData(), size_t(packet.size()));
    simdjson::dom::parser parser;
    simdjson::ondemand::parser ondemand;
    auto decode = [&] {
        zds::Table t("cdsReducaoZ");
        t.setFieldDefs(layouts::cdsReducaoZ());
        decodeRuns.push_back(timed([&] { t.setData(packet); }));
        decodedValues = size_t(t.recordCount()) * zds::TableAccess::storage(t).cols.size();
        benchmark::DoNotOptimize(t.recordCount());
    };
    auto onDemand = [&] {
        size_t n = 0;
        ondemandRuns.push_back(timed([&] { n = readOnDemand(ondemand, padded); }));
        ondemandValues = n;
    };
    auto simd = [&] {
        size_t n = 0;
        simdjsonRuns.push_back(timed([&] {
            simdjson::dom::element doc = parser.parse(padded);
            n = walk(doc);
        }));
        benchmark::DoNotOptimize(n);
    };
    simd();   // the parsers' buffers are allocated once, as a reused parser keeps them
    onDemand();
    simdjsonRuns.clear();
    ondemandRuns.clear();
    int turn = 0;
    for (auto _ : state) {
        const std::function<void()> sides[] = {decode, onDemand, simd};
        for (int k = 0; k < 3; ++k)
            sides[(turn + k) % 3]();
        ++turn;
        state.SetIterationTime(decodeRuns.back() + simdjsonRuns.back() + ondemandRuns.back());
    }
    if (decodedValues != ondemandValues)
        state.SkipWithError("the decoder and On-Demand read a different count of values");
    state.counters["decode_ms"] = bench::median(decodeRuns) * 1e3;
    state.counters["simdjson_ms"] = bench::median(simdjsonRuns) * 1e3;
    state.counters["ondemand_ms"] = bench::median(ondemandRuns) * 1e3;
}
BENCHMARK(BM_DecodeVsSimdjson)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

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

// Everything malloc holds for the program: small blocks and the chunks it mmaps for large
// ones (a column of 100,000 cells is such a chunk).
size_t heldBytes()
{
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

// The process's resident set, in bytes.
size_t residentBytes()
{
    FILE* f = std::fopen("/proc/self/statm", "r");
    long pages = 0, resident = 0;
    if (f) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return size_t(resident) * size_t(sysconf(_SC_PAGESIZE));
}

struct Footprint {
    size_t rss = 0, held = 0, packet = 0;
};
std::vector<Footprint> footprints;

// What a load costs the user right after it: RSS grown by loading the 100,000 closings
// (nothing trimmed by the benchmark), beside what malloc says the table holds.
void BM_TableFootprint(benchmark::State& state)
{
    const QByteArray& packet = packet100k();
    for (auto _ : state) {
        malloc_trim(0);   // the previous run's table is gone: start from what the program holds
        const size_t rss = residentBytes(), held = heldBytes();
        auto t = std::make_unique<zds::Table>("cdsReducaoZ");
        t->setFieldDefs(layouts::cdsReducaoZ());
        t->setData(packet);
        footprints.push_back({residentBytes() - std::min(rss, residentBytes()), heldBytes() - held, size_t(packet.size())});
        benchmark::DoNotOptimize(t->recordCount());
    }
}
BENCHMARK(BM_TableFootprint)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_TableMemory(benchmark::State& state)
{
    const int rows = int(state.range(0));
    const QByteArray packet = rows == 100000 ? packet100k() : bench::closingsPacket(rows);
    MemoryFigure f;
    for (auto _ : state) {
        malloc_trim(0);
        const size_t before = heldBytes();
        {
            auto t = std::make_unique<zds::Table>("cdsReducaoZ");
            t->setFieldDefs(layouts::cdsReducaoZ());
            t->setData(packet);
            f.table = heldBytes() - before;
            f.reported = t->memoryUsage();
        }
        f.rows = rows;
        f.packet = size_t(packet.size());
    }
    memoryFigures.push_back(f);
    state.counters["table_MB"] = double(f.table) / 1e6;
    state.counters["packet_MB"] = double(f.packet) / 1e6;
}
BENCHMARK(BM_TableMemory)->Arg(1000)->Arg(10000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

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

// The compare-and-movemask loop over one-byte columns: 32 rows per step, the rows whose mark
// is s and whose status is a or e appended in order.
__attribute__((target("avx2"))) size_t simdRows(const uint8_t* m, const uint8_t* x, size_t rows, uint8_t s, uint8_t a,
                                                uint8_t e, int32_t* out)
{
    const __m256i vs = _mm256_set1_epi8(char(s)), va = _mm256_set1_epi8(char(a)), ve = _mm256_set1_epi8(char(e));
    size_t n = 0, r = 0;
    for (; r + 32 <= rows; r += 32) {
        const __m256i vm = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(m + r));
        const __m256i vx = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + r));
        const __m256i hit = _mm256_and_si256(_mm256_cmpeq_epi8(vm, vs),
                                             _mm256_or_si256(_mm256_cmpeq_epi8(vx, va), _mm256_cmpeq_epi8(vx, ve)));
        uint32_t bits = uint32_t(_mm256_movemask_epi8(hit));
        while (bits) {
            out[n++] = int32_t(r + size_t(__builtin_ctz(bits)));
            bits &= bits - 1;
        }
    }
    for (; r < rows; ++r) {
        out[n] = int32_t(r);
        n += size_t((m[r] == s) & ((x[r] == a) | (x[r] == e)));
    }
    return n;
}

// A result vector sized without zero-filling what the loop writes over anyway: the loops pay
// for the rows they find and nothing else, as the filter does.
template <class T> struct Uninitialised : std::allocator<T> {
    template <class U> struct rebind {
        using other = Uninitialised<U>;
    };
    template <class U> void construct(U* p) noexcept { ::new (static_cast<void*>(p)) U; }
    template <class U, class... A> void construct(U* p, A&&... a)
    {
        ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
    }
};
using FoundRows = std::vector<int32_t, Uninitialised<int32_t>>;

// The filter and the best plain loop over the same storage, alternately. The loop is
// branchless (marks fall in no pattern, so branches cannot be predicted) and fills a fresh
// vector, as the filter does.
void BM_FilterVsLoop1M(benchmark::State& state)
{
    zds::Table& t = millionRows();
    const zds::detail::Storage& st = zds::TableAccess::storage(t);
    const zds::detail::Column& mark = st.cols[size_t(zds::TableAccess::column(t, t.indexOf("STMARCADO")))];
    const zds::detail::Column& status = st.cols[size_t(zds::TableAccess::column(t, t.indexOf("IDSTATUS")))];
    t.setFilter(zel::data::filters::MarcadoAprovado);
    t.setFiltered(true);
    size_t loopRows = 0;
    FoundRows simdFound;
    auto simd = [&] {
        FoundRows rows;
        simdRuns.push_back(timed([&] {
            const uint32_t s = uint32_t(mark.dict.find(QStringLiteral("S")));
            const uint32_t a = uint32_t(status.dict.find(QStringLiteral("A")));
            const uint32_t e = uint32_t(status.dict.find(QStringLiteral("E")));
            rows.resize(st.rows);
            size_t n = 0;
            mark.ids.visit([&](const auto* m) {
                status.ids.visit([&](const auto* x) {
                    if constexpr (sizeof(*m) == 1 && sizeof(*x) == 1)
                        n = simdRows(m, x, st.rows, uint8_t(s), uint8_t(a), uint8_t(e), rows.data());
                });
            });
            rows.resize(n);
        }));
        simdFound.swap(rows);
    };
    auto filter = [&] {
        filterRuns.push_back(timed([&] { t.refilter(); }));
        benchmark::DoNotOptimize(t.recordCount());
    };
    auto loop = [&] {
        FoundRows rows;
        loopRuns.push_back(timed([&] {
            const uint32_t s = uint32_t(mark.dict.find(QStringLiteral("S")));
            const uint32_t a = uint32_t(status.dict.find(QStringLiteral("A")));
            const uint32_t e = uint32_t(status.dict.find(QStringLiteral("E")));
            rows.resize(st.rows);
            int32_t* out = rows.data();
            size_t n = 0;
            // the loop a programmer would write for the widths the columns have
            mark.ids.visit([&](const auto* m) {
                status.ids.visit([&](const auto* x) {
                    for (size_t r = 0; r < st.rows; ++r) {
                        out[n] = int32_t(r);
                        n += size_t((m[r] == s) & ((x[r] == a) | (x[r] == e)));
                    }
                });
            });
            rows.resize(n);
        }));
        loopRows = rows.size();
        benchmark::DoNotOptimize(rows.data());
    };
    int turn = 0;
    for (auto _ : state) {
        const std::function<void()> sides[] = {filter, simd, loop};
        for (int k = 0; k < 3; ++k)
            sides[(turn + k) % 3]();
        ++turn;
        state.SetIterationTime(filterRuns.back() + loopRuns.back() + simdRuns.back());
    }
    state.counters["rows"] = t.recordCount();
    state.counters["loop_rows"] = double(loopRows);
    if (size_t(t.recordCount()) != loopRows)
        state.SkipWithError("the filter and the loop disagree");
    const std::vector<int32_t>& visible = zds::TableAccess::visibleRows(t);
    if (!std::equal(visible.begin(), visible.end(), simdFound.begin(), simdFound.end()))
        state.SkipWithError("the filter and the AVX2 loop found other rows (or the columns are not one byte wide)");
    t.setFiltered(false);
}
BENCHMARK(BM_FilterVsLoop1M)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);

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
        markRuns.push_back(s);
        markedChanges = size_t(t.changeCount());
    }
}
BENCHMARK(BM_MarkAll100k)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::fflush(stdout);
    double load[3] = {0, 0, 0};
    getloadavg(load, 3);
    std::printf("load average %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    if (!decodeRuns.empty()) {
        const double d = bench::median(decodeRuns), j = bench::median(simdjsonRuns);
        std::printf("decode %.1f ms, simdjson parse+walk %.1f ms (medians of %zu alternate runs), packet %.1f MB\n",
                    d * 1e3, j * 1e3, decodeRuns.size(), double(packet100k().size()) / 1e6);
        const double o = bench::median(ondemandRuns);
        std::printf("simdjson On-Demand reading every value %.1f ms\n", o * 1e3);
        bench::goal("packet-decode-vs-simdjson-ondemand", d / o, "x", "<=", 1.3);
        bench::goal("packet-decode-vs-simdjson", d / j, "x", "<=", 1.5);
    }
    if (!footprints.empty()) {
        std::vector<double> rss, held;
        for (const Footprint& f : footprints) {
            rss.push_back(double(f.rss) / double(f.packet));
            held.push_back(double(f.held) / double(f.packet));
        }
        std::printf("a load of 100,000 closings: RSS grew %.2f x the packet (%.1f MB), the table holds %.2f x\n",
                    bench::median(rss), bench::median(rss) * double(packet100k().size()) / 1e6, bench::median(held));
        bench::goal("table-footprint-vs-packet", bench::median(rss), "x", "<=", 0.6);
    }
    double worstSmall = 0;
    for (const MemoryFigure& f : memoryFigures) {
        const double ratio = double(f.table) / double(f.packet);
        std::printf("table of %d rows: %.3f MB held (memoryUsage %.3f MB), packet %.3f MB: %.2f x\n", f.rows,
                    double(f.table) / 1e6, double(f.reported) / 1e6, double(f.packet) / 1e6, ratio);
        if (f.rows == 100000)
            bench::goal("table-memory-vs-packet", ratio, "x", "<=", 0.6);
        else
            worstSmall = std::max(worstSmall, ratio);
    }
    if (memoryFigures.size() > 1)
        bench::goal("table-memory-small", worstSmall, "x", "<=", 1);
    if (!filterRuns.empty()) {
        const double f = bench::median(filterRuns), l = bench::median(loopRuns);
        const double v = bench::median(simdRuns);
        std::printf("filter %.2f ms, AVX2 loop %.2f ms, branchless loop %.2f ms over 1,000,000 rows (medians of %zu runs in turn)\n",
                    f * 1e3, v * 1e3, l * 1e3, filterRuns.size());
        bench::goal("filter-vs-simd-loop", f / v, "x", "<=", 1.5);
        bench::goal("filter-vs-loop", f / l, "x", "<=", 1.2);
    }
    if (!markRuns.empty()) {
        const double ms = bench::median(markRuns) * 1e3;
        const bool logged = markedChanges == 100000;
        std::printf("mark all: %.1f ms, change log holds %zu changes\n", ms, markedChanges);
        bench::goal("mark-all-100k", logged ? ms : std::nan(""), "ms", "<", 100);
    }
    return 0;
}
