#pragma once
// The tickets of one trip as list rows: the model keeps the positions of the trip's
// listed tickets (from an index built once per list), the delegate paints each entry
// with its "Repporter" button.

#include "figures/ticket_lists.h"
#include "models/ticket.h"
#include "platform/widgets/record_list.h"

#include <optional>

class TicketRowsModel : public KeptRowsModel {
    Q_OBJECT
public:
    using KeptRowsModel::KeptRowsModel;

    // The list is shared with its holder, not copied.
    void setTickets(QList<TicketVoyage> tickets);
    void setTrip(std::optional<qint64> tripId);
    std::optional<qint64> trip() const { return m_trip; }
    const QList<TicketVoyage> &tickets() const { return m_tickets; }
    const TicketVoyage &ticket(int row) const { return m_tickets.at(sourceIndex(row)); }

protected:
    QString rowText(int sourceIndex) const override;

private:
    QList<TicketVoyage> m_tickets;
    TripTicketIndex m_index;
    std::optional<qint64> m_trip;
};

class TicketRowDelegate : public RowDelegate {
    Q_OBJECT
public:
    static constexpr int kReportButton = 1;
    TicketRowDelegate(const TicketRowsModel *model, QObject *parent);
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override;
    void paint(QPainter *p, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QList<HitArea> hitAreas(const QStyleOptionViewItem &option,
                            const QModelIndex &index) const override;

    // The texts of an entry, as painted.
    static QString titleOf(const TicketVoyage &t);
    static QString citiesOf(const TicketVoyage &t);
    static QString whenOf(const TicketVoyage &t);

private:
    QRect buttonRect(const QRect &row) const;
    const TicketRowsModel *m_model;
};
