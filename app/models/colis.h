#pragma once

#include "models/json.h"
#include "models/agence.h"
#include "models/client.h"
#include "models/colis_depart_partiel.h"

#include <QList>
#include <QString>
#include <optional>

struct Colis {
    std::optional<qint64> id;
    std::optional<QString> nature;
    std::optional<QString> contenu;
    std::optional<qint64> nombre;
    std::optional<qint64> envoye;
    QString valeur = QStringLiteral("null");
    QString tarif = QStringLiteral("null");
    std::optional<QString> statut;
    std::optional<QString> createdAt;
    std::optional<QString> reference;
    std::optional<Clients> expediteur;
    std::optional<Clients> destinataire;
    Shared<Agence> agenceDepart;
    Shared<Agence> agenceDestination;
    QList<ColisDepartPartiel> envoies;

    static Colis fromJson(json::Object o);
    // Reads into an existing record, so lists are filled in place.
    static void read(Colis &r, json::Object o);

};
