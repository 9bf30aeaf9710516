#pragma once
// The link sheet of a trip ("LISTE DES COLIS"): A4 landscape, the trip line, the three
// signature blocks and one table row per parcel dispatched on the trip, flowing over as
// many pages as needed.

#include "models/agence.h"
#include "models/colis.h"
#include "models/trip.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

struct FicheLiaisonInput {
    Trip trip;
    std::optional<Agence> destination; // none: every destination
    QString driverName;                // used as typed; empty prints a placeholder
    QString convoyorName;
    QString receptionistName;
    QList<Colis> colis; // the agency's parcels, empty when the list holds no data
};

// The parcels listed, oldest first (absent or unreadable creation times first, ties in
// list order): those with a dispatch on the trip and, when a destination is chosen,
// bound for it.
QList<Colis> ficheLiaisonRows(const QList<Colis> &colis, const Trip &trip,
                              const std::optional<Agence> &destination);

// Pieces of the parcel sent on this trip (absent quantities count 0).
qint64 sentOnTrip(const Colis &colis, const Trip &trip);

// Nothing, with the reason in `error`, when the trip has no route or bus, or a listed
// parcel's creation time is present but not ISO 8601.
std::optional<QByteArray> generateFicheLiaisonPdf(const FicheLiaisonInput &input,
                                                  QString *error = nullptr);
