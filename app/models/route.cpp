#include "models/route.h"

RouteVoyage RouteVoyage::fromJson(json::Object o) {
    RouteVoyage r;
    r.id = json::wholeNumber(o, "id");
    r.name = json::text(o, "name");
    r.description = json::text(o, "description");
    r.depart = json::nested<Citie>(o, "depart");
    r.destination = json::nested<Citie>(o, "destination");
    r.arrets = json::list<RouteStop>(o, "arrets");
    r.horaires = json::list<Schedule>(o, "horaires");
    return r;
}
