/*
 * Shows one day of journal entries, which can be narrowed by user and kind of action, opened on
 * their parcel and saved as CSV. A change of day or filter runs load(), which asks the service for
 * query(), puts the answer in one model and picks the page of the stacked body. A table and a
 * two-line list both read that model, and the window's width decides which is visible. The load
 * also feeds the user filter from the entries it receives. Loads may overlap, so a generation
 * counter lets the newest one alone change the screen.
 */
#include "screens/journal/journal.h"

#include "figures/journal_csv.h"
#include "figures/journal_texts.h"
#include "platform/company_clock.h"
#include "platform/formats.h"
#include "platform/pdf/file_saver.h"
#include "platform/pdf/share_service.h"
#include "platform/widgets/activable_frame.h"
#include "platform/widgets/app_bar.h"
#include "platform/widgets/buttons.h"
#include "platform/widgets/date_picker.h"
#include "platform/widgets/desktop.h"
#include "platform/widgets/fields.h"
#include "platform/widgets/icons.h"
#include "platform/widgets/progress.h"
#include "platform/widgets/record_table.h"
#include "platform/widgets/refresh_banner.h"
#include "platform/widgets/screen_stack.h"
#include "providers/colis_provider.h"
#include "screens/colis/details_envoi.h"
#include "screens/constants.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QTableView>
#include <QVBoxLayout>


#include <algorithm>

namespace {

// Indexes into the stacked body. They must follow the order in which the constructor adds the
// pages, because showPage(), bodyState(), updateExport() and rowsView() address pages by these
// numbers.
enum Page { Loading, Error, Empty, List };

const QColor kPage(0xF2, 0xF4, 0xF7);


// Spreads the table's width over its columns by their weights whenever it is resized.
class ColumnSpreader : public QObject {
public:
    // The table is the parent, so the spreader lives as long as the table and callers need not
    // keep the pointer.
    ColumnSpreader(QTableView *table, QList<int> weights)
        : QObject(table), m_table(table), m_viewport(table->viewport()),
          m_weights(std::move(weights)) {
        // The viewport is watched rather than the table because its width is what the columns
        // really share, without frame or scroll bar.
        m_viewport->installEventFilter(this);
    }

protected:
    // Only the viewport's resizes touch the table: the viewport still sends events
    // while the table is being destroyed around it.
    bool eventFilter(QObject *o, QEvent *e) override {
        if (e->type() == QEvent::Resize && o == m_viewport) {
            int total = 0;
            for (int w : m_weights)
                total += w;
            // With weights 9, 16, 18, 18, 39 (total 100) and a width of 1005, the columns get 90,
            // 160, 180, 180 and 391. Integer division leaves 4 pixels over, which the table's
            // stretched last section takes. A total of zero skips the loop, so there is no
            // division by zero.
            const int width = m_viewport->width();
            for (int i = 0; i < m_weights.size() && total > 0; ++i)
                m_table->setColumnWidth(i, width * m_weights[i] / total);
        }
        // The event is passed on, so the viewport still handles its own resize.
        return QObject::eventFilter(o, e);
    }

private:
    QTableView *m_table;
    QWidget *m_viewport;
    QList<int> m_weights;
};

// The size and weight go through the font and the colour through the style sheet. QColor::name()
// gives #rrggbb, so an alpha value in the colour would be lost.
QLabel *textLabel(const QString &t, int px, int weight, const QColor &c) {
    auto *l = new QLabel(t);
    QFont f = l->font();
    f.setPixelSize(px);
    f.setWeight(QFont::Weight(weight));
    l->setFont(f);
    l->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(c.name()));
    return l;
}

// Equal stretches above and below keep the widget in the middle whatever the height. The layout
// makes the widget a child of the returned box, which has no parent until the caller places it.
QWidget *centred(QWidget *w) {
    auto *box = new QWidget;
    auto *col = new QVBoxLayout(box);
    col->setContentsMargins(24, 24, 24, 24);
    col->addStretch();
    col->addWidget(w, 0, Qt::AlignHCenter);
    col->addStretch();
    return box;
}

