/*
 * Shows the parcels as a list filtered by status chip and search text, with cards on narrow
 * windows and a table beside the details on wide ones. The provider's changes reach the AsyncPage
 * builder, which builds the views once and afterwards feeds new records to the same
 * ColisListModel. Chip and search changes go through applyFilters to the model, then to
 * updateBody, which picks the page to show. The chip and search text live in the screen, so they
 * survive a rebuild of the views. The model and view pointers are null while loading or after an
 * error, and handlers must check them.
 */
#include "screens/colis/liste_envois.h"

#include "platform/company_clock.h"
#include "platform/formats.h"
#include "platform/widgets/async_page.h"
#include "platform/widgets/buttons.h"
#include "platform/widgets/choice_chip.h"
#include "platform/widgets/desktop.h"
#include "platform/widgets/form.h"
#include "platform/widgets/icons.h"
#include "platform/widgets/pull_to_refresh.h"
#include "platform/widgets/record_list.h"
#include "platform/widgets/record_table.h"
#include "platform/widgets/screen_stack.h"
#include "providers/bus_provider.h"
#include "providers/colis_provider.h"
#include "providers/user_rights_provider.h"
#include "screens/colis/details_envoi.h"
#include "screens/colis/filtre_fiche_liaison.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

using namespace envois;

namespace {

const QColor kBlue(0x00, 0x7A, 0xFF);
const QColor kOrange(0xFF, 0x95, 0x00);
const QColor kGreen(0x2E, 0x7D, 0x32);
const QColor kPage(0xF2, 0xF4, 0xF7);

// Card geometry: margins around the card, padding inside, the four lines and the action.
constexpr int kMarginX = 16, kMarginY = 6, kPad = 14, kGap = 8;
constexpr int kLine1 = 26, kLine = 20, kLine4 = 24, kAction = 44;
// Adds up to 12 + 28 + 26 + 40 + 24 + 24 = 154 pixels, the row height without the action strip.
// paint advances through the same constants, so a line added there must be counted here.
constexpr int kCardBase = 2 * kMarginY + 2 * kPad + kLine1 + 2 * kLine + kLine4 + 3 * kGap;

// A missing client, a client without a name and an empty name all give the same dash.
QString nameOf(const std::optional<Clients> &c) {
    return c && c->name && !c->name->isEmpty() ? *c->name : QStringLiteral("—");
}

QString cityOf(const Shared<Agence> &a) {
    return a && a->city && !a->city->isEmpty() ? *a->city : QStringLiteral("—");
}




// One refresh shared by the page's reload and by the pull gesture on both the list and the empty
// view.
QCoro::Task<void> reloadColis() { co_await colisProvider().getAllColis(); }

} // namespace

// ---- model -------------------------------------------------------------------------

void ColisListModel::setRecords(QList<Colis> records) {
    // The index takes the new records before the filter runs, because the kept rows are positions
    // in that list. The chip and search already in force are applied again.
    m_index.setList(std::move(records));
    setKept(m_index.filter(m_chip, m_search));
}

void ColisListModel::setQuery(int chip, const QString &search) {
    // The kept rows can be narrowed only when the chip is unchanged and the new text contains the
    // old one: going from "77" to "771" can only lose rows. Going back to "77", or changing the
    // chip, may bring rows back and needs a full filter.
    const bool narrows = chip == m_chip && search.contains(m_search);
    std::vector<int> kept = narrows ? m_index.narrow(this->kept(), search) : m_index.filter(chip, search);
    // Stored only after the comparison above, which needs the previous chip and search.
    m_chip = chip;
    m_search = search;
    setKept(std::move(kept));
}

// Here i is a position in the full list held by the index, not a row number in the filtered view.
QString ColisListModel::rowText(int i) const {
    const Colis &c = m_index.list().at(i);
    return c.reference.value_or(QStringLiteral("—")) + QStringLiteral(", ") + _mapStatusToFr(c.statut) +
           QStringLiteral(", ") + nameOf(c.expediteur) + QStringLiteral(" → ") + nameOf(c.destinataire);
}

