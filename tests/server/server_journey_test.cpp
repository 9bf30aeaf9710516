// A parcel's journey past its dispatch: departure, arrival, handover and cancel,
// with who may do each and from which state.
#include "journey_fixture.hpp"

#include "demo_seed.hpp"
#include "shapes.hpp"

using namespace ovra::server;
using namespace ovra::server::testing;

namespace {

// Adds nothing to JourneyTest and only names this suite. The fixture gives a1 and a2, tokens of
// the departure and the arrival agency, parcelAt, which brings a new parcel to a stage, and
// helpers for the journey's calls.
class JourneyRulesTest : public JourneyTest {};

// Takes one parcel of 3 pieces along the normal path, checking after each step what the parcel,
// the trip and the agencies' lists say. At the end its history must tell the same story, newest
// row first.
TEST_F(JourneyRulesTest, AParcelTravelsFromRegistrationToItsReceiver) {
    Parcel p = parcelAt(Stage::Registered, 3);
    EXPECT_EQ(p.code.size(), 6u);
    auto sent = dispatch(a1, p.id, 3);
    ASSERT_EQ(sent.status, 200) << sent.raw;
    // The dispatch answers with the trip the pieces were put on. Departure is recorded on that
    // trip, not on the parcel.
    std::int64_t trip = sent.body["colis"]["trip_id"];
    EXPECT_EQ(get(path("trips", trip, "depart"), a1).body, json::parse(R"({"parti":false,"parti_le":null})"));

    auto left = depart(a1, trip);
    ASSERT_EQ(left.status, 200) << left.raw;
    // `en_transit` counts parcels, not pieces: the 3 pieces of this one parcel give 1.
    EXPECT_EQ(left.body, json::parse(R"({"message":"Départ du car enregistré.","en_transit":1})"));
    EXPECT_EQ(statusOf(p.id), "in_transit");
    auto state = get(path("trips", trip, "depart"), a1).body;
    EXPECT_EQ(state["parti"], true);
    EXPECT_EQ(state["parti_le"], wallClock(now));
    // Departed from A1 only: A2's own departure of that trip is still to come.
    EXPECT_EQ(get(path("trips", trip, "depart"), a2).body["parti"], false);

    auto coming = get("/api/colis/arrivages", a2);
    ASSERT_EQ(coming.status, 200);
    ASSERT_EQ(coming.body["colis"].size(), 1u);
    EXPECT_EQ(coming.body["colis"][0]["statut"], "in_transit");
    EXPECT_EQ(coming.body["colis"][0]["trip_id"], trip);

    // The clock moves before the arrival and again before the handover, so neither time can pass
    // the check by repeating an earlier one.
    now += 3600;
    // Only 2 of the 3 pieces are received. That does not stop the arrival: the parcel becomes
    // arrived, with `ecart` 3 - 2 = 1.
    auto in = arrive(a2, p.id, 2);
    ASSERT_EQ(in.status, 200) << in.raw;
    EXPECT_EQ(in.body["message"], "Colis réceptionné.");
    const json &c = in.body["colis"];
    EXPECT_EQ(c["statut"], "arrived");
    EXPECT_EQ(c["recu"], 2);
    EXPECT_EQ(c["ecart"], 1);
    EXPECT_EQ(c["arrive_le"], wallClock(now));
    EXPECT_EQ(c["en_attente"], false);

    now += 600;
    auto out = handOver(a2, p.id, p.code, "Aya Koné");
    ASSERT_EQ(out.status, 200) << out.raw;
    EXPECT_EQ(out.body["message"], "Colis remis à Aya Koné.");
    EXPECT_EQ(out.body["colis"]["statut"], "delivered");
    EXPECT_EQ(out.body["colis"]["remis_a"], "Aya Koné");
    EXPECT_EQ(out.body["colis"]["remis_le"], wallClock(now));
    // Handed over, it stays in the arrival agency's list for the day's figures.
    auto after = get("/api/colis/arrivages", a2).body["colis"];
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0]["statut"], "delivered");
    EXPECT_EQ(after[0]["remis_le"], wallClock(now));
    // The departure agency's list shows the whole journey too.
    EXPECT_EQ(get("/api/colis/agence", a1).body["colis"][0]["statut"], "delivered");

    auto h = history(a1, p.id);
    ASSERT_EQ(h.status, 200) << h.raw;
    std::vector<std::string> actions, users;
    for (const auto &row : h.body["historique"]) {
        actions.push_back(row["action"]);
        users.push_back(row["user"]["username"]);
    }
    EXPECT_EQ(actions, (std::vector<std::string>{"delivered", "arrived", "departed", "dispatched",
                                                 "registered"}));
    // Each row names who acted: the last two steps are a2's, the first three a1's.
    EXPECT_EQ(users, (std::vector<std::string>{"a2", "a2", "a1", "a1", "a1"}));
    const json &rows = h.body["historique"];
    EXPECT_EQ(keysOf(rows[0]),
              (std::vector<std::string>{"id", "at", "action", "user", "agence", "details"}));
    EXPECT_EQ(rows[0]["agence"]["id"], ids.agenceA2);
    EXPECT_EQ(rows[0]["at"], wallClock(now));
    // `par` tells on what proof the parcel was handed over: the code here, or a document, whose
    // number is then kept beside it.
    EXPECT_EQ(rows[0]["details"], json::parse(R"({"nom":"Aya Koné","par":"code"})"));
    EXPECT_EQ(rows[1]["details"], json::parse(R"({"recu":2,"envoye":3,"ecart":1})"));
    EXPECT_EQ(rows[2]["details"], (json{{"trip_id", trip}, {"pieces", 3}}));
    // The parcel's first dispatch has `numero` 1, which the test of the history rows uses to find
    // its trip.
    EXPECT_EQ(rows[3]["details"], (json{{"trip_id", trip}, {"quantite", 3}, {"numero", 1}}));
    EXPECT_EQ(rows[4]["details"], json::parse(R"({"nombre":3,"tarif":2500.0})"));
    EXPECT_EQ(rows[4]["agence"]["name"], "A1");
    // The code itself is never kept in clear.
    EXPECT_EQ(h.raw.find(p.code), std::string::npos);
    // Looks for the code anywhere inside the stored value, so a code kept with something around it
    // is caught too.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM colis WHERE instr(CAST(code_retrait AS TEXT), '" +
                     p.code + "') > 0"),
              0);
}

