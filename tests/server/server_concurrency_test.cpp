// Many clients at once on one seat or one parcel: the rules hold under load.
#include "server_fixture.hpp"

#include <barrier>

using namespace ovra::server;
using namespace ovra::server::testing;

namespace {

// Sends many requests at the same moment and checks that sales and dispatches still give the
// result that handling them one by one would give. race() starts a thread per request, holds them
// all at a barrier and collects their HTTP statuses; scalar() then reads the totals from the
// database, so that the answers and the stored rows are both checked. The last test sets up its
// own threads in order to mix sales, sign-ins, reads and broken connections on a server with
// several event-loop threads.
class ConcurrencyTest : public ServerTest {
protected:
    // Runs n requests at once, each on its own connection; returns the statuses.
    std::vector<int> race(int n, const std::string &path, const std::string &tok,
                          const std::function<httplib::Params(int)> &form) {
        // Sized before the threads start and never resized, so each thread can write its own
        // element without a lock.
        std::vector<int> statuses(n, 0);
        std::barrier start(n);
        std::vector<std::thread> threads;
        threads.reserve(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            threads.emplace_back([&, i] {
                auto c = client();
                // The body is built before the barrier, so that only the sending remains
                // afterwards and the requests overlap as much as possible. `form` is called from
                // several threads at once, so it must not change shared data.
                auto body = httplib::detail::params_to_query_str(form(i));
                start.arrive_and_wait();
                auto r = c->Post(path, {{"Authorization", "Bearer " + tok}}, body,
                                 "application/x-www-form-urlencoded");
                // A transport failure becomes a number of -100 or below that still shows its
                // cause: error code 2 is stored as -102. It cannot be taken for an HTTP status.
                statuses[i] = r ? r->status : -100 - static_cast<int>(r.error());
            });
        }
        for (auto &t : threads)
            t.join();
        return statuses;
    }
    // The query must yield a row whatever the table holds, as an aggregate without grouping does,
    // because the result of step() is not checked.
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
        // 10 + i runs from 10 to 59, so each buyer has a different telephone number of the same
        // length.
        return saleForm("09", "07100000" + std::to_string(10 + i));
    });
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 200), 1);
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 409), 49)
        << ::testing::PrintToString(statuses);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM tickets WHERE seat_number = '09' AND statut = 'paid'"),
              1);
    // The buyers all ask for the same departure, so the trip must not be created more than once
    // either.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM trips"), 1);
}

TEST_F(ConcurrencyTest, TwentyDispatchesOfTwoPiecesOfATenPieceParcel) {
    std::string tok = token("a1");
    std::int64_t id = registerParcel(tok, 10)["id"];
    // Each request sends 2 of the 10 pieces, so five can succeed and the remaining fifteen find
    // nothing left to send.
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
    // Five different numbers with 5 as the highest: counted from 1, no departure number is
    // repeated and none is skipped.
    EXPECT_EQ(scalar("SELECT COUNT(DISTINCT numero) FROM colis_departs"), 5);
    EXPECT_EQ(scalar("SELECT MAX(numero) FROM colis_departs"), 5);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM colis WHERE statut = 'sent'"), 1);
}

TEST_F(ConcurrencyTest, SalesOnDistinctSeatsAllSucceed) {
    std::string tok = token("a1");
    auto statuses = race(15, "/api/tickets", tok, [&](int i) {
        char seat[16];
        // Pads to two digits, giving seats 01 to 15, so no two sales compete for a seat although
        // they share a trip.
        std::snprintf(seat, sizeof seat, "%02d", i + 1);
        return saleForm(seat, "0720000" + std::to_string(100 + i));
    });
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 200), 15);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM tickets"), 15);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM trips"), 1);
}

