#pragma once

#include "models/json.h"

#include <QString>
#include <optional>
#include <string_view>

// The "user" and "agence" members of a logged step, shared by the parcel's history and
// the agency's log: true when `key` was one of them (a null one leaves the fields empty).
template <class Entry> bool readWhoAndWhere(Entry &r, std::string_view key, json::Element v) {
    if (key != "user" && key != "agence") return false;
    if (v.is_null()) return true;
    const json::Object o = json::asObject(v);
    if (key == "user") {
        r.userId = json::wholeNumber(o, "id");
        r.userName = json::text(o, "name");
        r.userUsername = json::text(o, "username");
    } else {
        r.agenceId = json::wholeNumber(o, "id");
        r.agenceName = json::text(o, "name");
    }
    return true;
}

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
