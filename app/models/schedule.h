#pragma once

#include "models/json.h"

#include <QList>
#include <QString>
#include <optional>

struct Schedule {
    std::optional<qint64> id;
    std::optional<QString> departureTime;
    std::optional<qint64> isActive;

    static Schedule fromJson(json::Object o);
    // Reads into an existing record, so lists are filled in place.
    static void read(Schedule &r, json::Object o);

};
