#include "models/client.h"

Clients Clients::fromJson(json::Object o) {
    Clients r;
    read(r, o);
    return r;
}

void Clients::read(Clients &r, json::Object o) {
    // One pass over the members; a repeated key counts once, the last one.
    for (auto m : o) {
        const std::string_view k = m.key;
        const json::Element v = m.value;
        if (k == "id") {
            r.id = json::wholeNumberOf(v, k);
        } else if (k == "name") {
            r.name = json::textOf(v, k);
        } else if (k == "city") {
            r.city = json::textOf(v, k);
        } else if (k == "address") {
            r.address = json::textOf(v, k);
        } else if (k == "telephone") {
            r.phoneNumber = json::textOf(v, k);
        }
    }
}
