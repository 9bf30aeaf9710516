#include "http_common.hpp"
#include "parcels.hpp"
#include "routes.hpp"
#include "shapes.hpp"

namespace ovra::server {

namespace {
// The list is streamed: read, written and sent in parts of this size.
constexpr size_t kListPart = 256 * 1024;

struct ColisListState {
    explicit ColisListState(PooledDb connection, std::int64_t agenceId)
        : db(std::move(connection)), writer(std::make_unique<ColisListWriter>(*db, agenceId)) {}
    PooledDb db;
    std::unique_ptr<ColisListWriter> writer; // ends its read before the connection goes back
};

Response colisList(Store &store, const Request &req) {
    auto caller = callerOf(store, req);
    if (!caller) return toResponse(messageReply(401, "Non authentifié."));
    auto state = std::make_shared<ColisListState>(store.db(), caller->agenceId);
    Response res;
    res.stream = [state](std::string &part) { return state->writer->next(part, kListPart); };
    return res;
}
} // namespace

void installParcelRoutes(Router &router, Store &store) {
    router.add("GET", "/api/colis/agence",
               blockingHandler([&store](const Request &req) { return colisList(store, req); }));
    router.add("POST", "/api/colis",
               authedWrite(store, [&store](Db &db, auto &, const Caller &c, const Fields &f) {
                   if (auto refusal = refusedService(c, Service::Parcels)) return *refusal;
                   return storeColis(store, db, c, f);
               }));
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
    router.add("GET", "/api/clients/societe/*",
               authed(store, [&store](const Request &r, const Caller &c) {
                   auto id = pathId(r.matches[0]);
                   return id ? listClients(store, c, *id) : notFound();
               }));
    router.add(
        "PUT", "/api/clients/*/update",
        authedWrite(store, [&store](Db &db, const Request &r, const Caller &c, const Fields &f) {
            auto id = pathId(r.matches[0]);
            if (auto refusal = refusedService(c, Service::Parcels)) return *refusal;
            return id ? updateClient(store, db, c, *id, f) : notFound();
        }));
    router.add("GET", "/api/agences/societe/*",
               authed(store, [&store](const Request &r, const Caller &c) {
                   auto id = pathId(r.matches[0]);
                   return id ? listAgences(store, c, *id) : notFound();
               }));
}

} // namespace ovra::server
