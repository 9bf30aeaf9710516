/*
 * Builds the fields that ticket forms share and runs two waits for them: choosing a departure on a
 * pushed screen and fetching the seats of one. Widgets may be destroyed during either wait, so
 * both coroutines hold guarded pointers and test them before use. BusChoice keeps the chosen bus
 * apart from the entries of its drop-down, so setList() and setBus() can come in either order and
 * both refill the drop-down from the same state. A refill stays silent; a change of index outside
 * one emits busChanged().
 */
#include "screens/voyage/ticket_form_parts.h"

#include "figures/ticket_lists.h"
#include "models/api_response.h"
#include "platform/widgets/bottom_sheet.h"
#include "platform/widgets/fields.h"
#include "platform/widgets/form.h"
#include "platform/widgets/progress.h"
#include "platform/widgets/screen_stack.h"
#include "providers/user_provider.h"
#include "screens/constants.h"
#include "screens/login.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QStackedWidget>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace ticketform {

PickerField *picker(const QString &label, const QString &icon, const QString &name,
                    const QString &value) {
    auto *p = new PickerField(label, icon);
    p->setObjectName(name);
    p->setValue(value);
    return p;
}

// The save button goes in first, which makes it index 0 and the page shown at the start. The fixed
// height keeps the layout still when the pages are swapped. The slot becomes the button's parent
// but has none itself until the caller places it.
QStackedWidget *saveSlot(QPushButton *save, const QColor &color, const QString &progressName) {
    auto *slot = new QStackedWidget;
    slot->setFixedHeight(52);
    auto *progressBox = new QWidget;
    auto *pl = new QHBoxLayout(progressBox);
    pl->setContentsMargins(0, 0, 0, 0);
    auto *progress = new ProgressIndicator(36, color);
    progress->setObjectName(progressName);
    pl->addWidget(progress, 0, Qt::AlignCenter);
    slot->addWidget(save);
    slot->addWidget(progressBox);
    return slot;
}

PickerField *seatPicker(Form *form, const QString &value) {
    PickerField *seat = picker(QStringLiteral("Siège du voyageur"), QStringLiteral("event_seat"),
                               QStringLiteral("seatField"), value);
    // The rule reads the field each time it runs and holds a bare pointer to it, so the field must
    // outlive the form's last check.
    form->addRule(
        [seat]() -> std::optional<QString> {
            if (seat->value().isEmpty())
                return QStringLiteral("Choisissez un siège pour le passager");
            return std::nullopt;
        },
        seat->errorLabel());
    return seat;
}

// Day and month are padded to two digits, so the fifth of March starts with "05/03"; an invalid
// date gives an empty text.
QString dateText(QDate day) {
    return day.toString(QStringLiteral("dd/MM/yyyy"));
}

// A route named "Nord" leaving at "08:30" gives "Nord - 08:30"; a missing part is left empty and
// the dash stays.
QString hourText(const RouteSelection &s) {
    return s.route.name.value_or(QString()) + QStringLiteral(" - ") +
           s.schedule.departureTime.value_or(QString());
}

QCoro::Task<std::optional<RouteSelection>> pickHoraire(QWidget *screen, QWidget *inside) {
    // The screen may be destroyed while the picker is open; this pointer is then null and the
    // selection is dropped at the end.
    QPointer<QWidget> self(screen);
    ScreenStack *stack = ScreenStack::of(screen);
    if (!stack) co_return std::nullopt;
    // A sheet lies over the window, above the stack.
    QPointer<BottomSheet> sheet;
    // Climbs from inside through its parents to the nearest BottomSheet; with a null inside the
    // loop does not run and no sheet is hidden.
    for (QWidget *p = inside; p && !sheet; p = p->parentWidget())
        sheet = qobject_cast<BottomSheet *>(p);
    // The keyboard cannot come back to a hidden sheet by itself: it is given back here.
    QPointer<QWidget> opener = QApplication::focusWidget();
    if (sheet) sheet->hide();
    const std::optional<QVariant> picked =
        co_await stack->pushForResult(
            new RoutesScreen(kHoraireTitle, RoutesScreen::Mode::ChooseSchedule));
    if (sheet) {
        sheet->show();
        if (opener && sheet->isAncestorOf(opener)) opener->setFocus(Qt::OtherFocusReason);
    }
    // Leaving the picker gives no value, and a value of another type counts as none. The sheet is
    // shown again before this test, so it comes back on these paths too.
    if (!self || !picked || !picked->canConvert<RouteSelection>()) co_return std::nullopt;
    co_return picked->value<RouteSelection>();
}

