#pragma once
// What the action log shows of one entry: its hour, who, the action in French, on what,
// and a readable line of its values. No widgets.

#include "models/journal_entry.h"

#include <QList>
#include <QPair>
#include <QString>

namespace journal {

// The kinds a manager may pick, code and French label, in the order offered: the till
// and account actions, then the parcel history's actions.
const QList<QPair<QString, QString>> &kinds();
// The French label of a kind; an unknown code stays as it is.
QString kindLabel(const std::optional<QString> &kind);

// "HH:mm" of the entry's time, or the text as sent when it does not read.
QString hourOf(const JournalEntry &e);
// The user's name, else his login, else "—".
QString userOf(const JournalEntry &e);
// The object, or "—".
QString objetOf(const JournalEntry &e);
// A readable line of the values of a known kind ("2 500 FCFA — Mobile money (Orange,
// réf. TX1)", "n° 3 — écart -500 FCFA"); the compact JSON for any other.
QString summaryOf(const JournalEntry &e);

} // namespace journal