// ---- card --------------------------------------------------------------------------

ColisCardDelegate::ColisCardDelegate(const ColisListModel *model, QObject *parent)
    : RowDelegate(parent), m_model(model) {}

// The one test behind the drawn strip, its click area and the action in the table view, so that
// what is shown and what reacts agree. It needs both the user's right and a fitting status.
bool ColisCardDelegate::dispatchable(const Colis &c) const { return m_canDispatch && _isEnvoyable(c.statut); }

QSize ColisCardDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const {
    // One height per chip keeps the view's uniform rows: waiting parcels carry the action.
    const bool action = m_canDispatch && m_model->chip() != 2;
    // With the right to dispatch, rows are 154 + 44 = 198 high under every chip but 2. A card
    // there that cannot be dispatched keeps the strip's space blank, since the height may not
    // differ between rows.
    return {360, kCardBase + (action ? kAction : 0)};
}

// Used by both painting and hit testing, so the button stays under the pointer. The card is
// centred and its width is capped: a 360 pixel row gives at most 328, with 16 left on each side.
QRect ColisCardDelegate::cardRect(const QRect &row) const {
    const int width = qMin(row.width() - 2 * kMarginX, theme::readableWidth);
    return QRect(row.left() + (row.width() - width) / 2, row.top() + kMarginY, width, row.height() - 2 * kMarginY);
}

QList<RowDelegate::HitArea> ColisCardDelegate::hitAreas(const QStyleOptionViewItem &option,
                                                        const QModelIndex &index) const {
    if (!index.isValid() || !dispatchable(m_model->record(index.row()))) return {};
    const QRect card = cardRect(option.rect);
    // QRect::bottom() is the last row inside the rectangle, hence the + 1. In a 198 high row
    // starting at 0 the card spans 6 to 191, and the strip starts at 191 - 44 + 1 = 148, just
    // below the padding under the fourth line.
    return {{DispatchButton, QRect(card.left(), card.bottom() - kAction + 1, card.width(), kAction)}};
}

