// The account screens: what they show, sign-out from each, the deletion request and
// the password change.
#include "ui_support.h"

#include "platform/preferences.h"
#include "platform/settings.h"
#include "platform/widgets/choice_chip.h"
#include "platform/widgets/form.h"
#include "platform/widgets/message_bar.h"
#include "platform/widgets/modal_hooks.h"
#include "platform/widgets/pull_to_refresh.h"
#include "platform/widgets/screen_stack.h"
#include "providers/user_provider.h"
#include "screens/caisse/caisses_agence.h"
#include "screens/caisse/ma_caisse.h"
#include "screens/compte/change_password.h"
#include "screens/compte/compte.h"
#include "screens/compte/compte_parts.h"
#include "screens/compte/menu_compte.h"
#include "screens/journal/journal.h"
#include "screens/login.h"
#include "services/api_client.h"
#include "services/base_service.h"

#include <QAbstractScrollArea>
#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <functional>

using namespace uitest;

namespace {

// Expected message bar colours. Which part of the bar carries them depends on the screen: the
// account screen is checked for green or red text on white, while a sign-out from the menu or
// after a password change must give black text on green, and their failures red text on black or
// red text alone.
const QColor kGreen(0x4C, 0xAF, 0x50), kRed(0xF4, 0x43, 0x36);

// Reads the "label" and "value" properties of the rows, not painted text, and joins them as
// "label=value", so one list comparison checks wording, content and row order together. Rows are
// looked up below the title's parent widget, which keeps the cards apart. A card that is not on
// screen yields an empty list from value(), so the comparison fails instead of crashing.
QMap<QString, QStringList> infoRows(QWidget *screen) {
    // Card title -> values in order.
    QMap<QString, QStringList> out;
    for (QLabel *title : screen->findChildren<QLabel *>(QStringLiteral("cardTitle"))) {
        QStringList values;
        for (QWidget *row : title->parentWidget()->findChildren<QWidget *>(QStringLiteral("infoRow")))
            values << row->property("label").toString() + "=" + row->property("value").toString();
        out.insert(title->text(), values);
    }
    return out;
}

// Finds an action by its exact "label" property and returns null when there is none. The tests
// that click the result directly depend on the action being there.
QWidget *actionItem(QWidget *screen, const QString &label) {
    for (QWidget *w : screen->findChildren<QWidget *>(QStringLiteral("actionItem")))
        if (w->property("label").toString() == label) return w;
    return nullptr;
}

// Same lookup for the menu screen. Here the null result is also an expected outcome:
// tillEntriesFollowTheRole uses it to check that an entry is absent.
QWidget *menuEntry(QWidget *screen, const QString &label) {
    for (QWidget *w : screen->findChildren<QWidget *>(QStringLiteral("menuEntry")))
        if (w->property("label").toString() == label) return w;
    return nullptr;
}

// Answers GET /api/user with the user, POST /api/logout with the given reply.
void route(Env &env, const TestUser &u, int logoutStatus, const QByteArray &logoutBody,
           int passwordStatus = 200, const QByteArray &passwordBody = R"({"message":"Mot de passe modifié"})") {
    // Serialised once, up front, so each GET of the user gets the same bytes for the whole test.
    const QByteArray user = userJson(u);
    // Captures by value because the handler runs for requests that arrive after route() has
    // returned, when its reference parameters may no longer exist. Only the path is matched, not
    // the method, so tests that care about GET or POST check it through requestsTo().
    env.server().setHandler([=](const ScriptedServer::Request &r) {
        ScriptedServer::Reply rep;
        if (r.path == "/api/logout") {
            rep.status = logoutStatus;
            rep.body = logoutBody;
        } else if (r.path == "/api/user/change-password") {
            rep.status = passwordStatus;
            rep.body = passwordBody;
        } else if (r.path == "/api/user") {
            rep.body = user;
        } else {
            // A path that is not scripted gets an error rather than an empty success, so a screen
            // calling a new endpoint does not pass unnoticed as if it had been answered.
            rep.status = 404;
        }
        return rep;
    });
}

// Signs in before the screen is constructed, so the screen starts with the session already in
// place. The scripted handler has to be installed earlier still, since the screen's first load can
// reach the server as soon as it is shown. Without a user argument this is the default TestUser,
// the same one route() serves when given {}.
template <class S> S *showSignedIn(Env &env, const TestUser &u = {}) {
    env.signIn(u);
    auto *s = new S;
    env.stack().push(s);
    return s;
}

} // namespace

