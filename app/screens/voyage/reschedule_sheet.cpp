// The reschedule sheet of the ticket list: a new date, bus, departure time and seat.
#include "screens/voyage/liste_tickets.h"

#include "platform/company_clock.h"
#include "platform/widgets/bottom_sheet.h"
#include "platform/widgets/buttons.h"
#include "platform/widgets/date_picker.h"
#include "platform/widgets/fields.h"
#include "platform/widgets/form.h"
#include "platform/widgets/screen_stack.h"
#include "providers/ticket_provider.h"
#include "providers/trip_provider.h"
#include "screens/constants.h"
#include "screens/voyage/ticket_form_parts.h"
#include "services/voyage/ticket_action_service.h"

#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

const QColor kSaveColor(0xE8, 0x77, 0x22);

} // namespace

// Builds the sheet's content and points the m_sheet... members at its fields. The fields start
// from the screen's stored choices, and the bus, hour and seat rules are attached to m_sheetForm
// for submitSheet() to check.
QWidget *ListeTicketsScreen::buildSheet(const TicketVoyage &ticket,
                                        const AsyncValue<QList<Bus>> &buses) {
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("rescheduleSheet"));
    content->setAttribute(Qt::WA_StyledBackground, true);
    content->setStyleSheet(QStringLiteral("#rescheduleSheet { background: white; }"));
    auto *col = new QVBoxLayout(content);
    col->setContentsMargins(20, 8, 20, 20);
    col->setSpacing(12);
    m_sheetForm = new Form(content);

    // The trip, its schedule and their texts can each be missing, so every level is tested. The
    // title then leaves that part blank.
    const QString date =
        ticket.trip && ticket.trip->departureDate ? *ticket.trip->departureDate : QString();
    const QString time =
        ticket.trip && ticket.trip->schedule && ticket.trip->schedule->departureTime
            ? *ticket.trip->schedule->departureTime
            : QString();
    auto *title = new QLabel(QStringLiteral("Voyage : ") + date + QStringLiteral(" - ") + time);
    title->setObjectName(QStringLiteral("sheetTitle"));
    title->setFont(theme::font(theme::type::title, QFont::Bold));
    col->addWidget(title);

    m_sheetDate = ticketform::picker(QStringLiteral("Date du voyage"), QStringLiteral("calendar_today"),
                         QStringLiteral("dateField"), m_dateText);
    connect(m_sheetDate, &PickerField::activated, this, [this] { _pickDate(); });
    col->addWidget(m_sheetDate);

    m_sheetBus = new BusChoice;
    m_sheetBus->setList(buses);
    m_sheetBus->setBus(m_bus);
    // Each change is copied to the screen at once, so the choice survives the sheet's widgets.
    // Connecting after setBus() keeps the restored bus from being written back.
    connect(m_sheetBus, &BusChoice::busChanged, this, [this] { m_bus = m_sheetBus->bus(); });
    m_sheetBus->addRuleTo(m_sheetForm);
    col->addWidget(m_sheetBus);

    m_sheetHour = ticketform::picker(QStringLiteral("Heure du voyage"), QStringLiteral("access_time"),
                         QStringLiteral("hourField"), m_hourText);
    connect(m_sheetHour, &PickerField::activated, this, [this] { _selectRouteHoraire(); });
    // The rule captures this sheet's own field. Reading m_sheetHour later could find null or the
    // field of another sheet.
    PickerField *hour = m_sheetHour;
    m_sheetForm->addRule(
        [hour]() -> std::optional<QString> {
            if (hour->value().isEmpty()) return QStringLiteral("Seléctionnez l'horaire");
            return std::nullopt;
        },
        hour->errorLabel());
    col->addWidget(m_sheetHour);

    m_sheetSeat = ticketform::seatPicker(m_sheetForm, m_seatText);
    connect(m_sheetSeat, &PickerField::activated, this, [this] { _chooseSeat(); });
    col->addWidget(m_sheetSeat);

    auto *save = buttons::filled(QStringLiteral("Enregistrer"), QStringLiteral("save"), kSaveColor);
    save->setObjectName(QStringLiteral("sheetSaveButton"));
    save->setMinimumHeight(48);
    // The ticket is captured by copy because the click comes long after this call, when the
    // reference may no longer be valid.
    connect(save, &QPushButton::clicked, this, [this, ticket] { submitSheet(ticket); });
    m_sheetSaveSlot = ticketform::saveSlot(save, kSaveColor, QStringLiteral("sendingIndicator"));
    // A sheet can be closed and another opened while a move is still being sent, so the new one
    // starts on the indicator.
    m_sheetSaveSlot->setCurrentIndex(m_sending ? 1 : 0);
    col->addWidget(m_sheetSaveSlot);
    content->setFocusProxy(m_sheetBus);
    return content;
}

// Both parameters are taken by value: the task stays suspended as long as the sheet is open, and
// the model's tickets may be replaced meanwhile.
QCoro::Task<void> ListeTicketsScreen::_openBottomSheet(TicketVoyage ticket,
                                                       AsyncValue<QList<Bus>> buses) {
    QPointer<ListeTicketsScreen> self(this);
    // Allows one sheet at a time. m_sheet is a QPointer, so it becomes null by itself once the
    // content is destroyed.
    if (m_sheet) co_return;
    // The date starts from the ticket being moved, replacing whatever an earlier opening left.
    m_dateText =
        ticket.trip && ticket.trip->departureDate ? *ticket.trip->departureDate : QString();
    QWidget *content = buildSheet(ticket, buses);
    m_sheet = content;
    SheetOptions opt;
    opt.title = QStringLiteral("Repporter");
    co_await showBottomSheet(this, content, opt);
    if (!self) co_return;
    // These are plain pointers and would dangle after the content is destroyed. Pickers that
    // resume later test them before writing to a field.
    m_sheetForm = nullptr;
    m_sheetBus = nullptr;
    m_sheetDate = m_sheetHour = m_sheetSeat = nullptr;
    m_sheetSaveSlot = nullptr;
}

