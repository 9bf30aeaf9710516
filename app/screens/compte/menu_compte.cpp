/*
 * Builds the account tab: a bar with a sign-out button, a header with a round logo and the user's
 * name, the way to the account screen, and rows that open other screens. The header and the till
 * rows both read userProvider() and are rebuilt on its changed signal, while the rest is laid out
 * once in the constructor. A header with a company logo starts a download that fills the circle
 * later. Both sign-out controls lead through the confirmation dialog to the backend call, and then
 * to the login screen. The work after each co_await first checks that the widgets it needs still
 * exist.
 */
#include "screens/compte/menu_compte.h"

#include "models/user.h"
#include "platform/widgets/app_bar.h"
#include "platform/widgets/async_page.h"
#include "platform/widgets/buttons.h"
#include "platform/widgets/dialogs.h"
#include "platform/widgets/icons.h"
#include "platform/widgets/screen_stack.h"
#include "providers/user_provider.h"
#include "screens/caisse/caisses_agence.h"
#include "screens/caisse/ma_caisse.h"
#include "screens/compte/compte.h"
#include "screens/constants.h"
#include "screens/journal/journal.h"
#include "screens/login.h"
#include "services/auth_service.h"
#include "services/logo_service.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Side of the round avatar in logical pixels; the pixmaps are drawn at twice this size, 240 by
// 240, for sharp display on dense screens.
const int kAvatar = 120;

// Paints in real pixels and sets the ratio of 2 only at the end, so the coordinates here run to
// 240 while the label sees a 120 pixmap. The clip path keeps both the background and the picture
// inside the circle. A null src gives a plain disc of the background colour, which serves as the
// placeholder.
QPixmap circular(const QPixmap &src, const QColor &background) {
    QPixmap out(kAvatar * 2, kAvatar * 2);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addEllipse(QRectF(0, 0, out.width(), out.height()));
    p.setClipPath(clip);
    p.fillRect(out.rect(), background);
    if (!src.isNull()) {
        // Scaled to fit inside the circle.
        const QSize s = src.size().scaled(out.size(), Qt::KeepAspectRatio);
        // The spare room is split evenly on both sides. A 400 by 200 logo is scaled to 240 by 120
        // and drawn at (0, 60), with the background showing above and below it.
        p.drawPixmap(QRect(QPoint((out.width() - s.width()) / 2, (out.height() - s.height()) / 2), s), src);
    }
    // The painter must be done with the pixmap before its ratio is changed.
    p.end();
    out.setDevicePixelRatio(2);
    return out;
}

// The agency's tills and its log are shown to its managers and administrators,
// whatever their service, as the backend allows them.
bool managesAgency(const User &user) {
    // The match is exact and case-sensitive; a user without a role matches neither word and gets
    // only the personal till.
    return user.role == QStringLiteral("manager") || user.role == QStringLiteral("admin");
}

// A row with an icon and a label that runs a callback. It is a plain QWidget, so mouse, keyboard
// and focus ring are handled by hand below. An empty callback gives a row that shows but does
// nothing.
class MenuEntry : public QWidget {
public:
    MenuEntry(const QString &icon, const QColor &iconColor, const QString &label, std::function<void()> action)
        : m_action(std::move(action)) {
        setObjectName(QStringLiteral("menuEntry"));
        setProperty("label", label);
        setCursor(Qt::PointingHandCursor);
        // Rows without an action stay out of the Tab order, so the focus ring never lands on one
        // that cannot be opened.
        if (m_action) setFocusPolicy(Qt::StrongFocus);
        auto *h = new QHBoxLayout(this);
        h->setContentsMargins(16, 12, 16, 12);
        h->setSpacing(16);
        h->addWidget(icons::label(icon, 24, iconColor));
        auto *l = new QLabel(label);
        l->setStyleSheet(QStringLiteral("color: #212121; font-size: 15px;"));
        h->addWidget(l, 1);
    }

protected:
    void mouseReleaseEvent(QMouseEvent *e) override {
        // Acts on release and only inside the row, so a press can be cancelled by dragging off it
        // before letting go.
        if (rect().contains(e->position().toPoint()) && m_action) m_action();
    }
    // Reached with Tab and opened with Enter or Space, as a button would be.
    void keyPressEvent(QKeyEvent *e) override {
        const int key = e->key();
        if (m_action && (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space)) {
            m_action();
            return;
        }
        // Other keys, and all keys on a row without an action, go to the base class, which lets
        // them travel on to the parent.
        QWidget::keyPressEvent(e);
    }
    void paintEvent(QPaintEvent *e) override {
        QWidget::paintEvent(e);
        if (!hasFocus()) return;
        QPainter p(this);
        p.setPen(QPen(palette::blue, 2));
        // The pen is 2 wide and centred on its path; the inset of 1 keeps the whole stroke inside
        // the widget instead of losing its outer half at the edge.
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
    }

private:
    std::function<void()> m_action;
};

} // namespace

