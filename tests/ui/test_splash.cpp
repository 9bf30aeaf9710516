// The start-up network check: status by connection kinds and probe, banners, the
// waits, the retry paths and where the splash screen leads.
#include "ui_support.h"

#include "platform/platform_services.h"
#include "platform/widgets/screen_stack.h"
#include "screens/login.h"
#include "screens/master_app.h"
#include "screens/my_app.h"
#include "screens/splash_screen.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>

using namespace uitest;
using Status = SplashScreen::NetworkStatus;
using Kinds = QList<ConnectionKind>;

// QTest keeps the cells of a data table as QVariants, so Kinds and Status must be known to Qt's
// meta-type system before addColumn and QFETCH can use them. The macro has to stand at global
// scope, outside the anonymous namespace below.
Q_DECLARE_METATYPE(Kinds)
Q_DECLARE_METATYPE(Status)

namespace {
// Short waits with the same proportions as the real ones.
const SplashTimings kTimings{200, 300, 400};

// A lookup that succeeds: one address and no failure set. On Wi-Fi or Ethernet this is what lets
// the splash settle on Status::wifi.
HostLookup resolved() {
    HostLookup h;
    h.addresses = {QHostAddress(QStringLiteral("142.250.1.1"))};
    return h;
}
// A lookup that fails at network level. On Wi-Fi it leads to publicWifi, whereas Failure::Other
// leaves the status at wifi, so the kind of failure matters here.
HostLookup networkFailure() {
    HostLookup h;
    h.failure = HostLookup::Failure::Network;
    return h;
}

// What the fakes will report. Tests fill it by position, as in {{Wifi}, false, networkFailure()},
// which leaves lookupMs at 20; reordering the fields would change the meaning of those calls.
struct Setup {
    Kinds kinds;
    // When true, the kinds are beside the point: the "service fails" row gives None and still
    // expects wifi, without a probe.
    bool connectivityFails = false;
    HostLookup lookup = resolved();
    // Delay before the fake lookup answers, well under the probe limits of 300 to 400 ms used
    // here. Only the timeout test raises it above its limit.
    int lookupMs = 20;
};

// Replaces both fakes in the shared platform services. It is called before the splash is pushed,
// and again in the retry tests to change the network under a splash already showing. The returned
// pointer is borrowed: the services own the resolver, so don't use it after another install().
FakeResolver *install(const Setup &s) {
    platformServices().setConnectivity(std::make_unique<FakeConnectivity>(s.kinds, s.connectivityFails));
    auto r = std::make_unique<FakeResolver>(s.lookup, s.lookupMs);
    // Taken before the move, which leaves r empty.
    FakeResolver *raw = r.get();
    platformServices().setResolver(std::move(r));
    return raw;
}

// Gives an empty string when the label is missing or hidden, so a banner without a title compares
// equal to "". isHidden() looks at the label's own state, not at whether its window is on screen.
QString bannerTitle(SplashScreen *s) {
    auto *l = s->findChild<QLabel *>(QStringLiteral("bannerTitle"));
    return l && !l->isHidden() ? l->text() : QString();
}
// Unlike bannerTitle(), this returns the text even when the label is hidden.
QString bannerText(SplashScreen *s) {
    auto *l = s->findChild<QLabel *>(QStringLiteral("bannerText"));
    return l ? l->text() : QString();
}
// Null when the banner has no such button; bannerContents() relies on that to check that a button
// is absent.
QPushButton *button(SplashScreen *s, const char *name) {
    return s->findChild<QPushButton *>(QString::fromLatin1(name));
}
} // namespace

// Each test builds its own Env, installs the fakes, pushes a splash with waits chosen for the
// case, then follows status() and the top of the stack.
class TestSplash : public QObject {
    Q_OBJECT
private slots:
    void detection_data();
    void detection();
    void bannerContents_data();
    void bannerContents();
    void routesByToken_data();
    void routesByToken();
    void noConnectionWaitsForRetry();
    void captivePortalRetryAndIgnore();
    void cellularContinueNavigatesOnce();
    void probeTimeoutCountsAsRestricted();
    void closedSplashDoesNotNavigate();
    void windowKeepsItsSizeAndPlace();
};

