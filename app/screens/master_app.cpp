#include "screens/master_app.h"

#include "platform/widgets/buttons.h"
#include "platform/widgets/icons.h"
#include "platform/widgets/nav_bar.h"
#include "platform/widgets/progress.h"
#include "platform/widgets/screen_stack.h"
#include "providers/user_provider.h"
#include "providers/user_rights_provider.h"
#include "screens/compte/compte.h"
#include "screens/compte/menu_compte.h"
#include "screens/constants.h"
#include "screens/login.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <functional>

namespace {

struct NavConfig {
    QString icon;
    QString selectedIcon;
    QString label;
    std::function<QWidget *()> screen;
};

// Stands in for a tab whose screen is not part of the application yet.
QWidget *labelOnly(const QString &label) {
    auto *w = new QWidget;
    w->setObjectName(QStringLiteral("tabPlaceholder"));
    w->setAttribute(Qt::WA_StyledBackground, true);
    w->setStyleSheet(QStringLiteral("#tabPlaceholder { background: white; }"));
    auto *col = new QVBoxLayout(w);
    auto *l = new QLabel(label);
    QFont f = l->font();
    f.setPixelSize(22);
    f.setWeight(QFont::DemiBold);
    l->setFont(f);
    l->setAlignment(Qt::AlignCenter);
    l->setStyleSheet(QStringLiteral("color: #757575;"));
    col->addWidget(l);
    return w;
}

const NavConfig kEnregistrer{QStringLiteral("add_box"), QStringLiteral("add_box"), QStringLiteral("Enregistrer"),
                             [] { return labelOnly(QStringLiteral("Enregistrer")); }};
const NavConfig kEnvois{QStringLiteral("inventory_2"), QStringLiteral("inventory_2"), QStringLiteral("Envois"),
                        [] { return labelOnly(QStringLiteral("Envois")); }};
const NavConfig kStats{QStringLiteral("insert_chart_outlined"), QStringLiteral("insert_chart"),
                       QStringLiteral("Stats"), [] { return labelOnly(QStringLiteral("Stats")); }};
const NavConfig kTicket{QStringLiteral("confirmation_number"), QStringLiteral("confirmation_number"),
                        QStringLiteral("Ticket"), [] { return labelOnly(QStringLiteral("Ticket")); }};
const NavConfig kTickets{QStringLiteral("format_list_bulleted"), QStringLiteral("list"),
                         QStringLiteral("Tickets"), [] { return labelOnly(QStringLiteral("Tickets")); }};
const NavConfig kCompte{QStringLiteral("person_outline"), QStringLiteral("account_circle"),
                        QStringLiteral("Compte"), [] { return new CompteScreen; }};
const NavConfig kMenuCompte{QStringLiteral("person_outline"), QStringLiteral("account_circle"),
                            QStringLiteral("Compte"), [] { return new MenuCompteScreen; }};

const QList<NavConfig> &configFor(MasterScreen::TabSet set) {
    static const QList<NavConfig> configColis{kEnregistrer, kEnvois, kStats, kCompte};
    static const QList<NavConfig> configTicket{kTicket, kTickets, kStats, kCompte};
    static const QList<NavConfig> configTous{kEnvois, kTickets, kStats, kMenuCompte};
    static const QList<NavConfig> empty;
    switch (set) {
    case MasterScreen::TabSet::Colis:
        return configColis;
    case MasterScreen::TabSet::Ticket:
        return configTicket;
    case MasterScreen::TabSet::Tous:
        return configTous;
    case MasterScreen::TabSet::None:
        break;
    }
    return empty;
}

QWidget *centred(QWidget *child, const QString &name) {
    auto *w = new QWidget;
    w->setObjectName(name);
    auto *col = new QVBoxLayout(w);
    col->addStretch();
    col->addWidget(child, 0, Qt::AlignCenter);
    col->addStretch();
    return w;
}

} // namespace

