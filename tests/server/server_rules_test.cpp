// Rules and formats that need no socket, and the demo company end to end.
#include "server_fixture.hpp"

#include <sqlite3.h>

#include "demo_seed.hpp"
#include "json_out.hpp"
#include "schema.hpp"
#include "validate.hpp"
#include "voyages.hpp"

using namespace ovra::server;
using namespace ovra::server::testing;

namespace {

// Each row runs in both directions where a day is given: the French text must parse to the ISO
// day, and that day must format back to the same text. The refused rows cover days absent from the
// calendar (29 February 2027, 31 April, day 00, month 13) and the wrong shape (a one-digit day,
// ISO order, a two-digit year, letters, nothing).
TEST(ServerFormats, FrenchDates) {
    struct Case {
        const char *text;
        const char *day; // nullptr: refused
    } cases[] = {
        {"15/12/2026", "2026-12-15"}, {"29/02/2028", "2028-02-29"}, {"01/01/2000", "2000-01-01"},
        {"29/02/2027", nullptr},      {"31/04/2026", nullptr},      {"00/01/2026", nullptr},
        {"15/13/2026", nullptr},      {"5/12/2026", nullptr},       {"2026-12-15", nullptr},
        {"15/12/26", nullptr},        {"aa/bb/cccc", nullptr},      {"", nullptr},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.text);
        auto d = parseFrenchDate(c.text);
        if (c.day) {
            // Stops the test here when parsing fails, because the next two lines dereference the
            // optional.
            ASSERT_TRUE(d);
            EXPECT_EQ(*d, c.day);
            EXPECT_EQ(frenchDate(*d), c.text);
        } else {
            EXPECT_FALSE(d);
        }
    }
    EXPECT_EQ(isoUtc(0), "1970-01-01T00:00:00Z");
    // 1765000000 seconds is 20428 whole days, which lands on 2025-12-06, plus 20800 seconds, which
    // is 5 h 46 min 40 s.
    EXPECT_EQ(isoUtc(1765000000), "2025-12-06T05:46:40Z");
}

// A whole amount must keep its ".0": written as 25000, a JSON reader would take it for an integer,
// while 25000.0 stays a floating-point number. 1e+21 needs no ".0", since the exponent already
// marks it as one.
TEST(ServerFormats, AmountsStayFloatingPointNumbers) {
    struct Case {
        double value;
        const char *text;
    } cases[] = {{25000, "25000.0"}, {0, "0.0"}, {1500.5, "1500.5"}, {0.1, "0.1"}, {1e21, "1e+21"}};
    for (auto &c : cases) {
        std::string out;
        // The amount is added to the end of the string, so each row starts with a fresh one.
        appendAmount(out, c.value);
        EXPECT_EQ(out, c.text);
        EXPECT_DOUBLE_EQ(json::parse(out).get<double>(), c.value);
        EXPECT_TRUE(json::parse(out).is_number_float());
    }
}

// The text is checked by parsing it back, not by its exact escapes. The control character matters
// most here: JSON forbids raw bytes below 0x20 inside a string, so an unescaped one would make the
// parse throw.
TEST(ServerFormats, JsonTextIsEscaped) {
    JsonOut j;
    j.beginObject()
        .field("a", std::string("quote\" back\\ nl\n tab\t ctl\x01 é"))
        .key("n")
        .null()
        .key("l");
    // The array is the value of key "l", so it opens right after that key, and both ends are
    // closed before take() hands over the text.
    j.beginArray().integer(-3).amount(2.5).str("x").endArray().endObject();
    auto parsed = json::parse(j.take());
    EXPECT_EQ(parsed["a"], "quote\" back\\ nl\n tab\t ctl\x01 é");
    EXPECT_TRUE(parsed["n"].is_null());
    EXPECT_EQ(parsed["l"], json::parse("[-3, 2.5, \"x\"]"));
}

TEST(ServerFormats, SeatLabelsAndUtf8) {
    EXPECT_EQ(seatLabel(1), "01");
    EXPECT_EQ(seatLabel(12), "12");
    EXPECT_EQ(seatLabel(70), "70");
    EXPECT_TRUE(validUtf8("Bouaké San-Pédro"));
    // In order: a byte that UTF-8 never uses, a lead byte with nothing after it, an overlong form
    // of "/", an encoded surrogate (U+D800), and a Latin-1 "é" followed by a plain letter.
    for (const char *bad : {"\xff", "\xc3", "\xc0\xaf", "\xed\xa0\x80", "a\xe9z"})
        EXPECT_FALSE(validUtf8(bad)) << bad;
}

