#include "models/bus.h"

Bus Bus::fromJson(json::Object o) {
    Bus r;
    r.id = json::wholeNumber(o, "id");
    r.registrationNo = json::text(o, "registration_no");
    r.model = json::text(o, "model");
    r.busNumber = json::text(o, "bus_number");
    r.plateNumber = json::text(o, "plate_number");
    r.capacity = json::textForm(o, "capacity");
    r.isActive = json::wholeNumber(o, "is_active");
    return r;
}