MasterScreen::MasterScreen(QWidget *parent) : QWidget(parent), m_layout(new QVBoxLayout(this)), m_nav(new NavigationBar) {
    setObjectName(QStringLiteral("MasterScreen"));
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("#MasterScreen { background: white; }"));
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_layout->addWidget(m_nav);
    m_nav->hide();
    connect(m_nav, &NavigationBar::tabSelected, this, &MasterScreen::selectTab);
    connect(&userProvider(), &Holder::changed, this, &MasterScreen::scheduleRebuild);
    connect(&userRightsProvider(), &Holder::changed, this, &MasterScreen::scheduleRebuild);
    rebuild();
}

QStringList MasterScreen::tabLabels() const {
    QStringList out;
    for (const NavConfig &c : configFor(m_set)) out << c.label;
    return out;
}

void MasterScreen::scheduleRebuild() {
    // Publications arrive in bursts (user, then rights); one rebuild per burst, and
    // never in the middle of a tab screen's own handler.
    if (m_rebuildQueued) return;
    m_rebuildQueued = true;
    QMetaObject::invokeMethod(this, [this] {
        m_rebuildQueued = false;
        rebuild();
    }, Qt::QueuedConnection);
}

void MasterScreen::selectTab(int index) {
    if (m_view != View::Tabs || index == m_index) return;
    m_index = index;
    m_built = false;
    rebuild();
}

void MasterScreen::rebuild() {
    const UserNotifier::Value &v = userProvider().value();
    View view = View::Loading;
    TabSet set = TabSet::None;
    QString error;
    if (v.hasError()) {
        view = View::Error;
        error = v.errorText();
    } else if (v.hasData()) {
        const std::optional<User> &user = *v.value();
        if (!user) {
            view = View::Expired;
        } else {
            view = View::Tabs;
            const auto &rv = userRightsProvider().value();
            const RightsMap rights = rv.hasData() ? *rv.value() : RightsMap::forUser(user);
            if (rights[QStringLiteral("isAgentColis")]) set = TabSet::Colis;
            else if (rights[QStringLiteral("isAgentVoyage")]) set = TabSet::Ticket;
            else set = TabSet::Tous;
        }
    }
    if (m_built && view == m_view && set == m_set && error == m_errorShown) return;
    // Every set has four tabs, so the position carries over to the new set.
    const int count = int(configFor(set).size());
    m_index = count > 0 ? qBound(0, m_index, count - 1) : m_index;
    m_view = view;
    m_set = set;
    m_errorShown = error;
    m_built = true;

    if (m_body) {
        m_layout->removeWidget(m_body);
        m_body->hide();
        m_body->setParent(nullptr);
        m_body->deleteLater();
    }
    switch (view) {
    case View::Loading:
        m_body = centred(new ProgressIndicator(40, palette::blue), QStringLiteral("loadingView"));
        break;
    case View::Error: {
        auto *l = new QLabel(QStringLiteral("Erreur : ") + error);
        l->setObjectName(QStringLiteral("errorText"));
        l->setWordWrap(true);
        l->setAlignment(Qt::AlignCenter);
        m_body = centred(l, QStringLiteral("errorView"));
        break;
    }
    case View::Expired:
        m_body = buildExpiredView();
        break;
    case View::Tabs:
        m_body = configFor(set)[m_index].screen();
        break;
    }
    m_layout->insertWidget(0, m_body, 1);
    if (view == View::Tabs) {
        QList<NavItem> items;
        for (const NavConfig &c : configFor(set)) items.append({c.icon, c.selectedIcon, c.label});
        m_nav->setItems(items);
        m_nav->setCurrentIndex(m_index);
        m_nav->show();
    } else {
        m_nav->hide();
    }
}

QWidget *MasterScreen::buildExpiredView() {
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("expiredView"));
    page->setAttribute(Qt::WA_StyledBackground, true);
    page->setStyleSheet(QStringLiteral("#expiredView { background: %1; }").arg(palette::grey100.name()));
    auto *outer = new QVBoxLayout(page);
    outer->addStretch();
    auto *column = new QWidget;
    column->setMaximumWidth(420);
    auto *col = new QVBoxLayout(column);
    col->setContentsMargins(32, 0, 32, 0);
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

QCoro::Task<void> MasterScreen::_reconnect() {
    QPointer<MasterScreen> self(this);
    co_await userProvider().logoutUser();
    if (!ScreenStack::isMounted(self)) co_return;
    ScreenStack::of(this)->replaceAll(new LoginScreen);
}
