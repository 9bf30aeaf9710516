// What every write accepts: free texts, telephones, dispatch days, who moves a
// ticket, and the order of the answers of writes run on the writer.
#include "server_fixture.hpp"

#include <functional>

#include "validate.hpp"

using namespace ovra::server;
using namespace ovra::server::testing;

namespace {

// Characters no stored text may carry, each inside an otherwise fine name.
const std::vector<std::pair<const char *, std::string>> kForbidden = {
    {"tab", "Awa\tKoné"},
    {"C0 escape", "Awa\x1b[2JKoné"},
    {"DEL", "Awa\x7fKoné"},
    {"C1 next line", "Awa\xc2\x85Koné"},
    {"C1 last", "Awa\xc2\x9fKoné"},
    {"line separator", "Awa\xe2\x80\xa8Koné"},
    {"paragraph separator", "Awa\xe2\x80\xa9Koné"},
    {"arabic letter mark", "Awa\xd8\x9cKoné"},
    {"left-to-right mark", "Awa\xe2\x80\x8eKoné"},
    {"right-to-left mark", "Awa\xe2\x80\x8fKoné"},
    {"left-to-right embedding", "Awa\xe2\x80\xaaKoné"},
    {"right-to-left override", "Awa\xe2\x80\xaeKoné"},
    {"left-to-right isolate", "Awa\xe2\x81\xa6Koné"},
    {"pop directional isolate", "Awa\xe2\x81\xa9Koné"},
};

// Calls the three checks directly, without a server. The allowed texts include direct neighbours
// of the refused ones, which pins the edges of each range: \xc2\xa0 follows \xc2\x9f, \xe2\x80\xa7
// comes just before \xe2\x80\xa8, and \xe2\x80\xaf just after \xe2\x80\xae.
TEST(ServerTextRules, ForbiddenCharactersTelephonesAndFilePaths) {
    for (auto &[what, text] : kForbidden)
        EXPECT_TRUE(hasForbiddenCharacter(text)) << what;
    // Neighbours of the refused characters stay allowed.
    for (const std::string &fine : std::vector<std::string>{
             "Ève N'Guessan-Kouadio", "Awa\xc2\xa0Koné" /* no-break space */,
             "\xe2\x80\x8b" /* zero width space */, "\xe2\x80\x90" /* hyphen */, "\xe2\x81\xa5",
             "\xe2\x81\xaa", "\xd8\x9b", "\xe2\x80\xa7", "\xe2\x80\xaf", "\xe2\x80\x8d"})
        EXPECT_FALSE(hasForbiddenCharacter(fine)) << ::testing::PrintToString(fine);

    for (const std::string &ok :
         std::vector<std::string>{"0707000001", "+225 07 07 00 00 01", "(225) 07-07.00.01"})
        EXPECT_TRUE(isTelephone(ok)) << ok;
    // Punctuation alone isn't enough: "+" and "( )" hold no digit. The no-break space and the
    // fullwidth digits are refused too, so only the plain forms count. The string joined from two
    // parts keeps the digits out of the escape, since \x takes every hexadecimal digit that
    // follows it.
    for (const std::string &bad : std::vector<std::string>{
             "0707abc", "07/07", "07_07", "+", "( )",
             std::string("07\xc2\xa0") + "07",
             "\xef\xbc\x90\xef\xbc\x97" /* fullwidth digits */, "07,07", "07#"})
        EXPECT_FALSE(isTelephone(bad)) << ::testing::PrintToString(bad);

    for (const std::string &ok : std::vector<std::string>{
             "/logos/x.png", "/storage/logos/ovra-express.png", "/a_b.c-d/E9.PNG"})
        EXPECT_TRUE(isPlainFilePath(ok)) << ok;
    // A path needs exactly one leading slash, no empty, "." or ".." part and no slash at the end.
    // "%2e%2e" is refused for its percent signs, without being decoded. The last case gives its
    // length, 13, because the string would otherwise end at the zero byte and be tested as
    // "/logos/x".
    for (const std::string &bad : std::vector<std::string>{
             "logos/x.png", "//logos/x.png", "/logos//x.png", "/logos/x.png/", "/../x.png",
             "/logos/../../etc/passwd", "/./x.png", "/logos/.", "/", "", "/logos/x y.png",
             "/logos\\x.png", "/logos/%2e%2e", "/logos/é.png", std::string("/logos/x\0.png", 13)})
        EXPECT_FALSE(isPlainFilePath(bad)) << ::testing::PrintToString(bad);
}

// Keeps what nearly every test here needs: `a1`, a signed-in user's token, and `sa`, the id of
// societeA as text for paths and fields. The helpers build a complete, acceptable request each
// time, so a test can spoil one field and know that the refusal is about that one.
class InputRulesTest : public ServerTest {
protected:
    // The base set-up has to come first, because token and ids depend on what it prepares.
    void SetUp() override {
        ServerTest::SetUp();
        a1 = token("a1");
        sa = std::to_string(ids.societeA);
    }
    std::string a1, sa;

