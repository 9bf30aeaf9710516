/*
 * Shows one day's figures for parcels, arrivals and tickets, each section subject to the user's
 * rights. The page calls a resolve function that watches the lists the rights allow, updates the
 * day chip and describes the body to build; a change in a watched list, the day or the window
 * width leads back to it. Each block reads its provider and draws its own loading, error or
 * figures card. The figures come from day indexes cached per list, so that choosing another day
 * does not index the lists again. The selected day is shared by all the blocks.
 */
#include "screens/stats.h"

#include "figures/stats_figures.h"
#include "platform/company_clock.h"
#include "platform/formats.h"
#include "platform/widgets/activable_frame.h"
#include "platform/widgets/async_page.h"
#include "platform/widgets/desktop.h"
#include "platform/widgets/date_picker.h"
#include "platform/widgets/elided_label.h"
#include "platform/widgets/icons.h"
#include "platform/widgets/progress.h"
#include "providers/agences_provider.h"
#include "providers/arrivages_provider.h"
#include "providers/colis_provider.h"
#include "providers/ticket_provider.h"
#include "providers/user_rights_provider.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QVBoxLayout>

namespace {

// This QColor constructor ignores the alpha byte, so the leading FF has no effect; colours written
// without it, as in errorCard(), are just as opaque.
const QColor kColis(0xFF007AFFu);
const QColor kTickets(0xFFFF9500u);
const QColor kOrange(0xFFFF9800u);
const QColor kTeal(0xFF009688u);
const QColor kIndigo(0xFF3F51B5u);
const QColor kBlueGrey(0xFF607D8Bu);
const QColor kGreen(0xFF2E7D32u);
const QColor kDiscrepancy(0xFFE87722u);

// Reloads the lists that failed, without waiting for them.
QCoro::Task<void> reloadFailed(bool colisFailed, bool ticketsFailed) {
    // The parcel flag stands for three lists, so each is tested again and those without an error
    // are left alone. The ticket flag stands for a single list. The calls are not awaited: this
    // task ends at once, and the blocks show the progress of the loads themselves.
    if (colisFailed && colisProvider().value().hasError()) colisProvider().getAllColis();
    if (colisFailed && agenceProvider().value().hasError()) agenceProvider().getAllAgences();
    if (colisFailed && arrivagesProvider().value().hasError()) arrivagesProvider().getAllArrivages();
    if (ticketsFailed) ticketProvider().getAllTicketsVoyage();
    co_return;
}

// Until the rights are loaded, or when they failed, an empty map is returned; the stats:: checks
// then decide from it what is shown.
RightsMap currentRights() {
    const auto &v = userRightsProvider().value();
    return v.hasData() ? *v.value() : RightsMap();
}

// Created without a parent, like the other widgets built by these helpers: the layout that
// receives it takes it over, so each result must be added to one.
QLabel *text(const QString &t, int px, QFont::Weight weight, const QColor &color) {
    auto *l = new QLabel(t);
    l->setFont(theme::font(px, weight));
    l->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(color.name()));
    return l;
}

QFrame *cardFrame(const QString &name, const QColor &background, const QColor &border) {
    auto *f = new QFrame;
    f->setObjectName(name);
    // The name serves both as object name and as style selector. Without the selector, the border
    // and background would also apply to the labels inside the card.
    f->setStyleSheet(QStringLiteral("#%1 { background: %2; border: 1px solid %3; border-radius: 12px; }")
                         .arg(name, background.name(), border.name()));
    return f;
}

// A section title with an icon, in the section colour.
QWidget *sectionHeader(const QString &title, const QString &icon, const QColor &color) {
    auto *w = new QWidget;
    w->setObjectName(QStringLiteral("sectionHeader"));
    auto *row = new QHBoxLayout(w);
    row->setContentsMargins(0, 8, 0, 4);
    row->setSpacing(8);
    row->addWidget(icons::label(icon, 24, color));
    auto *l = text(title, 18, QFont::Bold, color);
    l->setObjectName(QStringLiteral("sectionTitle"));
    row->addWidget(l, 1);
    return w;
}