// A narrow window's row: the hour, the action and who on the first line; the object
// and the values on the second.
class JournalRowDelegate : public RowDelegate {
public:
    // The delegate reads whole records from the model instead of item data, so the view it paints
    // must show this same model, row for row.
    JournalRowDelegate(const JournalListModel *model, QObject *parent)
        : RowDelegate(parent), m_model(model) {}
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override {
        // The height is fixed to fit paint(): 8 of margin, a 22 pixel line, a second line starting
        // 24 below the first and 20 high, then the bottom margin. Changing one means changing the
        // other.
        return {360, 62};
    }
    void paint(QPainter *p, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override {
        const JournalEntry &e = m_model->record(index.row());
        // The painter is shared with the other rows, so its state is saved here and restored at
        // the end.
        p->save();
        paintBackground(p, option);
        const QRect r = option.rect.adjusted(16, 8, -16, -8);
        const QFont hourFont = theme::font(theme::type::body, QFont::Bold);
        // The width comes from a sample hour and not from the entry's own, so the actions line up
        // from row to row.
        const int hourWidth =
            QFontMetrics(hourFont).horizontalAdvance(QStringLiteral("00:00")) + 12;
        const QRect line1(r.left(), r.top(), r.width(), 22);
        rowpaint::text(p, QRect(line1.left(), line1.top(), hourWidth, 22), journal::hourOf(e),
                       hourFont, palette::text);
        const QFont userFont = theme::font(theme::type::caption + 1);
        const QString user = journal::userOf(e);
        // The name takes the width it needs, up to two fifths of the row. In a 360 pixel row, 328
        // remain inside the margins and the name gets at most 131, which leaves room for the
        // action.
        const int userWidth =
            qMin(QFontMetrics(userFont).horizontalAdvance(user) + 2, r.width() * 2 / 5);
        // QRect::right() is the last pixel inside the rectangle, hence the + 1 that makes the name
        // end exactly on the row's right margin.
        rowpaint::text(p, QRect(line1.right() - userWidth + 1, line1.top(), userWidth, 22), user,
                       userFont, palette::grey600, Qt::AlignRight);
        // The action gets what the hour and the name leave, less a gap of 8: with 328 in all, 50
        // for the hour and 100 for the name, 170 remain.
        rowpaint::text(
            p,
            QRect(line1.left() + hourWidth, line1.top(), r.width() - hourWidth - userWidth - 8, 22),
            journal::kindLabel(e.kind), theme::font(theme::type::body, QFont::DemiBold),
            palette::blue);
        QString second = journal::objetOf(e);
        // The summary may span several lines, but this row has a single line for it, so line
        // breaks become spaces.
        const QString summary = journal::summaryOf(e);
        if (!summary.isEmpty())
            second += QStringLiteral("  ·  ") +
                      QString(summary).replace(QLatin1Char('\n'), QLatin1Char(' '));
        rowpaint::text(p, QRect(r.left() + hourWidth, r.top() + 24, r.width() - hourWidth, 20),
                       second, theme::font(theme::type::caption + 1), palette::grey800);
        p->setPen(QPen(palette::grey200, 1));
        // The separator sits on the last pixel line of the item, inside its own rectangle, so the
        // next row does not paint over it.
        p->drawLine(option.rect.left() + 16, option.rect.bottom(), option.rect.right() - 16,
                    option.rect.bottom());
        p->restore();
    }

private:
    const JournalListModel *m_model;
};

// One line of text for an entry, which JournalListModel hands to its base class as the way to
// describe a record.
QString describe(const JournalEntry &e) {
    return journal::hourOf(e) + QStringLiteral(", ") + journal::userOf(e) + QStringLiteral(", ") +
           journal::kindLabel(e.kind) + QStringLiteral(", ") + journal::objetOf(e);
}

} // namespace

JournalListModel::JournalListModel(QObject *parent)
    : RecordListModel<JournalEntry>(describe, parent) {}

