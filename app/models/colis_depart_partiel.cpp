#include "models/colis_depart_partiel.h"

ColisDepartPartiel ColisDepartPartiel::fromJson(json::Object o) {
    ColisDepartPartiel r;
    read(r, o);
    return r;
}

void ColisDepartPartiel::read(ColisDepartPartiel &r, json::Object o) {
    // One pass over the members; a repeated key counts once, the last one.
    for (auto m : o) {
        const std::string_view k = m.key;
        const json::Element v = m.value;
        if (k == "id") {
            r.id = json::wholeNumberOf(v, k);
        } else if (k == "colis_id") {
            r.colisId = json::wholeNumberOf(v, k);
        } else if (k == "user_id") {
            r.userId = json::wholeNumberOf(v, k);
        } else if (k == "trip_id") {
            r.tripId = json::wholeNumberOf(v, k);
        } else if (k == "numero") {
            r.numero = json::wholeNumberOf(v, k);
        } else if (k == "quantite_envoyee") {
            r.quantiteEnvoyee = json::wholeNumberOf(v, k);
        } else if (k == "send_date") {
            r.sendDate = json::textOf(v, k);
        }
    }
}
