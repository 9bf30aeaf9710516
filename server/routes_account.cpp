#include "accounts.hpp"
#include "http_common.hpp"
#include "routes.hpp"

namespace ovra::server {

void installAccountRoutes(Router &router, Store &store) {
    router.add("POST", "/api/login", blockingHandler([&store](const Request &req) {
                   Reply refusal;
                   auto fields = readFields(req, refusal);
                   return toResponse(fields ? login(store, *fields) : refusal);
               }));
    router.add("POST", "/api/logout",
               authed(store, [&store](const Request &, const Caller &caller) {
                   return logout(store, caller);
               }));
    router.add("GET", "/api/user", authed(store, [&store](const Request &, const Caller &caller) {
                   return currentUser(store, caller);
               }));
    router.add(
        "POST", "/api/user/change-password",
        authedWithFields(store, [&store](const Request &, const Caller &caller, const Fields &f) {
            return changePassword(store, caller, f);
        }));
}

} // namespace ovra::server