// Drives the account, password and menu screens through real clicks and keys against a scripted
// local server. Each test with a screen builds its own Env, installs the replies, signs in, pushes
// the screen and waits with QTRY_ macros for whatever depends on a reply. Dialog answers are
// queued before the click that opens the dialog, and the dialog's texts are read from
// modal::shown() afterwards. Qt Test pairs a slot with the data slot of the same name plus "_data"
// and runs it once per row.
class TestCompte : public QObject {
    Q_OBJECT
private slots:
    void initials_data();
    void initials();
    void accountShowsUserAgencyCompany();
    void accountWithoutAgency();
    void receiptFormatChoice();
    void accountSignOut_data();
    void accountSignOut();
    void deletionSendsNothing();
    void refreshFailures_data();
    void refreshFailures();
    void changePasswordValidation_data();
    void changePasswordValidation();
    void changePasswordFlows_data();
    void changePasswordFlows();
    void menuHeaderLogo_data();
    void menuHeaderLogo();
    void tillEntriesFollowTheRole_data();
    void tillEntriesFollowTheRole();
    void menuEntriesAndSignOut_data();
    void menuEntriesAndSignOut();
};

// The separate "absent" column is needed because a QString column cannot carry a missing optional;
// absent and empty names must both give "?". Only the first two words count, so "jean marc yao"
// gives JM. The spacing rows fail if empty parts between spaces are taken for words, and the
// accented row if upper-casing handles ASCII only.
void TestCompte::initials_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("absent");
    QTest::addColumn<QString>("expected");
    QTest::newRow("two words lower case") << "awa kone" << false << "AK";
    QTest::newRow("three words") << "jean marc yao" << false << "JM";
    QTest::newRow("one word") << "awa" << false << "A";
    QTest::newRow("absent") << "" << true << "?";
    QTest::newRow("empty") << "" << false << "?";
    QTest::newRow("surrounding spaces") << "  awa kone " << false << "AK";
    QTest::newRow("double space") << "awa  kone" << false << "AK";
    QTest::newRow("accented") << "éric ouattara" << false << "ÉO";
}

void TestCompte::initials() {
    QFETCH(QString, name);
    QFETCH(bool, absent);
    QFETCH(QString, expected);
    // With absent set, the name column is ignored and nullopt is passed, so this row takes another
    // path than the empty string.
    QCOMPARE(compte::initials(absent ? std::nullopt : std::optional<QString>(name)), expected);
}

void TestCompte::accountShowsUserAgencyCompany() {
    Env env;
    TestUser u;
    // One missing field inside an otherwise complete company: its row must stay in the card with a
    // dash as value, instead of disappearing and shifting the rows after it.
    u.description = std::nullopt;
    route(env, u, 200, "{}");
    auto *s = showSignedIn<CompteScreen>(env, u);
    QTRY_COMPARE(s->view(), CompteScreen::View::Account);
    const auto rows = infoRows(s);
    QCOMPARE(rows.value("Mes informations"),
             (QStringList{"Nom complet=awa kone", "Téléphone=+225 01 02 03 04", "Nom d'utilisateur=kone",
                          "Rôle=agent", "Service=colis"}));
    QCOMPARE(rows.value("Mon agence"), (QStringList{"Nom=Agence Adjamé", "Ville=Abidjan",
                                                    "Adresse=Boulevard Nangui Abrogoua",
                                                    "Téléphone=+225 27 20 00 00"}));
    QCOMPARE(rows.value("Ma société"), (QStringList{"Nom=Ovra Transport", "Description=—",
                                                    "Adresse=Zone 4, Marcory", "Téléphone=+225 27 21 00 00"}));
    QCOMPARE(s->findChild<QLabel *>("initialsBadge")->text(), QStringLiteral("AK"));
    QCOMPARE(s->findChild<QLabel *>("headerName")->text(), QStringLiteral("awa kone"));
    // The role comes first and the agency name second; the exact list also rules out extra pills.
    QStringList pills;
    for (auto *p : s->findChildren<QLabel *>("rolePill")) pills << p->text();
    QCOMPARE(pills, (QStringList{"agent", "Agence Adjamé"}));
    for (const char *a : {"Changer le mot de passe", "Se déconnecter", "Supprimer mon compte"})
        QVERIFY2(actionItem(s, QString::fromUtf8(a)), a);
    // The first action opens the password screen on top.
    QTest::mouseClick(actionItem(s, QStringLiteral("Changer le mot de passe")), Qt::LeftButton);
    // Checked without waiting, so the click handler has to push the screen before it returns.
    QVERIFY(qobject_cast<ChangePasswordScreen *>(env.stack().top()));
}

