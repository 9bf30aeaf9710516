#include "http_server.hpp"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <iostream>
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
    co_await asio::async_initiate<const asio::use_awaitable_t<>, void(std::exception_ptr)>(
        [&pool, ex](auto handler, std::function<void()> job) {
            asio::post(pool, [job = std::move(job), handler = std::move(handler),
                              guard = asio::make_work_guard(ex)]() mutable {
                std::exception_ptr error;
                try {
                    job();
                } catch (...) {
                    error = std::current_exception();
                }
                auto target = guard.get_executor();
                asio::post(target, [handler = std::move(handler), error]() mutable {
                    std::move(handler)(error);
                });
            });
        },
        use_awaitable, std::move(work));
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

Response plainMessage(int status, const char *text) {
    return toResponse(messageReply(status, text));
}

bool onlyChunked(std::string_view te) {
    // Transfer codings other than chunked (gzip, deflate...) are refused.
    size_t at = 0;
    while (at < te.size()) {
        size_t comma = te.find(',', at);
        if (comma == std::string_view::npos) comma = te.size();
        auto token = te.substr(at, comma - at);
        while (!token.empty() && (token.front() == ' ' || token.front() == '\t'))
            token.remove_prefix(1);
        while (!token.empty() && (token.back() == ' ' || token.back() == '\t'))
            token.remove_suffix(1);
        if (!token.empty() && !beast::iequals(token, "chunked")) return false;
        at = comma + 1;
    }
    return true;
}

} // namespace

class SessionBase {
public:
    virtual ~SessionBase() = default;
    virtual void close() = 0;
    // Between requests or inside a request head: nothing owed to the client.
    virtual bool waiting() const = 0;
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
        installRoutes(router, store, options);
    }

    awaitable<void> blocking(std::function<void()> work) override {
        co_await runOn(blockingPool, std::move(work));
    }
    awaitable<void> hashing(std::function<void()> work) override {
        co_await runOn(hashPool, std::move(work));
    }
    awaitable<Reply> write(std::function<Reply(Db &)> job) override {
        auto ex = co_await asio::this_coro::executor;
        co_return co_await asio::async_initiate<const asio::use_awaitable_t<>,
                                                void(std::exception_ptr, Reply)>(
            [this, ex](auto handler, std::function<Reply(Db &)> job) {
                auto shared = std::make_shared<decltype(handler)>(std::move(handler));
                store.submit(std::move(job), [shared, guard = asio::make_work_guard(ex)](
                                                 Reply reply, std::exception_ptr error) {
                    asio::post(guard.get_executor(),
                               [shared, reply = std::move(reply), error]() mutable {
                                   std::move (*shared)(error, std::move(reply));
                               });
                });
            },
            use_awaitable, std::move(job));
    }

    awaitable<Response> dispatch(Request &req) {
        const Handler *handler = router.find(req);
        if (!handler) co_return toResponse(notFound());
        std::string failure;
        try {
            co_return co_await (*handler)(req, *this);
        } catch (const std::exception &e) {
            failure = e.what();
        } catch (...) {
            failure = "unknown";
        }
        // Method and path only: bodies and headers may carry secrets.
        writeLogLine(2, "ovra-server: error on " + req.method + " " + logEscape(req.path) + ": " +
                            logEscape(failure));
        // "error" too: the dispatch call reads that member on a 500.
        Response res;
        res.status = 500;
        res.body =
            R"({"message":"Erreur interne du serveur.","error":"Erreur interne du serveur."})";
        co_return res;
    }

    void logRequest(const std::string &method, const std::string &path, int status) {
        if (options.log) options.log(method + " " + logEscape(path) + " " + std::to_string(status));
    }

    void refuse(tcp::socket socket) {
        // Over the caps: a short answer when it fits in the send buffer, never a wait.
        if (!tls) {
            static const std::string busy = [] {
                std::string body =
                    messageReply(503, "Serveur occupé, réessayez dans un instant.").body;
                return "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json; "
                       "charset=utf-8\r\nConnection: close\r\nContent-Length: " +
                       std::to_string(body.size()) + "\r\n\r\n" + body;
            }();
            boost::system::error_code ec;
            socket.non_blocking(true, ec);
            socket.write_some(asio::buffer(busy), ec);
            socket.shutdown(tcp::socket::shutdown_send, ec);
        }
        boost::system::error_code ec;
        socket.close(ec);
    }

    awaitable<void> acceptLoop();
    void beginStop();
    ~Impl() override { destroying = true; }

    void sessionGone(SessionBase *s, const std::string &address) {
        if (destroying) return; // sessions the loop still held, dropped with it
        sessions.erase(s);
        auto it = perAddress.find(address);
        if (it != perAddress.end() && --it->second == 0) perAddress.erase(it);
        if (stopping && sessions.empty()) graceTimer.cancel();
    }

    Store &store;
    HttpOptions options;
    Router router;
    // Event loop state, touched on its thread only; declared before the
    // loop so that sessions still alive when it goes can deregister.
    std::set<SessionBase *> sessions;
    std::unordered_map<std::string, size_t> perAddress;
    bool stopping = false;
    bool destroying = false;
    asio::io_context ioc{1};
    tcp::acceptor acceptor{ioc};
    asio::steady_timer graceTimer{ioc};
    std::optional<asio::ssl::context> tls;
    asio::thread_pool blockingPool;
    asio::thread_pool hashPool;
};

