// Tills: opening and closing, the blind count, payments in whole centimes and
// the 409 that keeps money out of a closed drawer.
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "accounts.hpp"
#include "clock.hpp"
#include "server_fixture.hpp"
#include "tills.hpp"

namespace ovra::server::testing {
namespace {

// Centimes as the wire writes francs: 250050 -> 2500.5.
json francs(std::int64_t centimes) {
    // A whole amount stays an integer, so it prints as 2500 and not 2500.0.
    if (centimes % 100 == 0) return centimes / 100;
    // Adding 100 and dropping the first digit keeps the leading zero of the centimes: 1205 gives
    // 12, then 105 cut to "05", hence 12.05.
    return json::parse(std::to_string(centimes / 100) + "." +
                       (std::to_string(100 + std::abs(centimes % 100))).substr(1));
}

// Drives tills over HTTP as the clerk and the manager, then checks the replies against the sums
// kept in paiements. Requests speak francs while the table holds centimes, so 2500 in a body is
// 250000 in a row. Tests that need to open the till themselves sign in with `tokenWithoutTill`,
// because `token` also opens one. The fixture's `now` is the server's clock, and moving it changes
// the day.
class TillsTest : public ServerTest {
protected:
    Result open(const std::string &tok, const json &fond) {
        return postJson("/api/caisse/ouvrir", tok, {{"fond", fond}});
    }
    Result close(const std::string &tok, std::int64_t id, const json &compte) {
        return postJson("/api/caisses/" + std::to_string(id) + "/fermer", tok,
                        {{"compte", compte}});
    }
    Result till(const std::string &tok, std::int64_t id) {
        return get("/api/caisses/" + std::to_string(id), tok);
    }
    // The signed-in user's open till, opened here with a float of 100 francs.
    std::int64_t openedTill(const std::string &tok) {
        auto r = open(tok, 100);
        EXPECT_EQ(r.status, 201) << r.raw;
        // A function that returns a value cannot use ASSERT, so a failed opening is reported above
        // and gives 0 instead of reading an id from an error reply.
        return r.status == 201 ? r.body["caisse"]["id"].get<std::int64_t>() : 0;
    }
    std::int64_t ledgerSum(std::int64_t tillId) {
        auto db = store->db();
        // COALESCE turns the sum of a till without payments into 0 instead of NULL. The float is
        // not a payment and is not part of this sum.
        auto &st =
            db->prepare("SELECT COALESCE(SUM(montant), 0) FROM paiements WHERE caisse_id = ?");
        st.with(tillId);
        st.step();
        auto n = st.i64(0);
        st.reset();
        return n;
    }
    // A user of agency A1 made straight in the store, with an open till.
    std::int64_t clerkWithTill(const std::string &username) {
        std::int64_t till = 0;
        // The user and the till are made in one write, and the new id is read right after the
        // insert, before another insert can replace it. The row gets no password, so the tests
        // close this till with the manager's token.
        store->write([&](Db &db) {
            db.prepare("INSERT INTO users(username, name, role, service, agence_id) "
                       "VALUES (?, ?, 'agent', 'tous', ?)")
                .with(username, "Caissier " + username, ids.agenceA1)
                .run();
            till = openTillFor(db, db.lastInsertId(), 0, now.load());
            return Reply{};
        });
        return till;
    }
};

// Compared as a vector, so the order of the members counts as well as their names. These eight
// carry no total, expected amount or count, and they also open the full list below.
const std::vector<std::string> kBlindKeys = {"id",   "numero",    "statut",     "agence", "user",
                                              "ouverte_le", "fermee_le", "fond"};
const std::vector<std::string> kFullKeys = {
    "id",         "numero",    "statut",   "agence", "user",    "ouverte_le",
    "fermee_le",  "fond",      "operations", "totaux", "attendu", "compte",
    "ecart",      "fermee_par", "fermee_par_gerant"};

TEST_F(TillsTest, WithoutAnOpenTillNothingIsRegisteredOrSold) {
    const std::string a1 = tokenWithoutTill("a1");
    // Taken before the refused requests: a sale may also create a customer or a trip, and a
    // refusal must leave none of them behind.
    const auto colis = count("colis"), clients = count("clients"), tickets = count("tickets"),
               trips = count("trips");
    for (const Result &r :
         {postJson("/api/colis", a1, parcelBody()), postForm("/api/tickets", a1, saleForm("07"))}) {
        EXPECT_EQ(r.status, 409) << r.raw;
        EXPECT_EQ(r.body["code"], "caisse_requise");
        EXPECT_EQ(r.body["message"],
                  "Aucune caisse ouverte : ouvrez votre caisse avant d'encaisser.");
    }
    EXPECT_EQ(count("colis"), colis);
    EXPECT_EQ(count("clients"), clients);
    EXPECT_EQ(count("tickets"), tickets);
    EXPECT_EQ(count("trips"), trips);
    EXPECT_EQ(count("paiements"), 0);
    EXPECT_EQ(count("journal"), 0);
    // The field checks come first.
    auto body = parcelBody();
    // No till is open yet, so 422 instead of 409 shows that the body is checked before the till.
    body.erase("tarif");
    EXPECT_EQ(postJson("/api/colis", a1, body).status, 422);
    // Once the till is open the same requests go through.
    const auto id = openedTill(a1);
    EXPECT_EQ(postJson("/api/colis", a1, parcelBody()).status, 200);
    EXPECT_EQ(postForm("/api/tickets", a1, saleForm("07")).status, 200);
    // The parcel's 2500 francs and the ticket's 7000, in centimes; the float of 100 francs stays
    // out.
    EXPECT_EQ(ledgerSum(id), 250000 + 700000);
}

TEST_F(TillsTest, OneOpenTillPerUserAndTheBlindFormUntilTheCount) {
    const std::string a1 = tokenWithoutTill("a1"), gerant = token("a1gerant");
    EXPECT_TRUE(get("/api/caisse", a1).body["caisse"].is_null());
    auto opened = open(a1, "10000.0");
    ASSERT_EQ(opened.status, 201) << opened.raw;
    EXPECT_EQ(opened.body["message"], "Caisse ouverte.");
    const json &caisse = opened.body["caisse"];
    EXPECT_EQ(keysOf(caisse), kBlindKeys);
    EXPECT_EQ(caisse["statut"], "ouverte");
    EXPECT_EQ(caisse["fond"], 10000);
    EXPECT_TRUE(caisse["numero"].is_null());
    EXPECT_EQ(caisse["ouverte_le"], wallClock(now));
    EXPECT_EQ(caisse["user"]["username"], "a1");
    const std::int64_t id = caisse["id"];

    auto again = open(a1, 5000);
    EXPECT_EQ(again.status, 409);
    EXPECT_EQ(again.body["message"], "Votre caisse est déjà ouverte.");
    // Two rows for one user are refused by the store itself.
    EXPECT_ANY_THROW(store->write([&](Db &db) {
        // Skips the request handler and its 409 to reach the store directly. The second open row
        // must throw out of the write, which protects the rule even if two openings pass the
        // handler's check together.
        openTillFor(db, caisse["user"]["id"].get<std::int64_t>(), 0, now.load());
        return Reply{};
    }));

    ASSERT_EQ(postJson("/api/colis", a1, parcelBody()).status, 200);
    auto mobile = parcelBody();
    mobile["tarif"] = "1500.5";
    mobile["moyen_paiement"] = "mobile_money";
    mobile["operateur"] = "Orange Money";
    mobile["reference_paiement"] = "OM-1";
    ASSERT_EQ(postJson("/api/colis", a1, mobile).status, 200);
    ASSERT_EQ(postForm("/api/tickets", a1, saleForm("07")).status, 200);

    // The owner never reads a figure of his open till; the manager does.
    for (const Result &r : {get("/api/caisse", a1), till(a1, id)}) {
        ASSERT_EQ(r.status, 200) << r.raw;
        EXPECT_EQ(keysOf(r.body["caisse"]), kBlindKeys) << r.raw;
    }
    auto seen = till(gerant, id);
    ASSERT_EQ(seen.status, 200);
    EXPECT_EQ(keysOf(seen.body["caisse"]), kFullKeys);
    EXPECT_EQ(seen.body["caisse"]["operations"], 3);
    // The total is split twice, by means and by service: 2500 + 7000 in cash and 1500.5 in mobile
    // money, or 2500 + 1500.5 for parcels and 7000 for travel. Both splits add up to 11000.5.
    EXPECT_EQ(seen.body["caisse"]["totaux"],
              (json{{"especes", 9500}, {"mobile_money", 1500.5}, {"colis", 4000.5},
                    {"voyage", 7000}, {"total", 11000.5}}));
    // Only cash reaches the drawer: float 10000 + 9500 = 19500. The 1500.5 of mobile money is left
    // out.
    EXPECT_EQ(seen.body["caisse"]["attendu"], 19500);
    EXPECT_TRUE(seen.body["caisse"]["compte"].is_null());

    // The clerk gives his count before he has seen the expected sum. The gap is count minus
    // expected, 19000.25 - 19500 = -499.75, so a shortage is negative.
    auto closed = close(a1, id, "19000.25");
    ASSERT_EQ(closed.status, 200) << closed.raw;
    EXPECT_EQ(closed.body["message"], "Caisse fermée.");
    const json &c = closed.body["caisse"];
    EXPECT_EQ(keysOf(c), kFullKeys);
    EXPECT_EQ(c["statut"], "fermee");
    // The number was null while the till was open; it is given at closing, and this is the
    // agency's first.
    EXPECT_EQ(c["numero"], 1);
    EXPECT_EQ(c["compte"], 19000.25);
    EXPECT_EQ(c["ecart"], -499.75);
    EXPECT_EQ(c["fermee_par"]["username"], "a1");
    EXPECT_EQ(c["fermee_par_gerant"], false);
    EXPECT_EQ(c["fermee_le"], wallClock(now));
    // Closed, the owner sees it whole; it closes once.
    EXPECT_EQ(keysOf(till(a1, id).body["caisse"]), kFullKeys);
    auto twice = close(a1, id, 0);
    EXPECT_EQ(twice.status, 409);
    EXPECT_EQ(twice.body["message"], "Cette caisse est déjà fermée.");
    EXPECT_TRUE(get("/api/caisse", a1).body["caisse"].is_null());
    EXPECT_EQ(postJson("/api/colis", a1, parcelBody()).status, 409);
}

TEST_F(TillsTest, AmountsAreReadToTheCentime) {
    // Text and JSON numbers follow the same rule: a third decimal is refused, not rounded, unless
    // it is a zero as in 2500.500. A missing digit on one side of the point is accepted, but a
    // lone point, an exponent, a space or a sign is not.
    struct Case {
        json fond;
        int status;
        json written; // the float as the reply writes it
    } cases[] = {
        {"10000.0", 201, 10000},  {10000, 201, 10000},      {"2500.5", 201, 2500.5},
        {2500.5, 201, 2500.5},    {"0.07", 201, 0.07},      {"12.10", 201, 12.1},
        {"2500.500", 201, 2500.5}, {"10.123", 422, nullptr}, {10.125, 422, nullptr},
        {"-5", 422, nullptr},     {-5, 422, nullptr},       {"abc", 422, nullptr},
        {"", 422, nullptr},       {"1e3", 422, nullptr},    {"12.", 201, 12},
        {".5", 201, 0.5},         {".", 422, nullptr},      {"1 000", 422, nullptr},
        {true, 422, nullptr},
    };
    int n = 0;
    for (const Case &c : cases) {
        // A user can hold one open till, so each case needs its own clerk; with a shared one,
        // every opening after the first accepted float would meet the 409.
        const std::string user = "clerk" + std::to_string(n++);
        store->write([&](Db &db) {
            db.prepare("INSERT INTO users(username, role, service, agence_id) "
                       "VALUES (?, 'agent', 'tous', ?)")
                .with(user, ids.agenceA1)
                .run();
            return Reply{};
        });
        // setPassword answers with an error text, empty on success. Without a password the clerk
        // could not sign in below.
        ASSERT_EQ(setPassword(*store, user, "secret1"), "");
        auto r = open(tokenWithoutTill(user), c.fond);
        EXPECT_EQ(r.status, c.status) << c.fond.dump() << " " << r.raw;
        if (c.status == 201) EXPECT_EQ(r.body["caisse"]["fond"], c.written) << c.fond.dump();
        if (c.status == 422) EXPECT_TRUE(r.body["errors"].contains("fond")) << r.raw;
    }
    auto precise = open(tokenWithoutTill("a1"), "10.123");
    EXPECT_EQ(precise.body["errors"]["fond"][0],
              "Le montant ne peut pas avoir plus de deux décimales.");
    // A null float counts as missing and gets the message for a required field, not the one for a
    // bad amount.
    EXPECT_EQ(open(tokenWithoutTill("a1"), nullptr).body["errors"]["fond"][0],
              "Le champ fond est obligatoire.");
}

TEST_F(TillsTest, MobileMoneyNamesItsOperatorAndReference) {
    const std::string a1 = token("a1");
    const std::string unknown = "Moyen de paiement inconnu.",
                      noOperator = "Opérateur requis pour le mobile money.",
                      noReference = "Référence de la transaction requise.";
    // Each case changes a few members of a valid parcel. The lengths are inclusive: 40 characters
    // for the operator and 64 for the reference pass, 41 and 65 do not. Blanks alone count as
    // missing, and an empty means is read as cash, where the operator is not checked.
    struct Case {
        const char *name;
        json members;
        // The fields refused, with their message (empty: the generic one, not checked).
        std::vector<std::pair<std::string, std::string>> refused;
    } cases[] = {
        {"unknown means", {{"moyen_paiement", "cheque"}}, {{"moyen_paiement", unknown}}},
        {"no operator",
         {{"moyen_paiement", "mobile_money"}, {"reference_paiement", "R1"}},
         {{"operateur", noOperator}}},
        {"no reference",
         {{"moyen_paiement", "mobile_money"}, {"operateur", "MTN"}},
         {{"reference_paiement", noReference}}},
        {"blank both",
         {{"moyen_paiement", "mobile_money"}, {"operateur", "  "}, {"reference_paiement", ""}},
         {{"operateur", noOperator}, {"reference_paiement", noReference}}},
        {"operator too long",
         {{"moyen_paiement", "mobile_money"}, {"operateur", std::string(41, 'x')},
          {"reference_paiement", "R1"}},
         {{"operateur", ""}}},
        {"reference too long",
         {{"moyen_paiement", "mobile_money"}, {"operateur", "MTN"},
          {"reference_paiement", std::string(65, 'x')}},
         {{"reference_paiement", ""}}},
        {"fee with three decimals",
         {{"tarif", "2500.125"}},
         {{"tarif", "Le montant ne peut pas avoir plus de deux décimales."}}},
        {"mobile money at the limits",
         {{"moyen_paiement", "mobile_money"}, {"operateur", std::string(40, 'o')},
          {"reference_paiement", std::string(64, 'x')}},
         {}},
        {"cash by name", {{"moyen_paiement", "especes"}}, {}},
        {"empty means is cash", {{"moyen_paiement", ""}, {"operateur", "ignored"}}, {}},
    };
    for (const Case &c : cases) {
        auto body = parcelBody();
        body.update(c.members);
        // Read again for each case, since every accepted one adds a payment.
        const auto before = count("paiements");
        auto r = postJson("/api/colis", a1, body);
        if (c.refused.empty()) {
            EXPECT_EQ(r.status, 200) << c.name << " " << r.raw;
            EXPECT_EQ(count("paiements"), before + 1) << c.name;
            continue;
        }
        EXPECT_EQ(r.status, 422) << c.name << " " << r.raw;
        std::vector<std::string> fields;
        for (auto &[field, message] : c.refused) {
            fields.push_back(field);
            if (!message.empty()) EXPECT_EQ(r.body["errors"][field][0], message) << c.name;
        }
        // Comparing the whole list of keys also proves that no other field was refused; the
        // expected fields must stand in the order of the reply.
        EXPECT_EQ(keysOf(r.body["errors"]), fields) << c.name << " " << r.raw;
        EXPECT_EQ(count("paiements"), before) << c.name;
    }
    // The same members on a sale, a form body.
    auto sale = saleForm("09");
    sale.emplace("moyen_paiement", "mobile_money");
    sale.emplace("operateur", "Wave");
    auto refused = postForm("/api/tickets", a1, sale);
    EXPECT_EQ(refused.status, 422);
    EXPECT_EQ(refused.body["errors"]["reference_paiement"][0],
              "Référence de la transaction requise.");
    // Only the reference is added to the refused form, so the same seat goes through: the refusal
    // did not take it.
    sale.emplace("reference_paiement", "W-77");
    ASSERT_EQ(postForm("/api/tickets", a1, sale).status, 200);
    auto db = store->db();
    // The highest id is the payment just made, whatever the parcels above have written before it.
    auto &st = db->prepare("SELECT service, moyen, operateur, reference, montant FROM paiements "
                           "ORDER BY id DESC LIMIT 1");
    ASSERT_TRUE(st.step());
    EXPECT_EQ(st.text(0), "voyage");
    EXPECT_EQ(st.text(1), "mobile_money");
    EXPECT_EQ(st.text(2), "Wave");
    EXPECT_EQ(st.text(3), "W-77");
    EXPECT_EQ(st.i64(4), 700000);
    st.reset();
}

TEST_F(TillsTest, ConcurrentTakingsOnOneTillSumExactly) {
    const std::string a1 = tokenWithoutTill("a1");
    const std::int64_t id = openedTill(a1);
    // Shared by all six threads, so it must be atomic; each adds what the server accepted, and the
    // sum is read only after they have joined.
    std::atomic<std::int64_t> expected{0};
    std::vector<std::thread> threads;
    threads.reserve(6);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i) {
                // Awkward amounts: x.01, x.10, x.33 francs.
                const std::int64_t centimes = 100 * (t * 100 + i + 1) + (i % 3 == 0   ? 1
                                                                         : i % 3 == 1 ? 10
                                                                                      : 33);
                auto body = parcelBody();
                // Sent as text, not as a number: 101 centimes for the first request of thread 0
                // becomes "1.01". The amounts run up to 32010 centimes, or 320.1 francs.
                body["tarif"] = francs(centimes).dump();
                auto r = postJson("/api/colis", a1, body);
                EXPECT_EQ(r.status, 200) << r.raw;
                if (r.status == 200) expected += centimes;
            }
        });
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 6; ++i) {
                char seat[8];
                // Two threads of six sales use seats 01 to 12 without overlap: thread 0 has 01 to
                // 06, thread 1 has 07 to 12. The phone numbers differ too, so the sales compete
                // for the till and not for a seat.
                std::snprintf(seat, sizeof seat, "%02d", t * 6 + i + 1);
                auto f = saleForm(seat, "07100000" + std::to_string(t * 10 + i));
                // emplace does not overwrite a key that is present, so the default price has to go
                // first.
                f.erase("price");
                f.emplace("price", "3333.33");
                auto r = postForm("/api/tickets", a1, f);
                EXPECT_EQ(r.status, 200) << r.raw;
                if (r.status == 200) expected += 333333;
            }
        });
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(ledgerSum(id), expected.load());
    auto seen = till(token("a1gerant"), id);
    // 80 parcels and 12 tickets, 92 operations; a lost update would show here or in the sums.
    EXPECT_EQ(seen.body["caisse"]["operations"], 4 * 20 + 2 * 6);
    EXPECT_EQ(seen.body["caisse"]["totaux"]["total"], francs(expected.load()));
    // 12 x 333333 = 3999996 centimes, written 39999.96. Adding binary fractions of francs could
    // drift from that.
    EXPECT_EQ(seen.body["caisse"]["totaux"]["voyage"], francs(12 * 333333));
    // No request names a means of payment, so everything is cash and the drawer should hold the
    // 10000 centimes of the float plus all takings.
    EXPECT_EQ(seen.body["caisse"]["attendu"], francs(10000 + expected.load()));
}

