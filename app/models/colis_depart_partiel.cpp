/*
 * Fills one partial dispatch from its JSON object in a single pass over the members; keys it does
 * not know are skipped, and absent ones leave their fields untouched.
 */
#include "models/colis_depart_partiel.h"

ColisDepartPartiel ColisDepartPartiel::fromJson(json::Object o) { return json::record<ColisDepartPartiel>(o); }

void ColisDepartPartiel::read(ColisDepartPartiel &r, json::Object o) {
    for (auto [k, v] : o) {
        if (k == "id") {
            // null empties the field, while 3.0 or "3" throws JsonReadError naming the key.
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
