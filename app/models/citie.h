#pragma once

#include "models/json.h"

#include <QList>
#include <QString>
#include <optional>

struct Citie {
    std::optional<qint64> id;
    std::optional<QString> name;

    static Citie fromJson(json::Object o);
    // Reads into an existing record, so lists are filled in place.
    static void read(Citie &r, json::Object o);
    json::Writer toJson() const;
    bool operator==(const Citie &) const = default;

};
