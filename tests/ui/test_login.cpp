// Sign-in: validators, what is sent, failures, the saved session and the stack.
#include "ui_support.h"

#include "platform/platform_services.h"
#include "platform/preferences.h"
#include "platform/widgets/form.h"
#include "platform/widgets/message_bar.h"
#include "platform/widgets/screen_stack.h"
#include "providers/user_provider.h"
#include "screens/login.h"
#include "screens/master_app.h"
#include "services/api_client.h"
#include "services/base_service.h"

#include <QLineEdit>
#include <QPushButton>
#include <QPointer>
#include <QTest>
#include <QToolButton>
#include <QUrlQuery>

using namespace uitest;

// Runs the sign-in screen against a scripted server and checks the whole path of a login:
// validation on pressing the button, the request sent, the reply shown, and the session saved or
// left empty. Most tests set the server's reply first, then open the screen with showLogin, type
// with fill and click the button. Replies come through the event loop, so their effects are polled
// with QTRY_ macros before the final state is compared. The validators, failures and whatsApp
// tests run once per row of their _data function.
class TestLogin : public QObject {
    Q_OBJECT
private slots:
    void validators_data();
    void validators();
    void sendsTrimmedValues();
    void failures_data();
    void failures();
    void successSavesSessionAndReplacesStack();
    void incompleteAccountStaysOnLogin();
    void passwordEyeToggles();
    void whatsApp_data();
    void whatsApp();
};

// The returned pointer is good only while the screen stays on the stack; the success test, which
// replaces the stack, watches it through a QPointer.
static LoginScreen *showLogin(Env &env) {
    auto *login = new LoginScreen;
    env.stack().push(login);
    return login;
}

// The text is set directly and not typed key by key, so leading and trailing spaces reach the
// fields exactly as given.
static void fill(LoginScreen *login, const QString &user, const QString &pass) {
    login->usernameField()->edit()->setText(user);
    login->passwordField()->edit()->setText(pass);
}

void TestLogin::validators_data() {
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("pass");
    QTest::addColumn<QString>("userError");
    QTest::addColumn<QString>("passError");
    QTest::addColumn<bool>("sent");
    const QString noUser = QStringLiteral("Nom d'utilisateur invalide");
    const QString short6 = QStringLiteral("Au moins 6 caractères exigé");
    // An empty string in an error column means that the field must show no error. Both fields are
    // checked in one press, so this row expects two messages.
    QTest::newRow("both empty") << "" << "" << noUser << short6 << false;
    QTest::newRow("empty user") << "" << "secret1" << noUser << "" << false;
    // This row and the next are the two sides of the limit: five characters are refused, six are
    // sent.
    QTest::newRow("five characters") << "kone" << "abcde" << "" << short6 << false;
    QTest::newRow("six characters") << "kone" << "abcdef" << "" << "" << true;
    // The user name is checked before trimming as well, so three spaces do not count as empty.
    QTest::newRow("spaces-only user passes") << "   " << "abcdef" << "" << "" << true;
    // The untrimmed text is measured.
    QTest::newRow("five plus a space") << "kone" << "abcde " << "" << "" << true;
}

void TestLogin::validators() {
    QFETCH(QString, user);
    QFETCH(QString, pass);
    QFETCH(QString, userError);
    QFETCH(QString, passError);
    QFETCH(bool, sent);
    Env env;
    // Rows that pass validation do reach the server, and a refusal keeps them from going on to the
    // main screen.
    env.server().reply(401, R"({"error":"Identifiants invalides"})");
    LoginScreen *login = showLogin(env);
    fill(login, user, pass);
    // Nothing is shown before the button is pressed.
    QCOMPARE(login->usernameField()->errorText(), QString());
    QCOMPARE(login->passwordField()->errorText(), QString());
    click(login->loginButton());
    QCOMPARE(login->usernameField()->errorText(), userError);
    QCOMPARE(login->passwordField()->errorText(), passError);
    if (sent) {
        // Only posts to the login path are counted, so other traffic would not disturb the result.
        QTRY_COMPARE(requestsTo(env.server(), "POST", "/api/login").size(), 1);
    } else {
        QTest::qWait(100); // nothing may be sent: the wait is the check
        // No request of any kind may go out here, whatever its path.
        QCOMPARE(env.server().requests().size(), 0);
        QVERIFY(!login->isLoading());
    }
}

