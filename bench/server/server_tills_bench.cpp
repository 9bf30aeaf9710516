// The manager's figures over a busy day: 20,000 payments on the ten tills of
// one agency. Times the totals of one till, and the agency's list of tills
// (GET /api/caisses/agence's reply, built), beside one plain pass over the
// same 20,000 payment rows measured in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <random>

#include <nlohmann/json.hpp>

#include "action_log.hpp"
#include "clock.hpp"
#include "import.hpp"
#include "store.hpp"
#include "tills.hpp"

using namespace ovra::server;
using nlohmann::json;

namespace {

constexpr int kTills = 10;
// Spread in turn over kTills, this gives each till 2,000 payments.
constexpr int kPayments = 20'000;
constexpr std::int64_t kNow = 1'800'000'000;

class Day {
public:
    Day() {
        std::random_device rd;
        // The random suffix gives each run its own directory, so two runs at once do not share a
        // database, and the destructor can delete the whole directory.
        dir_ = std::filesystem::temp_directory_path() /
               ("ovra-tills-bench-" + std::to_string(rd()));
        std::filesystem::create_directories(dir_);
        StoreOptions options;
        options.passwordCost = PasswordCost::Minimal;
        // The store's clock stands still at kNow, so the day's times, all set relative to kNow,
        // keep the same distance from "now" however long the run takes.
        options.clock = [] { return kNow; };
        store_ = std::make_unique<Store>((dir_ / "bench.db").string(), options);
        json users = json::array();
        users.push_back({{"username", "gerant"}, {"role", "manager"}, {"service", "tous"},
                         {"agency", "Adjamé"}});
        for (int i = 0; i < kTills; ++i)
            users.push_back({{"username", "caissier" + std::to_string(i)}, {"role", "agent"},
                             {"service", "tous"}, {"agency", "Adjamé"}});
        importCompany(*store_, {{"company", {{"name", "Bench Cars"}}},
                                {"agencies", {{{"name", "Adjamé"}, {"city", "Abidjan"}},
                                              {{"name", "Bouaké"}, {"city", "Bouaké"}}}},
                                {"users", users}});
        auto db = store_->db();
        {
            // The import assigns the ids, so they are read back here. The company id is reached
            // through the agency, since the query takes only agence_id from the user's row.
            auto &st = db->prepare("SELECT u.id, u.agence_id, a.societe_id FROM users u "
                                   "JOIN agences a ON a.id = u.agence_id WHERE u.username = ?");
            st.with("gerant");
            st.step();
            manager_.userId = st.i64(0);
            manager_.agenceId = st.i64(1);
            manager_.societeId = st.i64(2);
            st.reset();
        }
        // The caller is filled by hand instead of through a sign-in, so role, service and zone
        // must be set here for the calls that receive him.
        manager_.role = "manager";
        manager_.service = "tous";
        manager_.username = "gerant";
        manager_.zone = serverZone();

        // The day's tills, each opened in the morning; payments spread over them,
        // with awkward amounts, a quarter by mobile money, colis and voyage alike.
        std::mt19937 random(7);
        // All tills and payments go in through one write job, not one write per row, which keeps
        // the setup of 20,000 rows short.
        store_->write([&](Db &w) {
            std::vector<std::int64_t> users;
            // The pattern leaves the manager out, and the order by id fixes the pairing used
            // below: tills_[k] belongs to users[k].
            auto &u = w.prepare("SELECT id FROM users WHERE username LIKE 'caissier%' ORDER BY id");
            while (u.step())
                users.push_back(u.i64(0));
            u.reset();
            // The ids are collected and the read is reset before the first till is opened, so no
            // cursor on users is still open while rows are written.
            for (std::int64_t user : users)
                tills_.push_back(openTillFor(w, user, 2'000'000, kNow - 10 * 3600));
            auto &ins = w.prepare("INSERT INTO paiements(caisse_id, service, kind, montant, moyen, "
                                  "operateur, reference, at, user_id) VALUES (?, ?, 'vente', ?, ?, "
                                  "?, ?, ?, ?)");
            for (int i = 0; i < kPayments; ++i) {
                // True for i = 3, 7, 11 and so on, which is 5,000 of the 20,000. These are all
                // odd, so the mobile payments are colis ones on odd-numbered tills.
                const bool mobile = i % 4 == 3;
                // Amounts run from 100 * 500 = 50,000 to 100 * 20,499 + 99 = 2,049,999. The last
                // two digits vary too, so the sums are not round.
                const std::int64_t montant = 100 * (500 + random() % 20000) + random() % 100;
                // With ten tills, i % kTills and i % 2 have the same parity: even tills receive
                // voyage payments and odd tills colis. Payment 0 falls an hour after the opening
                // and each next one a second later, the last at kNow - 12,401, still before the
                // store's "now".
                ins.with(tills_[i % kTills], i % 2 ? "colis" : "voyage", montant,
                         mobile ? "mobile_money" : "especes",
                         mobile ? std::optional<std::string>("Wave") : std::nullopt,
                         mobile ? std::optional<std::string>("TX" + std::to_string(i))
                                : std::nullopt,
                         sqlTime(kNow - 9 * 3600 + i), users[i % kTills]);
                ins.run();
                ins.reset();
                expected_ += montant;
            }
            return Reply{};
        });
    }
    ~Day() {
        // The store must be closed before its files are deleted. Left to the member destructors,
        // it would close only after this body had run.
        store_.reset();
        std::filesystem::remove_all(dir_);
    }
    Store &store() { return *store_; }
    const Caller &manager() const { return manager_; }
    std::int64_t till() const { return tills_.front(); }
    std::int64_t expected() const { return expected_; }

private:
    std::filesystem::path dir_;
    std::unique_ptr<Store> store_;
    Caller manager_;
    std::vector<std::int64_t> tills_;
    std::int64_t expected_ = 0;
};

// Built on the first call and then shared by the benchmarks, which only read it. Each calls it
// before its timed loop, so the setup is not measured, and the directory goes when the program
// exits normally.
Day &day() {
    static Day d;
    return d;
}

// Milliseconds per call of fn, over enough calls to pass 200 ms.
template <typename Fn> double msPerCall(Fn fn) {
    using Clock = std::chrono::steady_clock;
    int calls = 0;
    const auto start = Clock::now();
    Clock::duration spent{};
    // Both conditions must be met: a 30 ms call runs 7 times (210 ms), while a 100 ms call still
    // runs 5 times (500 ms). The division below therefore has at least 5 calls.
    while (spent < std::chrono::milliseconds(200) || calls < 5) {
        fn();
        ++calls;
        spent = Clock::now() - start;
    }
    return std::chrono::duration<double, std::milli>(spent).count() / calls;
}

std::int64_t plainPass(Db &db) {
    // Each row is stepped through and added up here, not by SUM in the database, so the baseline
    // includes the cost of fetching 20,000 rows.
    ReadTx read(db);
    auto &st = db.prepare("SELECT montant FROM paiements");
    std::int64_t sum = 0;
    while (st.step())
        sum += st.i64(0);
    st.reset();
    return sum;
}

void BM_AgencyTillsOfADay(benchmark::State &state) {
    Day &d = day();
    const Params none;
    std::string body;
    for (auto _ : state) {
        Reply r = agencyTills(d.store(), d.manager(), none);
        // The last reply is kept beyond the loop, for the check and the size counter below.
        body = std::move(r.body);
        benchmark::DoNotOptimize(body);
    }
    // The same run's figures, side by side.
    auto db = d.store().db();
    const double baseline = msPerCall([&] { benchmark::DoNotOptimize(plainPass(*db)); });
    const double list = msPerCall([&] {
        benchmark::DoNotOptimize(agencyTills(d.store(), d.manager(), none).body);
    });
    const double one = msPerCall([&] {
        benchmark::DoNotOptimize(tillReply(d.store(), d.manager(), d.till()).body);
    });
    const json reply = json::parse(body);
    // Guards against timing wrong work: the list must hold ten tills, and the stored amounts must
    // add up to the total kept while inserting.
    if (reply["caisses"].size() != kTills || plainPass(*db) != d.expected())
        state.SkipWithError("the day's figures do not add up");
    state.counters["baseline_plain_pass_ms"] = baseline;
    state.counters["agency_list_ms"] = list;
    state.counters["one_till_ms"] = one;
    // The ratio compares two figures of one run, so it depends less on the machine than the
    // milliseconds do: 6 ms against 2 ms gives 3.
    state.counters["list_vs_baseline"] = list / baseline;
    state.counters["reply_KB"] = static_cast<double>(body.size()) / 1e3;
}
BENCHMARK(BM_AgencyTillsOfADay)->Unit(benchmark::kMillisecond);

void BM_OneTillTotals(benchmark::State &state) {
    Day &d = day();
    for (auto _ : state)
        benchmark::DoNotOptimize(tillReply(d.store(), d.manager(), d.till()).body);
}
BENCHMARK(BM_OneTillTotals)->Unit(benchmark::kMillisecond);

void BM_PlainPassOverThePayments(benchmark::State &state) {
    Day &d = day();
    auto db = d.store().db();
    for (auto _ : state)
        benchmark::DoNotOptimize(plainPass(*db));
}
BENCHMARK(BM_PlainPassOverThePayments)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
