/*
 * Shows the signed-in home and decides its content from two shared holders, the user and the
 * rights. The builder given to AsyncPage reads them, sets the view, tab set, arrivals flag and
 * index, and describes an error, the expired-session view or a TabHost; updateNavigation then
 * makes the bar match. A change of tab skips that builder: selectTab moves the index, the host
 * swaps screens and the bar follows. The host, the bar and the shortcuts look tabs up through
 * configFor with the same set and flag, so an index means the same tab in each.
 */
#include "screens/master_app.h"

#include "platform/widgets/async_page.h"
#include "platform/widgets/bottom_sheet.h"
#include "platform/widgets/buttons.h"
#include "platform/widgets/form.h"
#include "platform/widgets/icons.h"
#include "platform/widgets/nav_bar.h"
#include "platform/widgets/screen_stack.h"
#include "providers/user_provider.h"
#include "providers/user_rights_provider.h"
#include "screens/colis/arrivages.h"
#include "screens/colis/home-colis/enregistrement_colis.h"
#include "screens/colis/liste_envois.h"
#include "screens/compte/compte.h"
#include "screens/compte/menu_compte.h"
#include "screens/constants.h"
#include "screens/login.h"
#include "screens/stats.h"
#include "screens/voyage/enregistrement_ticket.h"
#include "screens/voyage/liste_tickets.h"

#include <QApplication>
#include <QBoxLayout>
#include <QHash>
#include <QLabel>
#include <QPointer>
#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <functional>

namespace {

// One tab: what the bar shows for it and a factory for its screen. The factory runs when the tab
// is opened, so listing a tab creates no widget.
struct NavConfig {
    QString icon;
    QString selectedIcon;
    QString label;
    std::function<QWidget *()> screen;
    // A counter form keeps its screen while the clerk visits other tabs: a save under way
    // and the form it came from are there when he comes back.
    bool kept = false;
};

const NavConfig kEnregistrer{QStringLiteral("add_circle_outline"), QStringLiteral("add_box"),
                             QStringLiteral("Enregistrer"),
                             [] { return static_cast<QWidget *>(new EnregistrementScreen); }, true};
const NavConfig kEnvois{QStringLiteral("inbox"), QStringLiteral("inventory_2"), QStringLiteral("Envois"),
                        [] { return static_cast<QWidget *>(new ListeEnvoisScreen); }};
const NavConfig kArrivages{QStringLiteral("move_to_inbox"), QStringLiteral("markunread_mailbox"),
                           QStringLiteral("Arrivages"), [] { return new ArrivagesScreen; }};
const NavConfig kStats{QStringLiteral("insert_chart_outlined"), QStringLiteral("insert_chart"),
                       QStringLiteral("Stats"), [] { return new StatistiqueScreen; }};
const NavConfig kTicket{QStringLiteral("receipt"), QStringLiteral("confirmation_number"),
                        QStringLiteral("Ticket"), [] { return new EnregistrementTicketScreen; },
                        true};
const NavConfig kTickets{QStringLiteral("format_list_bulleted"), QStringLiteral("list"),
                         QStringLiteral("Tickets"), [] { return new ListeTicketsScreen; }};
const NavConfig kCompte{QStringLiteral("person_outline"), QStringLiteral("account_circle"),
                        QStringLiteral("Compte"), [] { return new CompteScreen; }};
const NavConfig kMenuCompte{QStringLiteral("person_outline"), QStringLiteral("account_circle"),
                            QStringLiteral("Compte"), [] { return new MenuCompteScreen; }};

// Clerks of the parcel side (managers and agents of "colis" or "tous") also receive the
// parcels coming to their agency.
bool receivesParcels(const std::optional<User> &user) {
    // A missing user, role or service counts as no, so the dereferences below are reached with all
    // three present.
    if (!user || !user->role || !user->service) return false;
    const bool parcels = *user->service == u"colis" || *user->service == u"tous";
    return parcels && (*user->role == u"manager" || *user->role == u"agent");
}

// The order in a list is the order in the bar, and the position is the index used by TabHost and
// selectTab. The lists are static because callers keep references to them. The arrivals flag
// changes the Tous set alone: with it, Arrivages takes position 1 and Tickets moves from 1 to 2.
const QList<NavConfig> &configFor(MasterScreen::TabSet set, bool arrivages) {
    static const QList<NavConfig> configColis{kEnregistrer, kEnvois, kArrivages, kStats, kCompte};
    static const QList<NavConfig> configTicket{kTicket, kTickets, kStats, kCompte};
    static const QList<NavConfig> configTous{kEnvois, kTickets, kStats, kMenuCompte};
    static const QList<NavConfig> configTousArrivages{kEnvois, kArrivages, kTickets, kStats, kMenuCompte};
    // Returned for None, so loops over the tabs do nothing while no set is chosen.
    static const QList<NavConfig> empty;
    switch (set) {
    case MasterScreen::TabSet::Colis:
        return configColis;
    case MasterScreen::TabSet::Ticket:
        return configTicket;
    case MasterScreen::TabSet::Tous:
        return arrivages ? configTousArrivages : configTous;
    case MasterScreen::TabSet::None:
        break;
    }
    return empty;
}

} // namespace