TEST_F(TillsTest, ClosingNumbersRunPerAgencyWithoutGapsUnderConcurrentClosings) {
    std::vector<std::int64_t> tills;
    tills.reserve(20);
    for (int i = 0; i < 20; ++i)
        tills.push_back(clerkWithTill("guichet" + std::to_string(i)));
    const std::string gerant = token("a1gerant");
    std::mutex m;
    // A multiset keeps a number given twice, so a duplicate is visible in the failure as well as
    // the gap it leaves.
    std::multiset<std::int64_t> numbers;
    std::vector<std::thread> threads;
    threads.reserve(tills.size());
    for (std::int64_t id : tills)
        threads.emplace_back([&, id] {
            auto r = close(gerant, id, 0);
            EXPECT_EQ(r.status, 200) << r.raw;
            // Guards `numbers` only. The request above runs outside the lock; inside it, the
            // closings would go one by one and never compete for a number.
            std::lock_guard lock(m);
            if (r.status == 200) numbers.insert(r.body["caisse"]["numero"].get<std::int64_t>());
        });
    for (auto &t : threads)
        t.join();
    // The manager's own till was opened by token(): 1 to 20 went to the closings.
    std::multiset<std::int64_t> expected;
    for (std::int64_t n = 1; n <= 20; ++n)
        expected.insert(n);
    EXPECT_EQ(numbers, expected);
    // Agency A2 counts from 1 on its own.
    const std::string a2 = token("a2");
    auto own = get("/api/caisse", a2).body["caisse"]["id"].get<std::int64_t>();
    auto r = close(a2, own, 0);
    ASSERT_EQ(r.status, 200) << r.raw;
    EXPECT_EQ(r.body["caisse"]["numero"], 1);
    // The manager closes his own till last and gets 21: the closing in agency A2 just before did
    // not use up a number of A1.
    EXPECT_EQ(close(gerant, get("/api/caisse", gerant).body["caisse"]["id"], 0)
                  .body["caisse"]["numero"],
              21);
}