void ColisCardDelegate::paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const {
    const Colis &c = m_model->record(index.row());
    // The pen, brush, font and render hint changed below must not leak into the next row, which is
    // drawn with the same painter; the restore at the end undoes them.
    p->save();
    p->fillRect(option.rect, kPage);
    p->setRenderHint(QPainter::Antialiasing);
    const QRect card = cardRect(option.rect);
    QPainterPath path;
    // The half pixel inset puts a one pixel outline on pixel centres, so it stays sharp with
    // antialiasing on.
    path.addRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), theme::radius::large - 4, theme::radius::large - 4);
    const bool selected = option.state & QStyle::State_Selected;
    p->fillPath(path, selected ? QColor(0xE3, 0xF2, 0xFD) : palette::white);
    const bool focused = option.state & QStyle::State_HasFocus;
    p->setPen(QPen(focused ? palette::blue : QColor(0xE3, 0xE6, 0xEB), focused ? 2 : 1));
    p->drawPath(path);

    const int left = card.left() + kPad, width = card.width() - 2 * kPad;
    int y = card.top() + kPad;

    // Line 1: reference, and the status pill at the end.
    const StatusLook look = statusLook(c.statut);
    const QFont pillFont = theme::font(theme::type::caption, QFont::DemiBold);
    // The label starts 26 pixels in, after the icon, and ends 8 before the edge. That takes 34 of
    // the 38 pixels added here and leaves the label 4 to spare.
    const int pillWidth = QFontMetrics(pillFont).horizontalAdvance(look.label) + 16 + 22;
    const QRect pill(left + width - pillWidth, y + 1, pillWidth, kLine1 - 2);
    QColor tint = look.color;
    // The pill uses the status colour at about 15% opacity (38 of 255), so the label in the full
    // colour stays readable on it.
    tint.setAlpha(0x26);
    p->setPen(Qt::NoPen);
    p->setBrush(tint);
    p->drawRoundedRect(pill, pill.height() / 2.0, pill.height() / 2.0);
    rowpaint::icon(p, pill.adjusted(8, 0, 0, 0), look.icon, look.color, 14);
    rowpaint::text(p, pill.adjusted(26, 0, -8, 0), look.label, pillFont, look.color);
    // The reference gets what the pill leaves, less a gap of 8, so a long one cannot run under the
    // status.
    rowpaint::text(p, QRect(left, y, width - pillWidth - 8, kLine1), c.reference.value_or(QStringLiteral("—")),
             theme::font(theme::type::title, QFont::Bold), kBlue);
    y += kLine1 + kGap;

    // Line 2: sender → receiver.
    const QFont body = theme::font(theme::type::body);
    rowpaint::icon(p, QRect(left, y, 20, kLine), QStringLiteral("person"), palette::grey600, 18);
    rowpaint::text(p, QRect(left + 24, y, width - 24, kLine),
             nameOf(c.expediteur) + QStringLiteral("  →  ") + nameOf(c.destinataire), body, palette::text);
    y += kLine + kGap;

    // Line 3: departure city → destination city.
    rowpaint::icon(p, QRect(left, y, 20, kLine), QStringLiteral("route"), palette::grey600, 18);
    const QFont city = theme::font(theme::type::body, QFont::DemiBold);
    int x = left + 24;
    // Sets aside 24 for the leading icon and 28 for the arrow with its gaps (6 + 22), then halves
    // the rest. A card with 300 inside gives (300 - 52) / 2 = 124 for the departure city at most.
    const int half = (width - 24 - 28) / 2;
    // x moves on by the width the call returns, not by the whole half, so the arrow follows a
    // short city name closely and the destination gets the room left over.
    x += rowpaint::text(p, QRect(x, y, half, kLine), cityOf(c.agenceDepart), city, kBlue) + 6;
    rowpaint::icon(p, QRect(x, y, 18, kLine), QStringLiteral("arrow_forward"), palette::grey600, 16);
    x += 22;
    rowpaint::text(p, QRect(x, y, left + width - x, kLine), cityOf(c.agenceDestination), city, kOrange);
    y += kLine + kGap;

    // Line 4: creation date, and the count badge at the end.
    const QString count = QString::number(c.nombre.value_or(0)) + QStringLiteral(" colis");
    const QFont badgeFont = theme::font(theme::type::caption, QFont::DemiBold);
    // The 20 extra pixels leave 10 on each side of the centred count. The width is worked out
    // before the date is drawn, because the date has to stop 8 pixels short of the badge.
    const int badgeWidth = QFontMetrics(badgeFont).horizontalAdvance(count) + 20;
    const QRect badge(left + width - badgeWidth, y + 1, badgeWidth, kLine4 - 2);
    p->setPen(Qt::NoPen);
    p->setBrush(palette::grey200);
    p->drawRoundedRect(badge, 6, 6);
    p->setFont(badgeFont);
    p->setPen(palette::grey800);
    p->drawText(badge, Qt::AlignCenter, count);
    rowpaint::icon(p, QRect(left, y, 20, kLine4), QStringLiteral("schedule"), palette::grey600, 18);
    rowpaint::text(p, QRect(left + 24, y, width - 24 - badgeWidth - 8, kLine4), _formatDate(c.createdAt),
             theme::font(theme::type::caption + 1), palette::grey600);

    if (dispatchable(c)) {
        const int top = card.bottom() - kAction + 1;
        p->setPen(QPen(palette::grey300, 1));
        p->drawLine(card.left() + 1, top, card.right() - 1, top);
        const QFont actionFont = theme::font(theme::type::body, QFont::DemiBold);
        const QString label = QStringLiteral("Envoyer ce colis");
        // Icon and label are measured as one block, 26 for the icon with its gap plus the text,
        // and centred together on the card.
        const int w = 26 + QFontMetrics(actionFont).horizontalAdvance(label);
        const int ax = card.left() + (card.width() - w) / 2;
        rowpaint::icon(p, QRect(ax, top, 22, kAction), QStringLiteral("send"), kGreen, 18);
        rowpaint::text(p, QRect(ax + 26, top, w - 26 + 2, kAction), label, actionFont, kGreen);
    }
    p->restore();
}

