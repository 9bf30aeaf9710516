/*
 * Binds the HTTP paths for tills, receipt counts and the action log to the functions that answer
 * them. GET routes go through authed and POST routes through authedWrite, which also hands over a
 * Db and the request's fields. The lambdas hold no logic beyond turning the path's "*" into an
 * identifier. They keep a reference to the store, so it must outlive the router.
 */
#include "action_log.hpp"
#include "http_common.hpp"
#include "routes.hpp"
#include "tills.hpp"

namespace ovra::server {

namespace {
// A receipt's print or share, counted on the record the path names.
Handler printCount(Store &store, Receipt receipt) {
    // The handler runs long after printCount has returned, so receipt is captured by value.
    return authedWrite(store, [&store, receipt](Db &db, const Request &r, const Caller &c,
                                                const Fields &f) {
        auto id = pathId(r.matches[0]);
        return id ? countPrint(store, db, c, receipt, *id, f) : notFound();
    });
}
} // namespace

void installTillRoutes(Router &router, Store &store) {
    router.add("GET", "/api/caisse", authed(store, [&store](const Request &, const Caller &c) {
                   return currentTill(store, c);
               }));
    router.add("POST", "/api/caisse/ouvrir",
               authedWrite(store, [&store](Db &db, auto &, const Caller &c, const Fields &f) {
                   return openTill(store, db, c, f);
               }));
    // Before "/api/caisses/*", which would take "agence" for an identifier.
    router.add("GET", "/api/caisses/agence",
               authed(store, [&store](const Request &r, const Caller &c) {
                   return agencyTills(store, c, r.query);
               }));
    router.add("GET", "/api/caisses/*", authed(store, [&store](const Request &r, const Caller &c) {
                   auto id = pathId(r.matches[0]);
                   return id ? tillReply(store, c, *id) : notFound();
               }));
    // For "/api/caisses/12/fermer", matches[0] is "12"; a part pathId cannot read never reaches
    // closeTill.
    router.add(
        "POST", "/api/caisses/*/fermer",
        authedWrite(store, [&store](Db &db, const Request &r, const Caller &c, const Fields &f) {
            auto id = pathId(r.matches[0]);
            return id ? closeTill(store, db, c, *id, f) : notFound();
        }));
    // Parcel 7 and ticket 7 are different records, so the Receipt value must match the path.
    router.add("POST", "/api/colis/*/impressions", printCount(store, Receipt::Colis));
    router.add("POST", "/api/tickets/*/impressions", printCount(store, Receipt::Ticket));
    router.add("GET", "/api/journal", authed(store, [&store](const Request &r, const Caller &c) {
                   return actionLog(store, c, r.query);
               }));
}

} // namespace ovra::server