// Wi-Fi takes precedence over mobile, and mobile over Ethernet. The name lookup is made only for
// Wi-Fi or Ethernet without such a mobile link; VPN alone and a failing service pass as wifi
// unprobed.
void TestSplash::detection_data() {
    QTest::addColumn<Kinds>("kinds");
    QTest::addColumn<bool>("fails");
    QTest::addColumn<int>("lookupKind"); // 0 resolved, 1 network failure, 2 other failure, 3 empty
    QTest::addColumn<Status>("expected");
    QTest::addColumn<bool>("probed");
    using K = ConnectionKind;
    QTest::newRow("wifi, internet reachable") << Kinds{K::Wifi} << false << 0 << Status::wifi << true;
    QTest::newRow("ethernet, internet reachable") << Kinds{K::Ethernet} << false << 0 << Status::wifi << true;
    QTest::newRow("wifi, captive portal") << Kinds{K::Wifi} << false << 1 << Status::publicWifi << true;
    QTest::newRow("wifi, empty answer") << Kinds{K::Wifi} << false << 3 << Status::publicWifi << true;
    QTest::newRow("wifi, probe fails otherwise") << Kinds{K::Wifi} << false << 2 << Status::wifi << true;
    QTest::newRow("mobile only") << Kinds{K::Mobile} << false << 0 << Status::cellular << false;
    QTest::newRow("mobile and ethernet") << Kinds{K::Mobile, K::Ethernet} << false << 0 << Status::cellular << false;
    QTest::newRow("mobile and wifi") << Kinds{K::Mobile, K::Wifi} << false << 0 << Status::wifi << true;
    QTest::newRow("none") << Kinds{K::None} << false << 0 << Status::none << false;
    QTest::newRow("empty list") << Kinds{} << false << 0 << Status::none << false;
    QTest::newRow("vpn only") << Kinds{K::Vpn} << false << 0 << Status::wifi << false;
    QTest::newRow("service fails") << Kinds{K::None} << true << 0 << Status::wifi << false;
}

void TestSplash::detection() {
    QFETCH(Kinds, kinds);
    QFETCH(bool, fails);
    QFETCH(int, lookupKind);
    QFETCH(Status, expected);
    QFETCH(bool, probed);
    Env env;
    Setup s{kinds, fails};
    if (lookupKind == 1) s.lookup = networkFailure();
    if (lookupKind == 2) {
        s.lookup = HostLookup();
        s.lookup.failure = HostLookup::Failure::Other;
    }
    // Neither an address nor a failure: an empty answer counts as a captive portal, just like a
    // network failure.
    if (lookupKind == 3) s.lookup = HostLookup();
    FakeResolver *resolver = install(s);
    // The 5000 ms waits keep the splash on the stack while it is examined. With short ones it
    // could navigate away and leave the pointer dangling.
    auto *splash = new SplashScreen(SplashTimings{5000, 5000, 400});
    env.stack().push(splash);
    QCOMPARE(splash->status(), Status::checking);
    QTRY_COMPARE(splash->status(), expected);
    // Read once the status has settled: an empty host list then means the resolver was not asked
    // at all.
    QCOMPARE(!resolver->hosts.isEmpty(), probed);
}

// An empty primary or secondary cell means that the banner has no button of that name.
void TestSplash::bannerContents_data() {
    QTest::addColumn<Kinds>("kinds");
    QTest::addColumn<bool>("portal");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("primary");
    QTest::addColumn<QString>("secondary");
    using K = ConnectionKind;
    QTest::newRow("wifi") << Kinds{K::Wifi} << false << "Connexion WiFi active" << "Chargement en cours…" << ""
                          << "";
    QTest::newRow("cellular") << Kinds{K::Mobile} << false << "Connexion mobile détectée"
                              << "Pour de meilleures performances, connectez-vous à un WiFi."
                              << "Continuer quand même" << "";
    QTest::newRow("publicWifi") << Kinds{K::Wifi} << true << "WiFi restreint ou portail captif"
                                << "Ce réseau bloque probablement l'application.\nOuvrez un navigateur pour "
                                   "accepter les conditions du réseau, ou changez de WiFi."
                                << "Réessayer" << "Ignorer et continuer";
    QTest::newRow("none") << Kinds{K::None} << false << "Aucune connexion réseau"
                          << "Activez le WiFi ou les données mobiles pour utiliser l'application."
                          << "Vérifier à nouveau" << "";
}

