/*
 * Binds the parcel, client, trip and agency URLs to the functions that do the work. A write goes
 * through authedWrite, which supplies the connection, the caller and the fields; the handler then
 * checks the caller's access to the Parcels service before calling the write itself. The three big
 * lists resolve their caller first, pick a scope from it or check one against it, and end in
 * listReply, which answers 304 or streams the rows part by part.
 */
#include "history.hpp"
#include "http_common.hpp"
#include "journey.hpp"
#include "parcels.hpp"
#include "routes.hpp"
#include "shapes.hpp"

namespace ovra::server {

namespace {
// If-None-Match names the validator (compared weakly, as for a GET), or is "*".
bool stillValid(const Request &req, const std::string &etag) {
    // rfind with position 0 tests the prefix only, so W/"a" and "a" compare equal.
    auto weak = [](std::string_view tag) { return tag.substr(tag.rfind("W/", 0) == 0 ? 2 : 0); };
    const std::string given = req.header("if-none-match");
    for (std::string_view item : headerItems(given))
        if (item == "*" || weak(item) == weak(etag)) return true;
    return false;
}
} // namespace

Response listReply(Store &store, const Request &req, ListKind kind, std::int64_t scope,
                   ListMaker make) {
    // Taken before the rows are read: if the list changes in between, the reply carries the older
    // tag, and a later request reads again instead of keeping stale rows.
    const std::string etag = listValidator(store, kind, scope);
    Response res;
    res.headers.emplace_back("ETag", etag);
    // The holder keeps the list it has: nothing is read or sent.
    if (stillValid(req, etag)) {
        res.status = 304;
        return res;
    }
    // Shared so that the copyable lambda below can own the reader, which has to outlive this
    // function: the parts are pulled after it returns.
    std::shared_ptr<ListParts> parts = make(store, scope, ListParts::kPartBytes);
    res.stream = [parts](std::string &part) { return parts->next(part); };
    return res;
}

namespace {
// The scope is the agency of the signed-in caller, not something the request can choose.
Response colisList(Store &store, const Request &req) {
    auto caller = callerOf(store, req);
    if (!caller) return toResponse(messageReply(401, "Non authentifié."));
    return listReply(store, req, ListKind::Departures, caller->agenceId, colisListParts);
}

// Same scope as colisList, but another kind and maker. These two go together: the kind selects the
// validator and the maker the rows, so a mismatch would tie a 304 to the wrong list.
Response arrivalList(Store &store, const Request &req) {
    auto caller = callerOf(store, req);
    if (!caller) return toResponse(messageReply(401, "Non authentifié."));
    return listReply(store, req, ListKind::Arrivals, caller->agenceId, arrivalListParts);
}

using ParcelWrite = Reply (*)(Store &, Db &, const Caller &, std::int64_t, const Fields &);
// A parcel side write on the record or trip named by the path.
Handler parcelWrite(Store &store, ParcelWrite write) {
    return authedWrite(
        store, [&store, write](Db &db, const Request &r, const Caller &c, const Fields &f) {
            // An unreadable id is only answered after the service check, so a caller without the
            // service gets that refusal either way.
            auto id = pathId(r.matches[0]);
            if (auto refusal = refusedService(c, Service::Parcels)) return *refusal;
            return id ? write(store, db, c, *id, f) : notFound();
        });
}

// Here the scope comes from the path, so it must equal the caller's own company before any row is
// read.
Response clientList(Store &store, const Request &req) {
    auto caller = callerOf(store, req);
    if (!caller) return toResponse(messageReply(401, "Non authentifié."));
    auto id = pathId(req.matches[0]);
    if (!id) return toResponse(notFound());
    if (*id != caller->societeId) return toResponse(forbiddenSociete());
    return listReply(store, req, ListKind::Clients, *id, clientListParts);
}
} // namespace

// The handlers hold store by reference, so it must outlive the router. The part of the path
// matched by * arrives as r.matches[0].
void installParcelRoutes(Router &router, Store &store) {
    router.add("GET", "/api/colis/agence",
               blockingHandler([&store](const Request &req) { return colisList(store, req); }));
    // The one write here with a replay step: a repeat under the same key passes through
    // reissuePickupCode.
    router.add("POST", "/api/colis",
               authedWrite(
                   store,
                   [&store](Db &db, auto &, const Caller &c, const Fields &f) {
                       if (auto refusal = refusedService(c, Service::Parcels)) return *refusal;
                       return storeColis(store, db, c, f);
                   },
                   reissuePickupCode));
    router.add(
        "PUT", "/api/colis/*/update",
        authedWrite(store, [&store](Db &db, const Request &r, const Caller &c, const Fields &f) {
            auto id = pathId(r.matches[0]);
            if (auto refusal = refusedService(c, Service::Parcels)) return *refusal;
            return id ? updateColis(store, db, c, *id, f) : notFound();
        }));
    router.add("POST", "/api/colis/send",
               authedWrite(store, [&store](Db &db, auto &, const Caller &c, const Fields &f) {
                   if (auto refusal = refusedService(c, Service::Parcels)) return *refusal;
                   return sendColis(store, db, c, f);
               }));
    // Lists use blockingHandler because they return a whole Response with its ETag and stream;
    // they therefore look up the caller themselves.
    router.add("GET", "/api/clients/societe/*",
               blockingHandler([&store](const Request &req) { return clientList(store, req); }));
    router.add(
        "PUT", "/api/clients/*/update",
        authedWrite(store, [&store](Db &db, const Request &r, const Caller &c, const Fields &f) {
            auto id = pathId(r.matches[0]);
            if (auto refusal = refusedService(c, Service::Parcels)) return *refusal;
            return id ? updateClient(store, db, c, *id, f) : notFound();
        }));
    router.add("GET", "/api/colis/arrivages",
               blockingHandler([&store](const Request &req) { return arrivalList(store, req); }));
    router.add("POST", "/api/colis/*/arrive", parcelWrite(store, arriveColis));
    router.add("POST", "/api/colis/*/remise", parcelWrite(store, handOver));
    router.add("POST", "/api/colis/*/annuler", parcelWrite(store, cancelColis));
    router.add("GET", "/api/colis/*/historique",
               authed(store, [&store](const Request &r, const Caller &c) {
                   auto id = pathId(r.matches[0]);
                   return id ? colisHistory(store, c, *id) : notFound();
               }));
    // departTrip takes no fields, so a lambda adapts it. It must stay without captures to convert
    // to the plain function pointer ParcelWrite.
    router.add("POST", "/api/trips/*/depart",
               parcelWrite(store, [](Store &s, Db &db, const Caller &c, std::int64_t trip,
                                     const Fields &) { return departTrip(s, db, c, trip); }));
    router.add("GET", "/api/trips/*/depart",
               authed(store, [&store](const Request &r, const Caller &c) {
                   auto id = pathId(r.matches[0]);
                   return id ? tripDeparture(store, c, *id) : notFound();
               }));
    // Not built with parcelWrite, since the counts are read from the raw body rather than from the
    // fields. The id is tested first, so a bad id gives notFound even when the body is unreadable
    // too.
    router.add(
        "POST", "/api/trips/*/arrive",
        authedWrite(store, [&store](Db &db, const Request &r, const Caller &c, const Fields &) {
            auto id = pathId(r.matches[0]);
            if (auto refusal = refusedService(c, Service::Parcels)) return *refusal;
            if (!id) return notFound();
            Reply unreadable;
            auto counts = readArrivalCounts(r.body, unreadable);
            return counts ? arriveTrip(store, db, c, *id, *counts) : unreadable;
        }));
    router.add("GET", "/api/agences/societe/*",
               authed(store, [&store](const Request &r, const Caller &c) {
                   auto id = pathId(r.matches[0]);
                   return id ? listAgences(store, c, *id) : notFound();
               }));
}

} // namespace ovra::server