// Four threads run the event loop: every connection still runs on one strand, so
// the loop's own state is never touched by two threads at once. Under
// AddressSanitizer this is also where a coroutine's awaited temporaries would be
// seen to die while another thread resumes it.
TEST_F(ConcurrencyTest, EventLoopOnSeveralThreadsServesMixedTraffic) {
    // The running server is destroyed first; a plain assignment would build the new one while the
    // old was still working on the same store.
    server.reset();
    HttpOptions options;
    options.loopThreads = 4;
    server = std::make_unique<TestServer>(*store, options);
    ASSERT_TRUE(server->started()) << server->failure();

    std::string tok = token("a1");
    // Kept as the reference for the readers: the traffic below sells tickets and registers no
    // parcel, so the list must not change.
    auto listBefore = get("/api/colis/agence", tok);
    ASSERT_EQ(listBefore.status, 200);

    // One sign-in per user: attempts of one user in flight together count against his
    // lock before they are judged.
    const std::vector<std::string> signers = {"a2", "a1bis", "a1voyage", "a1gerant", "b1"};
    constexpr int kBuyers = 30, kReaders = 12, kDropped = 12;
    const int kSignIns = static_cast<int>(signers.size());
    std::vector<int> sales(kBuyers), signIns(kSignIns), reads(kReaders);
    std::vector<std::string> listBodies(kReaders);
    // 30 + 5 + 12 + 12 = 59 threads. Each group must arrive exactly once per thread, or the whole
    // test would hang here.
    std::barrier start(kBuyers + kSignIns + kReaders + kDropped);
    std::vector<std::thread> threads;
    threads.reserve(size_t(kBuyers) + size_t(kSignIns) + size_t(kReaders) + size_t(kDropped));
    for (int i = 0; i < kBuyers; ++i)
        threads.emplace_back([&, i] {
            auto c = client();
            auto body = httplib::detail::params_to_query_str(
                saleForm("07", "0730000" + std::to_string(100 + i)));
            start.arrive_and_wait();
            auto r = c->Post("/api/tickets", {{"Authorization", "Bearer " + tok}}, body,
                             "application/x-www-form-urlencoded");
            sales[i] = r ? r->status : -1;
        });
    for (int i = 0; i < kSignIns; ++i)
        threads.emplace_back([&, i] {
            auto c = client();
            start.arrive_and_wait();
            auto r = c->Post("/api/login", "username=" + signers[i] + "&password=secret1",
                             "application/x-www-form-urlencoded");
            signIns[i] = r ? r->status : -1;
        });
    for (int i = 0; i < kReaders; ++i)
        threads.emplace_back([&, i] {
            auto c = client();
            start.arrive_and_wait();
            auto r = c->Get("/api/colis/agence", {{"Authorization", "Bearer " + tok}});
            reads[i] = r ? r->status : -1;
            if (r) listBodies[i] = r->body;
        });
    for (int i = 0; i < kDropped; ++i)
        threads.emplace_back([&] {
            // Connects before the barrier and closes when the lambda ends. These threads record no
            // result; their effect shows in the other answers and in the request made at the end.
            RawConnection raw(server->port());
            start.arrive_and_wait();
            // Half a head, then gone: the connection ends on the loop while others run.
            raw.send("POST /api/login HTTP/1.1\r\nHost: t\r\nContent-Len");
        });
    for (auto &t : threads)
        t.join();

    EXPECT_EQ(std::count(sales.begin(), sales.end(), 200), 1) << ::testing::PrintToString(sales);
    EXPECT_EQ(std::count(sales.begin(), sales.end(), 409), kBuyers - 1);
    EXPECT_EQ(std::count(signIns.begin(), signIns.end(), 200), kSignIns)
        << ::testing::PrintToString(signIns);
    EXPECT_EQ(std::count(reads.begin(), reads.end(), 200), kReaders);
    // The text is compared byte for byte with the reference, which would reveal a response cut
    // short or mixed with that of another connection.
    for (const auto &b : listBodies)
        EXPECT_EQ(b, listBefore.raw);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM tickets WHERE seat_number = '07'"), 1);
    // One more request after the load shows that the server still answers once the dropped
    // connections are gone.
    EXPECT_EQ(get("/api/colis/agence", tok).status, 200);
}

} // namespace
