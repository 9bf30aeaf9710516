#include "http_server.hpp"

#include "gzip.hpp"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <list>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <unordered_map>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include "http_common.hpp"
#include "http_reading.hpp"

namespace ovra::server {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using asio::awaitable;
using asio::use_awaitable;

std::string logEscape(std::string_view text) {
    static const char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c >= 0x7f || c == '\\') {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += ch;
        }
    }
    return out;
}

void writeLogLine(int fd, std::string_view text) {
    static std::mutex mutex;
    std::string line(text);
    line += '\n';
    std::lock_guard lock(mutex);
    size_t done = 0;
    while (done < line.size()) {
        ssize_t n = ::write(fd, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return; // nowhere to log to: the request is not held up for it
        done += static_cast<size_t>(n);
    }
}

namespace {

// Runs work on a pool; the coroutine resumes on its own executor with the
// work's exception, if any. The event loop counts the job as pending work, so
// it does not stop while the job runs.
awaitable<void> runOn(asio::thread_pool &pool, std::function<void()> work) {
    auto ex = co_await asio::this_coro::executor;
    auto initiate = [&pool, ex](auto handler, std::function<void()> job) {
        asio::post(pool, [job = std::move(job), handler = std::move(handler),
                          guard = asio::make_work_guard(ex)]() mutable {
            std::exception_ptr error;
            try {
                // A job of another company ran here before: its clock is not this one's.
                setReplyZone(nullptr);
                job();
            } catch (...) {
                error = std::current_exception();
            }
            auto target = guard.get_executor();
            asio::post(target, [handler = std::move(handler), error]() mutable {
                std::move(handler)(error);
            });
        });
    };
    co_await asio::async_initiate<const asio::use_awaitable_t<>, void(std::exception_ptr)>(
        initiate, use_awaitable, std::move(work));
}

// Cores this process may run on (a container's CPU set, not the machine's),
// at most 8: each hash running takes 64 MiB.
size_t usableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    size_t n = sched_getaffinity(0, sizeof set, &set) == 0 ? static_cast<size_t>(CPU_COUNT(&set))
                                                           : std::thread::hardware_concurrency();
    return std::clamp<size_t>(n, 1, 8);
}

Response plainMessage(int status, const char *text, const char *retryAfter = "1") {
    Response res = toResponse(messageReply(status, text));
    if (status == 503) res.headers.emplace_back("Retry-After", retryAfter);
    return res;
}

const char *const kBusy = "Serveur occupé, réessayez dans un instant.";

// The last address of X-Forwarded-For: the one the trusted proxy itself appended.
std::optional<std::string> forwardedClient(std::string_view header) {
    auto comma = header.rfind(',');
    auto last = trimBlanks(comma == std::string_view::npos ? header : header.substr(comma + 1));
    boost::system::error_code ec;
    auto address = asio::ip::make_address(std::string(last), ec);
    if (ec) return std::nullopt;
    return address.to_string();
}

} // namespace

class SessionBase {
public:
    virtual ~SessionBase() = default;
    virtual void close() = 0;
    // Between requests, or inside a request's head or body: nothing owed to the client.
    virtual bool waiting() const = 0;

    // Kept by the server's per-address counts (see HttpServer::Impl).
    std::string address;
    bool counted = false;     // under the per-address caps: not from a trusted proxy
    bool established = false; // has sent a whole request head
    bool queued = false;      // in its address's list of connections without a head yet
    std::list<SessionBase *>::iterator place;
};

// The loop and what lives on it, destroyed as one (see ~Impl).
// Every handler runs on one strand, so the loop's state needs no locks however
// many threads run the loop.
struct EventLoop {
    explicit EventLoop(size_t threads)
        : ioc(static_cast<int>(std::max<size_t>(1, threads))), strand(asio::make_strand(ioc)),
          acceptor(strand), graceTimer(strand) {}
    asio::io_context ioc;
    asio::strand<asio::io_context::executor_type> strand;
    tcp::acceptor acceptor;
    asio::steady_timer graceTimer;
};

