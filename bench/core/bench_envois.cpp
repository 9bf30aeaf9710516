// The parcel list over 100,000 parcels: (a) one keystroke in the search field, from the
// text to the kept rows, as an extending keystroke and as a fresh search; (b) a new list
// published to the model; (c) one screenful of cards painted; (d) the link sheet of a
// trip carrying 5,000 of them, rows and PDF. Each is printed beside one plain pass over
// the list, measured in the same run.
#include "documents/fiche_liaison_pdf.h"
#include "screens/colis/liste_envois.h"

#include "list_bench.h"

namespace {

constexpr int kParcels = 100'000;
constexpr int kOnTrip = 5'000;
constexpr qint64 kTrip = 77;
using listbench::timed;

const QList<Colis> &parcels() {
    static const QList<Colis> list = [] {
        QList<Colis> l;
        l.reserve(kParcels);
        Agence from, to;
        from.id = 1;
        from.name = QStringLiteral("Adjamé Gare");
        from.city = QStringLiteral("Abidjan");
        to.id = 5;
        to.name = QStringLiteral("Bouaké Centre");
        to.city = QStringLiteral("Bouaké");
        const Shared<Agence> sFrom(from), sTo(to);
        const char *statuses[] = {"record", "partially_sent", "sent", "delivered"};
        for (int i = 0; i < kParcels; ++i) {
            Colis c;
            c.id = i + 1;
            c.reference = QStringLiteral("OVR-%1").arg(100000 + i);
            c.statut = QString::fromLatin1(statuses[i % 4]);
            c.nombre = 1 + i % 5;
            c.nature = QStringLiteral("Carton");
            c.createdAt = QStringLiteral("2026-12-%1T%2:15:00.000000Z").arg(1 + i % 28, 2, 10, QChar('0')).arg(i % 24, 2, 10, QChar('0'));
            Clients s, r;
            s.name = QStringLiteral("Client Expéditeur %1").arg(i);
            s.phoneNumber = QStringLiteral("07%1").arg(qint64(i) * 7919 % 100000000, 8, 10, QChar('0'));
            r.name = QStringLiteral("Client Destinataire %1").arg(i);
            r.phoneNumber = QStringLiteral("05%1").arg(qint64(i) * 104729 % 100000000, 8, 10, QChar('0'));
            c.expediteur = s;
            c.destinataire = r;
            c.agenceDepart = sFrom;
            c.agenceDestination = sTo;
            ColisDepartPartiel e;
            e.tripId = i % (kParcels / kOnTrip) == 0 ? kTrip : 1000 + i % 97;
            e.quantiteEnvoyee = 1;
            c.envoies = {e};
            l.append(c);
        }
        return l;
    }();
    return list;
}

void BM_LinkSheetRows(benchmark::State &state) {
    Trip trip;
    trip.id = kTrip;
    timed(state, "rows", [&] { benchmark::DoNotOptimize(ficheLiaisonRows(parcels(), trip, std::nullopt).size()); });
}

void BM_LinkSheetPdf(benchmark::State &state) {
    FicheLiaisonInput in;
    in.trip.id = kTrip;
    in.trip.departureDate = QStringLiteral("15/12/2026");
    RouteVoyage route;
    route.name = QStringLiteral("Abidjan - Bouaké");
    in.trip.route = route;
    Bus bus;
    bus.registrationNo = QStringLiteral("AB-5002-CI");
    in.trip.bus = bus;
    in.colis = parcels();
    timed(state, "pdf", [&] { benchmark::DoNotOptimize(generateFicheLiaisonPdf(in)->size()); });
}

BENCHMARK(BM_LinkSheetRows)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_LinkSheetPdf)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv) {
    return listbench::run(argc, argv, "parcel list", kParcels, "the chip's parcels",
        [] {
            listbench::registerListBenchmarks<ColisListModel, ColisCardDelegate>(
                parcels, 0, 1, [](ColisCardDelegate &d) { d.setCanDispatch(true); });
        },
        [](const auto &line) {
            line("(d) link sheet rows, 5,000 of 100,000", "rows", 300);
            line("(d) link sheet rows and PDF", "pdf", 300);
        });
}
