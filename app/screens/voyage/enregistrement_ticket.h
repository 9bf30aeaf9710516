/*
 * Declares the screen that sells a ticket. The picker tasks gather the travel date, route and
 * schedule, seat and client one at a time, each suspending while it waits, and leave their results
 * in the members. submit() is the entry to the sale, and saveTicketVoyage() carries it out as a
 * task of its own. The accessors expose the widgets and the current choices without giving write
 * access to the choices themselves.
 */
#pragma once

#include "models/route_stop.h"
#include "models/ticket.h"
#include "services/write_key.h"

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QStringList>
#include <QWidget>

#include <optional>

class AppBar;
class BusChoice;
class ChoiceChipGroup;
class Form;
class FormField;
class PaiementChoice;
class PickerField;
class QLabel;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;
// An incomplete type is enough to declare agencyCity(), but whoever defines or calls it needs the
// full definition.
struct Citie;

// The ticket counter: a departure, a destination and a free seat, then the passenger.
class EnregistrementTicketScreen : public QWidget {
    Q_OBJECT
public:
    explicit EnregistrementTicketScreen(QWidget *parent = nullptr);
    ~EnregistrementTicketScreen() override;

    enum class Input { Telephone, Name, Price };
    FormField *input(Input which) const;
    BusChoice *busChoice() const { return m_bus; }
    PickerField *dateField() const { return m_date; }
    PickerField *hourField() const { return m_hour; }
    PickerField *seatField() const { return m_seat; }
    ChoiceChipGroup *destinationChips() const { return m_chips; }
    QLabel *destinationError() const { return m_destinationError; }
    QPushButton *saveButton() const { return m_save; }
    PaiementChoice *paiementChoice() const { return m_paiement; }
    QWidget *accountButton() const { return m_account; }
    bool isSaving() const { return m_saving; }
    QDate travelDate() const { return m_travelDate; }
    // This accessor and the reference accessors below return the screen's own state, so copy the
    // value before suspending or changing a choice.
    const std::optional<RouteStop> &departureStop() const { return m_departure; }
    const std::optional<RouteStop> &destinationStop() const { return m_destination; }
    const QList<RouteStop> &stops() const { return m_stops; }
    const std::optional<TicketVoyage> &soldTicket() const { return m_sold; }

    QCoro::Task<void> _pickDate();
    QCoro::Task<void> _selectRouteHoraire();
    QCoro::Task<void> _chooseSeat();
    QCoro::Task<void> _showClientSelector(QString text);
    // Validates, then sells.
    void submit();

private:
    void _buildDestinationGrid();
    std::optional<Citie> agencyCity() const;
    QCoro::Task<void> saveTicketVoyage();
    void resetForm();
    void setSaving(bool saving);
    void updateAccountButton();

    // The company's day when the screen opened: the travel date a new sale starts from.
    QDate m_openingDay;
    QDate m_travelDate;
    qint64 m_routeId = 0;
    qint64 m_scheduleId = 0;
    QList<RouteStop> m_stops;
    std::optional<RouteStop> m_departure;
    std::optional<RouteStop> m_destination;
    QStringList m_seatLabels;
    int m_capacity = 0;
    std::optional<TicketVoyage> m_sold;
    bool m_saving = false;
    // Kept with the form: pressing again after a failure sends the same key.
    api::WriteKey m_saveKey;

    // Pointers without an initialiser are indeterminate until the constructor assigns them.
    // m_account and m_chips start null, so accountButton() and destinationChips() can return null
    // until they are set.
    AppBar *m_bar;
    QWidget *m_account = nullptr;
    Form *m_form;
    BusChoice *m_bus;
    PickerField *m_date;
    PickerField *m_hour;
    PickerField *m_seat;
    QWidget *m_gridSlot;
    QVBoxLayout *m_gridLayout;
    ChoiceChipGroup *m_chips = nullptr;
    QLabel *m_destinationError;
    QList<FormField *> m_inputs;
    PaiementChoice *m_paiement;
    QStackedWidget *m_saveSlot;
    QPushButton *m_save;
};
