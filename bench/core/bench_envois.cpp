// The parcel list over 100,000 parcels: (a) one keystroke in the search field, from the
// text to the kept rows, as an extending keystroke and as a fresh search; (b) a new list
// published to the model; (c) one screenful of cards painted; (d) the link sheet of a
// trip carrying 5,000 of them, rows and PDF. Each is printed beside one plain pass over
// the list, measured in the same run.
#include "documents/fiche_liaison_pdf.h"
#include "screens/colis/liste_envois.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QStyleOptionViewItem>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>

namespace {

constexpr int kParcels = 100'000;
constexpr int kOnTrip = 5'000;
constexpr qint64 kTrip = 77;
std::map<std::string, double> seconds;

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

template <class F> void timed(benchmark::State &state, const char *name, F &&body) {
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) body();
    seconds[name] = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / double(state.iterations());
}

// Touches each parcel's status once: the least any filter must do.
void BM_OnePass(benchmark::State &state) {
    const QList<Colis> &l = parcels();
    timed(state, "pass", [&] {
        int n = 0;
        for (const Colis &c : l) n += c.statut && c.statut->size() == 6;
        benchmark::DoNotOptimize(n);
    });
}

// A keystroke that extends the search: only the rows still kept are read.
void BM_KeystrokeExtends(benchmark::State &state) {
    ColisListModel model;
    model.setRecords(parcels());
    int i = 0;
    double total = 0;
    for (auto _ : state) {
        model.setQuery(0, QStringLiteral("0"));
        const auto t0 = std::chrono::steady_clock::now();
        model.setQuery(0, QStringLiteral("0") + QChar(u'0' + i++ % 10));
        benchmark::DoNotOptimize(model.rowCount());
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(s);
        total += s;
    }
    seconds["keystroke"] = total / double(state.iterations());
}

// A fresh search (the first letter, or text changed in the middle): the chip's parcels.
void BM_KeystrokeFresh(benchmark::State &state) {
    ColisListModel model;
    model.setRecords(parcels());
    const QString needles[] = {QStringLiteral("12"), QStringLiteral("ovr-1"), QStringLiteral("999")};
    int i = 0;
    timed(state, "fresh", [&] {
        model.setQuery(0, needles[i++ % 3]);
        benchmark::DoNotOptimize(model.rowCount());
    });
}

void BM_Publish(benchmark::State &state) {
    ColisListModel model;
    model.setQuery(1, QString());
    timed(state, "publish", [&] {
        model.setRecords(parcels());
        benchmark::DoNotOptimize(model.rowCount());
    });
}

void BM_PaintScreenful(benchmark::State &state) {
    ColisListModel model;
    model.setRecords(parcels());
    ColisCardDelegate delegate(&model);
    delegate.setCanDispatch(true);
    QImage image(460, 820, QImage::Format_ARGB32_Premultiplied);
    QStyleOptionViewItem option;
    const int h = delegate.sizeHint(option, model.index(0)).height();
    timed(state, "paint", [&] {
        QPainter p(&image);
        for (int row = 0, y = 0; y < image.height(); ++row, y += h) {
            option.rect = QRect(0, y, image.width(), h);
            delegate.paint(&p, option, model.index(row));
        }
    });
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

BENCHMARK(BM_OnePass)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_KeystrokeExtends)->Unit(benchmark::kMillisecond)->MinTime(0.5)->UseManualTime();
BENCHMARK(BM_KeystrokeFresh)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_Publish)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_PaintScreenful)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_LinkSheetRows)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_LinkSheetPdf)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const double pass = seconds["pass"];
    auto line = [&](const char *what, const char *key, double goalMs) {
        const double s = seconds[key];
        std::printf("%-44s %8.3f ms (goal < %g ms)  ratio to one pass %.2f\n", what, s * 1e3, goalMs,
                    pass > 0 ? s / pass : 0.0);
    };
    std::printf("parcel list over %d parcels, one pass over the list: %.3f ms\n", kParcels, pass * 1e3);
    line("(a) keystroke extending the search", "keystroke", 2);
    line("(a) fresh search over the chip's parcels", "fresh", 2);
    line("(b) new list published to the model", "publish", 30);
    line("(c) one screenful of cards painted", "paint", 4);
    line("(d) link sheet rows, 5,000 of 100,000", "rows", 300);
    line("(d) link sheet rows and PDF", "pdf", 300);
    return 0;
}
