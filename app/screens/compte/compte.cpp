/*
 * Shows one of four views, loading, error, no user or account, according to what the user provider
 * holds. The AsyncPage callback picks the view and returns a description with a build function,
 * and the page watches the provider so that the view can follow its changes. The account view is a
 * column of cards under a header that is placed by hand and moved with the scroll bar. Signing out
 * clears the provider and then replaces the screen stack with the login screen. The action
 * coroutines hold QPointers, since a dialog, a request or the provider's own change may take the
 * screen down while they wait.
 */
#include "screens/compte/compte.h"

#include "models/user.h"
#include "platform/widgets/async_page.h"
#include "platform/widgets/buttons.h"
#include "platform/widgets/card.h"
#include "platform/widgets/dialogs.h"
#include "platform/widgets/icons.h"
#include "platform/widgets/progress.h"
#include "platform/widgets/pull_to_refresh.h"
#include "platform/widgets/screen_stack.h"
#include "providers/user_provider.h"
#include "screens/caisse/ma_caisse.h"
#include "screens/compte/change_password.h"
#include "screens/compte/compte_parts.h"
#include "screens/constants.h"
#include "screens/login.h"
#include "services/auth_service.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPointer>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

using namespace compte;

CompteScreen::CompteScreen(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("CompteScreen"));
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("#CompteScreen { background: %1; }").arg(palette::grey100.name()));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_page = new AsyncPage([this] {
        AsyncPage::Page p;
        const UserNotifier::Value &v = userProvider().value();
        // Captures nothing on purpose: the captures of a coroutine lambda live in the lambda
        // object, not in the coroutine's frame, and may be gone after the first suspension.
        auto reload = []() -> QCoro::Task<void> { co_await userProvider().fetchUser(); };
        // The account content reaches the page's scroll area: built once the page exists.
        if (v.isLoading() || !m_page) {
            // The default Page goes back as it is, with neither reload nor build. m_page starts as
            // nullptr in the class, so the test above also holds if the callback runs from inside
            // the AsyncPage constructor.
            m_view = View::Loading;
            return p;
        }
        p.reload = reload;
        if (v.hasError()) {
            m_view = View::Error;
            p.kind = AsyncPage::Kind::Error;
            // The error text serves as the key, so a different message gives a different key; the
            // no-user and account views each have a fixed one.
            p.key = v.errorText();
            // The text and the flag are copied into the build function because v refers to the
            // provider's live value, which may have changed by the time the view is built.
            const QString error = v.errorText();
            // A refused session is the one error that gets the reconnect button; the others show
            // their message alone.
            const bool refused = v.errorKind() == ApiResponse::Failure::Unauthorized;
            p.build = [this, error, refused] {
                return buildMessageView(QStringLiteral("error_outline"), error, palette::red, refused, false);
            };
            return p;
        }
        p.kind = AsyncPage::Kind::Content;
        // Two levels: the outer value says that a fetch has delivered something, the inner one
        // whether there is a user in it. Loading and error have to be ruled out before the outer
        // one is dereferenced here.
        if (!*v.value()) {
            m_view = View::NoUser;
            p.key = QStringLiteral("nouser");
            p.build = [this] {
                return buildMessageView(QStringLiteral("account_circle"), QStringLiteral("Aucun compte trouvé"),
                                        palette::grey600, true, true);
            };
            return p;
        }
        m_view = View::Account;
        p.key = QStringLiteral("account");
        p.maxWidth = theme::readableWidth;
        p.build = [this] { return buildAccountContent(); };
        return p;
    });
    setFocusProxy(m_page);
    m_page->watch(&userProvider(), &Holder::changed);
    // Has to follow the assignment of m_page: while that is null the callback reports Loading
    // whatever the provider holds.
    m_page->refresh();
    layout->addWidget(m_page);

    // The page fades in when the screen is created.
    auto *fade = new QGraphicsOpacityEffect(this);
    // Transparent before the first paint, so that the page does not flash at full opacity before
    // the animation starts.
    fade->setOpacity(0);
    setGraphicsEffect(fade);
    auto *anim = new QPropertyAnimation(fade, "opacity", this);
    anim->setDuration(480);
    anim->setStartValue(0.0);
    anim->setEndValue(1.0);
    // Removing the effect also deletes it. Left in place, it would send each later repaint of the
    // page through an offscreen pixmap.
    connect(anim, &QPropertyAnimation::finished, this, [this] { setGraphicsEffect(nullptr); });
    // The animation deletes itself when it stops, so no member keeps it.
    anim->start(QAbstractAnimation::DeleteWhenStopped);
}