QCoro::Task<SeatFetch> viewAllTripSeats(QWidget *screen, qint64 routeId, qint64 busId,
                                        qint64 scheduleId, QString date) {
    QPointer<QWidget> self(screen);
    SeatMap map = co_await fetchSeatMap(routeId, busId, scheduleId, std::move(date));
    SeatFetch out;
    if (!map.error) {
        out.map = std::move(map);
        co_return out;
    }
    if (*map.error == messages::authorization) {
        out.signedOut = true;
        // The stack is looked up before the logout because the screen may be gone afterwards,
        // while the stack must still be switched to the sign-in.
        QPointer<ScreenStack> stack = self ? ScreenStack::of(self) : nullptr;
        co_await userProvider().logoutUser();
        if (stack) stack->replaceAll(new LoginScreen);
        co_return out;
    }
    // The message is dropped when the screen is no longer mounted; the caller gets an empty map
    // either way.
    if (ScreenStack::isMounted(self)) {
        SnackBar plain;
        plain.message = *map.error;
        showSnackBar(self, plain);
    }
    co_return out;
}

} // namespace ticketform

BusChoice::BusChoice(QWidget *parent)
    : QWidget(parent), m_loading(new ProgressIndicator(28, palette::blue)),
      m_field(new DropDownField(QString(), {})), m_error(new QLabel) {
    setObjectName(QStringLiteral("busChoice"));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    m_error->setObjectName(QStringLiteral("busError"));
    m_error->setWordWrap(true);
    m_error->setStyleSheet(QStringLiteral("color: %1;").arg(palette::red.name()));
    m_field->combo()->setPlaceholderText(QStringLiteral("Bus du voyage"));
    m_field->combo()->setAccessibleName(QStringLiteral("Bus du voyage"));
    // The check goes by m_bus and ignores the text it is given, so a bus put in by setBus() counts
    // as chosen even before the list arrives.
    m_field->setValidator([this](const QString &) -> std::optional<QString> {
        if (!m_bus) return QStringLiteral("Veuillez sélectionner un bus");
        if (!m_bus->id) return QStringLiteral("Bus invalide");
        return std::nullopt;
    });
    // One of the three shows at a time, each at its own height.
    col->addWidget(m_loading, 0, Qt::AlignCenter);
    col->addWidget(m_error);
    col->addWidget(m_field);
    m_error->hide();
    m_field->hide();
    connect(m_field->combo(), &QComboBox::currentIndexChanged, this, [this](int i) {
        // Index changes made by showEntries() are not choices: without m_filling, a refill would
        // emit busChanged(). An index of -1 means that nothing is selected.
        if (m_filling || i < 0 || i >= m_entries.size()) return;
        // Stored first, because the validator reads m_bus and listeners of busChanged() can ask
        // for bus().
        m_bus = m_entries.at(i);
        // A message of an earlier press goes once the choice passes.
        if (!m_field->errorText().isEmpty()) m_field->validate();
        emit busChanged();
    });
}

void BusChoice::setList(const AsyncValue<QList<Bus>> &value) {
    m_loading->setVisible(value.isLoading());
    m_error->setVisible(value.hasError());
    m_field->setVisible(value.hasData());
    if (value.hasError()) m_error->setText(QStringLiteral("Erreur : ") + value.errorText());
    // While loading or after a failure, the former entries and the chosen bus are kept.
    if (!value.hasData()) return;
    m_entries = distinctBuses(*value.value());
    showEntries();
}

void BusChoice::showEntries() {
    m_filling = true;
    QComboBox *combo = m_field->combo();
    combo->clear();
    // The chosen bus is found again by registration number, not by position: with entries A, B, C
    // and B chosen, current becomes 1. With no match it stays -1 and the placeholder shows, while
    // m_bus keeps its value.
    int current = -1;
    for (int i = 0; i < m_entries.size(); ++i) {
        combo->addItem(busEntryLabel(m_entries.at(i)));
        if (m_bus && m_entries.at(i).registrationNo == m_bus->registrationNo) current = i;
    }
    combo->setCurrentIndex(current);
    m_filling = false;
}

// A bus set before the list has come is kept, and the refill done by setList() then selects its
// entry.
void BusChoice::setBus(const std::optional<Bus> &bus) {
    m_bus = bus;
    showEntries();
}

void BusChoice::addRuleTo(Form *form) {
    form->addRule(
        [this]() -> std::optional<QString> {
            // validate() runs first, since it leaves the message that errorText() reads.
            if (validate()) return std::nullopt;
            return errorText();
        },
        nullptr);
}

bool BusChoice::validate() {
    return m_field->validate();
}

QString BusChoice::errorText() const {
    return m_field->errorText();
}

QStringList BusChoice::entries() const {
    QStringList out;
    for (const Bus &b : m_entries)
        out << busEntryLabel(b);
    return out;
}