    json parcelBody() const { return ServerTest::parcelBody(2); }
    // `departure` is the day of the trip and `sent` the day of dispatch, both as dd/mm/yyyy. Each
    // form sends one piece, so a parcel of ten can be dispatched several times in a test.
    httplib::Params dispatchForm(std::int64_t colisId, const std::string &departure,
                                 const std::string &sent) {
        auto f = departureForm(ids.schedule0600, departure);
        f.emplace("colis_id", std::to_string(colisId));
        f.emplace("quantite_envoyee", "1");
        f.emplace("send_date", sent);
        return f;
    }
    // `reason` is already there, though empty. A caller with another reason must erase it before
    // emplace, since Params would otherwise hold both values.
    httplib::Params moveForm(const std::string &seat) {
        auto f = departureForm(ids.schedule1400, date(1));
        f.erase("societe_id");
        f.emplace("new_seat_number", seat);
        f.emplace("reason", "");
        return f;
    }
};

// Sends 8 writes with 14 texts each, 112 requests in all. Every one must be refused with 422 under
// the name of the spoiled field, and the lists and row counts must be the same afterwards as
// before.
TEST_F(InputRulesTest, EveryFreeTextRefusesControlSeparatorAndBidiCharacters) {
    // The parcel, the client and the ticket exist before the lists are saved, so the corrections
    // and the move have real targets and fail only because of the text.
    std::int64_t colisId = registerParcel(a1)["id"];
    std::int64_t clientId = get("/api/clients/societe/" + sa, a1).body["clients"][0]["id"];
    std::int64_t ticketId = postForm("/api/tickets", a1, saleForm("01")).body["ticket"]["id"];
    auto before = get("/api/colis/agence", a1).raw;
    auto ticketsBefore = get("/api/tickets/" + sa, a1).raw;

    // One write per field, the bad text put in that field only.
    struct Write {
        // Also the name under which the reply must list the error, so it has to match the field
        // that `send` fills.
        const char *field;
        std::function<Result(const std::string &)> send;
    } writes[] = {
        {"expediteur_name",
         [&](const std::string &t) {
             // Built anew for each request, so a bad text from an earlier one can't remain in
             // another field.
             auto b = parcelBody();
             b["expediteur_name"] = t;
             return postJson("/api/colis", a1, b);
         }},
        {"destinataire_name",
         [&](const std::string &t) {
             auto b = parcelBody();
             b["destinataire_name"] = t;
             return postJson("/api/colis", a1, b);
         }},
        {"nature",
         [&](const std::string &t) {
             auto b = parcelBody();
             b["nature"] = t;
             return postJson("/api/colis", a1, b);
         }},
        {"contenu",
         [&](const std::string &t) {
             auto b = parcelBody();
             b["contenu"] = t;
             return postJson("/api/colis", a1, b);
         }},
        {"nature",
         [&](const std::string &t) {
             // The same field as above, this time on the correction of an existing parcel, which
             // is a separate route and has to apply the rule too.
             return putJson("/api/colis/" + std::to_string(colisId) + "/update", a1,
                            {{"societe_id", sa},
                             {"agence_arrivee_id", ids.agenceA3},
                             {"nature", t},
                             {"nombre", "2"},
                             {"valeur", "1.0"},
                             {"tarif", "1.0"}});
         }},
        {"name",
         [&](const std::string &t) {
             return putJson("/api/clients/" + std::to_string(clientId) + "/update", a1,
                            {{"societe_id", sa}, {"name", t}, {"telephone", "0707000001"}});
         }},
        {"customer_name",
         [&](const std::string &t) {
             auto f = saleForm("02");
             // Params keeps several values under one name, so the good name is removed before the
             // bad one goes in.
             f.erase("customer_name");
             f.emplace("customer_name", t);
             return postForm("/api/tickets", a1, f);
         }},
        {"reason",
         [&](const std::string &t) {
             auto f = moveForm("03");
             f.erase("reason");
             f.emplace("reason", t);
             return postForm("/api/tickets/" + std::to_string(ticketId) + "/report", a1, f);
         }},
    };
    for (auto &w : writes) {
        for (auto &[what, text] : kForbidden) {
            SCOPED_TRACE(std::string(w.field) + ", " + what);
            auto r = w.send(text);
            // Fatal, because the lines below read the errors of the reply, which only a refusal
            // has.
            ASSERT_EQ(r.status, 422) << r.raw;
            ASSERT_TRUE(r.body["errors"].contains(w.field)) << r.raw;
            std::string message = r.body["errors"][w.field][0];
            EXPECT_NE(message.find("ne doit pas contenir de caractères de contrôle"),
                      std::string::npos)
                << message;
        }
    }
    // Nothing was written, and the server still serves the same lists.
    EXPECT_EQ(get("/api/colis/agence", a1).raw, before);
    EXPECT_EQ(get("/api/tickets/" + sa, a1).raw, ticketsBefore);
    // One parcel and one ticket, both from the start of the test. No ticket action means that none
    // of the refused moves was recorded.
    EXPECT_EQ(count("colis"), 1);
    EXPECT_EQ(count("tickets"), 1);
    EXPECT_EQ(count("ticket_actions"), 0);
    // The same texts without the bad character go through.
    auto fine = parcelBody();
    // Split in two because the "e" of "et" is a hexadecimal digit and would otherwise become part
    // of the \xa0 escape.
    fine["contenu"] = "Vêtements\xc2\xa0"
                      "et chaussures";
    EXPECT_EQ(postJson("/api/colis", a1, fine).status, 200);
}

// Tries nine telephones in four fields, 36 requests. writes[f] and fields[f] belong together, so
// the two arrays must keep the same order.
TEST_F(InputRulesTest, TelephonesHoldDigitsBlanksAndPunctuationOnly) {
    registerParcel(a1);
    std::int64_t clientId = get("/api/clients/societe/" + sa, a1).body["clients"][0]["id"];
    // Compared in full, so a change to the server's wording has to be made here as well.
    const std::string message = "Le numéro de téléphone ne doit contenir que des chiffres, des "
                                "espaces et les signes + - . ( ).";
    // Each field in turn, with a number of its own (an accepted one gets its last digit).
    std::function<Result(const std::string &, int)> writes[] = {
        [&](const std::string &phone, int k) {
            auto b = parcelBody();
            b["expediteur_telephone"] = phone;
            // Each request names another client. A telephone already held under a different name
            // is a refusal of its own, and would blur what is tested here.
            b["expediteur_name"] = "Expéditeur " + std::to_string(k);
            return postJson("/api/colis", a1, b);
        },
        [&](const std::string &phone, int k) {
            auto b = parcelBody();
            b["destinataire_telephone"] = phone;
            b["destinataire_name"] = "Destinataire " + std::to_string(k);
            return postJson("/api/colis", a1, b);
        },
        [&](const std::string &phone, int) {
            return putJson("/api/clients/" + std::to_string(clientId) + "/update", a1,
                           {{"societe_id", sa}, {"name", "Aya Koné"}, {"telephone", phone}});
        },
        [&](const std::string &phone, int k) {
            char seat[8];
            // Gives a two-digit seat from 01 to 15. The two accepted sales come at k = 3 and k = 7
            // and so take seats 04 and 08, which don't collide.
            std::snprintf(seat, sizeof seat, "%02d", k % 15 + 1);
            return postForm("/api/tickets", a1, saleForm(seat, phone));
        },
    };
    const char *fields[] = {"expediteur_telephone", "destinataire_telephone", "telephone",
                            "customer_telephone"};
    struct Case {
        const char *phone;
        bool accepted;
    } cases[] = {
        {"+225 (07) 07-00.0", true},
        {"07 07 00 00 ", true},
        {"0707abc", false},
        {"07/07/00", false},
        {"+", false},
        {"07\xe2\x80\xae"
         "0700",
         false},
        {"0707;DROP", false},
        {"07\xef\xbc\x90", false},
        {"07\t07", false},
    };
    int k = 0;
    for (auto &c : cases) {
        // `k` isn't reset between telephones, so it numbers the requests from 0 to 35.
        for (int f = 0; f < 4; ++f, ++k) {
            // An accepted telephone gets the field's index as its last digit, so "07 07 00 00 "
            // becomes "07 07 00 00 2" for the third field and no two fields share a number.
            // Refused ones are sent as they are.
            std::string phone = c.accepted ? c.phone + std::to_string(f) : c.phone;
            SCOPED_TRACE(std::string(fields[f]) + " " + ::testing::PrintToString(phone));
            auto r = writes[f](phone, k);
            if (c.accepted) {
                EXPECT_EQ(r.status, 200) << r.raw;
            } else {
                ASSERT_EQ(r.status, 422) << r.raw;
                EXPECT_EQ(r.body["errors"][fields[f]][0], message);
            }
        }
    }
    // Only accepted numbers reached the clients.
    auto clients = get("/api/clients/societe/" + sa, a1).body["clients"];
    // More than two clients shows that accepted numbers were stored, and keeps the loop below from
    // passing on an empty list.
    EXPECT_GT(clients.size(), 2u);
    for (auto &c : clients)
        EXPECT_TRUE(isTelephone(c["telephone"].get<std::string>())) << c.dump();
}

TEST_F(InputRulesTest, DispatchDaysFollowTheSaleWindow) {
    // The fixture's clock is on 06/12/2025: days from 01/01/2024 to a year ahead.
    ASSERT_EQ(date().substr(6), "2025");
    // Ten pieces, well above the two that the accepted cases send, so no case is refused for lack
    // of stock.
    std::int64_t colisId = registerParcel(a1, 10)["id"];
    // In each refused row the other date is valid, so the error must name the right field.
    // 31/12/2023 is one day too early and 07/12/2026 one day too late. The accepted rows use the
    // first allowed day once in each field. They also show that the two dates aren't compared with
    // each other: a send date two years after the trip passes.
    struct Case {
        const char *departure;
        const char *sent;
        const char *refusedField; // nullptr: accepted
    } cases[] = {
        {"31/12/9999", "15/06/2025", "departure_date"},
        {"01/01/2001", "15/06/2025", "departure_date"},
        {"31/12/2023", "15/06/2025", "departure_date"},
        {"07/12/2026", "15/06/2025", "departure_date"},
        {"15/06/2025", "31/12/9999", "send_date"},
        {"15/06/2025", "01/01/2001", "send_date"},
        {"15/06/2025", "31/12/2023", "send_date"},
        {"01/01/2024", "01/01/2026", nullptr},
        {"01/01/2026", "01/01/2024", nullptr},
    };
    int sent = 0;
    for (auto &c : cases) {
        SCOPED_TRACE(std::string(c.departure) + " " + c.sent);
        auto r = postForm("/api/colis/send", a1, dispatchForm(colisId, c.departure, c.sent));
        if (!c.refusedField) {
            EXPECT_EQ(r.status, 200) << r.raw;
            ++sent;
            continue;
        }
        ASSERT_EQ(r.status, 422) << r.raw;
        std::string what =
            std::string(c.refusedField) == "send_date" ? "La date d'envoi" : "La date du voyage";
        EXPECT_EQ(r.body["errors"][c.refusedField][0],
                  what + " doit être comprise entre le 01/01/2024 et le 06/12/2026.");
    }
    // Each accepted form sends one piece, so the number of pieces sent and the number of
    // dispatches are both 2.
    auto parcel = get("/api/colis/agence", a1).body["colis"][0];
    EXPECT_EQ(parcel["envoye"], sent);
    EXPECT_EQ(parcel["envoies"].size(), static_cast<size_t>(sent));
    EXPECT_EQ(count("trips"), 2); // the two accepted days only
}

TEST_F(InputRulesTest, OnlyTheSellingAgencyMovesATicket) {
    std::int64_t ticketId = postForm("/api/tickets", a1, saleForm("07")).body["ticket"]["id"];
    std::string path = "/api/tickets/" + std::to_string(ticketId) + "/report";
    // Taken before the refused move and compared to the byte after it, so a change to the seat or
    // the trip would show even without a new row.
    auto tickets = get("/api/tickets/" + sa, a1).raw;
    // A manager of every service, but of agency A2.
    auto other = postForm(path, token("a2"), moveForm("03"));
    EXPECT_EQ(other.status, 403) << other.raw;
    EXPECT_EQ(other.body["message"], "Accès refusé : ce ticket a été vendu par une autre agence.");
    EXPECT_EQ(get("/api/tickets/" + sa, a1).raw, tickets);
    EXPECT_EQ(count("ticket_actions"), 0);

    // Another clerk of the selling agency may move it; the move stays that agency's.
    auto moved = postForm(path, token("a1voyage"), moveForm("03"));
    // Asks for the same seat, 03, as the refused move, so the refusal must have left it free.
    ASSERT_EQ(moved.status, 200) << moved.raw;
    EXPECT_EQ(moved.body["ticket"]["agency_id"], ids.agenceA1);
}

// Each request is wrong in more than one way, and the status shows which check came first. A
// broken body without a token gives 401, so the token is checked before the body. With the token
// of an agent from the wrong service it gives 422, so the body is read before the service is
// checked. "{}" from that agent gives 403, so the service comes before the field rules, which give
// 422 to an agent who has the right.
TEST_F(InputRulesTest, WritesAnswerTokenThenBodyThenServiceThenRules) {
    std::int64_t colisId = registerParcel(a1)["id"];
    std::int64_t clientId = get("/api/clients/societe/" + sa, a1).body["clients"][0]["id"];
    std::int64_t ticketId = postForm("/api/tickets", a1, saleForm("01")).body["ticket"]["id"];
    std::string colisAgent = token("a1bis"), ticketAgent = token("a1voyage");
    struct Route {
        const char *method;
        std::string path;
        // Parcel and client routes are tried with the ticket agent and the ticket move with the
        // parcel agent, so each route meets a valid token that lacks the right.
        std::string otherService; // an agent whose service excludes the write
    } routes[] = {
        {"POST", "/api/colis", ticketAgent},
        {"PUT", "/api/colis/" + std::to_string(colisId) + "/update", ticketAgent},
        {"PUT", "/api/clients/" + std::to_string(clientId) + "/update", ticketAgent},
        {"POST", "/api/colis/send", ticketAgent},
        {"POST", "/api/tickets/" + std::to_string(ticketId) + "/report", colisAgent},
    };
    // One sum over four tables, compared after all the routes: none of the refused requests may
    // have added a row.
    auto rows = count("colis") + count("clients") + count("tickets") + count("colis_departs");
    for (auto &r : routes) {
        SCOPED_TRACE(std::string(r.method) + " " + r.path);
        httplib::Headers bearer{{"Authorization", "Bearer " + r.otherService}};
        EXPECT_EQ(send(r.method, r.path, {}, "{broken", "application/json").status, 401);
        EXPECT_EQ(send(r.method, r.path, bearer, "{broken", "application/json").status, 422);
        auto refused = send(r.method, r.path, bearer, "{}", "application/json");
        EXPECT_EQ(refused.status, 403) << refused.raw;
        EXPECT_NE(refused.body["message"].get<std::string>().find("Accès refusé"),
                  std::string::npos);
        EXPECT_EQ(
            send(r.method, r.path, {{"Authorization", "Bearer " + a1}}, "{}", "application/json")
                .status,
            422);
    }
    EXPECT_EQ(count("colis") + count("clients") + count("tickets") + count("colis_departs"), rows);

    // A refusal found after a write of the same job leaves nothing: the sender is a new
    // client, the receiver's telephone belongs to someone else.
    auto clients = count("clients");
    auto body = parcelBody();
    body["expediteur_name"] = "Nouveau Client";
    body["expediteur_telephone"] = "0707999999";
    // The telephone stays that of the receiver registered at the start, and only the name differs.
    // That is the conflict which the reply reports as "destinataire".
    body["destinataire_name"] = "Autre Nom";
    auto conflict = postJson("/api/colis", a1, body);
    EXPECT_EQ(conflict.status, 400) << conflict.raw;
    EXPECT_EQ(conflict.body["client"], "destinataire");
    // The sender was new and came first, so an unchanged count means that its row was undone
    // together with the refused parcel.
    EXPECT_EQ(count("clients"), clients);
}

} // namespace
