#include "http_common.hpp"
#include "parcels.hpp"
#include "routes.hpp"
#include "shapes.hpp"

#include <iostream>

namespace ovra::server {

namespace {
// The list is streamed: read, written and sent in parts of this size.
constexpr size_t kListPart = 256 * 1024;

struct ColisListState {
    explicit ColisListState(PooledDb connection, std::int64_t agenceId)
        : db(std::move(connection)), writer(std::make_unique<ColisListWriter>(*db, agenceId)) {}
    PooledDb db;
    std::unique_ptr<ColisListWriter> writer; // ends its read before the connection goes back
    std::string part;
};

void sendColisList(Store &store, const httplib::Request &req, httplib::Response &res) {
    auto caller = callerOf(store, req);
    if (!caller) {
        send(res, messageReply(401, "Non authentifié."));
        return;
    }
    auto state = std::make_shared<ColisListState>(store.db(), caller->agenceId);
    res.status = 200;
    res.set_chunked_content_provider(
        "application/json; charset=utf-8", [state](size_t, httplib::DataSink &sink) {
            try {
                state->part.clear();
                bool more = state->writer->next(state->part, kListPart);
                if (!state->part.empty() && !sink.write(state->part.data(), state->part.size()))
                    return false;
                if (!more) sink.done();
                return true;
            } catch (const std::exception &e) {
                // Too late for an error status: the reply is cut short.
                std::cerr << "ovra-server: parcel list stopped: " << e.what() << "\n";
                return false;
            }
        });
}
} // namespace

void installParcelRoutes(httplib::Server &server, Store &store) {
    server.Get("/api/colis/agence", [&store](const httplib::Request &req, httplib::Response &res) {
        sendColisList(store, req, res);
    });
    server.Post("/api/colis",
                authedWithFields(store, [&store](auto &, const Caller &c, const Fields &f) {
                    return storeColis(store, c, f);
                }));
    server.Put(R"(/api/colis/([^/]+)/update)",
               authedWithFields(
                   store, [&store](const httplib::Request &r, const Caller &c, const Fields &f) {
                       auto id = pathId(r.matches[1]);
                       return id ? updateColis(store, c, *id, f) : notFound();
                   }));
    server.Post("/api/colis/send",
                authedWithFields(store, [&store](auto &, const Caller &c, const Fields &f) {
                    return sendColis(store, c, f);
                }));
    server.Get(R"(/api/clients/societe/([^/]+))",
               authed(store, [&store](const httplib::Request &r, const Caller &c) {
                   auto id = pathId(r.matches[1]);
                   return id ? listClients(store, c, *id) : notFound();
               }));
    server.Put(R"(/api/clients/([^/]+)/update)",
               authedWithFields(
                   store, [&store](const httplib::Request &r, const Caller &c, const Fields &f) {
                       auto id = pathId(r.matches[1]);
                       return id ? updateClient(store, c, *id, f) : notFound();
                   }));
    server.Get(R"(/api/agences/societe/([^/]+))",
               authed(store, [&store](const httplib::Request &r, const Caller &c) {
                   auto id = pathId(r.matches[1]);
                   return id ? listAgences(store, c, *id) : notFound();
               }));
}

} // namespace ovra::server