// Assembles the page from top to bottom. The parts that depend on the user are given as lambdas,
// which run again when the user holder changes; the other widgets are made once.
MenuCompteScreen::MenuCompteScreen(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("MenuCompteScreen"));
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("#MenuCompteScreen { background: white; }"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    AppBar::Style style;
    style.foreground = palette::orange;
    auto *bar = new AppBar(QStringLiteral("Compte"), false, style);
    QToolButton *logout = bar->addAction(QStringLiteral("logout"), palette::orange, QStringLiteral("Déconnexion"));
    logout->setObjectName(QStringLiteral("appBarLogout"));
    // The returned task is dropped on purpose of the click: the coroutine runs on by itself and
    // guards its own use of the screen.
    connect(logout, &QToolButton::clicked, this, [this] { _confirmLogout(); });
    outer->addWidget(bar);

    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("menuPage"));
    page->setStyleSheet(QStringLiteral("#menuPage { background: white; }"));
    scroll->setWidget(page);
    outer->addWidget(scroll, 1);
    auto *col = new QVBoxLayout(page);
    col->setContentsMargins(16, 16, 16, 16);
    col->setSpacing(8);

    // The header follows the user holder; loading and error show nothing.
    m_header = new AsyncPage([this] {
        AsyncPage::Page p;
        p.kind = AsyncPage::Kind::Content;
        p.scrolls = false;
        const UserNotifier::Value &v = userProvider().value();
        if (!v.hasData()) {
            p.key = QStringLiteral("none");
            p.build = [] { return new QWidget; };
            return p;
        }
        // Having data does not mean someone is signed in: the value is itself optional. Without a
        // user the header is still built, with an empty name and the application's logo.
        const std::optional<User> user = *v.value();
        std::optional<QString> logo;
        if (user && user->agence && user->agence->societe) logo = user->agence->societe->logo;
        const QString name = user && user->fullName ? *user->fullName : QString();
        // The key holds all that the header shows. The last part tells a missing logo from an
        // empty one: "Awa" with "a.png" gives "user/Awa/a.png/1", and without a logo
        // "user/Awa//0".
        p.key = QStringLiteral("user/%1/%2/%3").arg(name, logo.value_or(QString())).arg(logo.has_value());
        // Name and logo are captured by value, since the locals are gone by the time the page
        // calls build.
        p.build = [this, name, logo] { return buildHeader(name, logo); };
        return p;
    });
    // Ties the header to the user holder, so a sign-in, a sign-out or a changed profile is picked
    // up without leaving the tab.
    m_header->watch(&userProvider(), &Holder::changed);
    col->addWidget(m_header);

    auto *info = buttons::filled(QStringLiteral("Mes informations"), QStringLiteral("person"),
                                 QColor(0xC5, 0xE1, 0xA5), palette::black);
    info->setObjectName(QStringLiteral("infoButton"));
    connect(info, &QPushButton::clicked, this, [this] {
        if (ScreenStack *stack = ScreenStack::of(this)) stack->push(new CompteScreen);
    });
    col->addWidget(info);
    col->addSpacing(8);

    // The till entries follow the user: the agency's tills and the log are for its managers.
    auto *tills = new QWidget;
    tills->setObjectName(QStringLiteral("tillEntries"));
    auto *tillCol = new QVBoxLayout(tills);
    tillCol->setContentsMargins(0, 0, 0, 0);
    tillCol->setSpacing(8); // as the entries below
    col->addWidget(tills);
    // Empties the block and fills it again from the current user. Without a user it stays empty,
    // without even its title, so the rows of a former user do not linger.
    auto fillTills = [this, tills, tillCol] {
        while (QLayoutItem *item = tillCol->takeAt(0)) {
            // Taking an item out of the layout hands over the item only; the widget it holds has
            // to be deleted separately, and before the item that leads to it.
            delete item->widget();
            delete item;
        }
        const UserNotifier::Value &v = userProvider().value();
        const std::optional<User> user = v.hasData() ? *v.value() : std::nullopt;
        if (!user) return;
        tillCol->addWidget(buildSectionTitle(QStringLiteral("Caisse")));
        // Turns a screen factory into a row's action. The stack is looked up and the screen
        // created at the click, so nothing is built for rows that are never opened, and without a
        // stack no screen is made at all.
        auto push = [this](auto make) {
            return [this, make] {
                if (ScreenStack *stack = ScreenStack::of(this)) stack->push(make());
            };
        };
        tillCol->addWidget(new MenuEntry(QStringLiteral("point_of_sale"), palette::orange, QStringLiteral("Ma caisse"),
                                         push([] { return new MaCaisseScreen; })));
        if (managesAgency(*user)) {
            tillCol->addWidget(new MenuEntry(QStringLiteral("store"), palette::grey800,
                                             QStringLiteral("Caisses de l'agence"),
                                             push([] { return new CaissesAgenceScreen; })));
            tillCol->addWidget(new MenuEntry(QStringLiteral("receipt_long"), palette::grey800, QStringLiteral("Journal"),
                                             push([] { return new JournalScreen; })));
        }
        tills->updateGeometry();
    };
    // The first fill is done by hand, as the signal only tells of later changes.
    fillTills();
    // With tills as the context object, the connection ends when that widget is destroyed, so the
    // lambda cannot run on a deleted layout.
    connect(&userProvider(), &Holder::changed, tills, fillTills);

    col->addWidget(buildSectionTitle(QStringLiteral("Employés & Voyages")));
    // Not available yet in the application: tapping them changes nothing.
    col->addWidget(new MenuEntry(QStringLiteral("people"), palette::grey800, QStringLiteral("Voyageurs/Convoyeurs"), {}));
    col->addWidget(new MenuEntry(QStringLiteral("tire_repair"), palette::grey800, QStringLiteral("Voyages"), {}));
    auto *divider = new QWidget;
    divider->setFixedHeight(1);
    divider->setAttribute(Qt::WA_StyledBackground, true);
    divider->setStyleSheet(QStringLiteral("background: #E0E0E0;"));
    col->addWidget(divider);
    col->addWidget(buildSectionTitle(QStringLiteral("App")));
    col->addWidget(new MenuEntry(QStringLiteral("logout"), palette::orange, QStringLiteral("Déconnexion"),
                                 [this] { _confirmLogout(); }));
    col->addStretch();

}

