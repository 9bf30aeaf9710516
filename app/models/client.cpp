/*
 * Fills a client from its JSON object, skipping unknown members and leaving absent ones unchanged;
 * the wire's "telephone" lands in the field named phoneNumber.
 */
#include "models/client.h"

Clients Clients::fromJson(json::Object o) { return json::record<Clients>(o); }

void Clients::read(Clients &r, json::Object o) {
    for (auto [k, v] : o) {
        if (k == "id") {
            r.id = json::wholeNumberOf(v, k);
        } else if (k == "name") {
            r.name = json::ownTextOf(v, k);
        } else if (k == "city") {
            r.city = json::textOf(v, k);
        } else if (k == "address") {
            r.address = json::textOf(v, k);
        } else if (k == "telephone") {
            r.phoneNumber = json::ownTextOf(v, k);
        }
    }
}
