#pragma once
// What the history card writes of one step of a parcel's journey. No widgets.

#include "models/colis_historique.h"

#include <QString>

#include <optional>

namespace historique {

struct Lines {
    QString action; // the step in French
    QString date;   // "dd/MM/yyyy  ·  HH:mm", or the text as sent
    QString who;    // user, his login and agency
    QString values; // the step's values, may be empty
    bool warning = false; // an arrival short of pieces
};

// The French name of an action code; an unknown code stays as it is.
QString actionLabel(const std::optional<QString> &action);
// A Material icon name for the step.
QString iconOf(const std::optional<QString> &action);
Lines linesOf(const ColisHistorique &row);

} // namespace historique
