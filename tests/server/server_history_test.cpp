// A parcel's history is append-only and written with its change; the handover
// holds under many clerks at once; databases of the previous version migrate.
#include "journey_fixture.hpp"

#include <barrier>

#include "schema.hpp"

using namespace ovra::server;
using namespace ovra::server::testing;

namespace {

class HistoryTest : public JourneyTest {
protected:
    // Runs n handovers of one parcel at once, each on its own connection.
    std::vector<int> raceHandovers(int n, std::int64_t id, const std::string &code) {
        // Each thread writes only its own slot and the vector is read after the joins, so no lock
        // is needed.
        std::vector<int> statuses(n, 0);
        // The barrier opens once all n threads have arrived. Clients and bodies are built before
        // it, so that the requests themselves overlap.
        std::barrier start(n);
        std::vector<std::thread> threads;
        threads.reserve(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            // The index is copied because the loop goes on changing it; the other captures are
            // references, which hold because every thread is joined before the function returns.
            threads.emplace_back([&, i] {
                auto c = client();
                std::string body = json{{"code", code}, {"nom", "Clerc " + std::to_string(i)}}.dump();
                start.arrive_and_wait();
                auto r = c->Post(path("colis", id, "remise"), {{"Authorization", "Bearer " + a2}},
                                 body, "application/json");
                // A request without a reply becomes -1, so it shows up as a shortfall in the
                // callers' counts.
                statuses[i] = r ? r->status : -1;
            });
        }
        for (auto &t : threads)
            t.join();
        return statuses;
    }
};

// The two counts make up all 40 requests, so no other outcome slips through. The history row count
// shows that the losers wrote nothing either.
TEST_F(HistoryTest, FortyHandoversOfOneParcelAtOnceDeliverItOnce) {
    Parcel p = parcelAt(Stage::Arrived);
    auto statuses = raceHandovers(40, p.id, p.code);
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 200), 1)
        << ::testing::PrintToString(statuses);
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 409), 39);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM colis_history WHERE action = 'delivered'"), 1);
    EXPECT_EQ(statusOf(p.id), "delivered");
}

TEST_F(HistoryTest, FortyWrongCodesAtOnceCountNoMoreThanFive) {
    Parcel p = parcelAt(Stage::Arrived);
    // Picks a code sure to differ from the parcel's: 222222 if that is 111111, otherwise 111111.
    std::string wrong = p.code == "111111" ? "222222" : "111111";
    auto statuses = raceHandovers(40, p.id, wrong);
    // Five attempts are judged wrong and the other 35 are turned away, 40 in all. The refused ones
    // add no failure row, and the parcel stays where it was.
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 422), 5)
        << ::testing::PrintToString(statuses);
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 429), 35);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM colis_code_failures"), 5);
    EXPECT_EQ(statusOf(p.id), "arrived");
}

TEST_F(HistoryTest, TheDatabaseRefusesToChangeOrRemoveHistory) {
    Parcel p = parcelAt(Stage::Sent);
    auto db = store->db();
    // A row trigger fires only for rows a statement matches, so the narrowed statements must hit
    // existing ones: the dispatch entry, and id 1, the first row of a fresh table.
    for (const char *sql : {"UPDATE colis_history SET action = 'canceled'",
                            "UPDATE colis_history SET details = '{}' WHERE action = 'dispatched'",
                            "DELETE FROM colis_history", "DELETE FROM colis_history WHERE id = 1"}) {
        SCOPED_TRACE(sql);
        EXPECT_THROW(db->exec(sql), DbError);
    }
    // Two rows are the registration and the dispatch, both still there unchanged.
    EXPECT_EQ(historyRows(p.id), 2);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM colis_history WHERE action = 'dispatched'"), 1);
}

