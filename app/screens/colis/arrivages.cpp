/*
 * Lists the arriving parcels under headings for their trips, filtered by section chips and a
 * search field. A change of arrivagesProvider() refreshes the page, whose lambda either builds the
 * list or hands the new records to the existing model; the model's index turns them into rows, and
 * one delegate paints headings and parcels. Chips and search go through applyFilters() to the same
 * model. Trip names come from tripProvider() on their own path, so they may arrive before or after
 * the parcels. m_body, m_list and m_model exist together: they are set in buildList() and cleared
 * together when the page shows loading or an error.
 */
#include "screens/colis/arrivages.h"

#include "figures/liste_envois_rows.h"
#include "figures/ticket_lists.h"
#include "platform/formats.h"
#include "platform/settings.h"
#include "platform/widgets/async_page.h"
#include "platform/widgets/choice_chip.h"
#include "platform/widgets/form.h"
#include "platform/widgets/icons.h"
#include "platform/widgets/pull_to_refresh.h"
#include "platform/widgets/record_list.h"
#include "platform/widgets/scan_undo.h"
#include "platform/widgets/screen_stack.h"
#include "providers/arrivages_provider.h"
#include "providers/trip_provider.h"
#include "screens/colis/details_envoi.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

using namespace arrivages;

namespace {

const QColor kBlue(0x00, 0x7A, 0xFF);
const QColor kOrange(0xE8, 0x77, 0x22);
const QColor kGreen(0x2E, 0x7D, 0x32);
const QColor kNavy(0x1A, 0x3A, 0x6B);
const QColor kPage(0xF2, 0xF4, 0xF7);

// One height for headings and cards (the view's rows are uniform).
constexpr int kMarginX = 16, kMarginY = 6, kPad = 12, kGap = 6;
// The height comes to 138: margins 12, padding 24, a first line of 24, three lines of 20 and three
// gaps of 6. The card itself is 126 high. A heading uses its top 62 for the text, which leaves
// room for the action strip of 40 at the bottom; a change to one of these sizes must keep that
// room.
constexpr int kLine1 = 24, kLine = 20, kAction = 40;
constexpr int kRowHeight = 2 * kMarginY + 2 * kPad + kLine1 + 3 * kLine + 3 * kGap;

// Missing and empty texts look the same on a card.
QString orDash(const std::optional<QString> &s) { return s && !s->isEmpty() ? *s : QStringLiteral("—"); }



// A text that cannot be read as a date is displayed as it came, not hidden behind a dash.
QString dateOf(const std::optional<QString> &text) {
    if (!text || text->isEmpty()) return QStringLiteral("—");
    if (const auto t = formats::readIsoWallClock(*text)) return formats::dayTimeNumeric(*t);
    return *text;
}


// Wrapped so that the page and both pull-to-refresh areas share one reload. The outcome reaches
// the screen through the provider's change, not through this task.
QCoro::Task<void> reloadArrivages() { co_await arrivagesProvider().getAllArrivages(); }

} // namespace

// ---- model -------------------------------------------------------------------------

void ArrivagesListModel::setRecords(QList<Colis> records) {
    // The rows are filtered again from the whole new list with the stored section and search, so a
    // refresh keeps the user's filters. The old rows cannot be reused, as they refer to places in
    // the previous list.
    m_index.setList(std::move(records));
    setKept(m_index.filter(m_section, m_search));
}

void ArrivagesListModel::setQuery(int section, const QString &search) {
    // A longer search in the same section can only remove rows, so just the kept ones are tested:
    // "77" then "771" narrows. "771" then "71", or another section, starts again from all the
    // records. This holds only while the kept rows match m_section and m_search, which are
    // therefore updated together with them.
    const bool narrows = section == m_section && search.contains(m_search);
    std::vector<int> kept = narrows ? m_index.narrow(this->kept(), search) : m_index.filter(section, search);
    m_section = section;
    m_search = search;
    setKept(std::move(kept));
}

// A trip that is not among the loaded ones still gets a heading, by its number: trip 12 gives
// "Voyage n° 12" until its label is known.
QString ArrivagesListModel::tripLabel(const std::optional<qint64> &tripId) const {
    if (!tripId) return QStringLiteral("Sans voyage");
    const auto it = m_tripLabels.constFind(*tripId);
    return it != m_tripLabels.cend() ? *it : QStringLiteral("Voyage n° %1").arg(*tripId);
}

