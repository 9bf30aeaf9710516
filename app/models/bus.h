#pragma once

#include "models/json.h"

#include <QList>
#include <QString>
#include <optional>

struct Bus {
    std::optional<qint64> id;
    std::optional<QString> registrationNo;
    std::optional<QString> model;
    std::optional<QString> busNumber;
    std::optional<QString> plateNumber;
    QString capacity = QStringLiteral("null");
    std::optional<qint64> isActive;

    static Bus fromJson(json::Object o);
    // Reads into an existing record, so lists are filled in place.
    static void read(Bus &r, json::Object o);

};
