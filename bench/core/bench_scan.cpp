// A scanner's burst over a big agency: 100,000 parcels and 200,000 tickets held, a code
// typed at scanner speed, and the time from its Enter key to the record's details shown
// and painted, beside one plain pass over the same list. The ticket's code is checked
// by a loopback server that answers at once, so its figure holds one local round trip.
#include "platform/widgets/scanner.h"
#include "platform/widgets/screen_stack.h"
#include "providers/colis_provider.h"
#include "providers/ticket_provider.h"
#include "screens/colis/details_envoi.h"
#include "screens/scan_open.h"
#include "screens/voyage/details_tickets.h"
#include "ui_support.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>

#include <QCoroTask>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <string>

namespace {

// Signs a test user in against a scripted local server, loads both lists through the application's
// providers, then replays scans as key events and times them until the details screen is painted.
// One Counter holds the window, the scanner and the loaded lists for the whole run, and the
// benchmarks reach it through a global pointer. Each leaves its average in a map keyed by name,
// from which main prints the scans beside the plain passes. The Counter must be complete before
// the benchmarks start.
const int kParcels = qEnvironmentVariableIntValue("BENCH_PARCELS") > 0 ? qEnvironmentVariableIntValue("BENCH_PARCELS")
                                                                        : 100'000;
const int kTickets = qEnvironmentVariableIntValue("BENCH_TICKETS") > 0 ? qEnvironmentVariableIntValue("BENCH_TICKETS")
                                                                        : 200'000;

std::map<std::string, double> seconds;

// Multiplying by 7919 modulo the prime 1,000,003 scatters neighbouring parcels while keeping the
// default 100,000 references distinct. The result is padded to nine base-36 digits, ten characters
// with the R: i = 1 gives R00000063Z. arg writes lower-case digits, hence toUpper.
QString reference(int i) { return QStringLiteral("R%1").arg(i * 7919 % 1'000'003, 9, 36, QLatin1Char('0')).toUpper(); }
// The id must stay the third part between dashes: the scripted server reads it back from there.
QString ticketCode(int id) { return QStringLiteral("OVRA-T-%1-ABCDEFGHJKMN").arg(id); }

// Each arg call fills all occurrences of the lowest remaining placeholder, so the calls must
// follow the numbering. The telephone pads the index to eight digits: 42 gives 0700000042.
QByteArray parcel(int i) {
    return QStringLiteral(R"({"id":%1,"reference":"%2","statut":"record","nombre":2,"nature":"Carton",)"
                          R"("valeur":"15000","tarif":"2500","created_at":"2026-03-01T08:00:00.000000Z",)"
                          R"("expediteur":{"id":%1,"name":"Expéditeur %1","telephone":"07%3"},)"
                          R"("destinataire":{"id":%1,"name":"Destinataire %1","telephone":"05%3"},)"
                          R"("agence_depart":{"id":1,"name":"Adjamé Gare","city":"Abidjan"},)"
                          R"("agence_destination":{"id":5,"name":"Bouaké Centre","city":"Bouaké"},"envoies":[]})")
        .arg(i + 1)
        .arg(reference(i))
        .arg(i, 8, 10, QLatin1Char('0'))
        .toUtf8();
}

QByteArray ticket(int id) {
    return QStringLiteral(R"({"id":%1,"agency_id":1,"seat_number":"%2","price":7000.0,"statut":"paid",)"
                          R"("created_at":"2026-03-01T08:00:00Z","customer":{"id":%1,"name":"Voyageur %1",)"
                          R"("telephone":"07%3"},"trip":{"id":%4,"departure_date":"01/03/2026",)"
                          R"("schedule":{"id":1,"departure_time":"06:00"},"route":{"id":1,"name":"Abidjan - Bouaké"},)"
                          R"("bus":{"id":1,"registration_no":"AB-5002-CI"}},"from_stop":{"id":1,"ville":{"id":1,"name":"Abidjan"}},)"
                          R"("to_stop":{"id":2,"ville":{"id":2,"name":"Bouaké"}},"embarque_le":null,)"
                          R"("code_billet":"%5","ticket_actions":[]})")
        .arg(id)
        .arg(1 + id % 50, 2, 10, QLatin1Char('0'))
        .arg(id, 8, 10, QLatin1Char('0'))
        .arg(1000 + id % 4000)
        .arg(ticketCode(id))
        .toUtf8();
}

// parcel() takes an index from 0 and adds 1 for the id, while ticket() takes the id itself, so
// tickets start at 1. Both lists then hold ids 1 to n.
QByteArray list(const char *key, int n, QByteArray (*one)(int)) {
    QByteArray out = QByteArray("{\"") + key + "\":[";
    for (int i = 0; i < n; ++i) {
        if (i) out += ',';
        out += one(i + (std::string_view(key) == "tickets" ? 1 : 0));
    }
    return out + "]}";
}

// Members are destroyed in reverse order, so the scanner goes before the window and stack in env.
// The field belongs to the screen pushed on the stack and is not freed here.
struct Counter {
    uitest::Env env;
    ScanListener scanner{50};
    QLineEdit *field = nullptr;
    double onTop = 0; // summed seconds until the details were on top, before painting

