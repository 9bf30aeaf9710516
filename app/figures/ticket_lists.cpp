/*
 * Picks the trips, tickets and buses that the ticket screens offer, and words their entries. The
 * prebuilt index and the one-off ticket filter share the same status test, so both give a trip the
 * same tickets. The index holds positions and not copies, so its rows mean something only against
 * the list it was built from, in the same order.
 */
#include "figures/ticket_lists.h"

#include <QHash>

bool isListedTicket(const TicketVoyage &t) {
    if (!t.statut) return true;
    // The comparison is exact and case-sensitive, so an unknown status still counts as listed.
    return *t.statut != QLatin1String("reported") && *t.statut != QLatin1String("canceled");
}

std::vector<int> tripsOfDay(const QList<Trip> &trips, QDate day) {
    const QString text = day.toString(QStringLiteral("dd/MM/yyyy"));
    std::vector<int> out;
    for (int i = 0, n = int(trips.size()); i < n; ++i)
        if (trips.at(i).departureDate == text) out.push_back(i);
    return out;
}

TripTicketIndex::TripTicketIndex(const QList<TicketVoyage> &tickets) {
    const TicketVoyage *data = tickets.constData();
    for (int i = 0, n = int(tickets.size()); i < n; ++i) {
        const TicketVoyage &t = data[i];
        if (!t.trip || !t.trip->id || !isListedTicket(t)) continue;
        m_rows[*t.trip->id].push_back(i);
    }
}

const std::vector<int> &TripTicketIndex::rowsOf(std::optional<qint64> tripId) const {
    // One shared empty vector lets a reference be returned when there is no match. Other results
    // refer into the index and must not outlive it.
    static const std::vector<int> none;
    if (!tripId) return none;
    const auto it = m_rows.find(*tripId);
    return it == m_rows.end() ? none : it->second;
}

QList<TicketVoyage> listedTicketsOf(const QList<TicketVoyage> &tickets,
                                    std::optional<qint64> tripId) {
    QList<TicketVoyage> out;
    // Two empty optionals compare equal, so without this return a missing id would match tickets
    // whose trip has no id.
    if (!tripId) return out;
    for (const TicketVoyage &t : tickets)
        if (t.trip && t.trip->id == tripId && isListedTicket(t)) out.append(t);
    return out;
}

QList<Bus> distinctBuses(const QList<Bus> &buses) {
    QList<Bus> out;
    // Buses without a registration number share one entry, as they share its key.
    QHash<QString, int> place;
    for (const Bus &b : buses) {
        // The "=" keeps a bus registered as "none" (key "=none") apart from those without a number
        // (key "none").
        const QString key =
            b.registrationNo ? QStringLiteral("=") + *b.registrationNo : QStringLiteral("none");
        const auto it = place.constFind(key);
        if (it != place.constEnd()) {
            // Numbers A, B, A give two entries: the second A, then B.
            out[*it] = b;
            continue;
        }
        place.insert(key, int(out.size()));
        out.append(b);
    }
    return out;
}

QString busEntryLabel(const Bus &b) {
    return b.registrationNo ? *b.registrationNo : QStringLiteral("Inconnu");
}

QString tripEntryLabel(const Trip &t) {
    const QString route =
        t.route && t.route->name ? *t.route->name : QStringLiteral("Route inconnue");
    const QString time =
        t.schedule && t.schedule->departureTime ? *t.schedule->departureTime : QString();
    const QString bus =
        t.bus && t.bus->registrationNo ? *t.bus->registrationNo : QStringLiteral("Bus inconnu");
    return route + QStringLiteral(" / ") + time + QStringLiteral(" / ") + bus;
}
