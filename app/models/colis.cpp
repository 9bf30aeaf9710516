/*
 * Fills a parcel from its JSON object in a single pass over the members, so their order does not
 * matter and unknown keys are skipped. People and agencies are nested records, and the shipments
 * are a list read into the parcel itself. Status and dates are stored as the text received,
 * without being checked or parsed here.
 */
#include "models/colis.h"

Colis Colis::fromJson(json::Object o) { return json::record<Colis>(o); }

void Colis::read(Colis &r, json::Object o) {
    for (auto [k, v] : o) {
        if (k == "id") {
            r.id = json::wholeNumberOf(v, k);
        } else if (k == "nature") {
            r.nature = json::textOf(v, k);
        } else if (k == "contenu") {
            r.contenu = json::textOf(v, k);
        } else if (k == "nombre") {
            r.nombre = json::wholeNumberOf(v, k);
        } else if (k == "envoye") {
            r.envoye = json::wholeNumberOf(v, k);
        } else if (k == "valeur") {
            // The value and the tariff are kept in text form, not as numbers, so code that adds
            // them up has to convert them first.
            r.valeur = json::textForm(v);
        } else if (k == "tarif") {
            r.tarif = json::textForm(v);
        } else if (k == "statut") {
            r.statut = json::textOf(v, k);
        } else if (k == "created_at") {
            r.createdAt = json::textOf(v, k);
        } else if (k == "reference") {
            r.reference = json::ownTextOf(v, k);
        } else if (k == "expediteur") {
            json::readNested(r.expediteur, v);
        } else if (k == "destinataire") {
            json::readNested(r.destinataire, v);
        } else if (k == "agence_depart") {
            json::readNested(r.agenceDepart, v);
        } else if (k == "agence_destination") {
            json::readNested(r.agenceDestination, v);
        } else if (k == "envoies") {
            json::readList(r.envoies, v, k);
        } else if (k == "recu") {
            // Stays empty when null, so "not yet counted" differs from zero pieces received.
            r.recu = json::wholeNumberOf(v, k);
        } else if (k == "ecart") {
            // Here null becomes 0, so a null difference cannot be told from none.
            r.ecart = json::wholeNumberOf(v, k).value_or(0);
        } else if (k == "arrive_le") {
            r.arriveLe = json::textOf(v, k);
        } else if (k == "remis_a") {
            r.remisA = json::ownTextOf(v, k);
        } else if (k == "remis_le") {
            r.remisLe = json::textOf(v, k);
        } else if (k == "motif_annulation") {
            r.motifAnnulation = json::ownTextOf(v, k);
        } else if (k == "en_attente") {
            r.enAttente = json::flagOf(v, k);
        } else if (k == "trip_id") {
            r.tripId = json::wholeNumberOf(v, k);
        }
    }
}