struct HttpServer::Impl : Context {
    Impl(Store &s, HttpOptions o)
        : store(s), options(std::move(o)), blockingPool(std::max<size_t>(1, options.threads)),
          hashPool(options.hashThreads ? options.hashThreads : usableCores()) {
        if (!options.tlsCert.empty()) {
            tls.emplace(asio::ssl::context::tls_server);
            tls->set_options(asio::ssl::context::default_workarounds |
                             asio::ssl::context::no_sslv2 | asio::ssl::context::no_sslv3 |
                             asio::ssl::context::no_tlsv1 | asio::ssl::context::no_tlsv1_1);
            boost::system::error_code ec;
            tls->use_certificate_chain_file(options.tlsCert, ec);
            if (!ec) tls->use_private_key_file(options.tlsKey, asio::ssl::context::pem, ec);
            if (ec) throw std::runtime_error("the TLS certificate or key cannot be used");
        }
        for (auto &text : options.trustedProxies) {
            boost::system::error_code ec;
            auto address = asio::ip::make_address(text, ec);
            if (ec) throw std::runtime_error("not an address: " + text);
            proxies.push_back(address);
        }
        router = std::make_unique<Router>();
        installRoutes(*router, store, options);
    }

    awaitable<void> blocking(std::function<void()> work) override {
        co_await runOn(blockingPool, std::move(work));
    }
    awaitable<void> hashing(std::function<void()> work) override {
        co_await runOn(hashPool, std::move(work));
    }
    awaitable<Reply> write(std::function<Reply(Db &)> job) override {
        auto ex = co_await asio::this_coro::executor;
        auto initiate = [this, ex](auto handler, std::function<Reply(Db &)> job) {
            auto shared = std::make_shared<decltype(handler)>(std::move(handler));
            store.submit(std::move(job), [shared, guard = asio::make_work_guard(ex)](
                                             Reply reply, const std::exception_ptr &error) {
                asio::post(guard.get_executor(),
                           [shared, reply = std::move(reply), error]() mutable {
                               std::move (*shared)(error, std::move(reply));
                           });
            });
        };
        co_return co_await asio::async_initiate<const asio::use_awaitable_t<>,
                                                void(std::exception_ptr, Reply)>(
            initiate, use_awaitable, std::move(job));
    }

    awaitable<Response> dispatch(Request &req) {
        const Handler *handler = router->find(req);
        if (!handler) co_return toResponse(notFound());
        std::string failure;
        bool busy = false;
        try {
            co_return co_await (*handler)(req, *this);
        } catch (const DbError &e) {
            // The database stayed locked past its wait (another process holds it).
            busy = e.isBusy();
            failure = e.what();
        } catch (const std::exception &e) {
            failure = e.what();
        } catch (...) {
            failure = "unknown";
        }
        // Method and path only: bodies and headers may carry secrets.
        writeLogLine(2,
                     "ovra-server: error on " + req.method + " " +
                         logEscape(std::string_view(req.target).substr(0, req.target.find('?'))) +
                         ": " + logEscape(failure));
        if (busy) {
            co_return plainMessage(503, "Serveur occupé, réessayez.", "2");
        }
        // "error" too: the dispatch call reads that member on a 500.
        Response res;
        res.status = 500;
        res.body =
            R"({"message":"Erreur interne du serveur.","error":"Erreur interne du serveur."})";
        co_return res;
    }

    // The path as the client wrote it, not decoded, so the log shows what came;
    // never the query, which may carry what a log must not keep.
    void logRequest(const std::string &method, const std::string &target, int status) {
        if (!options.log) return;
        std::string_view path(target);
        path = path.substr(0, path.find('?'));
        options.log(method + " " + logEscape(path) + " " + std::to_string(status));
    }

