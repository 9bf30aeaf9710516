#pragma once

#include "models/json.h"

#include <QString>
#include <optional>

// One step of a parcel's history: when, who (user and agency), what, and the values.
struct ColisHistorique {
    std::optional<qint64> id;
    std::optional<QString> at; // "YYYY-MM-DD HH:MM:SS"
    // "registered", "corrected", "client_corrected", "dispatched", "departed", "arrived",
    // "delivered", "canceled"
    std::optional<QString> action;
    std::optional<qint64> userId;
    std::optional<QString> userName;
    std::optional<QString> userUsername;
    std::optional<qint64> agenceId;
    std::optional<QString> agenceName;
    // The step's values as sent (an object, or null); each action has its own members.
    json::Writer details;

    static ColisHistorique fromJson(json::Object o);
    static void read(ColisHistorique &r, json::Object o);
};
