/*
 * Shows an agency's tills for one day, with the chosen till's figures beside or below the list,
 * and lets the user close another clerk's open till or print the day's summary. reload() fetches
 * the day into m_data and asks the page to refresh; the page's callback then picks loading, error
 * or content, and buildContent() creates the rows and the details. Choosing a row only restyles
 * the rows and refills the details, with no new request. m_data, when set, belongs to m_day, and
 * m_selected names a till by id so that the choice survives a reload. Requests are coroutines, so
 * each one checks after waiting that the screen is still there.
 */
#include "screens/caisse/caisses_agence.h"

#include "documents/closing_report_pdf.h"
#include "documents/document_logo.h"
#include "platform/company_clock.h"
#include "platform/formats.h"
#include "platform/pdf/print_service.h"
#include "platform/widgets/activable_frame.h"
#include "platform/widgets/app_bar.h"
#include "platform/widgets/async_page.h"
#include "platform/widgets/buttons.h"
#include "platform/widgets/card.h"
#include "platform/widgets/date_picker.h"
#include "platform/widgets/desktop.h"
#include "platform/widgets/dialogs.h"
#include "platform/widgets/form.h"
#include "platform/widgets/screen_stack.h"
#include "providers/user_provider.h"
#include "screens/caisse/caisse_parts.h"
#include "screens/constants.h"
#include "services/caisse_service.h"
#include "services/logo_service.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The object name is optional and is set only on labels that need to be found or told apart.
QLabel *text(const QString &t, int size, QFont::Weight weight, const QColor &color,
             const QString &name = {}) {
    auto *l = new QLabel(t);
    if (!name.isEmpty()) l->setObjectName(name);
    l->setFont(theme::font(size, weight));
    l->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(color.name()));
    return l;
}


// The login name stands in when the till carries no full name, so a row still says whose till it
// is.
QString clerkOf(const Caisse &c) {
    return c.userName.isEmpty() ? c.userUsername : c.userName;
}

} // namespace

