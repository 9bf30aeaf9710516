/*
 * Fills a route from a JSON object in one pass over its keys, with depart and destination as
 * nested records and arrets and horaires as lists. Other keys are passed over, and a field whose
 * key is missing keeps what it held.
 */
#include "models/route.h"

RouteVoyage RouteVoyage::fromJson(json::Object o) { return json::record<RouteVoyage>(o); }

void RouteVoyage::read(RouteVoyage &r, json::Object o) {
    for (auto [k, v] : o) {
        if (k == "id") {
            r.id = json::wholeNumberOf(v, k);
        } else if (k == "name") {
            r.name = json::textOf(v, k);
        } else if (k == "description") {
            r.description = json::textOf(v, k);
        } else if (k == "depart") {
            json::readNested(r.depart, v);
        } else if (k == "destination") {
            json::readNested(r.destination, v);
        } else if (k == "arrets") {
            json::readList(r.arrets, v, k);
        } else if (k == "horaires") {
            json::readList(r.horaires, v, k);
        }
    }
}
