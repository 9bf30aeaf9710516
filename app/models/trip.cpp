/*
 * Fills a trip from a JSON object, passing over keys it does not list. Bus, route and schedule are
 * nested records, and the route in turn brings its own stops and schedules.
 */
#include "models/trip.h"

Trip Trip::fromJson(json::Object o) { return json::record<Trip>(o); }

void Trip::read(Trip &r, json::Object o) {
    for (auto [k, v] : o) {
        if (k == "id") {
            r.id = json::wholeNumberOf(v, k);
        } else if (k == "driver") {
            r.driver = json::textOf(v, k);
        } else if (k == "convoyor") {
            r.convoyor = json::textOf(v, k);
        } else if (k == "departure_date") {
            // Date and time stay as the separate texts received; nothing here parses them or
            // checks their form.
            r.departureDate = json::textOf(v, k);
        } else if (k == "departure_time") {
            r.departureTime = json::textOf(v, k);
        } else if (k == "statut") {
            r.statut = json::textOf(v, k);
        } else if (k == "created_at") {
            r.createdAt = json::textOf(v, k);
        } else if (k == "bus") {
            json::readNested(r.bus, v);
        } else if (k == "route") {
            json::readNested(r.route, v);
        } else if (k == "schedule") {
            json::readNested(r.schedule, v);
        }
    }
}
