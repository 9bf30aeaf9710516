// A live ovra-server on 127.0.0.1 over a fresh database holding two companies.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "http_server.hpp"
#include "store.hpp"
#include "test_server.hpp"

namespace ovra::server::testing {

using json = nlohmann::ordered_json;

// A folder removed when the test ends.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::filesystem::path &path() const { return path_; }

private:
    std::filesystem::path path_;
};

// The in-process server of a test, on any free port; stopped and joined on destruction.
using ovra::testsupport::TestServer;

struct Result {
    int status = 0;
    json body; // null when the body is not JSON
    std::string raw;
};

// The names the fixture data uses.
struct Ids {
    std::int64_t societeA = 0, societeB = 0;
    std::int64_t agenceA1 = 0, agenceA2 = 0, agenceA3 = 0, agenceB1 = 0;
    std::int64_t bus15 = 0, bus50 = 0, busB = 0;
    std::int64_t route = 0, routeB = 0, route2 = 0;
    std::int64_t schedule0600 = 0, schedule1400 = 0, scheduleB = 0, schedule2 = 0;
    std::int64_t stopX = 0, stopY = 0, cityZ = 0, cityX = 0, cityY = 0;
};

// Company A: agencies A1 (city X), A2 (city Z), A3 (city Y); users "a1" (agent
// tous, A1), "a2" (manager tous, A2), and in A1 "a1bis" (agent colis),
// "a1voyage" (agent voyage), "a1gerant" (manager colis); buses of 15 and 50 seats; route "X - Z"
// with stops X then Y and departures 06:00 and 14:00; route "X - Y" at 09:00.
// Company B: agency B1, user "b1", one bus, route "P - Q".
// Every password is "secret1".
// Takes a database of this version back to what version 8 left (no journey, no
// boarding, no list validators), as an earlier release would hand it over for
// upgrading.
void backToVersion8(Db &db);

class ServerTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The clock the store reads; tests move it.
    std::atomic<std::int64_t> now{0};
    std::unique_ptr<TempDir> dir;
    std::unique_ptr<Store> store;
    std::unique_ptr<TestServer> server;
    Ids ids;

    std::string dbPath() const { return (dir->path() / "ovra.db").string(); }
    std::unique_ptr<httplib::Client> client() const;
    // Signs in and opens a till (float 0) for the user when he has none open.
    std::string token(const std::string &username, const std::string &password = "secret1");
    // Signs in and leaves the user's tills as they are.
    std::string tokenWithoutTill(const std::string &username,
                                 const std::string &password = "secret1");

    Result get(const std::string &path, const std::string &token);
    Result postForm(const std::string &path, const std::string &token, const httplib::Params &form);
    Result postJson(const std::string &path, const std::string &token, const json &body);
    Result putJson(const std::string &path, const std::string &token, const json &body);
    Result send(const std::string &method, const std::string &path, const httplib::Headers &headers,
                const std::string &body, const std::string &contentType);

    // Rows in a table of the store.
    std::int64_t count(const std::string &table);
    // A moment as replies write it: the company's wall clock with its offset.
    static std::string wallClock(std::int64_t t);
    // "dd/MM/yyyy" of the fixture clock's day, shifted by whole days.
    std::string date(int days = 0) const;
    // A parcel registered by "a1" to agency A2; returns its JSON.
    json registerParcel(const std::string &token, int pieces = 10);
    // The same, returning the whole reply (with the pickup code).
    json registerParcelReply(const std::string &token, int pieces = 10);
    // The registration body registerParcel sends.
    json parcelBody(int pieces = 10) const;
    httplib::Params departureForm(std::int64_t schedule, const std::string &date,
                                  std::int64_t bus = 0);
    httplib::Params saleForm(const std::string &seat, const std::string &phone = "0700000001",
                             const std::string &date = {});
};

// A plain TCP connection to the server, from a loopback address of the
// caller's choice (any of 127.0.0.0/8), for what a well-behaved client never sends.
class RawConnection {
public:
    RawConnection(int port, const std::string &from = "127.0.0.1");
    ~RawConnection();
    RawConnection(const RawConnection &) = delete;
    RawConnection &operator=(const RawConnection &) = delete;
    bool connected() const { return fd_ >= 0; }
    // False once the server has closed the connection (or reset it).
    bool send(const std::string &bytes);
    // Everything until the server closes or `timeoutMs` passes.
    std::string readAll(int timeoutMs);
    // One reply: reads until a head and the body its Content-Length gives.
    std::string readReply(int timeoutMs);
    // Whether something (a reply, or the close) waits to be read.
    bool readable(int timeoutMs = 0);
    // Whether the server has closed its side within timeoutMs.
    bool closedWithin(int timeoutMs);

private:
    int fd_ = -1;
    std::string pending_;
};

// The status of a raw reply; 0 when there is none.
int statusOf(const std::string &reply);

// The member names of a JSON object, in reply order.
std::vector<std::string> keysOf(const json &o);

} // namespace ovra::server::testing