// One Validator gathers failures from several reads into the same Errors: "name" is absent,
// "nombre" has a letter after its digits, and "flag" is present but is not text. "valeur" is read
// despite the spaces around it and adds no error.
TEST(ServerFormats, ValidationCollectsFieldsInOrder) {
    Fields f;
    f.setText("nombre", "12x");
    f.setText("valeur", " 2500.50 ");
    FieldValue b;
    b.kind = FieldValue::Kind::Other;
    f.set("flag", b);
    Errors e;
    Validator v(f, e);
    EXPECT_FALSE(v.text("name"));
    EXPECT_FALSE(v.integer("nombre"));
    EXPECT_DOUBLE_EQ(*v.amount("valeur"), 2500.5);
    EXPECT_FALSE(v.text("flag"));
    auto j = json::parse(e.toJson());
    std::vector<std::string> keys;
    for (auto &[k, val] : j["errors"].items())
        keys.push_back(k);
    // The order of the reads must survive into the reply; sorted keys would give flag, name,
    // nombre instead.
    EXPECT_EQ(keys, (std::vector<std::string>{"name", "nombre", "flag"}));
    // The overall message repeats the first error of the first failed field.
    EXPECT_EQ(j["message"], j["errors"]["name"][0]);
}

TEST(ServerSchema, NewDatabaseGetsTheCurrentVersionAndWal) {
    TempDir dir;
    auto path = (dir.path() / "a.db").string();
    Store store(path);
    auto db = store.db();
    EXPECT_EQ(schemaVersion(*db), kSchemaVersion);
    auto &st = db->prepare("PRAGMA journal_mode");
    st.step();
    EXPECT_EQ(st.text(0), "wal");
    st.reset();
    // SQLite keeps this setting per connection and not in the file, so opening must turn it on
    // each time.
    auto &fk = db->prepare("PRAGMA foreign_keys");
    fk.step();
    EXPECT_EQ(fk.i64(0), 1);
    fk.reset();
    // Opening again keeps the data.
    db->exec("INSERT INTO societes(name) VALUES ('x')");
    // The second Store opens the file while the first is still open, and must find the row rather
    // than build the tables afresh.
    Store again(path);
    auto db2 = again.db();
    auto &n = db2->prepare("SELECT COUNT(*) FROM societes");
    n.step();
    EXPECT_EQ(n.i64(0), 1);
    n.reset();
}

// Builds a current database, strips it by hand down to an old layout, then opens it again. The
// inner block closes the first Store, so the upgrade happens in the second constructor.
TEST(ServerSchema, OlderSchemaIsUpgradedOnOpen) {
    TempDir dir;
    auto path = (dir.path() / "old.db").string();
    {
        Store store(path);
        auto db = store.db();
        db->exec("INSERT INTO societes(name) VALUES ('kept')");
        // Back to version 1, as an earlier release left it.
        backToVersion8(*db);
        std::vector<std::string> triggers;
        // Names are collected and the read is reset before anything is dropped, because each drop
        // changes the sqlite_master table being read.
        auto &t = db->prepare("SELECT name FROM sqlite_master WHERE type = 'trigger'");
        while (t.step())
            triggers.push_back(t.text(0));
        t.reset();
        for (auto &name : triggers)
            db->exec("DROP TRIGGER " + name);
        // The indexes on login_failures go before its address column, since SQLite refuses to drop
        // a column that an index still uses. user_version is what marks the file as old for the
        // next open.
        db->exec("DROP TABLE meta; DROP INDEX colis_departs_trip; DROP INDEX tickets_trip; "
                 "DROP INDEX clients_societe_name; "
                 "DROP TABLE login_successes; DROP INDEX login_failures_address; "
                 "DROP TABLE idempotent_replies; "
                 "DROP INDEX login_failures_key; ALTER TABLE login_failures DROP COLUMN address; "
                 "CREATE INDEX login_failures_user ON login_failures(username, at); "
                 "ALTER TABLE tickets DROP COLUMN passenger_name; PRAGMA user_version = 1");
    }
    Store store(path);
    auto db = store.db();
    EXPECT_EQ(schemaVersion(*db), kSchemaVersion);
    auto &st = db->prepare("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name IN "
                           "('colis_departs_trip', 'tickets_trip')");
    st.step();
    EXPECT_EQ(st.i64(0), 2);
    st.reset();
    // All triggers were dropped above, so any found now were created by the upgrade.
    auto &meta = db->prepare("SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger'");
    meta.step();
    EXPECT_GT(meta.i64(0), 0);
    meta.reset();
    // SQLite resolves table and column names when it prepares a statement, so these queries check
    // the layout even on empty tables.
    db->prepare("SELECT address FROM login_failures").run();
    db->prepare("SELECT passenger_name FROM tickets").run();
    auto &clients = db->prepare(
        "SELECT COUNT(*) FROM sqlite_master WHERE name = 'clients_societe_name'");
    clients.step();
    EXPECT_EQ(clients.i64(0), 1);
    clients.reset();
    db->prepare("SELECT user_id, address, at FROM login_successes").run();
    db->prepare("SELECT user_id, key, request_hash, status, body, at FROM idempotent_replies").run();
    db->prepare("SELECT colis_jours_retrait FROM societes").run();
    db->prepare("SELECT id, colis_id, at, action, user_id, agence_id, details FROM colis_history")
        .run();
    auto &kept = db->prepare("SELECT name FROM societes");
    ASSERT_TRUE(kept.step());
    EXPECT_EQ(kept.text(0), "kept");
    kept.reset();
}

