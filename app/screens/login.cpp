/*
 * Builds the sign-in page and carries an attempt from the form to the tabs. A click on the button,
 * or Enter in the password field, validates both fields and starts _loginUser, which waits for the
 * answer, stores the user and token in members and hands over to _saveAndRedirectToHome. That step
 * writes the session, fills the shared user holder and replaces the stack with the tabs, in that
 * order. The forgotten-password button goes a separate way, to a chat link.
 */
#include "screens/login.h"

#include "platform/platform_services.h"
#include "platform/settings.h"
#include "platform/widgets/buttons.h"
#include "platform/widgets/form.h"
#include "platform/widgets/progress.h"
#include "platform/widgets/screen_stack.h"
#include "providers/user_provider.h"
#include "screens/constants.h"
#include "screens/master_app.h"
#include "services/auth_service.h"
#include "services/base_service.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {
const QString kWhatsAppMessage = QStringLiteral(
    "Bonjour, j'ai oublié mon mot de passe pour me connecter à votre application vantu.");
}

LoginScreen::LoginScreen(QWidget *parent)
    : QWidget(parent), m_form(new Form(this)), m_progress(new ProgressIndicator(36, palette::blue)) {
    setObjectName(QStringLiteral("LoginScreen"));
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("#LoginScreen { background: white; }"));

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, #loginPage { background: white; }"));
    outer->addWidget(scroll);
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("loginPage"));
    scroll->setWidget(page);
    auto *pageCol = new QVBoxLayout(page);
    pageCol->addStretch();
    auto *column = new QWidget;
    column->setMaximumWidth(440);
    column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    // With stretch 100 against 1 on each side, the column takes nearly the whole width of a narrow
    // window; once it reaches its 440 pixel maximum, the spare width is shared equally by both
    // sides.
    row->addWidget(column, 100);
    row->addStretch(1);
    pageCol->addLayout(row);
    pageCol->addStretch();
    auto *col = new QVBoxLayout(column);
    col->setContentsMargins(24, 24, 24, 24);
    col->setSpacing(16);

    auto *title = new QLabel(QStringLiteral("Se Connecter"));
    title->setObjectName(QStringLiteral("loginTitle"));
    QFont tf = title->font();
    tf.setPixelSize(30);
    tf.setBold(true);
    title->setFont(tf);
    title->setAlignment(Qt::AlignCenter);
    title->setStyleSheet(QStringLiteral("color: #212121;"));
    col->addWidget(title);
    col->addSpacing(12);

    FieldDecoration userDeco;
    userDeco.hint = QStringLiteral("Nom d'utilisateur");
    userDeco.prefixIcon = QStringLiteral("person");
    m_username = new FormField(userDeco);
    m_username->setObjectName(QStringLiteral("usernameField"));
    m_username->edit()->setInputMethodHints(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
    // A validator answers nullopt for a valid value and the error text otherwise.
    m_username->setValidator([](const QString &v) -> std::optional<QString> {
        if (v.isEmpty()) return QStringLiteral("Nom d'utilisateur invalide");
        return std::nullopt;
    });
    col->addWidget(m_username);
    m_form->addField(m_username);
    // Focus given to the screen (shown, or back on top) goes to the user name.
    setFocusProxy(m_username->edit());

    FieldDecoration passDeco;
    passDeco.hint = QStringLiteral("Mot de passe");
    passDeco.prefixIcon = QStringLiteral("lock");
    m_password = new FormField(passDeco);
    m_password->setObjectName(QStringLiteral("passwordField"));
    m_password->setObscurable(true);
    m_password->setValidator([](const QString &v) -> std::optional<QString> {
        if (v.size() < 6) return QStringLiteral("Au moins 6 caractères exigé");
        return std::nullopt;
    });
    col->addWidget(m_password);
    m_form->addField(m_password);
    col->addSpacing(8);

    m_button = buttons::filled(QStringLiteral("Se connecter"), QStringLiteral("login"), palette::blue);
    m_button->setObjectName(QStringLiteral("loginButton"));
    col->addWidget(m_button);
    col->addWidget(m_progress, 0, Qt::AlignHCenter);
    // Hidden explicitly, or it would appear together with the page when the screen is first shown.
    m_progress->hide();
    connect(m_button, &QPushButton::clicked, this, [this] {
        if (m_form->validate()) _loginUser();
    });
    // Enter goes through the button's click, so it meets the same validation as the mouse.
    connect(m_password->edit(), &QLineEdit::returnPressed, m_button, &QPushButton::click);

    m_forgot = buttons::text(QStringLiteral("Mot de passe oublié? cliquez ici"), palette::blue);
    m_forgot->setObjectName(QStringLiteral("forgotButton"));
    connect(m_forgot, &QPushButton::clicked, this, &LoginScreen::redirectToWhatsApp);
    col->addWidget(m_forgot, 0, Qt::AlignHCenter);
}

