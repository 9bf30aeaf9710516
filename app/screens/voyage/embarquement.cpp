/*
 * Runs the boarding check of one trip on a local copy of its tickets. A code comes from Enter in
 * the field or whole through takeScan, and both paths lead to board, which asks the server and
 * puts the returned ticket into the copy. The lists, their titles and the counter are then rebuilt
 * from that copy, where embarqueLe alone decides on which side a passenger stands. The outcome
 * appears in a coloured banner. The shared ticket list is reloaded only when the screen is
 * destroyed, and only if someone was boarded.
 */
#include "screens/voyage/embarquement.h"

#include "platform/formats.h"
#include "platform/widgets/app_bar.h"
#include "platform/widgets/desktop.h"
#include "platform/widgets/screen_stack.h"
#include "platform/widgets/theme.h"
#include "providers/ticket_provider.h"
#include "screens/constants.h"
#include "services/voyage/ticket_service.h"

#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QVBoxLayout>

namespace {

const QColor kGreen(0x2E, 0x7D, 0x32);
const QColor kOrange(0xE8, 0x77, 0x22);

// Absent and empty count alike, so the separators keep their places: a ticket without a seat reads
// "—  ·  name  ·  phone".
QString orDash(const std::optional<QString> &v) {
    return v && !v->isEmpty() ? *v : QStringLiteral("—");
}

QString tripText(const Trip &trip) {
    return orDash(trip.route ? trip.route->name : std::nullopt) + QStringLiteral("  ·  ") +
           orDash(trip.departureDate) + QStringLiteral("  ·  ") +
           orDash(trip.schedule ? trip.schedule->departureTime : std::nullopt);
}

// On the company's clock, as the server writes it, like every other time of a record.
QString boardedTime(const QString &iso) {
    // A time that cannot be read is shown as it came rather than dropped; one read as 14:07:30
    // shows as 14:07.
    const std::optional<QDateTime> t = formats::readIsoWallClock(iso);
    return t ? t->toString(QStringLiteral("HH:mm")) : iso;
}

QString passengerText(const TicketVoyage &t) {
    return orDash(t.seatNumber) + QStringLiteral("  ·  ") + orDash(t.customer ? t.customer->name : std::nullopt) +
           QStringLiteral("  ·  ") + orDash(t.customer ? t.customer->phoneNumber : std::nullopt);
}

QLabel *titleLabel(const QString &name) {
    auto *l = new QLabel;
    l->setObjectName(name);
    l->setStyleSheet(QStringLiteral("font-size: %1px; font-weight: 600; color: %2;")
                         .arg(theme::type::title)
                         .arg(palette::text.name()));
    return l;
}

QListWidget *passengerList(const QString &name) {
    auto *l = new QListWidget;
    l->setObjectName(name);
    l->setSelectionMode(QAbstractItemView::NoSelection);
    l->setFocusPolicy(Qt::NoFocus); // the code field keeps the keyboard for the next ticket
    l->setStyleSheet(QStringLiteral("QListWidget { border: 1px solid #E0E0E0; font-size: %1px; }"
                                    "QListWidget::item { padding: 6px 4px; }")
                         .arg(theme::type::bodyLarge));
    return l;
}

} // namespace