// The flag changes even when no sheet is open, as a move can outlast the sheet that started it.
void ListeTicketsScreen::setSending(bool sending) {
    m_sending = sending;
    if (m_sheet && m_sheetSaveSlot) m_sheetSaveSlot->setCurrentIndex(sending ? 1 : 0);
}

// Accepts days from the company's today to one year ahead.
QCoro::Task<void> ListeTicketsScreen::_pickDate() {
    QPointer<ListeTicketsScreen> self(this);
    const QDate today = formats::companyToday();
    const std::optional<QDate> d =
        co_await showFrenchDatePicker(this, today, today, today.addYears(1));
    if (!ScreenStack::isMounted(self) || !d) co_return;
    m_dateText = ticketform::dateText(*d);
    // The text is already stored, so a sheet that closed in the meantime loses nothing.
    if (m_sheet && m_sheetDate) m_sheetDate->setValue(m_dateText);
}

QCoro::Task<void> ListeTicketsScreen::_selectRouteHoraire() {
    QPointer<ListeTicketsScreen> self(this);
    if (!m_sheet) co_return;
    const std::optional<RouteSelection> s = co_await ticketform::pickHoraire(this, m_sheet);
    if (!ScreenStack::isMounted(self) || !s) co_return;
    // The schedule, route and hour text are set together. _chooseSeat() relies on this when it
    // takes a filled hour to mean that both ids were chosen.
    m_scheduleId = s->schedule.id.value_or(0);
    m_routeId = s->route.id.value_or(0);
    m_hourText = ticketform::hourText(*s);
    if (m_sheet && m_sheetHour) {
        m_sheetHour->setValue(m_hourText);
        // Removes the message of an earlier failed validation, which no longer applies.
        m_sheetHour->setError(QString());
    }
}

// The seats depend on the route, bus, schedule and date, so a bus and an hour must be chosen
// first. Otherwise a message appears and nothing is fetched.
QCoro::Task<void> ListeTicketsScreen::_chooseSeat() {
    QPointer<ListeTicketsScreen> self(this);
    if (!m_bus || m_hourText.isEmpty()) {
        showSnackBar(this, snackBarMethod(this));
        co_return;
    }
    const qint64 busId = m_bus->id.value_or(0);
    QString date = m_dateText;
    const ticketform::SeatFetch f =
        co_await ticketform::viewAllTripSeats(this, m_routeId, busId, m_scheduleId, std::move(date));
    if (f.signedOut || !ScreenStack::isMounted(self)) co_return;
    if (f.map) {
        m_seatLabels = f.map->labels;
        m_capacity = f.map->capacity;
    }
    const std::optional<QString> seat =
        co_await showSeatSelectionBottomSheet(this, m_seatLabels, m_capacity);
    // Dismissing the seat sheet keeps the seat chosen before.
    if (!ScreenStack::isMounted(self) || !seat) co_return;
    m_seatText = *seat;
    if (m_sheet && m_sheetSeat) {
        m_sheetSeat->setValue(m_seatText);
        m_sheetSeat->setError(QString());
    }
}

// Ignores a press while a move is under way, then starts the task without waiting for it. Errors
// are handled inside the task.
void ListeTicketsScreen::submitSheet(const TicketVoyage &ticket) {
    if (m_sending || !m_sheet || !m_sheetForm) return;
    if (!m_sheetForm->validate()) return;
    saveRescheduleTicketVoyage(m_sheet, ticket);
}

QCoro::Task<void> ListeTicketsScreen::saveRescheduleTicketVoyage(QPointer<QWidget> sheet,
                                                                 TicketVoyage ticket) {
    QPointer<ListeTicketsScreen> self(this);
    // Runs before the first suspension, so a second press already finds m_sending set.
    setSending(true);
    const qint64 ticketId = ticket.id.value_or(0);
    const qint64 busId = m_bus ? m_bus->id.value_or(0) : 0;
    api::WriteKey key = m_moveKey;
    const ApiResponse r = co_await storeRescheduleTicketVoyageur(
        ticketId, m_routeId, busId, m_scheduleId, m_dateText, m_seatText, key);
    if (!self) co_return;
    // On failure the sheet closes but the choices stay, ready for another attempt when it is
    // reopened.
    if (!r.ok()) {
        setSending(false);
        // Closes the sheet that started this move, which need not be the one open now. The pointer
        // is null if that sheet is already gone.
        if (sheet) BottomSheet::finish(sheet, QVariant());
        if (ScreenStack::isMounted(self))
            showSimpleSnackBar(this, r.error.value_or(QString()), palette::red, palette::black);
        co_return;
    }
    // Waiting here keeps the indicator up until the ticket list has been reloaded. The trips are
    // reloaded too, but nothing waits for them.
    co_await ticketProvider().getAllTicketsVoyage();
    tripProvider().getAllTrips();
    if (!self) co_return;
    // Only the message needs a visible screen; the choices below are cleared either way.
    if (ScreenStack::isMounted(self))
        showSimpleSnackBar(this, r.message.value_or(QStringLiteral("Ticket reporté")),
                           palette::green, palette::black);
    // Cleared so that the next ticket does not start with this one's bus, hour and seat. The date
    // is left out because _openBottomSheet() sets it on each opening.
    m_routeId = 0;
    m_scheduleId = 0;
    m_bus.reset();
    m_hourText.clear();
    m_seatText.clear();
    setSending(false);
    if (sheet) BottomSheet::finish(sheet, QVariant());
}