// ---- screen ------------------------------------------------------------------------

ListeEnvoisScreen::ListeEnvoisScreen(QWidget *parent)
    : QWidget(parent), m_openedDay(formats::companyToday()) {
    setObjectName(QStringLiteral("ListeEnvoisScreen"));
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("#ListeEnvoisScreen { background: %1; }").arg(kPage.name()));
    m_dateText = formats::dayNumeric(m_openedDay);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // Pinned header: title, opening date, the link sheet button; then search and chips.
    auto *top = new QWidget;
    top->setObjectName(QStringLiteral("envoisHeader"));
    top->setAttribute(Qt::WA_StyledBackground, true);
    top->setStyleSheet(QStringLiteral("#envoisHeader { background: white; border-bottom: 1px solid %1; }")
                           .arg(palette::grey300.name()));
    auto *column = new QWidget;
    auto *col = new QVBoxLayout(column);
    col->setContentsMargins(16, 14, 16, 12);
    col->setSpacing(10);
    auto *headRow = new QHBoxLayout;
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto *title = new QLabel(QStringLiteral("Liste des Envois"));
    title->setObjectName(QStringLiteral("title"));
    title->setStyleSheet(QStringLiteral("color: %1; font-size: %2px; font-weight: bold;")
                             .arg(palette::text.name())
                             .arg(theme::type::headline + 2));
    // The locale is given explicitly, so the day and month names are French whatever the system
    // language is.
    auto *date = new QLabel(QLocale(QStringLiteral("fr_FR")).toString(m_openedDay, QStringLiteral("dddd dd MMMM yyyy")));
    date->setObjectName(QStringLiteral("openingDate"));
    date->setStyleSheet(
        QStringLiteral("color: %1; font-size: %2px;").arg(palette::grey600.name()).arg(theme::type::body));
    titles->addWidget(title);
    titles->addWidget(date);
    headRow->addLayout(titles, 1);
    m_ficheButton = buttons::outlined(QStringLiteral("Liste de colis"), QStringLiteral("print"), kBlue);
    m_ficheButton->setObjectName(QStringLiteral("ficheButton"));
    connect(m_ficheButton, &QPushButton::clicked, this, [this] {
        if (ScreenStack *s = ScreenStack::of(this)) s->push(new FiltreFicheLiaisonScreen);
    });
    headRow->addWidget(m_ficheButton, 0, Qt::AlignVCenter);
    col->addLayout(headRow);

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
        // The filter uses the text as returned by searchText, not the raw input. The clear button
        // follows that result too, so it stays hidden when nothing is left to search for.
        m_searchText = searchText(t);
        m_clear->setVisible(!m_searchText.isEmpty());
        applyFilters();
    });
    // Down from the search goes to the list, and Enter opens its first row.
    m_search->edit()->installEventFilter(this);
    col->addWidget(m_search);

    m_chips = new ChoiceChipGroup(chipLabels());
    m_chips->setObjectName(QStringLiteral("statusChips"));
    m_chips->setSelectedColor(kBlue);
    m_chips->setSelected(0);
    connect(m_chips, &ChoiceChipGroup::selectionChanged, this, [this](int i) {
        // Pressing the selected chip again can leave none selected. The previous one is put back
        // and the filter is not run, as nothing has changed.
        if (i < 0) {
            m_chips->setSelected(m_chip); // there is no "all" choice
            return;
        }
        m_chip = i;
        applyFilters();
    });
    col->addWidget(m_chips);
    auto *topRow = new QVBoxLayout(top);
    topRow->setContentsMargins(0, 0, 0, 0);
    topRow->addWidget(readableColumn(column));
    outer->addWidget(top);
    // The header spans the table and its details on a desktop window.
    desktop::onWideChanged(this, [this, column](bool wide) {
        // Lifts the width limit in wide windows and puts it back in narrow ones. updateBody then
        // swaps cards and table, and does nothing while no list has been built.
        column->setMaximumWidth(wide ? QWIDGETSIZE_MAX : theme::readableWidth);
        updateBody();
    });

    m_page = new AsyncPage([this] {
        AsyncPage::Page p;
        const auto &v = colisProvider().value();
        p.reload = reloadColis;
        // The builder can run before m_page has been assigned, and that case is treated as
        // loading; the refresh call after the construction then runs it again with the pointer
        // set.
        if (v.isLoading() || !m_page) {
            p.indicator = kOrange;
            // The views of the previous page are given up here, and the pointers to them are
            // cleared. Typing, chip changes and row opening then do nothing until a new list is
            // built.
            m_list = nullptr;
            m_table = nullptr;
            m_model = nullptr;
            m_body = nullptr;
            return p;
        }
        if (v.hasError()) {
            p.kind = AsyncPage::Kind::Error;
            p.key = QStringLiteral("error");
            p.errorText = QStringLiteral("Erreur : ") + v.errorText();
            m_list = nullptr;
            m_table = nullptr;
            m_model = nullptr;
            m_body = nullptr;
            return p;
        }
        p.kind = AsyncPage::Kind::Content;
        p.key = QStringLiteral("list");
        p.scrolls = false; // the list view scrolls itself
        // A failed refresh keeps the list, under a banner.
        p.refreshError = v.refreshFailed() ? v.errorText() : QString();
        // Copying a QList shares its storage, so this is cheap. The copy also keeps the records
        // alive for the build function, which may run later.
        const QList<Colis> colis = *v.value();
        // Once the views exist the page is returned without a build function and the model is
        // updated in place. isSharedWith compares storage, not contents: a freshly loaded list is
        // indexed again even if its records are equal.
        if (m_list) {
            // The same records (the banner came or went, the rights changed): no new index.
            if (!m_model->records().isSharedWith(colis)) m_model->setRecords(colis);
            updateBody();
            return p;
        }
        p.build = [this, colis] { return buildList(colis); };
        return p;
    });
    m_page->watch(&colisProvider(), &Holder::changed);
    // A change in the rights alters which cards carry the action. The builder then ends in
    // updateBody, which passes the new right to the delegate.
    m_page->watch(&userRightsProvider(), &Holder::changed);
    // Watched only so the dispatch sheet has the buses.
    busProvider();
    outer->addWidget(m_page, 1);
    // Comes after m_page is assigned and both providers are watched, so this first full run sees
    // their current state and no later change is missed.
    m_page->refresh();
    setFocusProxy(m_search->edit());
    setTabOrder(m_ficheButton, m_search->edit());
}

