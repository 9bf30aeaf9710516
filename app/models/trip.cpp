#include "models/trip.h"

Trip Trip::fromJson(json::Object o) {
    Trip r;
    r.id = json::wholeNumber(o, "id");
    r.driver = json::text(o, "driver");
    r.convoyor = json::text(o, "convoyor");
    r.departureDate = json::text(o, "departure_date");
    r.departureTime = json::text(o, "departure_time");
    r.statut = json::text(o, "statut");
    r.createdAt = json::text(o, "created_at");
    r.bus = json::nested<Bus>(o, "bus");
    r.route = json::nested<RouteVoyage>(o, "route");
    r.schedule = json::nested<Schedule>(o, "schedule");
    return r;
}
