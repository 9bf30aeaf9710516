/*
 * Picks a handler for a request and holds the wrappers that run it off the event loop.
 * Router::find matches method and path segments and fills req.matches; the handler it returns is a
 * coroutine. authed and authedWithFields build on blockingHandler, which runs the token check and
 * the handler in one pool job, while authedWrite does that work inside one write job. Failures
 * travel as a Reply set beside an empty optional, and toResponse makes the final Response. The
 * store and the request are held by reference, so both must outlive the coroutine using them.
 */
#include "http_common.hpp"
#include "idempotency.hpp"

#include <charconv>

#include <nlohmann/json.hpp>

#include "accounts.hpp"

namespace ovra::server {

namespace {
// The casts matter: std::tolower is undefined for a negative char, which a byte above 0x7f can be.
bool sameText(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Patterns and request paths are both cut here, so their empty segments line up. "/a/" gives "",
// "a" and "", which is one segment more than "/a", so the two do not match each other.
std::vector<std::string> segmentsOf(std::string_view path) {
    std::vector<std::string> out;
    size_t at = 0;
    // After a trailing slash, at equals the size and one last empty segment is still due, hence
    // <=. Otherwise the final step leaves at one past the size and the loop ends.
    while (at <= path.size()) {
        size_t slash = path.find('/', at);
        if (slash == std::string_view::npos) slash = path.size();
        out.emplace_back(path.substr(at, slash - at));
        at = slash + 1;
    }
    return out;
}

Reply unreadable(const std::string &what) {
    Errors e;
    e.add("body", what);
    return Reply{422, e.toJson()};
}
} // namespace

// The result points into the caller's text and is valid only as long as that text is; the same
// goes for the items of headerItems.
std::string_view trimBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

std::vector<std::string_view> headerItems(std::string_view value) {
    std::vector<std::string_view> out;
    while (!value.empty()) {
        const size_t comma = value.find(',');
        const std::string_view item = trimBlanks(value.substr(0, comma));
        // The last item needs its own case: npos + 1 wraps to 0, so substr would hand back the
        // whole value and the loop would not end.
        value = comma == std::string_view::npos ? std::string_view() : value.substr(comma + 1);
        if (!item.empty()) out.push_back(item);
    }
    return out;
}

// Items are tried from left to right and the first that accepts decides. A refused item only moves
// the search on: "gzip;q=0, br" ends in false.
bool acceptsGzip(std::string_view acceptEncoding) {
    for (std::string_view item : headerItems(acceptEncoding)) {
        const size_t semi = item.find(';');
        const std::string_view name = trimBlanks(item.substr(0, semi));
        if (!sameText(name, "gzip") && !sameText(name, "x-gzip") && name != "*") continue;
        if (semi == std::string_view::npos) return true;
        std::string_view param = trimBlanks(item.substr(semi + 1));
        if (param.size() < 2 || !sameText(param.substr(0, 2), "q=")) return true;
        // q=0, q=0.0, q=0.000: refused.
        param.remove_prefix(2);
        // Zero means a leading 0 with nothing but zeros and dots behind it: "0.000" refuses, the 5
        // in "0.5" clears the flag, and "1" does not set it.
        bool zero = !param.empty() && param.front() == '0';
        for (char c : param.substr(1))
            if (c != '0' && c != '.') zero = false;
        if (!zero) return true;
    }
    return false;
}

// The first header of that name wins. One that is present but empty reads the same as an absent
// one.
std::string Request::header(std::string_view name) const {
    for (auto &[k, v] : headers)
        if (sameText(k, name)) return v;
    return {};
}

// Content type and stream keep the defaults of Response, so a Reply goes out as JSON in one piece.
Response toResponse(Reply reply) {
    Response r;
    r.status = reply.status;
    // Moved, not copied: a list can run to a hundred megabytes.
    r.body = std::move(reply.body);
    r.headers = std::move(reply.headers);
    return r;
}

// Order of registration counts, since find takes the first fit: a literal pattern must be added
// before a "*" pattern that would also match it. Adding can move the stored routes, so a pointer
// from an earlier find must not be used afterwards.
void Router::add(const std::string &method, const std::string &pattern, Handler handler) {
    routes_.push_back(Route{method, segmentsOf(pattern), std::move(handler)});
}

const Handler *Router::find(Request &req) const {
    // Only the lookup treats HEAD as GET. req.method is left alone, because the reply writer needs
    // it to leave the body out.
    std::string method = req.method == "HEAD" ? "GET" : req.method;
    auto segments = segmentsOf(req.path);
    for (auto &route : routes_) {
        if (route.method != method || route.segments.size() != segments.size()) continue;
        // Collected aside and moved into req only on a full match, so a route that fails halfway
        // leaves no segments behind.
        std::vector<std::string> matches;
        bool ok = true;
        for (size_t i = 0; ok && i < segments.size(); ++i) {
            if (route.segments[i] == "*") {
                ok = !segments[i].empty();
                matches.push_back(segments[i]);
            } else {
                ok = route.segments[i] == segments[i];
            }
        }
        if (ok) {
            req.matches = std::move(matches);
            return &route.handler;
        }
    }
    // Tried last, so a registered route takes precedence. "/" alone and unmatched paths under
    // /api/ do not reach it and end as null.
    if (static_ && method == "GET" && req.path.size() > 1 && req.path.rfind("/api/", 0) != 0)
        return &static_;
    return nullptr;
}

namespace {

using BlockingFn = std::function<Response(const Request &)>;

// The coroutine holds its own share of the route's function: a lambda's captures
// would belong to the handler object, not to the frame that runs on.
boost::asio::awaitable<Response> serveBlocking(std::shared_ptr<const BlockingFn> fn,
                                               const Request &req, Context &ctx) {
    Response res;
    // The job writes into this frame by reference, which holds because the frame stays suspended
    // until the job is over. An exception from the function comes out of this co_await.
    co_await ctx.blocking([&] { res = (*fn)(req); });
    co_return res;
}

} // namespace

// One function object serves all requests of the route and may run on several pool threads at
// once, so what it captures must bear concurrent calls.
Handler blockingHandler(std::function<Response(const Request &)> fn) {
    auto shared = std::make_shared<const BlockingFn>(std::move(fn));
    return [shared](const Request &req, Context &ctx) { return serveBlocking(shared, req, ctx); };
}

std::optional<std::string> percentDecode(std::string_view text, bool form) {
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%') {
            // Both digits must lie inside the text. For "%41", i + 2 is 2 and the size 3, so it
            // decodes to 4 * 16 + 1 = 65, "A"; "%4" is refused.
            if (i + 2 >= text.size()) return std::nullopt;
            int h = hex(text[i + 1]), l = hex(text[i + 2]);
            if (h < 0 || l < 0) return std::nullopt;
            out += static_cast<char>(h * 16 + l);
            i += 2;
        } else if (c == '+' && form) {
            out += ' ';
        } else {
            out += c;
        }
    }
    return out;
}

