// The first start with no server address: the question over the window, the check of
// the address against a real ovra-server (and against what is not one), the address
// saved into the user's configuration file, and a start that asks nothing once an
// address is configured.
#include "live_server.h"
#include "ui_support.h"

#include "platform/config_file.h"
#include "platform/platform_services.h"
#include "platform/preferences.h"
#include "platform/settings.h"
#include "platform/widgets/form.h"
#include "platform/widgets/screen_stack.h"
#include "screens/my_app.h"
#include "screens/server_address_dialog.h"
#include "screens/splash_screen.h"
#include "services/api_client.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QTest>

#include <memory>

using namespace uitest;
using namespace std::chrono_literals;

namespace {

const QString kNoServer = QStringLiteral("Aucun serveur Ovra ne répond à cette adresse. "
                                         "Vérifiez-la ou contactez votre service informatique.");
const QString kRefused =
    QStringLiteral("Adresse refusée : utilisez https://, ou http:// seulement pour ce poste.");
const QString kCertificate = QStringLiteral("Le certificat du serveur n'est pas reconnu. Vérifiez "
                                            "l'adresse ou contactez votre service informatique.");

const char *const kEnv[] = {"OVRA_BASE_URL", "OVRA_SUPPORT_PHONE", "OVRA_PROBE_HOST",
                            "OVRA_CA_FILE", "OVRA_RECEIPT_FORMAT"};

// A loopback port nobody listens on.
int freePort() {
    QTcpServer s;
    if (!s.listen(QHostAddress::LocalHost, 0)) return -1;
    const int port = s.serverPort();
    s.close();
    return port;
}

QString savedAddress() {
    return configfile::read(configfile::userPath()).value(QStringLiteral("server_url"));
}

void installNetworkFakes() {
    HostLookup h;
    h.addresses = {QHostAddress(QStringLiteral("142.250.1.1"))};
    platformServices().setConnectivity(
        std::make_unique<FakeConnectivity>(QList<ConnectionKind>{ConnectionKind::Wifi}));
    platformServices().setResolver(std::make_unique<FakeResolver>(h, 10));
}

// The dialog holds the keyboard (a transient window counts as active with its parent).
bool focused(QDialog &d) {
    d.activateWindow();
    return QTest::qWaitFor([&d] { return QApplication::activeWindow() == &d; });
}

// Types the address into the dialog's field and presses Enter, as a clerk does. Over
// the application's window, keys typed at a machine's pace read as a scan: there the
// address is pasted.
void submit(ServerAddressDialog &d, const QString &address, bool paste = false) {
    d.field()->edit()->setFocus();
    if (paste) {
        d.field()->edit()->setText(address);
    } else {
        d.field()->edit()->selectAll();
        QVERIFY(press(Qt::Key_Backspace));
        if (!address.isEmpty()) QVERIFY(typeText(address));
    }
    QVERIFY(press(Qt::Key_Return));
}

// An ovra-server over TLS with a fresh self-signed certificate for 127.0.0.1.
struct TlsServer {
    QTemporaryDir dir;
    std::unique_ptr<ovra::testsupport::TestServer> server;
    QString cert() const { return dir.filePath(QStringLiteral("cert.pem")); }
    bool start() {
        const QString key = dir.filePath(QStringLiteral("key.pem"));
        const int made = QProcess::execute(
            QStringLiteral("openssl"),
            {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
             "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-days", "1",
             "-keyout", key, "-out", cert()});
        if (made != 0) return false;
        server = std::make_unique<ovra::testsupport::TestServer>(std::vector<std::string>{
            "serve", "--db", dir.filePath(QStringLiteral("tls.sqlite")).toStdString(), "--tls-cert",
            cert().toStdString(), "--tls-key", key.toStdString()});
        return server->started();
    }
    QString baseUrl() const { return QString::fromStdString(server->baseUrl()); }
};

} // namespace

