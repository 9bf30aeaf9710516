#include "models/colis.h"

Colis Colis::fromJson(json::Object o) {
    Colis r;
    r.id = json::wholeNumber(o, "id");
    r.nature = json::text(o, "nature");
    r.contenu = json::text(o, "contenu");
    r.nombre = json::wholeNumber(o, "nombre");
    r.envoye = json::wholeNumber(o, "envoye");
    r.valeur = json::textForm(o, "valeur");
    r.tarif = json::textForm(o, "tarif");
    r.statut = json::text(o, "statut");
    r.createdAt = json::text(o, "created_at");
    r.reference = json::text(o, "reference");
    r.expediteur = json::nested<Clients>(o, "expediteur");
    r.destinataire = json::nested<Clients>(o, "destinataire");
    r.agenceDepart = json::nested<Agence>(o, "agence_depart");
    r.agenceDestination = json::nested<Agence>(o, "agence_destination");
    r.envoies = json::list<ColisDepartPartiel>(o, "envoies");
    return r;
}
