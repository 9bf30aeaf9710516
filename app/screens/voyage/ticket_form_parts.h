#pragma once
// Pieces shared by the sale form and the reschedule sheet: the bus choice, the
// departure time through the route picker, and the seat fetch.

#include "models/bus.h"
#include "providers/async_value.h"
#include "screens/fonctions-base/routes.h"
#include "services/voyage/trip_seat_service.h"

#include <QColor>
#include <QCoroTask>
#include <QDate>
#include <QList>
#include <QString>
#include <QWidget>

#include <optional>

class Form;
class PickerField;
class QPushButton;
class QStackedWidget;

class DropDownField;
class QLabel;

namespace ticketform {

inline const QString kHoraireTitle = QStringLiteral("Sélectionnez l'horaire");

QString dateText(QDate day);
// "route - departure time", as the hour fields show it.
QString hourText(const RouteSelection &s);

// Opens the route picker over the screen; the selection, or nothing when the clerk
// leaves it. The bottom sheet holding inside, if any, steps aside meanwhile.
QCoro::Task<std::optional<RouteSelection>> pickHoraire(QWidget *screen, QWidget *inside = nullptr);

// The free seats and capacity of one departure. A refused session signs the clerk out
// and shows the sign-in (signedOut); any other failure shows its message over the
// screen and leaves map empty.
struct SeatFetch {
    bool signedOut = false;
    std::optional<SeatMap> map;
};
QCoro::Task<SeatFetch> viewAllTripSeats(QWidget *screen, qint64 routeId, qint64 busId,
                                        qint64 scheduleId, QString date);

// A picker field ("name" as its object name) showing the value.
PickerField *picker(const QString &label, const QString &icon, const QString &name,
                    const QString &value = {});
// The seat of a sale or a move, required when the form is submitted.
PickerField *seatPicker(Form *form, const QString &value = {});
// The save button with a progress indicator (named progressName) taking its place at
// index 1 while the work runs.
QStackedWidget *saveSlot(QPushButton *save, const QColor &color, const QString &progressName);

} // namespace ticketform

// The drop-down of the company's buses, one entry per registration number: progress
// while the list loads, "Erreur : " and the error when it failed.
class BusChoice : public QWidget {
    Q_OBJECT
public:
    explicit BusChoice(QWidget *parent = nullptr);

    void setList(const AsyncValue<QList<Bus>> &value);
    const std::optional<Bus> &bus() const { return m_bus; }
    void setBus(const std::optional<Bus> &bus);
    // "Veuillez sélectionner un bus" or "Bus invalide" under the field; true when it passes.
    bool validate();
    QString errorText() const;
    // Checked with the form on submit; the choice shows its own message.
    void addRuleTo(Form *form);
    DropDownField *field() const { return m_field; }
    QStringList entries() const;

signals:
    void busChanged();

private:
    void showEntries();
    QWidget *m_loading;
    DropDownField *m_field;
    QLabel *m_error;
    QList<Bus> m_entries;
    std::optional<Bus> m_bus;
    bool m_filling = false;
};
