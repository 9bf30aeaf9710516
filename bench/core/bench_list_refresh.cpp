// The agency's parcel list as the application holds it, against the ovra-server program
// on loopback over a database of 100,000 parcels: from the sign-in to the list held, a
// full reload of it, and a refresh of the unchanged list (one 304, nothing published).
// Each figure is printed beside the full reload measured in the same run, with the
// memory the application's process took for the list.
#include "models/api_response.h"
#include "models/colis.h"
#include "models/json.h"
#include "models/user.h"
#include "platform/preferences.h"
#include "providers/colis_provider.h"
#include "providers/provider_container.h"
#include "services/api_client.h"
#include "services/auth_service.h"
#include "services/base_service.h"

#include "accounts.hpp"
#include "bench_data.hpp"
#include "import.hpp"
#include "store.hpp"
#include "test_server.hpp"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <simdjson.h>
#include <zlib.h>

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QCoroTask>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

namespace {

const int kParcels = qEnvironmentVariableIntValue("BENCH_PARCELS") > 0
                         ? qEnvironmentVariableIntValue("BENCH_PARCELS")
                         : 100'000;
const QString kUser = QStringLiteral("bench");
const QString kPassword = QStringLiteral("bench-password");

// Resident memory of this process, in MB.
double residentMb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

double msSince(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// The database written once in this process, then served by the program as a company
// would run it; the application's side is all that runs here.
class Backend {
public:
    Backend() {
        const std::string file = (m_dir.path() + QStringLiteral("/bench.db")).toStdString();
        {
            ovra::server::StoreOptions options;
            options.passwordCost = ovra::server::PasswordCost::Minimal;
            ovra::server::Store store(file, options);
            const nlohmann::json company = {
                {"company", {{"name", "Bench Cars"}, {"note_colis", "Conditions de transport."}}},
                {"agencies",
                 {{{"name", "Abidjan Adjamé"}, {"city", "Abidjan"}},
                  {{"name", "Bouaké"}, {"city", "Bouaké"}}}},
                {"users",
                 {{{"username", kUser.toStdString()},
                   {"role", "agent"},
                   {"service", "colis"},
                   {"agency", "Abidjan Adjamé"}}}}};
            ovra::server::importCompany(store, company);
            ovra::server::setPassword(store, kUser.toStdString(), kPassword.toStdString());
            std::int64_t id = 0;
            {
                auto db = store.db();
                auto &agence = db->prepare("SELECT id FROM agences WHERE name = 'Abidjan Adjamé'");
                agence.step();
                id = agence.i64(0);
                agence.reset();
            }
            ovra::testsupport::fillParcels(store, id, kParcels);
        }
        m_server = std::make_unique<ovra::testsupport::TestServer>(
            std::vector<std::string>{"serve", "--db", file});
        if (!m_server->started()) throw std::runtime_error(m_server->failure());
        api::setBaseUrl(QString::fromStdString(m_server->baseUrl()));
        preferences::setDirectory(m_dir.path() + QStringLiteral("/session"));
    }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<ovra::testsupport::TestServer> m_server;
};

Backend &backend() {
    static Backend b;
    return b;
}

// Runs the event loop until the parcel holder holds data or an error (60 s at most).
bool waitForList(ColisNotifier &holder) {
    QEventLoop loop;
    QTimer::singleShot(60'000, &loop, &QEventLoop::quit);
    QObject::connect(&holder, &Holder::changed, &loop, [&] {
        if (!holder.value().isLoading()) loop.quit();
    });
    if (holder.value().isLoading()) loop.exec();
    return holder.value().hasData();
}

struct Figures {
    double signInMs = -1, fullMs = -1, unchangedMs = -1, listMb = 0;
    int unchangedPublications = -1;
    // Where a full load goes: the reply on the wire, its inflating, the JSON parse and
    // the records made of it; the rest of a full reload is the holder and the event loop.
    double transferMs = -1, inflateMs = -1, parseMs = -1, recordsMs = -1, wireMb = 0, plainMb = 0;
};
Figures figures;
std::unique_ptr<ProviderContainer> container;

// "Se connecter" to the list held: the sign-in, the session saved, the first full load.
void BM_SignInToList(benchmark::State &state) {
    backend();
    double total = 0, memory = 0;
    for (auto _ : state) {
        container.reset();
        api::forgetValidatedLists();
        const double before = residentMb();
        const auto t0 = std::chrono::steady_clock::now();
        container = std::make_unique<ProviderContainer>();
        const ApiResponse in = QCoro::waitFor(login(kUser, kPassword));
        if (!in.ok() || !in.token || !in.dataAs<User>() || !saveSignIn(*in.token, *in.dataAs<User>())) {
            state.SkipWithError("sign-in refused");
            return;
        }
        if (!waitForList(colisProvider()) || colisProvider().value().value()->size() != kParcels) {
            state.SkipWithError("parcel list not held");
            return;
        }
        total += msSince(t0);
        memory = residentMb() - before;
    }
    figures.signInMs = total / static_cast<double>(state.iterations());
    figures.listMb = memory;
    state.counters["list_MB"] = memory;
}
BENCHMARK(BM_SignInToList)->Unit(benchmark::kMillisecond)->Iterations(3);

// The baseline: the whole list read again by a holder that has none (no validator).
void BM_FullReload(benchmark::State &state) {
    backend();
    double total = 0;
    for (auto _ : state) {
        container.reset();
        api::forgetValidatedLists(); // no validator: the whole list travels
        container = std::make_unique<ProviderContainer>();
        const auto t0 = std::chrono::steady_clock::now();
        if (!waitForList(colisProvider())) {
            state.SkipWithError("parcel list not held");
            return;
        }
        total += msSince(t0);
    }
    figures.fullMs = total / static_cast<double>(state.iterations());
}
BENCHMARK(BM_FullReload)->Unit(benchmark::kMillisecond)->Iterations(3);

// A refresh of the list the holder already holds, nothing changed on the server.
void BM_UnchangedRefresh(benchmark::State &state) {
    backend();
    if (!container || !waitForList(colisProvider())) {
        state.SkipWithError("no list held");
        return;
    }
    int published = 0;
    QObject counting;
    QObject::connect(&colisProvider(), &Holder::changed, &counting, [&published] { ++published; });
    double total = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        QCoro::waitFor(colisProvider().getAllColis());
        total += msSince(t0);
    }
    if (!colisProvider().value().hasData()) state.SkipWithError("the list was lost");
    figures.unchangedMs = total / static_cast<double>(state.iterations());
    figures.unchangedPublications = published;
    state.counters["published"] = published;
}
BENCHMARK(BM_UnchangedRefresh)->Unit(benchmark::kMillisecond)->Iterations(20);

// Inflated as the application does it: the output grown by four times the input.
QByteArray inflated(const QByteArray &in) {
    z_stream z{};
    QByteArray out;
    if (inflateInit2(&z, 15 + 16) != Z_OK) return out;
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.constData()));
    z.avail_in = static_cast<uInt>(in.size());
    int rc = Z_OK;
    while (rc == Z_OK) {
        const qsizetype at = out.size();
        out.resize(at + std::max<qsizetype>(64 * 1024, in.size() * 4));
        z.next_out = reinterpret_cast<Bytef *>(out.data() + at);
        z.avail_out = static_cast<uInt>(out.size() - at);
        rc = inflate(&z, Z_NO_FLUSH);
        out.resize(out.size() - static_cast<qsizetype>(z.avail_out));
    }
    inflateEnd(&z);
    return rc == Z_STREAM_END ? out : QByteArray();
}

