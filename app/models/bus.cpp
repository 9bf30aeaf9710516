/*
 * Fills a bus from its JSON object, member by member, skipping unknown keys and leaving fields
 * whose key is absent untouched.
 */
#include "models/bus.h"

Bus Bus::fromJson(json::Object o) { return json::record<Bus>(o); }

void Bus::read(Bus &r, json::Object o) {
    for (auto [k, v] : o) {
        if (k == "id") {
            r.id = json::wholeNumberOf(v, k);
        } else if (k == "registration_no") {
            r.registrationNo = json::textOf(v, k);
        } else if (k == "model") {
            r.model = json::textOf(v, k);
        } else if (k == "bus_number") {
            r.busNumber = json::textOf(v, k);
        } else if (k == "plate_number") {
            r.plateNumber = json::textOf(v, k);
        } else if (k == "capacity") {
            // Kept as text whatever the JSON type; without this key the field keeps its default
            // text "null".
            r.capacity = json::textForm(v);
        } else if (k == "is_active") {
            r.isActive = json::wholeNumberOf(v, k);
        }
    }
}
