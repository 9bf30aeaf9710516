// Many clients at once on one seat or one parcel: the rules hold under load.
#include "server_fixture.hpp"

#include <barrier>

using namespace ovra::server;
using namespace ovra::server::testing;

namespace {

class ConcurrencyTest : public ServerTest {
protected:
    // Runs n requests at once, each on its own connection; returns the statuses.
    std::vector<int> race(int n, const std::string &path, const std::string &tok,
                          const std::function<httplib::Params(int)> &form) {
        std::vector<int> statuses(n, 0);
        std::barrier start(n);
        std::vector<std::thread> threads;
        for (int i = 0; i < n; ++i) {
            threads.emplace_back([&, i] {
                auto c = client();
                auto body = httplib::detail::params_to_query_str(form(i));
                start.arrive_and_wait();
                auto r = c->Post(path, {{"Authorization", "Bearer " + tok}}, body,
                                 "application/x-www-form-urlencoded");
                statuses[i] = r ? r->status : -100 - static_cast<int>(r.error());
            });
        }
        for (auto &t : threads)
            t.join();
        return statuses;
    }
    std::int64_t scalar(const std::string &sql) {
        auto db = store->db();
        auto &st = db->prepare(sql);
        st.step();
        auto v = st.i64(0);
        st.reset();
        return v;
    }
};

TEST_F(ConcurrencyTest, FiftyBuyersOfOneSeatMakeOneSale) {
    std::string tok = token("a1");
    auto statuses = race(50, "/api/tickets", tok, [&](int i) {
        return saleForm("09", "07100000" + std::to_string(10 + i));
    });
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 200), 1);
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 409), 49)
        << ::testing::PrintToString(statuses);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM tickets WHERE seat_number = '09' AND statut = 'paid'"),
              1);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM trips"), 1);
}

TEST_F(ConcurrencyTest, TwentyDispatchesOfTwoPiecesOfATenPieceParcel) {
    std::string tok = token("a1");
    std::int64_t id = registerParcel(tok, 10)["id"];
    auto statuses = race(20, "/api/colis/send", tok, [&](int) {
        auto f = departureForm(ids.schedule0600, date());
        f.emplace("colis_id", std::to_string(id));
        f.emplace("quantite_envoyee", "2");
        f.emplace("send_date", date());
        return f;
    });
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 200), 5);
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 422), 15);
    EXPECT_EQ(scalar("SELECT SUM(quantite_envoyee) FROM colis_departs"), 10);
    EXPECT_EQ(scalar("SELECT envoye FROM colis"), 10);
    EXPECT_EQ(scalar("SELECT COUNT(DISTINCT numero) FROM colis_departs"), 5);
    EXPECT_EQ(scalar("SELECT MAX(numero) FROM colis_departs"), 5);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM colis WHERE statut = 'sent'"), 1);
}

TEST_F(ConcurrencyTest, SalesOnDistinctSeatsAllSucceed) {
    std::string tok = token("a1");
    auto statuses = race(15, "/api/tickets", tok, [&](int i) {
        char seat[16];
        std::snprintf(seat, sizeof seat, "%02d", i + 1);
        return saleForm(seat, "0720000" + std::to_string(100 + i));
    });
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 200), 15);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM tickets"), 15);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM trips"), 1);
}

} // namespace
