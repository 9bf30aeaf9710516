// What an attacker sends, against a server with short deadlines: slow and idle
// connections, bodies past the limit, compressed bodies, many ranges, forged log
// lines. Each case is bounded in connections and in time.
#include "server_fixture.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <mutex>
#include <sstream>

using namespace ovra::server;
using namespace ovra::server::testing;
using namespace std::chrono_literals;

namespace {

// Runs a live server with chosen limits against raw sockets and ordinary HTTP clients, and checks
// which connections it closes, which status it gives and whether other clients are still served in
// time. A test that needs its own limits fills an HttpOptions and calls restart before it opens
// connections, since restart destroys the running server. The raw connections take different
// 127.0.0.x source addresses, so one machine can play several clients. healthzMs is the shared
// probe: it is called while the load is in place and its result is compared with a bound in
// milliseconds.
class HostileTest : public ServerTest {
protected:
    // The server again, with these options.
    void restart(HttpOptions options) {
        // The old server goes first. Assigning the new one directly would build it while the old
        // one still ran on the same store. The store itself is kept, so rows and ids from the
        // set-up stay valid.
        server.reset();
        server = std::make_unique<TestServer>(*store, std::move(options));
        // A fatal assertion needs a function returning void, and it ends this helper only, not the
        // test that called it.
        ASSERT_TRUE(server->started()) << server->failure();
    }
    // Milliseconds a fresh client takes for GET /healthz; a large value on failure.
    double healthzMs() {
        auto t0 = std::chrono::steady_clock::now();
        auto r = client()->Get("/healthz");
        auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                      .count();
        // A failed request or another status counts as 1e9 ms, which is above every bound the
        // tests use, so a failure can't pass for a quick reply.
        return r && r->status == 200 ? ms : 1e9;
    }
    // `extra` holds zero or more whole header lines, each with its own CRLF, because the last CRLF
    // added here is the blank line that ends the head. With an empty `extra` the result is "GET
    // /healthz HTTP/1.1", "Host: t" and the blank line.
    static std::string head(const std::string &method, const std::string &path,
                            const std::string &extra) {
        return method + " " + path + " HTTP/1.1\r\nHost: t\r\n" + extra + "\r\n";
    }
    // Reads the peak resident memory from Linux's /proc, or gives -1 if the line isn't there. The
    // peak doesn't fall when memory is freed, so the difference of two readings shows only growth
    // above the earlier peak. stol skips the blanks after the colon and stops at the unit.
    static long peakMemoryKb() {
        std::ifstream in("/proc/self/status");
        std::string line;
        while (std::getline(in, line))
            if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
        return -1;
    }
};

// Each slow connection keeps sending header lines, so it is never silent for long, yet its head
// never ends. The loop lasts 2 s against a head deadline of 1 s, so the deadline has to count from
// the start of the head and not from the last line received.
TEST_F(HostileTest, SlowHeadsAreCutAtTheirDeadlineAndHoldNobodyUp) {
    HttpOptions options;
    options.headTimeout = 1s;
    options.maxPerAddress = 200;
    restart(options);
    std::vector<std::unique_ptr<RawConnection>> slow;
    for (int i = 0; i < 100; ++i) {
        slow.push_back(std::make_unique<RawConnection>(server->port(), "127.0.0.5"));
        ASSERT_TRUE(slow.back()->connected());
        // The request line alone, without the blank line that would end the head.
        slow.back()->send("GET /healthz HTTP/1.1\r\n");
    }
    double worst = 0;
    auto start = std::chrono::steady_clock::now();
    for (int round = 0; round < 8; ++round) { // one header line each 250 ms, for 2 s
        for (auto &c : slow)
            c->send("X-Slow-" + std::to_string(round) + ": 1\r\n");
        // Probed while the slow heads are being fed, and the slowest of the eight rounds is what
        // counts.
        worst = std::max(worst, healthzMs());
        // Sleeps to a point counted from `start`, so the time spent sending and probing doesn't
        // stretch the rounds: round 3 ends at 1000 ms and round 7 at 2000 ms.
        std::this_thread::sleep_until(start + (round + 1) * 250ms);
    }
    EXPECT_LT(worst, 500) << "a request waited behind the slow heads";
    int closed = 0;
    for (auto &c : slow)
        closed += c->closedWithin(500);
    EXPECT_EQ(closed, 100) << "slow heads outlived their deadline";
}

TEST_F(HostileTest, IdleConnectionsHoldNobodyUpAndAreClosed) {
    HttpOptions options;
    options.idleTimeout = 1500ms;
    // Both per-address limits lie above the 300 connections opened from one address, so it is the
    // idle timeout that closes them and not a cap.
    options.maxPerAddress = 400;
    options.maxPendingPerAddress = 400;
    restart(options);
    std::vector<std::unique_ptr<RawConnection>> idle;
    for (int i = 0; i < 300; ++i) {
        idle.push_back(std::make_unique<RawConnection>(server->port(), "127.0.0.6"));
        ASSERT_TRUE(idle.back()->connected());
    }
    // A keep-alive connection left idle after a request counts the same.
    idle.front()->send(head("GET", "/healthz", ""));
    EXPECT_EQ(statusOf(idle.front()->readReply(2000)), 200);
    // The token is fetched before the clock starts, so only the sale is timed.
    std::string tok = token("a1");
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(postForm("/api/tickets", tok, saleForm("01")).status, 200);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 500ms);
    EXPECT_LT(healthzMs(), 500);
    int closed = 0;
    // The wait of 3000 ms is twice the idle timeout, which also covers the first connection, whose
    // idle time began again after its reply.
    for (auto &c : idle)
        closed += c->closedWithin(3000);
    EXPECT_EQ(closed, 300);
}

