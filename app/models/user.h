#pragma once

#include "models/json.h"
#include "models/agence.h"

#include <QList>
#include <QString>
#include <optional>

struct User {
    std::optional<qint64> id;
    std::optional<QString> username;
    std::optional<QString> email;
    std::optional<QString> phoneNumber;
    std::optional<QString> fullName;
    std::optional<QString> role;
    std::optional<QString> service;
    std::optional<QString> title;
    std::optional<QString> fcmtoken;
    std::optional<Agence> agence;
    // The company's time zone (IANA name): its day is the records' day.
    std::optional<QString> timeZone;

    static User fromJson(json::Object o);
    // Reads into an existing record, so lists are filled in place.
    static void read(User &r, json::Object o);
    json::Writer toJson() const;
    bool operator==(const User &) const = default;

};
