/*
 * Converts an agency between its JSON object and the record. Reading goes through the members in
 * whatever order they come and skips unknown keys. A key that is absent leaves its field as it
 * was, so a record that already holds data keeps its old value there.
 */
#include "models/agence.h"

Agence Agence::fromJson(json::Object o) { return json::record<Agence>(o); }

void Agence::read(Agence &r, json::Object o) {
    for (auto [k, v] : o) {
        if (k == "id") {
            r.id = json::wholeNumberOf(v, k);
        } else if (k == "societe_id") {
            r.societeId = json::wholeNumberOf(v, k);
        } else if (k == "name") {
            r.name = json::textOf(v, k);
        } else if (k == "city") {
            r.city = json::textOf(v, k);
        } else if (k == "address") {
            r.address = json::textOf(v, k);
        } else if (k == "telephone") {
            r.telephone = json::textOf(v, k);
        } else if (k == "societe") {
            json::readNested(r.societe, v);
        } else if (k == "citie") {
            json::readNested(r.citie, v);
        }
    }
}

json::Writer Agence::toJson() const {
    json::Writer w = json::Writer::object();
    // The eight keys match those read above; a new field needs an entry in both methods to survive
    // a round trip.
    w["id"] = json::write(id);
    w["societe_id"] = json::write(societeId);
    w["name"] = json::write(name);
    w["city"] = json::write(city);
    w["address"] = json::write(address);
    w["telephone"] = json::write(telephone);
    w["societe"] = json::writeNested(societe);
    w["citie"] = json::writeNested(citie);
    return w;
}