// Empty for no trip, an unknown trip or one without a date; the heading leaves the day out in that
// case.
QString ArrivagesListModel::tripDay(const std::optional<qint64> &tripId) const {
    return tripId ? m_tripDays.value(*tripId) : QString();
}

// An entry is either a coded heading or a position in the whole list of records, so it has to be
// tested before it is used as an index.
QString ArrivagesListModel::rowText(int entry) const {
    if (arrivages::isHeading(entry)) {
        const Group &g = m_index.group(groupOfHeading(entry));
        return tripLabel(g.tripId) + QStringLiteral(", ") + tripDay(g.tripId) +
               QStringLiteral(", %1 colis").arg(g.members.size());
    }
    const Colis &c = m_index.list().at(entry);
    return orDash(c.reference) + QStringLiteral(", ") + envois::_mapStatusToFr(c.statut) + QStringLiteral(", ") +
           (c.destinataire ? orDash(c.destinataire->name) : QStringLiteral("—"));
}

// ---- cards -------------------------------------------------------------------------

ArrivageCardDelegate::ArrivageCardDelegate(const ArrivagesListModel *model, QObject *parent)
    : RowDelegate(parent), m_model(model) {}

// The one rule for the reception button. Painting, hit areas and openRow() all use it, so a button
// is drawn exactly where a click would work. Parcels without a trip have a heading but nothing to
// receive.
bool ArrivageCardDelegate::receivesTrip(int row) const {
    if (!m_model->isHeading(row)) return false;
    const Group &g = m_model->group(row);
    return g.section == EnTransit && g.tripId.has_value();
}

QSize ArrivageCardDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const {
    return {360, kRowHeight};
}

// Centres the card and caps its width. A row 360 wide gives a card 328 wide starting at 16, unless
// readableWidth is smaller. Painting and hit areas both start from this rectangle and must go on
// doing so.
QRect ArrivageCardDelegate::cardRect(const QRect &row) const {
    const int width = qMin(row.width() - 2 * kMarginX, theme::readableWidth);
    return QRect(row.left() + (row.width() - width) / 2, row.top() + kMarginY, width, row.height() - 2 * kMarginY);
}

QList<RowDelegate::HitArea> ArrivageCardDelegate::hitAreas(const QStyleOptionViewItem &option,
                                                           const QModelIndex &index) const {
    if (!index.isValid() || !receivesTrip(index.row())) return {};
    const QRect card = cardRect(option.rect);
    // QRect::bottom() is the last row of pixels inside, hence the + 1: a card from 6 to 131 gives
    // a strip from 92 to 131, exactly 40 high. paintHeading() computes the same top.
    return {{ReceiveButton, QRect(card.left(), card.bottom() - kAction + 1, card.width(), kAction)}};
}

void ArrivageCardDelegate::paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const {
    p->save();
    p->fillRect(option.rect, kPage);
    p->setRenderHint(QPainter::Antialiasing);
    const QRect card = cardRect(option.rect);
    const bool heading = m_model->isHeading(index.row());
    QPainterPath path;
    // The half pixel inset puts the one pixel border on the pixel grid; without it the antialiased
    // line would be spread over two pixels.
    path.addRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), theme::radius::large - 4,
                        theme::radius::large - 4);
    const bool selected = option.state & QStyle::State_Selected;
    const QColor fill = heading ? QColor(0xE8, 0xED, 0xF5) : palette::white;
    // Selection wins over the heading's own tint, while focus is told by the border, so a row can
    // show both.
    p->fillPath(path, selected ? QColor(0xE3, 0xF2, 0xFD) : fill);
    const bool focused = option.state & QStyle::State_HasFocus;
    p->setPen(QPen(focused ? palette::blue : QColor(0xE3, 0xE6, 0xEB), focused ? 2 : 1));
    p->drawPath(path);
    if (heading)
        paintHeading(p, card, index.row());
    else
        paintParcel(p, card, m_model->record(index.row()));
    p->restore();
}

