/*
 * Gives tests a running ovra-server, either inside the process on its own thread or as a child
 * program whose log file reveals the port it took. Both ways then poll /healthz until it answers
 * 200 or the start deadline passes, and a start that fails this way leaves its reason in why_ for
 * failure() to report. Stopping joins the thread or signals and reaps the child. runCommand uses
 * the same spawning for a program that is expected to finish by itself.
 */
#include "test_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <stdexcept>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>

namespace ovra::testsupport {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

// Short enough that a start or a stop is seen soon after it happens.
constexpr milliseconds kPollStep{10};

// A file that cannot be opened gives an empty string. A log still being written gives what it
// holds so far.
std::string slurp(const std::filesystem::path &p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::filesystem::path tempFile(const std::string &stem) {
    // The lock guards the shared generator. The process id and a random number keep names apart
    // between test programs running side by side.
    static std::mutex m;
    static std::mt19937_64 rng{std::random_device{}()};
    std::lock_guard lock(m);
    return std::filesystem::temp_directory_path() /
           (stem + "-" + std::to_string(::getpid()) + "-" + std::to_string(rng()));
}

int openFile(const std::filesystem::path &p, int flags) {
    // Close-on-exec keeps this descriptor out of children. The copies that spawn makes with dup2
    // do not inherit the flag, so they survive execv.
    return ::open(p.c_str(), flags | O_CLOEXEC, 0600);
}

// Never negative, because poll takes a negative timeout as no limit.
milliseconds left(Clock::time_point until) {
    return std::max(milliseconds{0},
                    std::chrono::duration_cast<milliseconds>(until - Clock::now()));
}

// Forks and executes `program args...` with the three standard descriptors given; the
// child leaves the parent's signal mask and ignored SIGPIPE behind, as a shell would.
pid_t spawn(const std::string &program, const std::vector<std::string> &args, int in, int out,
            int err) {
    // Built before the fork: in a process with threads, the child may find the allocator's lock
    // held by a thread it does not have.
    std::vector<char *> argv{const_cast<char *>(program.c_str())};
    for (auto &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        signal(SIGPIPE, SIG_DFL);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        execv(program.c_str(), argv.data());
        // Reached only when execv fails. 127 is the shell's code for a command not found, and
        // _exit skips the parent's exit handlers and buffered output.
        _exit(127);
    }
    return pid;
}

// The status of GET /healthz over plain HTTP, read until the server closes; 0 without a
// whole status line.
int healthzPlain(int port, milliseconds timeout) {
    // One deadline covers the reading as a whole, so each poll below waits only for what is left
    // of it.
    auto until = Clock::now() + timeout;
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
    std::string reply;
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0) {
        const std::string ask =
            "GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
        // MSG_NOSIGNAL turns a connection the server has already closed into an error instead of a
        // SIGPIPE that would end the test.
        if (::send(fd, ask.data(), ask.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(ask.size())) {
            char buf[1024];
            // Until the server closes, so the probe no longer counts among its connections.
            for (;;) {
                pollfd p{fd, POLLIN, 0};
                if (::poll(&p, 1, static_cast<int>(left(until).count())) <= 0) break;
                ssize_t n = ::recv(fd, buf, sizeof buf, 0);
                if (n <= 0) break;
                reply.append(buf, static_cast<size_t>(n));
            }
        }
    }
    ::close(fd);
    if (reply.rfind("HTTP/1.", 0) != 0 || reply.find("\r\n") == std::string::npos) return 0;
    // In "HTTP/1.1 200 OK" the code starts after 9 characters, so this gives 200.
    return std::atoi(reply.c_str() + 9);
}

// The same over TLS, the certificate unchecked (a test certificate).
int healthzTls(int port, milliseconds timeout) {
    namespace asio = boost::asio;
    asio::io_context ioc;
    asio::ssl::context ctx(asio::ssl::context::tls_client);
    ctx.set_verify_mode(asio::ssl::verify_none);
    asio::ssl::stream<asio::ip::tcp::socket> stream(ioc, ctx);
    const std::string ask = "GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    std::string reply;
    asio::ip::tcp::endpoint at{asio::ip::make_address("127.0.0.1"),
                               static_cast<unsigned short>(port)};
    // Each step starts the next from its handler, so the single run_for below bounds connection,
    // handshake and exchange together. An error starts nothing further, and the loop runs out of
    // work early.
    stream.next_layer().async_connect(at, [&](boost::system::error_code ec) {
        if (ec) return;
        stream.async_handshake(asio::ssl::stream_base::client, [&](boost::system::error_code ec) {
            if (ec) return;
            asio::async_write(stream, asio::buffer(ask), [&](boost::system::error_code ec, size_t) {
                if (ec) return;
                // Reads until the stream ends, which is reported as an error. The error is ignored
                // and the text received is judged instead.
                asio::async_read(stream, asio::dynamic_buffer(reply),
                                 [](boost::system::error_code, size_t) {});
            });
        });
    });
    ioc.run_for(timeout);
    if (reply.rfind("HTTP/1.", 0) != 0) return 0;
    return std::atoi(reply.c_str() + 9);
}

} // namespace

// The build may set the path. The bare name is otherwise resolved from the current directory,
// since execv does not search PATH.
std::string serverProgram() {
#ifdef OVRA_SERVER_PROGRAM
    return OVRA_SERVER_PROGRAM;
#else
    return "ovra-server";
#endif
}

TestServer::TestServer(server::Store &store, server::HttpOptions options, Deadlines deadlines)
    : deadlines_(deadlines), log_(std::make_shared<InProcessLog>()) {
    auto until = Clock::now() + deadlines_.start;
    // Must be read here, because the options are moved into the server further down.
    tls_ = !options.tlsCert.empty();
    // Shared, as a late line may come from the server's threads. The caller's own log
    // sees the test's requests only, not the start's health checks.
    options.log = [log = log_, next = std::move(options.log)](std::string_view line) {
        bool forward = false;
        {
            std::lock_guard lock(log->mutex);
            log->lines.append(line);
            log->lines.push_back('\n');
            ++log->count;
            forward = log->forward;
        }
        // Called after the lock is released, so a caller's log function may itself call log()
        // without blocking on the same mutex.
        if (forward && next) next(line);
    };
    server_ = std::make_unique<server::HttpServer>(store, std::move(options));
    port_ = server_->listen("127.0.0.1", 0);
    if (port_ <= 0) {
        port_ = -1;
        why_ = "cannot listen on 127.0.0.1";
        return;
    }
    // run() occupies this thread until stop() is called on the server.
    thread_ = std::thread([this] { server_->run(); });
    waitHealthy(until);
    if (!started_) return;
    // The health check that answered is logged after its reply: once its line is in,
    // the lines that follow are the caller's.
    for (;;) {
        {
            std::lock_guard lock(log_->mutex);
            // The deadline also ends the wait, so a missing log line cannot hang the constructor.
            if (log_->count > 0 || Clock::now() >= until) {
                log_->forward = true;
                break;
            }
        }
        std::this_thread::sleep_for(milliseconds{1});
    }
}

TestServer::TestServer(std::vector<std::string> args, Deadlines deadlines, const std::string &program)
    : deadlines_(deadlines) {
    auto until = Clock::now() + deadlines_.start;
    bool listens = false;
    for (auto &a : args)
        listens = listens || a == "--listen";
    // Port 0 lets the system choose a free port, so tests can run in parallel. An address given by
    // the caller is kept.
    if (!listens) args.insert(args.end(), {"--listen", "127.0.0.1:0"});
    logFile_ = tempFile("ovra-server-log");
    int out = openFile(logFile_, O_WRONLY | O_CREAT | O_TRUNC);
    int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (out < 0 || in < 0) {
        why_ = "cannot open the log file " + logFile_.string();
        if (out >= 0) ::close(out);
        if (in >= 0) ::close(in);
        return;
    }
    // The log file takes both standard output and standard error. The parent closes its own
    // descriptors afterwards, as the child has its copies.
    pid_ = spawn(program, args, in, out, out);
    ::close(out);
    ::close(in);
    if (pid_ < 0) {
        why_ = "cannot fork";
        return;
    }
    // With port 0 the program names the port it took, once its data is ready.
    static const std::regex listening(R"(listening on (https?)://[^\s:]+:(\d+)\n)");
    std::smatch m;
    for (;;) {
        // The log is read again in full each time. The newline at the end of the pattern keeps a
        // half-written port from matching, such as 80 of 8080.
        std::string text = slurp(logFile_);
        if (std::regex_search(text, m, listening)) {
            tls_ = m[1] == "https";
            port_ = std::stoi(m[2]);
            break;
        }
        int status = 0;
        // A child that has ended will never print its port, so this fails at once without waiting
        // for the deadline.
        if (reap(false, &status)) {
            why_ = "ovra-server exited before listening";
            return;
        }
        if (Clock::now() >= until) {
            why_ = "ovra-server did not say where it listens in time";
            return;
        }
        std::this_thread::sleep_for(kPollStep);
    }
    waitHealthy(until);
}

TestServer::~TestServer() {
    // Stops the server before its log file is removed. The error_code form of remove reports
    // failure without throwing, which a destructor must not do.
    stop();
    if (!logFile_.empty()) {
        std::error_code ec;
        std::filesystem::remove(logFile_, ec);
    }
}

void TestServer::waitHealthy(Clock::time_point until) {
    for (;;) {
        // A single probe gets at most 5 seconds, or less near the deadline: with 2 seconds left it
        // gets 2.
        auto probe = std::min(left(until), milliseconds{5'000});
        int status = tls_ ? healthzTls(port_, probe) : healthzPlain(port_, probe);
        if (status == 200) {
            started_ = true;
            return;
        }
        if (pid_ > 0 && reap(false, nullptr)) {
            why_ = "ovra-server exited before /healthz answered";
            return;
        }
        // Tested after the probe, so at least one is made even if the deadline has already passed.
        if (Clock::now() >= until) {
            why_ =
                "/healthz did not answer 200 in time (last status " + std::to_string(status) + ")";
            return;
        }
        std::this_thread::sleep_for(kPollStep);
    }
}

// True means there is no child left to wait for. Once collected, pid_ becomes -1, so a later
// signal cannot reach an unrelated process that was given the same id. If the child was collected
// earlier, status is left untouched.
bool TestServer::reap(bool block, int *status) {
    if (pid_ <= 0) return true;
    int s = 0;
    pid_t r = ::waitpid(pid_, &s, block ? 0 : WNOHANG);
    if (r != pid_) return false;
    pid_ = -1;
    if (status) *status = s;
    return true;
}

std::string TestServer::baseUrl() const {
    return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

std::string TestServer::log() const {
    if (log_) {
        std::lock_guard lock(log_->mutex);
        return log_->lines;
    }
    return logFile_.empty() ? std::string() : slurp(logFile_);
}

std::string TestServer::failure() const {
    return why_ + "\n" + log();
}

int TestServer::stop() {
    if (server_) {
        if (thread_.joinable()) {
            // stop() makes run() return, and only then can the join finish. A second call finds
            // nothing to join and gives 0 again.
            server_->stop();
            thread_.join();
        }
        return 0;
    }
    return stop(SIGTERM, deadlines_.stop);
}

// Gives the program's exit code, -1 if there was no child or a signal ended it, and -2 if it
// outlived the deadline and was killed. In-process servers ignore both arguments.
int TestServer::stop(int sig, milliseconds deadline) {
    if (server_) return stop();
    if (pid_ <= 0) return -1;
    ::kill(pid_, sig);
    auto until = Clock::now() + deadline;
    int status = 0;
    while (!reap(false, &status)) {
        if (Clock::now() >= until) {
            kill();
            return -2;
        }
        std::this_thread::sleep_for(kPollStep);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void TestServer::kill() {
    if (server_) {
        stop();
        return;
    }
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    // The blocking wait is bounded in practice, as a process cannot catch or ignore SIGKILL. It
    // also leaves no zombie behind.
    reap(true, nullptr);
}

// Standard input and both outputs go through temporary files, so a large output cannot fill a pipe
// and block the program while this function is waiting for it.
CommandResult runCommand(const std::vector<std::string> &args, const std::string &input,
                         milliseconds deadline, const std::string &program) {
    CommandResult result;
    auto inPath = tempFile("ovra-command-in"), outPath = tempFile("ovra-command-out"),
         errPath = tempFile("ovra-command-err");
    // The temporary stream closes at the end of the statement, so the input is written out before
    // it is opened for reading.
    std::ofstream(inPath, std::ios::binary) << input;
    int in = openFile(inPath, O_RDONLY);
    int out = openFile(outPath, O_WRONLY | O_CREAT | O_TRUNC);
    int err = openFile(errPath, O_WRONLY | O_CREAT | O_TRUNC);
    if (in >= 0 && out >= 0 && err >= 0) {
        pid_t pid = spawn(program, args, in, out, err);
        auto until = Clock::now() + deadline;
        int status = 0;
        // If the fork failed the loop is skipped, and the result keeps its default code. The same
        // holds for a program ended by a signal.
        for (pid_t r = 0; pid > 0;) {
            r = ::waitpid(pid, &status, WNOHANG);
            if (r == pid) {
                if (WIFEXITED(status)) result.code = WEXITSTATUS(status);
                break;
            }
            if (Clock::now() >= until) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
                // Set before the captured error text is appended below, so the note comes first.
                result.err = "killed after the deadline\n";
                break;
            }
            std::this_thread::sleep_for(kPollStep);
        }
    }
    for (int fd : {in, out, err})
        if (fd >= 0) ::close(fd);
    result.out = slurp(outPath);
    result.err += slurp(errPath);
    std::error_code ec;
    for (auto &p : {inPath, outPath, errPath})
        std::filesystem::remove(p, ec);
    return result;
}

} // namespace ovra::testsupport
