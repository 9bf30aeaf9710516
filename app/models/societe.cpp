/*
 * Converts a company record from JSON and back. Reading walks the object's keys once, so their
 * order does not matter, and a field whose key is missing keeps its earlier value. Writing uses
 * the same key names, so a renamed key has to change in both places.
 */
#include "models/societe.h"

Societe Societe::fromJson(json::Object o) { return json::record<Societe>(o); }

void Societe::read(Societe &r, json::Object o) {
    for (auto [k, v] : o) {
        if (k == "id") {
            r.id = json::wholeNumberOf(v, k);
        } else if (k == "name") {
            r.name = json::textOf(v, k);
        } else if (k == "description") {
            r.description = json::textOf(v, k);
        } else if (k == "address") {
            r.address = json::textOf(v, k);
        } else if (k == "telephone") {
            r.telephone = json::textOf(v, k);
        } else if (k == "email") {
            r.email = json::textOf(v, k);
        } else if (k == "logo") {
            r.logo = json::textOf(v, k);
        } else if (k == "cachet") {
            r.cachet = json::textOf(v, k);
        } else if (k == "note_colis") {
            r.noteColis = json::textOf(v, k);
        } else if (k == "note_voyageur") {
            r.noteVoyageur = json::textOf(v, k);
        } else if (k == "is_activated") {
            r.isActivated = json::wholeNumberOf(v, k);
        }
    }
}

// Sets every field under its key, without leaving out the empty ones: an optional without a value
// is passed to json::write like the others.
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
