#include "models/route_stop.h"

RouteStop RouteStop::fromJson(json::Object o) {
    RouteStop r;
    r.id = json::wholeNumber(o, "id");
    r.ville = json::nested<Citie>(o, "ville");
    return r;
}
