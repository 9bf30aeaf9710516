// The statistics screen's figures over an agency's parcels and a company's tickets: the
// first computation after a list is published (day index + one day), a change of day,
// and the one-pass reading, against one plain pass over the same records touching the
// same fields. Prints each beside its goal: 20 ms for the first computation, 2 ms for a
// change of day.
#include "figures/stats_figures.h"
#include "models/colis.h"
#include "models/ticket.h"
#include "platform/allocator.h"

#include <benchmark/benchmark.h>

#include <QList>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

// Unset, non-numeric, zero and negative values all give the fallback, since Qt reads the first two
// as 0. The result is positive as long as the fallback is, and the code relies on that: the counts
// are divisors when records are spread over the days, and median needs at least one round.
int fromEnv(const char *name, int fallback) {
    const int v = qEnvironmentVariableIntValue(name);
    return v > 0 ? v : fallback;
}

const int kParcels = fromEnv("BENCH_PARCELS", 100'000);
const int kTickets = fromEnv("BENCH_TICKETS", 200'000);
constexpr int kDays = 30;
const QDate kFirstDay(2026, 11, 16);
// The last generated day, 15 December 2026. The newest records fall on it, and the check in main
// uses it.
const QDate kToday = kFirstDay.addDays(kDays - 1);
// The middle of the range, 1 December 2026, so a change of day moves between two days that both
// hold records.
const QDate kOtherDay = kFirstDay.addDays(kDays / 2);

// A city's position here is its identity: its JSON id is the position plus one. Parcels leave from
// entry 0 for entries 1 to 7, and ticket routes run from entry 0 to entries 1 to 6, so shortening
// the list means changing those ranges too.
const char *const kCities[] = {"Abidjan", "Bouaké", "Yamoussoukro", "San-Pédro",
                               "Korhogo", "Man",    "Daloa",        "Gagnoa"};

std::string two(int v) {
    return (v < 10 ? "0" : "") + std::to_string(v);
}

// Splits the second of the day by division: 86374 gives 86374 / 3600 = 23, 86374 / 60 % 60 = 59
// and 86374 % 60 = 34, so "T23:59:34.000000Z".
std::string iso(QDate d, int secondOfDay) {
    return std::to_string(d.year()) + "-" + two(d.month()) + "-" + two(d.day()) + "T" +
           two(secondOfDay / 3600) + ":" + two(secondOfDay / 60 % 60) + ":" +
           two(secondOfDay % 60) + ".000000Z";
}

// Departure dates use this day/month/year form, while creation stamps go through iso.
std::string dayFirst(QDate d) {
    return two(d.day()) + "/" + two(d.month()) + "/" + std::to_string(d.year());
}

std::string city(int id) {
    return "{\"id\":" + std::to_string(id + 1) + ",\"name\":\"" + kCities[id] + "\"}";
}

// The whole company object is repeated inside each agency, so a parcel, which carries two
// agencies, brings two copies for the parser to read.
std::string agency(int id) {
    return "{\"id\":" + std::to_string(id + 1) + ",\"societe_id\":1,\"name\":\"Gare de " +
           kCities[id] + "\",\"city\":\"" + kCities[id] +
           "\",\"address\":\"Boulevard de la République\",\"telephone\":\"+225 27 20 00 00 0" +
           std::to_string(id) +
           "\",\"societe\":{\"id\":1,\"name\":\"Transports Élan\",\"description\":\"Colis et "
           "voyageurs\",\"address\":\"Plateau, Abidjan\",\"telephone\":\"+225 27 20 21 22 23\","
           "\"email\":\"contact@elan.ci\",\"logo\":\"/storage/logos/elan.png\",\"cachet\":null,"
           "\"note_colis\":\"Les colis non retirés après 30 jours ne sont plus garantis.\","
           "\"note_voyageur\":\"Présentez-vous 30 minutes avant le départ.\",\"is_activated\":1},"
           "\"citie\":" +
           city(id) + "}";
}

// Adding ten million keeps the number after "07" at eight digits for ids below 90 million: id 42
// gives "0710000042".
std::string client(int id) {
    return "{\"id\":" + std::to_string(id) + ",\"name\":\"Client Kouassi " + std::to_string(id) +
           "\",\"city\":\"Abidjan\",\"address\":null,\"telephone\":\"07" +
           std::to_string(10'000'000 + id) + "\"}";
}

// Newest first, as the backend lists them; spread evenly over the days.
std::string parcelReply() {
    const char *statuses[] = {"record",     "record",  "partially_sent", "sent",    "sent",
                              "in_transit", "arrived", "delivered",      "canceled"};
    const char *fees[] = {"2500.0", "1500", "5000", "3500.5", "10000"};
    // A fixed seed repeats the same draws on each run, so timings of one build compare like with
    // like.
    std::mt19937 rng(11);
    std::string s = "{\"colis\":[";
    // The cast keeps the product out of int, which would overflow from about 826,000 parcels.
    // Reserving first spares repeated copies of a very large string while it grows.
    s.reserve(size_t(kParcels) * 2600);
    for (int i = 0; i < kParcels; ++i) {
        if (i) s += ',';
        // Seconds since the start of kFirstDay, falling as i rises. With 100,000 parcels, i = 0
        // gives 99999 * 2592000 / 100000 = 2591974: day 29, second 86374. The last parcel gives 0.
        // Multiplying before dividing keeps the spacing even, and the result stays below 30 days,
        // so no record falls after kToday.
        const long position = long(kParcels - 1 - i) * kDays * 86400 / kParcels;
        const QDate day = kFirstDay.addDays(position / 86400);
        // Ids rise while dates fall, so the lowest id is the newest parcel. Clients 2i and 2i + 1
        // give each parcel its own sender and recipient.
        s += "{\"id\":" + std::to_string(i + 1) +
             ",\"nature\":\"Carton\",\"contenu\":\"Vêtements et chaussures\",\"nombre\":" +
             std::to_string(1 + rng() % 6) +
             ",\"envoye\":0,\"valeur\":" + std::to_string(15000 + i % 900) +
             ",\"tarif\":" + fees[rng() % 5] + ",\"statut\":\"" + statuses[rng() % 9] +
             "\",\"created_at\":\"" + iso(day, int(position % 86400)) + "\",\"reference\":\"EL" +
             std::to_string(100000 + i) + "\",\"expediteur\":" + client(2 * i) +
             ",\"destinataire\":" + client(2 * i + 1) + ",\"agence_depart\":" + agency(0) +
             ",\"agence_destination\":" + agency(1 + int(rng() % 7)) + ",\"envoies\":[]}";
    }
    return s + "]}";
}

std::string route(int r) {
    std::string s = "{\"id\":" + std::to_string(r + 1) + ",\"name\":\"Abidjan - " + kCities[r + 1] +
                    "\",\"description\":null,\"depart\":" + city(0) +
                    ",\"destination\":" + city(r + 1) + ",\"arrets\":[";
    // The step is r / 2, which is 0 for routes 0 and 1; std::max lifts it to 1, without which the
    // loop would never end. Route 1 lists stops 0, 1, 2 and route 5 lists 0, 2, 4, 6.
    for (int k = 0; k <= r + 1; k += std::max(1, r / 2)) {
        if (k) s += ',';
        // Stop ids are 100 * r + k, the same numbering that ticketReply uses for from_stop and
        // to_stop.
        s += "{\"id\":" + std::to_string(100 * r + k) + ",\"ville\":" + city(k) + "}";
    }
    return s + "],\"horaires\":[{\"id\":1,\"departure_time\":\"07:00\",\"is_active\":1}]}";
}

// Sold over the days, each for a departure on the day of sale or up to three days later.
std::string ticketReply() {
    // Weights by repetition: about eight tickets in ten are paid, one reported and one canceled.
    const char *statuses[] = {"paid", "paid", "paid", "paid",     "paid",
                              "paid", "paid", "paid", "reported", "canceled"};
    const char *prices[] = {"5000", "7500.0", "10000", "3000"};
    const char *times[] = {"07:00", "13:00", "19:00"};
    std::mt19937 rng(13);
    std::string s = "{\"tickets\":[";
    s.reserve(size_t(kTickets) * 2200);
    for (int i = 0; i < kTickets; ++i) {
        if (i) s += ',';
        // Same spacing as for parcels: the first ticket is the newest and the last is sold at the
        // very start of kFirstDay.
        const long position = long(kTickets - 1 - i) * kDays * 86400 / kTickets;
        const QDate sold = kFirstDay.addDays(position / 86400);
        const QDate departure = sold.addDays(rng() % 4);
        const int r = int(rng() % 6), schedule = int(rng() % 3);
        // The trip id is built from departure day, route and schedule, so tickets sharing the
        // three share a trip. Julian day 2461361, route 2, schedule 1 give 61361 * 100 + 20 + 1 =
        // 6136121. Route and schedule each stay below 10, so their digits can't run into each
        // other.
        s += "{\"id\":" + std::to_string(i + 1) + ",\"agency_id\":" + std::to_string(1 + r % 3) +
             ",\"seat_number\":\"" + two(1 + int(rng() % 70)) +
             "\",\"price\":" + prices[rng() % 4] + ",\"previous_ticket_id\":null,\"statut\":\"" +
             statuses[rng() % 10] + "\",\"created_at\":\"" + iso(sold, int(position % 86400)) +
             "\",\"customer\":" + client(i) + ",\"trip\":{\"id\":" +
             std::to_string(int(departure.toJulianDay() % 100000) * 100 + r * 10 + schedule) +
             ",\"driver\":\"Traoré Moussa\",\"convoyor\":\"Koné Ali\",\"departure_date\":\"" +
             dayFirst(departure) + "\",\"departure_time\":\"" + times[schedule] +
             "\",\"statut\":\"scheduled\",\"created_at\":\"" + iso(sold, 0) +
             "\",\"bus\":{\"id\":" + std::to_string(r + 1) +
             ",\"registration_no\":\"AB-123-CI\",\"model\":\"Yutong ZK6122\",\"bus_number\":\"B" +
             std::to_string(r + 1) +
             "\",\"plate_number\":\"1234 AB 01\",\"capacity\":70,\"is_active\":1},\"route\":" +
             route(r) + ",\"schedule\":{\"id\":" + std::to_string(schedule + 1) +
             ",\"departure_time\":\"" + times[schedule] +
             "\",\"is_active\":1}},\"from_stop\":" + "{\"id\":" + std::to_string(100 * r) +
             ",\"ville\":" + city(0) + "},\"to_stop\":{\"id\":" + std::to_string(100 * r + r + 1) +
             ",\"ville\":" + city(r + 1) + "},\"ticket_actions\":[]}";
    }
    return s + "]}";
}

// The parsed tree lives in the parser, so the records must be built before this function returns.
// Text that doesn't parse makes value() throw.
template <class T> QList<T> read(const std::string &text, const char *key) {
    simdjson::dom::parser parser;
    return json::replyList<T>(json::asObject(parser.parse(text).value()), key);
}

// Built on the first call and kept until the program ends. A first call from inside a timed loop
// would charge generation and parsing to that measure, hence the early calls in main.
const QList<Colis> &parcels() {
    static const QList<Colis> list = read<Colis>(parcelReply(), "colis");
    return list;
}

const QList<TicketVoyage> &tickets() {
    static const QList<TicketVoyage> list = read<TicketVoyage>(ticketReply(), "tickets");
    return list;
}

// One pass over every record, touching what the figures read.
qint64 linearPass() {
    qint64 sum = 0;
    for (const Colis &c : parcels()) {
        sum += c.nombre.value_or(0) + c.tarif.size() + (c.statut ? c.statut->size() : 0);
        if (c.createdAt) sum += c.createdAt->size();
        if (c.agenceDestination && c.agenceDestination->name)
            sum += c.agenceDestination->name->size();
    }
    for (const TicketVoyage &t : tickets()) {
        sum += t.price.size() + (t.statut ? t.statut->size() : 0);
        if (t.trip && t.trip->departureDate) sum += t.trip->departureDate->size();
        if (t.toStop && t.toStop->ville && t.toStop->ville->name)
            sum += t.toStop->ville->name->size();
    }
    return sum;
}

struct Figures {
    stats::ColisStats colis;
    stats::TicketStats tickets;
};

// Both indexes are local, so each call builds them afresh and also destroys them before returning:
// the timings include that release. The shared indexes below would hide the building cost.
Figures firstComputation() {
    const stats::ColisDayIndex colis(parcels());
    const stats::TicketDayIndex voyages(tickets());
    return {colis.forDay(kToday), voyages.forDay(kToday)};
}

// Built from the static list, which is therefore complete first and destroyed after the index.
const stats::ColisDayIndex &colisIndex() {
    static const stats::ColisDayIndex index(parcels());
    return index;
}

const stats::TicketDayIndex &ticketIndex() {
    static const stats::TicketDayIndex index(tickets());
    return index;
}

Figures changeOfDay(QDate day) {
    return {colisIndex().forDay(day), ticketIndex().forDay(day)};
}

// Works from the lists without the day indexes, which makes it a separate computation for main to
// compare with changeOfDay.
Figures onePass(QDate day) {
    return {stats::calculerStatistiquesColis(parcels(), day),
            stats::calculerStatistiquesTickets(tickets(), day)};
}

void BM_LinearPass(benchmark::State &state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(linearPass());
}

void BM_FirstComputation(benchmark::State &state) {
    for (auto _ : state) {
        Figures f = firstComputation();
        benchmark::DoNotOptimize(f);
    }
}

// The flag flips before it is read, so a run starts with kOtherDay and then alternates; no two
// iterations in a row ask for the same day.
void BM_ChangeOfDay(benchmark::State &state) {
    bool other = false;
    for (auto _ : state) {
        Figures f = changeOfDay((other = !other) ? kOtherDay : kToday);
        benchmark::DoNotOptimize(f);
    }
}

void BM_OnePass(benchmark::State &state) {
    for (auto _ : state) {
        Figures f = onePass(kToday);
        benchmark::DoNotOptimize(f);
    }
}

BENCHMARK(BM_LinearPass)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_FirstComputation)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ChangeOfDay)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(BM_OnePass)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// The steady clock can't be set back during a measure. Whatever f creates locally is also
// destroyed inside the measured span.
template <class F> double seconds(F &&f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Takes a copy, so sorting leaves the caller's samples in order. An even count gives the upper of
// the two middle values: 4 samples give the third, 15 give the eighth. The vector must not be
// empty.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The machine's speed drifts: rounds of each, side by side, and medians. Each change of
// day comes after the other work of the round, as it would after a while on screen.
void summary(int rounds) {
    std::vector<double> linear, first, firstColis, firstTickets, change, changeColis, changeTickets;
    for (int i = 0; i < rounds; ++i) {
        // Even rounds ask for kOtherDay and odd ones for kToday, so each round changes the day of
        // the one before.
        const QDate day = i % 2 ? kToday : kOtherDay;
        linear.push_back(seconds([] { benchmark::DoNotOptimize(linearPass()); }));
        first.push_back(seconds([] {
            Figures f = firstComputation();
            benchmark::DoNotOptimize(f);
        }));
        change.push_back(seconds([day] {
            Figures f = changeOfDay(day);
            benchmark::DoNotOptimize(f);
        }));
        // Untimed: it walks both lists again, so the parcel index is built after the same work
        // that precedes the combined first computation.
        benchmark::DoNotOptimize(linearPass());
        firstColis.push_back(seconds([] {
            const stats::ColisDayIndex index(parcels());
            benchmark::DoNotOptimize(index.forDay(kToday));
        }));
        changeColis.push_back(
            seconds([day] { benchmark::DoNotOptimize(colisIndex().forDay(day)); }));
        // The same untimed walk before the ticket half, so that it doesn't follow directly on the
        // parcel work.
        benchmark::DoNotOptimize(linearPass());
        firstTickets.push_back(seconds([] {
            const stats::TicketDayIndex index(tickets());
            benchmark::DoNotOptimize(index.forDay(kToday));
        }));
        changeTickets.push_back(
            seconds([day] { benchmark::DoNotOptimize(ticketIndex().forDay(day)); }));
    }
    const double l = median(linear), f = median(first), c = median(change);
    // Computed again outside the timings, only to print how many pieces and paid tickets the two
    // days hold.
    const Figures today = changeOfDay(kToday), other = changeOfDay(kOtherDay);
    std::printf("%d parcels, %d tickets over %d days; %lld and %lld pieces, %lld and %lld "
                "tickets paid on the two days timed\n",
                int(parcels().size()), int(tickets().size()), kDays,
                static_cast<long long>(today.colis.totalColis()),
                static_cast<long long>(other.colis.totalColis()),
                static_cast<long long>(today.tickets.totalPaid),
                static_cast<long long>(other.tickets.totalPaid));
    std::printf("median of %d rounds: linear pass over both lists %.2f ms\n", rounds, l * 1e3);
    // The parcel and ticket medians come from their own measures, not from splitting the combined
    // one, so they need not add up to it.
    std::printf("first computation %.2f ms (goal 20 ms): %.2fx the linear pass; parcels %.2f ms, "
                "tickets %.2f ms\n",
                f * 1e3, f / l, median(firstColis) * 1e3, median(firstTickets) * 1e3);
    std::printf("change of day     %.3f ms (goal 2 ms): %.3fx the linear pass; parcels %.3f ms, "
                "tickets %.3f ms\n",
                c * 1e3, c / l, median(changeColis) * 1e3, median(changeTickets) * 1e3);
}

} // namespace

// Order matters here: the allocator is tuned before the large lists are allocated, the shared data
// is built before anything is timed, and the two computations are compared before their speeds
// are. The summary then takes its own measures, apart from those of the benchmark library.
int main(int argc, char **argv) {
    platform::tuneAllocator();
    // Removes the library's own flags from argv, such as a filter, which then choose the
    // benchmarks run below.
    benchmark::Initialize(&argc, argv);
    // Build the lists and indexes before any timing.
    (void)parcels();
    (void)tickets();
    (void)colisIndex();
    (void)ticketIndex();
    // Both computations agree before they are timed.
    const Figures a = changeOfDay(kToday), b = onePass(kToday);
    // A difference on kToday ends the program with status 1 before any figure is printed.
    if (!(a.colis == b.colis) || !(a.tickets == b.tickets)) {
        std::fprintf(stderr, "the day index and the one pass disagree\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Runs whatever benchmarks were selected, 15 rounds unless BENCH_ROUNDS gives another positive
    // number.
    summary(fromEnv("BENCH_ROUNDS", 15));
    return 0;
}
