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
    // The journey after dispatch; absent members read as nothing, 0 or false.
    std::optional<qint64> recu; // pieces received, once arrived
    qint64 ecart = 0;           // pieces sent minus received when fewer came
    std::optional<QString> arriveLe;
    std::optional<QString> remisA;
    std::optional<QString> remisLe;
    std::optional<QString> motifAnnulation;
    bool enAttente = false; // arrived and not collected for too long
    std::optional<qint64> tripId; // the trip of its latest dispatch

    static Colis fromJson(json::Object o);
    // Reads into an existing record, so lists are filled in place.
    static void read(Colis &r, json::Object o);

};
