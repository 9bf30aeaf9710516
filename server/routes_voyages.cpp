#include "http_common.hpp"
#include "routes.hpp"
#include "voyages.hpp"

namespace ovra::server {

namespace {
using ListFn = Reply (*)(Store &, const Caller &, std::int64_t);
httplib::Server::Handler companyList(Store &store, ListFn fn) {
    return authed(store, [&store, fn](const httplib::Request &r, const Caller &c) {
        auto id = pathId(r.matches[1]);
        return id ? fn(store, c, *id) : notFound();
    });
}
} // namespace

void installVoyageRoutes(httplib::Server &server, Store &store) {
    server.Get(R"(/api/buses/societe/([^/]+))", companyList(store, listBuses));
    server.Get(R"(/api/routes/societe/([^/]+))", companyList(store, listRoutes));
    server.Get(R"(/api/trips/([^/]+))", companyList(store, listTrips));
    server.Get(R"(/api/tickets/([^/]+))", companyList(store, listTickets));
    server.Post("/api/trips/available-seats",
                authedWithFields(store, [&store](auto &, const Caller &c, const Fields &f) {
                    return availableSeats(store, c, f);
                }));
    server.Post("/api/tickets",
                authedWrite(store, [&store](Db &db, auto &, const Caller &c, const Fields &f) {
                    return sellTicket(store, db, c, f);
                }));
    server.Post(R"(/api/tickets/([^/]+)/report)",
                authedWithFields(
                    store, [&store](const httplib::Request &r, const Caller &c, const Fields &f) {
                        auto id = pathId(r.matches[1]);
                        return id ? rescheduleTicket(store, c, *id, f) : notFound();
                    }));
}

} // namespace ovra::server
