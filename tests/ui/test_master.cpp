// The main screen: what it shows for each state of the user holder, the tab set of
// each role and service, and moving between tabs.
#include "ui_support.h"

#include "platform/widgets/bottom_sheet.h"
#include "platform/widgets/form.h"
#include "platform/widgets/message_bar.h"
#include "platform/widgets/modal_hooks.h"
#include "platform/widgets/nav_bar.h"
#include "platform/widgets/screen_stack.h"
#include "providers/user_provider.h"
#include "screens/colis/home-colis/enregistrement_colis.h"
#include "screens/colis/liste_envois.h"
#include "screens/compte/compte.h"
#include "screens/compte/menu_compte.h"
#include "screens/constants.h"
#include "screens/login.h"
#include "screens/master_app.h"
#include "screens/my_app.h"
#include "services/base_service.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

using namespace uitest;

class TestMaster : public QObject {
    Q_OBJECT
private slots:
    void tabSets_data();
    void tabSets();
    void tabChangeRebuildsAndKeepsHolders();
    void indexKeptWhenTheSetChanges();
    void refusedTokenAtStartLeadsToLogin();
    void loadingAndErrorViews();
    void qtOwnTextsInFrench();
    void findAndShortcutKeys();
    void messageBarLetsTabsBeClicked();
    void railOnWideWindows();
};

static MasterScreen *showMaster(Env &env) {
    auto *m = new MasterScreen;
    env.stack().push(m);
    return m;
}

// The tabs of a signed-in parcel agent; nullptr when they do not come.
static MasterScreen *showTabs(Env &env) {
    TestUser u;
    env.signIn(u);
    env.serveUser(u);
    MasterScreen *m = showMaster(env);
    return QTest::qWaitFor([m] { return m->view() == MasterScreen::View::Tabs; }, 5000) ? m : nullptr;
}

static QStringList navLabels(MasterScreen *m) {
    QStringList out;
    for (int i = 0; i < m->navigationBar()->count(); ++i) out << m->navigationBar()->tab(i)->item().label;
    return out;
}

static void tapTab(MasterScreen *m, int i) {
    QTest::mouseClick(m->navigationBar()->tab(i), Qt::LeftButton);
}

void TestMaster::tabSets_data() {
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("service");
    QTest::addColumn<QStringList>("labels");
    QTest::addColumn<bool>("menuUnderCompte");
    const QStringList colis{"Enregistrer", "Envois", "Arrivages", "Stats", "Compte"};
    const QStringList ticket{"Ticket", "Tickets", "Stats", "Compte"};
    const QStringList tous{"Envois", "Tickets", "Stats", "Compte"};
    // Clerks of the parcel side also receive the parcels coming to their agency.
    const QStringList tousArrivages{"Envois", "Arrivages", "Tickets", "Stats", "Compte"};
    QTest::newRow("agent colis") << "agent" << "colis" << colis << false;
    QTest::newRow("agent voyage") << "agent" << "voyage" << ticket << false;
    QTest::newRow("agent tous") << "agent" << "tous" << tousArrivages << true;
    QTest::newRow("manager colis") << "manager" << "colis" << tousArrivages << true;
    QTest::newRow("manager voyage") << "manager" << "voyage" << tous << true;
    QTest::newRow("manager tous") << "manager" << "tous" << tousArrivages << true;
    QTest::newRow("admin") << "admin" << "colis" << tous << true;
    QTest::newRow("role in other case") << "Agent" << "colis" << tous << true;
}

void TestMaster::tabSets() {
    QFETCH(QString, role);
    QFETCH(QString, service);
    QFETCH(QStringList, labels);
    QFETCH(bool, menuUnderCompte);
    Env env;
    TestUser u;
    u.role = role;
    u.service = service;
    env.signIn(u);
    env.serveUser(u);
    MasterScreen *m = showMaster(env);
    QTRY_COMPARE(m->view(), MasterScreen::View::Tabs);
    QCOMPARE(m->tabLabels(), labels);
    QCOMPARE(navLabels(m), labels);
    QCOMPARE(m->currentIndex(), 0);
    QVERIFY(m->navigationBar()->tab(0)->isSelected());
    const int last = int(labels.size()) - 1; // "Compte"
    QVERIFY(!m->navigationBar()->tab(last)->isSelected());
    tapTab(m, last);
    QCOMPARE(m->currentIndex(), last);
    QVERIFY(m->navigationBar()->tab(last)->isSelected());
    QCOMPARE(qobject_cast<MenuCompteScreen *>(m->body()) != nullptr, menuUnderCompte);
    QCOMPARE(qobject_cast<CompteScreen *>(m->body()) != nullptr, !menuUnderCompte);
}