    bool trusted(const asio::ip::address &address) const {
        return std::find(proxies.begin(), proxies.end(), address) != proxies.end();
    }

    // A new connection under the caps. Past the address's share of connections
    // without a head, the oldest of them goes: a slow head waits longest.
    void admit(SessionBase *s) {
        sessions.insert(s);
        if (!s->counted) return;
        auto &load = perAddress[s->address];
        if (load.beforeHead.size() >= options.maxPendingPerAddress && !load.beforeHead.empty()) {
            SessionBase *oldest = load.beforeHead.front();
            load.beforeHead.pop_front();
            oldest->queued = false;
            oldest->close();
        }
        s->place = load.beforeHead.insert(load.beforeHead.end(), s);
        s->queued = true;
    }

    // A whole head arrived; false when the address already holds its share
    // of working connections.
    bool headArrived(SessionBase *s) {
        if (!s->counted || s->established) return true;
        auto &load = perAddress[s->address];
        if (s->queued) {
            load.beforeHead.erase(s->place);
            s->queued = false;
        }
        if (load.established >= options.maxPerAddress) return false;
        ++load.established;
        s->established = true;
        return true;
    }

    void sessionGone(SessionBase *s) {
        if (destroying) return; // sessions the loop still held, dropped with it
        sessions.erase(s);
        if (s->counted) {
            auto it = perAddress.find(s->address);
            if (it != perAddress.end()) {
                if (s->queued) it->second.beforeHead.erase(s->place);
                if (s->established) --it->second.established;
                if (it->second.beforeHead.empty() && it->second.established == 0)
                    perAddress.erase(it);
            }
        }
        if (stopping && sessions.empty()) graceTimer.cancel();
    }

    void refuse(tcp::socket socket);
    awaitable<void> refuseTls(tcp::socket socket);
    awaitable<void> acceptLoop();
    void beginStop();
    ~Impl() override {
        destroying = true;
        // Coroutine frames still held by the loop go with it, before the routes they call.
        loop.reset();
        router.reset();
    }

    struct AddressLoad {
        std::list<SessionBase *> beforeHead;
        size_t established = 0;
    };

    Store &store;
    HttpOptions options;
    std::vector<asio::ip::address> proxies;
    // Destroyed explicitly after the loop (see ~Impl).
    std::unique_ptr<Router> router;
    // Event loop state, touched on its thread only.
    std::set<SessionBase *> sessions;
    std::unordered_map<std::string, AddressLoad> perAddress;
    size_t tlsRefusals = 0;
    bool stopping = false;
    bool destroying = false;
    std::optional<EventLoop> loop{std::in_place, options.loopThreads};
    asio::io_context &ioc = loop->ioc;
    asio::strand<asio::io_context::executor_type> &strand = loop->strand;
    tcp::acceptor &acceptor = loop->acceptor;
    asio::steady_timer &graceTimer = loop->graceTimer;
    std::optional<asio::ssl::context> tls;
    asio::thread_pool blockingPool;
    asio::thread_pool hashPool;
};