PullToRefresh *CompteScreen::pullToRefresh() const { return m_page->pullToRefresh(); }

// The stretches above and below centre the block vertically. The outlined flag matters when button
// is true and is ignored otherwise.
QWidget *CompteScreen::buildMessageView(const QString &icon, const QString &text, const QColor &color,
                                        bool button, bool outlined) {
    auto *w = new QWidget;
    w->setObjectName(QStringLiteral("messageView"));
    auto *col = new QVBoxLayout(w);
    col->setContentsMargins(32, 0, 32, 0);
    col->setSpacing(14);
    col->addStretch();
    col->addWidget(icons::label(icon, 72, color), 0, Qt::AlignHCenter);
    auto *l = new QLabel(text);
    l->setObjectName(QStringLiteral("messageText"));
    l->setWordWrap(true);
    l->setAlignment(Qt::AlignCenter);
    l->setStyleSheet(QStringLiteral("color: %1; font-size: 16px;").arg(color.name()));
    col->addWidget(l);
    if (button) {
        QPushButton *b = outlined
                             ? buttons::outlined(QStringLiteral("Reconnectez-vous"), QString(), palette::blue)
                             : buttons::filled(QStringLiteral("Reconnectez-vous"), QStringLiteral("logout"),
                                               palette::blue);
        b->setObjectName(QStringLiteral("reconnectButton"));
        // Goes straight to the local sign-out, with no question asked and no logout request sent.
        connect(b, &QPushButton::clicked, this, [this] { _forceLogout(); });
        col->addWidget(b, 0, Qt::AlignHCenter);
    }
    col->addStretch();
    return w;
}

