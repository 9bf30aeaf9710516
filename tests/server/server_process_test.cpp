// The ovra-server program itself: its commands, and a hard kill in the middle of sales.
#include "server_fixture.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <atomic>
#include <filesystem>

#include <sqlite3.h>

#include "schema.hpp"

using namespace ovra::server;
using namespace ovra::server::testing;

namespace {

using ovra::testsupport::runCommand;

// Gives each test a temporary directory of its own. The tests run the program as separate
// processes, through runCommand for a command that ends and TestServer for one that serves;
// between such runs, the state they share is what is on disk.
class ProcessTest : public ::testing::Test {
protected:
    TempDir dir;
    // Only names the path. The database does not exist until a command or a Store creates it.
    std::string db() const { return (dir.path() / "ovra.db").string(); }
};

// Prepares the bad inputs, then runs every case alike: the expected exit code, a single line on
// standard error that starts with the program's name, and in it the words that tell the user what
// is wrong.
TEST_F(ProcessTest, BadInvocationsGiveOneLineAndAFailingExit) {
    // Each stream is a temporary that closes at the end of its statement, so the content is on
    // disk before any process reads it.
    std::ofstream(dir.path() / "broken.json") << "{ not json";
    std::ofstream(dir.path() / "nocompany.json") << R"({"agencies": []})";
    std::ofstream(dir.path() / "nozone.json") << R"({"company": {"name": "Z", "time_zone": "Paris"}})";
    // The name is 200 * 1024 = 204,800 bytes long, against the limit of 255 that the message
    // states.
    std::ofstream(dir.path() / "bigname.json")
        << R"({"company": {"name": ")" << std::string(200 * 1024, 'n') << R"("}})";
    const std::string conf = (dir.path() / "ovra-server.conf").string();
    const auto confWith = [&](const std::string &name, const std::string &text) {
        const std::string path = (dir.path() / name).string();
        std::ofstream(path) << "# ovra-server\n\n" << text;
        return path;
    };
    {
        // The block closes the database before the program opens it.
        Db newer((dir.path() / "newer.db").string());
        // Counted from the current version, so the case stays valid when the schema moves on.
        newer.exec("PRAGMA user_version = " + std::to_string(kSchemaVersion + 5));
    }
    // Exit code 2 means that the command line or the settings cannot be used; 1 means that the
    // command was understood but could not be carried out, as with a missing import or an unknown
    // user. "says" is a fragment of the message, not the whole of it.
    struct Case {
        const char *name;
        std::vector<std::string> args;
        int code;
        const char *says;
    } cases[] = {
        {"no command", {}, 2, "command"},
        {"unknown command", {"frobnicate"}, 2, "frobnicate"},
        {"serve without a database", {"serve", "--listen", "127.0.0.1:0"}, 2, "--db"},
        {"serve with a bad address",
         {"serve", "--db", db(), "--listen", "nowhere"},
         2,
         "HOST:PORT"},
        {"serve with a bad port",
         {"serve", "--db", db(), "--listen", "127.0.0.1:99999"},
         2,
         "port"},
        {"unknown option",
         {"serve", "--db", db(), "--listen", "127.0.0.1:0", "--fast"},
         2,
         "--fast"},
        {"TLS key without certificate",
         {"serve", "--db", db(), "--listen", "127.0.0.1:0", "--tls-key", "k"},
         2,
         "--tls-cert"},
        {"database of a newer schema",
         {"serve", "--db", (dir.path() / "newer.db").string(), "--listen", "127.0.0.1:0"},
         1,
         "newer"},
        {"database path unusable",
         {"serve", "--db", "/nonexistent/dir/x.db", "--listen", "127.0.0.1:0"},
         1,
         "nonexistent"},
        {"import of a missing file",
         {"import", "--db", db(), (dir.path() / "missing.json").string()},
         1,
         "missing"},
        {"import of broken JSON",
         {"import", "--db", db(), (dir.path() / "broken.json").string()},
         1,
         "JSON"},
        {"import of a company in an unknown time zone",
         {"import", "--db", db(), (dir.path() / "nozone.json").string()},
         1,
         "\"time_zone\" must be a time zone of the system's database"},
        {"import without a company",
         {"import", "--db", db(), (dir.path() / "nocompany.json").string()},
         1,
         "company"},
        {"a port with a blank",
         {"serve", "--db", db(), "--listen", "127.0.0.1: 80"},
         2,
         "--listen takes HOST:PORT with a port, a whole number from 0 to 65535, not \" 80\""},
        {"threads that are not a number",
         {"serve", "--db", db(), "--listen", "127.0.0.1:0", "--threads", "abc"},
         2,
         "--threads takes the number of database threads, a whole number from 1 to 1024, not "
         "\"abc\""},
        {"threads with a sign",
         {"serve", "--db", db(), "--listen", "127.0.0.1:0", "--threads", "-8"},
         2,
         "--threads takes"},
        {"an agency id with letters after it",
         {"user", "add", "--db", db(), "--username", "x.y", "--agence", "1abc", "--role", "agent",
          "--service", "tous"},
         2,
         "--agence takes an agency id, a whole number from 1 to"},
        {"an agency id past 64 bits",
         {"user", "add", "--db", db(), "--username", "x.y", "--agence", "99999999999999999999",
          "--role", "agent", "--service", "tous"},
         2,
         "--agence takes"},
        {"a company name of 200 kB",
         {"import", "--db", db(), (dir.path() / "bigname.json").string()},
         1,
         "\"name\" is longer than 255 bytes"},
        {"a trusted proxy that is not an address",
         {"serve", "--db", db(), "--listen", "127.0.0.1:0", "--trusted-proxy", "10.0.0.1,proxy"},
         2,
         "--trusted-proxy takes IP addresses separated by commas, not \"proxy\""},
        {"a share of connections that is not a number",
         {"serve", "--db", db(), "--listen", "127.0.0.1:0", "--max-pending-per-address", "0"},
         2,
         "--max-pending-per-address takes a number of connections"},
        {"a grace in minutes",
         {"serve", "--db", db(), "--listen", "127.0.0.1:0", "--stop-grace", "2m"},
         2,
         "--stop-grace takes a number of seconds"},
        {"user without a subcommand", {"user"}, 2, "add, passwd, list, disable or enable"},
        {"a configuration file that is not there",
         {"serve", "--config", conf},
         2,
         "cannot read the configuration file"},
        {"a configuration line without a value",
         {"serve", "--config", confWith("a.conf", "db = x.db\nlisten 127.0.0.1:0\n")},
         2,
         "a.conf:4: expected key = value, not \"listen 127.0.0.1:0\""},
        {"an unknown setting",
         {"serve", "--config", confWith("b.conf", "port = 8080\n")},
         2,
         "b.conf:3: unknown setting \"port\""},
        {"a setting given twice",
         {"serve", "--config", confWith("c.conf", "db = x.db\n; again\ndb = y.db\n")},
         2,
         "c.conf:5: db is set twice"},
        {"a refused value is named by its line",
         {"serve", "--config",
          confWith("d.conf", "db = " + db() + "\nlisten = 127.0.0.1:0\nthreads = many\n")},
         2,
         "d.conf:5: threads takes the number of database threads"},
        {"an unknown time zone in the file",
         {"serve", "--db", db(), "--listen", "127.0.0.1:0", "--config",
          confWith("e.conf", "time-zone = Mars/Olympus\n")},
         2,
         "e.conf:3: time-zone takes a time zone of the system's database"},
        {"days not collected out of range",
         {"serve", "--config", confWith("f.conf", "db = " + db() + "\nlisten = 127.0.0.1:0\n"
                                                  "not-collected-days = 0\n")},
         2,
         "f.conf:5: not-collected-days takes the days before an arrived parcel counts as not "
         "collected, a whole number from 1 to 365"},
        {"an unknown time zone on the command line",
         {"serve", "--db", db(), "--listen", "127.0.0.1:0", "--time-zone", "UTC+1"},
         2,
         "--time-zone takes a time zone of the system's database such as Africa/Abidjan or "
         "Europe/Paris, not \"UTC+1\""},
        {"password of an unknown user",
         {"user", "passwd", "--db", db(), "--username", "ghost"},
         1,
         "ghost"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Every command gets a password on standard input, so one that asks for it does not fail
        // for lack of it: the case of the unknown user has to fail on the name.
        auto r = runCommand(c.args, "longenough\n");
        EXPECT_EQ(r.code, c.code) << r.err;
        // Exactly one line break: no usage text may follow the message.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        // rfind with position 0 looks only at the start of the text, so this is a "starts with"
        // test.
        EXPECT_EQ(r.err.rfind("ovra-server: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
}

// The file gives what the command line leaves out; the command line wins.
TEST_F(ProcessTest, ConfigurationFileAndCommandLine) {
    const std::string conf = (dir.path() / "ovra-server.conf").string();
    // The database path and the time zone here are both unusable, so the server can start only if
    // the command line replaces them. The text also covers what the reader must accept: no blanks
    // around "=", an indented comment, a line ending in \r\n and a value with a blank in it.
    std::ofstream(conf) << "# written by hand\n"
                           "   ; indented comment\n"
                           "db = /nonexistent/dir/x.db\n"
                           "listen=127.0.0.1:0\n"
                           "time-zone = Mars/Olympus\r\n"
                           "public = " << (dir.path() / "public dir").string() << "\n";
    // Port 0 lets the system choose a free port, which port() then reports; this keeps tests from
    // clashing over a fixed one.
    TestServer wins({"serve", "--config", conf, "--db", db(), "--time-zone", "Europe/Paris"});
    ASSERT_TRUE(wins.started()) << wins.failure();
    httplib::Client c("127.0.0.1", wins.port());
    auto health = c.Get("/healthz");
    // The result is empty when no reply came, so it must be tested before the status is read.
    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, 200);
    EXPECT_EQ(wins.stop(), 0);
    // The database was created at the path from the command line.
    EXPECT_TRUE(std::filesystem::exists(db()));

    // Everything from the file.
    const std::string other = (dir.path() / "from-file.db").string();
    // Opening the stream again empties the file first, so none of the earlier settings remain.
    std::ofstream(conf) << "db = " << other << "\nlisten = 127.0.0.1:0\ntime-zone = Europe/Paris\n";
    TestServer fromFile({"serve", "--config", conf});
    ASSERT_TRUE(fromFile.started()) << fromFile.failure();
    EXPECT_EQ(fromFile.stop(), 0);
    EXPECT_TRUE(std::filesystem::exists(other));
}

// A copy taken while a server writes is whole and consistent; the check tells a sound
// file from a damaged one.
TEST_F(ProcessTest, BackupWhileWritingAndCheck) {
    // This process holds the store and writes to it while the backup runs in another process, so
    // the copy is made across processes.
    Store store(db());
    std::atomic<bool> stop{false};
    std::atomic<int> written{0};
    // Each round takes a connection, writes one city in a transaction and counts it after the
    // commit. In that order the counter never runs ahead of what is stored; it can lag by one
    // commit at most.
    std::thread writer([&] {
        while (!stop) {
            auto conn = store.db();
            StoreWrite tx(store, *conn);
            cityId(*conn, "Ville " + std::to_string(written.load()));
            tx.commit();
            ++written;
        }
    });
    while (written < 200) std::this_thread::yield();
    const std::string copy = (dir.path() / "copie.db").string();
    auto backup = runCommand({"backup", "--db", db(), "--to", copy});
    // Read once the backup has ended, so it bounds from above what the copy can hold.
    const int atCopy = written;
    // The writer is stopped and joined before the first ASSERT: a failed ASSERT leaves the test at
    // once, and destroying a thread that is still joinable ends the whole program.
    stop = true;
    writer.join();
    ASSERT_EQ(backup.code, 0) << backup.err;
    EXPECT_NE(backup.out.find("copied to"), std::string::npos);
    // A finished backup leaves no partial copy beside the real one.
    EXPECT_FALSE(std::filesystem::exists(copy + ".part"));

    auto check = runCommand({"check", "--db", copy});
    EXPECT_EQ(check.code, 0) << check.err;
    EXPECT_NE(check.out.find("is sound"), std::string::npos);
    {
        // The cities written before the copy began are in it, in a state the store
        // opens: every city has its place.
        Store copied(copy);
        auto conn = copied.db();
        // The subquery counts the cities that have no row in places with the same id. It must be
        // zero, as a copy with only part of the data would not guarantee.
        auto &st = conn->prepare("SELECT COUNT(*), (SELECT COUNT(*) FROM cities c LEFT JOIN places p "
                                 "ON p.id = c.id WHERE p.id IS NULL) FROM cities WHERE name LIKE 'Ville %'");
        ASSERT_TRUE(st.step());
        EXPECT_GE(st.i64(0), 200);
        // One more than the counter is allowed, for a city committed but not yet counted. If the
        // counter read 350, the copy could hold 351.
        EXPECT_LE(st.i64(0), atCopy + 1);
        EXPECT_EQ(st.i64(1), 0);
        st.reset();
        EXPECT_EQ(schemaVersion(*conn), kSchemaVersion);
    }

    // Pages overwritten in the middle of the file: found and listed, a failing exit.
    {
        // in together with out opens the file without emptying it; out alone would cut it to
        // nothing.
        std::fstream f(copy, std::ios::in | std::ios::out | std::ios::binary);
        // Writes 8192 bytes from offset 12,288 up to 20,479. The start of the file stays intact,
        // so it is still recognised as a database and the check has to find the damage further in.
        f.seekp(3 * 4096);
        const std::string junk(8192, '\x5a');
        f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
    }
    auto damaged = runCommand({"check", "--db", copy});
    EXPECT_EQ(damaged.code, 1);
    EXPECT_NE(damaged.err.find("damaged"), std::string::npos) << damaged.err << damaged.out;
    // The target is there and the source is not: the command must report the missing source
    // instead of creating an empty database to copy.
    auto missing = runCommand({"backup", "--db", (dir.path() / "absent.db").string(), "--to", copy});
    EXPECT_EQ(missing.code, 1);
    EXPECT_NE(missing.err.find("does not exist"), std::string::npos) << missing.err;
}

// Goes from nothing to a working server: import a company, set passwords, serve, sign in. Each
// step needs what the one before it stored in the database.
TEST_F(ProcessTest, ImportAddUserAndSignIn) {
    // The imported user has no password here; it is set later with "user passwd", before that user
    // signs in.
    std::ofstream(dir.path() / "company.json") << R"({
      "company": {"name": "Gamma Lignes", "logo": "/logos/gamma.png", "time_zone": "Europe/Paris"},
      "agencies": [{"name": "G1", "city": "Abidjan"}, {"name": "G2", "city": "Korhogo"}],
      "users": [{"username": "g.imported", "role": "manager", "service": "colis", "agency": "G1"}],
      "buses": [{"registration_no": "G-1", "capacity": 50}],
      "routes": [{"name": "Abidjan - Korhogo", "from": "Abidjan", "to": "Korhogo", "stops": ["Bouaké"],
                  "departure_times": ["06:00"]}]
    })";
    std::filesystem::create_directories(dir.path() / "public" / "logos");
    std::ofstream(dir.path() / "public" / "logos" / "gamma.png") << "\x89PNG-bytes";

    auto imported = runCommand({"import", "--db", db(), (dir.path() / "company.json").string()});
    ASSERT_EQ(imported.code, 0) << imported.err;

    // The password comes from standard input only; too short is refused.
    auto shortPw = runCommand({"user", "add", "--db", db(), "--username", "g.agent", "--agence",
                               "1", "--role", "agent", "--service", "voyage"},
                              "abc\n");
    EXPECT_EQ(shortPw.code, 1);
    auto added = runCommand({"user", "add", "--db", db(), "--username", "g.agent", "--agence", "1",
                             "--role", "agent", "--service", "voyage", "--name", "Agent Gamma"},
                            "motdepasse\n");
    ASSERT_EQ(added.code, 0) << added.err;
    // The user name is already taken; the password is acceptable, so it is not the reason for the
    // failure.
    auto duplicate = runCommand({"user", "add", "--db", db(), "--username", "g.agent", "--agence",
                                 "1", "--role", "agent", "--service", "voyage"},
                                "motdepasse\n");
    EXPECT_EQ(duplicate.code, 1);
    ASSERT_EQ(
        runCommand({"user", "passwd", "--db", db(), "--username", "g.imported"}, "manager-pass\n")
            .code,
        0);

    TestServer serve({"serve", "--db", db(), "--listen", "127.0.0.1:0", "--public",
                      (dir.path() / "public").string()});
    ASSERT_TRUE(serve.started()) << serve.failure();
    httplib::Client c("127.0.0.1", serve.port());
    auto ok =
        c.Post("/api/login", httplib::Params{{"username", "g.agent"}, {"password", "motdepasse"}});
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->status, 200);
    auto user = json::parse(ok->body)["user"];
    EXPECT_EQ(user["name"], "Agent Gamma");
    EXPECT_EQ(user["agence"]["societe"]["name"], "Gamma Lignes");
    // The zone given for the company in the import reaches the user's sign-in reply.
    EXPECT_EQ(user["fuseau_horaire"], "Europe/Paris");
    auto manager = c.Post(
        "/api/login", httplib::Params{{"username", "g.imported"}, {"password", "manager-pass"}});
    ASSERT_TRUE(manager);
    EXPECT_EQ(manager->status, 200);
    auto logo = c.Get("/logos/gamma.png");
    ASSERT_TRUE(logo);
    EXPECT_EQ(logo->status, 200);
    // The bytes come back unchanged, including the first, which is not valid UTF-8 on its own.
    EXPECT_EQ(logo->body, "\x89PNG-bytes");
    EXPECT_EQ(c.Get("/healthz")->status, 200);

    // The log names requests, never the secrets they carry.
    std::string token = json::parse(ok->body)["token"];
    // The server is stopped before its log is read, so every request made above has been written
    // to it.
    EXPECT_EQ(serve.stop(), 0);
    std::string log = serve.log();
    EXPECT_NE(log.find("POST /api/login 200"), std::string::npos) << log;
    EXPECT_EQ(log.find("motdepasse"), std::string::npos);
    // The token was sent in a reply, the password in a request body; neither may appear in the
    // log.
    EXPECT_EQ(log.find(token), std::string::npos);
}

// Four clients sell tickets until the server is killed; the database is then compared with the
// sales they were told of. A sale stored but never answered is allowed, while one answered but not
// stored as paid fails the test.
TEST_F(ProcessTest, HardKillDuringSalesLosesNoAnsweredSale) {
    // --demo supplies the account, routes and buses that the sales use.
    TestServer serve({"serve", "--db", db(), "--listen", "127.0.0.1:0", "--demo"});
    ASSERT_TRUE(serve.started()) << serve.failure();
    httplib::Client c("127.0.0.1", serve.port());
    auto login = c.Post("/api/login",
                        httplib::Params{{"username", "agent.voyage"}, {"password", "demo1234"}});
    ASSERT_TRUE(login);
    ASSERT_EQ(login->status, 200);
    auto body = json::parse(login->body);
    std::string token = body["token"];
    std::string societe = std::to_string(body["user"]["agence"]["societe_id"].get<std::int64_t>());
    httplib::Headers auth{{"Authorization", "Bearer " + token}};
    // Sales are taken into the clerk's till.
    auto till = c.Post("/api/caisse/ouvrir", auth, R"({"fond": 0})", "application/json");
    ASSERT_TRUE(till);
    ASSERT_EQ(till->status, 201) << till->body;
    auto routes = json::parse(c.Get("/api/routes/societe/" + societe, auth)->body)["routes"];
    auto buses = json::parse(c.Get("/api/buses/societe/" + societe, auth)->body)["bus"];
    const json &route = routes[0];
    std::int64_t bus = 0;
    // The seat numbers below run from 01 to 70, so the bus must have 70 places.
    for (auto &b : buses)
        if (b["capacity"] == 70) bus = b["id"];
    ASSERT_NE(bus, 0);

    // Guards answered, which the four clients fill while the main thread watches its size.
    std::mutex m;
    std::vector<std::int64_t> answered;
    std::atomic<bool> stop{false};
    std::vector<std::thread> clients;
    clients.reserve(4);
    // Taken once and shared by all clients, so their ranges of days cannot shift against each
    // other if midnight passes during the run.
    auto today = std::chrono::system_clock::now();
    for (int t = 0; t < 4; ++t) {
        clients.emplace_back([&, t] {
            // Each thread has its own connection, so the server gets sales in parallel.
            httplib::Client cl("127.0.0.1", serve.port());
            cl.set_keep_alive(true);
            // Each client sells on its own days, so seats never run out or clash;
            // past days, which stay inside the travel days a sale may take.
            for (int n = 0; !stop && n < 70 * 10; ++n) {
                // Client t uses the days from 1 + 10t to 10 + 10t before today. For t = 2 and n =
                // 145 that is 1 + 20 + 2 = 23 days back, and the seat is 145 % 70 + 1 = 6, written
                // "06". No two sales share both day and seat.
                std::time_t when = std::chrono::system_clock::to_time_t(
                    today - std::chrono::hours(24 * (1 + t * 10 + n / 70)));
                std::tm tm{};
                // gmtime would return one buffer shared by all the threads; the _r form fills the
                // thread's own.
                gmtime_r(&when, &tm);
                char date[32], seat[16];
                std::snprintf(date, sizeof date, "%02d/%02d/%04d", tm.tm_mday, tm.tm_mon + 1,
                              tm.tm_year + 1900);
                std::snprintf(seat, sizeof seat, "%02d", n % 70 + 1);
                httplib::Params f{
                    {"societe_id", societe},
                    {"route_id", std::to_string(route["id"].get<std::int64_t>())},
                    {"bus_id", std::to_string(bus)},
                    {"schedule_id", std::to_string(route["horaires"][0]["id"].get<std::int64_t>())},
                    {"departure_date", date},
                    {"from_stop_id", std::to_string(route["arrets"][0]["id"].get<std::int64_t>())},
                    {"to_stop_id", std::to_string(route["destination"]["id"].get<std::int64_t>())},
                    {"customer_name", "Client " + std::to_string(t)},
                    {"customer_telephone", "0790" + std::to_string(t * 100000 + n)},
                    {"price", "5000.0"},
                    {"seat_number", seat}};
                auto r = cl.Post("/api/tickets", auth, f);
                if (!r) break; // the server is gone
                // Only a sale answered with 200 is recorded, and only after the whole reply has
                // arrived: these are the sales the server has promised to keep.
                if (r->status == 200) {
                    std::lock_guard lock(m);
                    answered.push_back(json::parse(r->body)["ticket"]["id"].get<std::int64_t>());
                }
            }
        });
    }
    // Let the load run until 150 sales are answered, then pull the plug while requests
    // are in flight.
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         std::chrono::steady_clock::now() < until;
         std::this_thread::sleep_for(std::chrono::milliseconds(10))) {
        std::lock_guard lock(m);
        if (answered.size() >= 150) break;
    }
    // The kill comes before stop is set, so the clients are still sending when the server dies.
    serve.kill();
    stop = true;
    // After the joins no thread writes to answered, so it can be read without the lock from here
    // on.
    for (auto &t : clients)
        t.join();
    // Lower than the 150 aimed for, so a slow machine that runs into the 30 seconds still gives a
    // usable result, while a run with hardly any sales is not taken for a success.
    ASSERT_GT(answered.size(), 20u);