void LoginScreen::setLoading(bool loading) {
    m_loading = loading;
    m_button->setVisible(!loading);
    m_progress->setVisible(loading);
}

// Runs as far as the co_await, then returns to the click handler, which drops the task; the rest
// runs when the answer arrives. The form has to be validated before the call.
QCoro::Task<void> LoginScreen::_loginUser() {
    QPointer<LoginScreen> self(this);
    setLoading(true);
    const ApiResponse r = co_await login(m_username->text().trimmed(), m_password->text().trimmed());
    // The screen may have been closed or replaced during the wait, so this check precedes any use
    // of a member.
    if (!ScreenStack::isMounted(self)) co_return;
    // A successful reply that carries no User is handled as a failure, with the generic message
    // when the reply has no error text.
    if (r.ok() && r.dataAs<User>()) {
        // Both members are set before the next call, which dereferences m_user without a test.
        m_user = *r.dataAs<User>();
        m_token = r.token;
        _saveAndRedirectToHome();
        setLoading(false);
    } else {
        setLoading(false);
        showSimpleSnackBar(this, r.error.value_or(messages::genericFailure), palette::red, palette::black);
    }
}

bool LoginScreen::_saveAndRedirectToHome() {
    // The six keys are written before anything else, so the user holder, created on
    // its first read below, finds the session it loads from.
    bool saved = false;
    try {
        // A missing token is passed as an empty string. An exception from the save counts as a
        // refusal, like a false result.
        saved = saveSignIn(m_token.value_or(QString()), *m_user);
    } catch (const std::exception &) {
        saved = false;
    }
    if (!saved) {
        showSimpleSnackBar(this,
                           QStringLiteral("Compte incomplet (agence ou société manquante) : "
                                          "contactez l'administrateur."),
                           palette::red, palette::black);
        return false;
    }
    showSimpleSnackBar(this, QStringLiteral("Welcome ") + m_user->username.value_or(QString()),
                       palette::green, palette::black);
    // The holder is filled before MasterScreen is created, since that screen takes its view and
    // tabs from it.
    userProvider().setUser(*m_user);
    if (ScreenStack *stack = ScreenStack::of(this)) stack->replaceAll(new MasterScreen);
    return true;
}

QUrl LoginScreen::whatsAppUrl() {
    // Keeps just the digits: a number set as "+12 34-56" gives 123456.
    QString digits;
    for (QChar c : settings::supportPhone())
        if (c.isDigit()) digits.append(c);
    // The message is percent-encoded here, so fromEncoded must take the whole as it is; "oublié"
    // goes out as oubli%C3%A9.
    return QUrl::fromEncoded("https://wa.me/" + digits.toLatin1() + "?text=" +
                             QUrl::toPercentEncoding(kWhatsAppMessage));
}

void LoginScreen::redirectToWhatsApp() {
    const QUrl url = whatsAppUrl();
    Opener &opener = platformServices().opener();
    // The message below is reached both when the link is reported as impossible to open and when
    // opening it fails.
    if (opener.canOpenUrl(url) && opener.openUrl(url)) return;
    SnackBar bar;
    bar.message = QStringLiteral("Impossible d'ouvrir WhatsApp");
    bar.durationMs = 4000;
    showSnackBar(this, bar);
}