// The header and the page are built before the first reload(), which schedules a refresh on m_page
// and enables m_print when it succeeds.
CaissesAgenceScreen::CaissesAgenceScreen(QWidget *parent)
    : QWidget(parent), m_day(formats::companyToday()), m_chip(new CaisseDayChip) {
    setObjectName(QStringLiteral("CaissesAgenceScreen"));
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(
        QStringLiteral("#CaissesAgenceScreen { background: %1; }").arg(palette::grey100.name()));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    col->addWidget(new AppBar(QStringLiteral("Caisses de l'agence"), true));

    auto *header = new QWidget;
    header->setObjectName(QStringLiteral("caissesHeader"));
    header->setAttribute(Qt::WA_StyledBackground, true);
    header->setStyleSheet(
        QStringLiteral("#caissesHeader { background: white; border-bottom: 1px solid #EEEEEE; }"));
    // The chip and the button side by side when they fit, one under the other otherwise.
    auto *hrow = new QBoxLayout(QBoxLayout::LeftToRight, header);
    hrow->setContentsMargins(16, 8, 16, 10);
    hrow->setSpacing(10);
    m_chip->setDay(m_day);
    m_chip->onActivate = [this] { _pickDate(); };
    hrow->addWidget(m_chip, 0, Qt::AlignLeft);
    // Takes up the free width between chip and button in the wide layout. It is hidden when they
    // are stacked, where it would only add a gap.
    auto *gap = new QWidget;
    gap->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    hrow->addWidget(gap);
    m_print = buttons::outlined(QStringLiteral("Imprimer le récapitulatif"),
                                QStringLiteral("print"), palette::darkBlue);
    m_print->setObjectName(QStringLiteral("printButton"));
    // Nothing can be printed before the first successful load. The button then stays enabled, and
    // _imprimerRecapitulatif() itself checks that data is present.
    m_print->setEnabled(false);
    connect(m_print, &QPushButton::clicked, this, [this] { _imprimerRecapitulatif(); });
    hrow->addWidget(m_print, 0, Qt::AlignLeft);
    col->addWidget(header);
    const auto arrangeHeader = [hrow, gap](bool wide) {
        hrow->setDirection(wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
        gap->setVisible(wide);
    };
    // Called once by hand for the starting width; the registration after it covers later changes.
    arrangeHeader(desktop::isWide(this));
    desktop::onWideChanged(this, arrangeHeader);

    // Evaluated afresh at each refresh, from the current members. Data already held wins over both
    // loading and error, so a reload in the background does not blank the list.
    m_page = new AsyncPage([this] {
        AsyncPage::Page p;
        p.reload = [this] { return reload(); };
        if (m_loading && !m_data) {
            p.kind = AsyncPage::Kind::Loading;
        } else if (!m_data) {
            p.kind = AsyncPage::Kind::Error;
            p.errorText = m_error;
            p.errorColor = palette::red;
        } else {
            const bool wide = desktop::isWide(this);
            p.kind = AsyncPage::Kind::Content;
            // Identifies one build of the content by load, width mode and day: load 3, wide, on
            // 16/12/2026 gives "3/1/2461391". The chosen till is left out on purpose, as select()
            // updates the widgets in place.
            p.key = QStringLiteral("%1/%2/%3").arg(m_generation).arg(wide).arg(m_day.toJulianDay());
            p.maxWidth = wide ? 2 * theme::readableWidth : theme::readableWidth;
            p.build = [this, wide] { return buildContent(wide); };
        }
        return p;
    });
    col->addWidget(m_page, 1);
    // The column direction is fixed when the content is built, so a width change needs a page
    // refresh in addition to the header's rearrangement.
    desktop::onWideChanged(this, [this](bool) { m_page->scheduleRefresh(); });
    setFocusProxy(m_chip);
    reload();
}

CaissesAgenceScreen::~CaissesAgenceScreen() = default;

// Choosing the same day again does nothing, not even a reload.
void CaissesAgenceScreen::setDay(QDate day) {
    if (day == m_day) return;
    m_day = day;
    m_chip->setDay(day);
    // Dropping the old list first makes the page show loading instead of the previous day's tills
    // under the new date. It also keeps the rule that m_data, when set, matches m_day, which
    // printing relies on.
    m_data.reset();
    m_selected = 0;
    reload();
}

// The picker is bounded from 01/01/2023 to 01/01/2100; setDay() itself applies no limits.
// Dismissing the picker leaves the day as it was.
QCoro::Task<void> CaissesAgenceScreen::_pickDate() {
    QPointer<CaissesAgenceScreen> self(this);
    const std::optional<QDate> d =
        co_await showFrenchDatePicker(this, m_day, QDate(2023, 1, 1), QDate(2100, 1, 1));
    if (!ScreenStack::isMounted(self) || !d) co_return;
    setDay(*d);
}

// Calls may overlap, for instance when the day changes twice quickly. Each takes a number, and
// only the latest may write its result: if load 1 answers after load 2 has started, 1 differs from
// m_generation and its response is dropped.
QCoro::Task<void> CaissesAgenceScreen::reload() {
    QPointer<CaissesAgenceScreen> self(this);
    const int generation = ++m_generation;
    m_loading = true;
    if (!m_data) m_page->scheduleRefresh();
    const ApiResponse r = co_await getCaissesAgence(m_day);
    // The pointer is tested first, since reading m_generation needs a live object. A superseded
    // load also leaves m_loading alone, because the newer one is still running and will clear it.
    if (!self || generation != m_generation) co_return;
    m_loading = false;
    if (!r.ok()) {
        m_error = *r.error;
        // A list shown stays; the failure goes in the bar.
        if (m_data)
            showSimpleSnackBar(this, m_error, palette::red, palette::white);
        else
            m_page->scheduleRefresh();
        co_return;
    }
    m_data = *r.dataAs<CaissesDuJour>();
    // Must come after m_data is replaced, as selected() searches the new list. A till that is
    // still listed stays chosen; otherwise the first one is taken, or 0 when the list is empty.
    if (!selected()) m_selected = m_data->caisses.isEmpty() ? 0 : m_data->caisses.first().id;
    m_print->setEnabled(true);
    m_page->scheduleRefresh();
}

// The pointer leads into m_data and is valid only until the next load or day change replaces it.
// Copy what is needed before a co_await. Null means no data, or no till with the chosen id.
const Caisse *CaissesAgenceScreen::selected() const {
    if (!m_data) return nullptr;
    for (const Caisse &c : m_data->caisses)
        if (c.id == m_selected) return &c;
    return nullptr;
}

// Compares user ids, not names. Without a current user or a user id the answer is false.
bool CaissesAgenceScreen::isMine(const Caisse &c) const {
    const auto &v = userProvider().value();
    const std::optional<User> me = v.value() ? *v.value() : std::nullopt;
    return me && me->id && *me->id == c.userId;
}

QList<QWidget *> CaissesAgenceScreen::rows() const {
    QList<QWidget *> out;
    for (const auto &r : m_rows)
        if (r) out.append(r);
    return out;
}

// Requires m_data, which the page callback guarantees by asking for content only when it is set.
// It replaces m_rows and m_details, so both refer to the latest build.
QWidget *CaissesAgenceScreen::buildContent(bool wide) {
    // The rows of an earlier build must go first, or restyling and the Tab order would still work
    // through them.
    m_rows.clear();
    auto *w = new QWidget;
    w->setObjectName(QStringLiteral("caissesContent"));
    auto *box = new QBoxLayout(wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom, w);
    box->setContentsMargins(16, 16, 16, 24);
    box->setSpacing(16);

    auto *listCard = new Card(QStringLiteral("Caisses du jour"), QStringLiteral("point_of_sale"),
                              palette::darkBlue);
    listCard->body()->setSpacing(8);
    if (m_data->caisses.isEmpty()) {
        QLabel *none = text(QStringLiteral("Aucune caisse ce jour."), theme::type::body,
                            QFont::Normal, palette::grey600, QStringLiteral("noCaisse"));
        listCard->body()->addWidget(none);
    }
    for (const Caisse &c : m_data->caisses) {
        QWidget *row = buildRow(c);
        m_rows.append(row);
        listCard->body()->addWidget(row);
    }
    // The day's sums over the tills listed.
    auto *sums = new QWidget;
    sums->setObjectName(QStringLiteral("caissesTotaux"));
    auto *srow = new QHBoxLayout(sums);
    srow->setContentsMargins(4, 8, 4, 0);
    // Sums delivered with the list, not added up from the rows. Only the two means of payment and
    // the overall total are shown here.
    const CaisseTotaux &t = m_data->totaux;
    for (const auto &[label, value, name] :
         {std::tuple{QStringLiteral("Espèces"), t.especes, QStringLiteral("jourEspeces")},
          std::tuple{QStringLiteral("Mobile money"), t.mobileMoney,
                     QStringLiteral("jourMobileMoney")},
          std::tuple{QStringLiteral("Total"), t.total, QStringLiteral("jourTotal")}}) {
        auto *cell = new QVBoxLayout;
        cell->setSpacing(2);
        cell->addWidget(text(label, theme::type::caption, QFont::Normal, palette::grey600));
        cell->addWidget(
            text(formatCentimesFcfa(value), theme::type::body, QFont::Bold, palette::text, name));
        srow->addLayout(cell, 1);
    }
    listCard->body()->addWidget(sums);

    auto *detailsCard = new Card;
    m_details = detailsCard->body();
    m_details->setSpacing(12);
    // Named holders: the card keeps its own name, which its look is keyed on.
    const auto holder = [](QWidget *card, const QString &name) {
        auto *h = new QWidget;
        h->setObjectName(name);
        auto *l = new QVBoxLayout(h);
        l->setContentsMargins(0, 0, 0, 0);
        l->addWidget(card);
        return h;
    };
    // In the wide layout the stretch factors share the width 2 to 3 between list and details.
    box->addWidget(holder(listCard, QStringLiteral("caissesList")), 2, Qt::AlignTop);
    QWidget *detailsHolder = holder(detailsCard, QStringLiteral("caisseDetails"));
    box->addWidget(detailsHolder, 3, Qt::AlignTop);
    detailsHolder->setVisible(selected() != nullptr);
    restyleRows();
    // Must follow the wrapping in the holder: showDetails() shows or hides the parent of the
    // widget carrying m_details, and expects that parent to exist.
    showDetails();
    return w;
}

QWidget *CaissesAgenceScreen::buildRow(const Caisse &c) {
    auto *row = new ActivableFrame;
    row->setObjectName(QStringLiteral("caisseRow"));
    // The id stored here is how restyleRows() and showDetails() recognise the row of the chosen
    // till.
    row->setProperty("caisseId", c.id);
    row->setFocusPolicy(Qt::StrongFocus);
    row->setCursor(Qt::PointingHandCursor);
    // Copied out because the callback outlives c, a reference into m_data that a later load
    // replaces.
    const qint64 id = c.id;
    row->onActivate = [this, id] { select(id); };
    auto *grid = new QGridLayout(row);
    grid->setContentsMargins(12, 8, 12, 8);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(2);
    grid->addWidget(text(clerkOf(c), theme::type::bodyLarge, QFont::DemiBold, palette::text,
                         QStringLiteral("rowClerk")),
                    0, 0);
    grid->addWidget(text(formatCentimesFcfa(c.totaux.total), theme::type::bodyLarge, QFont::Bold,
                         palette::text, QStringLiteral("rowTotal")),
                    0, 1, Qt::AlignRight);
    const QColor statutColor = c.ouverte() ? palette::green : palette::grey600;
    grid->addWidget(text(caisseui::statutText(c), theme::type::body, QFont::DemiBold, statutColor,
                         QStringLiteral("rowStatut")),
                    1, 0);
    // Absent until the till has a difference, in which case the cell beside the status stays
    // empty.
    if (c.ecart)
        grid->addWidget(text(QStringLiteral("Écart : ") + caisseui::signedFcfa(*c.ecart),
                             theme::type::body, QFont::DemiBold, caisseui::ecartColor(*c.ecart),
                             QStringLiteral("rowEcart")),
                        1, 1, Qt::AlignRight);
    grid->setColumnStretch(0, 1);
    // The row is a frame made of separate labels, so it needs a name of its own for screen
    // readers, joining clerk and status.
    row->setAccessibleName(clerkOf(c) + QStringLiteral(", ") + caisseui::statutText(c));
    return row;
}

// Restyles the existing rows without rebuilding them. The chosen row gets a blue tint and a 2px
// blue border, the others white and 1px grey; keyboard focus draws a dark blue 2px border on
// either.
void CaissesAgenceScreen::restyleRows() {
    for (const auto &row : std::as_const(m_rows)) {
        if (!row) continue;
        const bool chosen = row->property("caisseId").toLongLong() == m_selected;
        row->setStyleSheet(
            QStringLiteral(
                "#caisseRow { background: %1; border: %2px solid %3; border-radius: 10px; }"
                " #caisseRow:focus { border: 2px solid %4; }")
                .arg(chosen ? QColor(0xE3F2FDu).name() : palette::white.name())
                .arg(chosen ? 2 : 1)
                .arg(chosen ? palette::blue.name() : palette::grey300.name(),
                     palette::darkBlue.name()));
    }
}

void CaissesAgenceScreen::select(qint64 caisseId) {
    // Locked while a closing request runs, so that the details and their close button stay with
    // the till being closed.
    if (m_busy || caisseId == m_selected) return;
    m_selected = caisseId;
    restyleRows();
    showDetails();
}

// Refills the details from the current selection. The layout is emptied first and the card is
// hidden when no till is chosen.
void CaissesAgenceScreen::showDetails() {
    if (!m_details) return;
    while (QLayoutItem *item = m_details->takeAt(0)) {
        // takeAt() only detaches the item: the widget has to be released separately. deleteLater()
        // puts that off until control returns to the event loop, in case a handler of that widget
        // is still running.
        if (QWidget *w = item->widget()) w->deleteLater();
        delete item;
    }
    // Both pointed at widgets just released. They stay null unless the closing form is built
    // below, which is what _fermerCaisse() tests.
    m_compte = nullptr;
    m_close = nullptr;
    const Caisse *c = selected();
    if (QWidget *card = m_details->parentWidget()) card->parentWidget()->setVisible(c != nullptr);
    if (!c) return;
    auto *head = new QWidget;
    auto *hcol = new QVBoxLayout(head);
    hcol->setContentsMargins(0, 0, 0, 0);
    hcol->setSpacing(4);
    hcol->addWidget(text(clerkOf(*c), theme::type::headline, QFont::Bold, palette::text,
                         QStringLiteral("detailsClerk")));
    hcol->addWidget(text(caisseui::statutText(*c), theme::type::body, QFont::DemiBold,
                         c->ouverte() ? palette::green : palette::grey600,
                         QStringLiteral("detailsStatut")));
    hcol->addWidget(text(caisseui::ouverteLeText(c->ouverteLe), theme::type::body, QFont::Normal,
                         palette::grey800));
    // An empty closing time means there is no closing to report. The "par" part appears only when
    // the name of the person who closed the till is known.
    if (!c->fermeeLe.isEmpty())
        hcol->addWidget(text(
            caisseui::fermeeLeText(c->fermeeLe) +
                (c->fermeeParName.isEmpty() ? QString()
                                            : QStringLiteral(" par ") + c->fermeeParName),
            theme::type::body, QFont::Normal, palette::grey800, QStringLiteral("detailsFermee")));
    m_details->addWidget(head);
    m_details->addWidget(caisseui::resume(*c));

    // Another clerk's open till: the manager counts the drawer and closes it.
    if (c->ouverte() && !isMine(*c)) {
        m_compte = caisseui::amountField(QStringLiteral("Montant compté (FCFA)"),
                                         QStringLiteral("payments"), QStringLiteral("compteField"),
                                         QStringLiteral("Montant compté requis"));
        m_details->addWidget(m_compte);
        m_close = buttons::filled(QStringLiteral("Fermer cette caisse"), QStringLiteral("lock"),
                                  QColor(0xE8, 0x77, 0x22));
        m_close->setObjectName(QStringLiteral("closeButton"));
        m_close->setMinimumHeight(48);
        connect(m_close, &QPushButton::clicked, this, [this] { _fermerCaisse(); });
        // click() does nothing on a disabled button, so Enter cannot send a second request while
        // one is running.
        connect(m_compte->edit(), &QLineEdit::returnPressed, m_close, &QPushButton::click);
        m_details->addWidget(m_close);
        // Right after the chosen row in the Tab order.
        for (const auto &row : std::as_const(m_rows))
            if (row && row->property("caisseId").toLongLong() == m_selected) {
                // The two calls chain row, field and button; setTabOrder() puts its second widget
                // directly after its first.
                setTabOrder(row, m_compte->edit());
                setTabOrder(m_compte->edit(), m_close);
            }
    }
}

// Validates the count, asks for confirmation, sends the closing and reloads the list. Each early
// return before the request leaves the till and the form untouched.
QCoro::Task<void> CaissesAgenceScreen::_fermerCaisse() {
    QPointer<CaissesAgenceScreen> self(this);
    const Caisse *c = selected();
    // validate() accepts only text that typedCentimes() can convert, so the conversion below can
    // be dereferenced directly.
    if (m_busy || !c || !m_compte || !m_compte->validate()) co_return;
    // Id and amount are copied now because a reload during the dialog or the request may replace
    // the list c points into, and the field may be rebuilt.
    const qint64 id = c->id;
    const qint64 compte = *caisseui::typedCentimes(m_compte->text());
    DialogParams params;
    params.title = QStringLiteral("Fermer la caisse de %1 ?").arg(clerkOf(*c));
    params.titleIcon = QStringLiteral("lock");
    params.titleIconColor = palette::orange;
    params.text = QStringLiteral("Compté : ") + formatCentimesFcfa(compte);
    params.buttons = {{QStringLiteral("Non"), QStringLiteral("non"), palette::grey600},
                      {QStringLiteral("Oui"), QStringLiteral("oui"), palette::orange, true}};
    const std::optional<QString> answer = co_await showChoiceDialog(this, params);
    // An empty answer also differs from "oui", so dismissing the dialog counts as a no.
    if (!ScreenStack::isMounted(self) || answer != QStringLiteral("oui")) co_return;
    // Set only after confirmation and without another wait before the request, so cancelling
    // leaves no lock behind.
    m_busy = true;
    if (m_close) m_close->setEnabled(false);
    const ApiResponse r = co_await fermerCaisse(id, compte);
    // Tests only that the object still exists, so that the lock is released and the button
    // restored even if the screen is no longer mounted.
    if (!self) co_return;
    m_busy = false;
    // Tested again because the details may have been rebuilt during the request, with or without a
    // close button.
    if (m_close) m_close->setEnabled(true);
    if (!r.ok()) {
        showSimpleSnackBar(this, *r.error, palette::red, palette::white);
        // Closed meanwhile, say: the list shows where the tills stand.
        if (r.failure == ApiResponse::Failure::Refused) reload();
        co_return;
    }
    showSimpleSnackBar(this, r.message.value_or(QStringLiteral("Caisse fermée.")), palette::green,
                       palette::white);
    // Fetches the till's new state. The selection is kept by id, so the same till stays in view if
    // it is still listed, now without the closing form if it comes back closed.
    co_await reload();
}

// Prints the list already held, without fetching it again, so the sheet matches the last
// successful load.
QCoro::Task<void> CaissesAgenceScreen::_imprimerRecapitulatif() {
    QPointer<CaissesAgenceScreen> self(this);
    if (!m_data) co_return;
    const auto &u = userProvider().value();
    const std::optional<User> user = u.value() ? *u.value() : std::nullopt;
    std::optional<QString> logoPath = documentLogoPath(user);
    const std::optional<QByteArray> logo = co_await documentLogo(std::move(logoPath));
    // Data is checked a second time because a day change while the logo was loading clears it.
    // List and day are both read after this point, so they belong together.
    if (!ScreenStack::isMounted(self) || !m_data) co_return;
    // The manager's copy is an office sheet, whatever the counter's receipt paper.
    const std::optional<QByteArray> pdf = buildTillsOfDayPdf(*m_data, m_day, user, logo);
    if (!pdf) {
        showSimpleSnackBar(this, QStringLiteral("Le récapitulatif n'a pas pu être construit."),
                           palette::red, palette::white);
        co_return;
    }
    // The day in ISO form makes document names sort by date, for example "caisses_2026-12-16".
    co_await docui::printPdf(
        *pdf, QStringLiteral("caisses_") + m_day.toString(QStringLiteral("yyyy-MM-dd")), this);
}
