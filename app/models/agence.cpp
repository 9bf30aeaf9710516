#include "models/agence.h"

Agence Agence::fromJson(json::Object o) {
    Agence r;
    r.id = json::wholeNumber(o, "id");
    r.societeId = json::wholeNumber(o, "societe_id");
    r.name = json::text(o, "name");
    r.city = json::text(o, "city");
    r.address = json::text(o, "address");
    r.telephone = json::text(o, "telephone");
    r.societe = json::nested<Societe>(o, "societe");
    r.citie = json::nested<Citie>(o, "citie");
    return r;
}

json::Writer Agence::toJson() const {
    json::Writer w = json::Writer::object();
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