// Adds to what out already holds, and a repeated name keeps each of its values. A pair with a
// broken escape or an empty name is dropped without failing the rest.
void parseQuery(std::string_view text, Params &out) {
    size_t at = 0;
    while (at < text.size()) {
        size_t amp = text.find('&', at);
        if (amp == std::string_view::npos) amp = text.size();
        std::string_view pair = text.substr(at, amp - at);
        at = amp + 1;
        if (pair.empty()) continue;
        // Only the first '=' splits: "a=b=c" gives a the value "b=c", and "flag" without one gets
        // an empty value.
        size_t eq = pair.find('=');
        auto key = percentDecode(pair.substr(0, eq), true);
        auto value = percentDecode(
            eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1), true);
        if (key && value && !key->empty()) out.emplace(std::move(*key), std::move(*value));
    }
}

// A JSON body is read alone, without the query; a form body is added to the query fields; an empty
// body of another type leaves just the query. refusal is set only when the result is empty.
std::optional<Fields> readFields(std::string_view type, const std::string &body,
                                 const Params &query, Reply &refusal) {
    Fields fields;
    if (type.rfind("application/json", 0) == 0) {
        // The last argument turns parse exceptions off, so broken JSON comes back as a discarded
        // value.
        auto parsed = nlohmann::json::parse(body, nullptr, false);
        if (parsed.is_discarded() || !parsed.is_object()) {
            refusal = unreadable("Le corps de la requête doit être un objet JSON valide.");
            return std::nullopt;
        }
        for (auto &[key, value] : parsed.items()) {
            FieldValue f;
            if (value.is_string()) {
                f.kind = FieldValue::Kind::Text;
                f.text = value.get<std::string>();
            } else if (value.is_number_integer()) {
                f.kind = FieldValue::Kind::Integer;
                // JSON integers can exceed the signed range. 9223372036854775808 is held at
                // 9223372036854775807; a plain conversion would make it negative.
                f.integer = value.is_number_unsigned() && value.get<std::uint64_t>() > INT64_MAX
                                ? INT64_MAX
                                : value.get<std::int64_t>();
            } else if (value.is_number_float()) {
                f.kind = FieldValue::Kind::Number;
                f.number = value.get<double>();
            } else if (value.is_null()) {
                continue; // same as absent
            }
            // Booleans, arrays and objects match no branch above and are stored with FieldValue as
            // constructed, so the key still counts as given.
            fields.set(key, std::move(f));
        }
        return fields;
    }
    bool form = type.rfind("application/x-www-form-urlencoded", 0) == 0;
    if (!body.empty() && !form) {
        refusal = unreadable("Le corps de la requête doit être un formulaire ou un objet JSON.");
        return std::nullopt;
    }
    // Body values land behind query values of the same name, and setText receives them in that
    // order.
    Params params = query;
    if (form) parseQuery(body, params);
    for (auto &[key, value] : params)
        fields.setText(key, value);
    return fields;
}