// Each refusal answers its status and message and leaves the parcel and its
// history as they were.
TEST_F(JourneyRulesTest, EachActionIsRefusedToWhoMayNotAndFromAStateThatForbidsIt) {
    // One parcel for each stage, shared by the rows below. No row may change its parcel, or the
    // rows after it would start from another state.
    Parcel registered = parcelAt(Stage::Registered);
    Parcel sent = parcelAt(Stage::Sent);
    Parcel arrived = parcelAt(Stage::Arrived);
    Parcel delivered = parcelAt(Stage::Delivered);
    Parcel canceled = parcelAt(Stage::Canceled);
    const std::int64_t unknownTrip = 999999;
    // Used by one row only: five wrong codes would lock the handover and turn the refusal into a
    // 429.
    json wrong = {{"code", "000000"}, {"nom", "X"}};
    // Keeps the wrong code wrong when 000000 is the one that was drawn.
    if (arrived.code == "000000") wrong["code"] = "000001";

    struct Case {
        const char *name;
        const char *user;
        // The parcel watched for changes. For the departure rows, whose path names a trip, it is
        // the one already sent.
        const Parcel *parcel;
        std::string path;
        json body;
        int status;
        std::string message;
    };
    auto at = [&](const Parcel &p, const char *action) { return path("colis", p.id, action); };
    // The rows also fix which refusal applies. Another company gets 404, as for a parcel that does
    // not exist, while another agency of the same company gets 403. Here a1 and a2agent act as
    // agents, a2 and a1gerant as managers, so a1 fails the cancel on the role and a2 on the
    // agency. parcelAt gives 3 pieces when no number is passed, hence the range 0 to 3 in the
    // messages.
    const std::vector<Case> cases = {
        {"arrival by the departure agency", "a1", &sent, at(sent, "arrive"), json::object(), 403,
         "Seule l'agence de destination peut réceptionner ce colis."},
        {"arrival by another company", "b1", &sent, at(sent, "arrive"), json::object(), 404,
         "Colis introuvable."},
        {"arrival before dispatch", "a2", &registered, at(registered, "arrive"), json::object(),
         409, "Ce colis n'a pas encore été expédié."},
        {"arrival twice", "a2", &arrived, at(arrived, "arrive"), json::object(), 409,
         "Ce colis est déjà arrivé."},
        {"arrival once delivered", "a2", &delivered, at(delivered, "arrive"), json::object(), 409,
         "Ce colis est déjà arrivé."},
        {"arrival of a canceled parcel", "a2", &canceled, at(canceled, "arrive"), json::object(),
         409, "Ce colis a été annulé."},
        {"more pieces received than sent", "a2", &sent, at(sent, "arrive"), {{"recu", 4}}, 422,
         "Le nombre de colis reçus doit être compris entre 0 et 3."},
        {"fewer than none received", "a2", &sent, at(sent, "arrive"), {{"recu", -1}}, 422,
         "Le nombre de colis reçus doit être compris entre 0 et 3."},
        {"handover by the departure agency", "a1", &arrived, at(arrived, "remise"),
         {{"code", arrived.code}, {"nom", "X"}}, 403,
         "Seule l'agence de destination peut remettre ce colis."},
        {"handover before arrival", "a2", &sent, at(sent, "remise"),
         {{"code", sent.code}, {"nom", "X"}}, 409, "Ce colis n'est pas encore arrivé."},
        {"handover twice", "a2", &delivered, at(delivered, "remise"),
         {{"code", delivered.code}, {"nom", "X"}}, 409, "Ce colis a déjà été remis."},
        {"handover without a name", "a2", &arrived, at(arrived, "remise"),
         {{"code", arrived.code}}, 422, "Le champ nom est obligatoire."},
        {"handover without code or document", "a2", &arrived, at(arrived, "remise"),
         {{"nom", "X"}}, 422, "Le code de retrait est obligatoire."},
        {"handover with a wrong code", "a2", &arrived, at(arrived, "remise"), wrong, 422,
         "Code de retrait incorrect."},
        {"handover on a document by an agent", "a2agent", &arrived, at(arrived, "remise"),
         {{"piece", "CI0012345"}, {"nom", "X"}}, 403,
         "Seul un manager peut remettre un colis sur pièce d'identité."},
        {"cancel by an agent", "a1", &registered, at(registered, "annuler"), {{"motif", "m"}},
         403, "Seul un manager peut annuler un colis."},
        {"cancel by another agency's manager", "a2", &registered, at(registered, "annuler"),
         {{"motif", "m"}}, 403, "Seule l'agence de départ peut annuler ce colis."},
        {"cancel once sent", "a1gerant", &sent, at(sent, "annuler"), {{"motif", "m"}}, 409,
         "Ce colis a déjà été envoyé : il ne peut plus être annulé."},
        {"cancel twice", "a1gerant", &canceled, at(canceled, "annuler"), {{"motif", "m"}}, 409,
         "Ce colis est déjà annulé."},
        {"cancel without a reason", "a1gerant", &registered, at(registered, "annuler"),
         json::object(), 422, "Le champ motif est obligatoire."},
        {"cancel by another company", "b1", &registered, at(registered, "annuler"),
         {{"motif", "m"}}, 404, "Colis introuvable."},
        {"departure of an unknown trip", "a1", &sent, path("trips", unknownTrip, "depart"),
         json::object(), 404, "Voyage introuvable."},
        {"departure of another company's trip", "b1", &sent, path("trips", sent.trip, "depart"),
         json::object(), 404, "Voyage introuvable."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Read again just before each call, so a change is blamed on the row that made it.
        std::string before = statusOf(c.parcel->id);
        auto rows = historyRows(c.parcel->id);
        // Counted over all trips, because a departure wrongly recorded on a trip need not show in
        // this parcel's rows.
        auto departures = scalar("SELECT COUNT(*) FROM trip_departures");
        auto r = postJson(c.path, token(c.user), c.body);
        EXPECT_EQ(r.status, c.status) << r.raw;
        EXPECT_EQ(r.body["message"], c.message) << r.raw;
        EXPECT_EQ(statusOf(c.parcel->id), before);
        EXPECT_EQ(historyRows(c.parcel->id), rows);
        EXPECT_EQ(scalar("SELECT COUNT(*) FROM trip_departures"), departures);
    }
}

// Each accepted change writes exactly one history row for the parcel.
TEST_F(JourneyRulesTest, EachChangeWritesOneHistoryRow) {
    // The 3 pieces leave on two trips, 2 and then 1, so the departure of the first covers only
    // part of them. The steps run in order on this one parcel, each needing the state the one
    // before it left.
    Parcel p = parcelAt(Stage::Registered);
    EXPECT_EQ(historyRows(p.id), 1);
    std::string gerant = token("a1gerant");
    struct Step {
        const char *action;
        // Held as a function so that nothing is sent before its turn: the departure looks up its
        // trip among the dispatches, which exist only once the two steps before it have run.
        // `numero` 1 is enough to find it, as there is no other parcel yet.
        std::function<Result()> call;
    } steps[] = {
        {"corrected",
         [&] {
             // Only `nature` and `tarif` differ from the registered values; the rest is sent again
             // unchanged, and the history must leave it out.
             return putJson(path("colis", p.id, "update"), a1,
                            {{"societe_id", std::to_string(ids.societeA)},
                             {"agence_arrivee_id", ids.agenceA2},
                             {"nature", "Sac"},
                             {"nombre", "3"},
                             {"valeur", "25000.0"},
                             {"tarif", "3000.0"}});
         }},
        {"dispatched", [&] { return dispatch(a1, p.id, 2); }},
        {"dispatched", [&] { return dispatch(a1, p.id, 1, ids.schedule1400); }},
        {"departed",
         [&] { return depart(a1, scalar("SELECT trip_id FROM colis_departs WHERE numero = 1")); }},
        {"arrived", [&] { return arrive(a2, p.id); }},
        {"delivered",
         [&] {
             // The document takes the place of the code, which a2 may do as a manager.
             return postJson(path("colis", p.id, "remise"), a2,
                             {{"piece", "CI0012345"}, {"nom", "Aya Koné"}});
         }},
    };
    for (auto &s : steps) {
        SCOPED_TRACE(s.action);
        auto rows = historyRows(p.id);
        auto r = s.call();
        // A failed step ends the test, as the later ones could not start from the right state. The
        // arrival has to be accepted although the second trip, with the last piece, has not
        // departed.
        ASSERT_EQ(r.status, 200) << r.raw;
        EXPECT_EQ(historyRows(p.id), rows + 1);
        // Read by the arrival agency, while the reads after the loop are the departure agency's:
        // both have access to the history.
        auto h = history(a2, p.id);
        EXPECT_EQ(h.body["historique"][0]["action"], s.action);
    }
    auto h = history(a1, p.id).body["historique"];
    EXPECT_EQ(h[0]["details"], json::parse(R"({"nom":"Aya Koné","par":"piece","piece":"CI0012345"})"));
    // It departed with the pieces of that trip alone.
    EXPECT_EQ(h[2]["details"]["pieces"], 2);
    EXPECT_EQ(h.back()["action"], "registered");
    // There are seven rows, so size - 2 is index 5, the correction, next to the registration at
    // the end. `avant` and `apres` hold the changed fields alone, not the number of pieces or the
    // value sent again with them.
    EXPECT_EQ(h[h.size() - 2]["details"],
              json::parse(R"({"avant":{"nature":"Carton","tarif":2500.0},)"
                          R"("apres":{"nature":"Sac","tarif":3000.0}})"));

    // A cancel, and a client correction: one row for each parcel of that client.
    Parcel q = parcelAt(Stage::Registered);
    // Canceled while nothing has been sent yet. The reason must show both in the history and in
    // the departure agency's list.
    ASSERT_EQ(postJson(path("colis", q.id, "annuler"), gerant, {{"motif", "Client absent"}}).status,
              200);
    EXPECT_EQ(history(a1, q.id).body["historique"][0]["details"], (json{{"motif", "Client absent"}}));
    EXPECT_EQ(get("/api/colis/agence", a1).body["colis"][0]["motif_annulation"], "Client absent");
    // Both parcels have the same sender, so one correction of that client must reach both
    // histories, although p is already delivered and q canceled.
    std::int64_t sender = scalar("SELECT expediteur_id FROM colis WHERE id = " + std::to_string(q.id));
    auto rowsP = historyRows(p.id), rowsQ = historyRows(q.id);
    auto fixed = putJson("/api/clients/" + std::to_string(sender) + "/update", a1,
                         {{"societe_id", std::to_string(ids.societeA)},
                          {"name", "Kouassi Yao Jean"},
                          {"telephone", "0707000001"}});
    ASSERT_EQ(fixed.status, 200) << fixed.raw;
    EXPECT_EQ(historyRows(p.id), rowsP + 1);
    EXPECT_EQ(historyRows(q.id), rowsQ + 1);
    // The telephone was sent with its old value, so the details name only the client and the name.
    EXPECT_EQ(history(a1, q.id).body["historique"][0]["details"],
              (json{{"client_id", sender},
                    {"avant", {{"name", "Kouassi Yao"}}},
                    {"apres", {{"name", "Kouassi Yao Jean"}}}}));
    // The same values again change nothing and write nothing.
    ASSERT_EQ(putJson("/api/clients/" + std::to_string(sender) + "/update", a1,
                      {{"societe_id", std::to_string(ids.societeA)},
                       {"name", "Kouassi Yao Jean"},
                       {"telephone", "0707000001"}})
                  .status,
              200);
    // Still the one row of the first correction: saving the same values leaves no empty entry.
    EXPECT_EQ(historyRows(q.id), rowsQ + 1);
}

TEST_F(JourneyRulesTest, ADepartedTripTakesNoMoreParcelsAndDepartsOnce) {
    // One parcel goes whole on the trip, the other with 3 of its 5 pieces. The departure moves
    // only the first to in_transit, and the second stays partially_sent, so `en_transit` is 1 with
    // two parcels on board.
    Parcel whole = parcelAt(Stage::Registered, 2);
    Parcel part = parcelAt(Stage::Registered, 5);
    ASSERT_EQ(dispatch(a1, whole.id, 2).status, 200);
    auto r = dispatch(a1, part.id, 3);
    ASSERT_EQ(r.status, 200);
    std::int64_t trip = r.body["colis"]["trip_id"];
    auto left = depart(a1, trip);
    ASSERT_EQ(left.status, 200) << left.raw;
    EXPECT_EQ(left.body["en_transit"], 1);
    EXPECT_EQ(statusOf(whole.id), "in_transit");
    EXPECT_EQ(statusOf(part.id), "partially_sent");

    auto again = depart(a1, trip);
    EXPECT_EQ(again.status, 409);
    EXPECT_EQ(again.body["message"], "Ce car est déjà parti.");
    // No schedule is given, so this asks for the same trip, which has left.
    auto more = dispatch(a1, part.id, 2);
    EXPECT_EQ(more.status, 409);
    EXPECT_EQ(more.body["message"], "Ce car est déjà parti : il ne prend plus de colis.");
    // The refused dispatch must not have been counted: 3 pieces sent, not 5.
    EXPECT_EQ(scalar("SELECT envoye FROM colis WHERE id = " + std::to_string(part.id)), 3);
    // Its remaining pieces take a later trip.
    EXPECT_EQ(dispatch(a1, part.id, 2, ids.schedule1400).status, 200);
    // 3 + 2 = 5 pieces, so all are sent, though on two trips, and the parcel is no longer
    // partially_sent.
    EXPECT_EQ(statusOf(part.id), "sent");
}

TEST_F(JourneyRulesTest, ATripArrivesWholeOrNotAtAll) {
    // The first two share the usual trip. `elsewhere` goes on schedule1400, so a2 could receive
    // it, but not as part of this trip.
    Parcel p1 = parcelAt(Stage::Sent, 3);
    Parcel p2 = parcelAt(Stage::Sent, 2);
    Parcel elsewhere = parcelAt(Stage::Registered, 1);
    ASSERT_EQ(dispatch(a1, elsewhere.id, 1, ids.schedule1400).status, 200);
    std::string trip = "/api/trips/" + std::to_string(p1.trip) + "/arrive";

    // The valid parcel comes first in the list, so a server that applied the entries one by one
    // would leave it arrived. The whole request must be refused, and p1 keeps its state and its
    // two rows, the registration and the dispatch.
    auto refused = postJson(trip, a2,
                            {{"colis", {{{"id", p1.id}, {"recu", 2}}, {{"id", elsewhere.id}}}}});
    EXPECT_EQ(refused.status, 409) << refused.raw;
    EXPECT_EQ(refused.body["message"],
              "Le colis " + elsewhere.reference + " n'a pas été expédié sur ce car.");
    EXPECT_EQ(statusOf(p1.id), "sent");
    EXPECT_EQ(historyRows(p1.id), 2);

    // No list, an empty list, an entry without an id and entries that are not objects: each is
    // answered with errors by field.
    for (const json &body : {json::object(), json{{"colis", json::array()}},
                             json{{"colis", {{{"recu", 1}}}}}, json{{"colis", {1, 2}}}}) {
        SCOPED_TRACE(body.dump());
        auto r = postJson(trip, a2, body);
        EXPECT_EQ(r.status, 422) << r.raw;
        EXPECT_TRUE(r.body["errors"].is_object()) << r.raw;
    }
    // A request can name several parcels, so the error must tell which one is wrong: its message
    // begins with the parcel's reference.
    auto over = postJson(trip, a2, {{"colis", {{{"id", p1.id}, {"recu", 9}}}}});
    EXPECT_EQ(over.status, 422);
    EXPECT_EQ(over.body["errors"]["recu"][0],
              p1.reference + " : Le nombre de colis reçus doit être compris entre 0 et 3.");
    EXPECT_EQ(postJson(trip, a1, {{"colis", {{{"id", p1.id}}}}}).status, 403);

    // p1 reports 2 of its 3 pieces. p2 gives no number, which counts as all that were sent, so
    // only p1 has a gap. The trip was never marked as departed, and the arrival is accepted all
    // the same.
    auto ok = postJson(trip, a2, {{"colis", {{{"id", p1.id}, {"recu", 2}}, {{"id", p2.id}}}}});
    ASSERT_EQ(ok.status, 200) << ok.raw;
    EXPECT_EQ(ok.body, json::parse(R"({"message":"2 colis réceptionnés.","arrives":2,"ecarts":1})"));
    EXPECT_EQ(statusOf(p1.id), "arrived");
    EXPECT_EQ(statusOf(p2.id), "arrived");
    auto list = get("/api/colis/arrivages", a2).body["colis"];
    std::map<std::int64_t, std::int64_t> gaps;
    for (const auto &c : list)
        gaps[c["id"]] = c["ecart"];
    EXPECT_EQ(gaps[p1.id], 1);
    EXPECT_EQ(gaps[p2.id], 0);
    EXPECT_EQ(gaps.count(elsewhere.id), 1u); // still on its way
}

TEST_F(JourneyRulesTest, FiveWrongCodesLockTheHandoverForFifteenMinutes) {
    Parcel p = parcelAt(Stage::Arrived);
    // Six equal digits that differ from the real code, whichever was drawn.
    std::string wrong = p.code == "111111" ? "222222" : "111111";
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        // One failure a minute, so each has its own age. At the fifth the first is 4 minutes old,
        // which sets the wait checked below.
        now += 60;
        auto r = handOver(a2, p.id, wrong);
        EXPECT_EQ(r.status, 422) << r.raw;
        EXPECT_EQ(r.body["errors"]["code"][0], "Code de retrait incorrect.");
    }
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM colis_code_failures"), 5);
    // Locked now, even for the right code; the wait ends with the first failure's window.
    auto c = client();
    // Sent with the bare client so that the Retry-After header can be read from the response.
    auto locked = c->Post(path("colis", p.id, "remise"), {{"Authorization", "Bearer " + a2}},
                          json{{"code", p.code}, {"nom", "X"}}.dump(), "application/json");
    ASSERT_TRUE(locked);
    EXPECT_EQ(locked->status, 429);
    EXPECT_EQ(json::parse(locked->body)["message"], "Trop d'essais. Réessayez dans 15 minutes.");
    // The 15 minutes run from the first failure, already 4 minutes old: 900 - 240 = 660 seconds.
    // The message names the whole window, the header what is left of it.
    EXPECT_EQ(locked->get_header_value("Retry-After"), std::to_string(15 * 60 - 4 * 60));
    EXPECT_EQ(statusOf(p.id), "arrived");
    // Another parcel keeps its own count.
    Parcel other = parcelAt(Stage::Arrived);
    EXPECT_EQ(handOver(a2, other.id, other.code).status, 200);

    // At exactly 15 minutes a failure no longer counts. The four later ones still do, but they are
    // under the limit of five, so the handover opens without waiting for them to expire.
    now += 15 * 60 - 4 * 60; // the first failure leaves the window
    auto r = handOver(a2, p.id, p.code);
    EXPECT_EQ(r.status, 200) << r.raw;
    // A successful handover clears the parcel's failures, the four recent ones included.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM colis_code_failures WHERE colis_id = " +
                     std::to_string(p.id)),
              0);
}