QWidget *CompteScreen::buildAccountContent() {
    const UserNotifier::Value &v = userProvider().value();
    // A copy, so that the agence reference below stays valid for the whole build whatever the
    // provider does. A missing user gives a default User instead of a null dereference.
    const User user = v.value() && *v.value() ? **v.value() : User();
    const std::optional<Agence> &agence = user.agence;
    // Without an agency this is empty too. Both cards are still built, and each of their rows then
    // shows the dash that buildInfoRow puts for a missing value.
    const Shared<Societe> societe = agence ? agence->societe : Shared<Societe>();

    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("accountContent"));
    content->setStyleSheet(QStringLiteral("#accountContent { background: %1; }").arg(palette::grey100.name()));
    auto *col = new QVBoxLayout(content);
    // The header lies over the content and is not in this layout, so the top margin keeps room for
    // it at its full height, plus 16 pixels of air.
    col->setContentsMargins(16, CollapsingHeader::kExpanded + 16, 16, 24);
    col->setSpacing(16);

    QList<RolePill> pills;
    // A pill is added for a value that is present. The role passes no colour and takes
    // buildRolePill's default, while the agency name gets a translucent orange.
    if (user.role) pills.append({*user.role, std::nullopt});
    if (agence && agence->name) pills.append({*agence->name, QColor(0xFF, 0x98, 0x00, 160)});
    // A child of content but never added to col: its position and width are set by hand below and
    // in eventFilter.
    auto *header = new CollapsingHeader(initials(user.fullName), user.fullName.value_or(QStringLiteral("Utilisateur")),
                                        pills, content);
    QScrollArea *scroll = m_page->scrollArea();
    // With header as the context object, the connection ends when the content is rebuilt and the
    // old header destroyed, though the scroll bar lives on. At value 30 the content has slid up by
    // 30 pixels, so moving the header down by 30 keeps it at the top while setScroll takes 30 off
    // its height, down to the collapsed limit.
    connect(scroll->verticalScrollBar(), &QScrollBar::valueChanged, header, [header](int value) {
        header->setScroll(value);
        header->move(0, value); // pinned at the top of the view
        header->raise();
    });
    header->setFixedWidth(scroll->viewport()->width());
    header->move(0, 0);
    content->installEventFilter(this);
    // Lets eventFilter find the header from the content that was resized, so no member has to be
    // kept in step with rebuilds. It is stored as a QObject pointer and must be read back as that
    // same type.
    content->setProperty("header", QVariant::fromValue<QObject *>(header));

    auto *mine = new Card(QStringLiteral("Mes informations"), QStringLiteral("person"), palette::blue);
    for (const InfoRow &r : {InfoRow{QStringLiteral("Nom complet"), user.fullName},
                             InfoRow{QStringLiteral("Téléphone"), user.phoneNumber},
                             InfoRow{QStringLiteral("Nom d'utilisateur"), user.username},
                             InfoRow{QStringLiteral("Rôle"), user.role, true},
                             InfoRow{QStringLiteral("Service"), user.service, true}})
        mine->body()->addWidget(buildInfoRow(r));
    col->addWidget(mine);

    auto *agency = new Card(QStringLiteral("Mon agence"), QStringLiteral("store"), palette::orange);
    std::optional<QString> city;
    // The agency's own city text wins, then the name of its citie record; with neither, the row
    // shows the dash.
    if (agence) city = agence->city ? agence->city : (agence->citie ? agence->citie->name : std::nullopt);
    for (const InfoRow &r : {InfoRow{QStringLiteral("Nom"), agence ? agence->name : std::nullopt},
                             InfoRow{QStringLiteral("Ville"), city},
                             InfoRow{QStringLiteral("Adresse"), agence ? agence->address : std::nullopt},
                             InfoRow{QStringLiteral("Téléphone"), agence ? agence->telephone : std::nullopt}})
        agency->body()->addWidget(buildInfoRow(r));
    col->addWidget(agency);

    auto *company = new Card(QStringLiteral("Ma société"), QStringLiteral("business"), palette::blue);
    for (const InfoRow &r :
         {InfoRow{QStringLiteral("Nom"), societe ? societe->name : std::nullopt},
          InfoRow{QStringLiteral("Description"), societe ? societe->description : std::nullopt, false, true},
          InfoRow{QStringLiteral("Adresse"), societe ? societe->address : std::nullopt},
          InfoRow{QStringLiteral("Téléphone"), societe ? societe->telephone : std::nullopt}})
        company->body()->addWidget(buildInfoRow(r));
    col->addWidget(company);

    col->addWidget(buildReceiptFormatCard());

    auto *actions = new Card;
    actions->body()->setSpacing(0);
    // The counter's till, reached here too by the agents whose account tab is this screen.
    actions->body()->addWidget(buildActionItem({QStringLiteral("point_of_sale"), palette::orange,
                                                QStringLiteral("Ma caisse"), std::nullopt,
                                                [this] {
                                                    if (ScreenStack *stack = ScreenStack::of(this))
                                                        stack->push(new MaCaisseScreen);
                                                },
                                                true}));
    actions->body()->addWidget(buildActionItem({QStringLiteral("lock"), palette::orange,
                                                QStringLiteral("Changer le mot de passe"), std::nullopt,
                                                [this] { openChangePassword(); }, true}));
    // The Task returned by the action is dropped. QCoro coroutines start when called and run on
    // without an owner, so the dialog still opens and its answer is still handled.
    actions->body()->addWidget(buildActionItem({QStringLiteral("logout"), palette::blue,
                                                QStringLiteral("Se déconnecter"), std::nullopt,
                                                [this] { confirmLogout(); }, true}));
    // Last row of the card, hence no separator under it.
    actions->body()->addWidget(buildActionItem({QStringLiteral("delete"), palette::red,
                                                QStringLiteral("Supprimer mon compte"), palette::red,
                                                [this] { _deleteAccount(); }, false}));
    col->addWidget(actions);
    col->addStretch();
    // The cards became children of content after the header and so lie above it; raising it lets
    // them scroll underneath.
    header->raise();
    return content;
}

