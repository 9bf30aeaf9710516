#pragma once
// What the ticket screens pick out of the company's lists; no widgets, so the
// benchmarks and the documents' tests reach it.

#include "models/bus.h"
#include "models/ticket.h"
#include "models/trip.h"

#include <QDate>
#include <QList>
#include <QString>

#include <optional>
#include <unordered_map>
#include <vector>

// A ticket counts on its trip unless it was moved ("reported") or cancelled.
bool isListedTicket(const TicketVoyage &t);

// Positions of the trips leaving on the day (departure date written dd/MM/yyyy), in
// list order.
std::vector<int> tripsOfDay(const QList<Trip> &trips, QDate day);

// Positions of the listed tickets of each trip, in list order. Built once per list, so
// choosing a trip costs the tickets of that trip, not a pass over the whole list.
class TripTicketIndex {
public:
    TripTicketIndex() = default;
    explicit TripTicketIndex(const QList<TicketVoyage> &tickets);
    const std::vector<int> &rowsOf(std::optional<qint64> tripId) const;
    size_t tripCount() const { return m_rows.size(); }

private:
    std::unordered_map<qint64, std::vector<int>> m_rows;
};

// The tickets listed for a trip, in list order.
QList<TicketVoyage> listedTicketsOf(const QList<TicketVoyage> &tickets,
                                    std::optional<qint64> tripId);

// One bus per registration number; a later bus with the same number takes the earlier
// one's place in the order.
QList<Bus> distinctBuses(const QList<Bus> &buses);
// The entry of a bus in the bus choice.
QString busEntryLabel(const Bus &b);

// The label of a trip in the trip choice: route / departure time / bus.
QString tripEntryLabel(const Trip &t);