TEST_F(JourneyRulesTest, AManagerHandsOverOnADocumentWhileTheCodeIsLocked) {
    Parcel p = parcelAt(Stage::Arrived);
    std::string wrong = p.code == "111111" ? "222222" : "111111";
    // The clock stands still here, so all five failures fall within the window.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(handOver(a2, p.id, wrong).status, 422);
    EXPECT_EQ(handOver(a2, p.id, p.code).status, 429);
    // The lock guards the code alone. a2 is a manager, so a receiver kept out by wrong codes can
    // still be served on a document.
    auto r = postJson(path("colis", p.id, "remise"), a2, {{"piece", "CI 0012345"}, {"nom", "Aya"}});
    EXPECT_EQ(r.status, 200) << r.raw;
    EXPECT_EQ(statusOf(p.id), "delivered");
}

TEST_F(JourneyRulesTest, AnArrivedParcelWaitsTooLongAfterTheCompanysDays) {
    Parcel p = parcelAt(Stage::Arrived);
    // Asks for the list again on each call, as `en_attente` follows the clock and the settings and
    // not a write to the parcel. An empty list gives null, which equals neither true nor false, so
    // the caller's check fails instead of reading past the end.
    auto waiting = [&] {
        auto list = get("/api/colis/arrivages", a2).body["colis"];
        EXPECT_EQ(list.size(), 1u);
        return list.empty() ? json() : list[0]["en_attente"];
    };
    // The limit is strict: at 15 days to the second the parcel is not late, and one second more
    // makes it so.
    now += 15 * 24 * 3600;
    EXPECT_EQ(waiting(), false);
    now += 1;
    EXPECT_EQ(waiting(), true);
    // Waiting too long is a flag beside the status and not a status of its own: the parcel still
    // counts as arrived.
    EXPECT_EQ(arrive(a2, p.id).body["message"], "Ce colis est déjà arrivé.");
    {
        auto db = store->db();
        db->exec("UPDATE societes SET colis_jours_retrait = 30");
    }
    // 15 days and one second are under the company's new 30.
    EXPECT_EQ(waiting(), false);
    EXPECT_EQ(get("/api/colis/agence", a1).body["colis"][0]["en_attente"], false);
    // The server's setting, when given, holds for every company.
    setWaitingDays(10);
    // The server's 10 days win over the company's 30, and the parcel is late again.
    EXPECT_EQ(waiting(), true);
    setWaitingDays(std::nullopt);
    // With the server's setting taken away, the company's 30 days hold once more.
    EXPECT_EQ(waiting(), false);
}