TEST(ServerSchema, NewerSchemaIsRefused) {
    TempDir dir;
    auto path = (dir.path() / "b.db").string();
    {
        Db db(path);
        db.exec("PRAGMA user_version = " + std::to_string(kSchemaVersion + 1));
    }
    // The braces matter: Store(path) as a statement would declare a new variable called path
    // instead of opening the file.
    EXPECT_THROW(Store{path}, SchemaTooNew);
}

TEST(ServerSchema, SeatUniquenessHoldsInTheDatabaseItself) {
    // Two paid tickets on one seat of one trip are refused by the index, not only by a check.
    TempDir dir;
    Store store((dir.path() / "c.db").string(), {systemClock(), PasswordCost::Minimal});
    auto db = store.db();
    // Parents come before children because foreign keys are enforced. The last two tickets share
    // trip 1 and seat 05, yet both are accepted: one is paid and the other reported, so a reported
    // ticket does not hold the seat.
    db->exec(R"(
        INSERT INTO places(id, kind) VALUES (1, 'city'), (2, 'city');
        INSERT INTO cities VALUES (1, 'A'), (2, 'B');
        INSERT INTO societes(id, name) VALUES (1, 'S');
        INSERT INTO agences(id, societe_id, name) VALUES (1, 1, 'Ag');
        INSERT INTO clients(id, societe_id, name, telephone) VALUES (1, 1, 'C', '1');
        INSERT INTO buses(id, societe_id, capacity) VALUES (1, 1, 10);
        INSERT INTO routes(id, societe_id, name, depart_city_id, destination_city_id) VALUES (1, 1, 'R', 1, 2);
        INSERT INTO schedules(id, route_id, departure_time) VALUES (1, 1, '06:00');
        INSERT INTO trips(id, societe_id, route_id, bus_id, schedule_id, departure_day, statut, created_at)
          VALUES (1, 1, 1, 1, 1, '2026-01-01', 'scheduled', 'x');
        INSERT INTO tickets(societe_id, agency_id, trip_id, customer_id, from_stop_id, to_stop_id, seat_number,
          price, statut, created_at) VALUES (1, 1, 1, 1, 1, 2, '05', 1, 'paid', 'x');
        INSERT INTO tickets(societe_id, agency_id, trip_id, customer_id, from_stop_id, to_stop_id, seat_number,
          price, statut, created_at) VALUES (1, 1, 1, 1, 1, 2, '05', 1, 'reported', 'x');
    )");
    // The values repeat those of the accepted paid ticket, so only the duplicate seat can be at
    // fault. The error is caught by hand to tell a broken constraint from another database error,
    // such as a mistake in the SQL.
    try {
        db->exec("INSERT INTO tickets(societe_id, agency_id, trip_id, customer_id, from_stop_id, "
                 "to_stop_id, "
                 "seat_number, price, statut, created_at) VALUES (1, 1, 1, 1, 1, 2, '05', 1, "
                 "'paid', 'x')");
        FAIL() << "a second paid ticket on seat 05 was stored";
    } catch (const DbError &e) {
        EXPECT_TRUE(e.isConstraint());
    }
}

// As a fixture member, the directory outlives the store and server that the test body creates
// inside it.
class DemoTest : public ::testing::Test {
protected:
    TempDir dir;
};