// One figure: icon, the value in large bold digits, the label under it.
QWidget *metricCard(const QString &label, qint64 value, const QString &icon, const QColor &color) {
    auto *card = cardFrame(QStringLiteral("metricCard"), palette::white, palette::grey200);
    // The property carries the label given by the caller, whatever the eliding label below
    // displays in a narrow card.
    card->setProperty("label", label);
    auto *col = new QVBoxLayout(card);
    col->setContentsMargins(14, 12, 14, 12);
    col->setSpacing(4);
    col->addWidget(icons::label(icon, 24, color));
    auto *v = text(QString::number(value), 26, QFont::Bold, color);
    v->setObjectName(QStringLiteral("metricValue"));
    col->addWidget(v);
    auto *l = new ElidedLabel(label);
    l->setObjectName(QStringLiteral("metricLabel"));
    l->setFont(theme::font(theme::type::body));
    l->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(palette::grey600.name()));
    col->addWidget(l);
    return card;
}

QWidget *metricGrid(const QList<QWidget *> &cards) {
    auto *w = new QWidget;
    auto *grid = new QGridLayout(w);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(12);
    // Fills two columns row by row: the card at index 3 goes to row 3 / 2 = 1, column 3 % 2 = 1.
    // With an odd number of cards the last cell stays empty.
    for (int i = 0; i < cards.size(); ++i) grid->addWidget(cards[i], i / 2, i % 2);
    // Equal stretches share the spare width evenly between the two columns.
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    return w;
}

// The turnover: a wallet icon, "Chiffre d'affaires" and the amount in FCFA.
QWidget *caCard(double amount, const QColor &color) {
    auto *card = cardFrame(QStringLiteral("caCard"), palette::white, color.lighter(170));
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(16, 14, 16, 14);
    row->setSpacing(12);
    row->addWidget(icons::label(QStringLiteral("account_balance_wallet"), 32, color));
    auto *col = new QVBoxLayout;
    col->setSpacing(2);
    col->addWidget(text(QStringLiteral("Chiffre d'affaires"), theme::type::body, QFont::Normal, palette::grey600));
    auto *v = text(formats::fcfa(amount), 22, QFont::Bold, color);
    v->setObjectName(QStringLiteral("caValue"));
    col->addWidget(v);
    row->addLayout(col, 1);
    return card;
}

// One line of the table for either section: count is a number of parcels or of travellers, and the
// caller passes the matching unit to destinationTable().
struct TableRow {
    QString label;
    qint64 count;
    double amount;
};

