// Parcels, clients, agencies and dispatches over HTTP.
#include "server_fixture.hpp"

#include <regex>
#include <set>

#include "accounts.hpp"
#include "clock.hpp"

using namespace ovra::server;
using namespace ovra::server::testing;

namespace {

// Signs in three callers before each test and builds the JSON parcel and the dispatch form that
// the tests vary. a1 and a2 act for two agencies of one company, b1 for another company, so a test
// can tell "not your agency" from "not your company" by swapping the token.
class ParcelsTest : public ServerTest {
protected:
    // The base runs first, because the tokens belong to accounts of the server and store it
    // prepares.
    void SetUp() override {
        ServerTest::SetUp();
        a1 = token("a1");
        a2 = token("a2");
        b1 = token("b1");
    }
    // Bearer tokens, valid for the one test that fetched them.
    std::string a1, a2, b1;

    // Hides the base's overload, hence the qualified call. The fee is given as text with a
    // fraction, "2500.5", so the tests also cover its reading as a number. Each call returns a new
    // object that a test may change freely.
    json parcelBody() const {
        json b = ServerTest::parcelBody(3);
        b["tarif"] = "2500.5";
        return b;
    }
    // The count is a string, not a number, so that refusal cases can send "deux" or "-1" through
    // the same helper.
    httplib::Params dispatchForm(std::int64_t colisId, const std::string &count) {
        auto f = departureForm(ids.schedule0600, date());
        // httplib::Params is a multimap: emplace adds a second value under a key instead of
        // replacing the first. The date is removed here so that the form ends with a single
        // departure_date.
        f.erase("departure_date");
        f.emplace("colis_id", std::to_string(colisId));
        f.emplace("quantite_envoyee", count);
        f.emplace("send_date", date());
        f.emplace("departure_date", date());
        return f;
    }
};

// Checks one reply member by member, then registers the same body again to see which parts are
// reused and which are new.
TEST_F(ParcelsTest, RegisteredParcelHasTheFullShape) {
    auto r = postJson("/api/colis", a1, parcelBody());
    ASSERT_EQ(r.status, 200) << r.raw;
    EXPECT_TRUE(r.body["message"].is_string());
    const json &c = r.body["colis"];
    // The whole list is compared, so a member added to the reply fails here as much as one that is
    // missing.
    EXPECT_EQ(keysOf(c), (std::vector<std::string>{
                             "id", "nature", "contenu", "nombre", "envoye", "valeur", "tarif",
                             "statut", "created_at", "reference", "expediteur", "destinataire",
                             "agence_depart", "agence_destination", "recu", "ecart",
                             "arrive_le", "remis_a", "remis_le", "motif_annulation",
                             "en_attente", "trip_id", "envoies"}));
    // A parcel just registered has none of its journey yet.
    for (const char *k : {"recu", "arrive_le", "remis_a", "remis_le", "motif_annulation", "trip_id"})
        EXPECT_TRUE(c[k].is_null()) << k;
    EXPECT_EQ(c["ecart"], 0);
    EXPECT_EQ(c["en_attente"], false);
    // regex_match needs the entire text to match, so exactly six digits. The code is a string,
    // which keeps leading zeros, and stands beside "colis" in the reply, not among the members
    // listed above.
    EXPECT_TRUE(std::regex_match(r.body["code_retrait"].get<std::string>(), std::regex(R"(\d{6})")));
    EXPECT_TRUE(c["id"].is_number_integer());
    EXPECT_EQ(c["nature"], "Carton");
    EXPECT_EQ(c["contenu"], "Vêtements");
    EXPECT_EQ(c["nombre"], 3);
    // The type is checked apart from the value because the JSON library holds 3 and 3.0 equal.
    EXPECT_TRUE(c["nombre"].is_number_integer());
    EXPECT_EQ(c["envoye"], 0);
    // The parser reads 25000 as an integer and 25000.0 as a float, so this requires the amount to
    // be written with a decimal part.
    EXPECT_TRUE(c["valeur"].is_number_float());
    EXPECT_EQ(c["valeur"].get<double>(), 25000.0);
    EXPECT_EQ(c["tarif"].get<double>(), 2500.5);
    EXPECT_EQ(c["statut"], "record");
    // An exact comparison is possible because the server takes its time from the fixture's clock,
    // not from the system.
    EXPECT_EQ(c["created_at"], wallClock(now));
    EXPECT_TRUE(std::regex_match(c["created_at"].get<std::string>(),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d)")));
    EXPECT_TRUE(std::regex_match(c["reference"].get<std::string>(), std::regex("[A-Z0-9]{6,}")));
    EXPECT_EQ(keysOf(c["expediteur"]),
              (std::vector<std::string>{"id", "name", "city", "address", "telephone"}));
    EXPECT_EQ(c["expediteur"]["name"], "Kouassi Yao");
    EXPECT_EQ(c["expediteur"]["telephone"], "0707000001");
    EXPECT_EQ(c["destinataire"]["name"], "Aya Koné");
    // The departure agency is that of the caller, A1.
    EXPECT_EQ(c["agence_depart"]["id"], ids.agenceA1);
    EXPECT_EQ(c["agence_depart"]["societe"]["name"], "Alpha Transport");
    EXPECT_EQ(c["agence_depart"]["citie"]["name"], "X");
    EXPECT_EQ(c["agence_destination"]["id"], ids.agenceA2);
    EXPECT_EQ(c["agence_destination"]["citie"]["name"], "Z");
    EXPECT_EQ(c["envoies"], json::array());

    // The same telephones and names find the same clients again.
    auto again = postJson("/api/colis", a1, parcelBody());
    ASSERT_EQ(again.status, 200);
    EXPECT_EQ(again.body["colis"]["expediteur"]["id"], c["expediteur"]["id"]);
    EXPECT_EQ(again.body["colis"]["destinataire"]["id"], c["destinataire"]["id"]);
    EXPECT_NE(again.body["colis"]["reference"], c["reference"]);
    // Two registrations, each with a sender and a receiver, leave two clients and not four.
    EXPECT_EQ(count("clients"), 2);
}

TEST_F(ParcelsTest, ReferencesAreUniqueInTheCompany) {
    // The set drops repeats, so a single reference given twice would leave 24 entries instead of
    // 25.
    std::set<std::string> refs;
    for (int i = 0; i < 25; ++i)
        refs.insert(registerParcel(a1, 1)["reference"].get<std::string>());
    EXPECT_EQ(refs.size(), 25u);
}

// One valid parcel goes first: the cases about a telephone under another name need clients already
// stored under those telephones. Each case then changes a single member of the valid body, so the
// refusal can only come from that member.
TEST_F(ParcelsTest, RegistrationRefusalsStoreNothing) {
    ASSERT_EQ(postJson("/api/colis", a1, parcelBody()).status, 200);
    // The counts are taken after the valid registration, so they are the state that every refusal
    // must leave as it was.
    std::int64_t before = count("colis"), clientsBefore = count("clients");

    // Returns a valid body with one member replaced, or removed when the value is the discarded
    // marker. Null could not serve as the marker, since it is itself a value that a request can
    // carry.
    auto with = [&](const char *key, const json &value) {
        json b = parcelBody();
        if (value.is_discarded())
            b.erase(key);
        else
            b[key] = value;
        return b;
    };
    json gone = json(json::value_t::discarded);
    // 422 is for a value that is missing or cannot be accepted as it stands, such as "trois"
    // pieces; 400 is for one that reads well but clashes with the stored data. An unknown agency,
    // 99999, gets the same 400 as an agency of another company.
    struct Case {
        const char *name;
        json body;
        int status;
        const char *field; // 422: first field; 400: "client" member or ""
    } cases[] = {
        {"sender phone under another name", with("expediteur_name", "Autre Nom"), 400,
         "expediteur"},
        {"receiver phone under another name", with("destinataire_name", "Autre Nom"), 400,
         "destinataire"},
        {"destination is the own agency", with("agence_arrivee_id", ids.agenceA1), 400, ""},
        {"destination of another company", with("agence_arrivee_id", ids.agenceB1), 400, ""},
        {"destination unknown", with("agence_arrivee_id", 99999), 400, ""},
        {"missing sender name", with("expediteur_name", gone), 422, "expediteur_name"},
        {"pieces not a number", with("nombre", "trois"), 422, "nombre"},
        {"no pieces", with("nombre", "0"), 422, "nombre"},
        {"destination as an object", with("agence_arrivee_id", json::object()), 422,
         "agence_arrivee_id"},
        {"negative value", with("valeur", "-5.0"), 422, "valeur"},
        {"fee not a number", with("tarif", "beaucoup"), 422, "tarif"},
        {"fee as a boolean", with("tarif", true), 422, "tarif"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto r = postJson("/api/colis", a1, c.body);
        EXPECT_EQ(r.status, c.status) << r.raw;
        if (c.status == 422) {
            // Each of these bodies has one bad member, so the first key of "errors" is the one
            // expected.
            EXPECT_EQ(r.body["errors"].begin().key(), c.field);
        } else {
            EXPECT_TRUE(r.body["message"].is_string());
            // An empty field text marks the refusals that concern the destination, where no client
            // is named.
            if (*c.field) {
                EXPECT_EQ(r.body["client"], c.field);
                // The name in the reply is the one already stored for that telephone, not the
                // "Autre Nom" just sent.
                EXPECT_EQ(r.body["name"],
                          std::string(c.field) == "expediteur" ? "Kouassi Yao" : "Aya Koné");
            } else {
                EXPECT_FALSE(r.body.contains("name"));
            }
        }
    }
    EXPECT_EQ(count("colis"), before);
    // A client stored under "Autre Nom" before the refusal would show up here.
    EXPECT_EQ(count("clients"), clientsBefore);
}

TEST_F(ParcelsTest, NatureOptionalAtTheCounterRequiredInCorrections) {
    // The counter may leave the nature out; it is stored empty.
    json body = parcelBody();
    // Blanks, not a missing member: the text comes back as "", so it is trimmed before it is
    // stored.
    body["nature"] = "   ";
    auto r = postJson("/api/colis", a1, body);
    ASSERT_EQ(r.status, 200) << r.raw;
    EXPECT_EQ(r.body["colis"]["nature"], "");
    std::int64_t id = r.body["colis"]["id"];
    // Everything but the nature is acceptable here, which makes "nature" the expected first error.
    // The same blank text that registration took is refused by the correction.
    auto fix = putJson("/api/colis/" + std::to_string(id) + "/update", a1,
                       json{{"societe_id", std::to_string(ids.societeA)},
                            {"agence_arrivee_id", std::to_string(ids.agenceA3)},
                            {"nature", " "},
                            {"nombre", "1"},
                            {"valeur", "0.0"},
                            {"tarif", "0.0"}});
    EXPECT_EQ(fix.status, 422) << fix.raw;
    EXPECT_EQ(fix.body["errors"].begin().key(), "nature");
}

TEST_F(ParcelsTest, MalformedBodiesAreRefusedCleanly) {
    // The last body is 1200 * 1024 = 1,228,800 bytes against a limit of 1,048,576; it is refused
    // for its size with 413, while the short ones are refused for their content with 422.
    struct Case {
        const char *name;
        std::string body;
        std::string type;
        int status;
    } cases[] = {
        {"broken JSON", "{\"societe_id\": ", "application/json", 422},
        {"JSON array", "[1, 2]", "application/json", 422},
        {"plain text", "hello", "text/plain", 422},
        {"invalid UTF-8", std::string("{\"nature\": \"\xff\xfe\"}"), "application/json", 422},
        {"over one MiB", std::string(1200 * 1024, 'x'), "application/json", 413},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The raw send is used because postJson takes a JSON value, which could not carry broken
        // text.
        auto r = send("POST", "/api/colis", {{"Authorization", "Bearer " + a1}}, c.body, c.type);
        EXPECT_EQ(r.status, c.status) << r.raw.substr(0, 200);
    }
    // A broken form encoding and an invalid UTF-8 form value on a form endpoint.
    auto r = send("POST", "/api/colis/send", {{"Authorization", "Bearer " + a1}},
                  "colis_id=%zz&societe_id=%ff", "application/x-www-form-urlencoded");
    EXPECT_EQ(r.status, 422) << r.raw;
    EXPECT_EQ(count("colis"), 0);
}

// Each request carries a valid token but names the other company, in the JSON body, the form or
// the path. All are answered 403.
TEST_F(ParcelsTest, CompanyInBodyOrPathMustBeTheCallers) {
    json body = parcelBody();
    body["societe_id"] = std::to_string(ids.societeB);
    EXPECT_EQ(postJson("/api/colis", a1, body).status, 403);
    // No parcel is registered in this test, so parcel 1 does not exist. That the answer is 403 and
    // not 404 shows that the company is checked before the parcel is looked up.
    auto sent = postForm("/api/colis/send", b1, dispatchForm(1, "1"));
    EXPECT_EQ(sent.status, 403);
    std::string other = std::to_string(ids.societeB);
    for (auto path : {"/api/clients/societe/", "/api/agences/societe/"}) {
        SCOPED_TRACE(path);
        auto r = get(path + other, a1);
        EXPECT_EQ(r.status, 403);
        // The refusal must not bring the list along with it, under either of the two endpoints'
        // keys.
        EXPECT_FALSE(r.body.contains("clients") || r.body.contains("agences"));
    }
    EXPECT_EQ(count("colis"), 0);
}

TEST_F(ParcelsTest, ParcelListIsTheCallersAgencyNewestFirst) {
    auto first = registerParcel(a1, 2);
    auto second = registerParcel(a1, 4);
    json fromA2 = parcelBody();
    // The usual destination is A2, which is the caller's own agency here and would be refused, so
    // this parcel goes to A3.
    fromA2["agence_arrivee_id"] = ids.agenceA3;
    ASSERT_EQ(postJson("/api/colis", a2, fromA2).status, 200);

    auto list = get("/api/colis/agence", a1);
    ASSERT_EQ(list.status, 200);
    ASSERT_EQ(list.body["colis"].size(), 2u);
    EXPECT_EQ(list.body["colis"][0]["id"], second["id"]);
    // The whole object is compared: the list shows a parcel just as registration returned it.
    EXPECT_EQ(list.body["colis"][1], first);

    // A1's two parcels are bound for A2, yet A2 sees only the one it registered: the list goes by
    // the agency of departure.
    EXPECT_EQ(get("/api/colis/agence", a2).body["colis"].size(), 1u);
    EXPECT_EQ(get("/api/colis/agence", b1).body["colis"], json::array());
}

TEST_F(ParcelsTest, LongParcelListArrivesWholeAndInOrder) {
    // Enough parcels for the reply to be sent in many parts.
    auto first = registerParcel(a1, 3);
    // The parcel is dispatched before it is copied. The copies get no dispatch, so the oldest
    // entry is the only one in the list to have any.
    ASSERT_EQ(postForm("/api/colis/send", a1, dispatchForm(first["id"], "1")).status, 200);
    {
        // The block gives the connection back before the request below is made.
        auto db = store->db();
        // One transaction for all the rows; without it each insert would be a commit of its own.
        db->exec("BEGIN");
        // Each row copies the first parcel but takes its own reference and starts again at zero
        // pieces sent and 'record'. Ids rise with i, so BULK2999 becomes the newest parcel.
        for (int i = 0; i < 3000; ++i)
            db->prepare("INSERT INTO colis(societe_id, reference, nature, contenu, nombre, envoye, "
                        "valeur, tarif, "
                        "statut, created_at, expediteur_id, destinataire_id, agence_depart_id, "
                        "agence_destination_id) SELECT societe_id, ?, nature, contenu, nombre, 0, "
                        "valeur, tarif, "
                        "'record', created_at, expediteur_id, destinataire_id, agence_depart_id, "
                        "agence_destination_id FROM colis WHERE id = ?")
                .with("BULK" + std::to_string(i), first["id"].get<std::int64_t>())
                .run();
        db->exec("COMMIT");
    }
    auto r = get("/api/colis/agence", a1);
    ASSERT_EQ(r.status, 200);
    // Makes sure that the reply is over 1,048,576 bytes, without which the test would not exercise
    // a long reply.
    ASSERT_GT(r.raw.size(), 1u << 20);
    const json &list = r.body["colis"];
    ASSERT_EQ(list.size(), 3001u);
    // Strictly falling ids rule out a repeated entry as well as a swapped one.
    for (size_t i = 1; i < list.size(); ++i)
        ASSERT_GT(list[i - 1]["id"].get<std::int64_t>(), list[i]["id"].get<std::int64_t>());
    EXPECT_EQ(list[0]["reference"], "BULK2999");
    EXPECT_EQ(list[3000]["id"], first["id"]);
    // Index 3000 is the dispatched original and 1500 one of the copies: together they show that
    // dispatches are attached to the right parcel in a long list.
    EXPECT_EQ(list[3000]["envoies"].size(), 1u);
    EXPECT_EQ(list[1500]["envoies"], json::array());
    EXPECT_EQ(list[1500]["agence_destination"]["id"], ids.agenceA2);
}

// Sends a parcel of 10 pieces as 3 and then 7, which uses it up exactly, and then tries one piece
// more.
TEST_F(ParcelsTest, DispatchesFollowThePiecesLeft) {
    auto parcel = registerParcel(a1, 10);
    std::int64_t id = parcel["id"];

    auto r1 = postForm("/api/colis/send", a1, dispatchForm(id, "3"));
    ASSERT_EQ(r1.status, 200) << r1.raw;
    EXPECT_TRUE(r1.body["message"].is_string());
    auto r2 = postForm("/api/colis/send", a1, dispatchForm(id, "7"));
    ASSERT_EQ(r2.status, 200) << r2.raw;

    auto list = get("/api/colis/agence", a1).body["colis"];
    ASSERT_EQ(list.size(), 1u);
    const json &c = list[0];
    // envoye is the sum of the dispatches, 3 + 7 = 10. It has reached the parcel's count, so the
    // status is "sent" and not "partially_sent".
    EXPECT_EQ(c["envoye"], 10);
    EXPECT_EQ(c["statut"], "sent");
    ASSERT_EQ(c["envoies"].size(), 2u);
    const json &d = c["envoies"][0];
    EXPECT_EQ(keysOf(d), (std::vector<std::string>{"id", "colis_id", "user_id", "trip_id", "numero",
                                                   "quantite_envoyee", "send_date"}));
    EXPECT_EQ(d["colis_id"], id);
    // numero counts the dispatches of this parcel from 1, in the order they were made.
    EXPECT_EQ(d["numero"], 1);
    EXPECT_EQ(d["quantite_envoyee"], 3);
    EXPECT_EQ(d["send_date"], date());
    EXPECT_EQ(c["envoies"][1]["numero"], 2);
    EXPECT_EQ(c["envoies"][1]["quantite_envoyee"], 7);
    // Both went on the one departure, which is now a trip of the company.
    EXPECT_EQ(c["envoies"][1]["trip_id"], d["trip_id"]);
    auto trips = get("/api/trips/" + std::to_string(ids.societeA), a1).body["trips"];
    // Both forms name the same schedule and date, so the second dispatch joins the trip that the
    // first one brought about.
    ASSERT_EQ(trips.size(), 1u);
    EXPECT_EQ(trips[0]["id"], d["trip_id"]);
    EXPECT_EQ(trips[0]["departure_date"], date());
    EXPECT_EQ(trips[0]["schedule"]["id"], ids.schedule0600);

    auto more = postForm("/api/colis/send", a1, dispatchForm(id, "1"));
    EXPECT_EQ(more.status, 422);
    EXPECT_TRUE(more.body["message"].is_string());
}

TEST_F(ParcelsTest, PartialDispatchStatusAndRefusals) {
    std::int64_t id = registerParcel(a1, 4)["id"];
    // Starts from a form that would be accepted, 2 pieces out of 4, and replaces one value. The
    // erase is needed because emplace would leave the old value beside the new one.
    auto formWith = [&](const char *key, const std::string &value) {
        auto f = dispatchForm(id, "2");
        f.erase(key);
        f.emplace(key, value);
        return f;
    };
    // 5 pieces are one more than the parcel has. "31/02/2026" has the accepted day/month/year form
    // but names no real day; "2026-02-01" is a real day in the wrong form. An unknown parcel is
    // the only case here answered 404.
    struct Case {
        const char *name;
        httplib::Params form;
        int status;
    } cases[] = {
        {"no piece", dispatchForm(id, "0"), 422},
        {"negative count", dispatchForm(id, "-1"), 422},
        {"more than the parcel has", dispatchForm(id, "5"), 422},
        {"count not a number", dispatchForm(id, "deux"), 422},
        {"schedule of another route", formWith("schedule_id", std::to_string(ids.schedule2)), 422},
        {"bus of another company", formWith("bus_id", std::to_string(ids.busB)), 422},
        {"route of another company", formWith("route_id", std::to_string(ids.routeB)), 422},
        {"impossible date", formWith("departure_date", "31/02/2026"), 422},
        {"date in another form", formWith("send_date", "2026-02-01"), 422},
        {"unknown parcel", formWith("colis_id", "99999"), 404},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto r = postForm("/api/colis/send", a1, c.form);
        EXPECT_EQ(r.status, c.status) << r.raw;
        EXPECT_TRUE(r.body["message"].is_string());
    }
    // Another agency of the company does not dispatch A1's parcel.
    EXPECT_EQ(postForm("/api/colis/send", a2, dispatchForm(id, "1")).status, 404);

    auto ok = postForm("/api/colis/send", a1, dispatchForm(id, "1"));
    ASSERT_EQ(ok.status, 200);
    EXPECT_EQ(ok.body["colis"]["statut"], "partially_sent");
    // 1 of 4 pieces: had a refused form been counted, the figure would be higher.
    EXPECT_EQ(ok.body["colis"]["envoye"], 1);
    // Taken after all the refusals, so a trip opened for a refused form on another departure would
    // be counted here.
    EXPECT_EQ(count("trips"), 1);
}

// The steps build on each other: refusals on the untouched parcel, an accepted correction, the
// same correction a day later, a manager's correction, and finally an attempt after a dispatch.
TEST_F(ParcelsTest, ParcelCorrection) {
    std::int64_t id = registerParcel(a1, 4)["id"];
    // The destination is a JSON value so that a case can pass any kind of it. The piece count
    // rises from 4 to 6, which makes the accepted correction visible.
    auto body = [&](json dest) {
        return json{{"societe_id", std::to_string(ids.societeA)},
                    {"agence_arrivee_id", dest},
                    {"nature", "Sac"},
                    {"nombre", "6"},
                    {"valeur", "1000.0"},
                    {"tarif", "300.0"}};
    };
    std::string path = "/api/colis/" + std::to_string(id) + "/update";
    // Each case has its own path and token. Company B gets 403 because the body still names
    // company A, and a path id that is not a number gets 404, as an unknown parcel does.
    struct Case {
        const char *name;
        std::string path;
        std::string token;
        json body;
        int status;
    } refusals[] = {
        {"unknown parcel", "/api/colis/99999/update", a1, body(std::to_string(ids.agenceA3)), 404},
        {"parcel of another company", path, b1, body(std::to_string(ids.agenceA3)), 403},
        {"destination of another company", path, a1, body(std::to_string(ids.agenceB1)), 400},
        {"destination is the departure", path, a1, body(std::to_string(ids.agenceA1)), 400},
        {"destination not a number", path, a1, body("A3"), 422},
        {"path id not a number", "/api/colis/abc/update", a1, body(std::to_string(ids.agenceA3)),
         404},
    };
    for (auto &c : refusals) {
        SCOPED_TRACE(c.name);
        auto r = putJson(c.path, c.token, c.body);
        EXPECT_EQ(r.status, c.status) << r.raw;
        EXPECT_TRUE(r.body["message"].is_string());
    }
    // Company B's own id in the body still finds nothing of company A.
    json foreign = body(std::to_string(ids.agenceA3));
    foreign["societe_id"] = std::to_string(ids.societeB);
    EXPECT_EQ(putJson(path, b1, foreign).status, 404);

    auto ok = putJson(path, a1, body(std::to_string(ids.agenceA3)));
    ASSERT_EQ(ok.status, 200) << ok.raw;
    EXPECT_EQ(ok.body["colis"]["nature"], "Sac");
    EXPECT_EQ(ok.body["colis"]["nombre"], 6);
    EXPECT_EQ(ok.body["colis"]["tarif"].get<double>(), 300.0);
    EXPECT_EQ(ok.body["colis"]["agence_destination"]["id"], ids.agenceA3);
    // The correction carries no sender, and the stored one must stay.
    EXPECT_EQ(ok.body["colis"]["expediteur"]["name"], "Kouassi Yao");

    // On a later day an agent is refused with a message; a manager of the parcels is not.
    now += 24 * 3600;
    auto nextDay = putJson(path, a1, body(std::to_string(ids.agenceA3)));
    EXPECT_EQ(nextDay.status, 400) << nextDay.raw;
    // The text is checked because 400 is also the status for a bad destination.
    EXPECT_NE(nextDay.body["message"].get<std::string>().find("seul un manager"),
              std::string::npos);
    NewUser manager{"m1", ids.agenceA1, "manager", "colis", "Manager Un", "m1@a.ci", "", ""};
    // addUser returns an error text, which is empty on success.
    ASSERT_EQ(addUser(*store, manager, "secret1"), "");
    auto managed = putJson(path, token("m1"), body(std::to_string(ids.agenceA2)));
    ASSERT_EQ(managed.status, 200) << managed.raw;
    EXPECT_EQ(managed.body["colis"]["agence_destination"]["id"], ids.agenceA2);

    ASSERT_EQ(postForm("/api/colis/send", a1, dispatchForm(id, "1")).status, 200);
    auto late = putJson(path, a1, body(std::to_string(ids.agenceA2)));
    EXPECT_EQ(late.status, 400);
    EXPECT_TRUE(late.body["message"].is_string());
}

// The refusals come before the accepted change, so the list at the end shows that they added no
// client.
TEST_F(ParcelsTest, ClientCorrectionAndList) {
    auto parcel = registerParcel(a1, 1);
    std::int64_t sender = parcel["expediteur"]["id"];
    std::int64_t receiver = parcel["destinataire"]["id"];
    auto body = [&](const std::string &name, const std::string &phone) {
        return json{
            {"societe_id", std::to_string(ids.societeA)}, {"name", name}, {"telephone", phone}};
    };
    std::string path = "/api/clients/" + std::to_string(sender) + "/update";

    EXPECT_EQ(putJson("/api/clients/99999/update", a1, body("N", "1")).status, 404);
    // Here the body names the caller's own company, so the company check passes and the lookup of
    // the client is what answers 404.
    EXPECT_EQ(
        putJson(
            path, b1,
            json{{"societe_id", std::to_string(ids.societeB)}, {"name", "N"}, {"telephone", "1"}})
            .status,
        404);
    // The number belongs to the parcel's other client; a telephone stands for one client within
    // the company.
    auto taken = putJson(path, a1, body("Kouassi Yao", "0707000002"));
    EXPECT_EQ(taken.status, 400);
    EXPECT_TRUE(taken.body["message"].is_string());
    // The telephone is free, so the empty name alone is at fault.
    EXPECT_EQ(putJson(path, a1, body("", "0707000009")).status, 422);

    auto ok = putJson(path, a1, body("Kouassi Yao Junior", "0707000009"));
    ASSERT_EQ(ok.status, 200) << ok.raw;
    // The object is compared whole. City and address were never given and must come back as null,
    // not as empty text.
    EXPECT_EQ(ok.body["client"], (json{{"id", sender},
                                       {"name", "Kouassi Yao Junior"},
                                       {"city", nullptr},
                                       {"address", nullptr},
                                       {"telephone", "0707000009"}}));

    auto list = get("/api/clients/societe/" + std::to_string(ids.societeA), a1);
    ASSERT_EQ(list.status, 200);
    // The size is checked first, because the set below would hide a client listed twice.
    ASSERT_EQ(list.body["clients"].size(), 2u);
    // A set, since this test does not depend on the order of the clients.
    std::set<std::int64_t> listed;
    for (auto &c : list.body["clients"])
        listed.insert(c["id"].get<std::int64_t>());
    EXPECT_EQ(listed, (std::set<std::int64_t>{sender, receiver}));
    EXPECT_EQ(get("/api/clients/societe/" + std::to_string(ids.societeB), b1).body["clients"],
              json::array());
}

// A2 asks for the list, so an agency sees the whole company and not just itself. Agency B1 exists
// too, and the size of 3 shows that it is left out.
TEST_F(ParcelsTest, AgencyListOfTheCompany) {
    auto r = get("/api/agences/societe/" + std::to_string(ids.societeA), a2);
    ASSERT_EQ(r.status, 200);
    ASSERT_EQ(r.body["agences"].size(), 3u);
    // A vector keeps the order of the reply, so the final comparison checks the order as well as
    // the names.
    std::vector<std::string> names;
    for (auto &a : r.body["agences"]) {
        names.push_back(a["name"]);
        EXPECT_EQ(a["societe_id"], ids.societeA);
        EXPECT_EQ(a["societe"]["id"], ids.societeA);
        EXPECT_TRUE(a["citie"]["id"].is_number_integer());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"A1", "A2", "A3"}));
}

} // namespace