class TestServerAddress : public QObject {
    Q_OBJECT
    LiveServer live;
    TlsServer tls;
    QSslConfiguration tlsDefaults;
    std::unique_ptr<Env> env;

private slots:
    void initTestCase() {
        QVERIFY2(live.serve(false), qPrintable(live.output()));
        QVERIFY2(tls.start(), "the TLS server did not start");
        tlsDefaults = QSslConfiguration::defaultConfiguration();
    }
    void init() {
        for (const char *e : kEnv)
            qunsetenv(e);
        env = std::make_unique<Env>();
        // Nothing configured: no address from the test backend, no machine file.
        api::setBaseUrl(QString());
        qputenv("OVRA_SYSTEM_CONFIG", configfile::userPath().toUtf8() + ".machine");
        configfile::reload();
        installNetworkFakes();
    }
    void cleanup() {
        env.reset();
        for (const char *e : kEnv)
            qunsetenv(e);
        QSslConfiguration::setDefaultConfiguration(tlsDefaults);
    }

    void checksTheAddress_data();
    void checksTheAddress();
    void waitsWithoutFreezing();
    void keyboard();
    void firstStartAsksThenStarts();
    void cancelEndsTheStart_data();
    void cancelEndsTheStart();
    void configuredAddressAsksNothing_data();
    void configuredAddressAsksNothing();
};

void TestServerAddress::checksTheAddress_data() {
    // {live}, {tls}, {free}, {scripted} stand for those servers, {livePort} for the live one's
    // port.
    QTest::addColumn<QString>("address");
    QTest::addColumn<QByteArray>(
        "scripted"); // the scripted server's reply body to /healthz, 404 when empty
    QTest::addColumn<bool>("companyCa");  // the TLS server's certificate installed as the company's
    QTest::addColumn<QString>("message"); // empty: accepted
    QTest::newRow("ovra-server") << "{live}" << QByteArray() << false << "";
    QTest::newRow("ovra-server, trailing slashes") << "  {live}// " << QByteArray() << false << "";
    // Refused before it is trusted: a connection kept from a trusted row would be reused.
    QTest::newRow("ovra-server over TLS, unknown certificate")
        << "{tls}" << QByteArray() << false << kCertificate;
    QTest::newRow("ovra-server over TLS, company CA") << "{tls}/" << QByteArray() << true << "";
    QTest::newRow("nobody listens") << "{free}" << QByteArray() << false << kNoServer;
    QTest::newRow("https to a plain server")
        << "https://127.0.0.1:{livePort}" << QByteArray() << false << kNoServer;
    QTest::newRow("another server's /healthz")
        << "{scripted}" << QByteArray(R"({"status":"down"})") << false << kNoServer;
    QTest::newRow("no /healthz") << "{scripted}" << QByteArray() << false << kNoServer;
    QTest::newRow("not JSON") << "{scripted}" << QByteArray("ok") << false << kNoServer;
    QTest::newRow("http to another machine")
        << "http://ovra.exemple.com" << QByteArray() << false << kRefused;
    QTest::newRow("another scheme") << "ftp://127.0.0.1" << QByteArray() << false << kRefused;
    QTest::newRow("empty") << "" << QByteArray() << false << "Indiquez l'adresse du serveur.";
}