// Builds the header, the banner and the body, then connects them, and starts the first load last.
// The synchronous part of load() already uses the banner, the body and the export button, so they
// must all exist by then.
JournalScreen::JournalScreen(QWidget *parent) : QWidget(parent), m_day(formats::companyToday()) {
    setObjectName(QStringLiteral("JournalScreen"));
    // A plain QWidget subclass does not paint a style sheet background without this attribute. The
    // object name in the selector keeps the rule from spreading to the children.
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("#JournalScreen { background: %1; }").arg(kPage.name()));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto *bar = new AppBar(QStringLiteral("Journal"), true);
    outer->addWidget(bar);

    // Filters: the day, then the user and the kind of action; the export at the end.
    auto *header = new QWidget;
    header->setObjectName(QStringLiteral("journalHeader"));
    header->setAttribute(Qt::WA_StyledBackground, true);
    header->setStyleSheet(
        QStringLiteral("#journalHeader { background: white; border-bottom: 1px solid %1; }")
            .arg(palette::grey300.name()));
    auto *hcol = new QVBoxLayout(header);
    hcol->setContentsMargins(16, 10, 16, 12);
    hcol->setSpacing(10);

    auto *top = new QHBoxLayout;
    top->setSpacing(12);
    auto *chip = new ActivableFrame;
    chip->setObjectName(QStringLiteral("dayChip"));
    chip->setFocusPolicy(Qt::StrongFocus);
    chip->setCursor(Qt::PointingHandCursor);
    chip->setAccessibleName(QStringLiteral("Jour"));
    auto *crow = new QHBoxLayout(chip);
    crow->setContentsMargins(12, 6, 10, 6);
    crow->setSpacing(8);
    crow->addWidget(icons::label(QStringLiteral("calendar_today"), 18, palette::blue));
    m_dayText =
        textLabel(formats::longDay(m_day), theme::type::body, QFont::DemiBold, palette::text);
    m_dayText->setObjectName(QStringLiteral("dayText"));
    crow->addWidget(m_dayText);
    crow->addWidget(icons::label(QStringLiteral("keyboard_arrow_down"), 20, palette::grey800));
    chip->setStyleSheet(
        QStringLiteral("#dayChip { background: %1; border: 1px solid %2; border-radius: 16px; }"
                       " #dayChip:focus { border: 2px solid %3; }")
            .arg(QColor(0xE3F2FDu).name(), QColor(0xBBDEFBu).name(), palette::blue.name()));
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on without its
    // handle.
    chip->onActivate = [this] { _pickDate(); };
    m_dayChip = chip;
    top->addWidget(chip, 0, Qt::AlignLeft | Qt::AlignVCenter);
    top->addStretch(1);
    m_export = buttons::outlined(QStringLiteral("Exporter en CSV"), QStringLiteral("download"),
                                 palette::blue);
    m_export->setObjectName(QStringLiteral("exportButton"));
    connect(m_export, &QPushButton::clicked, this, [this] { _exportCsv(); });
    top->addWidget(m_export, 0, Qt::AlignVCenter);
    hcol->addLayout(top);

    auto *filters = new QHBoxLayout;
    filters->setSpacing(12);
    m_userField =
        new DropDownField(QStringLiteral("Utilisateur"), {QStringLiteral("Tous les utilisateurs")});
    m_userField->setObjectName(QStringLiteral("userFilter"));
    // An invalid value on the first item stands for everybody; selectedUser() turns it into
    // nullopt.
    m_userField->combo()->setItemData(0, QVariant());
    m_userField->combo()->setCurrentIndex(0);
    m_kindField =
        new DropDownField(QStringLiteral("Action"), {QStringLiteral("Toutes les actions")});
    m_kindField->setObjectName(QStringLiteral("kindFilter"));
    // The code travels as item data for the query, while the label is just what the user reads.
    for (const auto &[code, label] : journal::kinds())
        m_kindField->combo()->addItem(label, code);
    m_kindField->combo()->setCurrentIndex(0);
    for (DropDownField *f : {m_userField, m_kindField}) {
        // Without this policy a combo asks for the width of its longest item, and a long user name
        // could push the header wider than a narrow window.
        f->combo()->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        f->combo()->setMinimumContentsLength(8);
        filters->addWidget(f, 1);
    }
    // Connected after the initial setCurrentIndex() calls, since a load started before the banner
    // and body exist would use null pointers. The flag keeps fillUsers() from starting a load
    // while it rebuilds the items.
    connect(m_userField->combo(), &QComboBox::currentIndexChanged, this, [this] {
        if (!m_fillingUsers) load(false);
    });
    connect(m_kindField->combo(), &QComboBox::currentIndexChanged, this, [this] { load(false); });
    hcol->addLayout(filters);
    outer->addWidget(header);

    m_banner = new RefreshBanner;
    m_banner->setObjectName(QStringLiteral("journalBanner"));
    // The retry calls load() directly, without reload()'s check for a running load. If one is
    // running, the new one replaces it through the generation counter.
    m_banner->setReload([this] { return load(true); });
    outer->addWidget(m_banner);

    m_body = new QStackedWidget;
    m_body->setObjectName(QStringLiteral("journalBody"));
    // The pages are added in the order of the Page enum: waiting, error, empty, rows.
    m_body->addWidget(centred(new ProgressIndicator(40, palette::blue)));
    m_error = textLabel(QString(), theme::type::bodyLarge, QFont::Normal, palette::text);
    m_error->setObjectName(QStringLiteral("errorText"));
    m_error->setWordWrap(true);
    m_error->setAlignment(Qt::AlignCenter);
    m_body->addWidget(centred(m_error));
    auto *empty = emptyListView(QStringLiteral("history"), QStringLiteral("Aucune action ce jour"),
                                QStringLiteral("Essayez un autre jour ou d'autres filtres"));
    empty->setObjectName(QStringLiteral("emptyView"));
    m_body->addWidget(empty);

    m_model = new JournalListModel(this);
    const JournalListModel *model = m_model;
    // Returns a reference into the model, good until the records are replaced. The column
    // functions use it at once and return their own text.
    const auto entry = [model](int row) -> const JournalEntry & { return model->record(row); };
    // The columns address the journal model by the table's row number, so both must keep the same
    // order. openRow() counts on this too when it gets a row from the table; sorting the table on
    // its own would open the wrong entry.
    auto *columns = new ColumnsModel(
        m_model,
        {{QStringLiteral("Heure"), [entry](int r) { return journal::hourOf(entry(r)); }},
         {QStringLiteral("Utilisateur"), [entry](int r) { return journal::userOf(entry(r)); }},
         {QStringLiteral("Action"), [entry](int r) { return journal::kindLabel(entry(r).kind); }},
         {QStringLiteral("Objet"), [entry](int r) { return journal::objetOf(entry(r)); }},
         {QStringLiteral("Détails"), [entry](int r) { return journal::summaryOf(entry(r)); }}},
        this);
    m_table = new QTableView;
    m_table->setObjectName(QStringLiteral("journalTable"));
    m_table->setModel(columns);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setTabKeyNavigation(false); // Tab leaves the table, arrows move in it
    m_table->setAlternatingRowColors(true);
    m_table->setWordWrap(false);
    m_table->setTextElideMode(Qt::ElideRight);
    m_table->verticalHeader()->hide();
    m_table->verticalHeader()->setDefaultSectionSize(34);
    m_table->horizontalHeader()->setHighlightSections(false);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_table->setStyleSheet(
        QStringLiteral(
            "QTableView { background: white; alternate-background-color: %1; border: none;"
            " gridline-color: %2; selection-background-color: #E3F2FD; selection-color: %3; }"
            " QTableView:focus { border: 2px solid %4; } QTableView::item { border: none; "
            "padding-left: 6px; }"
            " QHeaderView::section { background: white; border: none; border-bottom: 1px solid %2;"
            " padding: 6px 8px; font-weight: 600; color: %3; }")
            .arg(palette::grey100.name(), palette::grey300.name(), palette::text.name(),
                 palette::blue.name()));
    // One weight per column, in the order of the columns above.
    new ColumnSpreader(m_table, {9, 16, 18, 18, 39});
    m_list = new RecordListView;
    m_list->setObjectName(QStringLiteral("journalList"));
    m_list->setModel(m_model);
    m_list->setRowDelegate(new JournalRowDelegate(m_model, m_list));
    // The view may measure one row and reuse the result, which holds because the delegate's size
    // hint is constant.
    m_list->setUniformItemSizes(true);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setStyleSheet(QStringLiteral("QListView { background: white; border: none; }"));
    // Both views share the List page, and setWide() hides one of them.
    auto *rows = new QWidget;
    auto *rowsBox = new QVBoxLayout(rows);
    rowsBox->setContentsMargins(0, 0, 0, 0);
    rowsBox->addWidget(m_table);
    rowsBox->addWidget(m_list);
    m_body->addWidget(rows);
    outer->addWidget(m_body, 1);

    // F5 anywhere on the screen loads the day again, keeping the rows if it fails.
    auto *f5 = new QShortcut(QKeySequence(Qt::Key_F5), this);
    // The shortcut works while the focus is on this screen or one of its children, so F5 pressed
    // elsewhere does not reload the journal.
    f5->setContext(Qt::WidgetWithChildrenShortcut);
    connect(f5, &QShortcut::activated, this, [this] { reload(); });

    // Tab in reading order: back, day, export, user, kind, the banner's retry, the list.
    QWidget::setTabOrder(m_dayChip, m_export);
    QWidget::setTabOrder(m_export, m_userField->combo());
    QWidget::setTabOrder(m_userField->combo(), m_kindField->combo());
    QWidget::setTabOrder(m_kindField->combo(), m_banner->retryButton());
    QWidget::setTabOrder(m_banner->retryButton(), m_table);
    QWidget::setTabOrder(m_table, m_list);
    connect(m_list, &RecordListView::opened, this, &JournalScreen::openRow);
    connect(m_table, &QTableView::doubleClicked, this,
            [this](const QModelIndex &i) { openRow(i.row()); });
    // Lets eventFilter() see the Enter key before the table does.
    m_table->installEventFilter(this);
    colisProvider(); // the parcels an entry may open
    setFocusProxy(m_dayChip);
    // Starts in the narrow layout, so that the two views are never shown together before a change
    // of width is reported.
    setWide(false);
    desktop::onWideChanged(this, [this](bool wide) { setWide(wide); });
    updateExport();
    load(false);
}

