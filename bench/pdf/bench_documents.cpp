// Time to build each document from records already in memory (the logo is at hand).
#include "fixtures.h"

#include "documents/fiche_liaison_pdf.h"
#include "documents/passenger_list_pdf.h"
#include "documents/pdf_impression.h"
#include "documents/pdf_numerique.h"
#include "documents/ticket_pdf.h"

#include <QGuiApplication>

#include <benchmark/benchmark.h>

namespace {

// The user is built on the first call and returned by reference afterwards, so the three receipt
// benchmarks share one object and the loops don't rebuild it each time.
const User &user() {
    static const User u = fx::user();
    return u;
}
// The logo gets the same treatment: one encoding for the whole process, with every receipt builder
// reading the same bytes.
const QByteArray &logo() {
    static const QByteArray l = fx::pngLogo(200, 120);
    return l;
}

Trip trip() {
    return fx::read<Trip>(
        R"({"id":7,"driver":"Moussa","convoyor":"Issa","departure_date":"05/03/2025",
      "bus":{"registration_no":"AB-123","model":"Yutong"},"route":{"name":"Abidjan-Bouake"},
      "schedule":{"departure_time":"07:30"}})");
}

void BM_PrintReceipt(benchmark::State &state) {
    const Colis c = fx::colis();
    for (auto _ : state)
        benchmark::DoNotOptimize(buildPrintPdf(c, user(), logo()));
}
BENCHMARK(BM_PrintReceipt)->Unit(benchmark::kMillisecond);

void BM_ShareReceipt(benchmark::State &state) {
    const Colis c = fx::colis();
    for (auto _ : state)
        benchmark::DoNotOptimize(buildSharePdf(c, user(), logo()));
}
BENCHMARK(BM_ShareReceipt)->Unit(benchmark::kMillisecond);

void BM_TicketReceipt(benchmark::State &state) {
    const TicketVoyage t = fx::read<TicketVoyage>(
        R"({"id":42,"customer":{"name":"Ama","telephone":"0700"},"to_stop":{"ville":{"name":"Bouake"}},
            "from_stop":{"ville":{"name":"Abidjan"}},
            "trip":{"id":7,"departure_date":"05/03/2025","schedule":{"departure_time":"07:30"}}})");
    for (auto _ : state)
        benchmark::DoNotOptimize(buildTicketPdf(t, user(), logo()));
}
BENCHMARK(BM_TicketReceipt)->Unit(benchmark::kMillisecond);

void BM_LinkSheet(benchmark::State &state) {
    FicheLiaisonInput in;
    in.trip = trip();
    for (int i = 0; i < state.range(0); ++i) {
        Colis c = fx::colis();
        // The number is zero-padded to five digits, so i = 42 gives COL-00042 and every parcel has
        // its own reference.
        c.reference = QStringLiteral("COL-%1").arg(i, 5, 10, QLatin1Char('0'));
        // One parcel a second from 08:00:00: i = 125 becomes 08:02:05. Minutes wrap at 60, so
        // times repeat from i = 3600 on while references stay distinct.
        c.createdAt = QStringLiteral("2025-03-01T08:%1:%2Z")
                          .arg((i / 60) % 60, 2, 10, QLatin1Char('0'))
                          .arg(i % 60, 2, 10, QLatin1Char('0'));
        ColisDepartPartiel d;
        // 7 is the id of the trip returned by trip(), which ties this partial shipment to the
        // sheet being generated.
        d.tripId = 7;
        d.quantiteEnvoyee = 2;
        c.envoies = {d};
        in.colis.push_back(c);
    }
    // All 5,000 parcels are ready before this loop, so only the document's generation is timed.
    for (auto _ : state)
        benchmark::DoNotOptimize(generateFicheLiaisonPdf(in));
}
BENCHMARK(BM_LinkSheet)->Arg(5000)->Unit(benchmark::kMillisecond);

void BM_PassengerList(benchmark::State &state) {
    QList<TicketVoyage> tickets;
    // Seventy copies of one ticket, parsed ahead of the timed loop; every row therefore has the
    // same text to lay out.
    for (int i = 0; i < 70; ++i)
        tickets << fx::read<TicketVoyage>(
            R"({"id":1,"customer":{"name":"Passager","telephone":"0700"},"to_stop":{"ville":{"name":"Bouake"}}})");
    const Trip t = trip();
    for (auto _ : state)
        benchmark::DoNotOptimize(generatePassengerListPdf(t, tickets, pdf::PageFormat::a4()));
}
BENCHMARK(BM_PassengerList)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    // Qt takes argc by reference and removes the options it recognises, so it comes before the
    // benchmark library parses the rest. The object must outlive every benchmark run below.
    QGuiApplication app(argc, argv); // image decoding
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
