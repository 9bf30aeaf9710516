#pragma once

#include "models/json.h"

#include <QList>
#include <QString>
#include <optional>

struct ColisDepartPartiel {
    std::optional<qint64> id;
    std::optional<qint64> colisId;
    std::optional<qint64> userId;
    std::optional<qint64> tripId;
    std::optional<qint64> numero;
    std::optional<qint64> quantiteEnvoyee;
    std::optional<QString> sendDate;

    static ColisDepartPartiel fromJson(json::Object o);
    // Reads into an existing record, so lists are filled in place.
    static void read(ColisDepartPartiel &r, json::Object o);

};