// The full load taken apart, step by step on this thread, with the requests the
// application sends (gzip accepted, no validator).
void BM_FullLoadSplit(benchmark::State &state) {
    backend();
    if (!container) {
        state.SkipWithError("not signed in");
        return;
    }
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(api::baseUrl() + QStringLiteral("/api/colis/agence")));
    request.setRawHeader("Accept", "application/json");
    request.setRawHeader("Authorization", "Bearer " + getToken().toUtf8());
    request.setRawHeader("Accept-Encoding", "gzip");
    double transfer = 0, inflate = 0, parse = 0, records = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        QNetworkReply *reply = network.get(request);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        const QByteArray wire = reply->readAll();
        const bool gzipped = reply->rawHeader("Content-Encoding") == "gzip";
        reply->deleteLater();
        transfer += msSince(t0);
        t0 = std::chrono::steady_clock::now();
        const QByteArray plain = gzipped ? inflated(wire) : wire;
        inflate += msSince(t0);
        // A new parser, as the application's reading thread has for a big reply.
        t0 = std::chrono::steady_clock::now();
        simdjson::dom::parser parser;
        simdjson::dom::element doc;
        if (parser.parse(plain.constData(), static_cast<size_t>(plain.size())).get(doc)) {
            state.SkipWithError("the reply does not parse");
            return;
        }
        parse += msSince(t0);
        t0 = std::chrono::steady_clock::now();
        const QList<Colis> list = json::replyList<Colis>(json::asObject(doc), "colis");
        records += msSince(t0);
        if (list.size() != kParcels) {
            state.SkipWithError("parcels missing");
            return;
        }
        figures.wireMb = static_cast<double>(wire.size()) / 1e6;
        figures.plainMb = static_cast<double>(plain.size()) / 1e6;
    }
    const auto n = static_cast<double>(state.iterations());
    figures.transferMs = transfer / n;
    figures.inflateMs = inflate / n;
    figures.parseMs = parse / n;
    figures.recordsMs = records / n;
    state.counters["wire_MB"] = figures.wireMb;
}
BENCHMARK(BM_FullLoadSplit)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (figures.fullMs > 0) {
        std::printf("\n%d parcels on loopback, the application's side:\n", kParcels);
        std::printf("  sign-in to list held   %8.1f ms   (goal under 1500 ms)\n", figures.signInMs);
        std::printf("  full reload (baseline) %8.1f ms\n", figures.fullMs);
        std::printf("  unchanged refresh      %8.1f ms   (goal under 20 ms; %.0fx the baseline's "
                    "speed), %d publication(s)\n",
                    figures.unchangedMs, figures.fullMs / figures.unchangedMs,
                    figures.unchangedPublications);
        std::printf("  memory taken by the list %6.0f MB   (goal: application under 200 MB)\n",
                    figures.listMb);
        if (figures.transferMs >= 0)
            std::printf("  a full load taken apart: transfer %.0f ms (%.1f MB on the wire), inflate "
                        "%.0f ms (%.1f MB), JSON parse %.0f ms, records %.0f ms; the rest of the "
                        "reload (holder, event loop) %.0f ms\n",
                        figures.transferMs, figures.wireMb, figures.inflateMs, figures.plainMb,
                        figures.parseMs, figures.recordsMs,
                        figures.fullMs - figures.transferMs - figures.inflateMs -
                            figures.parseMs - figures.recordsMs);
    }
    container.reset();
    return 0;
}
