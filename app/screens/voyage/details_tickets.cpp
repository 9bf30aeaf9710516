/*
 * Shows one ticket, found by id in the ticket provider's list, and lets the user print or share
 * its receipt. The page is rebuilt from the provider's state, while the print and share coroutines
 * look the ticket up again when they need it instead of using the copy on screen. Both ask the
 * user for a destination before requesting the counted receipt, so the order of their awaits
 * matters. Each can outlive the widget, so it holds a QPointer to the screen and checks it after
 * an await before touching members.
 */
#include "screens/voyage/details_tickets.h"

#include "platform/pdf/print_service.h"
#include "platform/pdf/share_service.h"
#include "platform/settings.h"
#include "platform/widgets/app_bar.h"
#include "platform/widgets/async_page.h"
#include "platform/widgets/buttons.h"
#include "platform/widgets/icons.h"
#include "platform/widgets/screen_stack.h"
#include "providers/ticket_provider.h"
#include "providers/user_provider.h"
#include "screens/constants.h"
#include "screens/receipts.h"

#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QColor kValue(0x00, 0x7A, 0xFF);
const QColor kShare(0xFF, 0x95, 0x00);

// Absent and empty strings both read "N/D", so a row never shows a blank value.
QString orNd(const std::optional<QString> &v) {
    return v && !v->isEmpty() ? *v : QStringLiteral("N/D");
}

// A missing stop, a stop without a city and a city without a name all end as "N/D".
QString cityOf(const std::optional<RouteStop> &s) {
    return orNd(s && s->ville ? s->ville->name : std::nullopt);
}

// The label on the left, the value on the right in blue.
QWidget *row(const QString &label, const QString &value, const QString &name) {
    auto *w = new QWidget;
    auto *h = new QHBoxLayout(w);
    h->setContentsMargins(0, 6, 0, 6);
    auto *l = new QLabel(label);
    l->setStyleSheet(QStringLiteral("color: %1; font-size: %2px;")
                         .arg(palette::text.name())
                         .arg(theme::type::bodyLarge));
    auto *v = new QLabel(value);
    // The object name lets one value be found among rows that are otherwise built alike.
    v->setObjectName(name);
    v->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    v->setWordWrap(true);
    v->setTextInteractionFlags(Qt::TextSelectableByMouse);
    v->setStyleSheet(QStringLiteral("color: %1; font-size: %2px; font-weight: 600;")
                         .arg(kValue.name())
                         .arg(theme::type::bodyLarge));
    h->addWidget(l);
    // The stretch gives the value all the spare width, so a long one wraps there and the label
    // keeps its own size.
    h->addWidget(v, 1);
    return w;
}

// Returns a copy of the first match, so the result stays valid if the provider later replaces its
// list.
std::optional<TicketVoyage> findTicket(const QList<TicketVoyage> &list, qint64 id) {
    for (const TicketVoyage &t : list)
        if (t.id == id) return t;
    return std::nullopt;
}

} // namespace