    // SQLite is used directly, not the project's Store. Opening the database and reading it also
    // recovers from any journal the killed process left.
    sqlite3 *raw = nullptr;
    ASSERT_EQ(sqlite3_open(db().c_str(), &raw), SQLITE_OK);
    sqlite3_stmt *st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(raw, "PRAGMA integrity_check", -1, &st, nullptr), SQLITE_OK);
    // integrity_check returns a row for each problem it finds, or a single row "ok".
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)), "ok");
    sqlite3_finalize(st);
    ASSERT_EQ(sqlite3_prepare_v2(raw, "SELECT statut FROM tickets WHERE id = ?", -1, &st, nullptr),
              SQLITE_OK);
    size_t found = 0;
    for (auto id : answered) {
        // One statement serves all the ids; it must be reset before a new value can be bound.
        // Parameters are numbered from 1, result columns from 0.
        sqlite3_reset(st);
        sqlite3_bind_int64(st, 1, id);
        // The row has to exist and be 'paid'; a ticket left in another state does not count as
        // kept.
        if (sqlite3_step(st) == SQLITE_ROW &&
            std::string(reinterpret_cast<const char *>(sqlite3_column_text(st, 0))) == "paid")
            ++found;
    }
    sqlite3_finalize(st);
    sqlite3_close(raw);
    EXPECT_EQ(found, answered.size());

    // And the server starts again on that file.
    TestServer again({"serve", "--db", db(), "--listen", "127.0.0.1:0", "--demo"});
    ASSERT_TRUE(again.started()) << again.failure();
    httplib::Client c2("127.0.0.1", again.port());
    auto relog = c2.Post("/api/login",
                         httplib::Params{{"username", "agent.voyage"}, {"password", "demo1234"}});
    ASSERT_TRUE(relog);
    EXPECT_EQ(relog->status, 200);
}