TEST_F(JourneyRulesTest, TheArrivalsListKeepsTheHandoversOfTheLast31Days) {
    constexpr std::int64_t day = 24 * 3600;
    // The parcels are made in the order older, recent, waiting, coming, and the list gives them in
    // reverse. The two handovers are 9 days apart, so each drops out of the list at a moment of
    // its own.
    Parcel older = parcelAt(Stage::Delivered);
    now += 9 * day;
    Parcel recent = parcelAt(Stage::Delivered);
    Parcel waiting = parcelAt(Stage::Arrived);
    Parcel coming = parcelAt(Stage::Departed);
    // Left out of every list expected below.
    parcelAt(Stage::Canceled);
    auto listed = [&] {
        // Signed in again: a token lasts 30 days.
        auto r = get("/api/colis/arrivages", token("a2"));
        EXPECT_EQ(r.status, 200) << r.raw;
        // One parcel a page reads the same list.
        auto parts = arrivalListParts(*store, ids.agenceA2, 1);
        std::string paged;
        // next adds text to `paged` until it returns false. The joined text must parse to the same
        // JSON as the HTTP reply, wherever the pages are cut.
        while (parts->next(paged)) {
        }
        EXPECT_EQ(json::parse(paged), r.body);
        std::vector<std::int64_t> out;
        for (const auto &c : r.body["colis"])
            out.push_back(c["id"]);
        return out;
    };
    using Ids = std::vector<std::int64_t>;
    EXPECT_EQ(listed(), (Ids{coming.id, waiting.id, recent.id, older.id}));
    // The first handover is 31 days old, then a second past.
    now += 22 * day;
    // 9 + 22 = 31 days since the first handover, to the second: it is still listed.
    EXPECT_EQ(listed(), (Ids{coming.id, waiting.id, recent.id, older.id}));
    now += 1;
    EXPECT_EQ(listed(), (Ids{coming.id, waiting.id, recent.id}));
    // The second one 40 days old.
    now += 18 * day - 1;
    // 22 + 18 = 40 days since the second handover. The parcel that waits and the one on its way
    // are as old, yet they stay: the limit is for handed over parcels only.
    EXPECT_EQ(listed(), (Ids{coming.id, waiting.id}));
    // Another agency's handovers are never in the list.
    auto departures = get("/api/colis/arrivages", token("a1"));
    EXPECT_EQ(departures.status, 200);
    EXPECT_TRUE(departures.body["colis"].empty());
}