namespace {

template <typename Stream> class Session : public SessionBase {
public:
    static constexpr bool kTls = !std::is_same_v<Stream, beast::tcp_stream>;

    Session(HttpServer::Impl &server, Stream stream, std::string peer, bool fromProxy)
        : server_(server), stream_(std::move(stream)) {
        address = std::move(peer);
        counted = !fromProxy;
        fromProxy_ = fromProxy;
        server_.admit(this);
    }
    ~Session() override { server_.sessionGone(this); }

    void close() override {
        boost::system::error_code ec;
        auto &socket = beast::get_lowest_layer(stream_).socket();
        socket.shutdown(tcp::socket::shutdown_both, ec);
        socket.close(ec);
    }
    // A body not yet whole counts too: no work has begun on it.
    bool waiting() const override { return state_ != State::Busy; }

    static awaitable<void> run(std::shared_ptr<Session> self) {
        try {
            co_await self->serve();
        } catch (...) {
            // deliberately empty: timeouts, resets, closes and any fault of this
            // connection end it alone.
        }
        self->close();
    }

private:
    enum class State { Waiting, Body, Busy };

    beast::tcp_stream &lowest() { return beast::get_lowest_layer(stream_); }

    // The reply's deadline: each write gets writeTimeout, and the reply as a
    // whole must keep the minimum average rate after its floor.
    void expiresForReply(size_t more) {
        auto &opt = server_.options;
        replyBytes_ += more;
        auto byRate =
            replyStart_ + opt.replyFloor +
            std::chrono::milliseconds(replyBytes_ * 1000 / std::max<size_t>(1, opt.minReplyRate));
        lowest().expires_at(std::min(byRate, std::chrono::steady_clock::now() + opt.writeTimeout));
    }

    // A refusal sent before the request was read whole, then the connection
    // is closed. What the client still sends is read and dropped for a short
    // while, in a fixed buffer, so that its reading the answer is not cut by a
    // reset.
    awaitable<void> refuseRequest(Response res, unsigned version, const std::string &method,
                                  const std::string &target) {
        http::response<http::string_body> out{static_cast<http::status>(res.status), version};
        out.set(http::field::content_type, res.contentType);
        for (auto &[k, v] : res.headers)
            out.set(k, v);
        out.body() = std::move(res.body);
        out.keep_alive(false);
        out.prepare_payload();
        lowest().expires_after(server_.options.writeTimeout);
        co_await http::async_write(stream_, out, use_awaitable);
        server_.logRequest(method, target, res.status);
        if constexpr (!kTls) {
            boost::system::error_code ec;
            lowest().socket().shutdown(tcp::socket::shutdown_send, ec);
            char sink[16 * 1024];
            size_t dropped = 0;
            lowest().expires_after(std::chrono::seconds(2));
            while (!ec && dropped < 4 * server_.options.maxBody && !server_.stopping) {
                dropped += co_await lowest().async_read_some(
                    asio::buffer(sink), asio::redirect_error(use_awaitable, ec));
            }
        }
    }

    awaitable<void> refuse(const Refusal &r, unsigned version, const std::string &method,
                           const std::string &target) {
        co_await refuseRequest(plainMessage(r.status, r.message), version, method, target);
    }

    // JSON and text above a small size go gzipped to a client that accepts it; a
    // streamed list is compressed part by part as it is read. Only reads: a write's
    // reply is small, and a client must see it cut when the connection drops inside
    // it (Qt takes a gzip body cut short for a whole one), to send the write again.
    static void compressFor(const Request &req, Response &res) {
        constexpr size_t kSmallest = 1024;
        if (req.method != "GET" || res.status == 204 || res.status == 304) return;
        const bool text = res.contentType.rfind("application/json", 0) == 0 ||
                          res.contentType.rfind("text/", 0) == 0;
        if (!text || (!res.stream && res.body.size() < kSmallest)) return;
        for (const auto &[k, v] : res.headers)
            if (beast::iequals(k, "Content-Encoding")) return;
        res.headers.emplace_back("Vary", "Accept-Encoding");
        if (!acceptsGzip(req.header("accept-encoding"))) return;
        res.headers.emplace_back("Content-Encoding", "gzip");
        if (!res.stream) {
            res.body = gzip(res.body);
            return;
        }
        auto z = std::make_shared<GzipStream>();
        res.stream = [z, plain = std::move(res.stream), raw = std::string()](std::string &part) mutable {
            raw.clear();
            const bool more = plain(raw);
            z->write(raw, part, !more);
            return more;
        };
    }

    awaitable<void> writeReply(const Request &req, Response &res, unsigned version,
                               bool keepAlive) {
        bool head = req.method == "HEAD";
        replyStart_ = std::chrono::steady_clock::now();
        replyBytes_ = 0;
        compressFor(req, res);
        if (!res.stream) {
            if (head) {
                http::response<http::empty_body> out{static_cast<http::status>(res.status),
                                                     version};
                out.set(http::field::content_type, res.contentType);
                for (auto &[k, v] : res.headers)
                    out.set(k, v);
                out.keep_alive(keepAlive);
                out.content_length(res.body.size());
                http::response_serializer<http::empty_body> sr{out};
                expiresForReply(0);
                co_await http::async_write_header(stream_, sr, use_awaitable);
                co_return;
            }
            http::response<http::string_body> out{static_cast<http::status>(res.status), version};
            out.set(http::field::content_type, res.contentType);
            for (auto &[k, v] : res.headers)
                out.set(k, v);
            out.body() = std::move(res.body);
            out.keep_alive(keepAlive);
            out.prepare_payload();
            expiresForReply(out.body().size());
            co_await http::async_write(stream_, out, use_awaitable);
            co_return;
        }
        http::response<http::empty_body> out{static_cast<http::status>(res.status), version};
        out.set(http::field::content_type, res.contentType);
        for (auto &[k, v] : res.headers)
            out.set(k, v);
        out.keep_alive(keepAlive);
        out.chunked(true);
        http::response_serializer<http::empty_body> sr{out};
        expiresForReply(0);
        co_await http::async_write_header(stream_, sr, use_awaitable);
        if (head) co_return;
        std::string part;
        for (;;) {
            bool more = false;
            part.clear();
            // A failure here cuts the reply short: too late for an error status.
            co_await server_.blocking([&] {
                try {
                    more = res.stream(part);
                } catch (const std::exception &e) {
                    writeLogLine(2, "ovra-server: " + logEscape(req.path) +
                                        " stopped: " + logEscape(e.what()));
                    throw;
                }
            });
            if (!part.empty()) {
                expiresForReply(part.size());
                co_await asio::async_write(stream_, http::make_chunk(asio::buffer(part)),
                                           use_awaitable);
            }
            if (!more) break;
        }
        expiresForReply(0);
        co_await asio::async_write(stream_, http::make_chunk_last(), use_awaitable);
    }

    awaitable<void> serve() {
        auto &opt = server_.options;
        const ReadLimits limits{opt.maxHead, opt.maxBody};
        if constexpr (kTls) {
            lowest().expires_after(opt.headTimeout);
            co_await stream_.async_handshake(asio::ssl::stream_base::server, use_awaitable);
        }
        // Bounded: a head, or a chunk line and trailer part, must fit in it.
        beast::flat_buffer buffer(readBufferLimit(limits));
        for (;;) {
            state_ = State::Waiting;
            if (server_.stopping) co_return;
            if (buffer.size() == 0) {
                // Waiting for the next request costs a timer, not a thread.
                lowest().expires_after(opt.idleTimeout);
                std::size_t n =
                    co_await stream_.async_read_some(buffer.prepare(4096), use_awaitable);
                buffer.commit(n);
            }
            RequestParser parser;
            limitParser(parser, limits);
            lowest().expires_after(opt.headTimeout);
            boost::system::error_code ec;
            co_await http::async_read_header(stream_, buffer, parser,
                                             asio::redirect_error(use_awaitable, ec));
            if (ec) {
                // Limits and malformed heads get an answer; timeouts and resets do not.
                if (auto r = refusalForReadError(ec)) co_await refuse(*r, 11, "-", "-");
                co_return;
            }
            auto &head = parser.get();
            const unsigned version = head.version();

            Request req;
            req.clientAddress = address;
            auto refusal = checkHead(head, req);
            if (refusal) {
                co_await refuse(*refusal, version, req.method, req.target);
                co_return;
            }
            if (fromProxy_)
                if (auto client = forwardedClient(head["X-Forwarded-For"]))
                    req.clientAddress = *client;
            if (!server_.headArrived(this)) {
                co_await refuse(Refusal{503, kBusy}, version, req.method, req.target);
                co_return;
            }
            if (!parser.is_done()) {
                if (beast::iequals(head[http::field::expect], "100-continue")) {
                    http::response<http::empty_body> go{http::status::continue_, version};
                    lowest().expires_after(opt.writeTimeout);
                    co_await http::async_write(stream_, go, use_awaitable);
                }
                state_ = State::Body;
                const size_t fieldsInHead = fieldCount(head);
                lowest().expires_after(opt.bodyTimeout);
                co_await http::async_read(stream_, buffer, parser,
                                          asio::redirect_error(use_awaitable, ec));
                if (ec) {
                    if (auto r = refusalForReadError(ec))
                        co_await refuse(*r, version, req.method, req.target);
                    co_return;
                }
                if (auto r = checkTrailers(fieldsInHead, parser.get())) {
                    co_await refuse(*r, version, req.method, req.target);
                    co_return;
                }
            }
            state_ = State::Busy;
            lowest().expires_never();
            bool keepAlive = parser.keep_alive();
            auto message = parser.release();
            for (auto &field : message)
                req.headers.emplace_back(std::string(field.name_string()),
                                         std::string(field.value()));
            req.body = std::move(message.body());

            Response res = co_await server_.dispatch(req);
            keepAlive = keepAlive && !server_.stopping;
            int status = res.status;
            co_await writeReply(req, res, version, keepAlive);
            server_.logRequest(req.method, req.target, status);
            if (!keepAlive) {
                if constexpr (!kTls) {
                    boost::system::error_code ignored;
                    lowest().socket().shutdown(tcp::socket::shutdown_send, ignored);
                }
                co_return;
            }
        }
    }

    HttpServer::Impl &server_;
    Stream stream_;
    bool fromProxy_ = false;
    State state_ = State::Waiting;
    std::chrono::steady_clock::time_point replyStart_;
    size_t replyBytes_ = 0;
};

const std::string &busyReply() {
    static const std::string reply = [] {
        std::string body = messageReply(503, kBusy).body;
        return "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json; "
               "charset=utf-8\r\nRetry-After: 1\r\nConnection: close\r\nContent-Length: " +
               std::to_string(body.size()) + "\r\n\r\n" + body;
    }();
    return reply;
}

} // namespace