ListeEnvoisScreen::~ListeEnvoisScreen() = default;

bool ListeEnvoisScreen::canDispatch() const {
    const RightsMap *held = userRightsProvider().value().value();
    const RightsMap rights = held ? *held : RightsMap();
    return !rights[QStringLiteral("canManageColis")] && !rights[QStringLiteral("canManageTous")];
}

// Creates the model, the delegate and the three pages. The order in which pages are added is
// fixed: 0 for the cards, 1 for the empty view, 2 for the table. updateBody, eventFilter,
// openDetails and showsEmptyView all use these numbers.
QWidget *ListeEnvoisScreen::buildList(const QList<Colis> &colis) {
    m_body = new QStackedWidget;
    m_body->setObjectName(QStringLiteral("envoisBody"));
    m_model = new ColisListModel(m_body);
    // The query is set while the model is still empty, so the records are filtered once, with the
    // chip and search that were in force before a rebuild.
    m_model->setQuery(m_chip, m_searchText);
    m_model->setRecords(colis);
    m_list = new RecordListView;
    m_list->setObjectName(QStringLiteral("colisList"));
    m_list->setModel(m_model);
    m_delegate = new ColisCardDelegate(m_model, m_list);
    // Set before the delegate is handed to the list, so the first layout already uses the right
    // row height.
    m_delegate->setCanDispatch(canDispatch());
    m_list->setRowDelegate(m_delegate);
    m_list->setStyleSheet(QStringLiteral("QListView { background: %1; border: none; }").arg(kPage.name()));
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    connect(m_list, &RecordListView::opened, this, &ListeEnvoisScreen::openDetails);
    connect(m_delegate, &RowDelegate::buttonClicked, this, [this](int row, int id) {
        // The row comes from a signal, so it is checked against the rows the model has now before
        // a record is read.
        if (id != ColisCardDelegate::DispatchButton || !m_model || row < 0 || row >= m_model->rowCount()) return;
        _openBottomSheet(m_model->record(row), busProvider().value());
    });
    auto *pull = new PullToRefresh(m_list, reloadColis);
    pull->setFocusProxy(m_list);
    m_body->addWidget(pull);
    // The empty view scrolls too, so the pull works on it.
    auto *emptyScroll = new QScrollArea;
    emptyScroll->setWidgetResizable(true);
    emptyScroll->setFrameShape(QFrame::NoFrame);
    emptyScroll->setStyleSheet(QStringLiteral("QScrollArea { background: %1; }").arg(kPage.name()));
    emptyScroll->viewport()->setAutoFillBackground(false);
    emptyScroll->setWidget(emptyListView(
        QStringLiteral("inventory_2"), QStringLiteral("Aucun envoi trouvé"),
        QStringLiteral("Essayez un autre filtre ou tirez pour rafraîchir")));
    emptyScroll->widget()->setAutoFillBackground(false);
    auto *emptyPull = new PullToRefresh(emptyScroll, reloadColis);
    m_body->addWidget(emptyPull);
    m_body->addWidget(buildTable());
    updateBody();
    return m_body;
}