TEST_F(DemoTest, DemoCompanyServesEveryList) {
    auto pub = dir.path() / "public";
    Store store((dir.path() / "demo.db").string(), {systemClock(), PasswordCost::Minimal});
    seedDemo(store, pub.string());
    // Seeding a second time must throw rather than add the company twice.
    EXPECT_THROW(seedDemo(store), std::runtime_error);
    TestServer server(store);
    ASSERT_TRUE(server.started()) << server.failure();
    httplib::Client c("127.0.0.1", server.port());

    std::set<std::pair<std::string, std::string>> roles;
    std::string tok;
    std::int64_t societe = 0;
    // Every demo account must be able to log in. The token and company id are overwritten on each
    // pass, so the lists below are requested as the last account.
    for (auto &a : demoAccounts()) {
        auto r = c.Post("/api/login",
                        httplib::Params{{"username", a.username}, {"password", a.password}});
        ASSERT_TRUE(r);
        ASSERT_EQ(r->status, 200) << a.username;
        auto u = json::parse(r->body)["user"];
        roles.insert({u["role"].get<std::string>(), u["service"].get<std::string>()});
        tok = json::parse(r->body)["token"];
        societe = u["agence"]["societe_id"];
    }
    // Counts distinct role and service pairs, not accounts; two accounts with the same pair count
    // once.
    EXPECT_EQ(roles.size(), 7u);
    httplib::Headers h{{"Authorization", "Bearer " + tok}};
    std::string s = std::to_string(societe);
    // When the request itself fails this returns a null value, whose size is 0, so the size checks
    // that follow fail instead of crashing.
    auto list = [&](const std::string &path, const char *key) {
        auto r = c.Get(path, h);
        EXPECT_TRUE(r && r->status == 200) << path;
        return r ? json::parse(r->body)[key] : json();
    };
    EXPECT_GE(list("/api/agences/societe/" + s, "agences").size(), 4u);
    std::set<int> capacities;
    for (auto &b : list("/api/buses/societe/" + s, "bus"))
        capacities.insert(b["capacity"].get<int>());
    EXPECT_EQ(capacities, (std::set<int>{15, 50, 70}));
    auto routes = list("/api/routes/societe/" + s, "routes");
    EXPECT_GE(routes.size(), 2u);
    for (auto &r : routes)
        EXPECT_GE(r["horaires"].size(), 2u);

    // This path carries no id, unlike the others, so the token alone tells the server who is
    // asking.
    auto colis = list("/api/colis/agence", "colis");
    auto trips = list("/api/trips/" + s, "trips");
    auto tickets = list("/api/tickets/" + s, "tickets");
    EXPECT_GE(colis.size(), 10u);
    EXPECT_GE(trips.size(), 3u);
    EXPECT_GE(tickets.size(), 10u);
    std::set<std::string> statuses, ticketStatuses;
    bool today = false;
    std::string todayIso = dayOf(systemClock()());
    for (auto &p : colis) {
        statuses.insert(p["statut"].get<std::string>());
        // rfind with position 0 is a prefix test: created_at starts with the ISO day, and the time
        // after it is ignored.
        today = today || p["created_at"].get<std::string>().rfind(todayIso, 0) == 0;
    }
    for (auto &t : tickets)
        ticketStatuses.insert(t["statut"].get<std::string>());
    EXPECT_TRUE(today);
    // Every stage of a parcel's journey.
    EXPECT_EQ(statuses, (std::set<std::string>{"record", "partially_sent", "sent", "in_transit",
                                                "arrived", "delivered", "canceled"}));
    EXPECT_EQ(ticketStatuses, (std::set<std::string>{"paid", "reported"}));
    bool tripToday = false;
    for (auto &t : trips)
        tripToday = tripToday || t["departure_date"] == frenchDate(todayIso);
    EXPECT_TRUE(tripToday);

    // The logo answers a request without any header, from the database and the public folder alike.
    std::string logoPath = colis[0]["agence_depart"]["societe"]["logo"];
    // Sent without the Authorization header used for the lists.
    auto logo = c.Get(logoPath);
    ASSERT_TRUE(logo);
    EXPECT_EQ(logo->status, 200);
    EXPECT_EQ(logo->get_header_value("Content-Type"), "image/png");
    // These eight bytes are the PNG signature, so the body is an image and not just labelled as
    // one.
    EXPECT_EQ(logo->body.substr(0, 8), "\x89PNG\r\n\x1a\n");
    // substr(1) drops the leading slash; joined as an absolute path, it would replace the public
    // folder instead of extending it.
    EXPECT_TRUE(std::filesystem::exists(pub / logoPath.substr(1)));
    EXPECT_EQ(c.Get("/storage/logos/other.png")->status, 404);
    EXPECT_EQ(c.Get("/healthz")->status, 200);
}

} // namespace
