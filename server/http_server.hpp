// The HTTP face of the server: one event loop (Boost.Beast over Asio, plain or
// TLS) in front of a bounded pool for the blocking work of the routes.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "store.hpp"

namespace ovra::server {

class Router;

struct HttpOptions {
    std::string publicDir;  // logo files; empty for none
    size_t threads = 16;    // database work beside the event loop
    size_t hashThreads = 0; // password hashes at once; 0 for one per core
    // Threads running the event loop. Every connection runs on one strand, so more
    // threads add no parallelism: they check that nothing relies on one thread.
    size_t loopThreads = 1;
    size_t maxBody = 1 << 20;
    size_t maxHead = 16 * 1024;
    // A request head must arrive whole within headTimeout of its first byte,
    // its body within bodyTimeout; a connection waiting for its next request
    // is closed after idleTimeout. Each write of a reply gets writeTimeout.
    std::chrono::milliseconds headTimeout{10'000};
    std::chrono::milliseconds bodyTimeout{30'000};
    std::chrono::milliseconds idleTimeout{20'000};
    std::chrono::milliseconds writeTimeout{30'000};
    // A reply must keep an average pace of minReplyRate bytes a second after
    // its first replyFloor: a reader too slow for that is cut off.
    size_t minReplyRate = 64 * 1024;
    std::chrono::milliseconds replyFloor{10'000};
    // Requests in flight at a stop get this long to finish and answer.
    std::chrono::milliseconds stopGrace{10'000};
    size_t maxConnections = 4000;
    // Per client address: connections that have not yet sent a whole request
    // head (past the cap the oldest is closed, so slow heads cannot shut an
    // address out), and connections past their first request (503 beyond).
    size_t maxPendingPerAddress = 64;
    size_t maxPerAddress = 256;
    // Reverse proxies whose X-Forwarded-For names the client; their own
    // connections count only towards maxConnections.
    std::vector<std::string> trustedProxies;
    // PEM files; both empty for plain HTTP.
    std::string tlsCert, tlsKey;
    // Called with each request's line (method, path, status), escaped, without
    // its end of line.
    std::function<void(std::string_view)> log;
};

// Registers every route of the backend.
void installRoutes(Router &router, Store &store, const HttpOptions &options);

class HttpServer {
public:
    // Throws when the TLS certificate or key cannot be used.
    HttpServer(Store &store, HttpOptions options);
    ~HttpServer();
    HttpServer(const HttpServer &) = delete;
    HttpServer &operator=(const HttpServer &) = delete;

    // Binds and listens; port 0 picks a free port. Returns the port, or -1
    // when binding fails.
    int listen(const std::string &host, int port);
    // Serves on the calling thread until a stop has completed.
    void run();
    // From any thread: stops accepting, closes connections that wait for a
    // request, lets the requests in flight finish within the grace, then
    // makes run() return.
    void stop();

    struct Impl; // the event loop's state, inside http_server.cpp only

private:
    std::unique_ptr<Impl> impl_;
};

// The path as the request log shows it: control characters, bytes above
// 0x7e and the backslash written as \xHH, so one request stays one line.
std::string logEscape(std::string_view text);
// Writes text and an end of line to the file descriptor in one call, retried
// until whole, under a process-wide lock, so lines never mix or wait in a buffer.
void writeLogLine(int fd, std::string_view text);

} // namespace ovra::server