void TestServerAddress::checksTheAddress() {
    QFETCH(QString, address);
    QFETCH(QByteArray, scripted);
    QFETCH(bool, companyCa);
    QFETCH(QString, message);
    if (companyCa) {
        qputenv("OVRA_CA_FILE", tls.cert().toUtf8());
        settings::installCompanyCa();
        // The application installs it before any request; here the connections made
        // without it are dropped.
        api::networkAccessManager()->clearConnectionCache();
    }
    if (scripted.isEmpty())
        env->server().reply(404, "{}");
    else
        env->server().reply(200, scripted);
    const QString livePort = QString::number(QUrl(live.baseUrl()).port());
    address.replace(QStringLiteral("{live}"), live.baseUrl())
        .replace(QStringLiteral("{tls}"), tls.baseUrl())
        .replace(QStringLiteral("{free}"), QStringLiteral("http://127.0.0.1:%1").arg(freePort()))
        .replace(QStringLiteral("{livePort}"), livePort)
        .replace(QStringLiteral("{scripted}"), env->server().baseUrl());

    ServerAddressDialog dialog(&env->window());
    QSignalSpy refused(&dialog, &ServerAddressDialog::refused);
    dialog.open();
    QVERIFY(focused(dialog));
    submit(dialog, address);
    QTRY_VERIFY_WITH_TIMEOUT(dialog.result() == QDialog::Accepted || refused.count() == 1, 15000);
    if (message.isEmpty()) {
        QVERIFY2(dialog.message().isEmpty(), qPrintable(dialog.message()));
        const QString expected = settings::trimBaseUrl(address);
        QCOMPARE(dialog.address(), expected);
        QCOMPARE(savedAddress(), expected);
        QVERIFY(dialog.isHidden());
        QCOMPARE(settings::baseUrl(), expected);
    } else {
        QCOMPARE(dialog.result(), int(QDialog::Rejected)); // not accepted, still open
        QVERIFY(dialog.isVisible());
        QCOMPARE(dialog.message(), message);
        QCOMPARE(dialog.field()->errorText(), message);
        // The dialog grew for the message rather than squeezing the field.
        QTRY_VERIFY(dialog.field()->height() >=
                    dialog.field()->heightForWidth(dialog.field()->width()));
        QVERIFY(!QFile::exists(configfile::userPath()));
        QVERIFY(dialog.continueButton()->isEnabled());
        // Editing the address takes the message away.
        dialog.field()->edit()->setFocus();
        QVERIFY(typeText(QStringLiteral("x")));
        QCOMPARE(dialog.field()->errorText(), QString());
    }
}

// While a server keeps silent the button waits, disabled, and the window still answers;
// the check ends at its time limit.
void TestServerAddress::waitsWithoutFreezing() {
    ScriptedServer::Reply silent;
    silent.hold = true;
    env->server().setHandler([silent](const ScriptedServer::Request &) { return silent; });
    ServerAddressDialog dialog(&env->window(), 1500ms);
    QSignalSpy refused(&dialog, &ServerAddressDialog::refused);
    dialog.open();
    QVERIFY(focused(dialog));
    QElapsedTimer clock;
    clock.start();
    submit(dialog, env->server().baseUrl());
    QVERIFY(dialog.isChecking());
    QVERIFY(!dialog.continueButton()->isEnabled());
    // The event loop runs meanwhile: the request reaches the server.
    QTRY_COMPARE(env->server().heldCount(), 1);
    QVERIFY(dialog.isChecking());
    QVERIFY(refused.wait(10000));
    QVERIFY(clock.elapsed() >= 1400);
    QCOMPARE(dialog.message(), kNoServer);
    QVERIFY(!dialog.isChecking());
    QVERIFY(dialog.continueButton()->isEnabled());
}

// Tab goes through the field and the buttons in the order they are seen; Esc cancels.
void TestServerAddress::keyboard() {
    ServerAddressDialog dialog(&env->window());
    dialog.open();
    QVERIFY(focused(dialog));
    dialog.field()->edit()->setFocus();
    const QList<QWidget *> cycle = tabCycle(10);
    const QList<QWidget *> expected{dialog.field()->edit(), dialog.cancelButton(),
                                    dialog.continueButton()};
    QCOMPARE(cycle, expected);
    QVERIFY(press(Qt::Key_Escape));
    QTRY_VERIFY(dialog.isHidden());
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QVERIFY(!QFile::exists(configfile::userPath()));
}

