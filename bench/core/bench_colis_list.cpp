// Reading the agency's parcel list: bytes to QList<Colis>, against a bare parse of the
// same bytes. Prints both, their ratio, MB/s and the memory held per parcel.
#include "models/colis.h"
#include "platform/allocator.h"

#include <benchmark/benchmark.h>

#include <QList>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

// Makes one synthetic JSON reply in memory and hands that same text to each measurement, so parse
// and record building are compared on identical input. The two benchmarks leave their averages in
// file-level variables, which main prints once they have run; memory is measured before them and
// an interleaved comparison closes the run. A positive BENCH_PROFILE_ROUNDS replaces all of this
// with repeated record building. BENCH_PARCELS sets the parcel count when positive; otherwise it
// is 100,000.
const int kParcels = qEnvironmentVariableIntValue("BENCH_PARCELS") > 0
                         ? qEnvironmentVariableIntValue("BENCH_PARCELS")
                         : 100'000;

std::string agency(int id, const char *name) {
    return "{\"id\":" + std::to_string(id) + ",\"societe_id\":1,\"name\":\"" + name +
           "\",\"city\":\"" + name +
           "\",\"address\":\"Boulevard de la République\",\"telephone\":\"+225 27 20 00 00 0" +
           std::to_string(id % 10) +
           "\",\"societe\":{\"id\":1,\"name\":\"Transports Élan\",\"description\":\"Colis et "
           "voyageurs\",\"address\":\"Plateau, Abidjan\",\"telephone\":\"+225 27 20 21 22 23\","
           "\"email\":\"contact@elan.ci\",\"logo\":\"/storage/logos/elan.png\",\"cachet\":null,"
           "\"note_colis\":\"Les colis non retirés après 30 jours ne sont plus garantis.\","
           "\"note_voyageur\":\"Présentez-vous 30 minutes avant le départ.\",\"is_activated\":1},"
           "\"citie\":{\"id\":" +
           std::to_string(id) + ",\"name\":\"" + name + "\"}}";
}

// Adding the id to 10,000,000 keeps eight digits after 07 up to id 89,999,999: id 199,999 gives
// 0710199999.
std::string client(int id) {
    return "{\"id\":" + std::to_string(id) + ",\"name\":\"Client Kouassi " + std::to_string(id) +
           "\",\"city\":\"Abidjan\",\"address\":null,\"telephone\":\"07" +
           std::to_string(10'000'000 + id) + "\"}";
}

// Made on the first call, then returned by reference: callers take it before starting a clock, so
// its making stays out of their figures. The fixed seed gives the same bytes on each run with the
// same parcel count.
const std::string &reply() {
    static const std::string text = [] {
        const char *cities[] = {"Abidjan", "Bouaké", "Yamoussoukro", "San-Pédro", "Korhogo"};
        std::mt19937 rng(7);
        std::string s = "{\"colis\":[";
        s.reserve(size_t(kParcels) * 2600);
        for (int i = 0; i < kParcels; ++i) {
            if (i) s += ',';
            const int dispatches = int(rng() % 4);
            // Sender and recipient take ids 2i and 2i + 1, so no client repeats. The destination
            // cycles through four agencies whose id and city move together: i = 5 gives id 3 and
            // Yamoussoukro.
            s += "{\"id\":" + std::to_string(i + 1) +
                 ",\"nature\":\"Carton\",\"contenu\":\"Vêtements et chaussures\",\"nombre\":5,"
                 "\"envoye\":" +
                 std::to_string(dispatches) + ",\"valeur\":" + std::to_string(15000 + i % 900) +
                 ",\"tarif\":2500.0,\"statut\":\"partially_sent\",\"created_at\":"
                 "\"2026-12-14T08:15:00.000000Z\",\"reference\":\"EL" +
                 std::to_string(100000 + i) + "\",\"expediteur\":" + client(2 * i) +
                 ",\"destinataire\":" + client(2 * i + 1) +
                 ",\"agence_depart\":" + agency(1, cities[0]) +
                 ",\"agence_destination\":" + agency(2 + i % 4, cities[1 + i % 4]) +
                 ",\"envoies\":[";
            for (int d = 0; d < dispatches; ++d) {
                if (d) s += ',';
                // With at most three dispatches a parcel, steps of 4 keep these ids distinct:
                // index 1 uses 4 to 6, index 2 starts at 8.
                s += "{\"id\":" + std::to_string(i * 4 + d) +
                     ",\"colis_id\":" + std::to_string(i + 1) +
                     ",\"user_id\":3,\"trip_id\":" + std::to_string(40 + d) +
                     ",\"numero\":" + std::to_string(d + 1) +
                     ",\"quantite_envoyee\":1,\"send_date\":\"14/12/2026\"}";
            }
            s += "]}";
        }
        s += "]}";
        return s;
    }();
    return text;
}

