#pragma once

#include <QCoroTask>
#include <QDate>
#include <QList>
#include <QWidget>

#include <memory>

class AsyncPage;
class PickerField;
class QLabel;
struct Colis;
struct TicketVoyage;
namespace stats {
class ArrivagesDayIndex;
class ColisDayIndex;
class TicketDayIndex;
} // namespace stats

// The "Stats" tab: what the agency registered in parcels and sold in tickets on one day,
// each section shown to those whose rights allow it.
class StatistiqueScreen : public QWidget {
    Q_OBJECT
public:
    explicit StatistiqueScreen(QWidget *parent = nullptr);
    ~StatistiqueScreen() override;

    QDate selectedDate() const { return m_selectedDate; }
    void setSelectedDate(QDate day);
    AsyncPage *page() const { return m_page; }
    QWidget *dayChip() const { return m_dayChip; }
    // Opens the date picker when the rights allow a change of day.
    QCoro::Task<void> _pickDate();

private:
    QWidget *buildBody(bool sideBySide);
    QWidget *buildColisBlock();
    QWidget *buildTicketBlock();
    QWidget *buildArrivagesBlock();
    void updateChip();
    void watchHolders();
    const stats::ColisDayIndex &colisIndex(const QList<Colis> &list);
    const stats::TicketDayIndex &ticketIndex(const QList<TicketVoyage> &list);
    const stats::ArrivagesDayIndex &arrivagesIndex(const QList<Colis> &list);

    QDate m_selectedDate;
    QWidget *m_dayChip = nullptr;
    QWidget *m_headerColumn = nullptr; // lined up with the body's width
    QLabel *m_dayText = nullptr;
    QLabel *m_chevron = nullptr;
    AsyncPage *m_page = nullptr;
    bool m_watchingColis = false;
    bool m_watchingTickets = false;
    // Grouped by day once per published list; a change of day only reads that day.
    std::unique_ptr<stats::ColisDayIndex> m_colisIndex;
    QList<Colis> m_colisIndexed;
    std::unique_ptr<stats::TicketDayIndex> m_ticketIndex;
    QList<TicketVoyage> m_ticketsIndexed;
    std::unique_ptr<stats::ArrivagesDayIndex> m_arrivagesIndex;
    QList<Colis> m_arrivagesIndexed;
};