// The body of the tabs of one set: the chosen tab's screen, and the kept screens of
// the tabs left.
class TabHost : public QStackedWidget {
public:
    TabHost(MasterScreen::TabSet set, bool arrivages, int index) : m_set(set), m_arrivages(arrivages) {
        select(index);
    }

    // Shows the tab at an index, which must lie within the set, reusing a kept screen when there
    // is one and building a new one otherwise. In the Colis set, going from Enregistrer to Envois
    // and back returns the same form, while Envois is built again at each visit.
    void select(int index) {
        QWidget *leaving = currentWidget();
        if (leaving && leaving == m_kept.value(index)) return;
        const QWidget *focused = QApplication::focusWidget();
        // Noted before the switch, because hiding the old screen takes the focus out of it. The
        // last step gives the focus to the new screen if the old one had it.
        const bool hadFocus =
            leaving && focused && (focused == leaving || leaving->isAncestorOf(focused));
        const NavConfig &config = configFor(m_set, m_arrivages).at(index);
        // The QPointer turns null if its screen has been destroyed, and the screen is then built
        // again.
        QWidget *next = m_kept.value(index);
        if (!next) {
            next = config.screen();
            addWidget(next);
            if (config.kept) m_kept.insert(index, next);
        }
        setCurrentWidget(next);
        setFocusProxy(next);
        // Comes after setCurrentWidget, so the new screen is in place before the old one is taken
        // out. A kept screen stays in the stack, hidden.
        if (leaving && !m_kept.values().contains(leaving)) {
            // Unparented at once: the screen is no longer mounted for its awaited calls.
            removeWidget(leaving);
            leaving->hide();
            leaving->setParent(nullptr);
            // Deletion waits for the event loop: the change of tab may have started in a handler
            // of the old screen, which must still be able to return.
            leaving->deleteLater();
        }
        if (hadFocus) next->setFocus();
    }

private:
    MasterScreen::TabSet m_set;
    bool m_arrivages;
    // Kept screens by tab position. The positions hold for this host's set and flag, and the
    // screens last no longer than the host.
    QHash<int, QPointer<QWidget>> m_kept;
};