DetailsTicketsScreen::DetailsTicketsScreen(qint64 ticketId, QWidget *parent)
    : QWidget(parent), m_ticketId(ticketId) {
    setObjectName(QStringLiteral("DetailsTicketsScreen"));
    // A QWidget subclass does not paint a stylesheet background without this attribute. The id
    // selector in the rule keeps the white from cascading to child widgets.
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("#DetailsTicketsScreen { background: white; }"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(new AppBar(QStringLiteral("Details du ticket"), true));
    m_page = new AsyncPage([this] {
        AsyncPage::Page p;
        const auto &v = ticketProvider().value();
        // The default Page stands for loading. Loading and error must both be ruled out before the
        // value is dereferenced further down.
        if (v.isLoading()) return p;
        if (v.hasError()) {
            p.kind = AsyncPage::Kind::Error;
            // Using the message as key gives two different errors two different keys.
            p.key = v.errorText();
            p.errorText = QStringLiteral("Erreur : ") + v.errorText();
            return p;
        }
        p.kind = AsyncPage::Kind::Content;
        p.maxWidth = theme::readableWidth;
        const std::optional<TicketVoyage> t = findTicket(*v.value(), m_ticketId);
        // A list that loaded without this id is content, not an error: the page says that no
        // ticket was found.
        if (!t) {
            p.key = QStringLiteral("none");
            p.build = [] {
                auto *l = new QLabel(QStringLiteral("Aucun ticket trouvé"));
                l->setObjectName(QStringLiteral("noTicket"));
                l->setAlignment(Qt::AlignCenter);
                l->setMinimumHeight(200);
                return static_cast<QWidget *>(l);
            };
            return p;
        }
        p.key = QStringLiteral("ticket");
        // The ticket is captured by value because the build function can run after this lambda has
        // returned and its local is gone.
        p.build = [this, t] { return buildContent(*t); };
        return p;
    });
    m_page->watch(&ticketProvider(), &Holder::changed);
    outer->addWidget(m_page, 1);
}

QWidget *DetailsTicketsScreen::buildContent(const TicketVoyage &t) {
    auto *w = new QWidget;
    w->setObjectName(QStringLiteral("ticketDetails"));
    auto *col = new QVBoxLayout(w);
    col->setContentsMargins(16, 16, 16, 24);
    col->setSpacing(2);
    const std::optional<Trip> &trip = t.trip;

    auto *date = new QLabel;
    date->setObjectName(QStringLiteral("travelDate"));
    date->setTextFormat(Qt::RichText);
    date->setAlignment(Qt::AlignCenter);
    // The first arg() fills both %1 places with the font size; the two-argument call then fills %2
    // and %3 in one pass, so a "%" sequence inside the date is not expanded again. The date is
    // escaped because the label renders rich text.
    date->setText(
        QStringLiteral("<span style=\"font-size:%1px\">Date du voyage : </span>"
                       "<span style=\"font-size:%1px; font-weight:600; color:%2\">%3</span>")
            .arg(theme::type::title)
            .arg(kValue.name(), orNd(trip ? trip->departureDate : std::nullopt).toHtmlEscaped()));
    col->addWidget(date);

    col->addWidget(buildSectionTitle(QStringLiteral("Infos client")));
    col->addWidget(row(QStringLiteral("Nom"), orNd(t.customer ? t.customer->name : std::nullopt),
                       QStringLiteral("nameValue")));
    col->addWidget(row(QStringLiteral("Téléphone"),
                       orNd(t.customer ? t.customer->phoneNumber : std::nullopt),
                       QStringLiteral("phoneValue")));
    col->addWidget(buildSectionTitle(QStringLiteral("Infos du voyage")));
    // The trip and its bus are each optional. With either one missing, the row below reads "N/D -
    // N/D".
    const std::optional<Bus> bus = trip ? trip->bus : std::nullopt;
    col->addWidget(row(QStringLiteral("Bus"),
                       orNd(bus ? bus->registrationNo : std::nullopt) + QStringLiteral(" - ") +
                           orNd(bus ? bus->model : std::nullopt),
                       QStringLiteral("busValue")));
    col->addWidget(row(QStringLiteral("Heure de départ"),
                       orNd(trip && trip->schedule ? trip->schedule->departureTime : std::nullopt),
                       QStringLiteral("timeValue")));
    col->addWidget(
        row(QStringLiteral("Ville de départ"), cityOf(t.fromStop), QStringLiteral("fromValue")));
    col->addWidget(icons::label(QStringLiteral("keyboard_double_arrow_down"), 28, palette::grey600),
                   0, Qt::AlignHCenter);
    col->addWidget(
        row(QStringLiteral("Ville d'arrivée"), cityOf(t.toStop), QStringLiteral("toValue")));
    col->addWidget(row(QStringLiteral("Chauffeur"), orNd(trip ? trip->driver : std::nullopt),
                       QStringLiteral("driverValue")));
    col->addWidget(row(QStringLiteral("Convoyeur"), orNd(trip ? trip->convoyor : std::nullopt),
                       QStringLiteral("convoyorValue")));

    auto *buttonsRow = new QHBoxLayout;
    buttonsRow->setSpacing(12);
    // Each build assigns m_print and m_share anew, so they refer to the buttons of the latest
    // content.
    m_print = buttons::filled(QStringLiteral("Imprimer"), QStringLiteral("print"), kValue);
    m_print->setObjectName(QStringLiteral("printButton"));
    buttons::bindKeys(m_print, QKeySequence::Print);
    m_print->setMinimumHeight(48);
    m_share = buttons::filled(QStringLiteral("Partager"), QStringLiteral("share"), kShare);
    m_share->setObjectName(QStringLiteral("shareButton"));
    m_share->setMinimumHeight(48);
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on after its
    // Task object is destroyed.
    connect(m_print, &QPushButton::clicked, this, [this] { _printTicket(); });
    connect(m_share, &QPushButton::clicked, this, [this] { _shareTicket(); });
    buttonsRow->addWidget(m_print, 1);
    buttonsRow->addWidget(m_share, 1);
    col->addSpacing(20);
    col->addLayout(buttonsRow);
    col->addStretch();
    return w;
}

// Reads the provider at the time of the call. A read that throws AsyncError, a list not yet there
// and an unknown id all give nullopt, which callers treat as nothing to hand out.
std::optional<TicketVoyage> DetailsTicketsScreen::heldTicket() const {
    std::optional<QList<TicketVoyage>> list;
    try {
        list = ticketProvider().read();
    } catch (const AsyncError &) {
        return std::nullopt;
    }
    return findTicket(list.value_or(QList<TicketVoyage>()), m_ticketId);
}

namespace {

// Covers two absences, no user value loaded and a loaded value that holds no user; both come out
// as nullopt.
std::optional<User> signedInUser() {
    const auto &u = userProvider().value();
    return u.value() ? *u.value() : std::nullopt;
}

} // namespace

// Generates the PDF without going through handOutTicketReceipt, so it takes no ImpressionSupport.
// It serves the print dialog only.
QCoro::Task<std::optional<QByteArray>> DetailsTicketsScreen::uncountedReceipt(ReceiptFormat format) {
    std::optional<TicketVoyage> ticket = heldTicket();
    if (!ticket) co_return std::nullopt;
    co_return co_await generateTicketPdf(std::move(*ticket), signedInUser(), format);
}

QCoro::Task<std::optional<QByteArray>> DetailsTicketsScreen::receipt(ImpressionSupport support,
                                                                     ReceiptFormat format) {
    std::optional<TicketVoyage> ticket = heldTicket();
    if (!ticket) co_return std::nullopt;
    // Taken before the await, since the screen may be destroyed while the receipt is being
    // prepared. After it, only the snack bar needs the screen; the result is returned from a local
    // either way.
    QPointer<DetailsTicketsScreen> self(this);
    const HandedReceipt handed =
        co_await handOutTicketReceipt(std::move(*ticket), signedInUser(), support, format);
    // A counter that failed hands nothing out, and says why.
    if (!handed.error.isEmpty() && ScreenStack::isMounted(self))
        showSimpleSnackBar(this, handed.error, palette::red, palette::black);
    co_return handed.pdf;
}

QCoro::Task<void> DetailsTicketsScreen::_printTicket() {
    QPointer<DetailsTicketsScreen> self(this);
    // Read once, so the paper given to the dialog and the receipt printed later share a format
    // even if the setting changes in between. The job name is also built now, before any await,
    // because it reads a member.
    const ReceiptFormat format = settings::receiptFormat();
    const QString jobName = QStringLiteral("ticket_") + QString::number(m_ticketId);
    // The dialog first, with the ticket's paper: a print cancelled there is not counted.
    const std::optional<QByteArray> paper = co_await uncountedReceipt(format);
    if (!ScreenStack::isMounted(self) || !paper) co_return;
    std::unique_ptr<QPrinter> printer = co_await docui::choosePrinter(*paper, jobName, this);
    // A null printer means no print goes ahead, and leaving here keeps receipt() from being
    // called.
    if (!printer || !ScreenStack::isMounted(self)) co_return;
    // This second PDF is the one printed; the first served only the dialog. The ticket is looked
    // up again, so one that left the list meanwhile stops the print here.
    const std::optional<QByteArray> pdf = co_await receipt(ImpressionSupport::Impression, format);
    if (!ScreenStack::isMounted(self) || !pdf) co_return;
    co_await docui::printOn(std::move(printer), *pdf, jobName);
}

QCoro::Task<void> DetailsTicketsScreen::_shareTicket() {
    QPointer<DetailsTicketsScreen> self(this);
    // The place first: a save cancelled there is not counted.
    const std::optional<QString> path = co_await docui::chooseSharePath(
        QStringLiteral("ticket_") + QString::number(m_ticketId) + QStringLiteral(".pdf"), this);
    if (!ScreenStack::isMounted(self) || !path) co_return;
    const std::optional<QByteArray> pdf =
        co_await receipt(ImpressionSupport::Partage, ReceiptFormat::A5);
    if (!ScreenStack::isMounted(self) || !pdf) co_return;
    // Reached only with both a chosen path and a PDF, so a failed receipt writes no file.
    docui::writeShared(*path, *pdf);
}