void TestSplash::bannerContents() {
    QFETCH(Kinds, kinds);
    QFETCH(bool, portal);
    QFETCH(QString, title);
    QFETCH(QString, text);
    QFETCH(QString, primary);
    QFETCH(QString, secondary);
    Env env;
    // The lookup only matters for the Wi-Fi rows: the mobile and no-connection rows reach their
    // status without a probe.
    install({kinds, false, portal ? networkFailure() : resolved()});
    auto *splash = new SplashScreen(SplashTimings{5000, 5000, 400});
    env.stack().push(splash);
    QCOMPARE(bannerText(splash), QStringLiteral("Vérification du réseau…"));
    QTRY_VERIFY(splash->status() != Status::checking);
    QCOMPARE(bannerTitle(splash), title);
    QCOMPARE(bannerText(splash), text);
    QPushButton *p = button(splash, "bannerPrimary");
    QPushButton *sec = button(splash, "bannerSecondary");
    QCOMPARE(p ? p->text() : QString(), primary);
    QCOMPARE(sec ? sec->text() : QString(), secondary);
}

void TestSplash::routesByToken_data() {
    QTest::addColumn<QString>("token");
    QTest::addColumn<bool>("toMaster");
    QTest::newRow("no token") << QString() << false;
    QTest::newRow("empty token") << QStringLiteral("") << false;
    QTest::newRow("stored token") << QStringLiteral("tok-1") << true;
}

void TestSplash::routesByToken() {
    QFETCH(QString, token);
    QFETCH(bool, toMaster);
    Env env;
    // isNull(), not isEmpty(): a token that is set but empty still goes through signIn(), so that
    // case differs from having no token stored.
    if (!token.isNull()) env.signIn({}, token);
    env.serveUser();
    install({{ConnectionKind::Wifi}});
    QElapsedTimer t;
    // Started before the splash exists, so the elapsed time cannot come out shorter than the wait
    // the splash itself measured.
    t.start();
    env.stack().push(new SplashScreen(kTimings));
    QTRY_VERIFY(env.stack().top() && !qobject_cast<SplashScreen *>(env.stack().top()));
    // Not before the minimum display.
    QVERIFY(t.elapsed() >= kTimings.minimumMs);
    // The next screen takes the splash's place instead of covering it, so there is no way back to
    // it.
    QCOMPARE(env.stack().depth(), 1);
    QCOMPARE(qobject_cast<MasterScreen *>(env.stack().top()) != nullptr, toMaster);
    QCOMPARE(qobject_cast<LoginScreen *>(env.stack().top()) != nullptr, !toMaster);
}

void TestSplash::noConnectionWaitsForRetry() {
    Env env;
    install({{ConnectionKind::None}});
    auto *splash = new SplashScreen(kTimings);
    env.stack().push(splash);
    QTRY_COMPARE(splash->status(), Status::none);
    // Past every wait of the splash it must still be there: the wait is the check.
    QTest::qWait(kTimings.minimumMs + kTimings.extraMs + 100);
    // 200 + 300 + 100 = 600 ms have passed, more than the minimum and extra waits together.
    QCOMPARE(env.stack().top(), splash);
    // The network comes back: checking again, then on to the login screen.
    install({{ConnectionKind::Wifi}});
    // The new fakes go in before the click, because the click starts the next check at once.
    click(button(splash, "bannerPrimary"));
    QCOMPARE(splash->status(), Status::checking);
    QTRY_VERIFY(qobject_cast<LoginScreen *>(env.stack().top()));
}

// Three separate starts, each with its own Env, so no timer or screen carries over from one case
// to the next.
void TestSplash::captivePortalRetryAndIgnore() {
    {
        // Left alone, the restricted Wi-Fi goes on after the extra wait.
        Env env;
        install({{ConnectionKind::Wifi}, false, networkFailure()});
        QElapsedTimer t;
        t.start();
        auto *splash = new SplashScreen(kTimings);
        env.stack().push(splash);
        QTRY_COMPARE(splash->status(), Status::publicWifi);
        QTRY_VERIFY(qobject_cast<LoginScreen *>(env.stack().top()));
        // At least 200 + 300 = 500 ms, counted from before the splash was built.
        QVERIFY(t.elapsed() >= kTimings.minimumMs + kTimings.extraMs);
    }
    {
        // "Ignorer et continuer" goes on at once.
        Env env;
        install({{ConnectionKind::Wifi}, false, networkFailure()});
        // With an extra wait of 5000 ms, the login screen can only be due to the click, not to the
        // timer running out.
        auto *splash = new SplashScreen(SplashTimings{100, 5000, 400});
        env.stack().push(splash);
        QTRY_COMPARE(splash->status(), Status::publicWifi);
        QTest::qWait(150); // past the logo's minimum time, which is under test
        click(button(splash, "bannerSecondary"));
        // Checked without a retry loop: the button must navigate directly, not on a later timer.
        QVERIFY(qobject_cast<LoginScreen *>(env.stack().top()));
    }
    {
        // "Réessayer" checks again; the network is fine now.
        Env env;
        install({{ConnectionKind::Wifi}, false, networkFailure()});
        auto *splash = new SplashScreen(SplashTimings{100, 5000, 400});
        env.stack().push(splash);
        QTRY_COMPARE(splash->status(), Status::publicWifi);
        install({{ConnectionKind::Wifi}});
        click(button(splash, "bannerPrimary"));
        QCOMPARE(splash->status(), Status::checking);
        // A good network goes on at once, and the splash is gone with the step.
        QTRY_VERIFY(qobject_cast<LoginScreen *>(env.stack().top()));
    }
}

