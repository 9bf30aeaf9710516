// Parcels brought to each stage of their journey over the live server: A1
// sends to A2 on the 06:00 departure of route "X - Z". Adds, in A2, "a2agent"
// (agent colis) and "a2voyage" (agent voyage), and in A3 "a3agent".
#pragma once

#include <optional>

#include "accounts.hpp"
#include "server_fixture.hpp"

namespace ovra::server::testing {

// Registers parcels over the live server and moves them on with ordinary requests, so a test can
// start from the stage it needs. SetUp adds the extra accounts and takes tokens for both agencies.
// The request helpers return the reply unchecked, so tests can also use them for refusals, while
// parcelAt chains them, expects status 200 at each step and stops at the stage asked for. The
// remaining helpers read the database directly to check what a request left behind.
enum class Stage { Registered, Sent, Departed, Arrived, Delivered, Canceled };

// The withdrawal code comes from the registration reply, beside the parcel and not inside it, and
// is needed for the handover. The trip stays 0 for parcels that were not dispatched.
struct Parcel {
    std::int64_t id = 0;
    std::string code, reference;
    std::int64_t trip = 0;
};

class JourneyTest : public ServerTest {
protected:
    void SetUp() override {
        // The base has to run first, since the store and the agency ids used below come from it.
        ServerTest::SetUp();
        for (auto [name, agence, role, service] :
             {std::tuple{"a2agent", ids.agenceA2, "agent", "colis"},
              std::tuple{"a2voyage", ids.agenceA2, "agent", "voyage"},
              std::tuple{"a3agent", ids.agenceA3, "agent", "tous"}}) {
            NewUser u;
            u.username = name;
            u.agenceId = agence;
            u.role = role;
            u.service = service;
            // An empty text means the account was added; otherwise the message shows in the
            // failure.
            ASSERT_EQ(addUser(*store, u, "secret1"), "");
        }
        a1 = token("a1");
        a2 = token("a2");
    }

    std::string path(const char *kind, std::int64_t id, const char *action) const {
        return std::string("/api/") + kind + "/" + std::to_string(id) + "/" + action;
    }
    // A schedule of 0 stands for the 06:00 departure.
    Result dispatch(const std::string &tok, std::int64_t id, int pieces,
                    std::int64_t schedule = 0) {
        auto f = departureForm(schedule ? schedule : ids.schedule0600, date());
        f.emplace("colis_id", std::to_string(id));
        f.emplace("quantite_envoyee", std::to_string(pieces));
        f.emplace("send_date", date());
        return postForm("/api/colis/send", tok, f);
    }
    Result depart(const std::string &tok, std::int64_t trip) {
        return postJson(path("trips", trip, "depart"), tok, json::object());
    }
    Result arrive(const std::string &tok, std::int64_t id, std::optional<int> recu = {}) {
        json body = json::object();
        // A count of 0 is still sent: {"recu": 0} differs from leaving the field out.
        if (recu) body["recu"] = *recu;
        return postJson(path("colis", id, "arrive"), tok, body);
    }
    Result handOver(const std::string &tok, std::int64_t id, const std::string &code,
                    const std::string &nom = "Aya Koné") {
        return postJson(path("colis", id, "remise"), tok, {{"code", code}, {"nom", nom}});
    }
    Result history(const std::string &tok, std::int64_t id) {
        return get(path("colis", id, "historique"), tok);
    }

    // A parcel of `pieces` pieces registered by a1 and brought to `stage`
    // (all its pieces dispatched from Sent on; one Departed parcel per test).
    Parcel parcelAt(Stage stage, int pieces = 3) {
        json r = registerParcelReply(a1, pieces);
        Parcel p;
        p.id = r["colis"]["id"];
        p.reference = r["colis"]["reference"];
        p.code = r["code_retrait"];
        // A failed step is reported but does not stop the chain, so the first failure in the
        // output is the one to look at.
        auto step = [&](Result res) {
            EXPECT_EQ(res.status, 200) << res.raw;
            return res;
        };
        if (stage == Stage::Canceled)
            step(postJson(path("colis", p.id, "annuler"), token("a1gerant"),
                          {{"motif", "Erreur de saisie"}}));
        if (stage == Stage::Registered || stage == Stage::Canceled) return p;
        // Departed parcels leave on the 14:00 trip, so the 06:00 one keeps taking parcels.
        const bool departs = stage == Stage::Departed;
        p.trip = step(dispatch(a1, p.id, pieces, departs ? ids.schedule1400 : 0))
                     .body["colis"]["trip_id"];
        if (stage == Stage::Sent) return p;
        if (departs) {
            step(depart(a1, p.trip));
            return p;
        }
        // The arrival follows the dispatch directly: no departure is recorded for Arrived and
        // Delivered parcels.
        step(arrive(a2, p.id));
        if (stage == Stage::Arrived) return p;
        step(handOver(a2, p.id, p.code));
        return p;
    }

    std::int64_t scalar(const std::string &sql) {
        auto db = store->db();
        auto &st = db->prepare(sql);
        // The value is read before reset(), which ends the current row.
        st.step();
        auto v = st.i64(0);
        st.reset();
        return v;
    }
    std::string statusOf(std::int64_t id) {
        auto db = store->db();
        auto &st = db->prepare("SELECT statut FROM colis WHERE id = ?");
        st.with(id);
        st.step();
        auto s = st.text(0);
        st.reset();
        return s;
    }
    std::int64_t historyRows(std::int64_t id) {
        return scalar("SELECT COUNT(*) FROM colis_history WHERE colis_id = " + std::to_string(id));
    }

    std::string a1, a2;
};

} // namespace ovra::server::testing
