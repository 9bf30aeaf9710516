#pragma once

#include "models/json.h"

#include <QList>
#include <QString>
#include <optional>

struct TicketAction {
    std::optional<qint64> id;
    std::optional<qint64> agencyId;
    std::optional<qint64> ticketId;
    std::optional<QString> actionType;
    std::optional<QString> reason;
    std::optional<qint64> relatedTicketId;
    std::optional<QString> createdAt;

    static TicketAction fromJson(json::Object o);
    // Reads into an existing record, so lists are filled in place.
    static void read(TicketAction &r, json::Object o);

};
