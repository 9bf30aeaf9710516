#include "models/schedule.h"

Schedule Schedule::fromJson(json::Object o) {
    Schedule r;
    read(r, o);
    return r;
}

void Schedule::read(Schedule &r, json::Object o) {
    // One pass over the members; a repeated key counts once, the last one.
    for (auto m : o) {
        const std::string_view k = m.key;
        const json::Element v = m.value;
        if (k == "id") {
            r.id = json::wholeNumberOf(v, k);
        } else if (k == "departure_time") {
            r.departureTime = json::textOf(v, k);
        } else if (k == "is_active") {
            r.isActive = json::wholeNumberOf(v, k);
        }
    }
}
