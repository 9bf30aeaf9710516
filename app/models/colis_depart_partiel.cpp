#include "models/colis_depart_partiel.h"

ColisDepartPartiel ColisDepartPartiel::fromJson(json::Object o) {
    ColisDepartPartiel r;
    r.id = json::wholeNumber(o, "id");
    r.colisId = json::wholeNumber(o, "colis_id");
    r.userId = json::wholeNumber(o, "user_id");
    r.tripId = json::wholeNumber(o, "trip_id");
    r.numero = json::wholeNumber(o, "numero");
    r.quantiteEnvoyee = json::wholeNumber(o, "quantite_envoyee");
    r.sendDate = json::text(o, "send_date");
    return r;
}