    Counter() {
        uitest::TestUser user;
        user.service = QStringLiteral("tous");
        env.signIn(user);
        const QByteArray colis = list("colis", kParcels, parcel);
        const QByteArray tickets = list("tickets", kTickets, ticket);
        const QByteArray me = uitest::userJson(user);
        // The bodies are captured by value because the handler is called after this constructor
        // has returned; QByteArray shares its data, so the big texts are not duplicated.
        env.server().setHandler([colis, tickets, me](const ScriptedServer::Request &r) {
            ScriptedServer::Reply rep;
            const QByteArray path = r.path.split('?').first();
            if (path == "/api/colis/agence") rep.body = colis;
            else if (path.startsWith("/api/tickets/") && r.method == "GET") rep.body = tickets;
            else if (path == "/api/tickets/scan") {
                // "OVRA-T-<id>-...": the ticket it names.
                const QByteArray code = QByteArray::fromPercentEncoding(r.body.mid(r.body.indexOf('=') + 1));
                // The text after the first = is decoded and split at the dashes:
                // OVRA-T-42-ABCDEFGHJKMN gives 42. The scan path also begins with /api/tickets/,
                // so only its method keeps it from getting the whole list.
                rep.body = "{\"message\":\"Billet reconnu.\",\"ticket\":" + ticket(code.split('-').value(2).toInt()) + "}";
            } else if (path.startsWith("/api/user")) rep.body = me;
            else rep.body = "{}";
            return rep;
        });
        QCoro::waitFor(colisProvider().getAllColis());
        QCoro::waitFor(ticketProvider().getAllTicketsVoyage());
        // A short or failed load would make the passes and scans look faster than they are, so the
        // run stops here.
        if (!colisProvider().value().hasData() || colisProvider().value().value()->size() != kParcels ||
            !ticketProvider().value().hasData() || ticketProvider().value().value()->size() != kTickets)
            throw std::runtime_error("the lists did not load");
        env.window().resize(1280, 800);
        env.window().show();
        auto *screen = new QWidget;
        field = new QLineEdit(screen);
        env.stack().push(screen);
        field->setFocus();
        // Installed on the application, the filter sees key events before whichever widget they
        // are sent to.
        qApp->installEventFilter(&scanner);
        QObject::connect(&scanner, &ScanListener::scanned, &env.stack(),
                         [this](const QString &code) { openScanned(&env.stack(), code); });
        QCoreApplication::processEvents();
    }

    // Seconds from the Enter key to the details of that kind on top, painted.
    template <class Details> double scan(const QString &code) {
        QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : field;
        for (QChar c : code) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(target, &press);
        }
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        // The clock starts after the characters are delivered, so only the Enter key and what
        // follows it are timed.
        const auto t0 = std::chrono::steady_clock::now();
        QApplication::sendEvent(target, &enter);
        while (!qobject_cast<Details *>(env.stack().top())) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        onTop += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        // repaint() paints before returning, where update() would only schedule it, so the next
        // reading includes the painting.
        env.window().repaint();
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        while (env.stack().screens().size() > 1) env.stack().pop();
        // With only the base screen left, the next scan cannot take these details for its own.
        // Pending events run before the field is emptied and focused again.
        QCoreApplication::processEvents();
        field->clear();
        field->setFocus();
        return s;
    }
};

