// Requests, replies and routes as the route files see them, and the helpers
// they share. The transport (Beast) stays inside http_server.cpp.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "store.hpp"
#include "validate.hpp"

namespace ovra::server {

using Params = std::multimap<std::string, std::string>;

// Without the blanks and tabs at both ends, as header values are read.
std::string_view trimBlanks(std::string_view text);
// The items of a comma-separated header value, each trimmed of blanks; empty ones
// left out.
std::vector<std::string_view> headerItems(std::string_view value);
// An Accept-Encoding value names gzip (or "*") without refusing it (q=0).
bool acceptsGzip(std::string_view acceptEncoding);

struct Request {
    std::string method; // HEAD is routed as GET
    std::string path;   // percent-decoded
    std::string target; // as received
    Params query;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::string clientAddress;
    // The segments a route pattern's "*" matched, in order.
    std::vector<std::string> matches;

    // Value of a header (name in any case); empty when absent.
    std::string header(std::string_view name) const;
};

struct Response {
    int status = 200;
    std::string contentType = "application/json; charset=utf-8";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    // A body sent in parts: called off the event loop until it returns false,
    // each call appending the next part to its argument.
    std::function<bool(std::string &)> stream;
};

Response toResponse(Reply reply);

// What a handler may wait for without holding the event loop.
class Context {
public:
    virtual ~Context() = default;
    // Database work, on the bounded pool beside the event loop.
    virtual boost::asio::awaitable<void> blocking(std::function<void()> work) = 0;
    // Password hashing, on its own pool of about one thread per core, so that
    // the memory each hash takes stays bounded.
    virtual boost::asio::awaitable<void> hashing(std::function<void()> work) = 0;
    // A write job (Store::write) handed to the writer straight from the event
    // loop, so that no pool thread waits for its commit.
    virtual boost::asio::awaitable<Reply> write(std::function<Reply(Db &)> job) = 0;
};

using Handler = std::function<boost::asio::awaitable<Response>(const Request &, Context &)>;

// Routes by method and path; "*" in a pattern matches one non-empty segment.
class Router {
public:
    void add(const std::string &method, const std::string &pattern, Handler handler);
    // GET of any path outside /api/ that no route took.
    void setStaticHandler(Handler handler) { static_ = std::move(handler); }
    // The handler, with req.matches filled; none when no route matches.
    const Handler *find(Request &req) const;

private:
    struct Route {
        std::string method;
        std::vector<std::string> segments;
        Handler handler;
    };
    std::vector<Route> routes_;
    Handler static_;
};

// A handler whose whole work is one blocking call.
Handler blockingHandler(std::function<Response(const Request &)> fn);

// Form body (URL-encoded, query fields too) or JSON object body, by content
// type; on failure the 422 reply to send.
std::optional<Fields> readFields(const Request &req, Reply &refusal);
std::optional<Fields> readFields(std::string_view contentType, const std::string &body,
                                 const Params &query, Reply &refusal);

// The same over any request type with get_header_value(), body and params
// (the fuzz target feeds the readers this way); refusal is stored in res.
template <typename Req, typename Res> std::optional<Fields> readFields(const Req &req, Res &res) {
    Reply refusal;
    auto fields = readFields(req.get_header_value("Content-Type"), req.body, {}, refusal);
    if (!fields) {
        res.status = refusal.status;
        res.body = refusal.body;
    }
    return fields;
}

// Decodes %XX (and '+' as a blank when form is set); none for a broken escape.
std::optional<std::string> percentDecode(std::string_view text, bool form);
// "a=1&b=2" into params, decoded.
void parseQuery(std::string_view text, Params &out);

// Digits of a path segment as an identifier; none when not a whole number.
std::optional<std::int64_t> pathId(const std::string &text);

// The token of an "Authorization: Bearer ..." header.
std::optional<std::string> bearerToken(const Request &req);
// The signed-in caller of a request, from its bearer token.
std::optional<Caller> callerOf(Store &store, const Request &req);

using AuthedHandler = std::function<Reply(const Request &, const Caller &)>;
// A handler that needs a signed-in caller; 401 without a valid token.
Handler authed(Store &store, AuthedHandler handler);

using FieldsHandler = std::function<Reply(const Request &, const Caller &, const Fields &)>;
// As authed, with the request body read into fields first (422 when unreadable).
Handler authedWithFields(Store &store, FieldsHandler handler);

using WriteHandler = std::function<Reply(Db &, const Request &, const Caller &, const Fields &)>;
// As authedWithFields, run as a write job (Store::write): token, body and
// handler are all taken on the writer's connection. Same answers in the same
// order: 401, then 422 for an unreadable body, then the handler's. A request
// with an Idempotency-Key that the user already sent is answered with the
// first reply, without writing again (422 when it came with another request).
// A write whose reply was kept without its secret (Reply::keptBody) gives
// replay the kept reply, to answer it with a fresh secret in the same job.
using ReplayHandler = std::function<Reply(Db &, Reply kept)>;
Handler authedWrite(Store &store, WriteHandler handler, ReplayHandler replay = {});

// What identifies a request sent again under one idempotency key: method,
// target, content type and body.
std::string requestFingerprint(const Request &req);

// The request's Idempotency-Key and fingerprint, both empty without a key.
struct IdempotencyKey {
    std::string key, requestHash;
};
// Reads the key; on a malformed one, the 400 reply to send.
std::optional<IdempotencyKey> idempotencyKeyOf(const Request &req, Reply &refusal);

// Reply for a path identifier that is not a whole number.
Reply notFound();

} // namespace ovra::server