void ArrivageCardDelegate::paintHeading(QPainter *p, const QRect &card, int row) const {
    const Group &g = m_model->group(row);
    const int left = card.left() + kPad, width = card.width() - 2 * kPad;
    int y = card.top() + kPad;
    rowpaint::icon(p, QRect(left, y, 24, kLine1), QStringLiteral("local_shipping"), kNavy, 20);
    rowpaint::text(p, QRect(left + 28, y, width - 28, kLine1), m_model->tripLabel(g.tripId),
             theme::font(theme::type::title, QFont::Bold), kNavy);
    y += kLine1 + kGap;
    QString counts = QStringLiteral("%1 colis  ·  %2 pièce(s) envoyée(s)").arg(g.members.size()).arg(g.pieces);
    // The day goes in front only when known, so no lone separator appears before the counts.
    if (const QString day = m_model->tripDay(g.tripId); !day.isEmpty()) counts = day + QStringLiteral("  ·  ") + counts;
    rowpaint::text(p, QRect(left + 28, y, width - 28, kLine), counts, theme::font(theme::type::body), palette::grey800);
    if (!receivesTrip(row)) return;
    const int top = card.bottom() - kAction + 1;
    p->setPen(QPen(palette::grey300, 1));
    p->drawLine(card.left() + 1, top, card.right() - 1, top);
    const QFont actionFont = theme::font(theme::type::body, QFont::DemiBold);
    const QString label = QStringLiteral("Réceptionner ce car");
    // The 26 is the icon's 22 and a gap of 4. With a label 130 wide, w is 156, and in a card of
    // 328 the pair starts 86 from the left. The text gets 2 pixels more than measured as slack.
    const int w = 26 + QFontMetrics(actionFont).horizontalAdvance(label);
    const int ax = card.left() + (card.width() - w) / 2;
    rowpaint::icon(p, QRect(ax, top, 22, kAction), QStringLiteral("move_to_inbox"), kGreen, 18);
    rowpaint::text(p, QRect(ax + 26, top, w - 26 + 2, kAction), label, actionFont, kGreen);
}

void ArrivageCardDelegate::paintParcel(QPainter *p, const QRect &card, const Colis &c) const {
    const int left = card.left() + kPad, width = card.width() - 2 * kPad;
    int y = card.top() + kPad;

    // Reference and status.
    const envois::StatusLook look = envois::statusLook(c.statut);
    const QFont pillFont = theme::font(theme::type::caption, QFont::DemiBold);
    // Measured before the reference is drawn, because the pill sits at the right and the reference
    // gets what is left. A label 60 wide gives a pill of 98: the text starts 26 in, after the
    // icon, and stops 8 before the end, so it has 64.
    const int pillWidth = QFontMetrics(pillFont).horizontalAdvance(look.label) + 16 + 22;
    const QRect pill(left + width - pillWidth, y + 1, pillWidth, kLine1 - 2);
    QColor tint = look.color;
    // About 15 % opacity, so the pill takes a pale shade of the colour used for its text.
    tint.setAlpha(0x26);
    p->setPen(Qt::NoPen);
    p->setBrush(tint);
    p->drawRoundedRect(pill, pill.height() / 2.0, pill.height() / 2.0);
    rowpaint::icon(p, pill.adjusted(8, 0, 0, 0), look.icon, look.color, 14);
    rowpaint::text(p, pill.adjusted(26, 0, -8, 0), look.label, pillFont, look.color);
    rowpaint::text(p, QRect(left, y, width - pillWidth - 8, kLine1), orDash(c.reference),
             theme::font(theme::type::title, QFont::Bold), kBlue);
    y += kLine1 + kGap;

    // The receiver and his telephone, to call him.
    const QFont body = theme::font(theme::type::body);
    const QString phone = c.destinataire ? orDash(c.destinataire->phoneNumber) : QStringLiteral("—");
    const QFont phoneFont = theme::font(theme::type::body, QFont::DemiBold);
    // The telephone is measured first and keeps its full width; the name takes the rest. The 24 is
    // 20 for the icon and 4 spare.
    const int phoneWidth = QFontMetrics(phoneFont).horizontalAdvance(phone) + 24;
    rowpaint::icon(p, QRect(left, y, 20, kLine), QStringLiteral("person_pin"), palette::grey600, 18);
    rowpaint::text(p, QRect(left + 24, y, width - 24 - phoneWidth - 8, kLine),
             c.destinataire ? orDash(c.destinataire->name) : QStringLiteral("—"), body, palette::text);
    rowpaint::icon(p, QRect(left + width - phoneWidth, y, 20, kLine), QStringLiteral("phone"), kNavy, 16);
    rowpaint::text(p, QRect(left + width - phoneWidth + 20, y, phoneWidth - 20, kLine), phone, phoneFont, kNavy);
    y += kLine + kGap;

    // Where from, and the counts; a discrepancy in orange.
    const QString from = c.agenceDepart ? orDash(c.agenceDepart->city) : QStringLiteral("—");
    rowpaint::icon(p, QRect(left, y, 20, kLine), QStringLiteral("route"), palette::grey600, 18);
    // The city may take at most half of the line. The width returned places the counts 12 pixels
    // after it, so a short city leaves them more room.
    const int fromWidth = rowpaint::text(p, QRect(left + 24, y, width / 2 - 24, kLine), QStringLiteral("De ") + from,
                                   theme::font(theme::type::body, QFont::DemiBold), kBlue);
    const qint64 sent = piecesSent(c), gap = ecartOf(c);
    // Once a received count exists it is set against the pieces sent, as in "Reçus : 3 / 5".
    // Before that, the pieces sent are set against the registered number, as in "Envoyés : 5 / 6",
    // a missing number being displayed as 0.
    QString counts = c.recu ? QStringLiteral("Reçus : %1 / %2").arg(*c.recu).arg(sent)
                            : QStringLiteral("Envoyés : %1 / %2").arg(sent).arg(c.nombre.value_or(0));
    if (gap > 0) counts += QStringLiteral("  ·  Écart : %1").arg(gap);
    const int cx = left + 24 + fromWidth + 12;
    rowpaint::text(p, QRect(cx, y, left + width - cx, kLine), counts, theme::font(theme::type::body, QFont::DemiBold),
             gap > 0 ? kOrange : palette::grey800, Qt::AlignRight);
    y += kLine + kGap;

    // When: the arrival, else the registration.
    const bool arrived = c.arriveLe.has_value();
    QString when = arrived ? QStringLiteral("Arrivé le ") + dateOf(c.arriveLe)
                           : QStringLiteral("Enregistré le ") + dateOf(c.createdAt);
    if (c.enAttente) when += QStringLiteral("  ·  à appeler");
    // A parcel waiting for a call has both its icon and its date line in orange.
    rowpaint::icon(p, QRect(left, y, 20, kLine), QStringLiteral("schedule"), c.enAttente ? kOrange : palette::grey600, 18);
    rowpaint::text(p, QRect(left + 24, y, width - 24, kLine), when, theme::font(theme::type::caption + 1),
             c.enAttente ? kOrange : palette::grey600);
}

