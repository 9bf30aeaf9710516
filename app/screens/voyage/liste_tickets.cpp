/*
 * Shows the tickets of one trip on a chosen day, as rows or, in a wide window, as a table beside
 * the details. The trip and ticket holders announce their changes: _buildTripDropdown() turns the
 * trips into drop-down entries and settles which one is selected, then showTickets() picks the
 * page of the ticket stack to display. Both read the holders' current values on every call, so
 * they can run again at any time once the constructor has built the widgets. m_selectedTrip ties
 * the parts together: the drop-down, the model's filter and the printed passenger list follow it.
 */
#include "screens/voyage/liste_tickets.h"

#include "figures/ticket_lists.h"
#include "platform/company_clock.h"
#include "platform/widgets/app_bar.h"
#include "platform/widgets/async_page.h"
#include "platform/widgets/buttons.h"
#include "platform/widgets/date_picker.h"
#include "platform/widgets/desktop.h"
#include "platform/widgets/fields.h"
#include "platform/widgets/progress.h"
#include "platform/widgets/pull_to_refresh.h"
#include "platform/widgets/record_table.h"
#include "platform/widgets/refresh_banner.h"
#include "platform/widgets/screen_stack.h"
#include "providers/bus_provider.h"
#include "providers/ticket_provider.h"
#include "providers/trip_provider.h"
#include "screens/constants.h"
#include "screens/voyage/details_tickets.h"
#include "screens/voyage/ticket_rows.h"
#include "screens/voyage/tickets_pdf_preview.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QLabel *centred(const QString &name) {
    auto *l = new QLabel;
    l->setObjectName(name);
    l->setAlignment(Qt::AlignCenter);
    l->setWordWrap(true);
    l->setStyleSheet(QStringLiteral("color: %1; font-size: %2px; background: white;")
                         .arg(palette::text.name())
                         .arg(theme::type::bodyLarge));
    return l;
}

// Drop-down entries of at most two lines, the second cut with an ellipsis.
class TwoLineDelegate : public QStyledItemDelegate {
public:
    // The view is the delegate's parent and so deletes it. The combo is kept as well because its
    // width decides where the text wraps.
    TwoLineDelegate(QComboBox *combo)
        : QStyledItemDelegate(combo->view()), m_combo(combo), m_view(combo->view()) {}

    // Shared by sizeHint() and paint() so that both break the text by the same rule. The result
    // has one or two entries.
    static QStringList lines(const QString &text, const QFontMetrics &fm, int width) {
        if (fm.horizontalAdvance(text) <= width) return {text};
        int cut = int(text.size());
        while (cut > 0 && fm.horizontalAdvance(text.left(cut)) > width)
            --cut;
        // Moves the break back to the last space that fits. If 17 characters of "Douala Yaoundé
        // Express" fit, the cut falls after "Ex" and goes back to 14, giving "Douala Yaoundé" and
        // "Express". With no space to use, the word is split where the width ends.
        const int blank = int(text.left(cut).lastIndexOf(QLatin1Char(' ')));
        if (blank > 0) cut = blank;
        return {text.left(cut), fm.elidedText(text.mid(cut).trimmed(), Qt::ElideRight, width)};
    }
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override {
        const QFontMetrics fm(option.font);
        // As wide as the drop-down itself: long routes wrap rather than widen the list.
        const int width = m_combo->width() - 24;
        const int n = int(lines(index.data().toString(), fm, width).size());
        // The 16 pixels are paint()'s margins of 8 above and below: two lines at a spacing of 20
        // need 56. The width of 1 keeps the entries from asking for more room than the list has.
        return {1, n * fm.lineSpacing() + 16};
    }
    void paint(QPainter *p, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override {
        QStyleOptionViewItem o = option;
        initStyleOption(&o, index);
        // With its text removed, the style draws just the background and the selection. Otherwise
        // the one-line text would show beneath the wrapped one.
        o.text.clear();
        m_view->style()->drawControl(QStyle::CE_ItemViewItem, &o, p, m_view);
        const QRect r = option.rect.adjusted(12, 8, -12, -8);
        p->save();
        p->setPen(option.state & QStyle::State_Selected ? option.palette.highlightedText().color()
                                                        : option.palette.text().color());
        // A scroll bar can make the row narrower than the combo, so the smaller width wins and the
        // text stays inside the row.
        p->drawText(r, Qt::AlignLeft | Qt::AlignVCenter,
                    lines(index.data().toString(), option.fontMetrics,
                          std::min(r.width(), m_combo->width() - 24))
                        .join(QLatin1Char('\n')));
        p->restore();
    }

private:
    QComboBox *m_combo;
    QAbstractItemView *m_view;
};

// The reload shared by the error banner and the pull gesture. The task ends when the load does,
// and the tickets themselves arrive through the holder's changed signal.
QCoro::Task<void> reloadTickets() { co_await ticketProvider().getAllTicketsVoyage(); }

QWidget *loadingView(const QColor &color) {
    auto *w = new QWidget;
    auto *l = new QVBoxLayout(w);
    l->addWidget(new ProgressIndicator(32, color), 0, Qt::AlignCenter);
    return w;
}

} // namespace

