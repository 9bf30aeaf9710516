// The action log, the receipts' print counters, exact sums over many payments
// and the database upgrade that brings the tills.
#include <cmath>
#include <iostream>
#include <random>

#include "accounts.hpp"
#include "clock.hpp"
#include "demo_seed.hpp"
#include "schema.hpp"
#include "server_fixture.hpp"
#include "tills.hpp"
#include "validate.hpp"

namespace ovra::server::testing {
namespace {

// The tests drive the HTTP API with tokens of agency users, then read the outcome through
// /api/journal or straight from the tables. The fixture's `now` is the server's clock: adding to
// it sets the times of entries, the day shown by default and the end of a lock.
class JournalTest : public ServerTest {
protected:
    // `query` must bring its own leading question mark; left empty, it asks for the current day
    // with no filter.
    Result journal(const std::string &tok, const std::string &query = {}) {
        return get("/api/journal" + query, tok);
    }
    // Keeps the order of the reply, so comparing with a list checks the sorting as well as the
    // content.
    std::vector<std::string> kinds(const Result &r) {
        std::vector<std::string> out;
        for (auto &e : r.body["journal"])
            out.push_back(e["kind"]);
        return out;
    }
    // `record` is the path segment, colis or tickets. `support` is sent as given, so a test can
    // also send one the server refuses.
    Result print(const std::string &tok, const std::string &record, std::int64_t id,
                 const std::string &support) {
        return postJson("/api/" + record + "/" + std::to_string(id) + "/impressions", tok,
                        {{"support", support}});
    }
    // The name must exist, as the step's result is not checked. The id is read before the reset,
    // since SQLite gives a column only while the statement stands on a row.
    std::int64_t userId(const std::string &username) {
        auto db = store->db();
        auto &st = db->prepare("SELECT id FROM users WHERE username = ?");
        st.with(username);
        st.step();
        auto id = st.i64(0);
        st.reset();
        return id;
    }
};

TEST_F(JournalTest, PrintsAndSharesAreCountedPerReceipt) {
    const std::string a1 = token("a1");
    const json first = registerParcel(a1);
    const std::int64_t parcel = first["id"];
    const std::int64_t other = registerParcel(a1)["id"];
    auto sale = postForm("/api/tickets", a1, saleForm("04"));
    ASSERT_EQ(sale.status, 200) << sale.raw;
    const std::int64_t ticket = sale.body["ticket"]["id"];

    // The expected `numero` shows what shares a counter. Both supports and all users draw on one
    // sequence per receipt: the first parcel gets 1, 2, then 3 from the other agency, while the
    // second parcel and the ticket each start at 1.
    struct Step {
        std::string who, record;
        std::int64_t id;
        std::string support;
        int numero;
    } steps[] = {
        {"a1", "colis", parcel, "impression", 1},  {"a1", "colis", parcel, "partage", 2},
        {"a1", "colis", other, "partage", 1},      {"a1", "tickets", ticket, "impression", 1},
        // The destination agency reads the parcel too, and counts on the same receipt.
        {"a2", "colis", parcel, "impression", 3},  {"a1", "tickets", ticket, "partage", 2},
        {"a1voyage", "tickets", ticket, "impression", 3},
    };
    for (const Step &s : steps) {
        auto r = print(token(s.who), s.record, s.id, s.support);
        ASSERT_EQ(r.status, 200) << s.who << " " << s.record << " " << r.raw;
        // The whole body is compared, so the reply may hold the number and nothing else.
        EXPECT_EQ(r.body, (json{{"numero", s.numero}})) << s.record << " " << s.id;
    }
    // Outside the record's company (or its agencies, for a parcel): not found, not counted.
    store->write([&](Db &db) {
        db.prepare("INSERT INTO users(username, role, service, agence_id) "
                   "VALUES ('a3agent', 'agent', 'tous', ?)")
            .with(ids.agenceA3)
            .run();
        return Reply{};
    });
    // The row above was inserted without a password, and the sign-in below needs one. An empty
    // string means it was set.
    ASSERT_EQ(setPassword(*store, "a3agent", "secret1"), "");
    const std::string b1 = token("b1"), a3 = token("a3agent");
    EXPECT_EQ(print(b1, "colis", parcel, "impression").status, 404);
    EXPECT_EQ(print(b1, "tickets", ticket, "impression").status, 404);
    EXPECT_EQ(print(a3, "colis", parcel, "impression").status, 404);
    EXPECT_EQ(print(a1, "colis", 999999, "impression").status, 404);
    // An unknown support and a missing one are both 422, on a parcel this user may read.
    EXPECT_EQ(print(a1, "colis", parcel, "fax").status, 422);
    EXPECT_EQ(postJson("/api/colis/" + std::to_string(parcel) + "/impressions", a1, json::object())
                  .status,
              422);
    // Three counts were accepted on this parcel, so the next is 4. Had a refused request above
    // taken a number, it would be higher.
    EXPECT_EQ(print(a1, "colis", parcel, "impression").body["numero"], 4);
    // Each count is an entry of the agency's log.
    auto log = journal(token("a1gerant"), "?kind=impression");
    ASSERT_EQ(log.status, 200) << log.raw;
    // Six of the seven steps were done by users of A1, and the print just above makes seven.
    ASSERT_EQ(log.body["journal"].size(), 7u) << log.raw; // a2's print is A2's
    EXPECT_EQ(log.body["journal"][0]["details"], (json{{"numero", 4}, {"support", "impression"}}));
    EXPECT_EQ(log.body["journal"][0]["objet"], "Colis " + first["reference"].get<std::string>());
    // Entry 1 is the last step of the table, printed by a1voyage: tickets and parcels share the
    // agency's log.
    EXPECT_EQ(log.body["journal"][1]["objet"], "Ticket " + std::to_string(ticket));
}

TEST_F(JournalTest, TheAgencysDayWithItsFiltersForManagersOnly) {
    const std::string a1 = tokenWithoutTill("a1"), a1bis = token("a1bis"),
                      gerant = tokenWithoutTill("a1gerant");
    auto opened = postJson("/api/caisse/ouvrir", a1, {{"fond", "5000"}});
    ASSERT_EQ(opened.status, 201);
    const std::int64_t till = opened.body["caisse"]["id"];
    // A minute between actions gives each its own time, so only a parcel and its payment, which
    // share one moment, depend on the rule for ties.
    now += 60;
    // Paid by mobile money, so the fee reaches the log without entering the cash the till should
    // hold.
    auto mobile = parcelBody();
    mobile["moyen_paiement"] = "mobile_money";
    mobile["operateur"] = "MTN";
    mobile["reference_paiement"] = "MP-42";
    const auto parcel = postJson("/api/colis", a1, mobile).body["colis"];
    now += 60;
    registerParcel(a1bis);
    now += 60;
    // The manager closes a till that a1 holds, which the entry must tell through `par_gerant` and
    // `titulaire`.
    ASSERT_EQ(postJson("/api/caisses/" + std::to_string(till) + "/fermer", gerant,
                       {{"compte", "7499.5"}})
                  .status,
              200);

    auto all = journal(gerant);
    ASSERT_EQ(all.status, 200) << all.raw;
    // Newest first; the log's entry before the history's row of the same moment.
    EXPECT_EQ(kinds(all), (std::vector<std::string>{"caisse_fermee", "paiement", "registered",
                                                    "paiement", "registered", "caisse_ouverte"}));
    const json &closing = all.body["journal"][0];
    EXPECT_EQ(closing["user"]["username"], "a1gerant");
    EXPECT_EQ(closing["agence"]["id"], ids.agenceA1);
    EXPECT_EQ(closing["objet"], "Caisse n° 1");
    EXPECT_EQ(closing["at"], wallClock(now));
    // The expected cash is the opening 5000 alone: the 2500 by mobile money are left out, and the
    // other parcel was taken by a1bis. The gap is the count less the expected, 7499.5 - 5000 =
    // 2499.5, positive when there is too much.
    EXPECT_EQ(closing["details"],
              (json{{"caisse_id", till}, {"numero", 1}, {"fond", 5000}, {"compte", 7499.5},
                    {"attendu", 5000}, {"ecart", 2499.5}, {"par_gerant", true},
                    {"titulaire", "a1"}}));
    // The older of the two payments; the one at index 1 is a1bis's, taken a minute later.
    const json &payment = all.body["journal"][3];
    EXPECT_EQ(payment["objet"], "Colis " + parcel["reference"].get<std::string>());
    EXPECT_EQ(payment["details"]["montant"], 2500);
    EXPECT_EQ(payment["details"]["moyen"], "mobile_money");
    EXPECT_EQ(payment["details"]["operateur"], "MTN");
    EXPECT_EQ(payment["details"]["reference"], "MP-42");
    EXPECT_EQ(payment["details"]["service"], "colis");
    EXPECT_EQ(all.body["journal"][5]["details"], (json{{"caisse_id", till}, {"fond", 5000}}));
    EXPECT_EQ(keysOf(closing),
              (std::vector<std::string>{"id", "at", "kind", "user", "agence", "objet", "details"}));

    const std::string byA1 = "?user_id=" + std::to_string(userId("a1"));
    // The closing is missing although the till is a1's: an entry belongs to the user who acted.
    EXPECT_EQ(kinds(journal(gerant, byA1)),
              (std::vector<std::string>{"paiement", "registered", "caisse_ouverte"}));
    EXPECT_EQ(kinds(journal(gerant, byA1 + "&kind=paiement")),
              (std::vector<std::string>{"paiement"}));
    // This kind comes from the parcels' history and not from the log, so the filter has to reach
    // both sources.
    EXPECT_EQ(kinds(journal(gerant, "?kind=registered")),
              (std::vector<std::string>{"registered", "registered"}));
    EXPECT_TRUE(journal(gerant, "?date=" + date(-1)).body["journal"].empty());
    // No date means today, so naming today must give exactly the same reply.
    EXPECT_EQ(journal(gerant, "?date=" + date()).body, all.body);
    EXPECT_EQ(journal(gerant, "?date=2026-12-01").status, 422);
    // An id that is not a number is refused rather than taken for a user without entries.
    EXPECT_EQ(journal(gerant, "?user_id=x").status, 422);
    // The destination agency sees its parcels' history, not the other agency's tills.
    EXPECT_EQ(kinds(journal(token("a2"))), (std::vector<std::string>{"registered", "registered"}));
    EXPECT_TRUE(journal(token("b1")).body["journal"].empty());
    for (const std::string &agent : {"a1", "a1bis", "a1voyage"})
        EXPECT_EQ(journal(token(agent)).status, 403) << agent;
    // The next day starts empty; the day before is asked by date.
    now += 24 * 3600;
    EXPECT_TRUE(journal(gerant).body["journal"].empty());
    // Compared with the reply kept from the day before: a past day reads the same later on.
    EXPECT_EQ(journal(gerant, "?date=" + date(-1)).body, all.body);
}

TEST_F(JournalTest, AccountsActionsAreLogged) {
    const std::string a1 = token("a1"), gerant = token("a1gerant");
    auto changed = postForm("/api/user/change-password", a1,
                            {{"current_password", "secret1"},
                             {"new_password", "nouveau1"},
                             {"new_password confirmation", "nouveau1"}});
    ASSERT_EQ(changed.status, 200) << changed.raw;
    // Called on the store with nobody signed in, which is why these two entries carry a null user
    // below.
    ASSERT_EQ(setUserActive(*store, "a1bis", false), "");
    ASSERT_EQ(setUserActive(*store, "a1bis", true), "");
    // Five wrong passwords from one address lock the name there; logged once.
    for (int i = 0; i < kLoginMaxFailures + 3; ++i)
        postForm("/api/login", "", {{"username", "a1voyage"}, {"password", "wrong"}});
    auto log = journal(gerant);
    ASSERT_EQ(log.status, 200) << log.raw;
    // Newest first, the reverse of the calls above. The three attempts past the limit meet the
    // lock and must add no second entry.
    EXPECT_EQ(kinds(log),
              (std::vector<std::string>{"utilisateur_verrouille", "utilisateur_reactive",
                                        "utilisateur_desactive", "mot_de_passe_modifie"}));
    const json &e = log.body["journal"];
    EXPECT_EQ(e[0]["objet"], "Utilisateur a1voyage");
    // A failed sign-in has no session, so the entry names the locked account itself.
    EXPECT_EQ(e[0]["user"]["username"], "a1voyage");
    EXPECT_EQ(e[1]["objet"], "Utilisateur a1bis");
    EXPECT_TRUE(e[1]["user"].is_null());
    EXPECT_EQ(e[3]["objet"], "Utilisateur a1");
    EXPECT_EQ(e[3]["user"]["username"], "a1");
    // A locked name stays refused; the window's end lifts the lock and a new one is logged.
    now += kLoginWindow + 1;
    // The old failures no longer count, so a full new series is needed to lock again. The one
    // attempt more must not log the second lock twice.
    for (int i = 0; i < kLoginMaxFailures + 1; ++i)
        postForm("/api/login", "", {{"username", "a1voyage"}, {"password", "wrong"}});
    // No date is given, so both locks must fall on the current day: the window must not carry the
    // clock past midnight.
    EXPECT_EQ(kinds(journal(gerant, "?kind=utilisateur_verrouille")).size(), 2u);
}

TEST_F(JournalTest, TheLogAndThePaymentsAreAppendOnly) {
    const std::string a1 = token("a1");
    registerParcel(a1);
    // Both tables need a row first: SQLite triggers run per row, so a guard made of them would let
    // an UPDATE or DELETE on an empty table pass.
    ASSERT_EQ(count("paiements"), 1);
    ASSERT_EQ(count("journal"), 1);
    // A second connection to the file, past the server's routes: the refusal has to come from the
    // database, as a DbError.
    Db db(dbPath());
    for (const char *sql : {"UPDATE journal SET kind = 'x'", "DELETE FROM journal",
                            "UPDATE paiements SET montant = 0", "DELETE FROM paiements"})
        EXPECT_THROW(db.exec(sql), DbError) << sql;
    EXPECT_EQ(count("paiements"), 1);
    EXPECT_EQ(count("journal"), 1);
}

// 100,000 payments of awkward amounts (x.01, x.10, x.33 francs ...): the ledger's
// integer sum is exact, whatever a sum of doubles would say.
TEST_F(JournalTest, ManyAwkwardAmountsSumExactly) {
    const std::string a1 = tokenWithoutTill("a1");
    // With an opening amount of 0, the figures read for this till come from the payments alone.
    const std::int64_t till =
        postJson("/api/caisse/ouvrir", a1, {{"fond", 0}}).body["caisse"]["id"];
    // A fixed seed gives the same amounts on every run, so a failure can be repeated.
    std::mt19937_64 random(2026);
    const int cents[] = {1, 10, 33, 99, 5, 70};
    std::int64_t wholeFrancs = 0, fractionCentimes = 0;
    double doubleSum = 0;
    store->write([&](Db &db) {
        auto &ins =
            db.prepare("INSERT INTO paiements(caisse_id, service, kind, montant, moyen, at) "
                       "VALUES (?, 'colis', 'test', ?, 'especes', '2026-01-01 00:00:00')");
        for (int i = 0; i < 100'000; ++i) {
            // From 0 to 249,999 francs. Even at the top, 100,000 rows stay under 2,500,000,000,000
            // centimes, far inside a 64-bit integer.
            const std::int64_t francs = static_cast<std::int64_t>(random() % 250'000);
            const int c = cents[i % 6];
            char text[32];
            // Two digits are forced: 5 centimes must read .05, as .5 would be 50.
            std::snprintf(text, sizeof text, "%lld.%02d", static_cast<long long>(francs), c);
            // The test's own exact sum: francs and centimes kept apart.
            wholeFrancs += francs;
            fractionCentimes += c;
            doubleSum += std::strtod(text, nullptr);
            auto parsed = parseCentimes(text);
            EXPECT_TRUE(parsed) << text;
            // The reset lets the same prepared statement take the next row's values.
            ins.with(till, *parsed).run();
            ins.reset();
        }
        return Reply{};
    });
    const std::int64_t exact = wholeFrancs * 100 + fractionCentimes;
    auto db = store->db();
    auto &st = db->prepare(
        "SELECT SUM(montant), typeof(SUM(montant)) FROM paiements WHERE caisse_id = ?");
    st.with(till);
    ASSERT_TRUE(st.step());
    EXPECT_EQ(st.i64(0), exact);
    // SQLite's SUM stays an integer only while every value is one; a single amount stored as a
    // real would change the type.
    EXPECT_EQ(st.text(1), "integer");
    st.reset();
    // The reply writes the exact figure.
    auto seen = get("/api/caisses/" + std::to_string(till), token("a1gerant"));
    // Builds the figure as the JSON writes it, from integers only. 123450 centimes give 1234.50,
    // cut to 1234.5; 123400 lose their zeros and then the bare point, leaving 1234. The loop stops
    // at the point, so zeros of the whole part are kept.
    char written[48];
    std::snprintf(written, sizeof written, "\"total\":%lld.%02lld",
                  static_cast<long long>(exact / 100), static_cast<long long>(exact % 100));
    std::string expected = written;
    while (expected.back() == '0')
        expected.pop_back();
    if (expected.back() == '.') expected.pop_back();
    EXPECT_NE(seen.raw.find(expected), std::string::npos) << expected << " in " << seen.raw;
    // An integer below 2^53 becomes a double exactly, so only the division can round. The
    // difference is printed and not checked.
    const double exactAsDouble = static_cast<double>(exact) / 100;
    std::cout << "exact total " << exact << " centimes; a sum of doubles gives " << std::fixed
              << doubleSum << " (off by " << std::abs(doubleSum - exactAsDouble) * 100
              << " centimes)\n";
}

// A database of version 12 keeps its parcels and tickets and gains the tills.
TEST_F(JournalTest, Version12DatabaseUpgradesKeepingItsData) {
    const std::string a1 = token("a1");
    registerParcel(a1);
    ASSERT_EQ(postForm("/api/tickets", a1, saleForm("03")).status, 200);
    const auto colis = count("colis"), tickets = count("tickets"),
               history = count("colis_history");
    // The server uses the store, so it goes first, and both must be gone before the file is opened
    // directly.
    server.reset();
    store.reset();
    {
        Db db(dbPath());
        // Takes the file back to version 12 by removing the tables and the index, then the number
        // that the next Store reads to decide on the upgrade. paiements goes before caisses, whose
        // ids it holds. DROP TABLE fires no delete triggers, so the append-only rule does not
        // stand in the way.
        db.exec("DROP TABLE journal; DROP TABLE impressions; DROP TABLE paiements; "
                "DROP TABLE caisses; DROP INDEX colis_history_at; PRAGMA user_version = 12");
    }
    StoreOptions options;
    // The same clock as before, so the reopened store goes on from the same time.
    options.clock = [this] { return now.load(); };
    options.passwordCost = PasswordCost::Minimal;
    store = std::make_unique<Store>(dbPath(), options);
    server = std::make_unique<TestServer>(*store);
    ASSERT_TRUE(server->started()) << server->failure();
    {
        auto db = store->db();
        EXPECT_EQ(schemaVersion(*db), 13);
    }
    EXPECT_EQ(count("colis"), colis);
    EXPECT_EQ(count("tickets"), tickets);
    EXPECT_EQ(count("colis_history"), history);
    // The upgrade invents no till for the earlier records.
    EXPECT_EQ(count("caisses"), 0);
    // The earlier parcel's fee stands for its payment when it is corrected.
    const std::string clerk = token("a1");
    auto parcel = get("/api/colis/agence", clerk).body["colis"][0];
    auto body = parcelBody();
    body["tarif"] = "3000";
    ASSERT_EQ(putJson("/api/colis/" + std::to_string(parcel["id"].get<std::int64_t>()) + "/update",
                      clerk, body)
                  .status,
              200);
    auto db = store->db();
    auto &st = db->prepare("SELECT montant FROM paiements");
    ASSERT_TRUE(st.step());
    // The payments table came back empty, so this first row is the correction's: only the
    // difference, 3000 - 2500 = 500 francs, or 50000 centimes. If the old fee were not taken as
    // paid, the row would say 300000.
    EXPECT_EQ(st.i64(0), 50000);
    st.reset();
}

TEST(DemoSeedTills, EveryTillIsClosedAndYesterdaysHasItsPayments) {
    TempDir dir;
    StoreOptions options;
    options.passwordCost = PasswordCost::Minimal;
    Store store((dir.path() / "demo.db").string(), options);
    seedDemo(store);
    auto db = store.db();
    // For queries that give one row: its first column, as an integer.
    auto one = [&](const std::string &sql) {
        auto &st = db->prepare(sql);
        st.step();
        auto n = st.i64(0);
        st.reset();
        return n;
    };
    EXPECT_EQ(one("SELECT COUNT(*) FROM caisses WHERE fermee_le IS NULL"), 0);
    // Days are compared in the server's zone, since near midnight the same moment can fall on
    // another date in UTC.
    const std::string yesterday = localDay(store.now() - 24 * 3600, serverZone());
    auto &st = db->prepare("SELECT id, ouverte_le, compte - attendu FROM caisses ORDER BY id");
    std::int64_t found = 0;
    while (st.step())
        if (localDay(st.view(1).value(), serverZone()) == yesterday) {
            found = st.i64(0);
            // Counted less expected, in centimes: a till opened yesterday is 500 francs short.
            EXPECT_EQ(st.i64(2), -50000);
        }
    st.reset();
    // 0 stands for no such till, as SQLite numbers its rows from 1 by default.
    ASSERT_NE(found, 0);
    EXPECT_GE(one("SELECT COUNT(*) FROM paiements WHERE caisse_id = " + std::to_string(found)), 6);
    EXPECT_GE(one("SELECT COUNT(*) FROM paiements WHERE moyen = 'mobile_money'"), 1);
    EXPECT_GE(one("SELECT COUNT(*) FROM journal WHERE kind = 'caisse_fermee'"), 1);
    EXPECT_EQ(one("SELECT COUNT(*) FROM journal WHERE kind = 'impression'"), 2);
}

} // namespace
} // namespace ovra::server::testing