// ---- screen ------------------------------------------------------------------------

ArrivagesScreen::ArrivagesScreen(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ArrivagesScreen"));
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("#ArrivagesScreen { background: %1; }").arg(kPage.name()));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto *top = new QWidget;
    top->setObjectName(QStringLiteral("arrivagesHeader"));
    top->setAttribute(Qt::WA_StyledBackground, true);
    top->setStyleSheet(QStringLiteral("#arrivagesHeader { background: white; border-bottom: 1px solid %1; }")
                           .arg(palette::grey300.name()));
    auto *column = new QWidget;
    auto *col = new QVBoxLayout(column);
    col->setContentsMargins(16, 14, 16, 12);
    col->setSpacing(10);
    auto *title = new QLabel(QStringLiteral("Arrivages"));
    title->setObjectName(QStringLiteral("title"));
    title->setStyleSheet(QStringLiteral("color: %1; font-size: %2px; font-weight: bold;")
                             .arg(palette::text.name())
                             .arg(theme::type::headline + 2));
    auto *subtitle = new QLabel(QStringLiteral("Les colis en route vers l'agence et ceux à remettre"));
    subtitle->setWordWrap(true);
    subtitle->setStyleSheet(
        QStringLiteral("color: %1; font-size: %2px;").arg(palette::grey600.name()).arg(theme::type::body));
    col->addWidget(title);
    col->addWidget(subtitle);

    FieldDecoration d;
    d.hint = QStringLiteral("Rechercher par téléphone ou référence…");
    d.prefixIcon = QStringLiteral("search");
    d.fill = palette::grey100;
    d.border = false;
    m_search = new FormField(d);
    m_search->setObjectName(QStringLiteral("searchField"));
    m_search->edit()->setMaxLength(200);
    m_clear = m_search->addTrailingAction(QStringLiteral("close"), palette::grey600, QStringLiteral("Effacer"));
    m_clear->setObjectName(QStringLiteral("clearSearch"));
    m_clear->hide();
    connect(m_clear, &QToolButton::clicked, this, [this] {
        m_search->clear();
        m_search->edit()->setFocus();
    });
    connect(m_search->edit(), &QLineEdit::textChanged, this, [this](const QString &t) {
        // The normalized text is what is searched and what decides whether the clear button shows,
        // not the raw text of the field.
        m_searchText = envois::searchText(t);
        m_clear->setVisible(!m_searchText.isEmpty());
        applyFilters();
    });
    // Lets eventFilter() see Down and Enter before the field handles them.
    m_search->edit()->installEventFilter(this);
    m_scanUndo = new ScanUndo(settings::scanGapMs(), this);
    m_scanUndo->watch(m_search->edit());
    col->addWidget(m_search);

    m_chips = new ChoiceChipGroup(sectionLabels());
    m_chips->setObjectName(QStringLiteral("sectionChips"));
    m_chips->setSelectedColor(kBlue);
    m_chips->setSelected(0);
    connect(m_chips, &ChoiceChipGroup::selectionChanged, this, [this](int i) {
        // m_section is changed only after this test, so it still holds the section to put back
        // when the chosen chip is pressed again.
        if (i < 0) {
            m_chips->setSelected(m_section);
            return;
        }
        m_section = i;
        applyFilters();
    });
    col->addWidget(m_chips);
    auto *topRow = new QVBoxLayout(top);
    topRow->setContentsMargins(0, 0, 0, 0);
    topRow->addWidget(readableColumn(column));
    outer->addWidget(top);

    m_page = new AsyncPage([this] {
        AsyncPage::Page p;
        const auto &v = arrivagesProvider().value();
        p.reload = reloadArrivages;
        // The second test covers a call made while the AsyncPage is still being constructed,
        // before m_page is assigned. The pointers are cleared because the list leaves the page: if
        // m_list stayed set, the content branch would take it for a living list and give no build
        // function.
        if (v.isLoading() || !m_page) {
            p.indicator = kOrange;
            m_list = nullptr;
            m_model = nullptr;
            m_body = nullptr;
            return p;
        }
        if (v.hasError()) {
            p.kind = AsyncPage::Kind::Error;
            p.key = QStringLiteral("error");
            p.errorText = QStringLiteral("Erreur : ") + v.errorText();
            m_list = nullptr;
            m_model = nullptr;
            m_body = nullptr;
            return p;
        }
        p.kind = AsyncPage::Kind::Content;
        p.key = QStringLiteral("list");
        p.scrolls = false;
        // A failed refresh keeps the list, under a banner.
        p.refreshError = v.refreshFailed() ? v.errorText() : QString();
        // Copying a QList shares its data, so this costs little and lets isSharedWith() below
        // recognize the same records without comparing them.
        const QList<Colis> colis = *v.value();
        if (m_list) {
            // The same records (the banner came or went): no new index.
            if (!m_model->arrivals().list().isSharedWith(colis)) m_model->setRecords(colis);
            updateBody();
            return p;
        }
        // The list is captured by value, so the build works on these records even if the
        // provider's value changes before it runs.
        p.build = [this, colis] { return buildList(colis); };
        return p;
    });
    m_page->watch(&arrivagesProvider(), &Holder::changed);
    // Trips only change the texts of headings, so the labels are replaced and the view repainted,
    // without a refresh of the page or a new filtering.
    connect(&tripProvider(), &Holder::changed, this, [this] {
        updateTripLabels();
        if (m_list) m_list->viewport()->update();
    });
    outer->addWidget(m_page, 1);
    m_page->refresh();
    setFocusProxy(m_search->edit());
}