void HttpServer::Impl::refuse(tcp::socket socket) {
    // Over the total cap: a short answer when it fits in the send buffer, never a wait.
    boost::system::error_code ec;
    socket.non_blocking(true, ec);
    socket.write_some(asio::buffer(busyReply()), ec);
    socket.shutdown(tcp::socket::shutdown_send, ec);
    socket.close(ec);
}

awaitable<void> HttpServer::Impl::refuseTls(tcp::socket socket) {
    // The same answer behind a handshake, bounded in time and in number.
    ++tlsRefusals;
    try {
        beast::ssl_stream<beast::tcp_stream> stream(beast::tcp_stream(std::move(socket)), *tls);
        beast::get_lowest_layer(stream).expires_after(std::chrono::seconds(2));
        co_await stream.async_handshake(asio::ssl::stream_base::server, use_awaitable);
        co_await asio::async_write(stream, asio::buffer(busyReply()), use_awaitable);
        boost::system::error_code ec;
        co_await stream.async_shutdown(asio::redirect_error(use_awaitable, ec));
    } catch (...) {
        // deliberately empty: a refused client that fails its handshake is gone anyway
    }
    if (!destroying) --tlsRefusals;
}

awaitable<void> HttpServer::Impl::acceptLoop() {
    for (;;) {
        boost::system::error_code ec;
        tcp::socket socket =
            co_await acceptor.async_accept(asio::redirect_error(use_awaitable, ec));
        if (stopping || ec == asio::error::operation_aborted) co_return;
        if (ec) {
            // Out of descriptors or a connection reset before it was taken:
            // wait a moment rather than spin.
            asio::steady_timer pause(strand, std::chrono::milliseconds(50));
            co_await pause.async_wait(asio::redirect_error(use_awaitable, ec));
            continue;
        }
        auto remote = socket.remote_endpoint(ec);
        if (ec) continue;
        if (sessions.size() >= options.maxConnections) {
            if (tls && tlsRefusals < 32)
                asio::co_spawn(strand, refuseTls(std::move(socket)), asio::detached);
            else
                refuse(std::move(socket));
            continue;
        }
        bool fromProxy = trusted(remote.address());
        std::string address = remote.address().to_string();
        socket.set_option(tcp::no_delay(true), ec);
        if (tls) {
            using S = Session<beast::ssl_stream<beast::tcp_stream>>;
            auto s = std::make_shared<S>(
                *this,
                beast::ssl_stream<beast::tcp_stream>(beast::tcp_stream(std::move(socket)), *tls),
                std::move(address), fromProxy);
            asio::co_spawn(strand, S::run(s), asio::detached);
        } else {
            using S = Session<beast::tcp_stream>;
            auto s = std::make_shared<S>(*this, beast::tcp_stream(std::move(socket)),
                                         std::move(address), fromProxy);
            asio::co_spawn(strand, S::run(s), asio::detached);
        }
    }
}

