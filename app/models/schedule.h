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

};