// Destination, quantity with its unit, amount without the currency; widths 3 : 2 : 3.
QWidget *destinationTable(const QList<TableRow> &rows, const QString &unit, const QColor &color) {
    // The header and each row are separate layouts, so nothing aligns their columns except
    // identical side margins and stretches. A change to one of these values in the header must be
    // made in the rows as well. The stretches give the columns 3/8, 2/8 and 3/8 of the width to
    // share.
    auto *card = cardFrame(QStringLiteral("destinationTable"), palette::white, palette::grey200);
    auto *col = new QVBoxLayout(card);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto *head = new QWidget;
    head->setObjectName(QStringLiteral("tableHead"));
    head->setAttribute(Qt::WA_StyledBackground, true);
    head->setStyleSheet(QStringLiteral("#tableHead { background: %1; border-top-left-radius: 12px;"
                                       " border-top-right-radius: 12px; }")
                            .arg(palette::grey100.name()));
    auto *hrow = new QHBoxLayout(head);
    hrow->setContentsMargins(14, 10, 14, 10);
    const struct {
        QString t;
        Qt::Alignment a;
        int stretch;
    } heads[] = {{QStringLiteral("Destination"), Qt::AlignLeft, 3},
                 {QStringLiteral("Qté"), Qt::AlignHCenter, 2},
                 {QStringLiteral("CA (FCFA)"), Qt::AlignRight, 3}};
    for (const auto &h : heads) {
        auto *l = text(h.t, theme::type::caption + 1, QFont::DemiBold, palette::grey800);
        l->setAlignment(h.a | Qt::AlignVCenter);
        // Ignored makes the layout disregard the label's own width. Otherwise a long text would
        // push its column wider than in the other rows, and the table would no longer line up.
        l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        hrow->addWidget(l, h.stretch);
    }
    col->addWidget(head);
    // Rows keep the order of the given list; nothing is sorted or added up here.
    for (int i = 0; i < rows.size(); ++i) {
        const TableRow &r = rows[i];
        auto *line = new QWidget;
        line->setObjectName(QStringLiteral("tableRow"));
        auto *row = new QHBoxLayout(line);
        row->setContentsMargins(14, 8, 14, 8);
        auto *dest = new QWidget;
        // The stretch and the Ignored policy apply to this wrapper, so the dot and the name
        // together occupy the first column, and the name is elided within it.
        dest->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        auto *drow = new QHBoxLayout(dest);
        drow->setContentsMargins(0, 0, 0, 0);
        drow->setSpacing(8);
        auto *dot = new QLabel;
        dot->setFixedSize(8, 8);
        dot->setStyleSheet(QStringLiteral("background: %1; border-radius: 4px;").arg(color.name()));
        drow->addWidget(dot);
        auto *name = new ElidedLabel(r.label);
        name->setObjectName(QStringLiteral("destinationLabel"));
        name->setFont(theme::font(theme::type::body, QFont::DemiBold));
        name->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(color.name()));
        drow->addWidget(name, 1);
        row->addWidget(dest, 3);
        auto *qty = new QWidget;
        qty->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        auto *qcol = new QVBoxLayout(qty);
        qcol->setContentsMargins(0, 0, 0, 0);
        qcol->setSpacing(0);
        auto *count = text(QString::number(r.count), theme::type::bodyLarge, QFont::Bold, palette::text);
        count->setObjectName(QStringLiteral("destinationCount"));
        count->setAlignment(Qt::AlignHCenter);
        qcol->addWidget(count);
        auto *u = text(unit, 11, QFont::Normal, palette::grey600);
        u->setAlignment(Qt::AlignHCenter);
        qcol->addWidget(u);
        row->addWidget(qty, 2);
        auto *amount = text(formats::amount(r.amount), theme::type::body, QFont::DemiBold, palette::text);
        amount->setObjectName(QStringLiteral("destinationAmount"));
        amount->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        amount->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        row->addWidget(amount, 3);
        col->addWidget(line);
        // A line goes between two rows but not after the last, where the card's own border closes
        // the table: three rows get two lines.
        if (i + 1 < rows.size()) {
            auto *sep = new QFrame;
            sep->setFixedHeight(1);
            sep->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(palette::grey200.name()));
            col->addWidget(sep);
        }
    }
    return card;
}

QWidget *loadingCard() {
    auto *card = cardFrame(QStringLiteral("loadingCard"), palette::white, palette::grey200);
    auto *col = new QVBoxLayout(card);
    col->setContentsMargins(16, 24, 16, 24);
    col->addWidget(new ProgressIndicator(32, palette::orange), 0, Qt::AlignCenter);
    return card;
}

QWidget *errorCard(const QString &message) {
    auto *card = cardFrame(QStringLiteral("errorCard"), palette::errorBg, QColor(0xFFCDD2u));
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(14, 12, 14, 12);
    row->setSpacing(10);
    row->addWidget(icons::label(QStringLiteral("error_outline"), 24, palette::errorText), 0, Qt::AlignTop);
    auto *l = text(message, theme::type::body, QFont::Normal, palette::errorText);
    l->setObjectName(QStringLiteral("errorMessage"));
    l->setWordWrap(true);
    // Lets the user select and copy the message, for instance to pass it on.
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(l, 1);
    return card;
}

QWidget *ampersand() {
    auto *w = new QWidget;
    w->setObjectName(QStringLiteral("sectionSeparator"));
    auto *row = new QHBoxLayout(w);
    row->setContentsMargins(0, 8, 0, 8);
    // Makes a new frame on each call, since one widget cannot stand on both sides of the sign.
    auto line = [] {
        auto *f = new QFrame;
        f->setFixedHeight(1);
        f->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(palette::grey300.name()));
        return f;
    };
    row->addWidget(line(), 1);
    row->addWidget(text(QStringLiteral("&"), 18, QFont::Bold, palette::grey600));
    row->addWidget(line(), 1);
    return w;
}

// The day chip: focusable; a click, Enter or Space opens the picker when allowed.
class DayChip : public ActivableFrame {
public:
    // Set by updateChip() from the user's rights and read when the chip is activated. It starts
    // false, so the chip does nothing until the rights have been looked at.
    bool tappable = false;
};

} // namespace

