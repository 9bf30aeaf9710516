#include "models/societe.h"

Societe Societe::fromJson(json::Object o) {
    Societe r;
    r.id = json::wholeNumber(o, "id");
    r.name = json::text(o, "name");
    r.description = json::text(o, "description");
    r.address = json::text(o, "address");
    r.telephone = json::text(o, "telephone");
    r.email = json::text(o, "email");
    r.logo = json::text(o, "logo");
    r.cachet = json::text(o, "cachet");
    r.noteColis = json::text(o, "note_colis");
    r.noteVoyageur = json::text(o, "note_voyageur");
    r.isActivated = json::wholeNumber(o, "is_activated");
    return r;
}

json::Writer Societe::toJson() const {
    json::Writer w = json::Writer::object();
    w["id"] = json::write(id);
    w["name"] = json::write(name);
    w["description"] = json::write(description);
    w["address"] = json::write(address);
    w["telephone"] = json::write(telephone);
    w["email"] = json::write(email);
    w["logo"] = json::write(logo);
    w["cachet"] = json::write(cachet);
    w["note_colis"] = json::write(noteColis);
    w["note_voyageur"] = json::write(noteVoyageur);
    w["is_activated"] = json::write(isActivated);
    return w;
}