JournalScreen::~JournalScreen() = default;

std::optional<qint64> JournalScreen::selectedUser() const {
    const QVariant v = m_userField->combo()->currentData();
    if (!v.isValid()) return std::nullopt;
    return v.toLongLong();
}

QString JournalScreen::selectedKind() const {
    return m_kindField->combo()->currentData().toString();
}

// Reads the day and filters as they stand at the call, so changes must be stored before load() is
// started.
JournalQuery JournalScreen::query() const {
    return JournalQuery{m_day, selectedUser(), selectedKind()};
}

QString JournalScreen::bodyState() const {
    switch (m_body->currentIndex()) {
    case Loading:
        return QStringLiteral("loading");
    case Error:
        return QStringLiteral("error");
    case Empty:
        return QStringLiteral("empty");
    default:
        return QStringLiteral("list");
    }
}

QString JournalScreen::errorText() const {
    return m_error->text();
}

bool JournalScreen::eventFilter(QObject *o, QEvent *e) {
    if (o == m_table && e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(e)->key();
        // Both the main and the keypad Enter count. The event is consumed once a row is opened;
        // without a current row the table handles the key itself.
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && m_table->currentIndex().isValid()) {
            openRow(m_table->currentIndex().row());
            return true;
        }
    }
    return QWidget::eventFilter(o, e);
}

