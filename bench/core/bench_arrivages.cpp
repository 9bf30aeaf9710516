// The arrivals list over 100,000 parcels: (a) one keystroke in the search field, from
// the text to the kept rows, extending and fresh; (b) a new list published to the model,
// grouped by section and trip; (c) one screenful of cards painted; (d) the day's
// arrival figures after a change of day, and their index built once per list. Each is
// printed beside one plain pass over the list, measured in the same run.
#include "figures/stats_figures.h"
#include "screens/colis/arrivages.h"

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

template <class F> void timed(benchmark::State &state, const char *name, F &&body) {
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) body();
    seconds[name] = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / double(state.iterations());
}

// Touches each parcel's status once: the least any grouping must do.
void BM_OnePass(benchmark::State &state) {
    const QList<Colis> &l = parcels();
    timed(state, "pass", [&] {
        int n = 0;
        for (const Colis &c : l) n += c.statut && c.statut->size() == 7;
        benchmark::DoNotOptimize(n);
    });
}

void BM_KeystrokeExtends(benchmark::State &state) {
    ArrivagesListModel model;
    model.setRecords(parcels());
    int i = 0;
    double total = 0;
    for (auto _ : state) {
        model.setQuery(arrivages::EnTransit, QStringLiteral("0"));
        const auto t0 = std::chrono::steady_clock::now();
        model.setQuery(arrivages::EnTransit, QStringLiteral("0") + QChar(u'0' + i++ % 10));
        benchmark::DoNotOptimize(model.rowCount());
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(s);
        total += s;
    }
    seconds["keystroke"] = total / double(state.iterations());
}

void BM_KeystrokeFresh(benchmark::State &state) {
    ArrivagesListModel model;
    model.setRecords(parcels());
    const QString needles[] = {QStringLiteral("12"), QStringLiteral("ovr-1"), QStringLiteral("999")};
    int i = 0;
    timed(state, "fresh", [&] {
        model.setQuery(arrivages::EnTransit, needles[i++ % 3]);
        benchmark::DoNotOptimize(model.rowCount());
    });
}

void BM_Publish(benchmark::State &state) {
    ArrivagesListModel model;
    model.setQuery(arrivages::EnTransit, QString());
    timed(state, "publish", [&] {
        model.setRecords(parcels());
        benchmark::DoNotOptimize(model.rowCount());
    });
}

void BM_PaintScreenful(benchmark::State &state) {
    ArrivagesListModel model;
    model.setRecords(parcels());
    ArrivageCardDelegate delegate(&model);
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

void BM_DayIndex(benchmark::State &state) {
    timed(state, "index", [&] { benchmark::DoNotOptimize(stats::ArrivagesDayIndex(parcels()).list().size()); });
}

void BM_ChangeOfDay(benchmark::State &state) {
    const stats::ArrivagesDayIndex index(parcels());
    int d = 0;
    timed(state, "day", [&] { benchmark::DoNotOptimize(index.forDay(QDate(2026, 12, 1 + d++ % 28)).arrives); });
}

BENCHMARK(BM_OnePass)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_KeystrokeExtends)->Unit(benchmark::kMillisecond)->MinTime(0.5)->UseManualTime();
BENCHMARK(BM_KeystrokeFresh)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_Publish)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_PaintScreenful)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_DayIndex)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_ChangeOfDay)->Unit(benchmark::kMillisecond)->MinTime(0.5);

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
    std::printf("arrivals list over %d parcels, one pass over the list: %.3f ms\n", kParcels, pass * 1e3);
    line("(a) keystroke extending the search", "keystroke", 2);
    line("(a) fresh search over the section's parcels", "fresh", 2);
    line("(b) new list published to the model", "publish", 30);
    line("(c) one screenful of cards painted", "paint", 4);
    line("(d) day figures index, once per list", "index", 30);
    line("(d) change of day", "day", 2);
    return 0;
}
