/*
 * Sells a passenger ticket through one form. Picking the hour sets the route and schedule and
 * supplies the stops from which the destination chips are built; picking a seat needs the bus and
 * the hour first. submit lets one validated sale through at a time, and saveTicketVoyage sends it,
 * offers to open a till when the server requires one, reloads tickets and trips, empties the form
 * and opens the details of the ticket sold. Dialogs and requests are coroutines, so they check
 * that the screen is still mounted before they use it again.
 */
#include "screens/voyage/enregistrement_ticket.h"

#include "platform/company_clock.h"
#include "platform/formats.h"
#include "platform/widgets/app_bar.h"
#include "platform/widgets/async_page.h"
#include "platform/widgets/buttons.h"
#include "platform/widgets/choice_chip.h"
#include "platform/widgets/date_picker.h"
#include "platform/widgets/desktop.h"
#include "platform/widgets/fields.h"
#include "platform/widgets/form.h"
#include "platform/widgets/progress.h"
#include "platform/widgets/screen_stack.h"
#include "platform/widgets/when_shown.h"
#include "providers/bus_provider.h"
#include "providers/clients_provider.h"
#include "providers/ticket_provider.h"
#include "providers/trip_provider.h"
#include "providers/user_provider.h"
#include "providers/user_rights_provider.h"
#include "screens/caisse/caisse_requise.h"
#include "screens/caisse/paiement_choice.h"
#include "screens/colis/home-colis/client_selector_sheet.h"
#include "screens/compte/compte.h"
#include "screens/constants.h"
#include "screens/voyage/details_tickets.h"
#include "screens/voyage/ticket_form_parts.h"
#include "services/voyage/ticket_service.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

const QColor kSaveColor(0xE8, 0x77, 0x22);

// The message is captured by value because the validator stays in its field long after this call
// returns.
Validator required(const QString &message) {
    return [message](const QString &t) -> std::optional<QString> {
        if (t.isEmpty()) return message;
        return std::nullopt;
    };
}

// Builds the field with its rule but does not register it: the constructor adds it to the form,
// and without that the rule would not take part in validation.
FormField *makeField(const QString &label, const QString &icon, Validator v,
                     Qt::InputMethodHints hints = {}) {
    FieldDecoration d = inputDecorationMethod(label);
    d.prefixIcon = icon;
    auto *f = new FormField(d);
    f->edit()->setInputMethodHints(hints);
    f->edit()->setMaxLength(200);
    f->setValidator(std::move(v));
    return f;
}

// The id alone does not tell stops apart, because the end stop made in _selectRouteHoraire carries
// its city's id: stop 5 in city 9 and an end stop 5 in city 5 are different places. The last
// comparison separates a stop without a city from one whose city has neither id nor name, as both
// give empty values above.
bool sameStop(const RouteStop &a, const RouteStop &b) {
    const auto cityId = [](const RouteStop &s) { return s.ville ? s.ville->id : std::nullopt; };
    const auto cityName = [](const RouteStop &s) { return s.ville ? s.ville->name : std::nullopt; };
    return a.id == b.id && cityId(a) == cityId(b) && cityName(a) == cityName(b) &&
           a.ville.has_value() == b.ville.has_value();
}

} // namespace

