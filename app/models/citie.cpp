#include "models/citie.h"

Citie Citie::fromJson(json::Object o) {
    Citie r;
    read(r, o);
    return r;
}

void Citie::read(Citie &r, json::Object o) {
    // One pass over the members; a repeated key counts once, the last one.
    for (auto m : o) {
        const std::string_view k = m.key;
        const json::Element v = m.value;
        if (k == "id") {
            r.id = json::wholeNumberOf(v, k);
        } else if (k == "name") {
            r.name = json::textOf(v, k);
        }
    }
}

json::Writer Citie::toJson() const {
    json::Writer w = json::Writer::object();
    w["id"] = json::write(id);
    w["name"] = json::write(name);
    return w;
}