// Finds the parcel through the entry's text: "Colis AB12" loses its six-character prefix and
// "AB12" is compared with the references in the provider's list. An entry without that prefix, a
// row out of range or a reference not in the list does nothing.
void JournalScreen::openRow(int row) {
    if (row < 0 || row >= m_model->rowCount()) return;
    const QString objet = m_model->record(row).objet.value_or(QString());
    static const QString parcel = QStringLiteral("Colis ");
    if (!objet.startsWith(parcel)) return;
    const QString reference = objet.mid(parcel.size());
    const QList<Colis> *list = colisProvider().value().value();
    // The list is read as it is now, without waiting, so nothing opens while the provider has no
    // value.
    if (!list) return;
    for (const Colis &c : *list) {
        // A parcel without an id cannot be opened, so the search goes on past it even when the
        // reference matches.
        if (c.reference != reference || !c.id) continue;
        if (ScreenStack *stack = ScreenStack::of(this)) stack->push(new DetailsEnvoiScreen(*c.id));
        return;
    }
}

QAbstractItemView *JournalScreen::rowsView() const {
    // Asks whether the list is hidden within its own page. Plain isVisible() would also be false
    // while the loading or error page is in front, and the answer would be the table even in a
    // narrow window.
    if (m_list->isVisibleTo(m_body->widget(List))) return m_list;
    return m_table;
}