// A list asked for again with its validator: 304 and nothing read while the reply
// would be the same, a new validator as soon as it would differ.
TEST_F(JourneyRulesTest, ListValidatorsChangeExactlyWithTheReply) {
    constexpr std::int64_t day = 24 * 3600;
    // `etag` holds the last validator received, to be sent back with the next request.
    struct List {
        std::string path, token, etag;
    };
    // Four lists, each followed with its own validator: arrivals read by a2, and departures,
    // tickets and clients read by a1.
    List arrivals{"/api/colis/arrivages", a2, ""}, departures{"/api/colis/agence", a1, ""},
        tickets{"/api/tickets/" + std::to_string(ids.societeA), a1, ""},
        clients{"/api/clients/societe/" + std::to_string(ids.societeA), a1, ""};
    // The status of the list asked for with the validator it had; keeps the new one.
    auto ask = [this](List &l, const std::string &ifNoneMatch) {
        httplib::Headers h{{"Authorization", "Bearer " + l.token}};
        // An empty string sends no header at all, which makes the read unconditional.
        if (!ifNoneMatch.empty()) h.emplace("If-None-Match", ifNoneMatch);
        auto r = client()->Get(l.path, h);
        // 0 is no HTTP status, so a request that got no response fails the comparison at the
        // caller.
        if (!r) return 0;
        const std::string etag = r->get_header_value("ETag");
        EXPECT_EQ(etag.rfind("W/\"", 0), 0u) << l.path;
        // A 304 carries no body and must name the same validator that the test already holds.
        if (r->status == 304) {
            EXPECT_TRUE(r->body.empty());
            EXPECT_EQ(etag, l.etag);
        } else {
            EXPECT_FALSE(json::parse(r->body, nullptr, false).is_discarded());
        }
        l.etag = etag;
        return r->status;
    };
    // Asked with the validator it has: a reply means a new one.
    auto again = [&](List &l) {
        // Copied first, because ask replaces `l.etag` with the one it receives.
        const std::string had = l.etag;
        const int status = ask(l, had);
        if (status == 200) EXPECT_NE(l.etag, had) << l.path;
        return status;
    };
    // Signed in again: a token lasts 30 days.
    auto signInAgain = [&] {
        // The lists hold copies of the tokens, so renewing a1 and a2 alone would leave them with
        // expired ones.
        a1 = token("a1");
        a2 = token("a2");
        for (List *l : {&arrivals, &departures, &tickets, &clients})
            l->token = l == &arrivals ? a2 : a1;
    };

    Parcel p = parcelAt(Stage::Arrived);
    for (List *l : {&arrivals, &departures, &tickets, &clients}) {
        EXPECT_EQ(ask(*l, ""), 200);
        EXPECT_EQ(again(*l), 304);
    }
    // The ways a client may name it.
    const std::string strong = arrivals.etag.substr(2);
    // A star matches whatever the list is now. The others give the validator without its weak
    // mark, or behind another one in a list. Each must be recognized.
    for (const std::string &named : {std::string("*"), strong, "W/\"x\", " + arrivals.etag, "\"x\"," + strong})
        EXPECT_EQ(ask(arrivals, named), 304) << named;
    // A validator that matches nothing brings the full list, and ask then holds the current one
    // again.
    EXPECT_EQ(ask(arrivals, "W/\"x\""), 200);

    // Time alone: the parcel waits too long one second after the company's 15 days.
    now += 15 * day;
    EXPECT_EQ(again(arrivals), 304);
    EXPECT_EQ(again(departures), 304);
    now += 1;
    // Nothing was written since the last 304: the clock alone changed the reply. A validator made
    // only from a count of writes would miss this and leave clients with an old flag.
    EXPECT_EQ(again(arrivals), 200);
    EXPECT_EQ(again(departures), 200); // the sender's list tells the waiting too
    EXPECT_EQ(again(arrivals), 304);

    // Handed over, then out of the list 31 days later.
    ASSERT_EQ(handOver(a2, p.id, p.code).status, 200);
    EXPECT_EQ(again(arrivals), 200);
    // Brings the stored validators up to date after the handover; otherwise the 304s expected of
    // these three lists after the new sign-in would fail.
    for (List *l : {&departures, &tickets, &clients})
        again(*l); // one counter for all the records: any write may renew them
    now += 31 * day;
    signInAgain();
    // At exactly 31 days the parcel is still listed, so the reply is the same. One second later it
    // drops out, and the validator has to change again without a write.
    EXPECT_EQ(again(arrivals), 304);
    now += 1;
    EXPECT_EQ(again(arrivals), 200);
    EXPECT_EQ(again(arrivals), 304);
    for (List *l : {&departures, &tickets, &clients})
        EXPECT_EQ(again(*l), 304) << l->path; // signing in changes no list

    // Writes: a registration (with new clients), a sale, a client's change.
    registerParcel(a1);
    EXPECT_EQ(again(departures), 200);
    EXPECT_EQ(again(clients), 200);
    ASSERT_EQ(postForm("/api/tickets", a1, saleForm("05")).status, 200);
    EXPECT_EQ(again(tickets), 200);
    EXPECT_EQ(again(tickets), 304);
    {
        // Written straight to the table, past the API: the validator must change even for a write
        // that no route made.
        auto db = store->db();
        db->exec("UPDATE clients SET name = 'Renommé' WHERE id = (SELECT MIN(id) FROM clients)");
    }
    EXPECT_EQ(again(clients), 200);
    EXPECT_EQ(again(clients), 304);
}