void TestCompte::accountWithoutAgency() {
    Env env;
    TestUser u;
    // Dropping the agency also empties the company card below: all four of its rows are expected
    // as dashes.
    u.withAgence = false;
    u.name = std::nullopt;
    route(env, u, 200, "{}");
    // A session needs an agency: this user arrives from the backend, not the store.
    env.signIn();
    auto *s = new CompteScreen;
    env.stack().push(s);
    // The signed-in default user has an agency, so the screen may first show that one. Waiting
    // until the provider holds a user without agency makes sure that the backend's reply has
    // replaced it before the cards are read.
    QTRY_VERIFY(userProvider().value().hasData() && !(*userProvider().value().value())->agence);
    QTRY_COMPARE(infoRows(s).value("Mon agence"),
                 (QStringList{"Nom=—", "Ville=—", "Adresse=—", "Téléphone=—"}));
    QCOMPARE(infoRows(s).value("Ma société"),
             (QStringList{"Nom=—", "Description=—", "Adresse=—", "Téléphone=—"}));
    // The missing name has two fallbacks: "?" in the badge and "Utilisateur" in the header. The
    // pills below shrink to the role alone, with no empty pill left for the agency.
    QCOMPARE(s->findChild<QLabel *>("initialsBadge")->text(), QStringLiteral("?"));
    QCOMPARE(s->findChild<QLabel *>("headerName")->text(), QStringLiteral("Utilisateur"));
    QStringList pills;
    for (auto *p : s->findChildren<QLabel *>("rolePill")) pills << p->text();
    QCOMPARE(pills, QStringList{"agent"});
}

void TestCompte::receiptFormatChoice() {
    // A value set in the environment of whoever runs the tests would lock the chips and break the
    // first half of this test.
    qunsetenv("OVRA_RECEIPT_FORMAT");
    Env env;
    TestUser u;
    route(env, u, 200, "{}");
    auto *s = showSignedIn<CompteScreen>(env, u);
    QTRY_COMPARE(s->view(), CompteScreen::View::Account);
    auto *chips = s->findChild<ChoiceChipGroup *>("receiptFormatChoice");
    QVERIFY(chips);
    QCOMPARE(chips->count(), 3);
    QCOMPARE(chips->chip(0)->text(), QStringLiteral("A5"));
    QCOMPARE(chips->chip(1)->text(), QStringLiteral("80 mm"));
    QCOMPARE(chips->chip(2)->text(), QStringLiteral("58 mm"));
    QCOMPARE(chips->selected(), 0); // nothing saved yet: A5

    // Reached with Tab between the company card and the account actions, the till first.
    QWidget *next = chips->chip(2)->nextInFocusChain();
    while (next && !(next->isEnabled() && next->isVisible() && (next->focusPolicy() & Qt::TabFocus)))
        next = next->nextInFocusChain();
    QVERIFY(next);
    QCOMPARE(next->property("label").toString(), QStringLiteral("Ma caisse"));

    // Picked with the keyboard, then with the mouse: saved at once.
    QTest::keyClick(chips->chip(2), Qt::Key_Space);
    QCOMPARE(settings::receiptFormat(), ReceiptFormat::Roll58);
    QTest::mouseClick(chips->chip(1), Qt::LeftButton);
    QCOMPARE(settings::receiptFormat(), ReceiptFormat::Roll80);
    QCOMPARE(chips->selected(), 1);

    // A new screen shows the saved choice.
    env.stack().pop();
    auto *again = new CompteScreen;
    env.stack().push(again);
    QTRY_COMPARE(again->view(), CompteScreen::View::Account);
    QTRY_VERIFY(again->findChild<ChoiceChipGroup *>("receiptFormatChoice"));
    QCOMPARE(again->findChild<ChoiceChipGroup *>("receiptFormatChoice")->selected(), 1);

    // Set for the machine: that format shows, the others cannot be picked, nothing is saved.
    qputenv("OVRA_RECEIPT_FORMAT", "58");
    env.stack().pop();
    auto *forced = new CompteScreen;
    env.stack().push(forced);
    QTRY_COMPARE(forced->view(), CompteScreen::View::Account);
    QTRY_VERIFY(forced->findChild<ChoiceChipGroup *>("receiptFormatChoice"));
    auto *locked = forced->findChild<ChoiceChipGroup *>("receiptFormatChoice");
    QCOMPARE(locked->selected(), 2);
    QVERIFY(!locked->chip(0)->isEnabled() && !locked->chip(1)->isEnabled());
    // The click goes to a disabled chip on purpose; the selection must stay on 58 mm.
    QTest::mouseClick(locked->chip(0), Qt::LeftButton);
    QCOMPARE(locked->selected(), 2);
    QVERIFY(forced->findChild<QLabel *>("receiptFormatNote")->text().contains(QStringLiteral("OVRA_RECEIPT_FORMAT")));
    // Removed before the last check, so that the setting read there is the saved one. It must
    // still be 80 mm, which shows that the forced 58 mm was displayed without being stored. The
    // variable belongs to the whole process, so leaving it set would also reach later tests.
    qunsetenv("OVRA_RECEIPT_FORMAT");
    QCOMPARE(settings::receiptFormat(), ReceiptFormat::Roll80);
}

// An empty answer stands for a dialog closed without a choice. The status matters only in the
// "oui" rows, since the others must never reach the backend.
void TestCompte::accountSignOut_data() {
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("signedOut");
    QTest::addColumn<QString>("message");
    QTest::newRow("Annuler sends nothing") << "non" << 200 << false << "";
    QTest::newRow("dismissed sends nothing") << "" << 200 << false << "";
    QTest::newRow("Déconnecter, backend agrees") << "oui" << 200 << true << "Déconnecté avec succès";
    QTest::newRow("Déconnecter, backend refuses") << "oui" << 500 << false
                                                  << "Une erreur s'est produite, assurez-vous des informations "
                                                     "saisies et réessayez!";
}