void JournalScreen::setWide(bool wide) {
    m_table->setVisible(wide);
    m_list->setVisible(!wide);
    // A phone-wide header keeps the day and the export's icon on one line.
    m_export->setText(wide ? QStringLiteral("Exporter en CSV") : QString());
    // The button loses its text in a narrow window, so the tooltip and the accessible name carry
    // it in both layouts.
    m_export->setToolTip(QStringLiteral("Exporter en CSV"));
    m_export->setAccessibleName(QStringLiteral("Exporter en CSV"));
}

void JournalScreen::setSelectedDate(QDate day) {
    // Choosing the day already shown does not reload; that is left to reload().
    if (!day.isValid() || day == m_day) return;
    m_day = day;
    m_dayText->setText(formats::longDay(m_day));
    // Another day has other users.
    m_users.clear();
    // With no users remembered, just the first item is left, so the chosen user is dropped and the
    // load below asks for everybody. fillUsers() silences the combo, so this makes one load and
    // not two.
    fillUsers();
    load(false);
}

QCoro::Task<void> JournalScreen::_pickDate() {
    // The screen may be destroyed while the picker is open, so it is checked before any member is
    // touched. A cancelled picker gives no date and changes nothing.
    QPointer<JournalScreen> self(this);
    const std::optional<QDate> picked =
        co_await showFrenchDatePicker(this, m_day, QDate(2023, 1, 1), QDate(2100, 1, 1));
    if (!self || !picked) co_return;
    setSelectedDate(*picked);
}

QCoro::Task<void> JournalScreen::reload() {
    // Repeated presses of F5 do not pile up requests: a reload is ignored while a load is running.
    if (m_loading) co_return;
    co_await load(true);
}

void JournalScreen::showPage(int page) {
    m_body->setCurrentIndex(page);
    updateExport();
}

void JournalScreen::updateExport() {
    // The export depends on both the loading flag and the page, so this must run after a change to
    // either. During a refresh the rows stay visible but the button is off.
    m_export->setEnabled(!m_loading && m_body->currentIndex() == List);
}