TEST_F(HostileTest, ConnectionsAreCappedPerAddressAndInTotal) {
    HttpOptions options;
    options.maxPendingPerAddress = 4;
    options.maxPerAddress = 2;
    options.maxConnections = 12;
    restart(options);
    std::vector<std::unique_ptr<RawConnection>> held;
    // The returned pointer stays valid while `held` grows, because the vector moves the
    // unique_ptrs and not the connections. It dangles once `held` is cut down, which is why that
    // happens last.
    auto open = [&](const char *from) {
        held.push_back(std::make_unique<RawConnection>(server->port(), from));
        return held.back().get();
    };
    auto ask = [&](RawConnection *c) {
        c->send(head("GET", "/healthz", ""));
        return statusOf(c->readReply(2000));
    };
    // Heads that never come: one more pushes out the oldest, and is served.
    auto *first = open("127.0.0.7");
    // With the first one these make four, exactly maxPendingPerAddress, so the next connection
    // from this address is one too many.
    for (int i = 0; i < 3; ++i)
        open("127.0.0.7");
    auto *fifth = open("127.0.0.7");
    EXPECT_TRUE(first->closedWithin(2000)) << "the oldest waiting head was kept";
    EXPECT_EQ(ask(fifth), 200);
    // Working connections of one address: past its share a request gets 503.
    auto *w1 = open("127.0.0.8");
    auto *w2 = open("127.0.0.8");
    auto *w3 = open("127.0.0.8");
    // Both connections stay open after their replies and still count towards maxPerAddress, which
    // is 2. The request on the third is therefore refused although no other request is running.
    EXPECT_EQ(ask(w1), 200);
    EXPECT_EQ(ask(w2), 200);
    w3->send(head("GET", "/healthz", ""));
    std::string refused = w3->readAll(2000);
    EXPECT_EQ(statusOf(refused), 503);
    EXPECT_NE(refused.find("Retry-After: 1"), std::string::npos);
    // Another address is not held up by the first ones' shares.
    EXPECT_LT(healthzMs(), 1000);
    // The total is reached: even a fresh address waits for a place...
    for (int i = 0; i < 12; ++i)
        open(i % 2 ? "127.0.0.9" : "127.0.0.10");
    // The total limit may show in two ways, as no reply at all or as a 503, and both are accepted.
    auto r = client()->Get("/healthz");
    EXPECT_TRUE(!r || r->status == 503);
    // ...which a closed connection gives back.
    held.resize(4);
    double ms = healthzMs();
    // The server notices closed sockets in its own time, so the probe is repeated until a quick
    // reply comes, for about 10 s at most.
    for (auto until = std::chrono::steady_clock::now() + 10s;
         ms > 1000 && std::chrono::steady_clock::now() < until; ms = healthzMs())
        std::this_thread::sleep_for(20ms);
    EXPECT_LT(ms, 1000);
}