// Returns a new header without a parent, to be adopted by the page. The avatar gets a picture at
// once, either the application's logo or a grey disc, and a company logo replaces the disc when it
// arrives.
QWidget *MenuCompteScreen::buildHeader(const QString &fullName, const std::optional<QString> &logo) {
    auto *header = new QWidget;
    header->setObjectName(QStringLiteral("menuHeader"));
    auto *col = new QVBoxLayout(header);
    col->setContentsMargins(0, 0, 0, 8);
    col->setSpacing(10);
    auto *avatar = new QLabel;
    avatar->setObjectName(QStringLiteral("avatar"));
    avatar->setFixedSize(kAvatar, kAvatar);
    col->addWidget(avatar, 0, Qt::AlignHCenter);
    if (logo) {
        avatar->setProperty("source", QStringLiteral("company"));
        avatar->setPixmap(circular(QPixmap(), palette::grey100));
        // Not awaited: the header is returned and shown while the logo is still being fetched. The
        // label keeps its fixed size, so nothing moves when the picture comes.
        loadLogo(*logo, avatar);
    } else {
        avatar->setProperty("source", QStringLiteral("app"));
        avatar->setPixmap(circular(appLogo(kAvatar), palette::grey100));
    }
    auto *name = new QLabel(fullName);
    name->setObjectName(QStringLiteral("menuName"));
    name->setAlignment(Qt::AlignCenter);
    name->setStyleSheet(QStringLiteral("color: #212121; font-size: 18px; font-weight: 700;"));
    col->addWidget(name);
    return header;
}

