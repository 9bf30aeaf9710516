/*
 * Binds the HTTP paths for buses, routes, trips and tickets to the functions that answer them.
 * Lists take a company's identifier from the path, and the ticket list has its own handler because
 * it is streamed. POST routes that go through authedWrite receive a Db to write with; those that
 * go through authedWithFields do not. The store is captured by reference and must outlive the
 * router.
 */
#include "http_common.hpp"
#include "parcels.hpp"
#include "routes.hpp"
#include "shapes.hpp"
#include "voyages.hpp"

namespace ovra::server {

namespace {
using ListFn = Reply (*)(Store &, const Caller &, std::int64_t);
// fn gets the caller as well as the identifier because nothing here compares the two: a function
// added to these lists has to do that itself.
Handler companyList(Store &store, ListFn fn) {
    return authed(store, [&store, fn](const Request &r, const Caller &c) {
        auto id = pathId(r.matches[0]);
        return id ? fn(store, c, *id) : notFound();
    });
}

// Sent while it is read, one short database read per part.
Response ticketList(Store &store, const Request &req) {
    // This handler gets the bare request, so it does its own sign-in check.
    auto caller = callerOf(store, req);
    if (!caller) return toResponse(messageReply(401, "Non authentifié."));
    auto id = pathId(req.matches[0]);
    if (!id) return toResponse(notFound());
    // A caller of company 3 asking for "/api/tickets/4" is refused here.
    if (*id != caller->societeId) return toResponse(forbiddenSociete());
    // Refusals must come before this call, since a status cannot change once a streamed body has
    // begun.
    return listReply(store, req, ListKind::Tickets, *id, ticketListParts);
}
} // namespace

void installVoyageRoutes(Router &router, Store &store) {
    router.add("GET", "/api/buses/societe/*", companyList(store, listBuses));
    router.add("GET", "/api/routes/societe/*", companyList(store, listRoutes));
    router.add("GET", "/api/trips/*", companyList(store, listTrips));
    router.add("GET", "/api/tickets/*",
               blockingHandler([&store](const Request &req) { return ticketList(store, req); }));
    router.add("POST", "/api/trips/available-seats",
               authedWithFields(store, [&store](auto &, const Caller &c, const Fields &f) {
                   // An empty result means the caller may go on; otherwise it holds the reply to
                   // send.
                   if (auto refusal = refusedService(c, Service::Tickets)) return *refusal;
                   return availableSeats(store, c, f);
               }));
    router.add("POST", "/api/tickets",
               authedWrite(store, [&store](Db &db, auto &, const Caller &c, const Fields &f) {
                   if (auto refusal = refusedService(c, Service::Tickets)) return *refusal;
                   return sellTicket(store, db, c, f);
               }));
    router.add("POST", "/api/tickets/scan",
               authedWithFields(store, [&store](auto &, const Caller &c, const Fields &f) {
                   if (auto refusal = refusedService(c, Service::Tickets)) return *refusal;
                   return ticketOfScan(store, c, f);
               }));
    router.add(
        "POST", "/api/trips/*/boarding",
        authedWrite(store, [&store](Db &db, const Request &r, const Caller &c, const Fields &f) {
            auto id = pathId(r.matches[0]);
            // Tested before the identifier, so a caller without the service gets this refusal even
            // when the path is malformed.
            if (auto refusal = refusedService(c, Service::Tickets)) return *refusal;
            return id ? boardTicket(store, db, c, *id, f) : notFound();
        }));
    router.add(
        "POST", "/api/tickets/*/report",
        authedWrite(store, [&store](Db &db, const Request &r, const Caller &c, const Fields &f) {
            auto id = pathId(r.matches[0]);
            if (auto refusal = refusedService(c, Service::Tickets)) return *refusal;
            return id ? rescheduleTicket(store, db, c, *id, f) : notFound();
        }));
}

} // namespace ovra::server