void TestCompte::accountSignOut() {
    QFETCH(QString, answer);
    QFETCH(int, status);
    QFETCH(bool, signedOut);
    QFETCH(QString, message);
    Env env;
    // The success text is sent even with status 500, so the refused row also proves that the
    // screen goes by the status and shows its own error text rather than the body's message.
    route(env, {}, status, R"({"message":"Déconnecté avec succès"})");
    auto *s = showSignedIn<CompteScreen>(env);
    QTRY_COMPARE(s->view(), CompteScreen::View::Account);
    // Queued before the click because the checks right after it expect the dialog to have been
    // shown and answered already. An empty answer is turned into an invalid QVariant, which is
    // distinct from any button value.
    modal::queueAnswer(answer.isEmpty() ? QVariant() : QVariant(answer));
    QTest::mouseClick(actionItem(s, QStringLiteral("Se déconnecter")), Qt::LeftButton);
    QCOMPARE(modal::shown().last().title, QStringLiteral("Se déconnecter"));
    QCOMPARE(modal::shown().last().text, QStringLiteral("Voulez-vous vraiment vous déconnecter ?"));
    QCOMPARE(modal::shown().last().buttons, (QStringList{"Annuler", "Déconnecter"}));
    if (answer != "oui") {
        QTest::qWait(100); // nothing may be sent: the wait is the check
        // Only the sign-out request is counted, because the screen's own load of the user may
        // arrive during the same wait.
        QCOMPARE(requestsTo(env.server(), "POST", "/api/logout").size(), 0);
        QCOMPARE(env.stack().top(), s);
        return;
    }
    QTRY_VERIFY(bar(env.window()));
    QCOMPARE(requestsTo(env.server(), "POST", "/api/logout").size(), 1);
    // The sign-out must still carry the token, so the local session may be cleared only after the
    // request has been built.
    QCOMPARE(requestsTo(env.server(), "POST", "/api/logout").first().header("Authorization"),
             QByteArray("Bearer tok-1"));
    QCOMPARE(bar(env.window())->message(), message);
    QCOMPARE(bar(env.window())->params().textColor, signedOut ? kGreen : kRed);
    QCOMPARE(bar(env.window())->params().background, QColor(Qt::white));
    if (signedOut) {
        // A completed sign-out replaces the whole stack: depth 1 means that no signed-in screen is
        // left under the login screen to go back to.
        QVERIFY(qobject_cast<LoginScreen *>(env.stack().top()));
        QCOMPARE(env.stack().depth(), 1);
        QCOMPARE(getToken(), QString());
        // The provider still holds a loaded value, but the user inside it is empty; signed out is
        // not the same state as loading or failed.
        QVERIFY(!*userProvider().value().value());
    } else {
        // A refused sign-out must leave everything as it was, so that the user can try again with
        // the same token.
        QCOMPARE(env.stack().top(), s);
        QCOMPARE(getToken(), QStringLiteral("tok-1"));
    }
}

void TestCompte::deletionSendsNothing() {
    Env env;
    route(env, {}, 200, "{}");
    auto *s = showSignedIn<CompteScreen>(env);
    QTRY_COMPARE(s->view(), CompteScreen::View::Account);
    // The total is taken only after the first load has arrived. Taken earlier, that request would
    // be counted as sent by the deletion.
    QTRY_COMPARE(requestsTo(env.server(), "GET", "/api/user").size(), 1); // the first load
    const int before = env.server().requests().size();
    // The order matters: "non" comes first so that the absence of a message bar can be checked.
    // After "oui" the bar is up and would hide a mistake in the "non" case.
    for (const QString &answer : {QStringLiteral("non"), QStringLiteral("oui")}) {
        modal::queueAnswer(answer);
        QTest::mouseClick(actionItem(s, QStringLiteral("Supprimer mon compte")), Qt::LeftButton);
        QCOMPARE(modal::shown().last().title, QStringLiteral("Supprimer le compte"));
        QCOMPARE(modal::shown().last().buttons, (QStringList{"Annuler", "Supprimer"}));
        if (answer == "non") QVERIFY(!bar(env.window()));
    }
    QVERIFY(bar(env.window()));
    QCOMPARE(bar(env.window())->message(),
             QStringLiteral("Votre demande a été prise en compte. Le compte sera supprimé dans les 48h."));
    QCOMPARE(bar(env.window())->params().background, QColor(Qt::white));
    QTest::qWait(100); // nothing may be sent: the wait is the check
    // Compares the total number of requests, not one path, so a call to any endpoint would fail
    // the test. The token and user checks that follow show that confirming does not end the
    // session either.
    QCOMPARE(env.server().requests().size(), before);
    QCOMPARE(getToken(), QStringLiteral("tok-1"));
    QVERIFY(*userProvider().value().value());
}