// The label, field and list pointers have no default value in the class, so they must all be
// created here before the closing fillLists, which writes through them unchecked.
EmbarquementScreen::EmbarquementScreen(Trip trip, QList<TicketVoyage> tickets, QWidget *parent)
    : QWidget(parent), m_trip(std::move(trip)), m_tickets(std::move(tickets)) {
    setObjectName(QStringLiteral("EmbarquementScreen"));
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("#EmbarquementScreen { background: white; }"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    AppBar::Style style;
    style.centerTitle = true;
    outer->addWidget(new AppBar(QStringLiteral("Embarquement"), true, style));

    auto *body = new QWidget;
    auto *col = new QVBoxLayout(body);
    col->setContentsMargins(16, 12, 16, 16);
    col->setSpacing(10);
    auto *tripLabel = new QLabel(tripText(m_trip));
    tripLabel->setObjectName(QStringLiteral("boardingTrip"));
    tripLabel->setWordWrap(true);
    tripLabel->setStyleSheet(QStringLiteral("color: %1; font-size: %2px;")
                                 .arg(palette::grey600.name())
                                 .arg(theme::type::body));
    col->addWidget(tripLabel);
    m_count = new QLabel;
    m_count->setObjectName(QStringLiteral("boardedCount"));
    m_count->setStyleSheet(QStringLiteral("font-size: %1px; font-weight: 700; color: %2;")
                               .arg(theme::type::headline)
                               .arg(palette::blue.name()));
    col->addWidget(m_count);

    m_code = new QLineEdit;
    m_code->setObjectName(QStringLiteral("boardingCode"));
    m_code->setPlaceholderText(QStringLiteral("Scannez le billet, ou tapez son code puis Entrée"));
    m_code->setMinimumHeight(40);
    m_code->setStyleSheet(QStringLiteral("QLineEdit { font-size: %1px; padding: 4px 8px; }").arg(theme::type::bodyLarge));
    col->addWidget(m_code);
    // Giving focus to the screen puts the cursor in the code field, so typing can start at once.
    setFocusProxy(m_code);
    // A code typed by hand; a scanner's Enter never reaches the field (see takeScan).
    connect(m_code, &QLineEdit::returnPressed, this, [this] {
        // The text is copied and the field emptied before the request starts, so the next code can
        // be typed while the server answers. A blank entry sends nothing.
        const QString code = m_code->text().trimmed();
        m_code->clear();
        if (!code.isEmpty()) board(code);
    });

    m_result = new QLabel;
    m_result->setObjectName(QStringLiteral("boardingResult"));
    m_result->setWordWrap(true);
    m_result->hide();
    col->addWidget(m_result);

    auto *lists = new QWidget;
    m_lists = new QBoxLayout(QBoxLayout::TopToBottom, lists);
    m_lists->setContentsMargins(0, 0, 0, 0);
    m_lists->setSpacing(12);
    m_missingTitle = titleLabel(QStringLiteral("missingTitle"));
    m_boardedTitle = titleLabel(QStringLiteral("boardedTitle"));
    m_missing = passengerList(QStringLiteral("missingList"));
    m_boarded = passengerList(QStringLiteral("boardedList"));
    // Each title sits above its own list, and equal stretch gives both halves the same room in
    // either direction.
    for (auto [title, list] : {std::pair{m_missingTitle, m_missing}, {m_boardedTitle, m_boarded}}) {
        auto *part = new QVBoxLayout;
        part->setSpacing(6);
        part->addWidget(title);
        part->addWidget(list, 1);
        m_lists->addLayout(part, 1);
    }
    col->addWidget(lists, 1);
    outer->addWidget(body, 1);
    // Side by side on a desktop window, one above the other on a narrow one.
    desktop::onWideChanged(this, [this](bool wide) {
        m_lists->setDirection(wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    });
    fillLists();
}

// board raises m_boardedAny at the first accepted ticket, so closing the screen with nobody
// boarded costs no reload. The reload is started without waiting, as a destructor cannot suspend.
EmbarquementScreen::~EmbarquementScreen() {
    // The lists elsewhere learn who boarded once the check is over, not at every scan.
    if (m_boardedAny) ticketProvider().getAllTicketsVoyage();
}

// True says the scan was taken, not that the ticket was accepted: board is only started here and
// its answer shows later in the banner.
bool EmbarquementScreen::takeScan(const QString &code) {
    // The scanner typed into the field if it had the keyboard: the code is taken whole here.
    m_code->clear();
    board(code);
    return true;
}

void EmbarquementScreen::showResult(const QString &text, bool good) {
    m_result->setText(text);
    // The property keeps the outcome readable on the label; the colour comes from the style sheet
    // set next.
    m_result->setProperty("good", good);
    m_result->setStyleSheet(QStringLiteral("QLabel { background: %1; color: white; font-size: %2px;"
                                           " font-weight: 600; padding: 10px 12px; border-radius: 6px; }")
                                .arg((good ? kGreen : kOrange).name())
                                .arg(theme::type::bodyLarge));
    m_result->show();
}

// Rebuilds both lists from m_tickets instead of moving single rows, so it may be called after any
// change to the copy. With 40 tickets, 12 of them having embarqueLe, the texts read "À bord : 12 /
// 40", "Manquants (28)" and "À bord (12)".
void EmbarquementScreen::fillLists() {
    m_missing->clear();
    m_boarded->clear();
    for (const TicketVoyage &t : std::as_const(m_tickets)) {
        if (t.embarqueLe)
            m_boarded->addItem(passengerText(t) + QStringLiteral("  ·  ") + boardedTime(*t.embarqueLe));
        else
            m_missing->addItem(passengerText(t));
    }
    m_count->setText(QStringLiteral("À bord : %1 / %2").arg(m_boarded->count()).arg(m_tickets.size()));
    m_missingTitle->setText(QStringLiteral("Manquants (%1)").arg(m_missing->count()));
    m_boardedTitle->setText(QStringLiteral("À bord (%1)").arg(m_boarded->count()));
}

// The code is taken by value because the coroutine goes on after its caller has returned. Calls
// may overlap: each answer updates its own ticket, and the banner shows the one that arrived last.
QCoro::Task<void> EmbarquementScreen::board(QString code) {
    QPointer<EmbarquementScreen> self(this);
    const qint64 tripId = m_trip.id.value_or(0);
    const ApiResponse r = co_await boardTicket(tripId, code);
    // The screen may have been closed during the request; no member may be touched before this
    // check.
    if (!self) co_return;
    const TicketVoyage *ticket = r.dataAs<TicketVoyage>();
    // A success without a ticket is treated as a failure too, since there would be nothing to
    // list. The copy and m_boardedAny stay as they were.
    if (!r.ok() || !ticket) {
        showResult(r.error.value_or(QStringLiteral("Ce billet n'a pas pu être contrôlé.")), false);
        co_return;
    }
    m_boardedAny = true;
    bool listed = false;
    for (TicketVoyage &t : m_tickets)
        if (t.id == ticket->id) {
            // The whole ticket is replaced, embarqueLe included, which is what moves the passenger
            // to the other list in fillLists.
            t = *ticket;
            listed = true;
        }
    if (!listed) m_tickets.append(*ticket); // sold after the list was read
    fillLists();
    showResult(QStringLiteral("À bord : ") + orDash(ticket->customer ? ticket->customer->name : std::nullopt) +
                   QStringLiteral(", siège ") + orDash(ticket->seatNumber),
               true);
    // Emitted last, so a slot that reads tickets() already finds the boarded ticket there.
    emit boarded(*ticket);
}