// Another tab's screen starts afresh, except the counter form, which is kept with what
// was typed into it.
void TestMaster::tabChangeRebuildsAndKeepsHolders() {
    Env env;
    env.signIn();
    env.serveUser();
    MasterScreen *m = showMaster(env);
    QTRY_COMPARE(m->view(), MasterScreen::View::Tabs);
    QPointer<QWidget> form = m->body();
    QVERIFY(qobject_cast<EnregistrementScreen *>(form));
    tapTab(m, 1);
    QPointer<QWidget> second = m->body();
    QVERIFY(second != form);
    QVERIFY(ScreenStack::isMounted(form));
    QVERIFY(!form->isVisible());
    tapTab(m, 1); // the selected tab again: nothing changes
    QCOMPARE(m->body(), second.data());
    tapTab(m, 2);
    QVERIFY(m->body() != second.data());
    QVERIFY(!ScreenStack::isMounted(second));
    QTRY_VERIFY(!second);
    QPointer<QWidget> third = m->body();
    tapTab(m, 0);
    QCOMPARE(m->body(), form.data());
    QVERIFY(form->isVisible());
    QTRY_VERIFY(!third);
    QCOMPARE(m->navigationBar()->tab(0)->isSelected(), true);
    QVERIFY(userProvider().value().hasData()); // the user stays as it was
}

void TestMaster::indexKeptWhenTheSetChanges() {
    Env env;
    env.signIn();
    env.serveUser();
    MasterScreen *m = showMaster(env);
    QTRY_COMPARE(m->view(), MasterScreen::View::Tabs);
    tapTab(m, 3);
    QCOMPARE(m->tabLabels()[3], QStringLiteral("Stats"));
    TestUser manager;
    manager.role = QStringLiteral("manager");
    env.serveUser(manager); // a late reply of the first load brings the same user
    userProvider().setUser(makeUser(manager));
    QTRY_COMPARE(m->tabSet(), MasterScreen::TabSet::Tous);
    QCOMPARE(m->currentIndex(), 3);
    QCOMPARE(m->tabLabels()[3], QStringLiteral("Stats"));
    QVERIFY(m->navigationBar()->tab(3)->isSelected());
    QCOMPARE(navLabels(m), (QStringList{"Envois", "Arrivages", "Tickets", "Stats", "Compte"}));
}

void TestMaster::refusedTokenAtStartLeadsToLogin() {
    Env env;
    env.signIn();
    env.server().reply(401, R"({"message":"Unauthenticated."})");
    MasterScreen *m = showMaster(env);
    QTRY_COMPARE(m->view(), MasterScreen::View::Expired);
    QVERIFY(m->navigationBar()->isHidden());
    QVERIFY(m->findChild<QLabel *>(QStringLiteral("expiredTitle")));
    QCOMPARE(m->findChild<QLabel *>(QStringLiteral("expiredTitle"))->text(), QStringLiteral("Session expirée"));
    auto *button = m->findChild<QPushButton *>(QStringLiteral("reconnectButton"));
    QCOMPARE(button->text(), QStringLiteral("Se reconnecter"));
    QVERIFY(!getToken().isEmpty());
    click(button);
    QTRY_VERIFY(qobject_cast<LoginScreen *>(env.stack().top()));
    QCOMPARE(env.stack().depth(), 1);
    QCOMPARE(getToken(), QString());
    QVERIFY(!getStoredUser());
    QCOMPARE(getSocieteId(), 0);
}

void TestMaster::loadingAndErrorViews() {
    Env env;
    ScriptedServer::Reply stall;
    stall.stall = true;
    env.server().setHandler([stall](const ScriptedServer::Request &) { return stall; });
    MasterScreen *m = showMaster(env);
    QCOMPARE(m->view(), MasterScreen::View::Loading);
    QTest::qWait(100); // a stalled reply must keep it loading: the wait is the check
    QCOMPARE(m->view(), MasterScreen::View::Loading);
    // A failed reload while a user is held: the error page in place of the tabs.
    env.serveUser();
    userProvider().setUser(User());
    QTRY_COMPARE(m->view(), MasterScreen::View::Tabs);
    env.server().reply(500, "{}");
    userProvider().fetchUser();
    QTRY_COMPARE(m->view(), MasterScreen::View::Error);
    auto *text = m->findChild<QLabel *>(QStringLiteral("errorText"));
    QVERIFY(text);
    QCOMPARE(text->text(), QStringLiteral("Erreur : Une erreur s'est produite, assurez-vous des informations "
                                          "saisies et réessayez!"));
}

