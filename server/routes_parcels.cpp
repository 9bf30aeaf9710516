#include "http_common.hpp"
#include "parcels.hpp"
#include "routes.hpp"

namespace ovra::server {

void installParcelRoutes(httplib::Server &server, Store &store)
{
    server.Get("/api/colis/agence", authed(store, [&store](const httplib::Request &, const Caller &caller) {
                   return listColis(store, caller);
               }));
    server.Post("/api/colis", authedWithFields(store, [&store](auto &, const Caller &c, const Fields &f) {
                    return storeColis(store, c, f);
                }));
    server.Put(R"(/api/colis/([^/]+)/update)",
               authedWithFields(store, [&store](const httplib::Request &r, const Caller &c, const Fields &f) {
                   auto id = pathId(r.matches[1]);
                   return id ? updateColis(store, c, *id, f) : notFound();
               }));
    server.Post("/api/colis/send", authedWithFields(store, [&store](auto &, const Caller &c, const Fields &f) {
                    return sendColis(store, c, f);
                }));
    server.Get(R"(/api/clients/societe/([^/]+))",
               authed(store, [&store](const httplib::Request &r, const Caller &c) {
                   auto id = pathId(r.matches[1]);
                   return id ? listClients(store, c, *id) : notFound();
               }));
    server.Put(R"(/api/clients/([^/]+)/update)",
               authedWithFields(store, [&store](const httplib::Request &r, const Caller &c, const Fields &f) {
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