namespace {

template <typename Stream> class Session : public SessionBase {
public:
    static constexpr bool kTls = !std::is_same_v<Stream, beast::tcp_stream>;

    Session(HttpServer::Impl &server, Stream stream, std::string address)
        : server_(server), stream_(std::move(stream)), address_(std::move(address)) {
        server_.sessions.insert(this);
        ++server_.perAddress[address_];
    }
    ~Session() override { server_.sessionGone(this, address_); }

    void close() override {
        boost::system::error_code ec;
        auto &socket = beast::get_lowest_layer(stream_).socket();
        socket.shutdown(tcp::socket::shutdown_both, ec);
        socket.close(ec);
    }
    bool waiting() const override { return state_ == State::Waiting; }

    static awaitable<void> run(std::shared_ptr<Session> self) {
        try {
            co_await self->serve();
        } catch (const std::exception &) {
            // Timeouts, resets and closes all end the connection the same way.
        }
        self->close();
    }

private:
    enum class State { Waiting, Body, Busy };

    beast::tcp_stream &lowest() { return beast::get_lowest_layer(stream_); }

    // A refusal sent before the request was read whole, then the connection
    // is closed. What the client still sends is read and dropped for a short
    // while, in a fixed buffer, so that its reading the answer is not cut by a
    // reset.
    awaitable<void> refuseRequest(Response res, unsigned version, const std::string &method,
                                  const std::string &path) {
        http::response<http::string_body> out{static_cast<http::status>(res.status), version};
        out.set(http::field::content_type, res.contentType);
        out.body() = std::move(res.body);
        out.keep_alive(false);
        out.prepare_payload();
        lowest().expires_after(server_.options.writeTimeout);
        co_await http::async_write(stream_, out, use_awaitable);
        server_.logRequest(method, path, res.status);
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

    awaitable<void> writeReply(const Request &req, Response &res, unsigned version,
                               bool keepAlive) {
        auto &opt = server_.options;
        bool head = req.method == "HEAD";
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
                lowest().expires_after(opt.writeTimeout);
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
            lowest().expires_after(opt.writeTimeout);
            co_await http::async_write(stream_, out, use_awaitable);
            co_return;
        }
        http::response<http::empty_body> out{static_cast<http::status>(res.status), version};
        out.set(http::field::content_type, res.contentType);
        out.keep_alive(keepAlive);
        out.chunked(true);
        http::response_serializer<http::empty_body> sr{out};
        lowest().expires_after(opt.writeTimeout);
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
                lowest().expires_after(opt.writeTimeout);
                co_await asio::async_write(stream_, http::make_chunk(asio::buffer(part)),
                                           use_awaitable);
            }
            if (!more) break;
        }
        lowest().expires_after(opt.writeTimeout);
        co_await asio::async_write(stream_, http::make_chunk_last(), use_awaitable);
    }

    awaitable<void> serve() {
        auto &opt = server_.options;
        if constexpr (kTls) {
            lowest().expires_after(opt.headTimeout);
            co_await stream_.async_handshake(asio::ssl::stream_base::server, use_awaitable);
        }
        beast::flat_buffer buffer;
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
            http::request_parser<http::string_body> parser;
            parser.header_limit(static_cast<std::uint32_t>(opt.maxHead));
            parser.body_limit(opt.maxBody);
            lowest().expires_after(opt.headTimeout);
            boost::system::error_code ec;
            co_await http::async_read_header(stream_, buffer, parser,
                                             asio::redirect_error(use_awaitable, ec));
            if (ec) {
                // Limits and malformed heads get an answer; timeouts and resets do not.
                if (ec == http::error::body_limit)
                    co_await refuseRequest(plainMessage(413, "La requête est trop volumineuse."),
                                           11, "-", "-");
                else if (ec == http::error::header_limit)
                    co_await refuseRequest(
                        plainMessage(431, "Les en-têtes de la requête sont trop volumineux."), 11,
                        "-", "-");
                else if (ec.category() == http::make_error_code(http::error::bad_target).category())
                    co_await refuseRequest(plainMessage(400, "Requête invalide."), 11, "-", "-");
                co_return;
            }
            auto &head = parser.get();
            const unsigned version = head.version();
            std::string method(head.method_string());

            Request req;
            req.method = method;
            req.target = std::string(head.target());
            req.clientAddress = address_;
            auto query = req.target.find('?');
            auto path = percentDecode(std::string_view(req.target).substr(0, query), false);
            if (!path || path->empty() || path->front() != '/') {
                co_await refuseRequest(plainMessage(400, "Requête invalide."), version, method,
                                       req.target);
                co_return;
            }
            req.path = std::move(*path);
            if (query != std::string::npos)
                parseQuery(std::string_view(req.target).substr(query + 1), req.query);

            // The body limit holds whatever the framing; a compressed body would
            // escape it once inflated, so none is taken.
            auto encoding = head[http::field::content_encoding];
            if ((!encoding.empty() && !beast::iequals(encoding, "identity")) ||
                !onlyChunked(head[http::field::transfer_encoding])) {
                co_await refuseRequest(
                    plainMessage(415, "Les corps de requête compressés ne sont pas acceptés."),
                    version, method, req.path);
                co_return;
            }
            if (!parser.is_done()) {
                if (beast::iequals(head[http::field::expect], "100-continue")) {
                    http::response<http::empty_body> go{http::status::continue_, version};
                    lowest().expires_after(opt.writeTimeout);
                    co_await http::async_write(stream_, go, use_awaitable);
                }
                state_ = State::Body;
                lowest().expires_after(opt.bodyTimeout);
                co_await http::async_read(stream_, buffer, parser,
                                          asio::redirect_error(use_awaitable, ec));
                if (ec == http::error::body_limit) {
                    co_await refuseRequest(plainMessage(413, "La requête est trop volumineuse."),
                                           version, method, req.path);
                    co_return;
                }
                if (ec) co_return;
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
            server_.logRequest(method, req.path, status);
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
    std::string address_;
    State state_ = State::Waiting;
};

} // namespace