std::optional<Fields> readFields(const Request &req, Reply &refusal) {
    return readFields(req.header("Content-Type"), req.body, req.query, refusal);
}

std::optional<std::int64_t> pathId(const std::string &text) {
    std::int64_t v = 0;
    auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    // The error code catches empty text and numbers past 64 bits, the end pointer catches
    // leftovers as in "12a", and the last test catches "-5".
    if (r.ec != std::errc() || r.ptr != text.data() + text.size() || v < 0) return std::nullopt;
    return v;
}

std::optional<std::string> bearerToken(const Request &req) {
    std::string header = req.header("Authorization");
    if (header.rfind("Bearer ", 0) != 0) return std::nullopt;
    return header.substr(7);
}

std::optional<Caller> callerOf(Store &store, const Request &req) {
    auto token = bearerToken(req);
    return token ? authenticate(store, *token) : std::nullopt;
}

// The handler keeps a reference to the store, which must live as long as the route does.
Handler authed(Store &store, AuthedHandler handler) {
    return blockingHandler([&store, handler = std::move(handler)](const Request &req) {
        auto caller = callerOf(store, req);
        if (!caller) return toResponse(messageReply(401, "Non authentifié."));
        return toResponse(handler(req, *caller));
    });
}

Handler authedWithFields(Store &store, FieldsHandler handler) {
    return authed(store, [handler = std::move(handler)](const Request &req, const Caller &caller) {
        Reply refusal;
        // Read once the caller is known, so a bad token is answered 401 even when the body is
        // unreadable too.
        auto fields = readFields(req, refusal);
        if (!fields) return refusal;
        return handler(req, caller, *fields);
    });
}