TEST_F(JourneyRulesTest, JourneyWritesAreSafeToSendAgain) {
    Parcel p = parcelAt(Stage::Sent);
    // The three calls follow the order of the journey, as each needs the state left by the one
    // before. Each is sent twice with the same key.
    struct Case {
        std::string path;
        json body;
    } cases[] = {{path("trips", p.trip, "depart"), json::object()},
                 {path("colis", p.id, "arrive"), {{"recu", 3}}},
                 {path("colis", p.id, "remise"), {{"code", p.code}, {"nom", "Aya"}}}};
    int k = 0;
    for (auto &c : cases) {
        SCOPED_TRACE(c.path);
        // Entries of a braced list are evaluated in order, so `k` still has its old value when the
        // token is chosen and grows only after the key is built. The departure is a1's, the other
        // two are a2's, and the keys end in 0, 1 and 2.
        httplib::Headers h = {{"Authorization", "Bearer " + (k == 0 ? a1 : a2)},
                              {"Idempotency-Key", "journey-key-000" + std::to_string(k++)}};
        auto first = send("POST", c.path, h, c.body.dump(), "application/json");
        // Counted after the first call, so the repeat must add nothing.
        auto rows = historyRows(p.id);
        auto second = send("POST", c.path, h, c.body.dump(), "application/json");
        EXPECT_EQ(first.status, 200) << first.raw;
        // Without the key a second departure would be refused with 409, as the trip has already
        // left. With it the first reply comes back unchanged.
        EXPECT_EQ(second.raw, first.raw);
        EXPECT_EQ(historyRows(p.id), rows);
    }
    EXPECT_EQ(statusOf(p.id), "delivered");
}

