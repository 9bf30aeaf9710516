// Loopback throughput and latency of ovra-server: GET /healthz as the ceiling of
// the HTTP stack, ticket sales with 32 concurrent clients, and the parcel list of
// an agency holding 100,000 parcels. Health checks and sales run twice: quiet,
// then while 1,000 idle connections and 200 slow-head clients are held open.
// The shipped program's peak memory is read through body and hashing attacks,
// and while 16 clients leave a 100,000-ticket list unread.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <random>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "accounts.hpp"
#include "clock.hpp"
#include "http_server.hpp"
#include "import.hpp"
#include "shapes.hpp"
#include "store.hpp"
#include "bench_data.hpp"
#include "test_server.hpp"
#include "tills.hpp"

using namespace ovra::server;
using nlohmann::json;

namespace {

// One iteration of concurrentLoad is therefore 32 x 40 = 1,280 requests.
constexpr int kClients = 32;
constexpr int kRequestsPerClient = 40;

// One company, one agency pair, a 70-seat bus and a route, served on loopback.
class Bench {
public:
    // The order matters: the company and password must exist before the sign-in, and the sign-in
    // yields the token that the two lookups send through headers(). The ids used by sale() are
    // read from the API's replies instead of being assumed.
    Bench() {
        std::random_device rd;
        dir_ = std::filesystem::temp_directory_path() / ("ovra-bench-" + std::to_string(rd()));
        std::filesystem::create_directories(dir_);
        StoreOptions options;
        options.passwordCost = PasswordCost::Minimal;
        // The sales' days start here; travel days are accepted up to a year on.
        options.clock = [] { return std::int64_t{1'800'000'000}; };
        store_ = std::make_unique<Store>((dir_ / "bench.db").string(), options);
        json company = {{"company",
                         {{"name", "Bench Cars"},
                          {"logo", "/logo.png"},
                          {"note_colis", "Conditions de transport."}}},
                        {"agencies",
                         {{{"name", "Abidjan Adjamé"}, {"city", "Abidjan"}},
                          {{"name", "Bouaké"}, {"city", "Bouaké"}}}},
                        {"users",
                         {{{"username", "bench"},
                           {"role", "agent"},
                           {"service", "tous"},
                           {"agency", "Abidjan Adjamé"}}}},
                        {"buses", {{{"registration_no", "B-70"}, {"capacity", 70}}}},
                        {"routes",
                         {{{"name", "Abidjan - Bouaké"},
                           {"from", "Abidjan"},
                           {"to", "Bouaké"},
                           {"stops", {"Yamoussoukro"}},
                           {"departure_times", {"06:00", "10:00", "14:00", "18:00"}}}}}};
        societe_ = importCompany(*store_, company);
        setPassword(*store_, "bench", "bench-password");
        server_ = std::make_unique<ovra::testsupport::TestServer>(*store_);
        // Throwing here leaves the static in bench() unconstructed, so the next call to bench()
        // would try the whole setup again.
        if (!server_->started()) throw std::runtime_error(server_->failure());
        port_ = server_->port();

        httplib::Client c("127.0.0.1", port_);
        auto r = c.Post("/api/login",
                        httplib::Params{{"username", "bench"}, {"password", "bench-password"}});
        auto body = json::parse(r->body);
        token_ = body["token"];
        agence_ = body["user"]["agence"]["id"];
        // Sales are taken into the clerk's open till.
        store_->write([&](Db &db) {
            openTillFor(db, body["user"]["id"].get<std::int64_t>(), 0, store_->now());
            return Reply{};
        });
        auto routes =
            json::parse(c.Get("/api/routes/societe/" + std::to_string(societe_), headers())->body);
        // The import above declares a single route and a single bus, so index 0 is the right entry
        // in both lists.
        const json &route = routes["routes"][0];
        routeId_ = route["id"];
        for (auto &h : route["horaires"])
            schedules_.push_back(h["id"]);
        fromStop_ = route["arrets"][0]["id"];
        toStop_ = route["destination"]["id"];
        busId_ = json::parse(c.Get("/api/buses/societe/" + std::to_string(societe_), headers())
                                 ->body)["bus"][0]["id"];
    }
    // The server was given a reference to the store, so it goes first; the store goes next, and
    // only then is the directory holding its database removed.
    ~Bench() {
        server_.reset();
        store_.reset();
        std::filesystem::remove_all(dir_);
    }

    httplib::Headers headers() const { return {{"Authorization", "Bearer " + token_}}; }
    int port() const { return port_; }
    Store &store() { return *store_; }
    std::int64_t agence() const { return agence_; }

    // The n-th sale as a form body: every departure of a day, then the next day,
    // 70 seats each, all within the window of travel dates the server accepts. Written directly, so the client's own cost stays small.
    std::string sale(std::int64_t n) const {
        // A sale number maps to exactly one seat. With four schedules, n = 75 is seat 6 of
        // departure 1, so the second schedule on day 0; n = 280 is seat 1 of departure 4, back on
        // the first schedule on day 1. A day takes 280 sales, so 729 days hold 204,120 of them.
        std::int64_t seat = n % 70 + 1;
        std::int64_t departure = n / 70;
        std::int64_t schedule = schedules_[departure % schedules_.size()];
        std::int64_t day = departure / static_cast<std::int64_t>(schedules_.size());
        // From 2 January 2026, noon: the sale window of the fixed clock (15 January 2027)
        // runs from 1 January 2026 to 1 January 2028, room for 729 days of departures.
        std::string date = frenchDate(dayOf(1'767'355'200 + day * 86400));
        char body[512];
        // The date is cut into its day, month and year at offsets 0, 3 and 6, and the slashes are
        // written as %2F for the form encoding: the first day gives 02%2F01%2F2026. Telephone
        // numbers repeat every 5,000 sales, so later sales bring back numbers already used.
        std::snprintf(body, sizeof body,
                      "societe_id=%lld&route_id=%lld&bus_id=%lld&schedule_id=%lld&"
                      "departure_date=%.2s%%2F%.2s%%2F%.4s&from_stop_id=%lld&to_stop_id=%lld&"
                      "customer_name=Passager&customer_telephone=07%lld&price=7000.0&"
                      "seat_number=%02d",
                      static_cast<long long>(societe_), static_cast<long long>(routeId_),
                      static_cast<long long>(busId_), static_cast<long long>(schedule),
                      date.c_str(), date.c_str() + 3, date.c_str() + 6,
                      static_cast<long long>(fromStop_), static_cast<long long>(toStop_),
                      static_cast<long long>(10000000 + n % 5000), static_cast<int>(seat));
        return body;
    }

private:
    std::filesystem::path dir_;
    std::unique_ptr<Store> store_;
    std::unique_ptr<ovra::testsupport::TestServer> server_;
    int port_ = 0;
    std::string token_;
    std::int64_t societe_ = 0, agence_ = 0, routeId_ = 0, busId_ = 0, fromStop_ = 0, toStop_ = 0;
    std::vector<std::int64_t> schedules_;
};

// Built on first use and kept until the program exits. The benchmarks share its database, so
// tickets sold and parcels added by one are still there for the next.
Bench &bench() {
    static Bench b;
    return b;
}

// Takes the value at rank p x (size - 1), rounded down: with 1,280 samples, p99 is index 1,266.
// nth_element only partly sorts, which is enough for one rank but reorders the caller's vector;
// later calls on the same vector still give the right answer. An empty vector gives 0.
double percentile(std::vector<double> &v, double p) {
    if (v.empty()) return 0;
    size_t k = static_cast<size_t>(p * static_cast<double>(v.size() - 1));
    std::nth_element(v.begin(), v.begin() + static_cast<long>(k), v.end());
    return v[k];
}

// A connection from a loopback address of our choosing (the server caps
// connections per address, as it would per attacker); -1 on failure.
int connectFrom(int port, const std::string &from) {
    // The socket is non-blocking, so connect below returns at once and the descriptor handed back
    // may still be connecting. Callers that send straight away first poll for POLLOUT.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, from.c_str(), &local.sin_addr);
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
    // Binding before connecting is what fixes the source address. The local port stays 0, so the
    // kernel picks a free one.
    if (::bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0) {
        ::close(fd);
        return -1;
    }
    // EINPROGRESS is the normal result for a non-blocking connect, not a failure. On any other
    // error the descriptor is closed here, so a caller that gets -1 has nothing to release.
    if (::connect(fd, reinterpret_cast<sockaddr *>(&remote), sizeof remote) != 0 &&
        errno != EINPROGRESS) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// 1,000 connections that never send a byte and 200 clients sending a request
// head one line every 4 seconds, each from addresses of 50 connections; a
// connection the server closes is opened again at once, as an attacker would.
class HostileLoad {
public:
    explicit HostileLoad(int port) : port_(port) {
        for (int i = 0; i < 1000; ++i)
            conns_.push_back({-1, false, "127.0.1." + std::to_string(1 + i / 50), {}, 0});
        for (int i = 0; i < 200; ++i)
            conns_.push_back({-1, true, "127.0.2." + std::to_string(1 + i / 50), {}, 0});
        for (auto &c : conns_)
            open(c);
        // The thread starts after the first round of connections is open. From here until the join
        // in the destructor only loop() touches conns_, so the vector needs no lock.
        thread_ = std::thread([this] { loop(); });
    }
    // The join must come before the closing loop, as loop() may be using or replacing those
    // descriptors. It notices stop_ after at most one poll wait of about 200 ms plus the pass in
    // hand.
    ~HostileLoad() {
        stop_ = true;
        thread_.join();
        for (auto &c : conns_)
            if (c.fd >= 0) ::close(c.fd);
    }
    int reopened() const { return reopened_; }

private:
    // fd is -1 while the slot has no connection. lines counts the head lines the socket accepted
    // since the last open, and next is the earliest time for another one; both matter only for
    // slow clients.
    struct Conn {
        int fd;
        bool slow;
        std::string from;
        std::chrono::steady_clock::time_point next;
        int lines;
    };
    // Closes the old descriptor before opening the new one, so a slot never owns two. Setting next
    // to the present lets a slow client send its request line on the following pass without
    // waiting 4 seconds.
    void open(Conn &c) {
        if (c.fd >= 0) ::close(c.fd);
        c.fd = connectFrom(port_, c.from);
        c.lines = 0;
        c.next = std::chrono::steady_clock::now();
    }
    void loop() {
        std::vector<pollfd> fds(conns_.size());
        while (!stop_) {
            auto now = std::chrono::steady_clock::now();
            for (auto &c : conns_) {
                // The last attempt to connect failed; try again, and leave any sending to the next
                // pass.
                if (c.fd < 0) {
                    open(c);
                    continue;
                }
                // The first line is the request line, then X-Slow-1, X-Slow-2 and so on. The blank
                // line that would end the head is never sent, so the server is kept waiting for a
                // complete request.
                if (c.slow && now >= c.next) {
                    std::string line = c.lines == 0
                                           ? "GET /healthz HTTP/1.1\r\n"
                                           : "X-Slow-" + std::to_string(c.lines) + ": 1\r\n";
                    // A line counts only if the socket took it, so a connection that isn't ready
                    // yet gets the same line again 4 seconds later. MSG_NOSIGNAL turns a write to
                    // a closed connection into an error instead of a SIGPIPE that would end the
                    // program.
                    if (::send(c.fd, line.data(), line.size(), MSG_NOSIGNAL) > 0) ++c.lines;
                    c.next = now + std::chrono::seconds(4);
                }
            }
            // fds[i] always describes conns_[i], which the loop after the poll relies on. poll
            // ignores entries whose descriptor is -1 and reports no events for them.
            for (size_t i = 0; i < conns_.size(); ++i)
                fds[i] = pollfd{conns_[i].fd, POLLIN, 0};
            // The 200 ms limit brings the loop back regularly to check stop_ and to send the lines
            // that have come due, even when the server closes nothing.
            if (::poll(fds.data(), fds.size(), 200) <= 0) continue;
            char buf[4096];
            for (size_t i = 0; i < conns_.size(); ++i) {
                // None of these clients ever completes a request, so readable data can only be a
                // refusal or the end of the connection. Either way the slot is opened again.
                if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                // Closed by the server (or answered, once over the caps): again.
                ::recv(conns_[i].fd, buf, sizeof buf, 0);
                open(conns_[i]);
                ++reopened_;
            }
        }
    }
    int port_;
    std::vector<Conn> conns_;
    // Both atomics are shared between loop() and the benchmark's thread: one carries the order to
    // stop, the other is read while the loop is still running.
    std::atomic<bool> stop_{false};
    std::atomic<int> reopened_{0};
    std::thread thread_;
};

// Each iteration: kClients keep-alive connections send kRequestsPerClient
// requests each, all at once. Reports requests per second and p50/p99 latency.
// Figures of the last run of each load, quiet [0] and hostile [1], for the
// closing summary.
struct Figures {
    double rate = 0, p50 = 0, p99 = 0;
};
// The index is the benchmark's argument, state.range(0), and main() prints the two slots as
// separate rows. A rate still at 0 means that the load was not run.
Figures healthzFigures[2], saleFigures[2];
// Peak resident memory in MB, [0] after a few sign-ins and [1] after the heavy load; 0 means not
// measured.
double memoryFigures[2] = {0, 0};

// send is called from kClients threads at the same time, each with its own client, so whatever it
// shares must be thread-safe. It returns whether the request succeeded.
template <typename Send> void concurrentLoad(benchmark::State &state, Figures &out, Send send) {
    Bench &b = bench();
    // Held by pointer so that the quiet run creates none. It stays alive until the function
    // returns, which keeps the connections open through every iteration.
    std::unique_ptr<HostileLoad> hostile;
    if (state.range(0) == 1) {
        hostile = std::make_unique<HostileLoad>(b.port());
        std::this_thread::sleep_for(std::chrono::seconds(1)); // all connected and started
    }
    std::vector<double> latencies;
    std::mutex m;
    std::atomic<int> failures{0};
    double elapsed = 0;
    // The clients are created outside the timed loop so that their keep-alive connections can
    // carry over from one iteration to the next. Thread i uses only clients[i].
    std::vector<std::unique_ptr<httplib::Client>> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.push_back(std::make_unique<httplib::Client>("127.0.0.1", b.port()));
        clients.back()->set_keep_alive(true);
        clients.back()->set_tcp_nodelay(true);
    }
    for (auto _ : state) {
        // The extra place is for the timing thread: no client can send before it arrives too, so
        // creating the 32 threads stays out of the measured time.
        std::barrier start(kClients + 1);
        std::vector<std::thread> threads;
        threads.reserve(kClients);
        for (int i = 0; i < kClients; ++i) {
            threads.emplace_back([&, i] {
                std::vector<double> mine;
                // Each thread collects its own samples and takes the lock once, after its last
                // request, so the clients don't contend for the mutex between requests.
                mine.reserve(kRequestsPerClient);
                start.arrive_and_wait();
                for (int k = 0; k < kRequestsPerClient; ++k) {
                    auto t0 = std::chrono::steady_clock::now();
                    bool ok = send(*clients[i]);
                    auto t1 = std::chrono::steady_clock::now();
                    // A failed request still adds its latency to the samples, so the percentiles
                    // should be read together with the failures counter.
                    if (!ok) ++failures;
                    mine.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
                }
                std::lock_guard lock(m);
                latencies.insert(latencies.end(), mine.begin(), mine.end());
            });
        }
        // Taken before arriving at the barrier, so that no request can start ahead of the clock.
        auto t0 = std::chrono::steady_clock::now();
        start.arrive_and_wait();
        for (auto &t : threads)
            t.join();
        double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        // The benchmarks using this are registered with UseManualTime, so the library counts only
        // what is reported here.
        state.SetIterationTime(seconds);
        elapsed += seconds;
    }
    // Requests over the summed time of all iterations: 10 iterations taking 2 seconds together
    // give 12,800 / 2 = 6,400 a second.
    if (elapsed > 0)
        out.rate =
            static_cast<double>(state.iterations() * kClients * kRequestsPerClient) / elapsed;
    out.p50 = percentile(latencies, 0.50);
    out.p99 = percentile(latencies, 0.99);
    state.SetItemsProcessed(state.iterations() * kClients * kRequestsPerClient);
    state.counters["p50_ms"] = out.p50;
    state.counters["p99_ms"] = out.p99;
    state.counters["failures"] = failures.load();
    // Read while the hostile thread is still running, so it is the count so far. Quiet runs have
    // no such counter.
    if (hostile) state.counters["hostile_reconnects"] = hostile->reopened();
}

// Argument: 0 quiet, 1 with the hostile connections open.
void BM_Healthz(benchmark::State &state) {
    concurrentLoad(state, healthzFigures[state.range(0)], [](httplib::Client &c) {
        auto r = c.Get("/healthz");
        return r && r->status == 200;
    });
}
BENCHMARK(BM_Healthz)
    ->ArgName("hostile")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

void BM_TicketSale(benchmark::State &state) {
    // Static, because the library may call this function several times and both loads sell into
    // the same database. A counter restarting at 0 would offer seats already sold. It is atomic
    // since 32 threads draw numbers from it at once.
    static std::atomic<std::int64_t> next{0};
    Bench &b = bench();
    auto h = b.headers();
    concurrentLoad(state, saleFigures[state.range(0)], [&](httplib::Client &c) {
        auto r = c.Post("/api/tickets", h, b.sale(next++), "application/x-www-form-urlencoded");
        return r && r->status == 200;
    });
}
BENCHMARK(BM_TicketSale)
    ->ArgName("hostile")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

// The shipped program, started as a company would run it (full-cost password
// hashes), its peak memory read after each load: a few sign-ins, then four
// 300 MB chunked sign-in bodies, four gzip bodies and 64 sign-ins with unknown
// names at once.
class ServerProcess {
public:
    ServerProcess(const std::filesystem::path &dir, const std::string &dbName = "attack.db")
        : server_({"serve", "--db", (dir / dbName).string()}) {}
    // Gives -1 when the program did not start, which is why callers test for port() <= 0 before
    // doing anything else.
    int port() const { return server_.started() ? server_.port() : -1; }
    // VmHWM is the highest resident size the process has reached. It doesn't fall when memory is
    // released, so a baseline has to be read before the load it is compared with.
    double peakMB() const { return statusMB("VmHWM:"); }
    double residentMB() const { return statusMB("VmRSS:"); }

private:
    double statusMB(const std::string &field) const {
        std::ifstream in("/proc/" + std::to_string(server_.pid()) + "/status");
        std::string line;
        // The field must open the line. For "VmHWM:   51200 kB", stod skips the spaces and stops
        // at the unit, and 51200 / 1024 gives 50 MB. The result is -1 if the file can't be read or
        // has no such field.
        while (std::getline(in, line))
            if (line.rfind(field, 0) == 0) return std::stod(line.substr(field.size())) / 1024.0;
        return -1;
    }
    ovra::testsupport::TestServer server_;
};

// One thread, one connection and one unknown name for each sign-in. The replies are ignored, as
// only the server's work matters, and the function returns once every request has ended. The read
// timeout of 120 seconds leaves room for requests that wait behind others.
void signInsAtOnce(int port, int count) {
    std::vector<std::thread> threads;
    threads.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        threads.emplace_back([port, i] {
            httplib::Client c("127.0.0.1", port);
            c.set_read_timeout(120, 0);
            c.Post("/api/login", httplib::Params{{"username", "nobody" + std::to_string(i)},
                                                 {"password", "guess"}});
        });
    for (auto &t : threads)
        t.join();
}

// Sends a body of `total` bytes in 64 KiB parts until the server answers or closes.
void pushBody(int port, const std::string &from, const std::string &head, bool chunked,
              size_t total) {
    int fd = connectFrom(port, from);
    // The connection may still be in progress, so wait up to 2 seconds for it to become writable
    // before sending the head.
    pollfd p{fd, POLLOUT, 0};
    ::poll(&p, 1, 2000);
    ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
    std::string part(65536, 'x');
    // A chunk is its size in hexadecimal, the data and a line end; 10000 in hexadecimal is 65,536,
    // the length of part. The closing zero-size chunk is never sent, so the body has no regular
    // end.
    if (chunked) part = "10000\r\n" + part + "\r\n";
    for (size_t sent = 0; sent < total;) {
        p = pollfd{fd, POLLOUT | POLLIN, 0};
        // Stops after 5 seconds in which the server takes nothing more, or as soon as there is
        // something to read, since a reply or a close means that the server has decided.
        if (::poll(&p, 1, 5000) <= 0 || (p.revents & (POLLIN | POLLHUP | POLLERR))) break;
        ssize_t n = ::send(fd, part.data(), part.size(), MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
    }
    ::close(fd);
}

void BM_ServerMemoryUnderAttack(benchmark::State &state) {
    std::random_device rd;
    auto dir = std::filesystem::temp_directory_path() / ("ovra-attack-" + std::to_string(rd()));
    std::filesystem::create_directories(dir);
    double quiet = 0, attacked = 0;
    for (auto _ : state) {
        // A new process for each iteration, because its peak can't be reset. Its scope ends inside
        // the loop, so it is gone before the directory is removed.
        ServerProcess server(dir);
        if (server.port() <= 0) {
            state.SkipWithError("ovra-server did not start");
            break;
        }
        // Four sign-ins one after another, never two together. The quiet peak thus already
        // includes the memory of handling a sign-in, and the later figure shows what doing much at
        // once adds.
        for (int i = 0; i < 4; ++i)
            signInsAtOnce(server.port(), 1);
        quiet = server.peakMB();
        std::vector<std::thread> attacks;
        // Each pass adds one chunked sender and one gzip sender, every one with an address of its
        // own (127.0.3.x and 127.0.4.x), so eight bodies arrive together. i is captured by value
        // because the loop moves on while the threads run.
        for (int i = 0; i < 4; ++i) {
            attacks.emplace_back([&, i] {
                pushBody(server.port(), "127.0.3." + std::to_string(i + 1),
                         "POST /api/login HTTP/1.1\r\nHost: b\r\nContent-Type: "
                         "application/json\r\nTransfer-Encoding: chunked\r\n\r\n",
                         true, 300u << 20);
            });
            attacks.emplace_back([&, i] {
                pushBody(server.port(), "127.0.4." + std::to_string(i + 1),
                         "POST /api/login HTTP/1.1\r\nHost: b\r\nContent-Type: "
                         "application/json\r\nContent-Encoding: gzip\r\nContent-Length: "
                         "209715\r\n\r\n",
                         false, 209715);
            });
        }
        attacks.emplace_back([&] { signInsAtOnce(server.port(), 64); });
        for (auto &t : attacks)
            t.join();
        // Read after all the senders have finished but while the process is still alive, since its
        // status file disappears with it.
        attacked = server.peakMB();
    }
    std::filesystem::remove_all(dir);
    state.counters["peak_MB_quiet"] = quiet;
    state.counters["peak_MB_attacked"] = attacked;
    memoryFigures[0] = quiet;
    memoryFigures[1] = attacked;
}
BENCHMARK(BM_ServerMemoryUnderAttack)->Unit(benchmark::kMillisecond)->Iterations(1);

// One request on a fresh connection from `from`: the status, or 0 on failure.
int healthzFrom(int port, const std::string &from) {
    int fd = connectFrom(port, from);
    if (fd < 0) return 0;
    pollfd p{fd, POLLOUT, 0};
    ::poll(&p, 1, 5000);
    // Connection: close asks the server to end the connection after its reply, and the reading
    // loop below takes that close as the end of the response.
    std::string ask = "GET /healthz HTTP/1.1\r\nHost: b\r\nConnection: close\r\n\r\n";
    ::send(fd, ask.data(), ask.size(), MSG_NOSIGNAL);
    std::string reply;
    char buf[4096];
    for (;;) {
        p = pollfd{fd, POLLIN, 0};
        // Five seconds of silence also end the read; whatever has arrived by then is still
        // examined for a status.
        if (::poll(&p, 1, 5000) <= 0) break;
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        reply.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    // The status begins at offset 9, right after "HTTP/1.1 ": from "HTTP/1.1 503 ..." atoi reads
    // 503 and stops at the space. An empty or different reply gives 0.
    return reply.rfind("HTTP/1.1 ", 0) == 0 ? std::atoi(reply.c_str() + 9) : 0;
}

// In order: milliseconds a request when quiet, the same beside the slow heads, then the totals of
// refusals and failures. The -1 tells main() that the benchmark was not run.
double clerkFigures[4] = {-1, -1, 0, 0};

// An agency of 12 clerks behind one address (a new connection for every request,
// the hardest case), quiet, then beside 64 slow heads from that same address that
// reconnect as soon as they are cut. Counts the clerks' refusals and failures.
void BM_AgencyBesideSlowHeadsOfItsAddress(benchmark::State &state) {
    Bench &b = bench();
    const std::string agency = "127.0.6.1";
    // Runs 12 threads of 50 requests and returns the elapsed time divided by all 600. Since the
    // clerks work in parallel, this is the inverse of their joint rate, not the wait of a single
    // clerk: 1,200 ms for the lot gives 2 ms.
    auto clerks = [&](std::atomic<int> &refused, std::atomic<int> &failed) {
        std::vector<std::thread> threads;
        threads.reserve(12);
        auto t0 = std::chrono::steady_clock::now();
        for (int c = 0; c < 12; ++c)
            threads.emplace_back([&] {
                for (int i = 0; i < 50; ++i) {
                    int status = healthzFrom(b.port(), agency);
                    // A 503 means the server turned the clerk away. Any other status but 200,
                    // including the 0 of a lost connection, is counted apart as a failure.
                    if (status == 503) ++refused;
                    else if (status != 200) ++failed;
                }
            });
        for (auto &t : threads)
            t.join();
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                   .count() / (12 * 50);
    };
    std::atomic<int> refused{0}, failed{0}, cuts{0};
    for (auto _ : state) {
        // The quiet phase has its own counters, added to the totals at the end, so a refusal there
        // fails the benchmark just as one beside the slow heads does.
        std::atomic<int> quietRefused{0}, quietFailed{0};
        clerkFigures[0] = clerks(quietRefused, quietFailed);
        std::atomic<bool> done{false};
        std::thread attacker([&] {
            std::vector<int> slow;
            while (!done) {
                for (auto &fd : slow) {
                    pollfd p{fd, POLLIN, 0};
                    // The wait is 0, so this only asks whether something has happened. These heads
                    // are never completed, so any event means that the server has ended the
                    // exchange.
                    if (::poll(&p, 1, 0) > 0) { // cut by the server
                        ::close(fd);
                        fd = -1;
                        ++cuts;
                    }
                }
                // Closed entries are only marked -1 in the loop above and removed here, because
                // erasing inside a range-based loop would invalidate its iterators.
                slow.erase(std::remove(slow.begin(), slow.end(), -1), slow.end());
                // Tops the set back up to 64 on each round, about every 2 ms. If a connection
                // can't be opened, the break returns to the outer loop, which checks done before
                // trying again.
                while (slow.size() < 64) {
                    int fd = connectFrom(b.port(), agency);
                    if (fd < 0) break;
                    // The second header is left without its line end and nothing follows it, so
                    // the head stays incomplete for as long as the connection lasts.
                    std::string part = "GET /healthz HTTP/1.1\r\nX-Slow: ";
                    pollfd p{fd, POLLOUT, 0};
                    ::poll(&p, 1, 1000);
                    ::send(fd, part.data(), part.size(), MSG_NOSIGNAL);
                    slow.push_back(fd);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            for (int fd : slow)
                ::close(fd);
        });
        // Gives the other thread half a second to open its 64 connections before the clerks are
        // timed beside them.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        clerkFigures[1] = clerks(refused, failed);
        // The thread uses done and cuts by reference, so it must be stopped and joined before they
        // go out of scope at the end of this iteration or of the function.
        done = true;
        attacker.join();
        refused += quietRefused;
        failed += quietFailed;
    }
    clerkFigures[2] = refused;
    clerkFigures[3] = failed;
    state.counters["clerk_ms_quiet"] = clerkFigures[0];
    state.counters["clerk_ms_beside_slow_heads"] = clerkFigures[1];
    state.counters["clerk_503"] = refused.load();
    state.counters["clerk_failed"] = failed.load();
    state.counters["slow_heads_cut"] = cuts.load();
    if (refused > 0 || failed > 0) state.SkipWithError("a clerk was refused or failed");
}
BENCHMARK(BM_AgencyBesideSlowHeadsOfItsAddress)->Unit(benchmark::kMillisecond)->Iterations(1);

// A company database for the shipped program: the bench company, its user
// "bench", and `count` tickets on departures of 70 seats, one in ten moved
// once; about 1.1 kB each in the list.
void seedTickets(const std::filesystem::path &file, int count) {
    // The database is opened directly, without a server. The store is a local object, so it is
    // gone when this function returns and before the caller starts the program on the same file.
    Store store(file.string(), StoreOptions{systemClock(), PasswordCost::Minimal});
    json company = {
        {"company", {{"name", "Bench Cars"}, {"note_voyageur", "Bagages en soute."}}},
        {"agencies", {{{"name", "Adjamé"}, {"city", "Abidjan"}}, {{"name", "Bouaké"}, {"city", "Bouaké"}}}},
        {"users", {{{"username", "bench"}, {"role", "agent"}, {"service", "tous"}, {"agency", "Adjamé"}}}},
        {"buses", {{{"registration_no", "B-70"}, {"capacity", 70}}}},
        {"routes",
         {{{"name", "Abidjan - Bouaké"},
           {"from", "Abidjan"},
           {"to", "Bouaké"},
           {"stops", {"Yamoussoukro"}},
           {"departure_times", {"06:00", "10:00", "14:00", "18:00"}}}}}};
    std::int64_t societe = importCompany(store, company);
    setPassword(store, "bench", "bench-password");
    auto db = store.db();
    // All the rows below are written under this one write and kept by the commit at the end, which
    // spares 100,000 tickets a transaction each.
    StoreWrite tx(store, *db);
    // Returns the first column of the first row, for queries known to yield one. The value is
    // copied out before the reset, which makes the statement ready for its next use.
    auto one = [&](const std::string &sql) {
        auto &st = db->prepare(sql);
        st.step();
        auto v = st.i64(0);
        st.reset();
        return v;
    };
    std::int64_t agence = one("SELECT MIN(id) FROM agences"), route = one("SELECT id FROM routes"),
                 bus = one("SELECT id FROM buses"),
                 from = one("SELECT MIN(id) FROM route_stops"),
                 to = one("SELECT destination_city_id FROM routes");
    std::vector<std::int64_t> schedules;
    for (auto &st = db->prepare("SELECT id FROM schedules ORDER BY id"); st.step();)
        schedules.push_back(st.i64(0));
    for (int i = 0; i < 5000; ++i)
        db->prepare("INSERT INTO clients(societe_id, name, telephone) VALUES (?, ?, ?)")
            .with(societe, "Passager " + std::to_string(i), "07" + std::to_string(10000000 + i))
            .run();
    // Tickets find their client as c0 + i % 5000, which relies on the 5,000 clients just inserted
    // having consecutive ids.
    std::int64_t c0 = one("SELECT MIN(id) FROM clients");
    std::int64_t trip = 0;
    for (int i = 0; i < count; ++i) {
        // Every 70 tickets a new trip begins, so a bus is filled before the next one is created.
        // Ticket 350 opens departure 5: the second schedule (5 % 4 = 1) on the second day (5 / 4 =
        // 1). 100,000 tickets need 1,429 trips, the last one partly filled.
        if (i % 70 == 0) {
            int departure = i / 70;
            db->prepare("INSERT INTO trips(societe_id, route_id, bus_id, schedule_id, "
                        "departure_day, statut, created_at) VALUES (?, ?, ?, ?, ?, 'scheduled', "
                        "'2026-01-01T08:00:00Z')")
                .with(societe, route, bus, schedules[static_cast<size_t>(departure) % 4],
                      dayOf(1'767'355'200 + std::int64_t{departure / 4} * 86400))
                .run();
            // Must be read right after the trip's insert, because the ticket inserts that follow
            // change the last id.
            trip = db->lastInsertId();
        }
        char seat[8];
        std::snprintf(seat, sizeof seat, "%02d", i % 70 + 1);
        // Creation times advance by 20 seconds a ticket, so 100,000 tickets cover about 23 days
        // and no two share the same time.
        db->prepare("INSERT INTO tickets(societe_id, agency_id, trip_id, customer_id, "
                    "passenger_name, from_stop_id, to_stop_id, seat_number, price, statut, "
                    "created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, 7000, 'paid', ?)")
            .with(societe, agence, trip, c0 + i % 5000, "Passager " + std::to_string(i % 5000),
                  from, to, std::string(seat), isoUtc(1'767'355'200 + i * 20))
            .run();
        // The last inserted id is still that of the ticket above, so this has to stay directly
        // after its insert.
        if (i % 10 == 0)
            db->prepare("INSERT INTO ticket_actions(agency_id, ticket_id, action_type, reason, "
                        "created_at) VALUES (?, ?, 'report', '', '2026-01-02T09:00:00Z')")
                .with(agence, db->lastInsertId())
                .run();
    }
    tx.commit();
}

// Megabytes: resident when quiet, peak after one full read, and peak with the 16 unread lists.
// main() prints them only if the last is above 0.
double ticketMemory[3] = {0, 0, 0};

// The shipped program over 100,000 tickets: its memory quiet, after one full
// read of the ticket list (the baseline), and while 16 clients ask for that
// list and never read a byte of it. The list is sent while it is read, so the
// stalled replies hold little more than what the sockets take.
void BM_TicketList100kUnreadByMany(benchmark::State &state) {
    std::random_device rd;
    auto dir = std::filesystem::temp_directory_path() / ("ovra-tickets-" + std::to_string(rd()));
    std::filesystem::create_directories(dir);
    // Done once, outside the timed loop.
    seedTickets(dir / "tickets.db", 100000);
    double quiet = 0, baseline = 0, stalled = 0, stalledNow = 0, replyMB = 0;
    for (auto _ : state) {
        ServerProcess server(dir, "tickets.db");
        if (server.port() <= 0) {
            state.SkipWithError("ovra-server did not start");
            break;
        }
        httplib::Client c("127.0.0.1", server.port());
        c.set_read_timeout(120, 0);
        auto login =
            c.Post("/api/login", httplib::Params{{"username", "bench"}, {"password", "bench-password"}});
        if (!login || login->status != 200) {
            state.SkipWithError("sign-in failed");
            break;
        }
        auto signedIn = json::parse(login->body);
        std::string token = signedIn["token"];
        std::string path =
            "/api/tickets/" + std::to_string(signedIn["user"]["agence"]["societe_id"].get<int>());
        quiet = server.residentMB();
        // The receiver below only counts the bytes and drops them, so this process never holds the
        // whole list.
        size_t bytes = 0;
        auto full = c.Get(path, {{"Authorization", "Bearer " + token}},
                          [&](const char *, size_t n) {
                              bytes += n;
                              return true;
                          });
        if (!full || full->status != 200) {
            state.SkipWithError("ticket list failed");
            break;
        }
        replyMB = static_cast<double>(bytes) / 1e6;
        // Read before the 16 stalled clients connect, as the peak can only rise and would
        // afterwards include them.
        baseline = server.peakMB();

        std::vector<int> fds;
        std::string request = "GET " + path;
        request += " HTTP/1.1\r\nHost: b\r\nAuthorization: Bearer ";
        request += token;
        request += "\r\n\r\n";
        for (int i = 0; i < 16; ++i) {
            int fd = connectFrom(server.port(), "127.0.5." + std::to_string(i + 1));
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, 2000);
            ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
            fds.push_back(fd);
        }
        // Until the server's memory has stopped moving: the sockets are full.
        double last = -1;
        for (int i = 0; i < 40; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            double now = server.residentMB();
            // At least nine readings, about 2.25 seconds, are taken before two equal ones may end
            // the wait, so a pause at the start is not mistaken for the end. Without any stable
            // reading it gives up after 40, about 10 seconds.
            if (i >= 8 && now == last) break;
            last = now;
        }
        // Both figures are taken while the 16 connections are still open; closing them first would
        // let the server drop the stalled replies.
        stalled = server.peakMB();
        stalledNow = server.residentMB();
        for (int fd : fds)
            ::close(fd);
    }
    std::filesystem::remove_all(dir);
    state.counters["reply_MB"] = replyMB;
    state.counters["rss_MB_quiet"] = quiet;
    state.counters["peak_MB_one_read"] = baseline;
    state.counters["peak_MB_16_unread"] = stalled;
    state.counters["rss_MB_16_unread"] = stalledNow;
    ticketMemory[0] = quiet;
    ticketMemory[1] = baseline;
    ticketMemory[2] = stalled;
    // The counters are set before this check, so the measurements are recorded even when the limit
    // is exceeded.
    if (stalled > 300) state.SkipWithError("over 300 MB with 16 unread ticket lists");
}
BENCHMARK(BM_TicketList100kUnreadByMany)->Unit(benchmark::kMillisecond)->Iterations(1);

// The bench's agency with its 100,000 parcels, filled once.
Bench &withParcels() {
    Bench &b = bench();
    // The library calls benchmark functions more than once, and a second fill would double the
    // list that BM_ParcelList100k expects to hold exactly 100,000 parcels.
    static bool filled = false;
    if (!filled) {
        ovra::testsupport::fillParcels(b.store(), b.agence(), 100000);
        filled = true;
    }
    return b;
}

// Milliseconds and wire megabytes of one read of the 100,000-parcel list: plain,
// gzipped, and asked again with its validator while unchanged.
struct ListFigures {
    // ms stays at -1 until a read has succeeded, and main() prints the comparison only when all
    // three lists have a time above 0.
    double ms = -1, mb = 0;
};
ListFigures plainList, gzipList, unchangedList;

// One list read per iteration, as a client asking with `extra` headers reads it (the
// gzip bytes as they travel): its figures, or an error on the state.
void readList(benchmark::State &state, const httplib::Headers &extra, int expected, ListFigures &out) {
    Bench &b = withParcels();
    httplib::Client c("127.0.0.1", b.port());
    c.set_read_timeout(60, 0);
    c.set_tcp_nodelay(true);
    // Without this the client would unpack a gzip reply, and the size reported would be that of
    // the JSON and not of the bytes sent.
    c.set_decompress(false);
    httplib::Headers headers = b.headers();
    headers.insert(extra.begin(), extra.end());
    std::string body;
    // 160 MiB are set aside once, and clear() keeps the capacity, so a list up to that size never
    // makes the buffer grow during a timed read.
    body.reserve(160u << 20);
    double total = 0;
    for (auto _ : state) {
        body.clear();
        const auto t0 = std::chrono::steady_clock::now();
        auto r = c.Get("/api/colis/agence", headers, [&](const char *data, size_t n) {
            body.append(data, n);
            return true;
        });
        total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        // A missing reply and an unexpected status are treated alike. Returning here leaves out
        // untouched, so a failed run adds no figures to the summary.
        if (!r || r->status != expected) {
            state.SkipWithError("parcel list failed");
            return;
        }
    }
    out.ms = total / static_cast<double>(state.iterations());
    // The size of the last reply only, while the time above is the mean over all iterations.
    out.mb = static_cast<double>(body.size()) / 1e6;
    state.counters["reply_MB"] = out.mb;
}

void BM_ParcelList100kGzip(benchmark::State &state) {
    readList(state, {{"Accept-Encoding", "gzip"}}, 200, gzipList);
}
BENCHMARK(BM_ParcelList100kGzip)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ParcelList100kUnchanged(benchmark::State &state) {
    Bench &b = withParcels();
    httplib::Client c("127.0.0.1", b.port());
    c.set_read_timeout(60, 0);
    // One untimed read to learn the list's current ETag; the body is discarded. The timed requests
    // then send that value back, and they count as correct only if answered 304.
    auto head = c.Get("/api/colis/agence", b.headers(), [](const char *, size_t) { return true; });
    const std::string etag = head ? head->get_header_value("ETag") : std::string();
    if (etag.empty()) {
        state.SkipWithError("no validator");
        return;
    }
    readList(state, {{"If-None-Match", etag}}, 304, unchangedList);
}
BENCHMARK(BM_ParcelList100kUnchanged)->Unit(benchmark::kMillisecond)->Iterations(50);

// The client reads into one buffer kept across requests, so the time is the
// server's and the transfer's, not the client's memory growth.
void BM_ParcelList100k(benchmark::State &state) {
    Bench &b = withParcels();
    httplib::Client c("127.0.0.1", b.port());
    c.set_read_timeout(60, 0);
    c.set_tcp_nodelay(true);
    c.set_decompress(false);
    std::string body;
    body.reserve(160u << 20);
    int status = 0;
    double total = 0;
    for (auto _ : state) {
        body.clear();
        const auto t0 = std::chrono::steady_clock::now();
        auto r = c.Get("/api/colis/agence", b.headers(), [&](const char *data, size_t n) {
            body.append(data, n);
            return true;
        });
        total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        // -1 stands for no reply at all, so the test below covers both a broken connection and a
        // wrong status.
        status = r ? r->status : -1;
        if (status != 200) {
            state.SkipWithError("parcel list failed");
            break;
        }
    }
    plainList.ms = total / static_cast<double>(state.iterations());
    plainList.mb = static_cast<double>(body.size()) / 1e6;
    // A complete reply: it parses, and holds every parcel.
    auto parsed = json::parse(body, nullptr, false);
    if (parsed.is_discarded() || parsed["colis"].size() != 100000)
        state.SkipWithError("parcel list incomplete");
    state.counters["reply_MB"] = static_cast<double>(body.size()) / 1e6;
}
BENCHMARK(BM_ParcelList100k)->Unit(benchmark::kMillisecond)->Iterations(5);

// The same reply's parts written without HTTP, each into one buffer as the
// server does: how much of the time is the database and JSON.
void BM_ParcelList100kBuildOnly(benchmark::State &state) {
    Bench &b = bench();
    std::string part;
    size_t bytes = 0;
    for (auto _ : state) {
        // Starts again from 0 in each iteration, so the figure reported is the size of one list
        // and not the sum of all.
        bytes = 0;
        auto parts = colisListParts(b.store(), b.agence());
        // next() fills part and tells whether more will follow. Its size is added before that
        // answer is tested, so the final part is counted too. Clearing the string keeps its
        // memory, and the same buffer serves for every part.
        for (bool more = true; more;) {
            part.clear();
            more = parts->next(part);
            bytes += part.size();
        }
        benchmark::DoNotOptimize(part.data());
    }
    state.counters["reply_MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_ParcelList100kBuildOnly)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    // Stops on a misspelt option instead of running the whole, long set of benchmarks with the
    // option ignored.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const char *names[2] = {"quiet", "1,000 idle + 200 slow heads"};
    // The figures are globals filled in during the run. When a filter leaves benchmarks out, their
    // starting values remain, and the tests from here on skip the lines that would have nothing to
    // show.
    for (int k = 0; k < 2; ++k) {
        const Figures &h = healthzFigures[k], &s = saleFigures[k];
        if (h.rate > 0)
            std::printf("%-28s healthz %7.0f/s p99 %6.2f ms | sales %6.0f/s p99 %6.2f ms | "
                        "sales at %.1f %% of the healthz rate\n",
                        names[k], h.rate, h.p99, s.rate, s.p99,
                        h.rate > 0 ? 100.0 * s.rate / h.rate : 0.0);
    }
    if (clerkFigures[0] >= 0)
        std::printf("12 clerks behind one address: %.2f ms a request quiet, %.2f ms beside 64 slow "
                    "heads of that address; %.0f refused, %.0f failed\n",
                    clerkFigures[0], clerkFigures[1], clerkFigures[2], clerkFigures[3]);
    if (memoryFigures[0] > 0)
        std::printf("ovra-server peak memory: %.0f MB quiet, %.0f MB through the body and "
                    "hashing attacks\n",
                    memoryFigures[0], memoryFigures[1]);
    // All three times are required because the line compares them: gzip bytes as a share of the
    // plain ones, and the 304 time as a fraction of the full read. A 5 MB gzip reply for a 40 MB
    // list would print 12.5 %.
    if (plainList.ms > 0 && gzipList.ms > 0 && unchangedList.ms > 0)
        std::printf("100,000 parcels on loopback: full list %.0f ms, %.1f MB | gzipped %.0f ms, "
                    "%.1f MB (%.1f %% of the bytes) | unchanged, asked with its validator (304) "
                    "%.2f ms: %.4fx the full list\n",
                    plainList.ms, plainList.mb, gzipList.ms, gzipList.mb,
                    100.0 * gzipList.mb / plainList.mb, unchangedList.ms, unchangedList.ms / plainList.ms);
    if (ticketMemory[2] > 0)
        std::printf("ovra-server over 100,000 tickets: %.0f MB quiet, peak %.0f MB after one full "
                    "read of the list, peak %.0f MB with 16 clients asking it and reading nothing "
                    "(limit 300 MB)\n",
                    ticketMemory[0], ticketMemory[1], ticketMemory[2]);
    return 0;
}
