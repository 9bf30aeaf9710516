#include "models/schedule.h"

Schedule Schedule::fromJson(json::Object o) {
    Schedule r;
    r.id = json::wholeNumber(o, "id");
    r.departureTime = json::text(o, "departure_time");
    r.isActive = json::wholeNumber(o, "is_active");
    return r;
}