TEST_F(TillsTest, WhoMaySeeAndCloseATill) {
    const std::string a1 = tokenWithoutTill("a1");
    const std::int64_t id = openedTill(a1);
    ASSERT_EQ(postJson("/api/colis", a1, parcelBody()).status, 200);
    // An agent of the agency: 403; another agency or company: 404.
    for (const std::string &user : {"a1bis", "a1voyage"}) {
        // `token` opens a till for this user as well, so the refusals below come from whose till
        // it is and not from lacking one.
        const std::string tok = token(user);
        EXPECT_EQ(close(tok, id, 0).status, 403) << user;
        EXPECT_EQ(till(tok, id).status, 403) << user;
        EXPECT_EQ(get("/api/caisses/agence", tok).status, 403) << user;
    }
    // To these users the till answers with the same status as the id 999999 further down, so the
    // reply does not reveal that it exists.
    for (const std::string &user : {"a2", "b1"}) {
        const std::string tok = token(user);
        auto r = close(tok, id, 0);
        EXPECT_EQ(r.status, 404) << user;
        EXPECT_EQ(r.body["message"], "Caisse introuvable.");
        EXPECT_EQ(till(tok, id).status, 404) << user;
    }
    EXPECT_EQ(till(a1, 999999).status, 404);
    EXPECT_EQ(get("/api/caisses/abc", a1).status, 404);

    // 2600 is the float of 100 plus the parcel's 2500, so the gap is 0. The till stays a1's while
    // `fermee_par` names the manager, and the flag tells this closing from one by the owner.
    auto closed = close(token("a1gerant"), id, 2600);
    ASSERT_EQ(closed.status, 200) << closed.raw;
    EXPECT_EQ(closed.body["caisse"]["fermee_par_gerant"], true);
    EXPECT_EQ(closed.body["caisse"]["fermee_par"]["username"], "a1gerant");
    EXPECT_EQ(closed.body["caisse"]["user"]["username"], "a1");
    EXPECT_EQ(closed.body["caisse"]["attendu"], 2600);
    EXPECT_EQ(closed.body["caisse"]["ecart"], 0);
    // The owner reads it; still a 403 for the other agents.
    EXPECT_EQ(till(a1, id).status, 200);
    EXPECT_EQ(till(token("a1bis"), id).status, 403);
}

