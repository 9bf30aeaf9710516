/*
 * Holds an agency as the server describes it, with optional fields so that a missing value stays
 * distinct from an empty text or a zero, and nested company and city records.
 */
#pragma once

#include "models/json.h"
#include "models/citie.h"
#include "models/societe.h"

#include <QList>
#include <QString>
#include <optional>

struct Agence {
    std::optional<qint64> id;
    std::optional<qint64> societeId;
    std::optional<QString> name;
    std::optional<QString> city;
    std::optional<QString> address;
    std::optional<QString> telephone;
    Shared<Societe> societe;
    std::optional<Citie> citie;

    static Agence fromJson(json::Object o);
    // Reads into an existing record, so lists are filled in place.
    static void read(Agence &r, json::Object o);
    json::Writer toJson() const;
    bool operator==(const Agence &) const = default;

};