void TestLogin::sendsTrimmedValues() {
    Env env;
    // The refusal is enough for this test: it looks at the request, and the reply only has to end
    // the loading state.
    env.server().reply(401, R"({"error":"Identifiants invalides"})");
    LoginScreen *login = showLogin(env);
    // The clerk types at once: the screen opens in the user name.
    QTRY_VERIFY(login->usernameField()->edit()->hasFocus());
    fill(login, QStringLiteral("  kone "), QStringLiteral("secret1 "));
    click(login->loginButton());
    // Loading is set by the click itself, before any reply. Other tests rely on this when they
    // wait for loading to end, since a late start would let that wait pass at once.
    QVERIFY(login->isLoading());
    QVERIFY(login->loginButton()->isHidden());
    QTRY_COMPARE(env.server().requests().size(), 1);
    const auto &r = env.server().last();
    QCOMPARE(r.path, QByteArray("/api/login"));
    // Both values are trimmed for sending, although the validators measure the raw text: "  kone "
    // goes out as "kone".
    QCOMPARE(formValue(r.body, "username"), QStringLiteral("kone"));
    QCOMPARE(formValue(r.body, "password"), QStringLiteral("secret1"));
    QTRY_VERIFY(!login->isLoading());
}

void TestLogin::failures_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("unreachable");
    QTest::addColumn<QString>("shown");
    QTest::newRow("401 error text") << 401 << QByteArray(R"({"error":"Identifiants incorrects"})") << false
                                    << QStringLiteral("Identifiants incorrects");
    QTest::newRow("403 error text") << 403 << QByteArray(R"({"error":"Compte désactivé"})") << false
                                    << QStringLiteral("Compte désactivé");
    // The message is dug out of the errors object: the first text in a field's list.
    QTest::newRow("422 first validation message")
        << 422 << QByteArray(R"({"errors":{"username":["Le nom est requis"]}})") << false
        << QStringLiteral("Le nom est requis");
    // With no text in the reply to show, the general message takes its place.
    QTest::newRow("500 generic") << 500 << QByteArray("{}") << false
                                 << QStringLiteral("Une erreur s'est produite, assurez-vous des informations "
                                                   "saisies et réessayez!");
    // Status and body are only fillers in this row, because failures does not script a reply when
    // unreachable is set.
    QTest::newRow("backend unreachable") << 0 << QByteArray() << true
                                         << QStringLiteral("Erreur de connexion/communication avec server");
}

void TestLogin::failures() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, unreachable);
    QFETCH(QString, shown);
    Env env;
    // The client is pointed at a local port other than the scripted server's, so the request fails
    // without any HTTP status.
    if (unreachable) api::setBaseUrl(QStringLiteral("http://127.0.0.1:1"));
    else env.server().reply(status, body);
    LoginScreen *login = showLogin(env);
    fill(login, QStringLiteral("kone"), QStringLiteral("secret1"));
    click(login->loginButton());
    QTRY_VERIFY(!login->isLoading());
    MessageBar *b = bar(env.window());
    QVERIFY(b);
    QCOMPARE(b->message(), shown);
    // Failures are written in red on black; the success test expects green on the same background.
    QCOMPARE(b->params().textColor, QColor(0xF4, 0x43, 0x36));
    QCOMPARE(b->params().background, QColor(Qt::black));
    // The fields keep their content and the screen stays.
    QCOMPARE(login->usernameField()->text(), QStringLiteral("kone"));
    QCOMPARE(login->passwordField()->text(), QStringLiteral("secret1"));
    QCOMPARE(env.stack().top(), login);
    // A failed sign-in must leave no token behind.
    QCOMPARE(getToken(), QString());
}

void TestLogin::successSavesSessionAndReplacesStack() {
    Env env;
    TestUser u;
    u.username = QStringLiteral("Kone.Awa"); // differs in case from what is typed
    const QByteArray user = userJson(u);
    // The login path gets the user together with a token, while any other path gets the bare user,
    // which serves the main screen if it loads the user again.
    env.server().setHandler([user](const ScriptedServer::Request &r) {
        ScriptedServer::Reply rep;
        rep.body = r.path == "/api/login" ? "{\"user\":" + user + ",\"token\":\"tok-xyz\"}" : user;
        return rep;
    });
    env.stack().push(new QWidget); // something below, which must not be reachable after
    LoginScreen *login = showLogin(env);
    QPointer<LoginScreen> guard(login);
    fill(login, QStringLiteral("kone.awa"), QStringLiteral("secret1"));
    click(login->loginButton());
    // The cast gives null for any other screen, so this waits until the main screen is on top.
    QTRY_VERIFY(qobject_cast<MasterScreen *>(env.stack().top()));
    QCOMPARE(env.stack().depth(), 1);
    // pop returns false when only one screen is left, so there is no way back to the login or to
    // the widget below it.
    QVERIFY(!env.stack().pop());
    // The old login screen must also be destroyed, not merely taken off the stack.
    QTRY_VERIFY(!guard);

    QCOMPARE(getToken(), QStringLiteral("tok-xyz"));
    // Only the user name was changed in the TestUser, so these ids and the agency name are its
    // defaults, carried through the JSON reply into the saved session.
    QCOMPARE(preferences::getInt("userId"), std::optional<qint64>(7));
    QCOMPARE(getAgenceId(), 3);
    QCOMPARE(getAgenceName(), QStringLiteral("Agence Adjamé"));
    QCOMPARE(getSocieteId(), 11);
    QVERIFY(getStoredUser().has_value());

    MessageBar *b = bar(env.window());
    QVERIFY(b);
    // The greeting uses the name from the reply, with its capitals, not the lower-case one typed.
    QCOMPARE(b->message(), QStringLiteral("Welcome Kone.Awa"));
    QCOMPARE(b->params().textColor, QColor(0x4C, 0xAF, 0x50));
    QCOMPARE(b->params().background, QColor(Qt::black));
    // The user holder already holds the user: the main screen shows its tabs.
    QVERIFY(userProvider().value().hasData());
    auto *master = qobject_cast<MasterScreen *>(env.stack().top());
    // The tabs need a loaded user, so reaching this view shows that the session works beyond the
    // login screen.
    QTRY_COMPARE(master->view(), MasterScreen::View::Tabs);
    QCOMPARE(master->tabLabels().first(), QStringLiteral("Enregistrer"));
}