TEST_F(TillsTest, TheAgencysTillsOfADayWithTheirTotals) {
    const std::string a1 = tokenWithoutTill("a1"), gerant = tokenWithoutTill("a1gerant");
    // Opened on the current day; it becomes yesterday's till once the clock moves below. It has to
    // be closed first, or a1 could not open another.
    const std::int64_t yesterday = openedTill(a1);
    ASSERT_EQ(postJson("/api/colis", a1, parcelBody()).status, 200);
    ASSERT_EQ(close(a1, yesterday, 2600).status, 200);
    // A till opened yesterday and still open is listed today as well.
    const std::int64_t stillOpen = clerkWithTill("veille");
    now += 24 * 3600;
    const std::int64_t today = openedTill(a1);
    ASSERT_EQ(postForm("/api/tickets", a1, saleForm("05")).status, 200);
    auto list = get("/api/caisses/agence", gerant);
    ASSERT_EQ(list.status, 200) << list.raw;
    std::vector<std::int64_t> listed;
    for (auto &c : list.body["caisses"]) {
        listed.push_back(c["id"]);
        EXPECT_EQ(keysOf(c), kFullKeys);
    }
    // The order is checked too. Yesterday's closed till is missing, and so are its 2500 francs in
    // the totals that follow.
    EXPECT_EQ(listed, (std::vector<std::int64_t>{stillOpen, today}));
    EXPECT_EQ(list.body["totaux"], (json{{"especes", 7000}, {"mobile_money", 0}, {"colis", 0},
                                         {"voyage", 7000}, {"total", 7000}}));
    auto before = get("/api/caisses/agence?date=" + date(-1), gerant);
    ASSERT_EQ(before.status, 200);
    listed.clear();
    for (auto &c : before.body["caisses"])
        listed.push_back(c["id"]);
    // Every till still open is listed whatever the day.
    EXPECT_EQ(listed, (std::vector<std::int64_t>{yesterday, stillOpen, today}));
    // The totals cover the tills listed, not the payments of that date: 2500 comes from
    // yesterday's closed till, and the 7000 of travel from today's sale in a till that is still
    // open.
    EXPECT_EQ(before.body["totaux"]["colis"], 2500);
    EXPECT_EQ(before.body["totaux"]["voyage"], 7000);
    // Well formed, but February has no 31st: the date is refused, not moved into March.
    EXPECT_EQ(get("/api/caisses/agence?date=31/02/2026", gerant).status, 422);
    // Another agency's manager lists his own agency only.
    EXPECT_TRUE(get("/api/caisses/agence", token("a2")).body["caisses"].size() == 1u);
}