namespace {

// Built once per route and shared read-only by the requests in progress.
struct WriteRoute {
    Store &store;
    WriteHandler handler;
    ReplayHandler replay;
};

// The write job captures token, fields, key and touchLater by reference. They live in this frame,
// which stays suspended until the job has given its reply.
boost::asio::awaitable<Response> serveWrite(std::shared_ptr<const WriteRoute> route,
                                            const Request &req, Context &ctx) {
    Store &store = route->store;
    const WriteHandler &handler = route->handler;
    const ReplayHandler &replay = route->replay;
    auto token = bearerToken(req);
    if (!token) co_return toResponse(messageReply(401, "Non authentifié."));
    // A usual form is read on the loop; a large body off it.
    Reply refusal;
    // A failed read is not answered yet: fields stays empty and refusal waits until the job has
    // checked the token, which keeps 401 ahead of 422.
    std::optional<Fields> fields;
    if (req.body.size() <= 16 * 1024)
        fields = readFields(req, refusal);
    else
        co_await ctx.blocking([&] { fields = readFields(req, refusal); });
    Reply badKey;
    auto idem = idempotencyKeyOf(req, badKey);
    // A malformed key is answered before any job starts, so before the token is looked up.
    if (!idem) co_return toResponse(std::move(badKey));
    const std::string &key = idem->key, &requestHash = idem->requestHash;
    bool touchLater = false;
    // The kept reply is read and written in the write's own transaction: a
    // write is done and remembered together, or not at all.
    Reply reply = co_await ctx.write([&](Db &db) -> Reply {
        auto caller = authenticateInWrite(store, db, *token, touchLater);
        if (!caller) return messageReply(401, "Non authentifié.");
        // The lookup includes the user, so two users may send the same key. It comes before the
        // handler, so a repeat does not run the write again.
        if (!key.empty())
            if (auto kept = findKeptReply(db, caller->userId, key, store.now())) {
                if (replay && kept->requestHash == requestHash)
                    return replay(db, std::move(kept->reply));
                return answerForKept(*kept, requestHash);
            }
        if (!fields) return refusal;
        Reply done = handler(db, req, *caller, *fields);
        // Only replies below 300 are kept. A refused write leaves the key unused, and the client
        // can correct the request and send it under the same key.
        if (!key.empty() && done.status < 300)
            keepReply(db, caller->userId, key, requestHash, done, store.now());
        return done;
    });
    // Runs after the write job has ended and only if that job asked for it. The result is dropped,
    // as the reply is already settled.
    if (touchLater) co_await ctx.blocking([&] { authenticate(store, *token); });
    co_return toResponse(std::move(reply));
}

} // namespace

Handler authedWrite(Store &store, WriteHandler handler, ReplayHandler replay) {
    auto route = std::make_shared<const WriteRoute>(
        WriteRoute{store, std::move(handler), std::move(replay)});
    return [route](const Request &req, Context &ctx) { return serveWrite(route, req, ctx); };
}

// The target is taken as received, so "?a=1&b=2" and "?b=2&a=1" count as different requests.
std::string requestFingerprint(const Request &req) {
    return tokenHash(req.method + " " + req.target + "\n" + req.header("Content-Type") + "\n" +
                     req.body);
}

// Without a key this still succeeds, with both members empty, and callers test key.empty(). An
// empty optional means only a malformed key. The hash, which covers the whole body, is computed
// just for a valid one.
std::optional<IdempotencyKey> idempotencyKeyOf(const Request &req, Reply &refusal) {
    IdempotencyKey out;
    out.key = req.header("Idempotency-Key");
    if (out.key.empty()) return out;
    if (!validIdempotencyKey(out.key)) {
        refusal = messageReply(400, "Clé d'idempotence invalide.");
        return std::nullopt;
    }
    out.requestHash = requestFingerprint(req);
    return out;
}

// The dispatcher sends this too when no route matches, so both cases look alike to the client.
Reply notFound() {
    return messageReply(404, "Ressource introuvable.");
}

} // namespace ovra::server