void TestLogin::incompleteAccountStaysOnLogin() {
    Env env;
    TestUser u;
    // The server accepts this account with status 200 and a token, but the user has no agency.
    u.withAgence = false;
    const QByteArray body = "{\"user\":" + userJson(u) + ",\"token\":\"tok-xyz\"}";
    env.server().reply(200, body);
    LoginScreen *login = showLogin(env);
    fill(login, QStringLiteral("kone"), QStringLiteral("secret1"));
    click(login->loginButton());
    QTRY_VERIFY(!login->isLoading());
    QTRY_VERIFY(bar(env.window()));
    // The refusal comes from the client: the login screen stays, and neither the token nor the
    // user may be stored although both were received.
    QCOMPARE(env.stack().top(), login);
    // Only one word is compared, so the rest of the message can be reworded without breaking the
    // test.
    QVERIFY(bar(env.window())->message().contains(QStringLiteral("administrateur")));
    QCOMPARE(getToken(), QString());
    QVERIFY(!getStoredUser());
}

void TestLogin::passwordEyeToggles() {
    Env env;
    LoginScreen *login = showLogin(env);
    FormField *f = login->passwordField();
    QVERIFY(f->isObscured());
    // The glyph follows the current state and not the action: the crossed-out eye is shown while
    // the password is hidden.
    QCOMPARE(f->toggleButton()->property("glyph").toString(), QStringLiteral("visibility_off"));
    click(f->toggleButton());
    QVERIFY(!f->isObscured());
    QCOMPARE(f->toggleButton()->property("glyph").toString(), QStringLiteral("visibility"));
    click(f->toggleButton());
    QVERIFY(f->isObscured());
}

void TestLogin::whatsApp_data() {
    QTest::addColumn<bool>("canOpen");
    QTest::newRow("system can open") << true;
    QTest::newRow("system cannot open") << false;
}

void TestLogin::whatsApp() {
    QFETCH(bool, canOpen);
    Env env;
    auto opener = std::make_unique<FakeOpener>(canOpen);
    // Ownership moves to the platform services on the next line; this plain pointer is kept to
    // read what was opened, and holds only as long as they keep the opener.
    FakeOpener *o = opener.get();
    platformServices().setOpener(std::move(opener));
    LoginScreen *login = showLogin(env);
    click(login->forgotButton());
    const QUrl expected = LoginScreen::whatsAppUrl();
    QCOMPARE(expected.host(), QStringLiteral("wa.me"));
    // mid(1) drops the leading slash and leaves the number. The check for emptiness is needed
    // because the digit loop below would pass on an empty string.
    QVERIFY(!expected.path().mid(1).isEmpty());
    for (QChar c : expected.path().mid(1)) QVERIFY(c.isDigit());
    // Full decoding turns the percent escapes back into spaces and accents, so the text can be
    // compared as it reads.
    QCOMPARE(QUrlQuery(expected).queryItemValue("text", QUrl::FullyDecoded),
             QStringLiteral("Bonjour, j'ai oublié mon mot de passe pour me connecter à votre application vantu."));
    if (canOpen) {
        // Comparing the whole list also proves that the link was opened exactly once.
        QCOMPARE(o->opened, QList<QUrl>{expected});
        QVERIFY(!bar(env.window()));
    } else {
        // When the system cannot open the link, no attempt is recorded and the user gets a message
        // for four seconds instead.
        QVERIFY(o->opened.isEmpty());
        QVERIFY(bar(env.window()));
        QCOMPARE(bar(env.window())->message(), QStringLiteral("Impossible d'ouvrir WhatsApp"));
        QCOMPARE(bar(env.window())->params().durationMs, 4000);
    }
}

QTEST_MAIN(TestLogin)
#include "test_login.moc"
