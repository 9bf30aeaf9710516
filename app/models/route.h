#pragma once

#include "models/json.h"
#include "models/citie.h"
#include "models/route_stop.h"
#include "models/schedule.h"

#include <QList>
#include <QString>
#include <optional>

struct RouteVoyage {
    std::optional<qint64> id;
    std::optional<QString> name;
    std::optional<QString> description;
    std::optional<Citie> depart;
    std::optional<Citie> destination;
    QList<RouteStop> arrets;
    QList<Schedule> horaires;

    static RouteVoyage fromJson(json::Object o);
    // Reads into an existing record, so lists are filled in place.
    static void read(RouteVoyage &r, json::Object o);

};