void TestCompte::refreshFailures_data() {
    QTest::addColumn<bool>("unreachable");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("reconnect");
    QTest::newRow("backend unreachable") << true << "Erreur de connexion/communication avec server" << false;
    QTest::newRow("token refused") << false << "Autorisation requière" << true;
}

void TestCompte::refreshFailures() {
    QFETCH(bool, unreachable);
    QFETCH(QString, text);
    QFETCH(bool, reconnect);
    Env env;
    route(env, {}, 200, "{}");
    auto *s = showSignedIn<CompteScreen>(env);
    QTRY_COMPARE(s->view(), CompteScreen::View::Account);
    QTRY_COMPARE(requestsTo(env.server(), "GET", "/api/user").size(), 1);
    // The first load must be finished before the server is changed. Otherwise it could be the one
    // to fail, and the error would not prove anything about the refresh.
    QTRY_VERIFY(!userProvider().value().isLoading());
    // Two different failures: no server answering at all, or a server that answers 401. Both start
    // from a screen that already shows the account, and both must end in the error view.
    if (unreachable) api::setBaseUrl(QStringLiteral("http://127.0.0.1:1"));
    else env.server().reply(401, R"({"message":"Unauthenticated."})");
    PullToRefresh *p = s->pullToRefresh();
    QVERIFY(p);
    p->view()->setFocus();
    QTest::keyClick(p->view()->viewport(), Qt::Key_F5);
    // Checked with no wait: the key press itself must start the refresh, before any reply can come
    // in.
    QVERIFY(p->isRefreshing());
    QTRY_COMPARE(s->view(), CompteScreen::View::Error);
    QCOMPARE(s->findChild<QLabel *>("messageText")->text(), text);
    auto *button = s->findChild<QPushButton *>("reconnectButton");
    // The button must exist only for the refused token. With the backend unreachable the session
    // may still be good, so the screen offers no new login.
    QCOMPARE(button != nullptr, reconnect);
    if (!reconnect) return;
    QCOMPARE(button->text(), QStringLiteral("Reconnectez-vous"));
    const int sent = env.server().requests().size();
    click(button);
    QTRY_VERIFY(qobject_cast<LoginScreen *>(env.stack().top()));
    // The sent count was taken just before the click, so this shows that the session is dropped
    // locally, without a sign-out call carrying the refused token.
    QCOMPARE(env.server().requests().size(), sent); // no backend call
    QCOMPARE(getToken(), QString());
}

// Both lists follow the order current, new, confirmation. The confirmation has no length rule of
// its own: "abc" twice marks only the new password, and three empty fields mark the first two,
// since empty equals empty. The trailing space row shows that the texts are compared as typed,
// before any trimming.
void TestCompte::changePasswordValidation_data() {
    QTest::addColumn<QStringList>("typed");
    QTest::addColumn<QStringList>("errors");
    const QString six = QStringLiteral("Au moins 6 caractères exigé");
    const QString match = QStringLiteral("Mot de passe ne correspond pas");
    QTest::newRow("short current") << QStringList{"abcde", "nouveau1", "nouveau1"} << QStringList{six, "", ""};
    QTest::newRow("short new") << QStringList{"ancien1", "abc", "abc"} << QStringList{"", six, ""};
    QTest::newRow("one character differs") << QStringList{"ancien1", "nouveau1", "nouveau2"}
                                           << QStringList{"", "", match};
    QTest::newRow("trailing space differs") << QStringList{"ancien1", "nouveau1", "nouveau1 "}
                                            << QStringList{"", "", match};
    QTest::newRow("all empty") << QStringList{"", "", ""} << QStringList{six, six, ""};
}

void TestCompte::changePasswordValidation() {
    QFETCH(QStringList, typed);
    QFETCH(QStringList, errors);
    Env env;
    route(env, {}, 200, "{}");
    auto *s = showSignedIn<ChangePasswordScreen>(env);
    const QList<FormField *> fields{s->currentField(), s->newField(), s->confirmField()};
    for (int i = 0; i < 3; ++i) fields[i]->edit()->setText(typed[i]);
    click(s->saveButton());
    for (int i = 0; i < 3; ++i) QCOMPARE(fields[i]->errorText(), errors[i]);
    // The fields are checked before the question is asked, so an invalid form opens no dialog;
    // that is also why no answer is queued here.
    QVERIFY(modal::shown().isEmpty()); // no confirmation asked
    QTest::qWait(50); // nothing may be sent: the wait is the check
    QCOMPARE(requestsTo(env.server(), "POST", "/api/user/change-password").size(), 0);
}

