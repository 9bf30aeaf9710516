// Writes sent again under their Idempotency-Key: the first reply comes back
// and nothing is written twice, whichever write it is and however it repeats.
#include "server_fixture.hpp"

#include <functional>

using namespace ovra::server;
using namespace ovra::server::testing;

namespace {

// Sends the same write several times under one Idempotency-Key and compares both the replies and
// the number of rows in the database. A Write holds the finished request, with its body already as
// text, so a repeat is the same bytes; sendWith adds the user's token and the key. Row counts
// taken before and after show whether a repeat ran again. The key's lifetime is tested by moving
// the fixture's clock, `now`, forward.
class IdempotencyTest : public ServerTest {
protected:
    struct Write {
        std::string method, path, body, contentType;
    };
    // An empty key leaves the header out altogether, which is how the tests send a write without
    // protection against repeats.
    Result sendWith(const std::string &tok, const Write &w, const std::string &key) {
        httplib::Headers h{{"Accept", "application/json"}, {"Authorization", "Bearer " + tok}};
        if (!key.empty()) h.emplace("Idempotency-Key", key);
        return send(w.method, w.path, h, w.body, w.contentType);
    }
    // Encodes the fields once, here. The body is then fixed text, and sending the Write again
    // can't change its order or escaping.
    static Write form(const std::string &method, const std::string &path, const httplib::Params &p) {
        return {method, path, httplib::detail::params_to_query_str(p),
                "application/x-www-form-urlencoded"};
    }
    static Write jsonWrite(const std::string &method, const std::string &path, const json &body) {
        return {method, path, body.dump(), "application/json"};
    }
    // Works on its own copy, so the caller's reply keeps its code. Erasing a name that isn't there
    // does nothing, so replies without a code pass through unchanged.
    static json withoutCode(json reply) {
        reply.erase("code_retrait");
        return reply;
    }
    // Adds up the rows of five tables, so an insert into one of them changes the sum. Changes to
    // existing rows don't show here.
    std::int64_t written() {
        return count("colis") + count("colis_departs") + count("tickets") +
               count("ticket_actions") + count("clients");
    }
};

TEST_F(IdempotencyTest, EachWriteSentAgainIsAnsweredWithItsFirstReplyAndDoneOnce) {
    std::string tok = token("a1");
    // This parcel, and the ticket and client from the sale below, are the targets for the
    // corrections, the dispatch and the move in the table.
    auto parcel = registerParcel(tok, 4);
    std::int64_t parcelId = parcel["id"];
    auto sold = postForm("/api/tickets", tok, saleForm("03", "0700000201"));
    ASSERT_EQ(sold.status, 200) << sold.raw;
    std::int64_t ticket = sold.body["ticket"]["id"];
    std::int64_t client = sold.body["ticket"]["customer"]["id"];

    json parcelBody = {{"societe_id", std::to_string(ids.societeA)},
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
    auto dispatch = departureForm(ids.schedule0600, date());
    dispatch.emplace("colis_id", std::to_string(parcelId));
    dispatch.emplace("quantite_envoyee", "1");
    dispatch.emplace("send_date", date());
    auto move = departureForm(ids.schedule1400, date());
    // Params is a multimap: emplace adds a field and doesn't replace one, and a field that isn't
    // wanted has to be erased.
    move.erase("societe_id");
    move.emplace("new_seat_number", "06");

    // The cases run in this order on one database, each seeing what the earlier ones wrote. The
    // parcel registration has to stay first, because cases[0] is sent again at the end as the
    // write without a key.
    struct Case {
        const char *name;
        Write write;
    } cases[] = {
        {"parcel registration", jsonWrite("POST", "/api/colis", parcelBody)},
        {"ticket sale", form("POST", "/api/tickets", saleForm("09", "0700000202"))},
        {"parcel correction",
         jsonWrite("PUT", "/api/colis/" + std::to_string(parcelId) + "/update", correction)},
        {"parcel dispatch", form("POST", "/api/colis/send", dispatch)},
        {"ticket move", form("POST", "/api/tickets/" + std::to_string(ticket) + "/report", move)},
        {"client correction",
         jsonWrite("PUT", "/api/clients/" + std::to_string(client) + "/update",
                   json{{"societe_id", std::to_string(ids.societeA)},
                        {"name", "Nouveau Nom"},
                        {"telephone", "0700000100"}})},
    };
    int n = 0;
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string key = "key-of-the-form-" + std::to_string(++n);
        auto first = sendWith(tok, c.write, key);
        ASSERT_EQ(first.status, 200) << first.raw;
        // Counted after the first send, so the write itself is included and any later change comes
        // from a repeat.
        auto before = written();
        // Two repeats, so that the kept reply is also shown to outlive its first use.
        for (int again = 0; again < 2; ++again) {
            auto repeat = sendWith(tok, c.write, key);
            EXPECT_EQ(repeat.status, first.status);
            // A registration's pickup code is drawn anew, at its place.
            EXPECT_EQ(keysOf(repeat.body), keysOf(first.body));
            // The pickup code is the one value allowed to differ. Replies without it must match to
            // the byte, which the next check asks for.
            EXPECT_EQ(withoutCode(repeat.body), withoutCode(first.body));
            if (!first.body.contains("code_retrait"))
                EXPECT_EQ(repeat.raw, first.raw) << "a repeat is answered with the first reply";
        }
        EXPECT_EQ(written(), before) << "a repeat wrote again";
        // The key belongs to that request: another body under it is refused.
        Write changed = c.write;
        // A blank after the JSON leaves its value the same, yet the write is refused with 422: a
        // difference in the text of the body is enough. For a form, an extra field is added.
        changed.body += c.write.contentType == "application/json" ? " " : "&x=1";
        auto other = sendWith(tok, changed, key);
        EXPECT_EQ(other.status, 422) << other.raw;
        EXPECT_EQ(written(), before);
    }
    // Without a key a write is a new write every time, as before.
    auto before = count("colis");
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(sendWith(tok, cases[0].write, "").status, 200);
    EXPECT_EQ(count("colis"), before + 2);
}

TEST_F(IdempotencyTest, KeysArePerUserKeptADayAndOnlyForDoneWrites) {
    std::string a1 = token("a1"), a2 = token("a2");
    Write sale = form("POST", "/api/tickets", saleForm("11", "0700000301"));
    const std::string key = "0123456789abcdef0123";

    // One key is too short, one holds blanks and one isn't ASCII. Each is answered with 400
    // although the sale itself is valid.
    for (const char *bad : {"short", "has spaces in the key!!", "ключ-ключ-ключ-ключ-ключ"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(sendWith(a1, sale, bad).status, 400);
    }
    // The empty seat makes this form fail under the very key that the valid sale uses next. Had
    // the refusal been kept, that sale would get it back, or a 422 for its different body.
    EXPECT_EQ(sendWith(a1, form("POST", "/api/tickets", saleForm("")), key).status, 422);
    // A refused write is not kept: the corrected form under the same key goes through.
    auto tickets = count("tickets");
    auto first = sendWith(a1, sale, key);
    ASSERT_EQ(first.status, 200) << first.raw;
    EXPECT_EQ(count("tickets"), tickets + 1);
    // Another user's key is his own.
    auto theirs = sendWith(a2, form("POST", "/api/tickets", saleForm("12", "0700000302")), key);
    EXPECT_EQ(theirs.status, 200) << theirs.raw;
    EXPECT_EQ(count("tickets"), tickets + 2);
    // Within the day the first reply comes back; after it, the key is forgotten.
    now += 23 * 3600;
    EXPECT_EQ(sendWith(a1, sale, key).raw, first.raw);
    EXPECT_EQ(count("tickets"), tickets + 2);
    // With the 23 hours before, the clock is now 25 hours past the first sale.
    now += 2 * 3600;
    // Signs in again so that the answer depends on the age of the key and not on that of the
    // token.
    a1 = token("a1");
    // Another seat, so another body. If the key were still remembered, this would be refused with
    // 422, as a changed body is within the day.
    auto later = sendWith(a1, form("POST", "/api/tickets", saleForm("13", "0700000301")), key);
    EXPECT_EQ(later.status, 200) << later.raw;
    EXPECT_EQ(count("tickets"), tickets + 3);
}

// Eight threads send one sale under one key at about the same time, so some can arrive before a
// first reply exists. They too must get that reply, and not an error or a sale of their own.
TEST_F(IdempotencyTest, RepeatsArrivingTogetherWriteOnce) {
    std::string tok = token("a1");
    Write sale = form("POST", "/api/tickets", saleForm("14", "0700000401"));
    auto tickets = count("tickets");
    std::vector<std::thread> threads;
    threads.reserve(8);
    // Sized before the threads start, and each writes only its own element, so the vector needs no
    // lock.
    std::vector<Result> results(8);
    for (size_t i = 0; i < results.size(); ++i)
        threads.emplace_back(
            [&, i] { results[i] = sendWith(tok, sale, "same-press-sent-eight-times"); });
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(count("tickets"), tickets + 1);
    for (auto &r : results) {
        EXPECT_EQ(r.status, 200) << r.raw;
        EXPECT_EQ(r.raw, results[0].raw);
    }
}

// The first request makes "secret1" outdated, so running it again would fail on the current
// password. A 200 on the repeat therefore shows that the kept reply was sent and the change wasn't
// run again.
TEST_F(IdempotencyTest, APasswordChangeSentAgainIsAnsweredAsTheFirstTime) {
    std::string tok = token("a1");
    Write change = form("POST", "/api/user/change-password",
                        {{"current_password", "secret1"},
                         {"new_password", "nouveau1"},
                         {"new_password confirmation", "nouveau1"}});
    auto first = sendWith(tok, change, "password-change-form-1");
    ASSERT_EQ(first.status, 200) << first.raw;
    auto repeat = sendWith(tok, change, "password-change-form-1");
    EXPECT_EQ(repeat.status, 200);
    EXPECT_EQ(repeat.raw, first.raw);
    // Without its key the same request is a new attempt, refused now.
    EXPECT_NE(sendWith(tok, change, "").status, 200);
}

} // namespace
