/*
 * Holds a company as optional fields, so that a value missing from the reply can be told from an
 * empty text or a zero.
 */
#pragma once

#include "models/json.h"

#include <QList>
#include <QString>
#include <optional>

struct Societe {
    std::optional<qint64> id;
    std::optional<QString> name;
    std::optional<QString> description;
    std::optional<QString> address;
    std::optional<QString> telephone;
    std::optional<QString> email;
    std::optional<QString> logo;
    std::optional<QString> cachet;
    std::optional<QString> noteColis;
    std::optional<QString> noteVoyageur;
    std::optional<qint64> isActivated;

    static Societe fromJson(json::Object o);
    // Reads into an existing record, so lists are filled in place.
    static void read(Societe &r, json::Object o);
    json::Writer toJson() const;
    // Compares all fields, not just the id; an absent value equals only another absent one.
    bool operator==(const Societe &) const = default;

};