MasterScreen::MasterScreen(QWidget *parent) : QWidget(parent), m_nav(new NavigationBar) {
    setObjectName(QStringLiteral("MasterScreen"));
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("#MasterScreen { background: white; }"));
    auto *layout = new QBoxLayout(QBoxLayout::TopToBottom, this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Stays hidden until updateNavigation finds tabs to show.
    m_nav->hide();
    connect(m_nav, &NavigationBar::tabSelected, this, &MasterScreen::selectTab);
    // While the tabs are on top: Ctrl+F to the list's search, F1 for the shortcuts.
    auto *find = new QShortcut(QKeySequence::Find, this);
    find->setContext(Qt::WidgetWithChildrenShortcut);
    connect(find, &QShortcut::activated, this, &MasterScreen::focusSearch);
    auto *form = new QShortcut(QKeySequence::New, this);
    form->setContext(Qt::WidgetWithChildrenShortcut);
    connect(form, &QShortcut::activated, this, &MasterScreen::openForm);
    auto *help = new QShortcut(QKeySequence(Qt::Key_F1), this);
    help->setContext(Qt::WidgetWithChildrenShortcut);
    connect(help, &QShortcut::activated, this, [this] { showShortcuts(); });
    // This builder both describes the content and records the state the other methods read, so
    // each path through it has to assign m_view before returning.
    m_page = new AsyncPage([this] {
        AsyncPage::Page p;
        const UserNotifier::Value &v = userProvider().value();
        // Cleared first, so that tabLabels is empty in the states without tabs.
        m_set = TabSet::None;
        if (v.isLoading()) {
            m_view = View::Loading;
            return p;
        }
        if (v.hasError()) {
            m_view = View::Error;
            p.kind = AsyncPage::Kind::Error;
            p.key = v.errorText();
            p.errorText = QStringLiteral("Erreur : ") + v.errorText();
            // A reload goes through the shared holder; this screen learns of the result by the
            // watch set below.
            p.reload = []() -> QCoro::Task<void> { co_await userProvider().fetchUser(); };
            return p;
        }
        p.kind = AsyncPage::Kind::Content;
        p.scrolls = false;
        // Read once loading and error are ruled out. Data with no user in it is not an error: it
        // leads to the expired view, which offers a new sign-in.
        const std::optional<User> &user = *v.value();
        if (!user) {
            m_view = View::Expired;
            p.key = QStringLiteral("expired");
            p.build = [this] { return buildExpiredView(); };
            return p;
        }
        m_view = View::Tabs;
        const auto &rv = userRightsProvider().value();
        // While the rights holder has no data, the rights are worked out from the user, so the
        // tabs need not wait for it.
        const RightsMap rights = rv.hasData() ? *rv.value() : RightsMap::forUser(user);
        // The parcel right is tested first: a user with both rights gets the Colis tabs, and one
        // with neither gets Tous.
        if (rights[QStringLiteral("isAgentColis")]) m_set = TabSet::Colis;
        else if (rights[QStringLiteral("isAgentVoyage")]) m_set = TabSet::Ticket;
        else m_set = TabSet::Tous;
        m_arrivages = receivesParcels(user);
        // The position carries over to the new set, within its tabs.
        const int count = int(configFor(m_set, m_arrivages).size());
        // Going from Compte at position 4 of the five Colis tabs to the four Ticket tabs gives 3,
        // which is Compte again. The set is not None here, so there are at least four tabs and the
        // upper bound stays valid.
        m_index = qBound(0, m_index, count - 1);
        // One content per set: a change of tab is the host's, so kept screens stay.
        p.key = QStringLiteral("tabs/%1/%2").arg(int(m_set)).arg(int(m_arrivages));
        const TabSet set = m_set;
        const bool arrivages = m_arrivages;
        // The set and flag are copied into the builder, while m_index is read when it runs: the
        // host opens on the position of that moment.
        p.build = [this, set, arrivages] {
            m_host = new TabHost(set, arrivages, m_index);
            return m_host.data();
        };
        return p;
    });
    connect(m_page, &AsyncPage::refreshed, this, &MasterScreen::updateNavigation);
    m_page->watch(&userProvider(), &Holder::changed);
    // The rights can change apart from the user; watching both holders lets the tab set follow
    // either.
    m_page->watch(&userRightsProvider(), &Holder::changed);
    layout->addWidget(m_page, 1);
    layout->addWidget(m_nav);
    updateNavigation();
}

QStringList MasterScreen::tabLabels() const {
    QStringList out;
    for (const NavConfig &c : configFor(m_set, m_arrivages)) out << c.label;
    return out;
}

