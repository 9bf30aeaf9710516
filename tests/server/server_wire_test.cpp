// What reaches the server on the wire and how it leaves: malformed requests end
// their own connection only, proxies name their clients, slow readers are cut,
// a locked database answers busy, and a stop lets a write in flight answer.
#include "server_fixture.hpp"

#include <sqlite3.h>

#include <cstdlib>
#include <future>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>

using namespace ovra::server;
using namespace ovra::server::testing;
using namespace std::chrono_literals;

namespace {

// Lets a test replace the fixture's server with one under other limits, keeping the same store, so
// accounts and data outlive the change.
class WireTest : public ServerTest {
protected:
    void restart(HttpOptions options) {
        // The old server is destroyed before the new one is built; a plain assignment would have
        // both alive for a moment.
        server.reset();
        server = std::make_unique<TestServer>(*store, std::move(options));
        // ASSERT inside a helper only leaves the helper. A failed start is reported, but the
        // calling test goes on.
        ASSERT_TRUE(server->started()) << server->failure();
    }
    bool healthy() {
        auto r = client()->Get("/healthz");
        return r && r->status == 200;
    }
};

TEST_F(WireTest, MalformedRequestsEndTheirOwnConnectionOnly) {
    // The header is left unfinished on purpose: each case adds its own framing fields and the
    // blank line that ends them.
    const std::string login = "POST /api/login HTTP/1.1\r\nHost: t\r\n";
    const std::string chunked = login + "Transfer-Encoding: chunked\r\n"
                                        "Content-Type: application/x-www-form-urlencoded\r\n\r\n";
    struct Case {
        const char *name;
        std::string bytes;
        int status;
    } cases[] = {
        {"trailer field past what a field may hold",
         chunked + "0\r\nX: " + std::string(65'534, 'a') + "\r\n\r\n", 400},
        {"small trailer field", chunked + "5\r\nab=cd\r\n0\r\nX-Trailer: 1\r\n\r\n", 400},
        {"trailer part that never ends", chunked + "0\r\nX: " + std::string(2 << 20, 'a'), 400},
        {"chunk line that never ends", chunked + "5;" + std::string(1 << 20, 'e'), 400},
        {"HTTP/1.1 without a host", "GET /healthz HTTP/1.1\r\n\r\n", 400},
        {"two hosts", "GET /healthz HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", 400},
        {"chunked twice", login + "Transfer-Encoding: chunked, chunked\r\n\r\n0\r\n\r\n", 400},
        {"chunked in two fields",
         login + "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 400},
        {"compressed framing", login + "Transfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n", 415},
        {"length and chunked", login + "Content-Length: 4\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
         400},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        RawConnection conn(server->port());
        conn.send(c.bytes);
        std::string reply = conn.readAll(5000);
        EXPECT_EQ(statusOf(reply), c.status) << reply.substr(0, 200);
        // Asked after each case over a new connection, and with ASSERT, since a server that is
        // down would make the remaining cases fail for no reason of their own.
        ASSERT_TRUE(healthy()) << "the server stopped answering";
    }
    // A chunked body without trailer still goes through.
    RawConnection conn(server->port());
    // The chunk size is hexadecimal: 1c is 28, the exact length of the form that follows.
    conn.send(chunked + "1c\r\nusername=a1&password=secret1\r\n0\r\n\r\n");
    EXPECT_EQ(statusOf(conn.readReply(5000)), 200);
}

// Uses several loopback addresses to play the proxy and a direct client, and reads the recorded
// login failures to see which address the server believed.
TEST_F(WireTest, OnlyATrustedProxyNamesTheClient) {
    HttpOptions options;
    options.trustedProxies = {"127.0.0.20"};
    options.maxPendingPerAddress = 2;
    options.maxPerAddress = 1;
    restart(options);
    // Makes one failed login from the given local address with the given header. Each failure is
    // recorded with a client address, which is what the test reads back.
    auto failFrom = [&](const char *peer, const std::string &forwarded) {
        RawConnection conn(server->port(), peer);
        std::string body = "username=a1&password=wrong";
        conn.send("POST /api/login HTTP/1.1\r\nHost: t\r\nX-Forwarded-For: " + forwarded +
                  "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                  std::to_string(body.size()) + "\r\n\r\n" + body);
        return statusOf(conn.readReply(5000));
    };
    auto addresses = [&] {
        std::vector<std::string> out;
        auto db = store->db();
        // rowid order gives the failures in the order they were made, so they can be compared one
        // by one with the three calls below.
        auto &st = db->prepare("SELECT address FROM login_failures ORDER BY rowid");
        while (st.step())
            out.push_back(st.text(0));
        return out;
    };
    EXPECT_EQ(failFrom("127.0.0.20", "198.51.100.1, 203.0.113.7"), 401);
    EXPECT_EQ(failFrom("127.0.0.21", "203.0.113.8"), 401);
    EXPECT_EQ(failFrom("127.0.0.20", "not an address"), 401);
    EXPECT_EQ(addresses(),
              (std::vector<std::string>{"203.0.113.7", "127.0.0.21", "127.0.0.20"}));
    // The proxy carries many clients: the per-address shares do not apply to it.
    std::vector<std::unique_ptr<RawConnection>> through;
    // The vector keeps all four connections open at once, beyond the limits of 2 and 1 set above.
    // Closing each before the next would never reach them.
    for (int i = 0; i < 4; ++i) {
        through.push_back(std::make_unique<RawConnection>(server->port(), "127.0.0.20"));
        through.back()->send("GET /healthz HTTP/1.1\r\nHost: t\r\n\r\n");
        EXPECT_EQ(statusOf(through.back()->readReply(5000)), 200) << i;
    }
}

TEST_F(WireTest, AReaderSlowerThanTheMinimumRateIsCutAndOthersAreServed) {
    {
        // About 20 MB of clients: far more than the socket buffers hold.
        auto db = store->db();
        // One recursive statement writes all 200,000 rows. Adding i to 10000000 keeps every
        // telephone at ten digits, all different.
        db->exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200000) "
                 "INSERT INTO clients (societe_id, name, city, address, telephone) SELECT " +
                 std::to_string(ids.societeA) +
                 ", 'Client ' || i, 'Abidjan', 'Rue ' || i, '07' || (10000000 + i) FROM n");
    }
    HttpOptions options;
    // A reply is allowed one second plus the time its bytes take at 4 MiB per second. With 4 MiB
    // swallowed by the buffers, for example, a stalled reader is overdue after about two seconds,
    // well within the pause below.
    options.minReplyRate = 4 << 20;
    options.replyFloor = 1s;
    restart(options);
    std::string tok = token("a1");
    std::string ask = "GET /api/clients/societe/" + std::to_string(ids.societeA) +
                      " HTTP/1.1\r\nHost: t\r\nAuthorization: Bearer " + tok + "\r\n\r\n";
    RawConnection stalled(server->port());
    // Sent before the full-speed request, so that one is served while this reply is already stuck.
    stalled.send(ask);
    // A reader at full speed gets the whole list meanwhile.
    auto whole = get("/api/clients/societe/" + std::to_string(ids.societeA), tok);
    EXPECT_EQ(whole.status, 200);
    // At least, not exactly, so that clients already in the company do not matter.
    EXPECT_GE(whole.body["clients"].size(), 200000u);
    // The stalled reader reads nothing for a while: the server, blocked once the
    // socket buffers are full, falls behind 1 s plus a few MB at 4 MB/s and cuts it.
    std::this_thread::sleep_for(5s); // not reading for a while is the fault under test
    EXPECT_TRUE(stalled.closedWithin(3000)) << "a stalled reader kept its reply going";
    EXPECT_TRUE(healthy());
}

// Opens a second server on the same database with a 200 ms wait for locks, so that the busy answer
// comes quickly.
TEST_F(WireTest, AWriteBlockedByAnotherProcessIsAnsweredBusy) {
    StoreOptions quick;
    // Both servers read the fixture's clock, so they agree on the time.
    quick.clock = [this] { return now.load(); };
    quick.passwordCost = PasswordCost::Minimal;
    quick.busyTimeoutMs = 200;
    Store second(dbPath(), quick);
    TestServer busyServer(second);
    ASSERT_TRUE(busyServer.started()) << busyServer.failure();
    std::string tok = token("a1");

    sqlite3 *other = nullptr;
    ASSERT_EQ(sqlite3_open(dbPath().c_str(), &other), SQLITE_OK);
    // BEGIN IMMEDIATE takes SQLite's write lock at once without changing anything; reads can go
    // on, and only writers have to wait.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    httplib::Client c("127.0.0.1", busyServer.port());
    auto form = saleForm("05", "0700000501");
    auto r = c.Post("/api/tickets", {{"Authorization", "Bearer " + tok}}, form);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 503);
    EXPECT_EQ(r->get_header_value("Retry-After"), "2");
    EXPECT_EQ(json::parse(r->body)["message"], "Serveur occupé, réessayez.");
    ASSERT_EQ(sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    // The same form for the same seat now sells. Had the busy attempt sold it, the answer would be
    // a 409.
    auto again = c.Post("/api/tickets", {{"Authorization", "Bearer " + tok}}, form);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 200) << again->body;
}

// Holds the write lock so that a sale is caught halfway, begins the stop, and only then lets the
// lock go.
TEST_F(WireTest, AStopLetsAWriteInFlightCommitAndAnswer) {
    std::string tok = token("a1");
    sqlite3 *other = nullptr;
    ASSERT_EQ(sqlite3_open(dbPath().c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    auto tickets = count("tickets");
    // The sale runs on its own thread because it blocks until the lock is released further down by
    // this one.
    auto sale = std::async(std::launch::async, [&] {
        return postForm("/api/tickets", tok, saleForm("08", "0700000601"));
    });
    std::this_thread::sleep_for(300ms); // the sale waits on the lock
    // The stop has its own thread too, as it may wait for the sale, which waits for the rollback
    // below. No ASSERT may stand between here and the join: leaving the test with a joinable
    // thread ends the process.
    std::thread stopper([&] { server->stop(); });
    std::this_thread::sleep_for(500ms); // the lock outlives the start of the stop
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    auto r = sale.get();
    stopper.join();
    EXPECT_EQ(r.status, 200) << r.raw;
    EXPECT_EQ(count("tickets"), tickets + 1);
}

// The reply to a plain GET /healthz over TLS, read until the server closes.
std::string overTls(int port) {
    namespace asio = boost::asio;
    asio::io_context ioc;
    asio::ssl::context ctx(asio::ssl::context::tls_client);
    // The test's certificate is self-signed, so verification would fail.
    ctx.set_verify_mode(asio::ssl::verify_none);
    asio::ssl::stream<asio::ip::tcp::socket> stream(ioc, ctx);
    boost::system::error_code ec;
    stream.next_layer().connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)}, ec);
    // Failures come back as text without a status line, so the caller's status check fails and can
    // print the reason.
    if (ec) return "no connection";
    stream.handshake(asio::ssl::stream_base::client, ec);
    if (ec) return "no handshake";
    std::string ask = "GET /healthz HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n";
    asio::write(stream, asio::buffer(ask), ec);
    std::string reply;
    char buf[4096];
    for (;;) {
        // The request asks for Connection: close, so the loop ends when the server does. Any error
        // counts as the end, and what arrived before it is kept.
        size_t n = stream.read_some(asio::buffer(buf), ec);
        reply.append(buf, n);
        if (ec) break;
    }
    return reply;
}

TEST_F(WireTest, ATlsClientOverTheCapIsAnsweredAfterItsHandshake) {
    auto cert = (dir->path() / "cert.pem").string(), key = (dir->path() / "key.pem").string();
    // Needs the openssl command on the machine. The key and certificate are written to the test's
    // own directory.
    std::string make = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes "
                       "-subj /CN=localhost -days 1 -keyout " + key + " -out " + cert +
                       " >/dev/null 2>&1";
    ASSERT_EQ(std::system(make.c_str()), 0);
    HttpOptions options;
    options.tlsCert = cert;
    options.tlsKey = key;
    options.maxConnections = 2;
    restart(options);
    EXPECT_EQ(statusOf(overTls(server->port())), 200);
    // Two plain TCP connections that never begin a handshake are enough to fill the cap of 2.
    RawConnection one(server->port()), two(server->port());
    ASSERT_TRUE(one.connected() && two.connected());
    // The third client must still complete its handshake and read the 503 through TLS; a reply in
    // plain text would only look like a broken handshake to it.
    std::string refused = overTls(server->port());
    EXPECT_EQ(statusOf(refused), 503) << refused.substr(0, 100);
    EXPECT_NE(refused.find("Retry-After: 1"), std::string::npos);
}

} // namespace
