#pragma once
// What the parcel list shows of a parcel, and which parcels it keeps under a status chip
// and a search text. No widgets: the list screen, its tests and its benchmark share it.

#include "models/bus.h"
#include "models/colis.h"
#include "models/trip.h"

#include <QColor>
#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace envois {

struct StatusLook {
    QString label;
    QString icon; // Material icon name
    QColor color;
};

// The list's own table of statuses; an absent status reads as the empty text.
StatusLook statusLook(const std::optional<QString> &statut);
QString _mapStatusToFr(const std::optional<QString> &statut);
QString _statusIcon(const std::optional<QString> &statut);
QColor _statusColor(const std::optional<QString> &statut);
// Only parcels waiting for all or part of their pieces can be dispatched.
bool _isEnvoyable(const std::optional<QString> &statut);
// "dd/MM/yyyy  ·  HH:mm" as written (no zone conversion); "—" for nothing, the raw
// text when it does not read.
QString _formatDate(const std::optional<QString> &createdAt);

// The three chips, in order: "Enregistré", "Partiellement envoyé", "Envoyé".
const QStringList &chipLabels();
// The field's text as the filter uses it: trimmed, lower-cased.
QString searchText(const QString &fieldText);

// A parcel list grouped once by chip, so a keystroke reads only the parcels of the chip
// shown, and a search that extends the previous one reads only the rows still kept. The
// searched texts (sender telephone, reference) are kept lower-cased side by side in one
// buffer, so a search reads contiguous memory instead of two strings per parcel.
class ColisIndex {
public:
    void setList(QList<Colis> list);
    const QList<Colis> &list() const { return m_list; }
    // Source positions kept under the chip and search text, in list order.
    std::vector<int> filter(int chip, const QString &search) const;
    // The rows of `kept` (kept under some search that `search` contains) that still match.
    std::vector<int> narrow(const std::vector<int> &kept, const QString &search) const;

private:
    QList<Colis> m_list;
    bool matches(int i, QStringView search) const;
    std::array<std::vector<int>, 3> m_chips;
    std::u16string m_keys;
    // Per parcel: where its telephone and its reference start; the next parcel's
    // telephone ends its reference.
    std::vector<quint32> m_starts;
};

// What is left to send: nombre minus every dispatch so far (nombre when none).
qint64 piecesLeft(const Colis &c);

// An ISO date or date-time, else "dd/MM/yyyy", else nothing.
std::optional<QDate> parseDate(const std::optional<QString> &text);
// The trips of that day, in list order; unreadable dates are never offered.
QList<Trip> tripsOfDay(const QList<Trip> &trips, QDate day);
// The distinct destinations of the parcels dispatched on the trip, in the order of
// their first parcel.
QList<Agence> _extractDestinationsForTrip(const QList<Colis> &colis, const Trip &trip);

} // namespace envois
