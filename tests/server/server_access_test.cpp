// What each service may do: agents of one service are refused the other's
// operations; managers, administrators and agents of every service are not, and
// the reads every screen needs stay open within the company.
#include "journey_fixture.hpp"

using namespace ovra::server;
using namespace ovra::server::testing;

namespace {

// Signs in as agents of different services and checks over HTTP which operations are refused with
// 403. Each write is held in a small table naming the account that must be refused and a callable
// that sends the request for a given token. The refused account goes first, and row counts taken
// before and after show that nothing was added. The permitted accounts then send the same requests
// and need only get something other than 403. Separate checks cover the reads that stay open and
// the limit to one's own company.
class AccessTest : public ServerTest {};

TEST_F(AccessTest, AgentsAreRefusedTheOtherServicesOperations) {
    // An agent of every service prepares the parcel and the ticket, as neither of the refused
    // accounts could create both.
    std::string tous = token("a1");
    std::string sa = std::to_string(ids.societeA);
    std::int64_t parcel = registerParcel(tous)["id"];
    auto sold = postForm("/api/tickets", tous, saleForm("05", "0700000100"));
    ASSERT_EQ(sold.status, 200) << sold.raw;
    std::int64_t ticket = sold.body["ticket"]["id"];
    std::int64_t client = sold.body["ticket"]["customer"]["id"];
    const std::string code = sold.body["ticket"]["code_billet"];
    const std::string boarding =
        "/api/trips/" + std::to_string(sold.body["ticket"]["trip"]["id"].get<std::int64_t>()) +
        "/boarding";

    // The move reuses the departure form, without the company field and with the new seat added.
    auto move = departureForm(ids.schedule1400, date());
    move.erase("societe_id");
    move.emplace("new_seat_number", "06");
    auto dispatch = departureForm(ids.schedule0600, date());
    dispatch.emplace("colis_id", std::to_string(parcel));
    dispatch.emplace("quantite_envoyee", "1");
    dispatch.emplace("send_date", date());
    json parcelBody = {{"societe_id", sa},
                       {"expediteur_name", "Kouassi Yao"},
                       {"expediteur_telephone", "0707000001"},
                       {"destinataire_name", "Aya Koné"},
                       {"destinataire_telephone", "0707000002"},
                       {"agence_arrivee_id", ids.agenceA2},
                       {"nombre", "2"},
                       {"valeur", "1000.0"},
                       {"tarif", "500.0"}};
    json correction = parcelBody;
    correction["nature"] = "Sac";
    // This name is used nowhere else in the test, so finding it in the client list later would
    // prove that the refused correction went through.
    json clientBody = {{"societe_id", sa}, {"name", "Nouveau Nom"}, {"telephone", "0700000100"}};

    // The callables capture the ids and forms above by reference, so the table must not outlive
    // this test body.
    struct Op {
        const char *name;
        const char *refusedTo;
        std::function<Result(const std::string &)> call;
    } ops[] = {
        {"ticket sale", "a1bis",
         [&](auto &t) { return postForm("/api/tickets", t, saleForm("07", "0700000101")); }},
        {"ticket move", "a1bis",
         [&](auto &t) {
             return postForm("/api/tickets/" + std::to_string(ticket) + "/report", t, move);
         }},
        {"seats", "a1bis",
         [&](auto &t) {
             return postForm("/api/trips/available-seats", t,
                             departureForm(ids.schedule0600, date()));
         }},
        {"ticket scan", "a1bis",
         [&](auto &t) { return postForm("/api/tickets/scan", t, {{"code", code}}); }},
        {"boarding", "a1bis", [&](auto &t) { return postForm(boarding, t, {{"code", code}}); }},
        {"parcel registration", "a1voyage",
         [&](auto &t) { return postJson("/api/colis", t, parcelBody); }},
        {"parcel correction", "a1voyage",
         [&](auto &t) {
             return putJson("/api/colis/" + std::to_string(parcel) + "/update", t, correction);
         }},
        {"parcel dispatch", "a1voyage",
         [&](auto &t) { return postForm("/api/colis/send", t, dispatch); }},
        {"client correction", "a1voyage",
         [&](auto &t) {
             return putJson("/api/clients/" + std::to_string(client) + "/update", t, clientBody);
         }},
    };
    for (auto &op : ops) {
        SCOPED_TRACE(op.name);
        // The counts cover sales, registrations and dispatches. Corrections add no row, so they
        // would pass unseen here, hence the separate search for the new client name.
        auto before = count("tickets") + count("colis") + count("colis_departs");
        auto r = op.call(token(op.refusedTo));
        EXPECT_EQ(r.status, 403) << r.raw;
        // The message is checked as well as the status, since a 403 can have other causes, such as
        // another company's data.
        EXPECT_NE(r.body["message"].get<std::string>().find("ne relèvent pas de votre service"),
                  std::string::npos)
            << r.raw;
        EXPECT_EQ(count("tickets") + count("colis") + count("colis_departs"), before);
        EXPECT_EQ(get("/api/clients/societe/" + sa, tous).raw.find("Nouveau Nom"),
                  std::string::npos);
    }
    // A manager of the parcels and an agent of every service keep them all.
    for (const char *user : {"a1gerant", "a1"}) {
        SCOPED_TRACE(user);
        std::string t = token(user);
        for (auto &op : ops) {
            SCOPED_TRACE(op.name);
            // Success is not required. The first user's calls change the data, so the second may
            // find seat 07 sold or the ticket already moved and get another error. These calls
            // must also follow the refusals, because they do rename the client.
            EXPECT_NE(op.call(t).status, 403);
        }
    }
}

TEST_F(AccessTest, ReadsStayOpenToEveryServiceWithinTheCompany) {
    std::string sa = std::to_string(ids.societeA);
    for (const char *user : {"a1bis", "a1voyage", "a1gerant"}) {
        SCOPED_TRACE(user);
        std::string t = token(user);
        // Some paths carry the company id and others rely on the token alone, so both kinds are
        // covered.
        for (const std::string &path :
             {std::string("/api/colis/agence"), "/api/clients/societe/" + sa,
              "/api/agences/societe/" + sa, "/api/buses/societe/" + sa, "/api/routes/societe/" + sa,
              "/api/trips/" + sa, "/api/tickets/" + sa, std::string("/api/user")}) {
            SCOPED_TRACE(path);
            EXPECT_EQ(get(path, t).status, 200);
        }
        // The same accounts are refused the other company's tickets: being open to all services
        // does not mean open to all companies.
        EXPECT_EQ(get("/api/tickets/" + std::to_string(ids.societeB), t).status, 403);
    }
}

class JourneyAccessTest : public JourneyTest {};

// The journey's writes are the parcel side's: refused to agents of the tickets
// (at the departure agency and at the destination), kept for agents of the
// parcels or of every service and for managers; its reads stay open.
TEST_F(JourneyAccessTest, JourneyWritesAreTheParcelServicesAndItsReadsStayOpen) {
    // Each parcel serves different operations: the arrived one the handover, the sent one the
    // departure and both arrivals, and the registered one the cancellation.
    Parcel arrived = parcelAt(Stage::Arrived);
    Parcel sent = parcelAt(Stage::Sent);
    Parcel registered = parcelAt(Stage::Registered);
    struct Op {
        const char *name;
        const char *refusedTo;
        // A list is needed because the permitted accounts differ: cancelling is tried with the
        // manager only, the others with two accounts each.
        std::vector<const char *> allowedTo;
        std::function<Result(const std::string &)> call;
    } ops[] = {
        {"trip departure", "a1voyage", {"a1bis", "a1gerant"},
         [&](auto &t) { return depart(t, sent.trip); }},
        {"parcel arrival", "a2voyage", {"a2agent", "a2"},
         [&](auto &t) { return arrive(t, sent.id, 0); }},
        {"trip arrival", "a2voyage", {"a2agent", "a2"},
         [&](auto &t) {
             return postJson(path("trips", sent.trip, "arrive"), t,
                             {{"colis", {{{"id", sent.id}}}}});
         }},
        {"handover", "a2voyage", {"a2agent", "a2"},
         [&](auto &t) { return handOver(t, arrived.id, "999999"); }},
        {"cancel", "a1voyage", {"a1gerant"},
         [&](auto &t) {
             return postJson(path("colis", registered.id, "annuler"), t, {{"motif", ""}});
         }},
    };
    for (auto &op : ops) {
        SCOPED_TRACE(op.name);
        // Each write of the journey should leave a row in one of these two tables, so an unchanged
        // sum shows that the refusal came before any change.
        auto before = scalar("SELECT COUNT(*) FROM colis_history") +
                      scalar("SELECT COUNT(*) FROM trip_departures");
        auto r = op.call(token(op.refusedTo));
        EXPECT_EQ(r.status, 403) << r.raw;
        EXPECT_NE(r.body["message"].get<std::string>().find("ne relèvent pas de votre service"),
                  std::string::npos)
            << r.raw;
        EXPECT_EQ(scalar("SELECT COUNT(*) FROM colis_history") +
                      scalar("SELECT COUNT(*) FROM trip_departures"),
                  before);
        for (const char *user : op.allowedTo) {
            SCOPED_TRACE(user);
            // Entries run in order on shared parcels, so the second account may repeat a departure
            // already recorded. Any status but 403 shows that access was granted.
            EXPECT_NE(op.call(token(user)).status, 403);
        }
    }
    for (const char *user : {"a1voyage", "a2voyage"}) {
        SCOPED_TRACE(user);
        std::string t = token(user);
        // The "depart" path is used for both: a POST records the departure and is refused to these
        // accounts, while a GET reads it and must answer 200.
        for (const std::string &read : {std::string("/api/colis/arrivages"),
                                 path("colis", sent.id, "historique"),
                                 path("trips", sent.trip, "depart")}) {
            SCOPED_TRACE(read);
            EXPECT_EQ(get(read, t).status, 200);
        }
    }
}

} // namespace