// The line holds padding, a number and a unit; stol skips the blanks and stops at the unit. Gives
// 0 where the file or the line is absent.
long rssKb() {
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

// Wall and process CPU seconds per run of each, for the closing summary.
double parseSeconds = 0, recordsSeconds = 0, recordsCpuSeconds = 0;

// This clock adds up the CPU time of all the process's threads, so it can advance faster than wall
// time when work runs in parallel.
double processCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

void BM_BareParse(benchmark::State &state) {
    const std::string &text = reply();
    simdjson::dom::parser parser;
    // The parser's buffers are sized by the first document: keep that out of the timing.
    if (parser.parse(text).error()) state.SkipWithError("parse failed");
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        simdjson::dom::element doc;
        if (parser.parse(text).get(doc)) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(doc);
    }
    // The library may call this function several times while it looks for a count that fills the
    // minimum time; the last call's average is the one that stays.
    parseSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() /
                   double(state.iterations());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

// Times parse and building together, so its figure divided by the bare parse's gives the cost of
// the whole read in parses.
void BM_ColisRecords(benchmark::State &state) {
    const std::string &text = reply();
    simdjson::dom::parser parser;
    // The parser's buffers are sized by the first document, and the heap grows to
    // hold the first list: keep both out of the timing, as for the bare parse.
    simdjson::dom::element first;
    if (parser.parse(text).get(first)) state.SkipWithError("parse failed");
    (void)json::replyList<Colis>(json::asObject(first), "colis");
    double wall = 0, cpu = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const double c0 = processCpuSeconds();
        // doc points into the parser's buffers, which the next parse reuses, so the list has to be
        // built within the same iteration.
        simdjson::dom::element doc;
        if (parser.parse(text).get(doc)) state.SkipWithError("parse failed");
        QList<Colis> list = json::replyList<Colis>(json::asObject(doc), "colis");
        benchmark::DoNotOptimize(list.data());
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        cpu += processCpuSeconds() - c0;
        // Freeing the previous list happens elsewhere in the application.
        state.PauseTiming();
        // The two sums are already closed here; the pause keeps the release out of the library's
        // own figure as well.
        list = {};
        state.ResumeTiming();
    }
    recordsSeconds = wall / double(state.iterations());
    recordsCpuSeconds = cpu / double(state.iterations());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
    state.counters["parcels"] = kParcels;
}

BENCHMARK(BM_BareParse)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ColisRecords)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(9)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

// Memory held by the records alone: RSS with the list built, the parser released.
void reportMemory() {
    const std::string &text = reply();
    // Read after reply(), so the text's own memory is in both readings and cancels out.
    const long before = rssKb();
    QList<Colis> list;
    {
        simdjson::dom::parser parser;
        list = json::replyList<Colis>(json::asObject(parser.parse(text).value()), "colis");
    }
    const long after = rssKb();
    // The growth is in kB, hence the 1024: 102,400 kB more for 100,000 parcels prints 1049 bytes.
    std::printf("reply: %.1f MB for %d parcels; records hold about %.0f bytes per parcel\n",
                double(text.size()) / 1e6, int(list.size()),
                double(after - before) * 1024.0 / double(list.size()));
}

// The machine's speed drifts between runs; rounds of one parse then one read,
// side by side, give a ratio that drifts less. Medians of each.
void interleaved(int rounds) {
    const std::string &text = reply();
    simdjson::dom::parser parser;
    if (parser.parse(text).error()) return;
    std::vector<double> parse, records;
    for (int i = 0; i < rounds; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        simdjson::dom::element doc;
        if (parser.parse(text).get(doc)) return;
        // One reading closes the parse and opens the building. The list is freed at the end of the
        // round, after t2, and counts in neither.
        const auto t1 = std::chrono::steady_clock::now();
        QList<Colis> list = json::replyList<Colis>(json::asObject(doc), "colis");
        benchmark::DoNotOptimize(list.data());
        const auto t2 = std::chrono::steady_clock::now();
        parse.push_back(std::chrono::duration<double>(t1 - t0).count());
        records.push_back(std::chrono::duration<double>(t2 - t1).count());
    }
    std::sort(parse.begin(), parse.end());
    std::sort(records.begin(), records.end());
    // Index 4 of nine sorted samples, so rounds must be at least 1. A parse of 100 ms and a
    // building of 150 ms print as 2.50x, the building coming on top of the parse.
    const double p = parse[parse.size() / 2], r = records[records.size() / 2];
    std::printf("interleaved, median of %d: parse %.1f ms, building the records %.1f ms more: "
                "%.2fx the parse\n",
                rounds, p * 1e3, r * 1e3, (p + r) / p);
}

// For a profiler: only the building, many times over one parse.
int profileBuilding(int rounds) {
    const std::string &text = reply();
    simdjson::dom::parser parser;
    simdjson::dom::element doc;
    // The parser has to outlive the loop below, because doc reads from its buffers. A failed parse
    // becomes exit code 1.
    if (parser.parse(text).get(doc)) return 1;
    for (int i = 0; i < rounds; ++i) {
        QList<Colis> list = json::replyList<Colis>(json::asObject(doc), "colis");
        benchmark::DoNotOptimize(list.data());
    }
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    // As the application does, before anything is allocated.
    platform::tuneAllocator();
    if (const int rounds = qEnvironmentVariableIntValue("BENCH_PROFILE_ROUNDS"); rounds > 0)
        return profileBuilding(rounds);
    benchmark::Initialize(&argc, argv);
    // Runs before the benchmarks: lists they had built and freed could leave resident pages for
    // this one to reuse, and the growth would read too small.
    reportMemory();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // A command-line filter can leave a benchmark out and its figure at 0, which must not reach
    // the divisions.
    if (parseSeconds > 0 && recordsSeconds > 0)
        std::printf("bare parse %.1f ms, records %.1f ms (%.1f ms of CPU): %.2fx the parse "
                    "(%.2fx in CPU), %.0f MB/s\n",
                    parseSeconds * 1e3, recordsSeconds * 1e3, recordsCpuSeconds * 1e3,
                    recordsSeconds / parseSeconds, recordsCpuSeconds / parseSeconds,
                    double(reply().size()) / 1e6 / recordsSeconds);
    interleaved(9);
    return 0;
}