TEST_F(HostileTest, SlowHeadsFromOneAddressLeaveItsClerksWorking) {
    // An agency's clerks share one address with a client that keeps the
    // address's share of unfinished heads full and reconnects when cut.
    HttpOptions options;
    // Far longer than the test needs, so a slow head that gets closed was pushed out by a newer
    // connection and not cut by its deadline.
    options.headTimeout = 30s;
    restart(options);
    const char *agency = "127.0.0.11";
    std::atomic<bool> done{false};
    std::atomic<int> reconnects{0};
    std::thread attacker([&] {
        std::vector<std::unique_ptr<RawConnection>> slow;
        while (!done) {
            // Drops the connections the server has closed. readable(0) is asked first, so those
            // with nothing to report are passed over without the 50 ms wait.
            slow.erase(std::remove_if(slow.begin(), slow.end(),
                                      [](auto &c) { return c->readable(0) && c->closedWithin(50); }),
                       slow.end());
            while (slow.size() < 64) {
                slow.push_back(std::make_unique<RawConnection>(server->port(), agency));
                // Stops in the middle of a header line, so the head stays unfinished.
                slow.back()->send("GET /healthz HTTP/1.1\r\nX-Slow: ");
                ++reconnects;
            }
            std::this_thread::sleep_for(5ms); // the attacker's pace
        }
    });
    // The clerks start once the attacker holds the address's share of heads.
    for (auto until = std::chrono::steady_clock::now() + 10s;
         reconnects < 64 && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(5ms);
    EXPECT_GE(reconnects, 64);
    std::atomic<int> ok{0}, refused{0}, failed{0};
    std::vector<std::thread> clerks;
    clerks.reserve(12);
    for (int c = 0; c < 12; ++c)
        clerks.emplace_back([&] {
            for (int round = 0; round < 5; ++round) {
                // A new connection each round has to win a place among the slow heads again, and
                // the four requests on it then check that it keeps that place.
                RawConnection conn(server->port(), agency);
                for (int i = 0; i < 4; ++i) {
                    conn.send(head("GET", "/healthz", ""));
                    int status = statusOf(conn.readReply(5000));
                    (status == 200 ? ok : status == 503 ? refused : failed)++;
                }
            }
        });
    for (auto &t : clerks)
        t.join();
    // Set only after the clerks have finished, so the load lasts through all their requests. The
    // thread uses locals of this test by reference and must be joined before they go.
    done = true;
    attacker.join();
    EXPECT_EQ(ok, 12 * 5 * 4);
    EXPECT_EQ(refused, 0);
    EXPECT_EQ(failed, 0);
    EXPECT_GT(reconnects, 64) << "the clerks' connections pushed out no slow head";
}

TEST_F(HostileTest, BodiesPastTheLimitAreRefusedWhateverTheirFraming) {
    std::string login = "/api/login";
    struct Case {
        const char *name;
        std::string extra;
        int status;
    } refusals[] = {
        {"announced length over the limit",
         "Content-Type: application/json\r\nContent-Length: 5242880\r\n", 413},
        {"compressed body",
         "Content-Type: application/json\r\nContent-Encoding: gzip\r\n"
         "Content-Length: 20\r\n",
         415},
        {"compressed transfer",
         "Content-Type: application/json\r\n"
         "Transfer-Encoding: gzip, chunked\r\n",
         415},
    };
    for (auto &c : refusals) {
        SCOPED_TRACE(c.name);
        RawConnection conn(server->port());
        // Only the head is sent and no byte of a body, so a reply within 3 s shows that the
        // refusal is made from the headers alone.
        conn.send(head("POST", login, c.extra));
        auto reply = conn.readReply(3000);
        EXPECT_EQ(statusOf(reply), c.status) << reply;
        EXPECT_NE(reply.find("\"message\""), std::string::npos);
    }

    // Four chunked bodies of 64 MiB at once: each is cut at the limit, and the
    // memory of the process stays far below what they would take.
    long before = peakMemoryKb();
    std::vector<int> statuses(4, 0);
    std::vector<std::thread> senders;
    senders.reserve(4);
    for (int i = 0; i < 4; ++i) {
        senders.emplace_back([&, i] {
            RawConnection conn(server->port());
            conn.send(head("POST", login,
                           "Content-Type: application/json\r\n"
                           "Transfer-Encoding: chunked\r\n"));
            // The chunk size is hexadecimal: 10000 is 65536 bytes, and 1024 such chunks make 64
            // MiB. The closing zero chunk is never sent.
            std::string chunk = "10000\r\n" + std::string(65536, ' ') + "\r\n";
            // Sent until the server answers, as a client reading its replies would.
            for (int k = 0; k < 1024 && !conn.readable() && conn.send(chunk); ++k) {
            }
            // Each thread writes its own element of a vector sized beforehand, so no lock is
            // needed.
            statuses[i] = statusOf(conn.readReply(5000));
        });
    }
    for (auto &t : senders)
        t.join();
    EXPECT_EQ(statuses, std::vector<int>(4, 413));
    // Four whole bodies would take 256 MiB, while the bound is 64 MiB.
    EXPECT_LT(peakMemoryKb() - before, 64 * 1024) << "kB more at the peak";
    EXPECT_LT(healthzMs(), 1000);
}

TEST_F(HostileTest, RangesAreIgnoredOnApiRepliesAndOneIsServedOnLogos) {
    std::string tok = token("a1");
    std::string path = "/api/tickets/" + std::to_string(ids.societeA);
    postForm("/api/tickets", tok, saleForm("01"));
    auto plain = get(path, tok);
    // Becomes 1501 ranges, each asking for the whole reply.
    std::string many = "bytes=0-";
    for (int i = 0; i < 1500; ++i)
        many += ",0-";
    auto c = client();
    auto ranged = c->Get(path, {{"Authorization", "Bearer " + tok}, {"Range", many}});
    ASSERT_TRUE(ranged);
    EXPECT_EQ(ranged->status, 200);
    EXPECT_EQ(ranged->body, plain.raw);
    auto one = c->Get(path, {{"Authorization", "Bearer " + tok}, {"Range", "bytes=0-3"}});
    ASSERT_TRUE(one);
    EXPECT_EQ(one->status, 200);
    EXPECT_EQ(one->body, plain.raw);

    std::string logo = "0123456789";
    {
        // The handle lives only in this block, so it is released before the requests below.
        auto db = store->db();
        db->prepare("INSERT INTO assets(path, content_type, data) VALUES (?, 'image/png', ?)")
            .with("/storage/logos/alpha.png", logo)
            .run();
    }
    // The logo has ten bytes. "bytes=2-5" includes both ends and gives "2345", and "bytes=-2"
    // means the last two, "89". Several ranges or a unit other than bytes bring the whole logo
    // with 200, and a start at 20, past the end, gives 416 with an empty body.
    struct Case {
        std::string range;
        int status;
        std::string body;
    } cases[] = {
        {"bytes=2-5", 206, "2345"},   {"bytes=7-", 206, "789"}, {"bytes=-2", 206, "89"},
        {"bytes=0-1,4-5", 200, logo}, {many, 200, logo},        {"bytes=20-", 416, ""},
        {"items=0-1", 200, logo},
    };
    for (auto &k : cases) {
        // Cut to 20 characters because the long range runs to 4508.
        SCOPED_TRACE(k.range.substr(0, 20));
        auto r = c->Get("/storage/logos/alpha.png", {{"Range", k.range}});
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, k.status);
        EXPECT_EQ(r->body, k.body);
    }
}