// Finds the parcel by id because row numbers shift when the filter or the records change after the
// button was made. Only the filtered rows are searched: a parcel that has left the list, or a
// record without an id, opens nothing.
void ListeEnvoisScreen::dispatchById(qint64 id) {
    if (!m_model) return;
    for (int row = 0; row < m_model->rowCount(); ++row)
        if (m_model->record(row).id == id) {
            _openBottomSheet(m_model->record(row), busProvider().value());
            return;
        }
}

MasterDetailView *ListeEnvoisScreen::buildTable() {
    const ColisListModel *model = m_model;
    // Returns a reference into the model's records, valid only until they are replaced. The
    // functions below read it at once and keep nothing but copies.
    const auto colis = [model](int row) -> const Colis & { return model->record(row); };
    MasterDetailView::Setup setup;
    setup.list = m_model;
    // Each column turns a row into its text. Date and Colis also supply the raw value behind it,
    // the stored date string and the count as a number: as text "10" would come before "9".
    setup.columns = {
        {QStringLiteral("Référence"), [colis](int r) { return colis(r).reference.value_or(QStringLiteral("—")); },
         {}, 150},
        {QStringLiteral("Statut"), [colis](int r) { return _mapStatusToFr(colis(r).statut); }, {}, 150},
        {QStringLiteral("Expéditeur"), [colis](int r) { return nameOf(colis(r).expediteur); }, {}, 150},
        {QStringLiteral("Destinataire"), [colis](int r) { return nameOf(colis(r).destinataire); }, {}, 150},
        {QStringLiteral("Destination"), [colis](int r) { return cityOf(colis(r).agenceDestination); }, {}, 120},
        {QStringLiteral("Date"), [colis](int r) { return _formatDate(colis(r).createdAt); },
         [colis](int r) { return QVariant(colis(r).createdAt.value_or(QString())); }, 160},
        {QStringLiteral("Colis"), [colis](int r) { return QString::number(colis(r).nombre.value_or(0)); },
         [colis](int r) { return QVariant(colis(r).nombre.value_or(0)); }, 60},
    };
    setup.id = [colis](int r) { return colis(r).id.value_or(0); };
    setup.details = [this, colis](int r) -> QWidget * {
        const Colis &c = colis(r);
        QPushButton *send = nullptr;
        if (m_delegate && m_delegate->dispatchable(c)) {
            // The card's action, which the table has no room for.
            send = buttons::outlined(QStringLiteral("Envoyer ce colis"), QStringLiteral("send"), kGreen);
            send->setObjectName(QStringLiteral("dispatchButton"));
            // The id is copied for the click handler, since the record behind c may have been
            // replaced by the time the button is pressed.
            const qint64 id = c.id.value_or(0);
            connect(send, &QPushButton::clicked, this, [this, id] { dispatchById(id); });
        }
        // send stays null for a parcel that cannot be dispatched, and the details are then passed
        // on without a button.
        return MasterDetailView::withAction(new DetailsEnvoiScreen(c.id.value_or(0)), send);
    };
    // The table's own action does not go through the button above, so the row and the right to
    // dispatch are tested again here.
    setup.action = [this](int r) {
        if (m_model && m_delegate && r >= 0 && r < m_model->rowCount() && m_delegate->dispatchable(m_model->record(r)))
            _openBottomSheet(m_model->record(r), busProvider().value());
    };
    setup.emptyText = QStringLiteral("Choisissez un envoi dans la liste");
    m_table = new MasterDetailView(setup);
    return m_table;
}