// The header is built before the page on purpose: the page resolves for the first time while it is
// being made, and that already uses the chip, its chevron, its text and the header column. The day
// starts as the company's today, which may differ from the date on this computer.
StatistiqueScreen::StatistiqueScreen(QWidget *parent)
    : QWidget(parent), m_selectedDate(formats::companyToday()) {
    setObjectName(QStringLiteral("StatistiqueScreen"));
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("#StatistiqueScreen { background: %1; }").arg(palette::grey100.name()));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    // Pinned header: the title and the day chip.
    auto *header = new QWidget;
    header->setObjectName(QStringLiteral("statsHeader"));
    header->setAttribute(Qt::WA_StyledBackground, true);
    header->setStyleSheet(QStringLiteral("#statsHeader { background: white; border-bottom: 1px solid #EEEEEE; }"));
    auto *headerRow = new QVBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    // Lined up with the body's column on a wide window.
    auto *headerInner = new QWidget;
    // The inner widget is kept in m_headerColumn so that the resolve function can give it the same
    // maximum width as the body, whether that shows one column or two.
    headerRow->addWidget(readableColumn(headerInner));
    m_headerColumn = headerInner;
    auto *hcol = new QVBoxLayout(headerInner);
    hcol->setContentsMargins(16, 14, 16, 12);
    hcol->setSpacing(10);
    auto *title = text(QStringLiteral("Statistiques"), 22, QFont::Bold, palette::text);
    title->setObjectName(QStringLiteral("statsTitle"));
    hcol->addWidget(title);
    auto *chip = new DayChip;
    chip->setObjectName(QStringLiteral("dayChip"));
    auto *crow = new QHBoxLayout(chip);
    crow->setContentsMargins(12, 6, 10, 6);
    crow->setSpacing(8);
    crow->addWidget(icons::label(QStringLiteral("calendar_today"), 18, palette::blue));
    // Left empty here; updateChip() writes the day on the page's first resolve.
    m_dayText = text(QString(), theme::type::body, QFont::DemiBold, palette::text);
    m_dayText->setObjectName(QStringLiteral("dayText"));
    crow->addWidget(m_dayText);
    m_chevron = icons::label(QStringLiteral("keyboard_arrow_down"), 20, palette::grey800);
    m_chevron->setObjectName(QStringLiteral("dayChevron"));
    crow->addWidget(m_chevron);
    chip->setStyleSheet(QStringLiteral("#dayChip { background: %1; border: 1px solid %2; border-radius: 16px; }"
                                       " #dayChip:focus { border: 2px solid %3; }")
                            .arg(QColor(0xE3F2FDu).name(), QColor(0xBBDEFBu).name(), palette::blue.name()));
    // The test is made at the time of activation, so a right gained or lost later takes effect
    // without connecting the chip again.
    chip->onActivate = [this, chip] {
        if (chip->tappable) _pickDate();
    };
    m_dayChip = chip;
    hcol->addWidget(chip, 0, Qt::AlignLeft);
    col->addWidget(header);

    m_page = new AsyncPage([this] {
        // Called on each resolve because the rights may arrive after the screen is made: the lists
        // they open up start being watched at that moment.
        watchHolders();
        updateChip();
        AsyncPage::Page p;
        // The kind is Content even while lists are loading or have failed. Each block draws its
        // own state, so one failed list does not hide the figures of the others.
        p.kind = AsyncPage::Kind::Content;
        p.key = QStringLiteral("stats");
        // Wide windows show the parcel and ticket sections side by side.
        const bool sideBySide = desktop::isWide(this) && stats::canSeeColis(currentRights()) &&
                                stats::canSeeTickets(currentRights());
        // Two columns need twice the readable width. Side by side requires a wide window and both
        // rights; a user with one section keeps the single width.
        p.maxWidth = sideBySide ? 2 * theme::readableWidth : theme::readableWidth;
        if (m_headerColumn) m_headerColumn->setMaximumWidth(p.maxWidth);
        // A list that failed is reloaded by pull to refresh and F5; nothing else reloads here.
        const RightsMap rights = currentRights();
        // The arrivals and the agencies count as part of the parcel section here, matching the
        // three lists that reloadFailed() goes through for this flag.
        const bool colisFailed = stats::canSeeColis(rights) &&
                                 (colisProvider().value().hasError() || agenceProvider().value().hasError() ||
                                  arrivagesProvider().value().hasError());
        const bool ticketsFailed = stats::canSeeTickets(rights) && ticketProvider().value().hasError();
        if (colisFailed || ticketsFailed) {
            p.key = QStringLiteral("stats/failed");
            // The flags are captured by value, as they stood when the page was resolved;
            // reloadFailed() looks at the parcel lists again before acting.
            p.reload = [colisFailed, ticketsFailed] { return reloadFailed(colisFailed, ticketsFailed); };
        }
        // The layout choice is passed on with the builder, so that the body built matches the
        // maximum width set above.
        p.build = [this, sideBySide] { return buildBody(sideBySide); };
        return p;
    });
    // The number of columns is decided in the resolve function, so crossing the width limit must
    // run it again.
    desktop::onWideChanged(this, [this](bool) { m_page->refresh(); });
    setFocusProxy(m_page);
    // The rights are watched whatever they contain, because they decide which other lists are
    // watched and which sections exist.
    m_page->watch(&userRightsProvider(), &Holder::changed);
    // Needed a second time: during the first resolve m_page was not set yet, and the call returned
    // without watching anything. Without this one, lists already allowed would wait for the next
    // resolve.
    watchHolders();
    col->addWidget(m_page, 1);
}

