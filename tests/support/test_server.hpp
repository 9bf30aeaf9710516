// ovra-server for tests and benchmarks, in one of two forms: an HttpServer over a
// Store on a thread of this process, or the ovra-server program as a child. Either
// takes a free loopback port, counts as started once /healthz answers 200, keeps its
// request log and stops when it goes. No Qt: GoogleTest, Qt Test and benchmarks share it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "http_server.hpp"
#include "store.hpp"

namespace ovra::testsupport {

struct Deadlines {
    // Until /healthz answers 200; a child seeds its demo company before it listens.
    std::chrono::milliseconds start{60'000};
    // A child's time to exit after SIGTERM before it gets SIGKILL.
    std::chrono::milliseconds stop{15'000};
};

// The ovra-server program of this build.
std::string serverProgram();

class TestServer {
public:
    // An HttpServer over `store` on 127.0.0.1, a free port, served on its own thread.
    // The request log is kept; the lines after the start also go to options.log when set.
    explicit TestServer(server::Store &store, server::HttpOptions options = {},
                        Deadlines deadlines = {});
    // The program run as `program args...` (args start with the command, "serve");
    // "--listen 127.0.0.1:0" is added unless args hold a --listen, and the port is
    // read from the line the program prints. Standard output and error go to the log.
    explicit TestServer(std::vector<std::string> args, Deadlines deadlines = {},
                        const std::string &program = serverProgram());
    ~TestServer();
    TestServer(const TestServer &) = delete;
    TestServer &operator=(const TestServer &) = delete;

    // Whether /healthz answered 200 before the start deadline.
    bool started() const { return started_; }
    // The port it listens on; -1 when it never did.
    int port() const { return port_; }
    // "http://127.0.0.1:PORT" ("https://" with TLS).
    std::string baseUrl() const;
    // A child's process id while it runs; -1 in-process or once it has exited.
    pid_t pid() const { return pid_; }
    // The request log in-process; everything a child wrote on standard output and error.
    std::string log() const;
    // Why it did not start, for a failure message (with the log).
    std::string failure() const;

    // In-process: stops as SIGTERM does and joins, returning 0. A child: SIGTERM, then
    // SIGKILL past the stop deadline; see stop(sig, deadline).
    int stop();
    // A child: sends `sig` and waits up to `deadline` for the exit. Returns the exit
    // status, -1 when a signal ended it, -2 when it had to be killed after the deadline.
    int stop(int sig, std::chrono::milliseconds deadline);
    // A child: SIGKILL at once, as a power cut would, and reaped. In-process: stop().
    void kill();

private:
    void waitHealthy(std::chrono::steady_clock::time_point until);
    bool reap(bool block, int *status);

    Deadlines deadlines_;
    bool started_ = false;
    bool tls_ = false;
    int port_ = -1;
    std::string why_;
    // In-process
    std::unique_ptr<server::HttpServer> server_;
    std::thread thread_;
    struct InProcessLog {
        std::mutex mutex;
        std::string lines;
        size_t count = 0;
        bool forward = false;
    };
    std::shared_ptr<InProcessLog> log_;
    // Child
    pid_t pid_ = -1;
    std::filesystem::path logFile_;
};

// A run of the program to its end (import, user passwd, a refused serve).
struct CommandResult {
    int code = -1; // exit status; -1 when it did not exit normally in time
    std::string out, err;
};
// Runs `program args...` with `input` on standard input; killed past `deadline`.
CommandResult runCommand(const std::vector<std::string> &args, const std::string &input = {},
                         std::chrono::milliseconds deadline = std::chrono::seconds(120),
                         const std::string &program = serverProgram());

} // namespace ovra::testsupport
