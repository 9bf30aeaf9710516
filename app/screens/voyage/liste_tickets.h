#pragma once

#include "models/bus.h"
#include "models/ticket.h"
#include "models/trip.h"
#include "providers/async_value.h"
#include "services/write_key.h"

#include <QCoroTask>
#include <QDate>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <optional>

class BusChoice;
class DropDownField;
class Form;
class MasterDetailView;
class PickerField;
class QLabel;
class QPushButton;
class QStackedWidget;
class QToolButton;
class RecordListView;
class RefreshBanner;
class TicketRowsModel;

// The tickets of one trip of the chosen day, with their move to another departure
// ("Repporter"), their details and the trip's passenger list.
class ListeTicketsScreen : public QWidget {
    Q_OBJECT
public:
    explicit ListeTicketsScreen(QWidget *parent = nullptr);
    ~ListeTicketsScreen() override;

    enum class TicketsView { Loading, Error, Empty, List };
    TicketsView ticketsView() const;
    QDate filterDate() const { return m_filterDate; }
    std::optional<qint64> selectedTrip() const { return m_selectedTrip; }
    DropDownField *tripChoice() const { return m_tripField; }
    QLabel *tripError() const { return m_tripError; }
    QLabel *ticketsMessage() const { return m_ticketsMessage; }
    // Above the tickets kept after a refresh that failed.
    RefreshBanner *refreshBanner() const { return m_banner; }
    RecordListView *ticketList() const { return m_list; }
    // The table beside the details, shown instead of the rows on wide windows.
    MasterDetailView *tableView() const { return m_table; }
    TicketRowsModel *ticketModel() const { return m_model; }
    QToolButton *filterButton() const { return m_filter; }
    QToolButton *printButton() const { return m_print; }
    // The reschedule sheet while it is open.
    QWidget *openSheet() const { return m_sheet; }
    bool isSending() const { return m_sending; }

    void selectTrip(std::optional<qint64> tripId);
    QCoro::Task<void> _pickFilterDate();
    void _printList();
    void openDetails(int row);
    QCoro::Task<void> _openBottomSheet(TicketVoyage ticket, AsyncValue<QList<Bus>> buses);

private:
    void _buildTripDropdown();
    void showTickets();
    MasterDetailView *buildTable();
    QWidget *buildDetailsPane(const TicketVoyage &t);
    QWidget *buildSheet(const TicketVoyage &ticket, const AsyncValue<QList<Bus>> &buses);
    QCoro::Task<void> _pickDate();
    QCoro::Task<void> _selectRouteHoraire();
    QCoro::Task<void> _chooseSeat();
    QCoro::Task<void> saveRescheduleTicketVoyage(QPointer<QWidget> sheet, TicketVoyage ticket);
    void submitSheet(const TicketVoyage &ticket);
    void setSending(bool sending);

    QDate m_filterDate;
    std::optional<qint64> m_selectedTrip;
    QList<int> m_dayTrips; // positions in the trip list, in the drop-down's order
    QList<Trip> m_trips;
    bool m_filling = false;

    // The reschedule sheet's choices: they outlive one opening until a move succeeds.
    bool m_sending = false;
    api::WriteKey m_moveKey; // the same choices pressed again: the same key
    qint64 m_routeId = 0;
    qint64 m_scheduleId = 0;
    std::optional<Bus> m_bus;
    QString m_dateText;
    QString m_hourText;
    QString m_seatText;
    QStringList m_seatLabels;
    int m_capacity = 0;

    QToolButton *m_filter;
    QToolButton *m_print;
    QStackedWidget *m_tripStack;
    DropDownField *m_tripField;
    QLabel *m_tripError;
    RefreshBanner *m_banner;
    QStackedWidget *m_ticketStack;
    QLabel *m_ticketsMessage;
    RecordListView *m_list;
    TicketRowsModel *m_model;
    MasterDetailView *m_table = nullptr;

    QPointer<QWidget> m_sheet;
    Form *m_sheetForm = nullptr;
    BusChoice *m_sheetBus = nullptr;
    PickerField *m_sheetDate = nullptr;
    PickerField *m_sheetHour = nullptr;
    PickerField *m_sheetSeat = nullptr;
    QStackedWidget *m_sheetSaveSlot = nullptr;
};