// The logout status matters only in rows where the change succeeds, because sign-out follows a
// successful change. The last row covers the halfway state: the new password is in force but the
// session could not be closed.
void TestCompte::changePasswordFlows_data() {
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("changeStatus");
    QTest::addColumn<QByteArray>("changeBody");
    QTest::addColumn<int>("logoutStatus");
    QTest::addColumn<QString>("lastMessage");
    QTest::addColumn<bool>("atLogin");
    QTest::newRow("Non sends nothing") << "non" << 200 << QByteArray() << 200 << "" << false;
    QTest::newRow("422 first validation message")
        << "oui" << 422 << QByteArray(R"({"errors":{"current_password":["Mot de passe actuel incorrect"]}})")
        << 200 << "Mot de passe actuel incorrect" << false;
    QTest::newRow("changed then signed out")
        << "oui" << 200 << QByteArray(R"({"message":"Mot de passe modifié"})") << 200 << "Au revoir" << true;
    QTest::newRow("changed, sign-out fails")
        << "oui" << 200 << QByteArray(R"({"message":"Mot de passe modifié"})") << 500
        << "Une erreur s'est produite, assurez-vous des informations saisies et réessayez!" << false;
}

void TestCompte::changePasswordFlows() {
    QFETCH(QString, answer);
    QFETCH(int, changeStatus);
    QFETCH(QByteArray, changeBody);
    QFETCH(int, logoutStatus);
    QFETCH(QString, lastMessage);
    QFETCH(bool, atLogin);
    Env env;
    route(env, {}, logoutStatus, R"({"message":"Au revoir"})", changeStatus, changeBody);
    env.signIn();
    // Gives the stack a second level, so that depth 1 after sign-out proves that the screens below
    // were removed too, not just the password screen.
    env.stack().push(new QWidget); // the account screen below
    auto *s = new ChangePasswordScreen;
    env.stack().push(s);
    // The outer spaces are deliberate. Each field must be sent trimmed, so " ancien1" is expected
    // as "ancien1" and "nouveau " as "nouveau" in the request body, while the field itself keeps
    // the typed text.
    s->currentField()->edit()->setText(QStringLiteral(" ancien1"));
    s->newField()->edit()->setText(QStringLiteral("nouveau "));
    s->confirmField()->edit()->setText(QStringLiteral("nouveau "));
    modal::queueAnswer(answer);
    click(s->saveButton());
    QCOMPARE(modal::shown().size(), 1);
    QCOMPARE(modal::shown().first().title, QStringLiteral("Déconnexion"));
    QCOMPARE(modal::shown().first().text,
             QStringLiteral("Cette opération va vous deconnecter de votre compte et vous serez demandé de vous "
                            "connecter avec votre nouveau mot de passe. \nVoulez-vous vraiment continer ??"));
    QCOMPARE(modal::shown().first().buttons, (QStringList{"Non", "Oui"}));
    if (answer == "non") {
        QTest::qWait(100); // nothing may be sent: the wait is the check
        QCOMPARE(requestsTo(env.server(), "POST", "/api/user/change-password").size(), 0);
        // Refusing the dialog keeps the form as typed, trailing space included, so trimming must
        // not be written back to the field.
        QCOMPARE(s->newField()->text(), QStringLiteral("nouveau "));
        return;
    }
    QTRY_COMPARE(requestsTo(env.server(), "POST", "/api/user/change-password").size(), 1);
    const auto req = requestsTo(env.server(), "POST", "/api/user/change-password").first();
    QCOMPARE(formValue(req.body, "current_password"), QStringLiteral("ancien1"));
    QCOMPARE(formValue(req.body, "new_password"), QStringLiteral("nouveau"));
    QCOMPARE(formValue(req.body, "new_password confirmation"), QStringLiteral("nouveau"));
    if (changeStatus != 200) {
        // The bar and the end of the busy state are awaited together, since the checks below
        // describe the screen after the request is over.
        QTRY_VERIFY(bar(env.window()) && !s->isBusy());
        QCOMPARE(bar(env.window())->message(), lastMessage);
        QCOMPARE(bar(env.window())->params().textColor, kRed);
        QCOMPARE(bar(env.window())->params().background, QColor(Qt::black));
        QCOMPARE(s->newField()->text(), QStringLiteral("nouveau "));
        // A rejected change must not go on to sign the user out.
        QCOMPARE(requestsTo(env.server(), "POST", "/api/logout").size(), 0);
        return;
    }
    QTRY_COMPARE(requestsTo(env.server(), "POST", "/api/logout").size(), 1);
    // Polls the text rather than the mere presence of a bar: there may be none yet, or one with
    // another message, until the sign-out reply is handled.
    QTRY_COMPARE(bar(env.window()) ? bar(env.window())->message() : QString(), lastMessage);
    if (atLogin) {
        QCOMPARE(bar(env.window())->params().textColor, QColor(Qt::black));
        QCOMPARE(bar(env.window())->params().background, kGreen);
        QVERIFY(qobject_cast<LoginScreen *>(env.stack().top()));
        QCOMPARE(env.stack().depth(), 1);
        QTRY_COMPARE(getToken(), QString());
        QVERIFY(!getStoredUser());
    } else {
        QCOMPARE(bar(env.window())->params().textColor, kRed);
        QCOMPARE(env.stack().top(), s);
        // The password change itself went through, but the failed sign-out leaves the old session
        // and this screen in place.
        QCOMPARE(getToken(), QStringLiteral("tok-1"));
        QCOMPARE(s->newField()->text(), QString()); // cleared after the change
    }
}

