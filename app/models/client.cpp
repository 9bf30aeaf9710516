#include "models/client.h"

Clients Clients::fromJson(json::Object o) {
    Clients r;
    r.id = json::wholeNumber(o, "id");
    r.name = json::text(o, "name");
    r.city = json::text(o, "city");
    r.address = json::text(o, "address");
    r.phoneNumber = json::text(o, "telephone");
    return r;
}
