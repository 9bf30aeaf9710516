#include "models/citie.h"

Citie Citie::fromJson(json::Object o) {
    Citie r;
    r.id = json::wholeNumber(o, "id");
    r.name = json::text(o, "name");
    return r;
}

json::Writer Citie::toJson() const {
    json::Writer w = json::Writer::object();
    w["id"] = json::write(id);
    w["name"] = json::write(name);
    return w;
}
