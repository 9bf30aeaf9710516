/*
 * Collects the current password and a new one typed twice, asks for confirmation, sends the
 * change, then signs the user out and brings up the login screen. The save button runs the form's
 * validators and hands over to _save, which starts _logoutUser once the change has succeeded. Both
 * are coroutines the screen may not outlive, so each holds a QPointer to it and tests it after
 * waiting, before touching a member. While the change is being sent, setBusy shows the progress
 * indicator in place of the button.
 */
#include "screens/compte/change_password.h"

#include "platform/widgets/app_bar.h"
#include "platform/widgets/buttons.h"
#include "platform/widgets/dialogs.h"
#include "platform/widgets/form.h"
#include "platform/widgets/progress.h"
#include "platform/widgets/screen_stack.h"
#include "providers/user_provider.h"
#include "screens/constants.h"
#include "screens/login.h"
#include "services/auth_service.h"
#include "services/user_service.h"

#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {
// Validators return nullopt to accept a value and the message to show otherwise: five characters
// are refused, six pass.
std::optional<QString> atLeastSix(const QString &v) {
    if (v.size() < 6) return QStringLiteral("Au moins 6 caractères exigé");
    return std::nullopt;
}

// The field comes back without a parent; adding it to the page's layout is what gives it an owner.
FormField *passwordField(const QString &hint, const QString &name) {
    FieldDecoration d;
    d.hint = hint;
    d.prefixIcon = QStringLiteral("lock_outline");
    auto *f = new FormField(d);
    f->setObjectName(name);
    f->setObscurable(true);
    return f;
}
} // namespace

ChangePasswordScreen::ChangePasswordScreen(QWidget *parent)
    : QWidget(parent), m_form(new Form(this)), m_progress(new ProgressIndicator(36, palette::blue)) {
    setObjectName(QStringLiteral("ChangePasswordScreen"));
    // A QWidget subclass does not paint its style sheet background without this attribute. The #id
    // selector below keeps the white from spreading to the child widgets.
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("#ChangePasswordScreen { background: white; }"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(new AppBar(QStringLiteral("Changer le mot de passe"), true));

    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("passwordPage"));
    page->setStyleSheet(QStringLiteral("#passwordPage { background: white; }"));
    scroll->setWidget(page);
    outer->addWidget(scroll, 1);
    auto *col = new QVBoxLayout(page);
    col->setContentsMargins(24, 24, 24, 24);
    col->setSpacing(16);

    m_current = passwordField(QStringLiteral("Mot de passe actuel"), QStringLiteral("currentField"));
    m_current->setValidator(atLeastSix);
    m_new = passwordField(QStringLiteral("Nouveau mot de passe"), QStringLiteral("newField"));
    m_new->setValidator(atLeastSix);
    m_confirm = passwordField(QStringLiteral("Confirmer le nouveau mot de passe"), QStringLiteral("confirmField"));
    // Reads m_new when the form validates, not when the validator is set, so editing either field
    // later is taken into account.
    m_confirm->setValidator([this](const QString &v) -> std::optional<QString> {
        if (v != m_new->text()) return QStringLiteral("Mot de passe ne correspond pas");
        return std::nullopt;
    });
    for (FormField *f : {m_current, m_new, m_confirm}) {
        col->addWidget(f);
        m_form->addField(f);
    }
    col->addSpacing(8);
    m_save = buttons::filled(QStringLiteral("Enregistrer"), QStringLiteral("save"), palette::blue);
    m_save->setObjectName(QStringLiteral("saveButton"));
    col->addWidget(m_save);
    col->addWidget(m_progress, 0, Qt::AlignHCenter);
    m_progress->hide();
    col->addStretch();
    // Validation comes first, so a form with errors never reaches the confirmation dialog.
    connect(m_save, &QPushButton::clicked, this, [this] {
        if (m_form->validate()) _save();
    });
}

void ChangePasswordScreen::setBusy(bool busy) {
    m_busy = busy;
    m_save->setVisible(!busy);
    m_progress->setVisible(busy);
}

QCoro::Task<void> ChangePasswordScreen::_save() {
    QPointer<ChangePasswordScreen> self(this);
    DialogParams params;
    params.title = QStringLiteral("Déconnexion");
    params.text = QStringLiteral("Cette opération va vous deconnecter de votre compte et vous serez demandé de "
                               "vous connecter avec votre nouveau mot de passe. \nVoulez-vous vraiment continer ??");
    params.buttons = {{QStringLiteral("Non"), QStringLiteral("non"), palette::grey600},
                    {QStringLiteral("Oui"), QStringLiteral("oui"), palette::blue}};
    const auto answer = co_await showChoiceDialog(this, params);
    // Any answer but "oui" stops here, before the busy state and before anything is sent.
    if (answer != QStringLiteral("oui") || !ScreenStack::isMounted(self)) co_return;
    setBusy(true);
    // This copy lives in the coroutine's frame, so it stays valid through the wait even if the
    // screen is destroyed meanwhile.
    api::WriteKey key = m_saveKey;
    const ApiResponse r = co_await changePassword(
        m_current->text().trimmed(), m_new->text().trimmed(), m_confirm->text().trimmed(), key);
    if (!ScreenStack::isMounted(self)) co_return;
    if (r.ok()) {
        // The passwords were copied out for the call above, so emptying the fields here cannot
        // affect it.
        for (FormField *f : {m_current, m_new, m_confirm}) f->clear();
        showSimpleSnackBar(this, r.message.value_or(QString()), palette::green, palette::black);
        // Not awaited: the button can be back while the logout request is still running.
        _logoutUser();
        setBusy(false);
    } else {
        // After a refusal the fields keep their text, so the user can correct one and press again.
        setBusy(false);
        showSimpleSnackBar(this, *r.error, palette::red, palette::black);
    }
}

QCoro::Task<void> ChangePasswordScreen::_logoutUser() {
    QPointer<ChangePasswordScreen> self(this);
    const ApiResponse r = co_await logoutUser();
    if (!ScreenStack::isMounted(self)) co_return;
    if (!r.ok()) {
        // The backend already holds the new password; the local session stays.
        showSimpleSnackBar(this, *r.error, palette::red, palette::black);
        co_return;
    }
    showSimpleSnackBar(this, r.message.value_or(QStringLiteral("Vous êtes déconnecté.")), palette::black,
                       palette::green);
    userProvider().logoutUser();
    ScreenStack::of(this)->replaceAll(new LoginScreen);
}