TEST_F(TillsTest, AFeeCorrectionMovesTheDifferenceThroughTheCorrectorsTill) {
    const std::string a1 = tokenWithoutTill("a1");
    const std::int64_t id = openedTill(a1);
    auto parcel = registerParcel(a1);
    const std::string path = "/api/colis/" + std::to_string(parcel["id"].get<std::int64_t>()) +
                             "/update";
    auto body = parcelBody();
    body["tarif"] = "2000.75";
    ASSERT_EQ(putJson(path, a1, body).status, 200);
    body["tarif"] = "2600";
    body["moyen_paiement"] = "mobile_money";
    body["operateur"] = "MTN";
    body["reference_paiement"] = "X9";
    ASSERT_EQ(putJson(path, a1, body).status, 200);
    auto db = store->db();
    std::vector<std::pair<std::int64_t, std::string>> rows;
    auto &st = db->prepare("SELECT montant, moyen FROM paiements WHERE caisse_id = ? ORDER BY id");
    st.with(id);
    while (st.step())
        rows.emplace_back(st.i64(0), st.text(1));
    st.reset();
    // A correction adds a row with the difference and leaves earlier rows alone: 200075 - 250000 =
    // -49925 in cash, then 260000 - 200075 = 59925 by the means named in that request. The sum is
    // always the latest fee, here 260000.
    EXPECT_EQ(rows, (std::vector<std::pair<std::int64_t, std::string>>{
                        {250000, "especes"}, {-49925, "especes"}, {59925, "mobile_money"}}));
    EXPECT_EQ(ledgerSum(id), 260000);
    // Without a till: a correction that moves no money goes through, one that does is refused.
    ASSERT_EQ(close(a1, id, 0).status, 200);
    // The fee stays at 2600 and only the nature changes, so the difference is 0 and no till is
    // needed. Raising it to 2700 would move 100 francs and meets the 409.
    body.erase("moyen_paiement");
    body["nature"] = "Sac";
    EXPECT_EQ(putJson(path, a1, body).status, 200);
    body["tarif"] = "2700";
    auto refused = putJson(path, a1, body);
    EXPECT_EQ(refused.status, 409);
    EXPECT_EQ(refused.body["code"], "caisse_requise");
    EXPECT_EQ(ledgerSum(id), 260000);
}