StatistiqueScreen::~StatistiqueScreen() = default;

void StatistiqueScreen::watchHolders() {
    // Only the lists of the sections shown are loaded and watched.
    if (!m_page) return; // the page's first resolve runs while it is being made
    const RightsMap rights = currentRights();
    // The flag makes each provider watched once, although this runs on every resolve. Nothing here
    // clears it: if the right is withdrawn, the lists stay watched, but buildBody() leaves the
    // section out.
    if (stats::canSeeColis(rights) && !m_watchingColis) {
        m_watchingColis = true;
        m_page->watch(&colisProvider(), &Holder::changed);
        m_page->watch(&agenceProvider(), &Holder::changed);
        m_page->watch(&arrivagesProvider(), &Holder::changed);
    }
    if (stats::canSeeTickets(rights) && !m_watchingTickets) {
        m_watchingTickets = true;
        m_page->watch(&ticketProvider(), &Holder::changed);
    }
}

// The cast holds because the constructor stores a DayChip in m_dayChip. Without the right to
// change the date, the chip also leaves the keyboard focus order and loses its hand cursor and
// chevron, so it reads as a plain label.
void StatistiqueScreen::updateChip() {
    const bool canChange = stats::canChangerDate(currentRights());
    auto *chip = static_cast<DayChip *>(m_dayChip);
    chip->tappable = canChange;
    chip->setFocusPolicy(canChange ? Qt::StrongFocus : Qt::NoFocus);
    chip->setCursor(canChange ? Qt::PointingHandCursor : Qt::ArrowCursor);
    m_chevron->setVisible(canChange);
    m_dayText->setText(formats::longDay(m_selectedDate));
}

void StatistiqueScreen::setSelectedDate(QDate day) {
    // An invalid day or the day already shown changes nothing and causes no rebuild. Neither the
    // user's right nor the picker's range is tested here: _pickDate() takes care of both.
    if (!day.isValid() || day == m_selectedDate) return;
    m_selectedDate = day;
    m_page->refresh(); // redraws the chip too
}

QCoro::Task<void> StatistiqueScreen::_pickDate() {
    // The right is tested here as well as in the chip, so the method keeps the rule whoever calls
    // it.
    if (!stats::canChangerDate(currentRights())) co_return;
    QPointer<StatistiqueScreen> self(this);
    const std::optional<QDate> picked =
        co_await showFrenchDatePicker(this, m_selectedDate, QDate(2023, 1, 1), QDate(2100, 1, 1));
    // The screen may have been destroyed while the picker was open, and no date means that none
    // was chosen; in both cases the current day stays.
    if (!self || !picked) co_return;
    setSelectedDate(*picked);
}

// Returns the day index of this list, built again when the list has changed. Keeping a copy in
// m_colisIndexed is what makes the pointer comparison reliable: it holds the shared buffer, so the
// buffer's address cannot be reused for another list, and a change made elsewhere detaches into a
// new buffer. constData() is needed too, since data() could detach the copy. The reference is good
// until the next rebuild.
const stats::ColisDayIndex &StatistiqueScreen::colisIndex(const QList<Colis> &list) {
    // A published list is shared, not copied: the same data pointer means the same list.
    if (!m_colisIndex || m_colisIndexed.constData() != list.constData() || m_colisIndexed.size() != list.size()) {
        m_colisIndexed = list;
        m_colisIndex = std::make_unique<stats::ColisDayIndex>(list);
    }
    return *m_colisIndex;
}