// Qt's own dialogs (print, save as, message boxes) speak French whatever the machine's
// locale (CI runs in the C locale).
void TestMaster::qtOwnTextsInFrench() {
    MyApp::installTranslations();
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Annuler"));
    QCOMPARE(QCoreApplication::translate("QFileDialog", "Save As"), QStringLiteral("Enregistrer sous"));
}

// Ctrl+F goes to the search of the list on show; F1 lists the shortcuts in a sheet.
void TestMaster::findAndShortcutKeys() {
    Env env;
    MasterScreen *m = showTabs(env);
    QVERIFY(m);
    const auto press = [](int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QWidget *w = QApplication::focusWidget();
        QVERIFY(w);
        QTest::keyClick(w, Qt::Key(key), mods);
    };
    // The registration form has no list: nothing to find.
    QVERIFY(!m->focusSearch());
    m->navigationBar()->choose(1);
    auto *list = qobject_cast<ListeEnvoisScreen *>(m->body());
    QVERIFY(list);
    list->setFocus();
    press(Qt::Key_F, Qt::ControlModifier);
    QTRY_COMPARE(QApplication::focusWidget(), list->searchField()->edit());

    press(Qt::Key_F1);
    QTRY_VERIFY(BottomSheet::top(&env.window()));
    QCOMPARE(modal::shown().last().title, QStringLiteral("Raccourcis clavier"));
    QVERIFY(BottomSheet::top(&env.window())->findChild<QLabel *>() != nullptr);
    QTest::keyClick(BottomSheet::top(&env.window()), Qt::Key_Escape);
    QTRY_VERIFY(!BottomSheet::top(&env.window()));

    // Ctrl+N: back to the registration form, keyboard in its first field.
    press(Qt::Key_N, Qt::ControlModifier);
    QTRY_COMPARE(m->currentIndex(), 0);
    auto *form = qobject_cast<EnregistrementScreen *>(m->body());
    QVERIFY(form);
    QTRY_VERIFY(form->isAncestorOf(QApplication::focusWidget()));
    QVERIFY(m->navigationBar()->tab(0)->toolTip().contains(QStringLiteral("Ctrl+N")));
}

void TestMaster::messageBarLetsTabsBeClicked() {
    Env env;
    MasterScreen *m = showTabs(env);
    QVERIFY(m);
    // The bar floats over the navigation bar; a click there still changes the tab.
    showSimpleSnackBar(m, QStringLiteral("Connexion réussie"), Qt::white, palette::green);
    MessageBar *shown = bar(env.window());
    QVERIFY(shown);
    NavTab *stats = m->navigationBar()->tab(3);
    const QPoint at = stats->rect().center();
    QVERIFY(shown->geometry().contains(stats->mapTo(&env.window(), at)));
    QWidget *hit = env.window().childAt(stats->mapTo(&env.window(), at));
    QCOMPARE(hit, stats);
    QTest::mouseClick(hit, Qt::LeftButton, {}, at);
    QCOMPARE(m->currentIndex(), 3);
}

void TestMaster::railOnWideWindows() {
    Env env;
    MasterScreen *m = showTabs(env);
    QVERIFY(m);
    NavigationBar *nav = m->navigationBar();
    const auto below = [](QWidget *a, QWidget *b) {
        return a->mapTo(a->window(), QPoint()).y() > b->mapTo(b->window(), QPoint()).y();
    };
    QVERIFY(!nav->isRail());
    QVERIFY(below(nav, m->body()));
    // Wide: a rail down the left edge, its tabs stacked from the top, the screen beside it.
    env.window().resize(1280, 800);
    QTRY_VERIFY(nav->isRail());
    QTRY_VERIFY(m->body()->mapTo(m, QPoint()).x() >= nav->width());
    QCOMPARE(nav->geometry().left(), 0);
    QCOMPARE(nav->height(), m->height());
    QVERIFY(below(nav->tab(1), nav->tab(0)));
    QCOMPARE(nav->tab(0)->mapTo(m, QPoint()).x(), nav->tab(1)->mapTo(m, QPoint()).x());
    // The same tabs and keys.
    m->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_3, Qt::ControlModifier);
    QTRY_COMPARE(m->currentIndex(), 2);
    QVERIFY(nav->tab(2)->isSelected());
    env.window().resize(1099, 800);
    QTRY_VERIFY(!nav->isRail());
    QTRY_VERIFY(below(nav, m->body()));
}

QTEST_MAIN(TestMaster)
#include "test_master.moc"