QCoro::Task<void> JournalScreen::load(bool keepRows) {
    // Numbers this load. If load 4 is waiting when a filter change starts load 5, the answer to 4
    // finds the counter at 5 and is discarded, even if it arrives last.
    const quint64 generation = ++m_generation;
    m_loading = true;
    // A refresh keeps the rows in place while it runs; a new query shows the wait.
    if (!keepRows || !m_hasRows) {
        // Forgetting the rows sends a failure of this query to the error page, not to a banner
        // above another query's rows. A refresh with nothing shown yet also comes through here.
        m_hasRows = false;
        m_banner->setError(QString());
        showPage(Loading);
    }
    // Needed for a refresh, which skips showPage() above but must still disable the export.
    updateExport();
    QPointer<JournalScreen> self(this);
    // The query is built before the wait, so the request keeps the filters of this moment even if
    // they change meanwhile.
    const ApiResponse r = co_await getJournal(query());
    // Gone, or another day or filter asked for since: the newer load answers.
    if (!self || generation != m_generation) co_return;
    // Cleared before showPage(), which would otherwise leave the export disabled. A discarded load
    // returns above without clearing it, because the newer one is still running.
    m_loading = false;
    if (!r.ok()) {
        if (m_hasRows) {
            m_banner->setError(r.error.value_or(QString()));
            updateExport();
        } else {
            m_error->setText(QStringLiteral("Erreur : ") + r.error.value_or(QString()));
            showPage(Error);
        }
        // Sent after a failure as well as a success, but not by a load that was replaced.
        emit loaded();
        co_return;
    }
    m_banner->setError(QString());
    // Data of another type gives a null pointer, which is treated as an empty day.
    const auto *entries = r.dataAs<QList<JournalEntry>>();
    const QList<JournalEntry> list = entries ? *entries : QList<JournalEntry>();
    m_model->setRecords(list);
    // True for an empty answer too, so a failed refresh of an empty day keeps the empty page and
    // reports in the banner.
    m_hasRows = true;
    rememberUsers(list);
    showPage(list.isEmpty() ? Empty : List);
    emit loaded();
}

// Adds users and removes none, so a load filtered to one user does not shrink the choice to that
// user. The list starts afresh when setSelectedDate() changes the day.
void JournalScreen::rememberUsers(const QList<JournalEntry> &entries) {
    bool added = false;
    for (const JournalEntry &e : entries) {
        // An entry without a user id offers nothing to filter by.
        if (!e.userId) continue;
        const bool known = std::any_of(m_users.cbegin(), m_users.cend(),
                                       [&e](const auto &u) { return u.first == *e.userId; });
        if (known) continue;
        m_users.append({*e.userId, journal::userOf(e)});
        added = true;
    }
    // With nobody new the combo is left alone, which avoids rebuilding it on each refresh.
    if (!added) return;
    std::sort(m_users.begin(), m_users.end(), [](const auto &a, const auto &b) {
        return QString::localeAwareCompare(a.second, b.second) < 0;
    });
    fillUsers();
}

void JournalScreen::fillUsers() {
    // The choice survives the new items; a user no longer listed falls back to everybody.
    const std::optional<qint64> chosen = selectedUser();
    // Removing items and setting the index both signal a change. Without the flag, a rebuild made
    // from within load() would start another load.
    m_fillingUsers = true;
    QComboBox *combo = m_userField->combo();
    // Removes from position 1 until just the first item, everybody, is left.
    while (combo->count() > 1)
        combo->removeItem(1);
    int current = 0;
    for (const auto &[id, name] : std::as_const(m_users)) {
        combo->addItem(name, id);
        // The item just added is the last one: if the combo now holds 3 items, its index is 2.
        // Without a match the index stays 0.
        if (chosen && *chosen == id) current = combo->count() - 1;
    }
    combo->setCurrentIndex(current);
    m_fillingUsers = false;
}

QCoro::Task<void> JournalScreen::_exportCsv() {
    // Checked again here because the method is public and can be called without the button.
    if (m_loading || m_body->currentIndex() != List) co_return;
    // The bytes are made before the dialog opens, so the file holds the rows shown at the click
    // even if a load replaces them meanwhile. The day in the file name is taken before the wait
    // too.
    const QByteArray bytes = journal::journalCsv(m_model->records());
    QPointer<JournalScreen> self(this);
    const std::optional<QString> chosen = co_await docui::chooseSavePath(
        journal::csvFileName(m_day), QStringLiteral("CSV (*.csv)"), QStringLiteral("csv"), this);
    // Nothing is written, and no message shown, if the screen is no longer mounted, the dialog was
    // cancelled or the path is empty.
    if (!ScreenStack::isMounted(self) || !chosen || chosen->isEmpty()) co_return;
    if (!docui::writeFileAtomically(*chosen, bytes)) {
        showSimpleSnackBar(this, QStringLiteral("Le journal n'a pas pu être enregistré."),
                           palette::red, palette::white);
        co_return;
    }
    showSimpleSnackBar(this, QStringLiteral("Journal enregistré : ") + *chosen, palette::green,
                       palette::white);
}
