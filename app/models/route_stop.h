#pragma once

#include "models/json.h"
#include "models/citie.h"

#include <QList>
#include <QString>
#include <optional>

struct RouteStop {
    std::optional<qint64> id;
    std::optional<Citie> ville;

    static RouteStop fromJson(json::Object o);
    // Reads into an existing record, so lists are filled in place.
    static void read(RouteStop &r, json::Object o);

};