// "source" is which logo the header means to show, "loaded" whether its image really arrived. The
// middle row separates the two: a missing company file keeps the source "company" and does not
// count as loaded.
void TestCompte::menuHeaderLogo_data() {
    QTest::addColumn<QString>("logo");
    QTest::addColumn<bool>("served");
    QTest::addColumn<QString>("source");
    QTest::addColumn<bool>("loaded");
    QTest::newRow("company logo") << "/storage/logo.png" << true << "company" << true;
    QTest::newRow("logo missing on server") << "/storage/none.png" << false << "company" << false;
    QTest::newRow("no logo: application logo") << "" << false << "app" << false;
}

void TestCompte::menuHeaderLogo() {
    QFETCH(QString, logo);
    QFETCH(bool, served);
    QFETCH(QString, source);
    QFETCH(bool, loaded);
    Env env;
    TestUser u;
    u.role = QStringLiteral("manager");
    if (!logo.isEmpty()) u.logo = logo;
    // A small real PNG is encoded in memory, so the loading is tested with a decodable image and
    // without a file on disk.
    QImage img(8, 8, QImage::Format_RGB32);
    img.fill(Qt::red);
    QByteArray png;
    QBuffer buf(&png);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    const QByteArray user = userJson(u);
    // Replaces route() here because the image needs its own path and content type. When the row is
    // not served, the logo path falls through to 404.
    env.server().setHandler([=](const ScriptedServer::Request &r) {
        ScriptedServer::Reply rep;
        if (r.path == "/api/user") rep.body = user;
        else if (r.path == "/storage/logo.png" && served) {
            rep.contentType = "image/png";
            rep.body = png;
        } else rep.status = 404;
        return rep;
    });
    auto *s = showSignedIn<MenuCompteScreen>(env, u);
    QTRY_VERIFY(s->findChild<QLabel *>("avatar"));
    QCOMPARE(s->findChild<QLabel *>("avatar")->property("source").toString(), source);
    QCOMPARE(s->findChild<QLabel *>("menuName")->text(), QStringLiteral("awa kone"));
    if (source == "company") {
        QTRY_VERIFY(!requestsTo(env.server(), "GET", logo.toUtf8()).isEmpty());
        QTRY_COMPARE(s->logoLoaded(), loaded);
        // For the missing logo the expected false already holds before any reply, so the QTRY
        // above passes at once. The pause gives a late reply time to change the state, and the
        // second check then catches it.
        QTest::qWait(50); // the state must hold: the wait is the check
        QCOMPARE(s->logoLoaded(), loaded);
        // The image is fetched without the session token, unlike the API calls.
        QVERIFY(!requestsTo(env.server(), "GET", logo.toUtf8()).first().hasHeader("Authorization"));
    }
}

// The service does not change the result: a manager limited to "voyage" sees the same entries as
// one with "tous". The role is matched with its exact case, so "Manager" gets no more than an
// agent.
void TestCompte::tillEntriesFollowTheRole_data() {
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("service");
    QTest::addColumn<QStringList>("entries");
    const QStringList all{"Ma caisse", "Caisses de l'agence", "Journal"};
    QTest::newRow("manager tous") << "manager" << "tous" << all;
    QTest::newRow("manager voyage") << "manager" << "voyage" << all;
    QTest::newRow("admin") << "admin" << "tous" << all;
    QTest::newRow("agent tous") << "agent" << "tous" << QStringList{"Ma caisse"};
    QTest::newRow("Manager, other case") << "Manager" << "tous" << QStringList{"Ma caisse"};
}

void TestCompte::tillEntriesFollowTheRole() {
    QFETCH(QString, role);
    QFETCH(QString, service);
    QFETCH(QStringList, entries);
    Env env;
    TestUser u;
    u.role = role;
    u.service = service;
    route(env, u, 200, "{}");
    auto *s = showSignedIn<MenuCompteScreen>(env, u);
    QTRY_COMPARE(requestsTo(env.server(), "GET", "/api/user").size(), 1);
    // Goes through all three labels, not just the expected ones, so an entry shown to the wrong
    // role fails as well as a missing one.
    for (const char *e : {"Ma caisse", "Caisses de l'agence", "Journal"})
        QCOMPARE(menuEntry(s, QString::fromUtf8(e)) != nullptr, entries.contains(QString::fromUtf8(e)));
    // Each is opened from the keyboard, as from the mouse.
    const QList<std::function<bool(QWidget *)>> screens{
        [](QWidget *w) { return qobject_cast<MaCaisseScreen *>(w) != nullptr; },
        [](QWidget *w) { return qobject_cast<CaissesAgenceScreen *>(w) != nullptr; },
        [](QWidget *w) { return qobject_cast<JournalScreen *>(w) != nullptr; }};
    for (qsizetype i = 0; i < entries.size(); ++i) {
        QWidget *entry = menuEntry(s, entries[i]);
        QVERIFY(entry->focusPolicy() & Qt::TabFocus);
        entry->setFocus();
        QTest::keyClick(entry, Qt::Key_Return);
        QVERIFY2(screens[i](env.stack().top()), qPrintable(entries[i]));
        // Back to the menu before the next entry is tried; the following check makes sure exactly
        // one screen had been pushed.
        env.stack().pop();
        QCOMPARE(env.stack().top(), s);
    }
}