// m_travelDate starts as a copy of m_openingDay, so the class must declare m_openingDay first:
// members are initialised in declaration order. The grid and the account button are filled at the
// end, once the widgets they use exist.
EnregistrementTicketScreen::EnregistrementTicketScreen(QWidget *parent)
    : QWidget(parent), m_openingDay(formats::companyToday()), m_travelDate(m_openingDay),
      m_bar(new AppBar(QStringLiteral("Ticket - Voyageur"), false)), m_form(new Form(this)),
      m_bus(new BusChoice) {
    setObjectName(QStringLiteral("EnregistrementTicketScreen"));
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("#EnregistrementTicketScreen { background: white; }"));
    // Loaded before the first search; the form never rebuilds from it.
    clientProvider();

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    QToolButton *account =
        m_bar->addAction(QStringLiteral("account_circle"), palette::text, QStringLiteral("Compte"));
    account->setObjectName(QStringLiteral("accountButton"));
    m_account = account;
    connect(account, &QToolButton::clicked, this, [this] {
        if (ScreenStack *stack = ScreenStack::of(this)) stack->push(new CompteScreen);
    });
    outer->addWidget(m_bar);

    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("ticketForm"));
    auto *col = new QVBoxLayout(content);
    col->setContentsMargins(16, 16, 16, 24);
    col->setSpacing(12);

    // The journey, then the traveller: one under the other, or side by side on a
    // desktop window.
    auto *sections = new QBoxLayout(QBoxLayout::TopToBottom);
    sections->setSpacing(12);
    auto *trip = new QVBoxLayout;
    auto *traveller = new QVBoxLayout;
    for (QVBoxLayout *part : {trip, traveller}) {
        part->setSpacing(12);
        sections->addLayout(part, 1);
    }
    col->addLayout(sections);
    // The drop-down shows its own message.
    m_bus->addRuleTo(m_form);
    trip->addWidget(m_bus);

    m_date = ticketform::picker(QStringLiteral("Date du voyage"), QStringLiteral("calendar_today"),
                    QStringLiteral("dateField"));
    // Filled from the start and later only replaced by another date, so this field needs no rule
    // in the form.
    m_date->setValue(ticketform::dateText(m_travelDate));
    connect(m_date, &PickerField::activated, this, [this] { _pickDate(); });
    trip->addWidget(m_date);

    m_hour = ticketform::picker(QStringLiteral("Heure du voyage"), QStringLiteral("access_time"),
                    QStringLiteral("hourField"));
    connect(m_hour, &PickerField::activated, this, [this] { _selectRouteHoraire(); });
    // The hour text is set only together with the route and schedule ids, so this one rule also
    // makes sure that a route was picked.
    m_form->addRule(
        [this]() -> std::optional<QString> {
            if (m_hour->value().isEmpty()) return QStringLiteral("Seléctionnez l'horaire");
            return std::nullopt;
        },
        m_hour->errorLabel());
    trip->addWidget(m_hour);

    trip->addWidget(new TextTitleWidget(QStringLiteral("Quelle destination ?")));
    // This slot stays in the column for good while _buildDestinationGrid replaces what is inside
    // it, so the grid keeps its place between the title and the error line.
    m_gridSlot = new QWidget;
    m_gridSlot->setObjectName(QStringLiteral("destinationGrid"));
    m_gridLayout = new QVBoxLayout(m_gridSlot);
    m_gridLayout->setContentsMargins(0, 0, 0, 0);
    trip->addWidget(m_gridSlot);
    m_destinationError = new QLabel;
    m_destinationError->setObjectName(QStringLiteral("destinationError"));
    // As the fields' own message lines.
    m_destinationError->setStyleSheet(
        QStringLiteral("color: #D32F2F; font-size: %1px; padding-left: 12px;")
            .arg(theme::type::caption));
    m_destinationError->hide();
    // The sale needs both ends of the journey; the server would only give its generic refusal.
    m_form->addRule(
        [this]() -> std::optional<QString> {
            // Only the first missing end is reported. The clerk does not pick the departure:
            // _buildDestinationGrid derives it from the stops, so the second message means that
            // they gave none, or one without an id.
            if (!m_destination) return QStringLiteral("Choisissez la destination");
            if (!m_departure || !m_departure->id)
                return QStringLiteral("Aucun départ pour cette route");
            return std::nullopt;
        },
        m_destinationError);
    trip->addWidget(m_destinationError);

    m_seat = ticketform::seatPicker(m_form);
    connect(m_seat, &PickerField::activated, this, [this] { _chooseSeat(); });
    trip->addWidget(m_seat);

    traveller->addWidget(new TextTitleWidget(QStringLiteral("Information du voyageur")));
    FormField *phone =
        makeField(QStringLiteral("Téléphone du voyageur"), QStringLiteral("phone"),
                  required(QStringLiteral("Téléphone du voyageur")), Qt::ImhDialableCharactersOnly);
    phone->setObjectName(QStringLiteral("telephone"));
    QToolButton *search = phone->addTrailingAction(QStringLiteral("search"), palette::blue,
                                                   QStringLiteral("Rechercher un client"));
    search->setObjectName(QStringLiteral("searchClientButton"));
    connect(search, &QToolButton::clicked, this,
            [this, phone] { _showClientSelector(phone->text()); });
    // Enter in the telephone runs the search rather than the sale.
    connect(phone->edit(), &QLineEdit::returnPressed, this,
            [this, phone] { _showClientSelector(phone->text()); });
    FormField *name = makeField(QStringLiteral("Nom du voyageur"), QStringLiteral("person"),
                                required(QStringLiteral("Nom du voyageur")));
    name->setObjectName(QStringLiteral("name"));
    FormField *price = makeField(
        QStringLiteral("Prix du voyage"), QStringLiteral("payments"),
        [](const QString &t) -> std::optional<QString> {
            if (t.isEmpty()) return QStringLiteral("Prix du voyageur");
            // A price that does not read is refused here rather than sold at 0.
            const std::optional<double> v = formats::readAmount(t);
            // The finite check is needed because NaN would pass both comparisons. Zero is
            // accepted, so 0 and 5000 pass while -1 and 1e15 are refused.
            if (!v || !std::isfinite(*v) || *v < 0 || *v >= 1e15)
                return QStringLiteral("Montant invalide");
            return std::nullopt;
        },
        Qt::ImhFormattedNumbersOnly);
    price->setObjectName(QStringLiteral("price"));
    m_inputs = {phone, name, price};
    for (FormField *f : m_inputs) {
        m_form->addField(f);
        traveller->addWidget(f);
    }
    // A submit request from the payment part goes through the same submit as the save button, with
    // the same guard and validation.
    m_paiement = new PaiementChoice;
    m_paiement->addTo(m_form);
    connect(m_paiement, &PaiementChoice::submitRequested, this,
            &EnregistrementTicketScreen::submit);
    traveller->addWidget(m_paiement);

    // The stretches keep both parts at the top when they stand side by side with different
    // heights.
    trip->addStretch();
    traveller->addStretch();
    // The pointers are captured by value since the function outlives the constructor's locals. Two
    // columns get twice the readable width, so each stays about as wide as the single one.
    const auto arrange = [sections, content](bool wide) {
        sections->setDirection(wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
        sections->setSpacing(wide ? 24 : 12);
        content->setMaximumWidth(wide ? 2 * theme::readableWidth : theme::readableWidth);
    };
    arrange(desktop::isWide(this));
    desktop::onWideChanged(this, arrange);

    m_save = buttons::filled(QStringLiteral("Enregistrer"), QStringLiteral("save"), kSaveColor);
    m_save->setObjectName(QStringLiteral("saveButton"));
    m_save->setMinimumHeight(52);
    connect(m_save, &QPushButton::clicked, this, &EnregistrementTicketScreen::submit);
    m_saveSlot = ticketform::saveSlot(m_save, kSaveColor, QStringLiteral("savingIndicator"));
    col->addSpacing(8);
    col->addWidget(m_saveSlot);
    col->addStretch();

    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("ticketScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(readableColumn(content));
    scroll->viewport()->setStyleSheet(QStringLiteral("background: transparent;"));
    outer->addWidget(scroll, 1);
    // The payment right after the price, then the save.
    m_paiement->placeInTabOrder(price->edit(), m_save);

    // The current list is set by hand because the signal only reports later changes; the user and
    // rights connections below need their first calls for the same reason.
    m_bus->setList(busProvider().value());
    connect(&busProvider(), &Holder::changed, this,
            [this] { m_bus->setList(busProvider().value()); });
    // The agency's city comes from the user, and it decides the departure and which chip is
    // disabled.
    connect(&userProvider(), &Holder::changed, this, [this] { _buildDestinationGrid(); });
    connect(&userRightsProvider(), &Holder::changed, this, [this] { updateAccountButton(); });
    _buildDestinationGrid();
    updateAccountButton();
    setFocusProxy(m_bus);
}

EnregistrementTicketScreen::~EnregistrementTicketScreen() = default;

// The enum value is the index into m_inputs, so the order of Input and the order in which the
// constructor fills the list must stay the same.
FormField *EnregistrementTicketScreen::input(Input which) const {
    return m_inputs.at(int(which));
}

// The button is shown only to a user with none of these four rights. Without data the map is
// empty, every right reads as false and the button shows.
void EnregistrementTicketScreen::updateAccountButton() {
    const auto &v = userRightsProvider().value();
    const RightsMap rights = v.hasData() ? *v.value() : RightsMap();
    const bool any =
        rights[QStringLiteral("isAgentColis")] || rights[QStringLiteral("isAgentVoyage")] ||
        rights[QStringLiteral("canManageColis")] || rights[QStringLiteral("canManageVoyage")];
    m_account->setVisible(!any);
}

// Nothing is returned at whichever step is missing: the provider's data, the user within it, his
// agency or its city. The two dereferences open the provider's value, then the optional user,
// which is why both are tested first.
std::optional<Citie> EnregistrementTicketScreen::agencyCity() const {
    const auto &v = userProvider().value();
    if (!v.hasData() || !*v.value()) return std::nullopt;
    const User &u = **v.value();
    if (!u.agence || !u.agence->citie) return std::nullopt;
    return u.agence->citie;
}

// Rebuilds the chips from m_stops and the agency's city, and derives the departure on the way. It
// runs after a change of route, of user or a reset, so it must give the right result from any
// earlier state.
void EnregistrementTicketScreen::_buildDestinationGrid() {
    while (QLayoutItem *item = m_gridLayout->takeAt(0)) {
        // The layout item belongs to the caller once taken and is deleted at once; its widget
        // waits for the event loop, as it may still be handling an event.
        if (QWidget *w = item->widget()) w->deleteLater();
        delete item;
    }
    // The old group is about to be deleted, and the early returns below build no new one, so the
    // pointer must not keep its address.
    m_chips = nullptr;
    const auto &v = userProvider().value();
    // While the user is loading or in error the agency's city is not known: no chips are built and
    // m_departure is left as it was.
    if (v.isLoading()) {
        m_gridLayout->addWidget(new ProgressIndicator(28, palette::blue), 0, Qt::AlignCenter);
        return;
    }
    if (v.hasError()) {
        auto *l = new QLabel(QStringLiteral("Erreur : ") + v.errorText());
        l->setAlignment(Qt::AlignCenter);
        l->setWordWrap(true);
        m_gridLayout->addWidget(l);
        return;
    }
    const std::optional<Citie> city = agencyCity();
    if (!city) return;

    QList<RouteStop> stops;
    // Keeps the first of equal stops and the order of the route, so a place listed twice gets one
    // chip.
    for (const RouteStop &s : std::as_const(m_stops)) {
        const bool seen = std::any_of(stops.cbegin(), stops.cend(),
                                      [&](const RouteStop &o) { return sameStop(o, s); });
        if (!seen) stops.append(s);
    }
    const auto atAgency = [&](const RouteStop &s) { return s.ville && s.ville->id == city->id; };
    RouteStop candidate;
    // The journey starts at the agency's own stop when the route has one, otherwise at the first
    // stop. For stops A, B, C and an agency in B, B is the departure and its chip is disabled;
    // with an agency elsewhere, A is the departure and no chip is disabled.
    if (!stops.isEmpty()) {
        const auto it = std::find_if(stops.cbegin(), stops.cend(), atAgency);
        candidate = it != stops.cend() ? *it : stops.first();
    }
    // A departure already set is kept, so a change of user does not move it; a new route must
    // clear it before calling. The city test also rejects the blank candidate left by an empty
    // stop list.
    if (!m_departure && candidate.ville) m_departure = candidate;

    QStringList labels;
    for (const RouteStop &s : std::as_const(stops)) {
        QString label = s.ville && s.ville->name ? *s.ville->name : QStringLiteral("Inconnu");
        if (atAgency(s)) label += QStringLiteral(" (Départ)");
        labels << label;
    }
    m_chips = new ChoiceChipGroup(labels);
    m_chips->setObjectName(QStringLiteral("destinationChips"));
    m_chips->setSelectedColor(palette::orange);
    // The agency's stop cannot be a destination. The earlier choice is marked again on the new
    // chips, before the signal is connected, so restoring it does not run the handler.
    for (int i = 0; i < stops.size(); ++i) {
        if (atAgency(stops.at(i))) m_chips->setChipEnabled(i, false);
        if (m_destination && sameStop(*m_destination, stops.at(i))) m_chips->setSelected(i);
    }
    // The handler holds its own copy of the list the labels were made from, so index i still names
    // the right stop if m_stops changes. An index outside the list leaves the destination alone.
    connect(m_chips, &ChoiceChipGroup::selectionChanged, this, [this, stops](int i) {
        if (i < 0 || i >= stops.size()) return;
        m_destination = stops.at(i);
        m_destinationError->hide();
    });
    m_gridLayout->addWidget(m_chips);
    // Made after the fields below them: Tab reaches the chips between the hour and the seat.
    QWidget *previous = m_hour;
    for (int i = 0; i < m_chips->count(); ++i) {
        setTabOrder(previous, m_chips->chip(i));
        previous = m_chips->chip(i);
    }
    setTabOrder(previous, m_seat);
}

// The choice runs from 1 January of last year to one year from today: on 10 March 2025, from 1
// January 2024 to 10 March 2026.
QCoro::Task<void> EnregistrementTicketScreen::_pickDate() {
    QPointer<EnregistrementTicketScreen> self(this);
    const QDate today = formats::companyToday();
    const std::optional<QDate> d = co_await showFrenchDatePicker(
        this, today, QDate(today.year() - 1, 1, 1), today.addYears(1));
    // Covers both a screen that went away while the picker was open and a picker closed without a
    // choice, which keeps the former date.
    if (!ScreenStack::isMounted(self) || !d) co_return;
    m_travelDate = *d;
    m_date->setValue(ticketform::dateText(*d));
}

// The one place where a route enters the form: ids, hour text and stops change together, and both
// ends of the former journey are dropped. Cancelling leaves them all untouched.
QCoro::Task<void> EnregistrementTicketScreen::_selectRouteHoraire() {
    QPointer<EnregistrementTicketScreen> self(this);
    const std::optional<RouteSelection> s = co_await ticketform::pickHoraire(this);
    if (!ScreenStack::isMounted(self) || !s) co_return;
    m_scheduleId = s->schedule.id.value_or(0);
    m_routeId = s->route.id.value_or(0);
    m_hour->setValue(ticketform::hourText(*s));
    m_hour->setError(QString());
    m_stops = s->route.arrets;
    // The final city is held apart from the intermediate stops, so it is appended as a stop of its
    // own, with the city's id as stop id. Stops A and B with destination C give the chips A, B, C.
    if (s->route.destination) {
        RouteStop end;
        end.id = s->route.destination->id;
        end.ville = s->route.destination;
        m_stops.append(end);
    }
    // Both ends must be cleared before the rebuild, which would otherwise keep the old departure
    // and try to mark the old destination.
    m_destination.reset();
    // The stop of the route left behind is no stop of this one.
    m_departure.reset();
    _buildDestinationGrid();
}

// Waits twice, for the seats of this route, bus, schedule and date and then for the clerk's
// choice, and checks the screen after each wait.
QCoro::Task<void> EnregistrementTicketScreen::_chooseSeat() {
    QPointer<EnregistrementTicketScreen> self(this);
    // The seats are fetched for a given bus and schedule, so without either the clerk gets a
    // message and no request is sent.
    if (!m_bus->bus() || m_hour->value().isEmpty()) {
        showSnackBar(this, snackBarMethod(this));
        co_return;
    }
    const qint64 busId = m_bus->bus()->id.value_or(0);
    QString date = m_date->value();
    const ticketform::SeatFetch f =
        co_await ticketform::viewAllTripSeats(this, m_routeId, busId, m_scheduleId, std::move(date));
    if (f.signedOut || !ScreenStack::isMounted(self)) co_return;
    if (f.map) {
        m_seatLabels = f.map->labels;
        m_capacity = f.map->capacity;
    }
    const std::optional<QString> seat =
        co_await showSeatSelectionBottomSheet(this, m_seatLabels, m_capacity);
    if (!ScreenStack::isMounted(self) || !seat) co_return;
    m_seat->setValue(*seat);
    m_seat->setError(QString());
}

// The text is taken by value since the coroutine may outlive the caller's string. The length is
// counted after trimming, so " 07 " counts as 2 characters and is refused.
QCoro::Task<void> EnregistrementTicketScreen::_showClientSelector(QString typed) {
    QPointer<EnregistrementTicketScreen> self(this);
    const QString text = typed.trimmed();
    if (text.size() < 3) {
        showSimpleSnackBar(this, QStringLiteral("Veuillez entrer au moins 3 chiffres"),
                           palette::white, palette::black);
        co_return;
    }
    ClientSheetLook look;
    look.emptyText = QStringLiteral("Aucun client trouvé.");
    look.initials = false;
    const std::optional<Clients> chosen = co_await pickKnownClient(this, text, look);
    if (!ScreenStack::isMounted(self) || !chosen) co_return;
    // Both fields are overwritten, even with nothing: a client without a name empties the name
    // field, and its rule then asks for one before the sale.
    input(Input::Telephone)->setText(chosen->phoneNumber.value_or(QString()));
    input(Input::Name)->setText(chosen->name.value_or(QString()));
}

// saveTicketVoyage raises m_saving before its first wait, so a second press already finds it set.
// Validation comes before the save because the save reads the fields without checking them again.
void EnregistrementTicketScreen::submit() {
    // A second press while a sale runs sends nothing.
    if (m_saving) return;
    if (!m_form->validate()) return;
    saveTicketVoyage();
}

// Flag and display change together: page 1 of the slot is the progress indicator, page 0 the
// button. While the screen lives, every way out of saveTicketVoyage must pass false here, or
// submit would refuse all later sales.
void EnregistrementTicketScreen::setSaving(bool saving) {
    m_saving = saving;
    m_saveSlot->setCurrentIndex(saving ? 1 : 0);
}

// All values are read into locals before the first wait, so the second attempt sends the same sale
// even if a field was edited meanwhile. Missing ids are sent as 0.
QCoro::Task<void> EnregistrementTicketScreen::saveTicketVoyage() {
    QPointer<EnregistrementTicketScreen> self(this);
    setSaving(true);
    const double price = formats::readAmount(input(Input::Price)->text()).value_or(0);
    const qint64 busId = m_bus->bus() ? m_bus->bus()->id.value_or(0) : 0;
    const qint64 fromId = m_departure ? m_departure->id.value_or(0) : 0;
    const qint64 toId = m_destination ? m_destination->id.value_or(0) : 0;
    QString date = ticketform::dateText(m_travelDate);
    QString name = input(Input::Name)->text().trimmed();
    QString phone = input(Input::Telephone)->text().trimmed();
    QString seat = m_seat->value();
    const MoyenPaiement paiement = m_paiement->value();
    const qint64 routeId = m_routeId, scheduleId = m_scheduleId;
    // Both attempts carry this same key, as they stand for one sale.
    api::WriteKey key = m_saveKey;
    ApiResponse r = co_await storeTicketVoyageur(routeId, busId, scheduleId, date, fromId, toId,
                                                 price, name, phone, seat, key, paiement);
    // No open till: the clerk may open his here, and the same sale goes once more.
    if (isCaisseRequise(r) && ScreenStack::isMounted(self)) {
        // Three ways on: a till opened sends the sale again, a refusal ends here with the form
        // still filled, and a screen gone meanwhile falls through to the check below.
        const bool opened = co_await ouvrirCaisseRequise(this, r.error.value_or(QString()),
                                                         palette::red, palette::black);
        if (opened && ScreenStack::isMounted(self))
            r = co_await storeTicketVoyageur(routeId, busId, scheduleId, date, fromId, toId, price,
                                             name, phone, seat, key, paiement);
        else if (ScreenStack::isMounted(self)) {
            setSaving(false);
            co_return;
        }
    }
    // The screen may be alive but no longer mounted, in which case its saving state is released;
    // if it was destroyed, there is nothing left to touch.
    if (!ScreenStack::isMounted(self)) {
        if (self) setSaving(false);
        co_return;
    }
    // The form is not reset on a failure, so the clerk can correct it and send it again.
    if (!r.ok()) {
        setSaving(false);
        // A clerk who went to another tab meanwhile finds the outcome when he comes back.
        whenShown(this, [this, r] {
            showSimpleSnackBar(this, r.error.value_or(QString()), palette::red, palette::black);
        });
        co_return;
    }
    const TicketVoyage *sold = r.dataAs<TicketVoyage>();
    if (sold) m_sold = *sold;
    const qint64 soldId = sold ? sold->id.value_or(0) : 0;
    // Waited for because the details screen receives only an id and finds its ticket in the held
    // list; opened earlier, it could miss the new one. The trips are not needed there, so their
    // reload is just started.
    co_await ticketProvider().getAllTicketsVoyage();
    tripProvider().getAllTrips();
    if (!ScreenStack::isMounted(self)) {
        if (self) setSaving(false);
        co_return;
    }
    // The form is emptied at once, while the message and the details may wait until the screen is
    // shown. That is why the callback holds copies of the message and the id.
    resetForm();
    setSaving(false);
    QString message = r.message.value_or(QStringLiteral("Ticket enregistré"));
    whenShown(this, [this, message, soldId] {
        showSimpleSnackBar(this, message, palette::green, palette::black);
        if (ScreenStack *stack = ScreenStack::of(this))
            stack->push(new DetailsTicketsScreen(soldId));
    });
}

// The hour is emptied along with the route and schedule ids, so its rule makes the clerk pick a
// route again before the next sale.
void EnregistrementTicketScreen::resetForm() {
    m_routeId = 0;
    m_scheduleId = 0;
    m_bus->setBus(std::nullopt);
    m_travelDate = m_openingDay;
    m_date->setValue(ticketform::dateText(m_travelDate));
    m_departure.reset();
    m_destination.reset();
    for (FormField *f : m_inputs)
        f->clear();
    m_hour->setValue(QString());
    m_seat->setValue(QString());
    m_paiement->reset();
    // Comes after the destination is cleared, so no chip of the new grid is shown as selected.
    _buildDestinationGrid();
}
