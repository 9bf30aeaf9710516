/*
 * Gives each test its own running server: a temporary folder, a database file in it, two imported
 * companies and an HTTP listener over that store. SetUp builds these in dependency order and
 * TearDown releases them in reverse, while the looked-up row ids stay in `ids` for the tests to
 * build requests from. The request helpers all end in `send`, which opens a new client for each
 * call and turns the answer into a status, raw text and parsed JSON. Time comes from the fixture's
 * `now`, which both the store and the date helpers read. RawConnection goes beneath the HTTP
 * client, with its own buffering and deadlines, for tests that need exact bytes.
 */
#include "server_fixture.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <random>

#include "accounts.hpp"
#include "clock.hpp"
#include "import.hpp"
#include "tills.hpp"

namespace ovra::server::testing {

// Two random draws name the folder, so test processes running side by side do not share a
// database. A failure to create it throws, and the test stops there.
TempDir::TempDir() {
    std::random_device rd;
    path_ = std::filesystem::temp_directory_path() /
            ("ovra-server-test-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(path_);
}

// The error_code overload keeps remove_all from throwing on a filesystem error, because an
// exception leaving a destructor would end the whole test program. A folder that cannot be removed
// is left behind.
TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

namespace {

// The import document of company A. Departure times are listed out of order, 14:00 before 06:00,
// and some users have no name. Names, registrations and departure times must not recur in company
// B, because SetUp finds row ids by those values alone.
json fixtureCompanies() {
    json a = {
        {"company",
         {{"name", "Alpha Transport"},
          {"logo", "/storage/logos/alpha.png"},
          {"note_colis", "Note A"}}},
        {"agencies",
         {{{"name", "A1"}, {"city", "X"}, {"telephone", "+225 01"}},
          {{"name", "A2"}, {"city", "Z"}},
          {{"name", "A3"}, {"city", "Y"}}}},
        {"users",
         {{{"username", "a1"},
           {"name", "Agent Un"},
           {"role", "agent"},
           {"service", "tous"},
           {"agency", "A1"}},
          {{"username", "a2"},
           {"name", "Manager Deux"},
           {"role", "manager"},
           {"service", "tous"},
           {"agency", "A2"}},
          {{"username", "a1bis"}, {"role", "agent"}, {"service", "colis"}, {"agency", "A1"}},
          {{"username", "a1voyage"}, {"role", "agent"}, {"service", "voyage"}, {"agency", "A1"}},
          {{"username", "a1gerant"}, {"role", "manager"}, {"service", "colis"}, {"agency", "A1"}}}},
        {"buses",
         {{{"registration_no", "BUS-15"}, {"capacity", 15}},
          {{"registration_no", "BUS-50"}, {"capacity", 50}}}},
        {"routes",
         {{{"name", "X - Z"},
           {"from", "X"},
           {"to", "Z"},
           {"stops", {"Y"}},
           {"departure_times", {"14:00", "06:00"}}},
          {{"name", "X - Y"}, {"from", "X"}, {"to", "Y"}, {"departure_times", {"09:00"}}}}}};
    return a;
}

// The extra pair of braces around single entries matters: nlohmann turns a list of string-keyed
// pairs into an object, so without it "buses" would be one object instead of an array holding one.
json fixtureCompanyB() {
    return {
        {"company", {{"name", "Beta Cars"}}},
        {"agencies", {{{"name", "B1"}, {"city", "P"}}, {{"name", "B2"}, {"city", "Q"}}}},
        {"users", {{{"username", "b1"}, {"role", "agent"}, {"service", "tous"}, {"agency", "B1"}}}},
        {"buses", {{{"registration_no", "BUS-B"}, {"capacity", 30}}}},
        {"routes",
         {{{"name", "P - Q"}, {"from", "P"}, {"to", "Q"}, {"departure_times", {"07:00"}}}}}};
}

// Returns the first column of the first match and throws when there is none, so a misspelt name
// stops SetUp instead of leaving an id of 0. Several matches go unnoticed. The value is read
// before the reset, which ends the row.
std::int64_t one(Db &db, const std::string &sql, const std::string &arg) {
    auto &st = db.prepare(sql);
    st.with(arg);
    if (!st.step()) throw std::runtime_error("fixture lookup failed: " + sql + " " + arg);
    auto v = st.i64(0);
    st.reset();
    return v;
}

} // namespace

// Undoes the later schema step by step on an open database. Indexes and triggers go before the
// columns, because SQLite refuses to drop a column that an index or trigger still uses. The
// dropped tables and columns lose their data for good.
void backToVersion8(Db &db) {
    db.exec("DROP TABLE journal; DROP TABLE impressions; DROP TABLE paiements; "
            "DROP TABLE caisses; DROP INDEX colis_history_at");
    std::vector<std::string> counters;
    {
        // An underscore matches any single character in LIKE, so both are escaped: only names
        // holding the literal text "_data_" are picked. The names are collected first, so that the
        // query is no longer walking sqlite_master when DROP TRIGGER changes it.
        auto &st = db.prepare("SELECT name FROM sqlite_master WHERE type = 'trigger' AND name LIKE '%\\_data\\_%' ESCAPE '\\'");
        while (st.step())
            counters.push_back(st.text(0));
        st.reset();
    }
    // SQLite cannot bind an identifier as a parameter, so the name is joined into the statement.
    for (const std::string &name : counters)
        db.exec("DROP TRIGGER " + name);
    db.exec("DELETE FROM meta WHERE key = 'data_version'; DROP INDEX colis_waiting; "
            "DROP INDEX colis_handed");
    // The version number comes last in the script, after the columns and tables it describes are
    // gone. The next Store opened on the file sees 8 and upgrades from there.
    db.exec("ALTER TABLE societes DROP COLUMN time_zone; "
            "DROP TABLE server_keys; ALTER TABLE tickets DROP COLUMN embarque_le; "
            "ALTER TABLE tickets DROP COLUMN embarque_par; "
            "DROP TRIGGER colis_history_no_update; DROP TRIGGER colis_history_no_delete; "
            "DROP TABLE colis_history; DROP TABLE colis_code_failures; "
            "DROP TABLE trip_departures; DROP INDEX colis_destination; "
            "ALTER TABLE colis DROP COLUMN trip_id; ALTER TABLE colis DROP COLUMN recu; "
            "ALTER TABLE colis DROP COLUMN arrive_le; ALTER TABLE colis DROP COLUMN remis_a; "
            "ALTER TABLE colis DROP COLUMN remis_le; "
            "ALTER TABLE colis DROP COLUMN motif_annulation; "
            "ALTER TABLE colis DROP COLUMN code_retrait; "
            "ALTER TABLE societes DROP COLUMN colis_jours_retrait; PRAGMA user_version = 8");
}

// Goes from epoch seconds through UTC text to the zone serverZone() gives, so expected values
// follow that zone and not a fixed offset.
std::string ServerTest::wallClock(std::int64_t t) { return localTime(isoUtc(t), serverZone()); }

// Order matters here: the folder before the store that writes into it, the import before passwords
// and id lookups, the server last. A failed ASSERT leaves SetUp at once; googletest then skips the
// test body but still runs TearDown.
void ServerTest::SetUp() {
    // A server closing a connection the client still writes to must fail the request, not the test.
    std::signal(SIGPIPE, SIG_IGN);
    // Set before the store opens, since the store's clock reads it from then on. Time stands still
    // until a test moves it, and the value is atomic because server threads may read it meanwhile.
    now = 1'765'000'000 + 10 * 3600; // a fixed morning, UTC
    dir = std::make_unique<TempDir>();
    StoreOptions options;
    // The lambda holds `this`, so the store must be gone before the fixture is.
    options.clock = [this] { return now.load(); };
    // Each test sets six passwords and then signs in, so a higher cost would be paid many times
    // over.
    options.passwordCost = PasswordCost::Minimal;
    store = std::make_unique<Store>(dbPath(), options);
    ids.societeA = importCompany(*store, fixtureCompanies());
    ids.societeB = importCompany(*store, fixtureCompanyB());
    // An empty string means the password was accepted; anything else is shown by the failed
    // assertion.
    for (auto u : {"a1", "a2", "a1bis", "a1voyage", "a1gerant", "b1"})
        ASSERT_EQ(setPassword(*store, u, "secret1"), "");

    auto db = store->db();
    ids.agenceA1 = one(*db, "SELECT id FROM agences WHERE name = ?", "A1");
    ids.agenceA2 = one(*db, "SELECT id FROM agences WHERE name = ?", "A2");
    ids.agenceA3 = one(*db, "SELECT id FROM agences WHERE name = ?", "A3");
    ids.agenceB1 = one(*db, "SELECT id FROM agences WHERE name = ?", "B1");
    ids.bus15 = one(*db, "SELECT id FROM buses WHERE registration_no = ?", "BUS-15");
    ids.bus50 = one(*db, "SELECT id FROM buses WHERE registration_no = ?", "BUS-50");
    ids.busB = one(*db, "SELECT id FROM buses WHERE registration_no = ?", "BUS-B");
    ids.route = one(*db, "SELECT id FROM routes WHERE name = ?", "X - Z");
    ids.route2 = one(*db, "SELECT id FROM routes WHERE name = ?", "X - Y");
    ids.routeB = one(*db, "SELECT id FROM routes WHERE name = ?", "P - Q");
    // Schedules are found by time alone, which works because the four times differ: 06:00 and
    // 14:00 on X - Z, 09:00 on X - Y, 07:00 on P - Q. A new route reusing one of them would make
    // these lookups ambiguous.
    ids.schedule0600 = one(*db, "SELECT id FROM schedules WHERE departure_time = ?", "06:00");
    ids.schedule1400 = one(*db, "SELECT id FROM schedules WHERE departure_time = ?", "14:00");
    ids.schedule2 = one(*db, "SELECT id FROM schedules WHERE departure_time = ?", "09:00");
    ids.scheduleB = one(*db, "SELECT id FROM schedules WHERE departure_time = ?", "07:00");
    ids.cityX = one(*db, "SELECT id FROM cities WHERE name = ?", "X");
    ids.cityY = one(*db, "SELECT id FROM cities WHERE name = ?", "Y");
    ids.cityZ = one(*db, "SELECT id FROM cities WHERE name = ?", "Z");
    // City X starts both routes of company A, so the route name is needed as well to single out
    // the stop.
    ids.stopX = one(
        *db,
        "SELECT s.id FROM route_stops s JOIN routes r ON r.id = s.route_id WHERE r.name = 'X - Z' "
        "AND s.city_id = (SELECT id FROM cities WHERE name = ?)",
        "X");
    ids.stopY = one(
        *db,
        "SELECT s.id FROM route_stops s JOIN routes r ON r.id = s.route_id WHERE r.name = 'X - Z' "
        "AND s.city_id = (SELECT id FROM cities WHERE name = ?)",
        "Y");
    server = std::make_unique<TestServer>(*store);
    ASSERT_TRUE(server->started()) << server->failure();
}

// The server uses the store by reference and the store keeps its file in the folder, so they go in
// that order. Resetting a pointer that SetUp never filled does nothing.
void ServerTest::TearDown() {
    server.reset();
    store.reset();
    dir.reset();
}

// Each call makes a separate client, so threads can each hold their own connection. A reply that
// takes longer than 20 seconds counts as none.
std::unique_ptr<httplib::Client> ServerTest::client() const {
    auto c = std::make_unique<httplib::Client>("127.0.0.1", server->port());
    c->set_read_timeout(20, 0);
    return c;
}

// Any method other than GET and PUT is sent as POST. GET ignores the body and content type.
Result ServerTest::send(const std::string &method, const std::string &path,
                        const httplib::Headers &headers, const std::string &body,
                        const std::string &contentType) {
    auto c = client();
    httplib::Result r = method == "GET"   ? c->Get(path, headers)
                        : method == "PUT" ? c->Put(path, headers, body, contentType)
                                          : c->Post(path, headers, body, contentType);
    Result out;
    // Without a reply the test is marked failed but goes on, and the caller gets status 0 with a
    // null body.
    if (!r) {
        ADD_FAILURE() << method << " " << path << ": no reply (" << httplib::to_string(r.error())
                      << ")";
        return out;
    }
    out.status = r->status;
    out.raw = r->body;
    // The last argument turns parse exceptions off, so an empty or non-JSON body gives a discarded
    // value, replaced here by null. The text stays available in `raw`.
    out.body = json::parse(r->body, nullptr, false);
    if (out.body.is_discarded()) out.body = nullptr;
    return out;
}

// An empty token leaves the Authorization header out altogether, which is how login and anonymous
// requests are made.
static httplib::Headers authHeaders(const std::string &token) {
    httplib::Headers h{{"Accept", "application/json"}};
    if (!token.empty()) h.emplace("Authorization", "Bearer " + token);
    return h;
}

Result ServerTest::get(const std::string &path, const std::string &token) {
    return send("GET", path, authHeaders(token), "", "");
}

// The form is encoded to a string here so that it can pass through `send` like any other body.
Result ServerTest::postForm(const std::string &path, const std::string &token,
                            const httplib::Params &form) {
    return send("POST", path, authHeaders(token), httplib::detail::params_to_query_str(form),
                "application/x-www-form-urlencoded");
}

Result ServerTest::postJson(const std::string &path, const std::string &token, const json &body) {
    return send("POST", path, authHeaders(token), body.dump(), "application/json");
}

Result ServerTest::putJson(const std::string &path, const std::string &token, const json &body) {
    return send("PUT", path, authHeaders(token), body.dump(), "application/json");
}

// A refused login records a failure and returns an empty string, so later requests with it go out
// unauthenticated.
std::string ServerTest::token(const std::string &username, const std::string &password) {
    auto r = postForm("/api/login", "", {{"username", username}, {"password", password}});
    EXPECT_EQ(r.status, 200) << r.raw;
    if (r.status != 200) return {};
    // Registrations and sales take money into the clerk's open till.
    const std::int64_t userId = r.body["user"]["id"].get<std::int64_t>();
    // The check comes first, so signing the same user in twice keeps the till he already has.
    store->write([&](Db &db) {
        if (!openTillOf(db, userId)) openTillFor(db, userId, 0, now.load());
        return Reply{};
    });
    return r.body["token"].get<std::string>();
}

std::string ServerTest::tokenWithoutTill(const std::string &username,
                                         const std::string &password) {
    auto r = postForm("/api/login", "", {{"username", username}, {"password", password}});
    EXPECT_EQ(r.status, 200) << r.raw;
    if (r.status != 200) return {};
    return r.body["token"].get<std::string>();
}

// The table name becomes part of the SQL, so pass only literal names. COUNT(*) yields one row even
// for an empty table, hence the unchecked step.
std::int64_t ServerTest::count(const std::string &table) {
    auto db = store->db();
    auto &st = db->prepare("SELECT COUNT(*) FROM " + table);
    st.step();
    auto n = st.i64(0);
    st.reset();
    return n;
}

// Negative values give past days. The shift is computed in int, which holds up to 24855 days of
// 86400 seconds.
std::string ServerTest::date(int days) const {
    return frenchDate(dayOf(now.load() + days * 24 * 3600));
}

// When the reply is an object without "colis", or null, the result is null and nothing is thrown.
json ServerTest::registerParcel(const std::string &tok, int pieces) {
    return registerParcelReply(tok, pieces)["colis"];
}

// The token needs an open till behind it, so take it from `token`. A refusal is recorded as a
// failure and its body is still returned.
json ServerTest::registerParcelReply(const std::string &tok, int pieces) {
    auto r = postJson("/api/colis", tok, parcelBody(pieces));
    EXPECT_EQ(r.status, 200) << r.raw;
    return r.body;
}

json ServerTest::parcelBody(int pieces) const {
    return {{"societe_id", std::to_string(ids.societeA)},
            {"expediteur_name", "Kouassi Yao"},
            {"expediteur_telephone", "0707000001"},
            {"destinataire_name", "Aya Koné"},
            {"destinataire_telephone", "0707000002"},
            {"agence_arrivee_id", ids.agenceA2},
            {"nature", "Carton"},
            {"contenu", "Vêtements"},
            {"nombre", std::to_string(pieces)},
            {"valeur", "25000.0"},
            {"tarif", "2500.0"}};
}

// The route follows from the schedule: schedule2 means X - Y, and every other id gives X - Z. A
// bus of 0 means BUS-15 and an empty date means the fixture's today, so (schedule2, "") is BUS-15
// on X - Y today.
httplib::Params ServerTest::departureForm(std::int64_t schedule, const std::string &d,
                                          std::int64_t bus) {
    return {{"societe_id", std::to_string(ids.societeA)},
            {"route_id", std::to_string(schedule == ids.schedule2 ? ids.route2 : ids.route)},
            {"bus_id", std::to_string(bus ? bus : ids.bus15)},
            {"schedule_id", std::to_string(schedule)},
            {"departure_date", d.empty() ? date() : d}};
}

// Builds on the 06:00 departure with the default bus of 15 seats. Params is a multimap, so a test
// that wants another value must erase the field first; emplace would add a second one.
httplib::Params ServerTest::saleForm(const std::string &seat, const std::string &phone,
                                     const std::string &d) {
    auto f = departureForm(ids.schedule0600, d);
    f.emplace("from_stop_id", std::to_string(ids.stopX));
    f.emplace("to_stop_id", std::to_string(ids.cityZ));
    f.emplace("customer_name", "Passager Test");
    f.emplace("customer_telephone", phone);
    f.emplace("price", "7000.0");
    f.emplace("seat_number", seat);
    return f;
}

// Binding before connecting sets the source address the server sees; the port is left at zero for
// the kernel to choose. Any failure leaves fd_ at -1, which the other methods treat as not
// connected.
RawConnection::RawConnection(int port, const std::string &from) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, from.c_str(), &local.sin_addr);
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
    if (::bind(fd_, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0 ||
        ::connect(fd_, reinterpret_cast<sockaddr *>(&remote), sizeof remote) != 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

RawConnection::~RawConnection() {
    if (fd_ >= 0) ::close(fd_);
}

// Loops because the kernel may take only part of the bytes. True means it took them all, not that
// the server has read them.
bool RawConnection::send(const std::string &bytes) {
    size_t done = 0;
    while (fd_ >= 0 && done < bytes.size()) {
        ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return fd_ >= 0;
}

// Starts with what readReply read too far. The deadline is fixed once on the steady clock, so a
// server sending slowly cannot extend it and moving `now` has no effect. With a timeout of 0 only
// the pending bytes come back.
std::string RawConnection::readAll(int timeoutMs) {
    std::string out = std::move(pending_);
    pending_.clear();
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    char buf[65536];
    while (fd_ >= 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        end - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0) break;
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left)) <= 0) break;
        ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        if (n <= 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    return out;
}

// Bytes beyond the first reply are kept in pending_ for the next call. On a timeout or close the
// partial text is returned and not kept.
std::string RawConnection::readReply(int timeoutMs) {
    std::string out = std::move(pending_);
    pending_.clear();
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    char buf[65536];
    for (;;) {
        auto head = out.find("\r\n\r\n");
        if (head != std::string::npos) {
            size_t length = 0;
            auto at = out.find("Content-Length: ");
            // Only a header before the blank line counts, not the same words in a body; 16 is the
            // length of "Content-Length: ". With "HTTP/1.1 200 OK", that header giving 5, and
            // "hello", head is 34 and the reply ends at 34 + 4 + 5 = 43. Without the header the
            // reply ends at its head.
            if (at != std::string::npos && at < head) length = std::stoul(out.substr(at + 16));
            if (out.size() >= head + 4 + length) {
                pending_ = out.substr(head + 4 + length);
                out.resize(head + 4 + length);
                return out;
            }
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        end - std::chrono::steady_clock::now())
                        .count();
        if (fd_ < 0 || left <= 0) return out;
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left)) <= 0) return out;
        ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        if (n <= 0) return out;
        out.append(buf, static_cast<size_t>(n));
    }
}

// Pending bytes are checked first, since poll cannot see what has already left the socket.
bool RawConnection::readable(int timeoutMs) {
    pollfd p{fd_, POLLIN, 0};
    return fd_ >= 0 && (!pending_.empty() || ::poll(&p, 1, timeoutMs) > 0);
}

// Data arriving before the close is read and thrown away, so read any wanted reply first. An
// orderly close and a reset both count, and so does a connection that never opened.
bool RawConnection::closedWithin(int timeoutMs) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    char buf[4096];
    while (fd_ >= 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        end - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0) return false;
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left)) <= 0) return false;
        ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        if (n <= 0) return true;
    }
    return true;
}

// In "HTTP/1.1 200 OK" the code starts at index 9 and atoi stops at the space after it; 12
// characters are the least that hold it whole.
int statusOf(const std::string &reply) {
    if (reply.rfind("HTTP/1.", 0) != 0 || reply.size() < 12) return 0;
    return std::atoi(reply.c_str() + 9);
}

// The order survives because `json` is ordered_json; plain nlohmann::json would sort the names.
std::vector<std::string> keysOf(const json &o) {
    std::vector<std::string> keys;
    for (auto &[k, v] : o.items())
        keys.push_back(k);
    return keys;
}

} // namespace ovra::server::testing