// Brings the views in line with the rights, the window width and the number of rows. It has to run
// after any change to one of these, and may be called at any time because it returns when no list
// is built.
void ListeEnvoisScreen::updateBody() {
    if (!m_body || !m_model) return;
    const bool canNow = canDispatch();
    // The layout is redone only when the right really changed, because it alters the row height
    // (154 or 198) under most chips.
    if (m_delegate && canNow != m_delegate->canDispatch()) {
        m_delegate->setCanDispatch(canNow);
        m_list->doItemsLayout();
    }
    // Wide windows show the table beside the details; others the cards.
    const bool wide = desktop::isWide(this);
    // No rows shows the empty view whatever the width. Otherwise a wide window gets the table and
    // a narrow one the cards.
    m_body->setCurrentIndex(m_model->rowCount() == 0 ? 1 : wide ? 2 : 0);
    // Gives the keyboard a row to start from after a first load or a filter that dropped the
    // current row; a row that is still current is left alone.
    if (m_model->rowCount() > 0 && !m_list->currentIndex().isValid()) m_list->setCurrentIndex(m_model->index(0));
}

// The model comes first: the row height depends on its chip and the page choice on its row count,
// so both following steps need the new query in place.
void ListeEnvoisScreen::applyFilters() {
    if (!m_model) return;
    m_model->setQuery(m_chip, m_searchText);
    m_list->doItemsLayout(); // the row height follows the chip
    updateBody();
}

bool ListeEnvoisScreen::eventFilter(QObject *o, QEvent *e) {
    if (o == m_search->edit() && e->type() == QEvent::KeyPress && m_list && m_model && m_model->rowCount() > 0) {
        const int key = static_cast<QKeyEvent *>(e)->key();
        // Focus has to go to the page that is visible: the table on page 2, otherwise the cards.
        QWidget *rows = m_body->currentIndex() == 2 ? static_cast<QWidget *>(m_table) : m_list;
        if (key == Qt::Key_Down) {
            rows->setFocus();
            // Returning true keeps the key from the line edit, which would otherwise handle it as
            // well. With no rows the filter does not step in and the key takes its normal course.
            return true;
        }
        // A scanned reference ends with Enter: one match opens at once.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // With several matches none is opened; the focus moves to the rows so that one can be
            // chosen with the keyboard.
            if (m_model->rowCount() == 1) openDetails(0);
            else rows->setFocus();
            return true;
        }
    }
    return QWidget::eventFilter(o, e);
}

// Also false while loading or after an error, when there is no body at all.
bool ListeEnvoisScreen::showsEmptyView() const { return m_body && m_body->currentIndex() == 1; }

// Serves both the cards and Enter in the search field. The row is one of the filtered view and is
// checked first, so a number that is no longer valid is ignored.
void ListeEnvoisScreen::openDetails(int row) {
    if (!m_model || row < 0 || row >= m_model->rowCount()) return;
    if (m_body && m_body->currentIndex() == 2) {
        // Beside the table: the row is chosen and its details shown there.
        m_table->choose(row);
        m_table->setFocus();
        return;
    }
    if (ScreenStack *s = ScreenStack::of(this))
        s->push(new DetailsEnvoiScreen(m_model->record(row).id.value_or(0)));
}