// Peak resident memory of a process, in kB.
long peakMemoryKb(pid_t pid) {
    // Linux reports the peak as a line such as "VmHWM:   123456 kB". stol skips the blanks before
    // the number and stops at the unit. The process must still be running, as its entry goes away
    // with it.
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    // Returned when the status cannot be read or has no such line.
    return -1;
}

// Twelve clients sign in together while the main thread keeps probing the server. The test checks
// two things at once: that the server stays responsive, and that its memory stays far below what
// twelve hashes side by side would need.
TEST_F(ProcessTest, SignInsAtOnceHashAFewAtATime) {
    // Full-cost hashes (64 MiB each): 12 at once would take 768 MB.
    TestServer serve({"serve", "--db", db(), "--listen", "127.0.0.1:0"});
    ASSERT_TRUE(serve.started()) << serve.failure();
    // Each thread writes only its own element and the vector never changes size, so no lock is
    // needed.
    std::vector<int> statuses(12, 0);
    std::atomic<int> pending{12};
    std::vector<std::thread> clients;
    clients.reserve(12);
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < 12; ++i) {
        clients.emplace_back([&, i] {
            httplib::Client c("127.0.0.1", serve.port());
            // Sign-ins wait their turn for a hash, so the last ones need far more time than the
            // client's usual read timeout.
            c.set_read_timeout(60, 0);
            // No such users exist, so each answer is 401. The load rests on the server doing the
            // hashing for unknown names as well.
            auto r = c.Post("/api/login", httplib::Params{{"username", "ghost" + std::to_string(i)},
                                                          {"password", "nothing"}});
            statuses[i] = r ? r->status : -1;
            // Counted down whether a reply came or not; otherwise a failed request would keep the
            // probe loop running for ever.
            --pending;
        });
    }
    // The event loop answers health checks all the while the hashes run.
    httplib::Client probe("127.0.0.1", serve.port());
    std::chrono::steady_clock::duration slowest{0};
    int probes = 0, healthy = 0;
    // The do loop makes at least one probe, so the comparison of healthy with probes is never zero
    // against zero.
    do {
        auto p0 = std::chrono::steady_clock::now();
        auto health = probe.Get("/healthz");
        // Keeps the longest single answer: an average would hide one long stall.
        slowest = std::max(slowest, std::chrono::steady_clock::now() - p0);
        ++probes;
        healthy += health && health->status == 200;
        std::this_thread::sleep_for(std::chrono::milliseconds(20)); // the probes' pace
    } while (pending > 0);
    for (auto &t : clients)
        t.join();
    // Measured after the joins, so it covers all twelve sign-ins.
    auto signIns = std::chrono::steady_clock::now() - t0;
    EXPECT_EQ(healthy, probes);
    // Far below the time the sign-ins take, which a loop busy hashing would reach.
    EXPECT_LT(slowest, signIns / 2);
    EXPECT_LT(slowest, std::chrono::seconds(5));
    EXPECT_EQ(statuses, std::vector<int>(12, 401));
    // The limit is 307,200 kB, or 300 MiB. Four hashes of 64 MiB take 256 and leave 44 for the
    // rest of the program; a fifth would pass the limit. The server is still running here, as
    // reading its peak requires.
    EXPECT_LT(peakMemoryKb(serve.pid()), 300 * 1024);
}

