/*
 * Fills a stop's id and its nested ville from a JSON object, passing over other keys.
 */
#include "models/route_stop.h"

RouteStop RouteStop::fromJson(json::Object o) { return json::record<RouteStop>(o); }

void RouteStop::read(RouteStop &r, json::Object o) {
    for (auto [k, v] : o) {
        if (k == "id") {
            r.id = json::wholeNumberOf(v, k);
        } else if (k == "ville") {
            json::readNested(r.ville, v);
        }
    }
}