// Follows the rule of colisIndex() for the ticket list: the stored copy and the index are replaced
// together, so one always describes the other.
const stats::TicketDayIndex &StatistiqueScreen::ticketIndex(const QList<TicketVoyage> &list) {
    if (!m_ticketIndex || m_ticketsIndexed.constData() != list.constData() ||
        m_ticketsIndexed.size() != list.size()) {
        m_ticketsIndexed = list;
        m_ticketIndex = std::make_unique<stats::TicketDayIndex>(list);
    }
    return *m_ticketIndex;
}

// Builds a new body on each call and keeps no pointer to it. The rights are read again here, while
// the column layout comes from the resolve function.
QWidget *StatistiqueScreen::buildBody(bool sideBySide) {
    auto *w = new QWidget;
    w->setObjectName(QStringLiteral("statsBody"));
    auto *col = new QVBoxLayout(w);
    col->setContentsMargins(16, 12, 16, 24);
    col->setSpacing(12);
    const RightsMap rights = currentRights();
    const bool colis = stats::canSeeColis(rights), tickets = stats::canSeeTickets(rights);
    // In a single column both names point to the same layout, and the tickets follow the parcels.
    // Side by side, col becomes the left column and ticketCol the right one, so the code below
    // adds the sections in the same way in both cases.
    QVBoxLayout *ticketCol = col;
    if (sideBySide) {
        auto *row = new QHBoxLayout;
        row->setSpacing(24);
        auto *left = new QVBoxLayout;
        auto *right = new QVBoxLayout;
        for (QVBoxLayout *c : {left, right}) {
            c->setSpacing(12);
            row->addLayout(c, 1);
        }
        col->addLayout(row);
        col = left;
        ticketCol = right;
    }
    if (colis) {
        col->addWidget(sectionHeader(QStringLiteral("Colis"), QStringLiteral("inventory_2"), kColis));
        col->addWidget(buildColisBlock());
        col->addWidget(sectionHeader(QStringLiteral("Arrivages à l'agence"), QStringLiteral("move_to_inbox"), kGreen));
        col->addWidget(buildArrivagesBlock());
    }
    // The separator stands between two stacked sections; it has no place beside columns or when
    // one section is shown alone.
    if (colis && tickets && !sideBySide) col->addWidget(ampersand());
    // Each column gets its own stretch at the bottom, or the shorter one would spread its cards
    // over the height of the other. The right column, or the single one, gets it at the end.
    if (sideBySide) col->addStretch();
    col = ticketCol;
    if (tickets) {
        col->addWidget(sectionHeader(QStringLiteral("Tickets voyageurs"), QStringLiteral("confirmation_number"),
                                     kTickets));
        col->addWidget(buildTicketBlock());
    }
    col->addStretch();
    return w;
}

QWidget *StatistiqueScreen::buildColisBlock() {
    const auto &parcels = colisProvider().value();
    const auto &agences = agenceProvider().value();
    // Loading and errors are dealt with before the list is dereferenced below; the value must not
    // be read earlier. If both lists have failed, the parcels' error is the one shown.
    if (parcels.isLoading()) return loadingCard();
    if (parcels.hasError()) return errorCard(QStringLiteral("Erreur colis : ") + parcels.errorText());
    // The agencies are only waited for; the figures do not use them.
    if (agences.isLoading()) return loadingCard();
    if (agences.hasError()) return errorCard(QStringLiteral("Erreur agences : ") + agences.errorText());
    // The index covers the whole list and forDay() picks out the selected day, so a change of date
    // alone reuses the index.
    const stats::ColisStats s = colisIndex(*parcels.value()).forDay(m_selectedDate);

    auto *w = new QWidget;
    w->setObjectName(QStringLiteral("colisFigures"));
    auto *col = new QVBoxLayout(w);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(12);
    col->addWidget(metricGrid({metricCard(QStringLiteral("Total colis"), s.totalColis(), QStringLiteral("inventory_2"), kColis),
                               metricCard(QStringLiteral("En attente"), s.enAttente, QStringLiteral("hourglass_empty"), kOrange),
                               metricCard(QStringLiteral("Envoyés"), s.envoyes, QStringLiteral("send"), kTeal),
                               metricCard(QStringLiteral("Partiels"), s.partiels, QStringLiteral("move_to_inbox"), kIndigo)}));
    col->addWidget(caCard(s.chiffreAffaire(), kColis));
    // A day without destinations shows its counters and turnover but no table, rather than a
    // header with no rows.
    if (!s.statsParDestination.isEmpty()) {
        QList<TableRow> rows;
        for (const auto &[label, d] : s.statsParDestination) rows.append({label, d.nombreColis, d.chiffreAffaire});
        col->addWidget(destinationTable(rows, QStringLiteral("colis"), kColis));
    }
    return w;
}

