/*
 * Reads a city's id and name from JSON and writes them back under the same keys; unknown members
 * are skipped and absent ones leave the record unchanged.
 */
#include "models/citie.h"

Citie Citie::fromJson(json::Object o) { return json::record<Citie>(o); }

void Citie::read(Citie &r, json::Object o) {
    for (auto [k, v] : o) {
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