TEST_F(TillsTest, OpeningAndClosingSentAgainUnderTheirKeyAreDoneOnce) {
    const std::string a1 = tokenWithoutTill("a1");
    // Sends the request with a key chosen by the caller; using the same key again stands for a
    // client that never got the first reply.
    auto again = [&](const std::string &path, const json &body, const std::string &key) {
        httplib::Headers h{{"Accept", "application/json"},
                           {"Authorization", "Bearer " + a1},
                           {"Idempotency-Key", key}};
        return send("POST", path, h, body.dump(), "application/json");
    };
    auto first = again("/api/caisse/ouvrir", {{"fond", 500}}, "ouverture-0000000001");
    ASSERT_EQ(first.status, 201) << first.raw;
    // The lost reply asked again: the same till, not a 409.
    auto second = again("/api/caisse/ouvrir", {{"fond", 500}}, "ouverture-0000000001");
    EXPECT_EQ(second.status, 201);
    // Compares the raw text, so the repeat must return the first reply unchanged, not one built
    // anew from the till.
    EXPECT_EQ(second.raw, first.raw);
    EXPECT_EQ(count("caisses"), 1);
    const std::string path =
        "/api/caisses/" + std::to_string(first.body["caisse"]["id"].get<std::int64_t>()) +
        "/fermer";
    auto closed = again(path, {{"compte", 500}}, "fermeture-0000000001");
    ASSERT_EQ(closed.status, 200) << closed.raw;
    // Without the key a second closing gets 409, as for any closed till; with it the first reply
    // comes back and, as the count below shows, the journal gains no line.
    EXPECT_EQ(again(path, {{"compte", 500}}, "fermeture-0000000001").raw, closed.raw);
    EXPECT_EQ(count("journal"), 2); // one opening, one closing
}

} // namespace
} // namespace ovra::server::testing