// Holds 90 connections open in three unfinished states, then asks the server to stop. None of
// these clients will ever complete its request, so a server that waited for them would not end.
TEST_F(ProcessTest, SigtermWithSlowClientsOpenEndsWithinSeconds) {
    TestServer serve({"serve", "--db", db(), "--listen", "127.0.0.1:0"});
    ASSERT_TRUE(serve.started()) << serve.failure();
    // Owned by the vector so that the connections stay open from here until the final check;
    // closing them early would take away what the stop has to deal with.
    std::vector<std::unique_ptr<RawConnection>> slow;
    for (int i = 0; i < 40; ++i) {
        // Each of the three groups uses a loopback address of its own, so the server does not see
        // all 90 connections as one client.
        slow.push_back(std::make_unique<RawConnection>(serve.port(), "127.0.0.2"));
        slow.back()->send("GET /healthz HTTP/1.1\r\nX-Slow: "); // a head never finished
    }
    for (int i = 0; i < 40; ++i)
        slow.push_back(std::make_unique<RawConnection>(serve.port(), "127.0.0.3")); // idle
    for (int i = 0; i < 10; ++i) { // bodies that never arrive whole
        slow.push_back(std::make_unique<RawConnection>(serve.port(), "127.0.0.4"));
        // The head is complete and announces 100 bytes, but only the 4 of "user" are sent, so the
        // server is left waiting for the body.
        slow.back()->send("POST /api/login HTTP/1.1\r\nHost: t\r\nContent-Type: "
                          "application/x-www-form-urlencoded\r\nContent-Length: 100\r\n\r\nuser");
    }
    // A forged line in the path stays inside its own, escaped.
    RawConnection forged(serve.port());
    // Decoded, %0a is a line break and %20 a blank, so the path would put a line reading "POST
    // /api/login 200" into the log.
    forged.send("GET /nothing%0aPOST%20/api/login%20200 HTTP/1.1\r\nHost: t\r\n\r\n");
    // Also shows that a complete request is still answered while the slow ones are open.
    EXPECT_EQ(statusOf(forged.readReply(3000)), 404);

    auto t0 = std::chrono::steady_clock::now();
    // The wait allows 8 seconds but the next line accepts only 5, so a stop that is merely late
    // fails on its time and still ends with an exit code to compare.
    EXPECT_EQ(serve.stop(SIGTERM, std::chrono::seconds(8)), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
    // The clients must see their connections closed by the server, not left hanging.
    for (auto &c : slow)
        EXPECT_TRUE(c->closedWithin(5000));
    std::string log = serve.log();
    // The path is logged as it was received, with its escapes, and the line ends straight after
    // the status.
    EXPECT_NE(log.find("GET /nothing%0aPOST%20/api/login%20200 404\n"), std::string::npos) << log;
    // The leading line break makes this look for a line that begins so. No sign-in was completed
    // in this test, so any such line could only come from the path.
    EXPECT_EQ(log.find("\nPOST /api/login 200"), std::string::npos) << log;
}

} // namespace