ArrivagesScreen::~ArrivagesScreen() = default;

// Rebuilds both maps from nothing each time. If the trips have no value, the maps are empty and
// headings fall back on trip numbers. Without a model there is nothing to do: buildList() calls
// this again once it has one.
void ArrivagesScreen::updateTripLabels() {
    if (!m_model) return;
    QHash<qint64, QString> labels, days;
    if (const auto *trips = tripProvider().value().value())
        for (const Trip &t : *trips)
            if (t.id) {
                labels.insert(*t.id, tripEntryLabel(t));
                if (t.departureDate) days.insert(*t.id, *t.departureDate);
            }
    m_model->setTrips(std::move(labels), std::move(days));
}

QWidget *ArrivagesScreen::buildList(const QList<Colis> &colis) {
    m_body = new QStackedWidget;
    m_body->setObjectName(QStringLiteral("arrivagesBody"));
    // Owned by the stack, so it is deleted with the list page.
    m_model = new ArrivagesListModel(m_body);
    // The query is set before the records, so they are filtered once with the current chip and
    // search, including what was typed while the list was loading.
    m_model->setQuery(m_section, m_searchText);
    m_model->setRecords(colis);
    updateTripLabels();
    m_list = new RecordListView;
    m_list->setObjectName(QStringLiteral("arrivagesList"));
    m_list->setModel(m_model);
    m_delegate = new ArrivageCardDelegate(m_model, m_list);
    m_list->setRowDelegate(m_delegate);
    m_list->setStyleSheet(QStringLiteral("QListView { background: %1; border: none; }").arg(kPage.name()));
    connect(m_list, &RecordListView::opened, this, &ArrivagesScreen::openRow);
    connect(m_delegate, &RowDelegate::buttonClicked, this, [this](int row, int id) {
        // The row is checked again against the model, since the button's id alone does not prove
        // that the row is a heading with a trip.
        if (id != ArrivageCardDelegate::ReceiveButton || !m_model || !m_model->isHeading(row)) return;
        if (const auto trip = m_model->group(row).tripId) _openReception(*trip);
    });
    auto *pull = new PullToRefresh(m_list, reloadArrivages);
    // Focus given to the wrapper goes on to the list, where the keys are handled.
    pull->setFocusProxy(m_list);
    // The list is page 0 of the stack and the empty view page 1; updateBody() and showsEmptyView()
    // rely on this order.
    m_body->addWidget(pull);
    auto *emptyScroll = new QScrollArea;
    emptyScroll->setWidgetResizable(true);
    emptyScroll->setFrameShape(QFrame::NoFrame);
    emptyScroll->setStyleSheet(QStringLiteral("QScrollArea { background: %1; }").arg(kPage.name()));
    emptyScroll->viewport()->setAutoFillBackground(false);
    emptyScroll->setWidget(emptyListView(
        QStringLiteral("move_to_inbox"), QStringLiteral("Aucun arrivage"),
        QStringLiteral("Essayez une autre section ou tirez pour rafraîchir")));
    // QScrollArea::setWidget() turns the automatic background on, so this has to come after it for
    // the page colour to show through.
    emptyScroll->widget()->setAutoFillBackground(false);
    // The empty view has its own pull-to-refresh, so the user can also reload when no row is
    // displayed.
    m_body->addWidget(new PullToRefresh(emptyScroll, reloadArrivages));
    updateBody();
    return m_body;
}

