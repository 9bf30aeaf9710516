// The ticket list over 200,000 tickets: choosing a trip and listing its tickets, as the
// list screen does it (rows from the index built when the list arrives), beside one
// plain pass over the list, a refilter of the whole list and the index building.
#include "figures/ticket_lists.h"
#include "platform/widgets/record_list.h"
#include "screens/voyage/ticket_rows.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

namespace {

const int kTickets = qEnvironmentVariableIntValue("BENCH_TICKETS") > 0
                         ? qEnvironmentVariableIntValue("BENCH_TICKETS")
                         : 200'000;
constexpr int kTrips = 4000;

double passSeconds = 0, chooseSeconds = 0, refilterSeconds = 0, indexSeconds = 0;

Citie city(qint64 id, const char *name) {
    Citie c;
    c.id = id;
    c.name = QString::fromUtf8(name);
    return c;
}

const QList<Trip> &trips() {
    static const QList<Trip> list = [] {
        const char *names[] = {"Abidjan", "Bouaké", "Yamoussoukro", "San-Pédro", "Korhogo"};
        QList<Trip> l;
        l.reserve(kTrips);
        for (int i = 0; i < kTrips; ++i) {
            Trip t;
            t.id = 1000 + i;
            t.driver = QStringLiteral("Chauffeur %1").arg(i % 40);
            t.departureDate = QDate(2026, 1, 1).addDays(i / 12).toString("dd/MM/yyyy");
            Bus b;
            b.id = 1 + i % 30;
            b.registrationNo = QStringLiteral("AB-%1-CI").arg(5000 + i % 30);
            b.model = QStringLiteral("Coaster");
            t.bus = b;
            RouteVoyage r;
            r.id = 1 + i % 8;
            r.name = QStringLiteral("Abidjan - %1").arg(QString::fromUtf8(names[1 + i % 4]));
            r.depart = city(1, names[0]);
            r.destination = city(2 + i % 4, names[1 + i % 4]);
            t.route = r;
            Schedule s;
            s.id = 1 + i % 12;
            s.departureTime = QStringLiteral("%1:00").arg(6 + i % 12, 2, 10, QChar('0'));
            t.schedule = s;
            l.append(t);
        }
        return l;
    }();
    return list;
}

// Tickets sold over the days in the order of sale, so a trip's tickets are spread
// through the list; one in ten moved or cancelled.
const QList<TicketVoyage> &tickets() {
    static const QList<TicketVoyage> list = [] {
        std::mt19937 rng(11);
        QList<TicketVoyage> l;
        l.reserve(kTickets);
        for (int i = 0; i < kTickets; ++i) {
            TicketVoyage t;
            t.id = i + 1;
            t.seatNumber = QStringLiteral("%1").arg(1 + i % 50, 2, 10, QChar('0'));
            t.price = QStringLiteral("7000.0");
            t.statut = i % 10 == 3   ? QStringLiteral("reported")
                       : i % 10 == 7 ? QStringLiteral("canceled")
                                     : QStringLiteral("paid");
            Clients c;
            c.id = i;
            c.name = QStringLiteral("Voyageur %1").arg(i);
            c.phoneNumber = QStringLiteral("07%1").arg(i, 8, 10, QChar('0'));
            t.customer = c;
            // Sales move forward through the trips with some spread.
            const int trip =
                std::min(kTrips - 1, int(qint64(i) * kTrips / kTickets) + int(rng() % 24));
            t.trip = trips().at(trip);
            RouteStop from, to;
            from.id = 1;
            from.ville = city(1, "Abidjan");
            to.id = 2 + i % 4;
            to.ville = city(2 + i % 4, "Bouaké");
            t.fromStop = from;
            t.toStop = to;
            l.append(t);
        }
        return l;
    }();
    return list;
}

qint64 tripId(int k) {
    return 1000 + (qint64(k) * 7919) % kTrips;
}

// Reads each ticket's trip and status once: the least a filter over the list must do.
void BM_OnePass(benchmark::State &state) {
    const QList<TicketVoyage> &l = tickets();
    const auto t0 = std::chrono::steady_clock::now();
    int k = 0;
    for (auto _ : state) {
        const qint64 wanted = tripId(k++);
        int n = 0;
        for (const TicketVoyage &t : l)
            n += (t.trip && t.trip->id == wanted && t.statut) ? 1 : 0;
        benchmark::DoNotOptimize(n);
    }
    passSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() /
                  double(state.iterations());
}

// The screen: the trip chosen in the drop-down, then each of its rows read as painted.
void BM_ChooseTrip(benchmark::State &state) {
    TicketRowsModel model;
    model.setTickets(tickets());
    const auto t0 = std::chrono::steady_clock::now();
    int k = 0;
    qsizetype shown = 0;
    for (auto _ : state) {
        model.setTrip(tripId(k++));
        for (int row = 0, n = model.rowCount(); row < n; ++row)
            shown += TicketRowDelegate::titleOf(model.ticket(row)).size();
    }
    benchmark::DoNotOptimize(shown);
    chooseSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() /
                    double(state.iterations());
    state.counters["rows"] = double(model.rowCount());
}

// What the list would cost without the index: the whole list refiltered per choice.
void BM_Refilter(benchmark::State &state) {
    RecordListModel<TicketVoyage> model;
    model.setRecords(tickets());
    const auto t0 = std::chrono::steady_clock::now();
    int k = 0;
    for (auto _ : state) {
        const qint64 wanted = tripId(k++);
        model.setFilter([wanted](const TicketVoyage &t) {
            return t.trip && t.trip->id == wanted && isListedTicket(t);
        });
        benchmark::DoNotOptimize(model.rowCount());
    }
    refilterSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() /
                      double(state.iterations());
}

// Paid once per load of the list.
void BM_BuildIndex(benchmark::State &state) {
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        TicketRowsModel model;
        model.setTickets(tickets());
        benchmark::DoNotOptimize(model.rowCount());
    }
    indexSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() /
                   double(state.iterations());
}

BENCHMARK(BM_OnePass)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ChooseTrip)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(BM_Refilter)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_BuildIndex)->Unit(benchmark::kMillisecond)->MinTime(1.0);

} // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    tickets();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (passSeconds > 0)
        std::printf("%d tickets, %d trips. One pass %.2f ms. Choosing a trip and listing its "
                    "tickets %.3f ms: %.3fx the pass (goal under 2 ms). Refiltering the whole "
                    "list instead %.2f ms: %.2fx. Index built once per load %.2f ms: %.2fx.\n",
                    kTickets, kTrips, passSeconds * 1e3, chooseSeconds * 1e3,
                    chooseSeconds / passSeconds, refilterSeconds * 1e3,
                    refilterSeconds / passSeconds, indexSeconds * 1e3, indexSeconds / passSeconds);
    return 0;
}