// The path is taken by value because the coroutine outlives the call; a reference could point to a
// string freed during the download.
QCoro::Task<void> MenuCompteScreen::loadLogo(QString path, QLabel *target) {
    QPointer<QLabel> guard(target);
    QPointer<MenuCompteScreen> self(this);
    const std::optional<QByteArray> bytes = co_await fetchLogo(path);
    // A change of user may replace the header, and the screen may close, during the download. In
    // either case the result is dropped and logoFinished is not emitted.
    if (!guard || !self) co_return;
    QPixmap pm;
    // A logo that cannot be loaded leaves the circle empty.
    if (bytes && pm.loadFromData(*bytes)) {
        guard->setPixmap(circular(pm, palette::white));
        // Set here alone and never cleared, so it tells that some logo was shown during the life
        // of this screen, not that the present header has one.
        m_logoLoaded = true;
    }
    // Emitted after a success and after a failure; logoLoaded() tells them apart, so the flag has
    // to be set before this line.
    emit logoFinished();
}

// Asks first and signs out only on an explicit yes. The bar button and the last row both come
// here.
QCoro::Task<void> MenuCompteScreen::_confirmLogout() {
    QPointer<MenuCompteScreen> self(this);
    DialogParams params;
    params.title = QStringLiteral("Se déconnecter");
    params.text = QStringLiteral("Voulez-vous vraiment vous déconnecter de votre compte ??");
    params.centered = true;
    params.background = palette::white;
    params.buttons = {{QStringLiteral("Non"), QStringLiteral("non"), palette::grey600},
                    {QStringLiteral("Oui"), QStringLiteral("oui"), palette::orange}};
    const auto answer = co_await showChoiceDialog(this, params);
    // Only the value "oui" goes on. The screen may also have left the stack while the dialog was
    // open, in which case there is nothing left to act for.
    if (answer != QStringLiteral("oui") || !ScreenStack::isMounted(self)) co_return;
    co_await _logoutUser();
}

// Signs out at the backend first. On success, or when the backend says the session is already
// void, the user holder is told and the login screen replaces the whole stack. After another error
// the user stays here, still signed in, and can try again.
QCoro::Task<void> MenuCompteScreen::_logoutUser() {
    QPointer<MenuCompteScreen> self(this);
    const ApiResponse r = co_await logoutUser();
    if (!ScreenStack::isMounted(self)) co_return;
    // Looked up while the screen is still mounted and held in a guarded pointer, so it can be
    // tested again after later steps.
    QPointer<ScreenStack> stack = ScreenStack::of(this);
    if (r.ok()) {
        // The bar takes this screen as its context, so it is shown before replaceAll removes the
        // screen.
        showSimpleSnackBar(this, r.message.value_or(QStringLiteral("Vous êtes déconnecté.")), palette::black,
                           palette::green);
        userProvider().logoutUser();
        if (stack) stack->replaceAll(new LoginScreen);
        co_return;
    }
    showSimpleSnackBar(this, *r.error, palette::red, palette::black);
    // The backend's text for a refused token: the session is over anyway.
    if (*r.error == QLatin1String("Unauthenticated.")) {
        // Waits for the holder to finish before changing screens; the stack may vanish meanwhile,
        // hence the test that follows.
        co_await userProvider().logoutUser();
        if (stack) stack->replaceAll(new LoginScreen);
    }
}