void ArrivagesScreen::updateBody() {
    if (!m_body || !m_model) return;
    m_body->setCurrentIndex(m_model->rowCount() > 0 ? 0 : 1);
    // Gives the keyboard a starting row when there is none; a current row that is still valid is
    // kept.
    if (m_model->rowCount() > 0 && !m_list->currentIndex().isValid()) m_list->setCurrentIndex(m_model->index(0));
}

void ArrivagesScreen::applyFilters() {
    // Before the list is built, the section and the search simply wait in their members until
    // buildList() reads them.
    if (!m_model) return;
    m_model->setQuery(m_section, m_searchText);
    updateBody();
}

bool ArrivagesScreen::eventFilter(QObject *o, QEvent *e) {
    // Keys are taken only when there are rows to go to; otherwise the field handles them as usual.
    // Returning true keeps the key from the field.
    if (o == m_search->edit() && e->type() == QEvent::KeyPress && m_list && m_model && m_model->rowCount() > 0) {
        const int key = static_cast<QKeyEvent *>(e)->key();
        if (key == Qt::Key_Down) {
            m_list->setFocus();
            return true;
        }
        // A scanned reference ends with Enter: one parcel found opens at once.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Two rows starting with a heading mean one group with one parcel, which is row 1. Two
            // parcels make three rows in one trip or four in two trips, and Enter then only moves
            // to the list for the user to choose.
            if (m_model->rowCount() == 2 && m_model->isHeading(0)) openRow(1);
            else m_list->setFocus();
            return true;
        }
    }
    return QWidget::eventFilter(o, e);
}

bool ArrivagesScreen::showsEmptyView() const { return m_body && m_body->currentIndex() == 1; }

// Reached from the list and from Enter in the search field. A heading opens the reception only
// where its button is drawn and otherwise does nothing; a parcel opens its details on the
// enclosing screen stack, if there is one.
void ArrivagesScreen::openRow(int row) {
    if (!m_model || row < 0 || row >= m_model->rowCount()) return;
    if (m_model->isHeading(row)) {
        if (m_delegate->receivesTrip(row))
            if (const auto trip = m_model->group(row).tripId) _openReception(*trip);
        return;
    }
    if (ScreenStack *s = ScreenStack::of(this))
        s->push(new DetailsEnvoiScreen(m_model->record(row).id.value_or(0)));
}
