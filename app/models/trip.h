/*
 * Holds a trip with its bus, route and schedule by value, so copying a trip copies these records
 * too.
 */
#pragma once

#include "models/json.h"
#include "models/bus.h"
#include "models/route.h"
#include "models/schedule.h"

#include <QList>
#include <QString>
#include <optional>

struct Trip {
    std::optional<qint64> id;
    std::optional<QString> driver;
    std::optional<QString> convoyor;
    std::optional<QString> departureDate;
    std::optional<QString> departureTime;
    std::optional<QString> statut;
    std::optional<QString> createdAt;
    std::optional<Bus> bus;
    std::optional<RouteVoyage> route;
    // Has a departureTime of its own, read separately from the trip's; nothing here keeps the two
    // equal.
    std::optional<Schedule> schedule;

    static Trip fromJson(json::Object o);
    // Reads into an existing record, so lists are filled in place.
    static void read(Trip &r, json::Object o);

};
