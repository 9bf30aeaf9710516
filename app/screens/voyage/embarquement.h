#pragma once

#include "models/ticket.h"
#include "models/trip.h"
#include "platform/widgets/scanner.h"

#include <QCoroTask>
#include <QList>
#include <QWidget>

class QBoxLayout;
class QLabel;
class QLineEdit;
class QListWidget;

// The boarding check of a trip: each ticket scanned (or its code typed) is marked on
// board by the server, which refuses a ticket of another trip, a moved ticket and a second
// scan. Who is on board and who is still missing are listed side by side.
class EmbarquementScreen : public QWidget, public ScanTarget {
    Q_OBJECT
public:
    EmbarquementScreen(Trip trip, QList<TicketVoyage> tickets, QWidget *parent = nullptr);
    ~EmbarquementScreen() override;

    bool takeScan(const QString &code) override;
    const QList<TicketVoyage> &tickets() const { return m_tickets; }

signals:
    // A passenger was boarded: the ticket as the server now has it.
    void boarded(const TicketVoyage &ticket);

private:
    QCoro::Task<void> board(QString code);
    void showResult(const QString &text, bool good);
    void fillLists();

    Trip m_trip;
    QList<TicketVoyage> m_tickets;
    bool m_boardedAny = false;
    QLabel *m_count;
    QLineEdit *m_code;
    QLabel *m_result;
    QLabel *m_missingTitle;
    QLabel *m_boardedTitle;
    QListWidget *m_missing;
    QListWidget *m_boarded;
    QBoxLayout *m_lists;
};
