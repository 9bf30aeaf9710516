// Client search by telephone over 50,000 clients, as the registration form runs it: the
// list model refiltered with the typed text. Printed beside one plain pass over the list.
#include "platform/widgets/record_list.h"
#include "screens/colis/home-colis/client_selector_sheet.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

namespace {

constexpr int kClients = 50000;
// Mean seconds per iteration, written by the two benchmarks and read by main once they have run.
// Each stays 0 when its benchmark is not selected.
double passSeconds = 0, searchSeconds = 0;

const QList<Clients> &clients() {
    // Built on the first call and kept, so both benchmarks work on the same records. The values
    // follow from the index alone, which makes the data the same in each run.
    static const QList<Clients> list = [] {
        QList<Clients> l;
        l.reserve(kClients);
        for (int i = 0; i < kClients; ++i) {
            Clients c;
            c.id = i + 1;
            c.name = QStringLiteral("Client %1 Nom").arg(i);
            // Ivorian mobile numbers: 07, 05 and 01 prefixes, some absent.
            if (i % 97 != 0)
                c.phoneNumber = QStringLiteral("0%1%2")
                                    .arg((i % 3) * 2 + 1)
                                    .arg(qint64(i) * 7919 % 100000000, 8, 10, QChar('0'));
            l.append(c);
        }
        return l;
    }();
    return list;
}

// Touches each client's telephone once: the least any search must do.
void BM_OnePass(benchmark::State &state) {
    // Taken before the clock starts, so building the list on first use is not counted.
    const QList<Clients> &l = clients();
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        qsizetype total = 0;
        for (const Clients &c : l)
            total += c.phoneNumber ? c.phoneNumber->size() : 0;
        // Keeps the compiler from dropping the sum, which nothing else reads.
        benchmark::DoNotOptimize(total);
    }
    // The library may run this function several times while it looks for an iteration count that
    // fills the minimum time; each run overwrites the mean, so the last one stands.
    passSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() /
                  double(state.iterations());
}

void BM_Search(benchmark::State &state) {
    RecordListModel<Clients> model;
    // Filled once, outside the timing: the loop measures the filter and not the loading.
    model.setRecords(clients());
    const QString needles[] = {QStringLiteral("900"), QStringLiteral("0712"),
                               QStringLiteral("55555")};
    int i = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        // The needles rotate in the order 900, 0712, 55555, so within a run each filter differs
        // from the one before it.
        model.setFilter(phoneContains(needles[i++ % 3]));
        benchmark::DoNotOptimize(model.rowCount());
    }
    searchSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() /
                    double(state.iterations());
}

BENCHMARK(BM_OnePass)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(BM_Search)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Printed after the benchmarks, which fill the two means: 0.0015 s shows as 1.500 ms. Without
    // a measured pass the ratio is given as 0.0 instead of dividing by zero. The goal is only
    // shown; missing it does not change the exit code.
    std::printf("client search over %d clients: %.3f ms per search (goal < 2 ms), one pass %.3f "
                "ms, ratio %.1f\n",
                kClients, searchSeconds * 1e3, passSeconds * 1e3,
                passSeconds > 0 ? searchSeconds / passSeconds : 0.0);
    return 0;
}