void HttpServer::Impl::beginStop() {
    if (stopping) return;
    stopping = true;
    boost::system::error_code ec;
    acceptor.close(ec);
    // Copies: closing may end a session, which leaves the set.
    std::vector<SessionBase *> all(sessions.begin(), sessions.end());
    for (auto *s : all)
        if (s->waiting()) s->close();
    if (sessions.empty()) return;
    graceTimer.expires_after(options.stopGrace);
    graceTimer.async_wait([this](boost::system::error_code) {
        std::vector<SessionBase *> left(sessions.begin(), sessions.end());
        for (auto *s : left)
            s->close();
    });
}

HttpServer::HttpServer(Store &store, HttpOptions options)
    : impl_(std::make_unique<Impl>(store, std::move(options))) {}

HttpServer::~HttpServer() {
    impl_->blockingPool.join();
    impl_->hashPool.join();
}

int HttpServer::listen(const std::string &host, int port) {
    boost::system::error_code ec;
    auto address = asio::ip::make_address(host == "localhost" ? "127.0.0.1" : host, ec);
    if (ec) {
        tcp::resolver resolver(impl_->ioc);
        auto results = resolver.resolve(host, std::to_string(port), ec);
        if (ec || results.empty()) return -1;
        address = results.begin()->endpoint().address();
    }
    tcp::endpoint endpoint(address, static_cast<unsigned short>(port));
    auto &acceptor = impl_->acceptor;
    acceptor.open(endpoint.protocol(), ec);
    if (ec) return -1;
    acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    acceptor.bind(endpoint, ec);
    if (ec) return -1;
    // A deep queue: bursts of clients wait in the kernel, not in refusals.
    acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) return -1;
    asio::co_spawn(impl_->strand, impl_->acceptLoop(), asio::detached);
    return acceptor.local_endpoint().port();
}

void HttpServer::run() {
    auto serve = [&ioc = impl_->ioc] {
        // A fault escaping a connection's handlers ends up here: the loop goes
        // on for every other connection.
        for (;;) {
            try {
                ioc.run();
                return;
            } catch (const std::exception &e) {
                writeLogLine(2,
                             std::string("ovra-server: connection fault: ") + logEscape(e.what()));
            } catch (...) {
                writeLogLine(2, "ovra-server: connection fault");
            }
        }
    };
    std::vector<std::thread> others;
    for (size_t i = 1; i < impl_->options.loopThreads; ++i)
        others.emplace_back(serve);
    serve();
    for (auto &t : others)
        t.join();
}

void HttpServer::stop() {
    asio::post(impl_->strand, [impl = impl_.get()] { impl->beginStop(); });
}

} // namespace ovra::server