TEST_F(HostileTest, LogLinesEscapeWhatThePathCarries) {
    auto lines = std::make_shared<std::vector<std::string>>();
    auto mutex = std::make_shared<std::mutex>();
    HttpOptions options;
    // The callback holds its own shares of the list and the mutex, so they last as long as it
    // does. The line is a view and is copied into a string before the call returns.
    options.log = [lines, mutex](std::string_view line) {
        std::lock_guard lock(*mutex);
        lines->emplace_back(line);
    };
    restart(options);
    RawConnection conn(server->port());
    conn.send(head("GET", "/x%0aGET%20/api/user%20200%00%1b%5b2J%5c%ff?token=abc", "Connection: close\r\n"));
    EXPECT_EQ(statusOf(conn.readAll(2000)), 404);
    server.reset(); // every line is written once the server is gone
    std::lock_guard lock(*mutex);
    ASSERT_EQ(lines->size(), 1u);
    // The target as sent, without its query; bytes a log line must not hold escaped.
    EXPECT_EQ(lines->front(), "GET /x%0aGET%20/api/user%20200%00%1b%5b2J%5c%ff 404");

    // Written whole and at once, even from many threads.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::string read;
    // Reads while the writers run. They send over 440 kB, more than a pipe normally holds, and
    // would block with nobody reading. The loop ends when the write end is closed, so that has to
    // happen before the join.
    std::thread reader([&] {
        char buf[4096];
        ssize_t n;
        while ((n = ::read(fds[0], buf, sizeof buf)) > 0)
            read.append(buf, static_cast<size_t>(n));
    });
    std::vector<std::thread> writers;
    writers.reserve(4);
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([&, t] {
            // Each thread has its own letter and length: thread 2 writes 700 times 'c'.
            for (int i = 0; i < 200; ++i)
                writeLogLine(fds[1], std::string(100 + t * 300, static_cast<char>('a' + t)));
        });
    for (auto &w : writers)
        w.join();
    ::close(fds[1]);
    reader.join();
    ::close(fds[0]);
    std::istringstream in(read);
    std::string line;
    int count = 0;
    while (std::getline(in, line)) {
        ++count;
        ASSERT_FALSE(line.empty());
        // Mixed letters mean that two lines ran into each other. A line cut short or joined to one
        // of the same letter passes here and fails on its length: 'c' must give 100 + 2 * 300 =
        // 700.
        EXPECT_EQ(line, std::string(line.size(), line.front()));
        EXPECT_EQ(line.size(), 100u + static_cast<size_t>(line.front() - 'a') * 300);
    }
    EXPECT_EQ(count, 800);
}

} // namespace
