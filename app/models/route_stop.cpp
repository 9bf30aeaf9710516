#include "models/route_stop.h"

RouteStop RouteStop::fromJson(json::Object o) {
    RouteStop r;
    read(r, o);
    return r;
}

void RouteStop::read(RouteStop &r, json::Object o) {
    // One pass over the members; a repeated key counts once, the last one.
    for (auto m : o) {
        const std::string_view k = m.key;
        const json::Element v = m.value;
        if (k == "id") {
            r.id = json::wholeNumberOf(v, k);
        } else if (k == "ville") {
            json::readNested(r.ville, v);
        }
    }
}
