#include "accounts.hpp"
#include "http_common.hpp"
#include "routes.hpp"

namespace ovra::server {

void installAccountRoutes(httplib::Server &server, Store &store) {
    server.Post("/api/login", [&store](const httplib::Request &req, httplib::Response &res) {
        if (auto fields = readFields(req, res)) send(res, login(store, *fields));
    });
    server.Post("/api/logout",
                authed(store, [&store](const httplib::Request &, const Caller &caller) {
                    return logout(store, caller);
                }));
    server.Get("/api/user", authed(store, [&store](const httplib::Request &, const Caller &caller) {
                   return currentUser(store, caller);
               }));
    server.Post("/api/user/change-password",
                authedWithFields(
                    store, [&store](const httplib::Request &, const Caller &caller,
                                    const Fields &f) { return changePassword(store, caller, f); }));
}

} // namespace ovra::server
