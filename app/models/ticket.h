#pragma once

#include "models/json.h"
#include "models/client.h"
#include "models/route_stop.h"
#include "models/ticket_action.h"
#include "models/trip.h"

#include <QList>
#include <QString>
#include <optional>

struct TicketVoyage {
    std::optional<qint64> id;
    std::optional<qint64> agencyId;
    std::optional<QString> seatNumber;
    QString price = QStringLiteral("null");
    std::optional<qint64> previousTicketId;
    std::optional<QString> statut;
    std::optional<QString> createdAt;
    std::optional<Clients> customer;
    std::optional<Trip> trip;
    std::optional<RouteStop> fromStop;
    std::optional<RouteStop> toStop;
    // When its passenger boarded; none while not on board.
    std::optional<QString> embarqueLe;
    // What the receipt's QR code holds; the server checks it when scanned.
    std::optional<QString> codeBillet;
    QList<TicketAction> ticketActions;

    static TicketVoyage fromJson(json::Object o);
    // Reads into an existing record, so lists are filled in place.
    static void read(TicketVoyage &r, json::Object o);

    // Tickets are the same ticket when their ids are equal.
    friend bool operator==(const TicketVoyage &a, const TicketVoyage &b) { return a.id == b.id; }
};
size_t qHash(const TicketVoyage &t, size_t seed = 0) noexcept;
