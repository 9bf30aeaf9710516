#pragma once

#include "models/json.h"

#include <QList>
#include <QString>
#include <optional>

struct Clients {
    std::optional<qint64> id;
    std::optional<QString> name;
    std::optional<QString> city;
    std::optional<QString> address;
    std::optional<QString> phoneNumber;

    static Clients fromJson(json::Object o);
    // Reads into an existing record, so lists are filled in place.
    static void read(Clients &r, json::Object o);

};
