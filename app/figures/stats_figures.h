#pragma once
// The day's figures of the statistics screen, computed from the parcel and ticket lists
// the holders keep, and who may see them.

#include "models/colis.h"
#include "models/ticket.h"
#include "providers/user_rights_provider.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>

#include <span>
#include <vector>

namespace stats {

bool canSeeColis(const RightsMap &rights);
bool canSeeTickets(const RightsMap &rights);
bool canChangerDate(const RightsMap &rights);

struct ColisDestination {
    qint64 nombreColis = 0;
    double chiffreAffaire = 0.0;
    bool operator==(const ColisDestination &) const = default;
};

struct ColisStats {
    // In the order each destination first appears in the list.
    QList<QPair<QString, ColisDestination>> statsParDestination;
    qint64 enAttente = 0;
    qint64 envoyes = 0;
    qint64 partiels = 0;

    qint64 totalColis() const;
    double chiffreAffaire() const;
    bool operator==(const ColisStats &) const = default;
};

struct TicketDestination {
    qint64 voyageurs = 0;
    double ca = 0.0;
    bool operator==(const TicketDestination &) const = default;
};

struct TicketStats {
    QList<QPair<QString, TicketDestination>> statsParDestination;
    qint64 totalPaid = 0;
    qint64 totalReported = 0;
    double totalCA = 0.0;
    bool operator==(const TicketStats &) const = default;
};

// Positions of a list's records grouped by calendar day, list order kept within a day.
class DayBuckets {
public:
    // Records are added in list order; a day key as formats::dayKey gives it.
    void add(int key, int position);
    // The positions of the day's records; empty for a day without any.
    std::span<const int> day(int key) const;

private:
    QHash<int, int> m_bucketOf;
    std::vector<std::vector<int>> m_positions;
    // The days met last, the likely ones for the next record.
    struct Recent {
        int key = -1, bucket = -1;
    };
    Recent m_recent[8];
    unsigned m_replace = 0;
};

// Built once per published parcel list; each day asked for then visits only its own
// parcels. Shares the list, no record is copied.
class ColisDayIndex {
public:
    ColisDayIndex() = default;
    explicit ColisDayIndex(QList<Colis> list);
    ColisStats forDay(QDate day) const;
    const QList<Colis> &list() const { return m_list; }

private:
    QList<Colis> m_list;
    DayBuckets m_days;
};

// The same for the ticket list, by the departure date of each ticket's trip.
class TicketDayIndex {
public:
    TicketDayIndex() = default;
    explicit TicketDayIndex(QList<TicketVoyage> list);
    TicketStats forDay(QDate day) const;
    const QList<TicketVoyage> &list() const { return m_list; }

private:
    QList<TicketVoyage> m_list;
    DayBuckets m_days;
};

// The destination agency's day: parcels received, handed over, and received short.
struct ArrivageStats {
    qint64 arrives = 0;          // parcels marked arrived that day
    qint64 remis = 0;            // parcels handed to their receiver that day
    qint64 ecarts = 0;           // parcels of the day's arrivals received short
    qint64 piecesManquantes = 0; // pieces missing from them
    bool operator==(const ArrivageStats &) const = default;
};

// The arrivals list grouped by the day of arrival and the day of handover, once per
// published list.
class ArrivagesDayIndex {
public:
    ArrivagesDayIndex() = default;
    explicit ArrivagesDayIndex(QList<Colis> list);
    ArrivageStats forDay(QDate day) const;
    const QList<Colis> &list() const { return m_list; }

private:
    QList<Colis> m_list;
    DayBuckets m_arrived;
    DayBuckets m_delivered;
};

ArrivageStats calculerStatistiquesArrivages(const QList<Colis> &list, QDate day);
ColisStats calculerStatistiquesColis(const QList<Colis> &list, QDate day);
TicketStats calculerStatistiquesTickets(const QList<TicketVoyage> &list, QDate day);

} // namespace stats