// Builds both stacks before connecting the holders, because the slots use the widgets at once. The
// order of the addWidget() calls fixes the page numbers used elsewhere in this class.
ListeTicketsScreen::ListeTicketsScreen(QWidget *parent)
    : QWidget(parent), m_filterDate(formats::companyToday()) {
    setObjectName(QStringLiteral("ListeTicketsScreen"));
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("#ListeTicketsScreen { background: white; }"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto *bar = new AppBar(QStringLiteral("Tickets de voyage"), false);
    m_filter = bar->addAction(QStringLiteral("filter_alt"), palette::text, QStringLiteral("Date"));
    m_filter->setObjectName(QStringLiteral("filterButton"));
    m_print = bar->addAction(QStringLiteral("print"), palette::text,
                             QStringLiteral("Liste des voyageurs"));
    m_print->setObjectName(QStringLiteral("printButton"));
    connect(m_filter, &QToolButton::clicked, this, [this] { _pickFilterDate(); });
    connect(m_print, &QToolButton::clicked, this, &ListeTicketsScreen::_printList);
    outer->addWidget(bar);

    auto *tripBox = new QWidget;
    auto *tb = new QVBoxLayout(tripBox);
    tb->setContentsMargins(16, 8, 16, 8);
    // Pages: 0 loading, 1 error, 2 the drop-down. _buildTripDropdown() selects them by number.
    m_tripStack = new QStackedWidget;
    m_tripField = new DropDownField(QString(), {});
    m_tripField->setObjectName(QStringLiteral("tripChoice"));
    m_tripField->combo()->setPlaceholderText(QStringLiteral("Sélectionnez un voyage"));
    m_tripField->combo()->setAccessibleName(QStringLiteral("Sélectionnez un voyage"));
    m_tripField->combo()->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_tripField->combo()->setMinimumContentsLength(10);
    m_tripField->combo()->setItemDelegate(new TwoLineDelegate(m_tripField->combo()));
    m_tripError = new QLabel;
    m_tripError->setObjectName(QStringLiteral("tripError"));
    m_tripError->setWordWrap(true);
    m_tripStack->addWidget(loadingView(palette::blue));
    m_tripStack->addWidget(m_tripError);
    m_tripStack->addWidget(m_tripField);
    m_tripStack->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    tb->addWidget(m_tripStack);
    outer->addWidget(readableColumn(tripBox));
    connect(m_tripField->combo(), &QComboBox::currentIndexChanged, this, [this](int i) {
        // The index is a position in m_dayTrips, which in turn holds positions in m_trips. Changes
        // made while the list is being refilled are ignored, as is the -1 of an empty selection.
        if (m_filling || i < 0 || i >= m_dayTrips.size()) return;
        selectTrip(m_trips.at(m_dayTrips.at(i)).id);
    });

    // Above the tickets kept after a refresh that failed.
    m_banner = new RefreshBanner;
    m_banner->setReload(reloadTickets);
    outer->addWidget(m_banner);

    // Pages: 0 loading, 1 message, 2 rows, 3 table. ticketsView(), showTickets() and openDetails()
    // depend on this order.
    m_ticketStack = new QStackedWidget;
    m_ticketStack->addWidget(loadingView(palette::blue));
    m_ticketsMessage = centred(QStringLiteral("ticketsMessage"));
    m_ticketStack->addWidget(m_ticketsMessage);
    // Must exist before buildTable() runs, since the table's columns capture this pointer.
    m_model = new TicketRowsModel(this);
    m_list = new RecordListView;
    m_list->setObjectName(QStringLiteral("ticketList"));
    m_list->setModel(m_model);
    m_list->setRowDelegate(new TicketRowDelegate(m_model, m_list));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    connect(m_list, &RecordListView::opened, this, &ListeTicketsScreen::openDetails);
    connect(m_list->rowDelegate(), &RowDelegate::buttonClicked, this, [this](int row, int) {
        // Guards against a row that went away when the model was refilled or filtered.
        if (row < 0 || row >= m_model->rowCount()) return;
        _openBottomSheet(m_model->ticket(row), busProvider().value());
    });
    // The list stays while it reloads, under the pull's indicator.
    auto *pull = new PullToRefresh(m_list, reloadTickets);
    m_ticketStack->addWidget(readableColumn(pull));
    m_ticketStack->addWidget(buildTable());
    outer->addWidget(m_ticketStack, 1);
    // Crossing the width limit switches between the rows and the table, which share one model and
    // therefore the same tickets.
    desktop::onWideChanged(this, [this](bool) { showTickets(); });

    busProvider();
    connect(&tripProvider(), &Holder::changed, this, &ListeTicketsScreen::_buildTripDropdown);
    connect(&ticketProvider(), &Holder::changed, this, &ListeTicketsScreen::showTickets);
    // The changed signals report later changes only, so values the holders already have must be
    // shown here.
    _buildTripDropdown();
    showTickets();
}

ListeTicketsScreen::~ListeTicketsScreen() = default;

// Derives the state from the visible page. Errors and empty lists share page 1, so the holder's
// value tells them apart; rows and table both count as List.
ListeTicketsScreen::TicketsView ListeTicketsScreen::ticketsView() const {
    switch (m_ticketStack->currentIndex()) {
    case 0:
        return TicketsView::Loading;
    case 1:
        return ticketProvider().value().hasError() ? TicketsView::Error : TicketsView::Empty;
    default:
        return TicketsView::List;
    }
}

// Refills the drop-down from the trip holder for m_filterDate. While loading or on an error it
// returns early, leaving the earlier trips and selection untouched.
void ListeTicketsScreen::_buildTripDropdown() {
    const auto &v = tripProvider().value();
    if (v.isLoading()) {
        m_tripStack->setCurrentIndex(0);
        return;
    }
    if (v.hasError()) {
        m_tripError->setText(QStringLiteral("Erreur : ") + v.errorText());
        m_tripStack->setCurrentIndex(1);
        return;
    }
    // m_dayTrips stores positions in this list, so the two have to be replaced together. A stale
    // position could name another trip or lie outside the list.
    m_trips = *v.value();
    const std::vector<int> day = tripsOfDay(m_trips, m_filterDate);
    m_dayTrips = QList<int>(day.cbegin(), day.cend());
    // Picks the day's first trip when nothing is selected. A reload keeps an existing choice,
    // while _pickFilterDate() clears it first to get this default for the new day.
    if (!m_selectedTrip && !m_dayTrips.isEmpty())
        m_selectedTrip = m_trips.at(m_dayTrips.first()).id;
    // clear() and setCurrentIndex() emit currentIndexChanged just as a user's choice does. The
    // flag keeps the refill from calling selectTrip().
    m_filling = true;
    QComboBox *combo = m_tripField->combo();
    combo->clear();
    int current = -1;
    for (int i = 0; i < m_dayTrips.size(); ++i) {
        const Trip &t = m_trips.at(m_dayTrips.at(i));
        const QString label = tripEntryLabel(t);
        combo->addItem(label);
        // The tooltip carries the full label, since the delegate may cut the second line.
        combo->setItemData(i, label, Qt::ToolTipRole);
        if (m_selectedTrip && t.id == m_selectedTrip) current = i;
    }
    // Stays at -1 when the selected trip is not among the day's trips, and the combo then shows
    // its placeholder.
    combo->setCurrentIndex(current);
    m_filling = false;
    m_tripStack->setCurrentIndex(2);
    m_model->setTrip(m_selectedTrip);
    showTickets();
}

// Without a trip id the screen shows the "Aucun ticket trouvé" message, whatever tickets are
// loaded.
void ListeTicketsScreen::selectTrip(std::optional<qint64> tripId) {
    m_selectedTrip = tripId;
    m_model->setTrip(tripId);
    showTickets();
}

// Chooses the page in order of priority: loading, error, no tickets, then the list. It runs on
// holder changes, trip changes and window width changes, so it has to stay cheap when nothing is
// new.
void ListeTicketsScreen::showTickets() {
    const auto &v = ticketProvider().value();
    m_banner->setError(v.refreshFailed() ? v.errorText() : QString());
    if (v.isLoading()) {
        m_ticketStack->setCurrentIndex(0);
        return;
    }
    if (v.hasError()) {
        m_ticketsMessage->setText(QStringLiteral("Erreur: ") + v.errorText());
        m_ticketStack->setCurrentIndex(1);
        return;
    }
    // The holder publishes a new list object on each load: index it once.
    if (m_model->tickets().constData() != v.value()->constData() ||
        m_model->tickets().size() != v.value()->size())
        m_model->setTickets(*v.value());
    // Brings the model's filter in line before its rows are counted, because rowCount() below must
    // refer to the selected trip.
    if (m_model->trip() != m_selectedTrip) m_model->setTrip(m_selectedTrip);
    if (!m_selectedTrip || m_model->rowCount() == 0) {
        m_ticketsMessage->setText(QStringLiteral("Aucun ticket trouvé"));
        m_ticketStack->setCurrentIndex(1);
        return;
    }
    // Wide windows show the table beside the details; others the rows.
    m_ticketStack->setCurrentIndex(desktop::isWide(this) ? 3 : 2);
}

// Describes the table through functions that take a row number and read the model when called, so
// they follow its current tickets and filter.
MasterDetailView *ListeTicketsScreen::buildTable() {
    const TicketRowsModel *model = m_model;
    // The explicit return type keeps this a reference. Without it the lambda would copy a whole
    // ticket for every cell.
    const auto ticket = [model](int row) -> const TicketVoyage & { return model->ticket(row); };
    const auto seat = [ticket](int r) { return ticket(r).seatNumber.value_or(QString()); };
    MasterDetailView::Setup setup;
    setup.list = m_model;
    // Seat and price give a number next to their text, because as text "10" comes before "9". A
    // seat such as "A4" converts to 0. A price holding the word "null" is displayed as blank, and
    // a creation time of "2024-05-03T08:30:00" becomes "2024-05-03 08:30".
    setup.columns = {
        {QStringLiteral("Voyageur"),
         [ticket](int r) {
             const auto &c = ticket(r).customer;
             return c && c->name ? *c->name : QStringLiteral("Inconnu");
         },
         {}, 180},
        {QStringLiteral("Téléphone"),
         [ticket](int r) {
             const auto &c = ticket(r).customer;
             return c && c->phoneNumber ? *c->phoneNumber : QString();
         },
         {}, 130},
        {QStringLiteral("Siège"), seat, [seat](int r) { return QVariant(seat(r).toInt()); }, 70},
        {QStringLiteral("Trajet"), [ticket](int r) { return TicketRowDelegate::citiesOf(ticket(r)); }, {}, 220},
        {QStringLiteral("Prix"),
         [ticket](int r) { return ticket(r).price == u"null" ? QString() : ticket(r).price; },
         [ticket](int r) { return QVariant(ticket(r).price.toDouble()); }, 90},
        {QStringLiteral("Date"),
         [ticket](int r) { return ticket(r).createdAt.value_or(QString()).left(16).replace(u'T', u' '); },
         {}, 90},
    };
    setup.id = [ticket](int r) { return ticket(r).id.value_or(0); };
    setup.details = [this, ticket](int r) { return buildDetailsPane(ticket(r)); };
    setup.action = [this](int r) {
        if (r >= 0 && r < m_model->rowCount()) _openBottomSheet(m_model->ticket(r), busProvider().value());
    };
    setup.emptyText = QStringLiteral("Choisissez un ticket dans la liste");
    m_table = new MasterDetailView(setup);
    return m_table;
}

QWidget *ListeTicketsScreen::buildDetailsPane(const TicketVoyage &t) {
    // The row's move, which the rows carry as a button of their own.
    auto *move = buttons::outlined(QStringLiteral("Repporter"), QStringLiteral("event"), palette::blue);
    move->setObjectName(QStringLiteral("reportButton"));
    // The button keeps the id rather than the row or the reference, as the model may be refilled
    // while the pane is open. The click looks the ticket up again and does nothing if it is no
    // longer listed.
    const qint64 id = t.id.value_or(0);
    connect(move, &QPushButton::clicked, this, [this, id] {
        for (int row = 0; row < m_model->rowCount(); ++row)
            if (m_model->ticket(row).id == id) {
                _openBottomSheet(m_model->ticket(row), busProvider().value());
                return;
            }
    });
    return MasterDetailView::withAction(new DetailsTicketsScreen(id), move);
}

// Offers 365 days either side of the company's today and opens on the current filter date.
QCoro::Task<void> ListeTicketsScreen::_pickFilterDate() {
    QPointer<ListeTicketsScreen> self(this);
    const QDate today = formats::companyToday();
    const std::optional<QDate> d =
        co_await showFrenchDatePicker(this, m_filterDate, today.addDays(-365), today.addDays(365));
    // The screen may have been closed while the picker was open, so this test comes before any
    // member is used. Cancelling leaves the day and the trip as they were.
    if (!ScreenStack::isMounted(self) || !d) co_return;
    m_filterDate = *d;
    m_selectedTrip.reset();
    _buildTripDropdown();
    // _buildTripDropdown() returns before its own call when the trips are loading or failed, so
    // the tickets are refreshed here for those cases.
    showTickets();
}

// Prints from the holders' lists rather than the visible rows. Without a selected trip, or when
// either read throws, it ends without a message.
void ListeTicketsScreen::_printList() {
    if (!m_selectedTrip) return;
    std::optional<QList<Trip>> trips;
    std::optional<QList<TicketVoyage>> tickets;
    try {
        trips = tripProvider().read();
        tickets = ticketProvider().read();
    } catch (const AsyncError &) {
        return;
    }
    Trip trip;
    if (trips) {
        for (const Trip &t : std::as_const(*trips))
            if (t.id == m_selectedTrip) {
                trip = t;
                break;
            }
    }
    // A ticket list that is not there yet is treated as empty and leads to the message below
    // instead of a blank preview.
    const QList<TicketVoyage> listed =
        tickets ? listedTicketsOf(*tickets, m_selectedTrip) : QList<TicketVoyage>();
    qDebug() << "passenger list:" << listed.size() << "tickets";
    if (listed.isEmpty()) {
        showSimpleSnackBar(
            this,
            QStringLiteral("Aucun ticket trouvé pour ce voyage !! \nOn ne peut rien imprimer."),
            QColor(0xFF, 0x95, 0x00), palette::black);
        return;
    }
    if (ScreenStack *stack = ScreenStack::of(this))
        stack->push(new TicketsPdfPreviewScreen(trip, listed));
}

// Opens the details in the way that suits the visible page: beside the table on page 3, otherwise
// as a new screen on the stack.
void ListeTicketsScreen::openDetails(int row) {
    if (row < 0 || row >= m_model->rowCount()) return;
    if (m_ticketStack->currentIndex() == 3) {
        // Beside the table: the row is chosen and its details shown there.
        m_table->choose(row);
        m_table->setFocus();
        return;
    }
    if (ScreenStack *stack = ScreenStack::of(this))
        stack->push(new DetailsTicketsScreen(m_model->ticket(row).id.value_or(0)));
}
