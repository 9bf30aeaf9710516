#include "accounts.hpp"
#include "http_common.hpp"
#include "idempotency.hpp"
#include "routes.hpp"

namespace ovra::server {

namespace {
using boost::asio::awaitable;

// Database, then hash, then database: no pool thread waits for a hash, and
// hashes run at most as many at once as the hashing pool has threads. `begin` reads
// the form and reserves the attempt (or answers at once); `finish` records the outcome.
template <class Begin, class Finish>
awaitable<Response> passwordExchange(Store &store, const Request &req, Context &ctx, Begin begin,
                                     Finish finish) {
    std::optional<PasswordAttempt> attempt;
    Response res;
    co_await ctx.blocking([&] {
        Reply refusal;
        auto fields = readFields(req, refusal);
        if (!fields) {
            res = toResponse(std::move(refusal));
            return;
        }
        auto begun = begin(*fields);
        if (auto *reply = std::get_if<Reply>(&begun))
            res = toResponse(std::move(*reply));
        else
            attempt = std::move(std::get<PasswordAttempt>(begun));
    });
    if (!attempt) co_return res;
    bool ok = false;
    co_await ctx.hashing([&] { ok = checkAttempt(store, *attempt); });
    co_await ctx.blocking([&] { res = toResponse(finish(*attempt, ok)); });
    co_return res;
}

awaitable<Response> signIn(Store &store, const Request &req, Context &ctx) {
    co_return co_await passwordExchange(
        store, req, ctx, [&](const Fields &f) { return beginLogin(store, f, req.clientAddress); },
        [&](const PasswordAttempt &a, bool ok) { return finishLogin(store, a, ok); });
}

awaitable<Response> changePassword(Store &store, const Request &req, Context &ctx) {
    std::optional<Caller> caller;
    co_await ctx.blocking([&] { caller = callerOf(store, req); });
    if (!caller) co_return toResponse(messageReply(401, "Non authentifié."));
    // A change sent again under its key is answered as the first time: the
    // current password it carries no longer matches once it went through.
    Reply badKey;
    auto idem = idempotencyKeyOf(req, badKey);
    if (!idem) co_return toResponse(std::move(badKey));
    const std::string &key = idem->key, &requestHash = idem->requestHash;
    std::optional<Reply> earlier;
    if (!key.empty())
        co_await ctx.blocking([&] {
            auto db = store.db();
            if (auto kept = findKeptReply(*db, caller->userId, key, store.now()))
                earlier = answerForKept(*kept, requestHash);
        });
    if (earlier) co_return toResponse(std::move(*earlier));
    Response res = co_await passwordExchange(
        store, req, ctx,
        [&](const Fields &f) { return beginChangePassword(store, *caller, f, req.clientAddress); },
        [&](const PasswordAttempt &a, bool ok) {
            return finishChangePassword(store, *caller, a, ok);
        });
    if (!key.empty() && res.status < 300) {
        Reply done{res.status, res.body};
        co_await ctx.write([&](Db &db) {
            keepReply(db, caller->userId, key, requestHash, done, store.now());
            return done;
        });
    }
    co_return res;
}
} // namespace

void installAccountRoutes(Router &router, Store &store) {
    router.add("POST", "/api/login",
               [&store](const Request &req, Context &ctx) { return signIn(store, req, ctx); });
    router.add("POST", "/api/logout",
               authed(store, [&store](const Request &, const Caller &caller) {
                   return logout(store, caller);
               }));
    router.add("GET", "/api/user", authed(store, [&store](const Request &, const Caller &caller) {
                   return currentUser(store, caller);
               }));
    router.add("POST", "/api/user/change-password", [&store](const Request &req, Context &ctx) {
        return changePassword(store, req, ctx);
    });
}

} // namespace ovra::server
