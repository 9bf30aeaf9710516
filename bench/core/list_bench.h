#pragma once
// What the benchmarks of a parcel list screen share: seconds per iteration kept by
// name, the four measures every such list takes (one plain pass, a keystroke that
// extends the search, a fresh search, a new list published, a screenful painted) and
// the report that prints each figure beside the plain pass of the same run.
#include "models/colis.h"

#include <QApplication>
#include <QImage>
#include <QList>
#include <QPainter>
#include <QStyleOptionViewItem>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>

namespace listbench {

inline std::map<std::string, double> seconds;

template <class F> void timed(benchmark::State &state, const char *name, F &&body) {
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) body();
    seconds[name] = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() /
                    double(state.iterations());
}

// Touches each parcel's status once: the least any filter or grouping must do.
inline void onePass(benchmark::State &state, const QList<Colis> &l) {
    timed(state, "pass", [&] {
        int n = 0;
        for (const Colis &c : l) n += c.statut && c.statut->size() == 7;
        benchmark::DoNotOptimize(n);
    });
}

// A keystroke that extends the search: only the rows still kept are read. Timed by hand
// so that the first letter, typed before each round, is left out.
template <class Model> void keystrokeExtends(benchmark::State &state, const QList<Colis> &l, int section) {
    Model model;
    model.setRecords(l);
    int i = 0;
    double total = 0;
    for (auto _ : state) {
        model.setQuery(section, QStringLiteral("0"));
        const auto t0 = std::chrono::steady_clock::now();
        model.setQuery(section, QStringLiteral("0") + QChar(u'0' + i++ % 10));
        benchmark::DoNotOptimize(model.rowCount());
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(s);
        total += s;
    }
    seconds["keystroke"] = total / double(state.iterations());
}

// A fresh search (the first letter, or text changed in the middle): the section's parcels.
template <class Model> void keystrokeFresh(benchmark::State &state, const QList<Colis> &l, int section) {
    Model model;
    model.setRecords(l);
    const QString needles[] = {QStringLiteral("12"), QStringLiteral("ovr-1"), QStringLiteral("999")};
    int i = 0;
    timed(state, "fresh", [&] {
        model.setQuery(section, needles[i++ % 3]);
        benchmark::DoNotOptimize(model.rowCount());
    });
}

template <class Model> void publish(benchmark::State &state, const QList<Colis> &l, int section) {
    Model model;
    model.setQuery(section, QString());
    timed(state, "publish", [&] {
        model.setRecords(l);
        benchmark::DoNotOptimize(model.rowCount());
    });
}

// One 460×820 screenful of the delegate's rows.
template <class Model, class Delegate> void paintScreenful(benchmark::State &state, const Model &model, Delegate &delegate) {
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

// Registers the five measures every parcel list takes, in the order they are reported.
template <class Model, class Delegate>
void registerListBenchmarks(const QList<Colis> &(*parcels)(), int section, int publishSection,
                            void (*setUp)(Delegate &) = nullptr) {
    using benchmark::kMillisecond;
    benchmark::RegisterBenchmark("BM_OnePass", [=](benchmark::State &s) { onePass(s, parcels()); })
        ->Unit(kMillisecond)->MinTime(0.5);
    benchmark::RegisterBenchmark("BM_KeystrokeExtends",
                                 [=](benchmark::State &s) { keystrokeExtends<Model>(s, parcels(), section); })
        ->Unit(kMillisecond)->MinTime(0.5)->UseManualTime();
    benchmark::RegisterBenchmark("BM_KeystrokeFresh",
                                 [=](benchmark::State &s) { keystrokeFresh<Model>(s, parcels(), section); })
        ->Unit(kMillisecond)->MinTime(0.5);
    benchmark::RegisterBenchmark("BM_Publish",
                                 [=](benchmark::State &s) { publish<Model>(s, parcels(), publishSection); })
        ->Unit(kMillisecond)->MinTime(0.5);
    benchmark::RegisterBenchmark("BM_PaintScreenful", [=](benchmark::State &s) {
        Model model;
        model.setRecords(parcels());
        Delegate delegate(&model);
        if (setUp) setUp(delegate);
        paintScreenful(s, model, delegate);
    })->Unit(kMillisecond)->MinTime(0.5);
}

// Registers (once the application exists) and runs the benchmarks under an offscreen
// application, then prints the plain pass, the five common measures and, through
// report, the list's own figures beside it. freshScope names what a fresh search reads.
template <class Register, class Report>
int run(int argc, char **argv, const char *what, int parcels, const char *freshScope, Register register_,
        Report report) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    register_();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const double pass = seconds["pass"];
    const auto line = [&](const char *label, const char *key, double goalMs) {
        const double s = seconds[key];
        std::printf("%-44s %8.3f ms (goal < %g ms)  ratio to one pass %.2f\n", label, s * 1e3, goalMs,
                    pass > 0 ? s / pass : 0.0);
    };
    std::printf("%s over %d parcels, one pass over the list: %.3f ms\n", what, parcels, pass * 1e3);
    line("(a) keystroke extending the search", "keystroke", 2);
    line((std::string("(a) fresh search over ") + freshScope).c_str(), "fresh", 2);
    line("(b) new list published to the model", "publish", 30);
    line("(c) one screenful of cards painted", "paint", 4);
    report(line);
    return 0;
}

} // namespace listbench