// A registration's reply is kept without its pickup code; the same key again
// (its reply was lost) brings a new code that replaces the first one.
TEST_F(JourneyRulesTest, ARegistrationSentAgainGetsANewPickupCodeThatIsNeverStored) {
    const json body = parcelBody(2);
    httplib::Headers h = {{"Authorization", "Bearer " + a1},
                          {"Idempotency-Key", "registration-key-0001"}};
    auto parcels = count("colis");
    auto first = send("POST", "/api/colis", h, body.dump(), "application/json");
    ASSERT_EQ(first.status, 200) << first.raw;
    const std::string firstCode = first.body["code_retrait"];
    std::int64_t id = first.body["colis"]["id"];
    // The code is searched for with its JSON quotes, so the same six digits inside a longer number
    // do not count as a match.
    auto keptWith = [&](const std::string &code) {
        return scalar("SELECT COUNT(*) FROM idempotent_replies WHERE instr(body, '\"" + code +
                      "\"') > 0");
    };
    // A reply must have been kept, or the search below would find no code simply because there is
    // nothing to search.
    ASSERT_EQ(count("idempotent_replies"), 1);
    EXPECT_EQ(keptWith(firstCode), 0) << "the pickup code is kept in clear";

    auto again = send("POST", "/api/colis", h, body.dump(), "application/json");
    ASSERT_EQ(again.status, 200) << again.raw;
    const std::string code = again.body["code_retrait"];
    EXPECT_EQ(code.size(), 6u);
    // The second reply has the same fields as the first, so a client reads it the same way.
    EXPECT_EQ(keysOf(again.body), keysOf(first.body));
    // Apart from the code the two replies must be equal, which ties the new code to the same
    // parcel; the count below confirms that no second one was registered.
    json rest = again.body, firstRest = first.body;
    rest.erase("code_retrait");
    firstRest.erase("code_retrait");
    EXPECT_EQ(rest, firstRest);
    EXPECT_EQ(count("colis"), parcels + 1);
    EXPECT_EQ(keptWith(code), 0);

    // The handover needs an arrived parcel, so the two codes can be tried only from here on.
    ASSERT_EQ(dispatch(a1, id, 2).status, 200);
    ASSERT_EQ(arrive(a2, id).status, 200);
    // One draw in a million gives the first code again.
    if (code != firstCode) {
        // The replaced code no longer opens the handover. This one failure is under the limit of
        // five, so the right code still works next.
        auto stale = handOver(a2, id, firstCode);
        EXPECT_EQ(stale.status, 422) << stale.raw;
        EXPECT_EQ(stale.body["message"], "Code de retrait incorrect.");
    }
    auto out = handOver(a2, id, code);
    EXPECT_EQ(out.status, 200) << out.raw;
    EXPECT_EQ(statusOf(id), "delivered");
}

} // namespace