// A change refused part-way (here by the database itself, after the parcel row
// was written) leaves no history row; the same change accepted leaves one.
TEST_F(HistoryTest, HistoryIsWrittenInTheChangesOwnTransaction) {
    Parcel p = parcelAt(Stage::Sent);
    {
        // The inner scope gives the connection back before the request below needs the store.
        auto db = store->db();
        // RAISE(ABORT) undoes only the failing insert and leaves the transaction open. The
        // parcel's own update therefore disappears only if the server rolls back, which the checks
        // on status and `recu` establish.
        db->exec("CREATE TRIGGER refuse_arrival BEFORE INSERT ON colis_history "
                 "WHEN NEW.action = 'arrived' BEGIN SELECT RAISE(ABORT, 'refused'); END");
    }
    auto refused = arrive(a2, p.id, 3);
    EXPECT_EQ(refused.status, 500) << refused.raw;
    EXPECT_EQ(statusOf(p.id), "sent");
    EXPECT_EQ(historyRows(p.id), 2);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM colis WHERE recu IS NOT NULL"), 0);
    {
        auto db = store->db();
        db->exec("DROP TRIGGER refuse_arrival");
    }
    // Repeating the same call shows that the refusal left nothing behind to block it: the rows go
    // from 2 to 3.
    auto accepted = arrive(a2, p.id, 3);
    EXPECT_EQ(accepted.status, 200) << accepted.raw;
    EXPECT_EQ(historyRows(p.id), 3);
}

TEST_F(HistoryTest, HistoryIsReadByTheParcelsTwoAgenciesOnly) {
    Parcel p = parcelAt(Stage::Sent);
    // What counts is the agency, not the service: a1voyage may read a parcel's history, while
    // a3agent, of the same company, may not.
    for (auto [user, status] : {std::pair{"a1", 200}, std::pair{"a1voyage", 200},
                                std::pair{"a2", 200}, std::pair{"a2agent", 200},
                                std::pair{"a3agent", 404}, std::pair{"b1", 404}}) {
        SCOPED_TRACE(user);
        auto r = history(token(user), p.id);
        EXPECT_EQ(r.status, status) << r.raw;
        if (status == 404) EXPECT_EQ(r.body["message"], "Colis introuvable.");
    }
    // An unknown id gives the same 404 as a parcel of other agencies.
    EXPECT_EQ(history(a1, 999999).status, 404);
    // The arrivals list is the destination's: nothing for the departure agency.
    EXPECT_TRUE(get("/api/colis/arrivages", a1).body["colis"].empty());
    EXPECT_EQ(get("/api/colis/arrivages", token("a3agent")).body["colis"].size(), 0u);
    EXPECT_EQ(get("/api/colis/arrivages", a2).body["colis"].size(), 1u);
}

// A database left by the previous version gains the journey's columns and
// tables, with the parcels' registrations and dispatches as their history.
TEST_F(HistoryTest, PreviousVersionDatabaseMigratesWithItsParcelsHistory) {
    Parcel p = parcelAt(Stage::Sent);
    // Server and store are closed first, so the plain Db is the only connection while the schema
    // is taken apart. Its scope closes it before the store opens the file again.
    server.reset();
    store.reset();
    {
        Db db(dbPath());
        backToVersion8(db);
    }
    StoreOptions options;
    options.clock = [this] { return now.load(); };
    options.passwordCost = PasswordCost::Minimal;
    // Opening the store performs the upgrade; the version check below confirms it ran to the end.
    store = std::make_unique<Store>(dbPath(), options);
    server = std::make_unique<TestServer>(*store);
    ASSERT_TRUE(server->started()) << server->failure();
    {
        auto db = store->db();
        EXPECT_EQ(schemaVersion(*db), kSchemaVersion);
    }
    auto h = history(a1, p.id);
    ASSERT_EQ(h.status, 200) << h.raw;
    ASSERT_EQ(h.body["historique"].size(), 2u);
    // The history lists the newest entry first, so the dispatch precedes the registration.
    EXPECT_EQ(h.body["historique"][0]["action"], "dispatched");
    // ordered_json compares members in order, so this also pins the order in which the details are
    // written.
    EXPECT_EQ(h.body["historique"][0]["details"],
              (json{{"trip_id", p.trip}, {"quantite", 3}, {"numero", 1}}));
    EXPECT_EQ(h.body["historique"][1]["action"], "registered");
    EXPECT_EQ(h.body["historique"][1]["at"], wallClock(now));
    EXPECT_EQ(h.body["historique"][1]["user"]["username"], "a1");
    auto list = get("/api/colis/agence", a1).body["colis"];
    EXPECT_EQ(list[0]["trip_id"], p.trip);
    // Older parcels have no pickup code: a manager hands them over on a document.
    EXPECT_EQ(arrive(a2, p.id).status, 200);
    // The code was valid before the downgrade, but its column was dropped with it, so the same
    // code is now refused.
    EXPECT_EQ(handOver(a2, p.id, p.code).status, 422);
    EXPECT_EQ(postJson(path("colis", p.id, "remise"), a2, {{"piece", "CI1"}, {"nom", "Aya"}}).status,
              200);
}

} // namespace
