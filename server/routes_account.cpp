#include "accounts.hpp"
#include "http_common.hpp"
#include "routes.hpp"

namespace ovra::server {

namespace {
using boost::asio::awaitable;

// Database, then hash, then database: no pool thread waits for a hash, and
// hashes run at most as many at once as the hashing pool has threads.
awaitable<Response> signIn(Store &store, const Request &req, Context &ctx) {
    std::optional<PasswordAttempt> attempt;
    Response res;
    co_await ctx.blocking([&] {
        Reply refusal;
        auto fields = readFields(req, refusal);
        if (!fields) {
            res = toResponse(std::move(refusal));
            return;
        }
        auto begun = beginLogin(store, *fields, req.clientAddress);
        if (auto *reply = std::get_if<Reply>(&begun))
            res = toResponse(std::move(*reply));
        else
            attempt = std::move(std::get<PasswordAttempt>(begun));
    });
    if (!attempt) co_return res;
    bool ok = false;
    co_await ctx.hashing([&] { ok = checkAttempt(store, *attempt); });
    co_await ctx.blocking([&] { res = toResponse(finishLogin(store, *attempt, ok)); });
    co_return res;
}

awaitable<Response> changePassword(Store &store, const Request &req, Context &ctx) {
    std::optional<Caller> caller;
    std::optional<PasswordAttempt> attempt;
    Response res;
    co_await ctx.blocking([&] {
        caller = callerOf(store, req);
        if (!caller) {
            res = toResponse(messageReply(401, "Non authentifié."));
            return;
        }
        Reply refusal;
        auto fields = readFields(req, refusal);
        if (!fields) {
            res = toResponse(std::move(refusal));
            return;
        }
        auto begun = beginChangePassword(store, *caller, *fields, req.clientAddress);
        if (auto *reply = std::get_if<Reply>(&begun))
            res = toResponse(std::move(*reply));
        else
            attempt = std::move(std::get<PasswordAttempt>(begun));
    });
    if (!attempt) co_return res;
    bool ok = false;
    co_await ctx.hashing([&] { ok = checkAttempt(store, *attempt); });
    co_await ctx.blocking(
        [&] { res = toResponse(finishChangePassword(store, *caller, *attempt, ok)); });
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