// Keeps the header as wide as the content, which no layout does for it. An object without the
// "header" property yields a null pointer and is passed over. The event is then handed on, so the
// content still handles its own resize.
bool CompteScreen::eventFilter(QObject *o, QEvent *e) {
    // The pinned header spans the page's width.
    if (e->type() == QEvent::Resize)
        if (auto *header = qobject_cast<QWidget *>(o->property("header").value<QObject *>()))
            header->setFixedWidth(static_cast<QWidget *>(o)->width());
    return QWidget::eventFilter(o, e);
}

void CompteScreen::openChangePassword() {
    // Outside a screen stack there is nowhere to push to, and the action does nothing.
    if (ScreenStack *stack = ScreenStack::of(this)) stack->push(new ChangePasswordScreen);
}

QCoro::Task<void> CompteScreen::confirmLogout() {
    QPointer<CompteScreen> self(this);
    DialogParams params;
    params.title = QStringLiteral("Se déconnecter");
    params.titleIcon = QStringLiteral("logout");
    params.text = QStringLiteral("Voulez-vous vraiment vous déconnecter ?");
    params.buttons = {{QStringLiteral("Annuler"), QStringLiteral("non"), palette::grey600},
                    {QStringLiteral("Déconnecter"), QStringLiteral("oui"), palette::blue}};
    const auto answer = co_await showChoiceDialog(this, params);
    // A dismissed dialog counts as a no, since nothing but "oui" goes on. The mounted test covers
    // a screen that was closed while the question was open.
    if (answer != QStringLiteral("oui") || !ScreenStack::isMounted(self)) co_return;
    const ApiResponse r = co_await logoutUser();
    if (!ScreenStack::isMounted(self)) co_return;
    // Kept before the holder publishes: this screen may be taken down by that.
    QPointer<ScreenStack> stack = ScreenStack::of(this);
    QPointer<QWidget> window = this->window();
    // When the server refuses, the function ends before the provider is cleared: the user stays
    // signed in on this screen and can try again.
    if (!r.ok()) {
        showSimpleSnackBar(this, *r.error, palette::red, palette::white);
        co_return;
    }
    // From here on the code goes through window and stack and no longer through this, because the
    // screen may be gone when the wait ends.
    co_await userProvider().logoutUser();
    if (window)
        showSimpleSnackBar(window, r.message.value_or(QStringLiteral("Vous êtes déconnecté.")), palette::green,
                           palette::white);
    if (stack) stack->replaceAll(new LoginScreen);
}

// Local sign-out for a refused session or a missing user: it clears the provider without calling
// logoutUser() of the auth service. Unlike confirmLogout, it gives up if the screen has gone
// during the wait, leaving the stack as it finds it.
QCoro::Task<void> CompteScreen::_forceLogout() {
    QPointer<CompteScreen> self(this);
    QPointer<ScreenStack> stack = ScreenStack::of(this);
    co_await userProvider().logoutUser();
    if (!ScreenStack::isMounted(self) || !stack) co_return;
    stack->replaceAll(new LoginScreen);
}

QCoro::Task<void> CompteScreen::_deleteAccount() {
    QPointer<CompteScreen> self(this);
    DialogParams params;
    params.title = QStringLiteral("Supprimer le compte");
    params.titleIcon = QStringLiteral("delete");
    params.titleIconColor = palette::red;
    params.text = QStringLiteral("Êtes-vous sûr de vouloir supprimer votre compte ? Cette action est irréversible.");
    params.buttons = {{QStringLiteral("Annuler"), QStringLiteral("non"), palette::grey600},
                    {QStringLiteral("Supprimer"), QStringLiteral("oui"), palette::red}};
    const auto answer = co_await showChoiceDialog(this, params);
    if (answer != QStringLiteral("oui") || !ScreenStack::isMounted(self)) co_return;
    // No request: the deletion is handled by the company from this message alone.
    showSimpleSnackBar(this,
                       QStringLiteral("Votre demande a été prise en compte. Le compte sera supprimé dans les 48h."),
                       palette::text, palette::white);
}