Counter *counter = nullptr;

// once() returns its own seconds, and SetIterationTime passes them to the library: clearing up
// after a scan is not counted. Benchmarks using this must be registered with UseManualTime.
template <class F> void manual(benchmark::State &state, const char *name, F &&once) {
    double total = 0;
    for (auto _ : state) {
        const double s = once();
        state.SetIterationTime(s);
        total += s;
    }
    seconds[name] = total / double(state.iterations());
}

// Reads one field of each record, the cheapest visit a linear search could make. DoNotOptimize
// keeps the otherwise unused count, and so the loop, from being removed.
void BM_ParcelPass(benchmark::State &state) {
    const QList<Colis> &l = *colisProvider().value().value();
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        int n = 0;
        for (const Colis &c : l) n += c.reference && c.reference->size() == 10;
        benchmark::DoNotOptimize(n);
    }
    seconds["parcel pass"] =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / double(state.iterations());
}

void BM_TicketPass(benchmark::State &state) {
    const QList<TicketVoyage> &l = *ticketProvider().value().value();
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        qint64 n = 0;
        for (const TicketVoyage &t : l) n += t.id.value_or(0) & 1;
        benchmark::DoNotOptimize(n);
    }
    seconds["ticket pass"] =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / double(state.iterations());
}

// The fixed seed picks the same parcels on each run, indexes 99,000 to 99,999 by default. onTop is
// cleared first so that its average covers this benchmark's scans alone.
void BM_ScanParcel(benchmark::State &state) {
    std::mt19937 rng(5);
    counter->onTop = 0;
    manual(state, "parcel scan", [&] {
        // Scanners may send lower case; the last parcels are the worst place to be.
        const int i = kParcels - 1 - int(rng() % 1000);
        return counter->scan<DetailsEnvoiScreen>(reference(i).toLower());
    });
    seconds["parcel on top"] = counter->onTop / double(state.iterations());
}

// The draw is subtracted from kTickets because ids start at 1: by default it gives 199,001 to
// 200,000, all of them in the loaded list.
void BM_ScanTicket(benchmark::State &state) {
    std::mt19937 rng(6);
    counter->onTop = 0;
    manual(state, "ticket scan", [&] { return counter->scan<DetailsTicketsScreen>(ticketCode(kTickets - int(rng() % 1000))); });
    seconds["ticket on top"] = counter->onTop / double(state.iterations());
}

BENCHMARK(BM_ParcelPass)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_ScanParcel)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(40);
BENCHMARK(BM_TicketPass)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_ScanTicket)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(40);

} // namespace

int main(int argc, char **argv) {
    // Must precede QApplication, which picks its platform plugin when constructed. The offscreen
    // plugin needs no display; a value already set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Needs the QApplication for its widgets, and being declared after it, is destroyed first.
    // Loading the lists here keeps that time out of the benchmarks.
    Counter c;
    counter = &c;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The map holds seconds, hence the 1e3. A scan of 6 ms beside a pass of 2 ms prints 3.00x.
    std::printf("%d parcels, %d tickets held. From the scan's Enter to the details painted: parcel %.2f ms "
                "(one pass over the parcels %.2f ms: %.2fx), ticket %.2f ms with its code checked over "
                "loopback (one pass over the tickets %.2f ms: %.2fx). Goal: under 50 ms. Of these, details on "
                "top (before painting at 1280x800): parcel %.2f ms, ticket %.2f ms.\n",
                kParcels, kTickets, seconds["parcel scan"] * 1e3, seconds["parcel pass"] * 1e3,
                seconds["parcel scan"] / seconds["parcel pass"], seconds["ticket scan"] * 1e3,
                seconds["ticket pass"] * 1e3, seconds["ticket scan"] / seconds["ticket pass"],
                seconds["parcel on top"] * 1e3, seconds["ticket on top"] * 1e3);
    counter = nullptr;
    return 0;
}
