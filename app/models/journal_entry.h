#pragma once

#include "models/colis_historique.h"
#include "models/json.h"

#include <QString>

#include <optional>

// One line of the agency's action log: when, who, what kind of action, on what, and the
// action's own values.
struct JournalEntry {
    std::optional<qint64> id;
    std::optional<QString> at; // local ISO text of the company
    // "caisse_ouverte", "caisse_fermee", "paiement", "impression", "mot_de_passe_modifie",
    // "utilisateur_desactive", "utilisateur_reactive", "utilisateur_verrouille", or one of
    // the parcel history's actions ("registered", "dispatched"…)
    std::optional<QString> kind;
    std::optional<qint64> userId;
    std::optional<QString> userName;
    std::optional<QString> userUsername;
    std::optional<qint64> agenceId;
    std::optional<QString> agenceName;
    std::optional<QString> objet; // "Colis ABC123", "Ticket 12", "Caisse n° 3"…
    // The kind's values as sent (an object, or null), and the same as compact JSON text.
    json::Writer details;
    QString detailsText;

    static JournalEntry fromJson(json::Object o);
    static void read(JournalEntry &r, json::Object o);
};