// The window asks over itself, then starts as usual with the address given.
void TestServerAddress::firstStartAsksThenStarts() {
    MyApp app(SplashTimings{50, 50, 200});
    app.show();
    QVERIFY(QTest::qWaitForWindowExposed(&app));
    QCOMPARE(app.stack()->top()->objectName(), QStringLiteral("startBackdrop"));
    ServerAddressDialog *dialog = nullptr;
    QTRY_VERIFY((dialog = app.findChild<ServerAddressDialog *>()) && dialog->isVisible());
    QVERIFY(focused(*dialog));
    // A wrong address first: the window keeps asking.
    QSignalSpy refused(dialog, &ServerAddressDialog::refused);
    submit(*dialog, QStringLiteral("http://127.0.0.1:%1").arg(freePort()), true);
    QVERIFY(refused.wait(15000));
    QCOMPARE(dialog->message(), kNoServer);
    QCOMPARE(app.stack()->top()->objectName(), QStringLiteral("startBackdrop"));

    submit(*dialog, live.baseUrl(), true);
    QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<SplashScreen *>(app.stack()->top()), 15000);
    QTRY_VERIFY(!app.findChild<ServerAddressDialog *>());
    QCOMPARE(savedAddress(), live.baseUrl());
    QCOMPARE(api::baseUrl(), live.baseUrl());
    QVERIFY(app.isVisible());
    // The splash goes on to the login screen, which reaches that server.
    QTRY_VERIFY_WITH_TIMEOUT(app.stack()->top()->objectName() == QStringLiteral("LoginScreen"),
                             10000);
    // Read back from the file at the next start.
    configfile::reload();
    QCOMPARE(settings::baseUrl(), live.baseUrl());
}

void TestServerAddress::cancelEndsTheStart_data() {
    QTest::addColumn<bool>("byKey"); // Esc, else "Annuler"
    QTest::newRow("Annuler") << false;
    QTest::newRow("Esc") << true;
}

void TestServerAddress::cancelEndsTheStart() {
    QFETCH(bool, byKey);
    MyApp app(SplashTimings{50, 50, 200});
    QSignalSpy cancelled(&app, &MyApp::startCancelled);
    app.show();
    QVERIFY(QTest::qWaitForWindowExposed(&app));
    ServerAddressDialog *dialog = nullptr;
    QTRY_VERIFY((dialog = app.findChild<ServerAddressDialog *>()) && dialog->isVisible());
    QVERIFY(focused(*dialog));
    dialog->field()->edit()->setText(live.baseUrl());
    if (byKey)
        QVERIFY(press(Qt::Key_Escape));
    else
        click(dialog->cancelButton());
    QTRY_COMPARE(cancelled.count(), 1);
    QVERIFY(!app.isVisible());
    QVERIFY(!qobject_cast<SplashScreen *>(app.stack()->top()));
    QVERIFY(!QFile::exists(configfile::userPath()));
}

void TestServerAddress::configuredAddressAsksNothing_data() {
    QTest::addColumn<QString>("where"); // env, user, machine
    QTest::newRow("environment") << "env";
    QTest::newRow("user file") << "user";
    QTest::newRow("machine file") << "machine";
}

void TestServerAddress::configuredAddressAsksNothing() {
    QFETCH(QString, where);
    const QByteArray line = "server_url = " + live.baseUrl().toUtf8() + "\n";
    if (where == QLatin1String("env")) qputenv("OVRA_BASE_URL", live.baseUrl().toUtf8());
    const QString file =
        where == QLatin1String("user") ? configfile::userPath() : configfile::systemPath();
    if (where != QLatin1String("env")) {
        QVERIFY(QDir().mkpath(QFileInfo(file).absolutePath()));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(line);
    }
    MyApp app(SplashTimings{50, 50, 200});
    app.show();
    QVERIFY(QTest::qWaitForWindowExposed(&app));
    // The question would be opened by the first pass of the event loop.
    QCoreApplication::processEvents();
    QVERIFY(!app.findChild<ServerAddressDialog *>());
    QVERIFY(qobject_cast<SplashScreen *>(app.stack()->top()));
    QCOMPARE(api::baseUrl(), live.baseUrl());
    QTRY_VERIFY_WITH_TIMEOUT(app.stack()->top()->objectName() == QStringLiteral("LoginScreen"),
                             10000);
}

QTEST_MAIN(TestServerAddress)
#include "test_server_address.moc"
