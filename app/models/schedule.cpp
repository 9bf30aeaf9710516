/*
 * Fills a schedule from a JSON object, passing over other keys; is_active is read as a whole
 * number, not as a boolean.
 */
#include "models/schedule.h"

Schedule Schedule::fromJson(json::Object o) { return json::record<Schedule>(o); }

void Schedule::read(Schedule &r, json::Object o) {
    for (auto [k, v] : o) {
        if (k == "id") {
            r.id = json::wholeNumberOf(v, k);
        } else if (k == "departure_time") {
            r.departureTime = json::textOf(v, k);
        } else if (k == "is_active") {
            r.isActive = json::wholeNumberOf(v, k);
        }
    }
}