namespace {

// The demo company shows the journey at once: parcels on their way to every
// agency, arrived (one short of a piece), handed over, waiting too long and
// canceled, and a clerk of Bouaké who receives them.
TEST(JourneyDemoTest, DemoParcelsStandAtEveryStage) {
    TempDir dir;
    // Uses the system clock: what is late, recent or on its way in the demo data has to hold on
    // whatever day the test runs.
    Store store((dir.path() / "demo.db").string(), {systemClock(), PasswordCost::Minimal});
    seedDemo(store);
    auto db = store.db();
    auto count = [&](const std::string &sql) {
        auto &st = db->prepare(sql);
        st.step();
        auto n = st.i64(0);
        st.reset();
        return n;
    };
    // Counts agencies, not parcels: four different destinations have something on its way to them.
    EXPECT_EQ(count("SELECT COUNT(DISTINCT agence_destination_id) FROM colis "
                    "WHERE statut = 'in_transit'"),
              4);
    for (const char *statut : {"arrived", "delivered", "canceled", "sent", "partially_sent", "record"}) {
        SCOPED_TRACE(statut);
        EXPECT_GT(count(std::string("SELECT COUNT(*) FROM colis WHERE statut = '") + statut + "'"),
                  0);
    }
    // Where `recu` is NULL the comparison is not true in SQL, so such a parcel is not counted as
    // short.
    EXPECT_EQ(count("SELECT COUNT(*) FROM colis WHERE recu < envoye"), 1);
    // Every parcel's history starts with its registration, at its creation.
    EXPECT_EQ(count("SELECT COUNT(*) FROM colis c WHERE NOT EXISTS (SELECT 1 FROM colis_history h "
                    "WHERE h.colis_id = c.id AND h.action = 'registered' "
                    "AND h.at = replace(replace(c.created_at, 'T', ' '), 'Z', ''))"),
              0);

    // A server over the same store, to check that the list sent over HTTP tells what the tables
    // hold.
    TestServer server(store);
    ASSERT_TRUE(server.started()) << server.failure();
    httplib::Client c("127.0.0.1", server.port());
    auto login = c.Post("/api/login",
                        httplib::Params{{"username", "agent.bouake"}, {"password", "demo1234"}});
    // The result is null when the request itself failed, so it is tested before the status is
    // read.
    ASSERT_TRUE(login && login->status == 200);
    auto signedIn = json::parse(login->body);
    EXPECT_EQ(signedIn["user"]["agence"]["name"], "Bouaké Centre");
    auto list = c.Get("/api/colis/arrivages",
                      {{"Authorization", "Bearer " + signedIn["token"].get<std::string>()}});
    ASSERT_TRUE(list && list->status == 200);
    // Counts by status, with two more keys for the flags, so one parcel can add to several. A key
    // never met reads as 0.
    std::map<std::string, int> seen;
    // Kept in a variable of its own: before C++23, a loop over a member of the temporary that
    // parse returns would read an object already destroyed.
    const json arrivals = json::parse(list->body);
    for (const auto &p : arrivals["colis"]) {
        ++seen[p["statut"].get<std::string>()];
        if (p["en_attente"] == true) ++seen["en_attente"];
        if (p["ecart"].get<int>() > 0) ++seen["ecart"];
    }
    EXPECT_GT(seen["in_transit"], 0);
    EXPECT_GT(seen["arrived"], 0);
    EXPECT_EQ(seen["en_attente"], 1);
    // The only short parcel of the whole demo, counted in the table above, is therefore among this
    // agency's arrivals.
    EXPECT_EQ(seen["ecart"], 1);
}

} // namespace