// The tab's own screen while tabs are shown, otherwise the view of the page. m_host clears itself
// when the host is destroyed, hence the second test.
QWidget *MasterScreen::body() const {
    if (m_view == View::Tabs && m_host) return m_host->currentWidget();
    return m_page->view();
}

bool MasterScreen::focusSearch() {
    QWidget *tab = body();
    if (!tab) return false;
    // The search covers nested children too, and the first visible match is taken; hidden ones are
    // passed over.
    for (auto *field : tab->findChildren<FormField *>(QStringLiteral("searchField"))) {
        if (!field->isVisible()) continue;
        field->edit()->setFocus(Qt::ShortcutFocusReason);
        // The old text is selected, so typing replaces it.
        field->edit()->selectAll();
        return true;
    }
    return false;
}

// Takes the form to be the first kept tab, which is position 0 in both Colis and Ticket; Tous has
// none. Marking another tab as kept therefore also makes it a candidate for Ctrl+N.
bool MasterScreen::openForm() {
    if (m_view != View::Tabs) return false;
    const QList<NavConfig> &tabs = configFor(m_set, m_arrivages);
    for (int i = 0; i < tabs.size(); ++i) {
        if (!tabs[i].kept) continue;
        selectTab(i);
        // Needed even when that tab is already current, a case where selectTab returns without
        // doing anything.
        if (QWidget *screen = body()) screen->setFocus(Qt::ShortcutFocusReason);
        return true;
    }
    return false;
}

QCoro::Task<void> MasterScreen::showShortcuts() {
    const QList<QPair<QString, QString>> rows{
        {QStringLiteral("Ctrl+1, Ctrl+2…"), QStringLiteral("Aller à l'onglet")},
        {QStringLiteral("Ctrl+Tab, Ctrl+Maj+Tab"), QStringLiteral("Onglet suivant, précédent")},
        {QStringLiteral("Ctrl+N"), QStringLiteral("Nouvel envoi, nouveau ticket")},
        {QStringLiteral("Ctrl+F"), QStringLiteral("Rechercher dans la liste")},
        {QStringLiteral("Ctrl+P"), QStringLiteral("Imprimer le reçu affiché")},
        {QStringLiteral("F5"), QStringLiteral("Recharger")},
        {QStringLiteral("Entrée"), QStringLiteral("Valider, ouvrir la ligne choisie")},
        {QStringLiteral("Espace"), QStringLiteral("Envoyer ou reporter la ligne choisie")},
        {QStringLiteral("Échap"), QStringLiteral("Revenir, fermer la fenêtre")},
        {QStringLiteral("F1"), QStringLiteral("Raccourcis clavier")},
    };
    auto *panel = new QWidget;
    panel->setObjectName(QStringLiteral("shortcutsSheet"));
    auto *grid = new QGridLayout(panel);
    grid->setContentsMargins(24, 4, 24, 24);
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(10);
    auto *title = new QLabel(QStringLiteral("Raccourcis clavier"));
    title->setStyleSheet(QStringLiteral("color: %1; font-size: %2px; font-weight: bold;")
                             .arg(palette::text.name())
                             .arg(theme::type::headline));
    grid->addWidget(title, 0, 0, 1, 2);
    for (int i = 0; i < rows.size(); ++i) {
        auto *keys = new QLabel(rows[i].first);
        keys->setStyleSheet(QStringLiteral("font-weight: 600; color: %1;").arg(palette::text.name()));
        // Row 0 holds the title, so the first pair goes to row 1.
        grid->addWidget(keys, i + 1, 0);
        auto *what = new QLabel(rows[i].second);
        what->setWordWrap(true);
        grid->addWidget(what, i + 1, 1);
    }
    grid->setColumnStretch(1, 1);
    SheetOptions opt;
    opt.title = QStringLiteral("Raccourcis clavier");
    co_await showBottomSheet(this, readableColumn(panel), opt);
}