void TestCompte::menuEntriesAndSignOut_data() {
    QTest::addColumn<QString>("via");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("unreachable");
    QTest::newRow("top bar, Non") << "bar" << "non" << false;
    QTest::newRow("entry, Oui") << "entry" << "oui" << false;
    QTest::newRow("top bar, Oui") << "bar" << "oui" << false;
    QTest::newRow("Oui, backend unreachable") << "entry" << "oui" << true;
}

void TestCompte::menuEntriesAndSignOut() {
    QFETCH(QString, via);
    QFETCH(QString, answer);
    QFETCH(bool, unreachable);
    Env env;
    TestUser u;
    u.role = QStringLiteral("manager");
    route(env, u, 200, R"({"message":"Déconnecté"})");
    auto *s = showSignedIn<MenuCompteScreen>(env, u);
    QTRY_COMPARE(requestsTo(env.server(), "GET", "/api/user").size(), 1); // the first load
    // Staff and trip entries change nothing.
    const int before = env.server().requests().size();
    for (const char *e : {"Voyageurs/Convoyeurs", "Voyages"}) {
        QVERIFY2(menuEntry(s, QString::fromUtf8(e)), e);
        QTest::mouseClick(menuEntry(s, QString::fromUtf8(e)), Qt::LeftButton);
    }
    QCOMPARE(env.stack().top(), s);
    // Together with the unchanged top screen, this shows that the two entries neither navigate nor
    // ask anything.
    QVERIFY(modal::shown().isEmpty());
    // "Mes informations" opens the account screen on top.
    click(s->findChild<QPushButton *>("infoButton"));
    QVERIFY(qobject_cast<CompteScreen *>(env.stack().top()));
    env.stack().pop();
    QCOMPARE(env.stack().top(), s);

    // Switched only now, after the first load, so that the sign-out is the call that fails.
    if (unreachable) api::setBaseUrl(QStringLiteral("http://127.0.0.1:1"));
    modal::queueAnswer(answer);
    // Both triggers must lead to the same dialog, so the checks that follow do not depend on the
    // way taken.
    if (via == "bar") click(s->findChild<QToolButton *>("appBarLogout"));
    else QTest::mouseClick(menuEntry(s, QStringLiteral("Déconnexion")), Qt::LeftButton);
    QCOMPARE(modal::shown().last().title, QStringLiteral("Se déconnecter"));
    QCOMPARE(modal::shown().last().text, QStringLiteral("Voulez-vous vraiment vous déconnecter de votre compte ??"));
    QCOMPARE(modal::shown().last().buttons, (QStringList{"Non", "Oui"}));
    if (answer == "non") {
        QTest::qWait(100); // nothing may be sent: the wait is the check
        QCOMPARE(env.server().requests().size(), before);
        QCOMPARE(env.stack().top(), s);
        return;
    }
    QTRY_VERIFY(bar(env.window()));
    if (unreachable) {
        QCOMPARE(bar(env.window())->message(), QStringLiteral("Erreur de connexion/communication avec server"));
        QCOMPARE(bar(env.window())->params().textColor, kRed);
        QCOMPARE(bar(env.window())->params().background, QColor(Qt::black));
        // Unlike the reconnect button after a refused token, a sign-out that cannot reach the
        // backend does not clear the session locally: screen and token stay.
        QCOMPARE(env.stack().top(), s);
        QCOMPARE(getToken(), QStringLiteral("tok-1"));
        return;
    }
    QCOMPARE(requestsTo(env.server(), "POST", "/api/logout").size(), 1);
    QCOMPARE(bar(env.window())->message(), QStringLiteral("Déconnecté"));
    QCOMPARE(bar(env.window())->params().textColor, QColor(Qt::black));
    QCOMPARE(bar(env.window())->params().background, kGreen);
    QVERIFY(qobject_cast<LoginScreen *>(env.stack().top()));
    QCOMPARE(env.stack().depth(), 1);
    // Polled because the token may be cleared slightly after the login screen appears.
    QTRY_COMPARE(getToken(), QString());
}

// Generates main() with the application object that the widgets need. The generated moc file has
// to be included after it, because the Q_OBJECT class is declared in a source file rather than a
// header.
QTEST_MAIN(TestCompte)
#include "test_compte.moc"