void TestSplash::cellularContinueNavigatesOnce() {
    Env env;
    install({{ConnectionKind::Mobile}});
    auto *splash = new SplashScreen(SplashTimings{100, 300, 400});
    env.stack().push(splash);
    QTRY_COMPARE(splash->status(), Status::cellular);
    QTest::qWait(150); // past the logo's minimum time, which is under test
    QPushButton *go = button(splash, "bannerPrimary");
    QCOMPARE(go->text(), QStringLiteral("Continuer quand même"));
    click(go);
    // The pointer is kept because a second navigation could bring another LoginScreen, which a
    // cast alone would accept.
    QWidget *first = env.stack().top();
    QVERIFY(qobject_cast<LoginScreen *>(first));
    // The extra wait then runs out: no second navigation.
    QTest::qWait(400); // the wait is the check
    QCOMPARE(env.stack().top(), first);
    QCOMPARE(env.stack().depth(), 1);
}

void TestSplash::probeTimeoutCountsAsRestricted() {
    Env env;
    // The lookup would succeed, but only after 3000 ms against a limit of 300 ms. A good answer
    // gives wifi, so publicWifi can only come from the limit.
    install({{ConnectionKind::Wifi}, false, resolved(), 3000});
    auto *splash = new SplashScreen(SplashTimings{100, 5000, 300});
    env.stack().push(splash);
    QElapsedTimer t;
    t.start();
    QTRY_COMPARE(splash->status(), Status::publicWifi);
    // The clock starts after the push, hence 250 rather than 300. The upper bound of 2500 shows
    // that the answer due at 3000 ms was not awaited.
    QVERIFY(t.elapsed() >= 250);
    QVERIFY(t.elapsed() < 2500);
}

void TestSplash::closedSplashDoesNotNavigate() {
    Env env;
    install({{ConnectionKind::Wifi}});
    // A plain widget underneath, so that popping the splash leaves a screen to compare against.
    env.stack().push(new QWidget);
    QPointer<SplashScreen> splash = new SplashScreen(kTimings);
    env.stack().push(splash);
    QVERIFY(env.stack().pop());
    QWidget *root = env.stack().top();
    // The popped splash may be deleted later from the event loop; the QPointer turns null once it
    // is gone.
    QTRY_VERIFY(!splash);
    // Past the logo's time no navigation may come from the popped splash: the wait is the check.
    QTest::qWait(kTimings.minimumMs + 150);
    QCOMPARE(env.stack().top(), root);
    QCOMPARE(env.stack().depth(), 1);
}

// Closed at a size and place, the window opens there the next time; the first start
// is the narrow window.
void TestSplash::windowKeepsItsSizeAndPlace() {
    Env env;
    install({{ConnectionKind::Wifi}});
    QRect placed;
    {
        // The inner block destroys the first window before the second is built.
        MyApp first(kTimings);
        QCOMPARE(first.size(), QSize(460, 820));
        first.show();
        QVERIFY(QTest::qWaitForWindowExposed(&first));
        first.resize(700, 520);
        first.move(40, 30);
        // The window system may apply the resize later, so the size is awaited.
        QTRY_COMPARE(first.size(), QSize(700, 520));
        // Taken from the window instead of assuming (40, 30): move() places the frame, while
        // geometry() leaves the frame out.
        placed = first.geometry();
        // The network check is over: none of its waits outlives the window.
        QTRY_VERIFY(first.stack()->top() && !qobject_cast<SplashScreen *>(first.stack()->top()));
        first.close();
    }
    MyApp second(kTimings);
    QCOMPARE(second.size(), QSize(700, 520));
    QCOMPARE(second.geometry(), placed);
    auto *splash = qobject_cast<SplashScreen *>(second.stack()->top());
    QVERIFY(splash);
    // Lets the second check finish before its window is destroyed.
    QTRY_VERIFY(splash->status() != Status::checking);
}

QTEST_MAIN(TestSplash)
#include "test_splash.moc"
