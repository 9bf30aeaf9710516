// The arrivals list over 100,000 parcels: (a) one keystroke in the search field, from
// the text to the kept rows, extending and fresh; (b) a new list published to the model,
// grouped by section and trip; (c) one screenful of cards painted; (d) the day's
// arrival figures after a change of day, and their index built once per list. Each is
// printed beside one plain pass over the list, measured in the same run.
#include "figures/stats_figures.h"
#include "screens/colis/arrivages.h"

#include "list_bench.h"

namespace {

constexpr int kParcels = 100'000;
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
        const char *statuses[] = {"sent", "in_transit", "arrived", "in_transit", "partially_sent"};
        for (int i = 0; i < kParcels; ++i) {
            Colis c;
            c.id = i + 1;
            c.reference = QStringLiteral("OVR-%1").arg(100000 + i);
            c.statut = QString::fromLatin1(statuses[i % 5]);
            c.nombre = 1 + i % 5;
            c.envoye = c.nombre;
            c.tripId = 1000 + i % 600; // trips of a few weeks
            c.createdAt = QStringLiteral("2026-12-%1T%2:15:00.000000Z").arg(1 + i % 28, 2, 10, QChar('0')).arg(i % 24, 2, 10, QChar('0'));
            if (*c.statut == u"arrived") {
                c.arriveLe = QStringLiteral("2026-12-%1 %2:40:00").arg(1 + i % 28, 2, 10, QChar('0')).arg(i % 24, 2, 10, QChar('0'));
                c.recu = *c.nombre - (i % 7 == 0 ? 1 : 0);
                c.ecart = *c.nombre - *c.recu;
                c.enAttente = i % 11 == 0;
            }
            Clients s, r;
            s.name = QStringLiteral("Client Expéditeur %1").arg(i);
            s.phoneNumber = QStringLiteral("07%1").arg(qint64(i) * 7919 % 100000000, 8, 10, QChar('0'));
            r.name = QStringLiteral("Client Destinataire %1").arg(i);
            r.phoneNumber = QStringLiteral("05%1").arg(qint64(i) * 104729 % 100000000, 8, 10, QChar('0'));
            c.expediteur = s;
            c.destinataire = r;
            c.agenceDepart = sFrom;
            c.agenceDestination = sTo;
            l.append(c);
        }
        return l;
    }();
    return list;
}

void BM_DayIndex(benchmark::State &state) {
    timed(state, "index", [&] { benchmark::DoNotOptimize(stats::ArrivagesDayIndex(parcels()).list().size()); });
}

void BM_ChangeOfDay(benchmark::State &state) {
    const stats::ArrivagesDayIndex index(parcels());
    int d = 0;
    timed(state, "day", [&] { benchmark::DoNotOptimize(index.forDay(QDate(2026, 12, 1 + d++ % 28)).arrives); });
}

BENCHMARK(BM_DayIndex)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_ChangeOfDay)->Unit(benchmark::kMillisecond)->MinTime(0.5);

} // namespace

int main(int argc, char **argv) {
    return listbench::run(argc, argv, "arrivals list", kParcels, "the section's parcels",
        [] {
            listbench::registerListBenchmarks<ArrivagesListModel, ArrivageCardDelegate>(
                parcels, arrivages::EnTransit, arrivages::EnTransit);
        },
        [](const auto &line) {
            line("(d) day figures index, once per list", "index", 30);
            line("(d) change of day", "day", 2);
        });
}