void MasterScreen::resizeEvent(QResizeEvent *e) {
    QWidget::resizeEvent(e);
    // Wide windows: the bar becomes a rail on the left (the page stays first in the box).
    const bool rail = width() >= theme::desktopWidth;
    // The layout is touched just when the width crosses the limit, not at each step of a resize.
    if (rail == m_nav->isRail()) return;
    m_nav->setRail(rail);
    // The cast relies on the constructor having installed a QBoxLayout; another kind of layout
    // there would break it.
    static_cast<QBoxLayout *>(layout())->setDirection(rail ? QBoxLayout::RightToLeft
                                                           : QBoxLayout::TopToBottom);
}

// Does nothing outside the tabs or for the current tab. The index is stored before the bar is
// refreshed, since updateNavigation reads it; a signal from the bar naming that same tab then
// stops at the first test. The index must lie within the current set.
void MasterScreen::selectTab(int index) {
    if (m_view != View::Tabs || index == m_index) return;
    m_index = index;
    if (m_host) m_host->select(index);
    updateNavigation();
}

void MasterScreen::updateNavigation() {
    if (m_view != View::Tabs) {
        m_nav->hide();
        return;
    }
    QList<NavItem> items;
    const QList<NavConfig> &tabs = configFor(m_set, m_arrivages);
    for (const NavConfig &c : tabs) items.append({c.icon, c.selectedIcon, c.label});
    m_nav->setItems(items);
    // Follows setItems, since the tips go on the tabs of the new list. Shortcuts count from 1: in
    // Colis, the tab at index 0 reads "Enregistrer (Ctrl+1, Ctrl+N)".
    for (int i = 0; i < tabs.size(); ++i)
        if (tabs[i].kept)
            m_nav->tab(i)->setToolTip(
                QStringLiteral("%1 (Ctrl+%2, Ctrl+N)").arg(tabs[i].label).arg(i + 1));
    m_nav->setCurrentIndex(m_index);
    m_nav->show();
}

QWidget *MasterScreen::buildExpiredView() {
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("expiredView"));
    page->setAttribute(Qt::WA_StyledBackground, true);
    page->setStyleSheet(QStringLiteral("#expiredView { background: %1; }").arg(palette::grey100.name()));
    auto *outer = new QVBoxLayout(page);
    outer->addStretch();
    // The same column as the sign-in page, so the button is as wide as its button.
    auto *column = new QWidget;
    column->setMaximumWidth(440);
    column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *col = new QVBoxLayout(column);
    col->setContentsMargins(24, 0, 24, 0);
    col->setSpacing(14);
    col->addWidget(icons::label(QStringLiteral("account_circle"), 96, QColor(0xBD, 0xBD, 0xBD)), 0,
                   Qt::AlignHCenter);
    auto *title = new QLabel(QStringLiteral("Session expirée"));
    title->setObjectName(QStringLiteral("expiredTitle"));
    QFont f = title->font();
    f.setPixelSize(22);
    f.setBold(true);
    title->setFont(f);
    title->setAlignment(Qt::AlignCenter);
    col->addWidget(title);
    auto *text = new QLabel(QStringLiteral("Votre session a expiré. Veuillez vous reconnecter."));
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignCenter);
    text->setStyleSheet(QStringLiteral("color: #616161; font-size: 15px;"));
    col->addWidget(text);
    col->addSpacing(8);
    auto *button = buttons::filled(QStringLiteral("Se reconnecter"), QStringLiteral("logout"), palette::blue);
    button->setObjectName(QStringLiteral("reconnectButton"));
    connect(button, &QPushButton::clicked, this, [this] { _reconnect(); });
    col->addWidget(button);
    outer->addWidget(column, 0, Qt::AlignHCenter);
    outer->addStretch();
    return page;
}

// The logout is awaited before the sign-in screen is created, so the old session is given up
// first. This screen may be gone after the wait, so the mounted check comes before the stack is
// looked up and used.
QCoro::Task<void> MasterScreen::_reconnect() {
    QPointer<MasterScreen> self(this);
    co_await userProvider().logoutUser();
    if (!ScreenStack::isMounted(self)) co_return;
    ScreenStack::of(this)->replaceAll(new LoginScreen);
}