awaitable<void> HttpServer::Impl::acceptLoop() {
    for (;;) {
        boost::system::error_code ec;
        tcp::socket socket =
            co_await acceptor.async_accept(asio::redirect_error(use_awaitable, ec));
        if (stopping || ec == asio::error::operation_aborted) co_return;
        if (ec) {
            // Out of descriptors or a connection reset before it was taken:
            // wait a moment rather than spin.
            asio::steady_timer pause(ioc, std::chrono::milliseconds(50));
            co_await pause.async_wait(asio::redirect_error(use_awaitable, ec));
            continue;
        }
        auto remote = socket.remote_endpoint(ec);
        if (ec) continue;
        std::string address = remote.address().to_string();
        auto it = perAddress.find(address);
        if (sessions.size() >= options.maxConnections ||
            (it != perAddress.end() && it->second >= options.maxPerAddress)) {
            refuse(std::move(socket));
            continue;
        }
        socket.set_option(tcp::no_delay(true), ec);
        if (tls) {
            using S = Session<beast::ssl_stream<beast::tcp_stream>>;
            auto s = std::make_shared<S>(
                *this,
                beast::ssl_stream<beast::tcp_stream>(beast::tcp_stream(std::move(socket)), *tls),
                address);
            asio::co_spawn(ioc, S::run(s), asio::detached);
        } else {
            using S = Session<beast::tcp_stream>;
            auto s = std::make_shared<S>(*this, beast::tcp_stream(std::move(socket)), address);
            asio::co_spawn(ioc, S::run(s), asio::detached);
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
    asio::co_spawn(impl_->ioc, impl_->acceptLoop(), asio::detached);
    return acceptor.local_endpoint().port();
}

void HttpServer::run() {
    impl_->ioc.run();
}

void HttpServer::stop() {
    asio::post(impl_->ioc, [impl = impl_.get()] { impl->beginStop(); });
}

} // namespace ovra::server