// The arrivals are also a list of parcels but have a cache of their own. Sharing the one of
// colisIndex() would replace it twice per build, as the two lists take turns.
const stats::ArrivagesDayIndex &StatistiqueScreen::arrivagesIndex(const QList<Colis> &list) {
    if (!m_arrivagesIndex || m_arrivagesIndexed.constData() != list.constData() ||
        m_arrivagesIndexed.size() != list.size()) {
        m_arrivagesIndexed = list;
        m_arrivagesIndex = std::make_unique<stats::ArrivagesDayIndex>(list);
    }
    return *m_arrivagesIndex;
}

QWidget *StatistiqueScreen::buildArrivagesBlock() {
    const auto &arrivals = arrivagesProvider().value();
    // This block depends on the arrivals alone: it can show its figures while the parcel block
    // above is still loading or has failed.
    if (arrivals.isLoading()) return loadingCard();
    if (arrivals.hasError()) return errorCard(QStringLiteral("Erreur arrivages : ") + arrivals.errorText());
    const stats::ArrivageStats s = arrivagesIndex(*arrivals.value()).forDay(m_selectedDate);
    auto *w = new QWidget;
    w->setObjectName(QStringLiteral("arrivagesFigures"));
    auto *col = new QVBoxLayout(w);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(12);
    // Parcels received short are never counted as complete: their cards turn orange.
    const QColor gap = s.ecarts > 0 ? kDiscrepancy : palette::grey600;
    // The last two cards share one colour, chosen from the number of gaps and not from each card's
    // own value: with ecarts at 0 both are grey, from 1 on both are orange.
    col->addWidget(metricGrid({metricCard(QStringLiteral("Arrivés"), s.arrives, QStringLiteral("where_to_vote"), kGreen),
                               metricCard(QStringLiteral("Remis"), s.remis, QStringLiteral("how_to_reg"), kTeal),
                               metricCard(QStringLiteral("Écarts"), s.ecarts, QStringLiteral("report_problem"), gap),
                               metricCard(QStringLiteral("Pièces manquantes"), s.piecesManquantes,
                                          QStringLiteral("inventory_2"), gap)}));
    return w;
}

// Works like the parcel block but waits for a single list. The day's figures are copied into a
// local value, so the widgets below keep no link to the index.
QWidget *StatistiqueScreen::buildTicketBlock() {
    const auto &tickets = ticketProvider().value();
    if (tickets.isLoading()) return loadingCard();
    if (tickets.hasError()) return errorCard(QStringLiteral("Erreur tickets : ") + tickets.errorText());
    const stats::TicketStats s = ticketIndex(*tickets.value()).forDay(m_selectedDate);

    auto *w = new QWidget;
    w->setObjectName(QStringLiteral("ticketFigures"));
    auto *col = new QVBoxLayout(w);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(12);
    // Two cards fill one row of the grid. The turnover comes below as a card of its own, because
    // it is an amount in FCFA and not a count.
    col->addWidget(metricGrid({metricCard(QStringLiteral("Tickets vendus"), s.totalPaid, QStringLiteral("confirmation_number"), kTickets),
                               metricCard(QStringLiteral("Reportés"), s.totalReported, QStringLiteral("update"), kBlueGrey)}));
    col->addWidget(caCard(s.totalCA, kTickets));
    if (!s.statsParDestination.isEmpty()) {
        QList<TableRow> rows;
        // Here the quantity is the number of travellers per destination, which is why the table
        // receives "voyageurs" as its unit.
        for (const auto &[label, d] : s.statsParDestination) rows.append({label, d.voyageurs, d.ca});
        col->addWidget(destinationTable(rows, QStringLiteral("voyageurs"), kTickets));
    }
    return w;
}
