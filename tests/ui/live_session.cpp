/*
 * Signs demo users in to a running server, over plain HTTP or through the login screen, and leaves
 * their till open. Both screen sign-ins wait for the main screen's tabs, then log in a second time
 * over HTTP to see to the till. The waits run the event loop, so screens and replies go on working
 * meanwhile. Failures come back as status 0, an empty token, false or nullptr.
 */
#include "live_session.h"
#include "live_server.h"

#include "services/api_client.h"
#include "services/base_service.h"

#include "platform/widgets/form.h"
#include "platform/widgets/screen_stack.h"
#include "providers/route_provider.h"
#include "screens/fonctions-base/routes.h"
#include "screens/login.h"
#include "screens/master_app.h"

#include <QApplication>
#include <QJsonDocument>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace uitest {

Http send(const QByteArray &method, const QString &url, const QString &token,
          const QByteArray &body) {
    QNetworkAccessManager nam;
    QNetworkRequest req{QUrl(url)};
    req.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    req.setRawHeader("Accept", "application/json");
    if (!body.isEmpty()) req.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    QNetworkReply *reply = nam.sendCustomRequest(req, method, body);
    // The reply finishes from the event loop, which runs again only in wait(), so a spy made after
    // the request still catches the signal.
    QSignalSpy done(reply, &QNetworkReply::finished);
    Http out;
    // On a timeout the reply is freed with nam, its parent. A refused connection does finish, but
    // has no status attribute, so it gives status 0 too.
    if (!done.wait(30000)) return out;
    out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    out.body = QJsonDocument::fromJson(reply->readAll()).object();
    reply->deleteLater();
    return out;
}

// The company id comes from the application's own state, not from the token. A failed request
// gives an empty array, just as a company without clients does.
QJsonArray companyClients(const QString &base, const QString &token) {
    return send("GET", base + QStringLiteral("/api/clients/societe/%1").arg(getSocieteId()), token)
        .body[QStringLiteral("clients")]
        .toArray();
}

namespace {

QString signedInToken(const QString &base, const QString &user) {
    QNetworkAccessManager nam;
    QNetworkRequest req{QUrl(base + "/api/login")};
    req.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
    req.setRawHeader("Accept", "application/json");
    QNetworkReply *reply = nam.post(req, "username=" + user.toUtf8() + "&password=demo1234");
    QSignalSpy done(reply, &QNetworkReply::finished);
    if (!done.wait(30000)) return {};
    // The status is not looked at: an answer without a token member gives an empty string, which
    // loginToken takes as failure.
    const QString token = QJsonDocument::fromJson(reply->readAll()).object()["token"].toString();
    reply->deleteLater();
    return token;
}

// Registrations, sales and fee corrections need the user's till open: opened
// (float 0) over HTTP when the server says he has none.
bool openTill(const QString &base, const QString &token) {
    const Http current = send("GET", base + QStringLiteral("/api/caisse"), token);
    if (current.status != 200) {
        qWarning() << "GET /api/caisse answered" << current.status;
        return false;
    }
    // A null caisse means no till is open and leads on to the POST; a till already open is left as
    // it is, so signing in again is harmless to it.
    if (!current.body[QStringLiteral("caisse")].isNull()) return true;
    const Http opened = send("POST", base + QStringLiteral("/api/caisse/ouvrir"), token,
                             QByteArrayLiteral(R"({"fond": 0})"));
    if (opened.status != 201) qWarning() << "POST /api/caisse/ouvrir answered" << opened.status;
    return opened.status == 201;
}

} // namespace

// A token is dropped when the till cannot be opened. openTill logs a warning for that, while a
// refused login returns empty without one.
QString loginToken(const QString &base, const QString &user) {
    const QString token = signedInToken(base, user);
    return !token.isEmpty() && openTill(base, token) ? token : QString();
}

namespace {

// The cast gives null while the login screen is still on top. The main screen may come up before
// its tabs, hence the second wait; together they can take 60 s.
MasterScreen *tabsOnTop(Env &env) {
    MasterScreen *master = nullptr;
    if (!QTest::qWaitFor(
            [&] { return (master = qobject_cast<MasterScreen *>(env.stack().top())) != nullptr; },
            30000))
        return nullptr;
    if (!QTest::qWaitFor([&] { return master->view() == MasterScreen::View::Tabs; }, 30000))
        return nullptr;
    return master;
}

// The signed-in user's till opened, as loginToken leaves it.
MasterScreen *withTill(MasterScreen *master, const QString &user) {
    // A null master skips the HTTP calls. The token fetched here is thrown away, since only the
    // opened till matters, and api::baseUrl() must already point at the server.
    return master && !loginToken(api::baseUrl(), user).isEmpty() ? master : nullptr;
}

} // namespace

MasterScreen *signInThroughLogin(Env &env, const QString &user) {
    auto *login = new LoginScreen;
    env.stack().push(login);
    login->findChild<FormField *>(QStringLiteral("usernameField"))->setText(user);
    login->findChild<FormField *>(QStringLiteral("passwordField"))
        ->setText(QStringLiteral("demo1234"));
    click(login->findChild<QPushButton *>(QStringLiteral("loginButton")));
    return withTill(tabsOnTop(env), user);
}

MasterScreen *signInByKeys(Env &env, const QString &user) {
    auto *login = qobject_cast<LoginScreen *>(env.stack().top());
    if (!login) {
        login = new LoginScreen;
        env.stack().push(login);
    }
    QWidget *name = login->findChild<FormField *>(QStringLiteral("usernameField"))->edit();
    // The field is not given the focus here: the screen itself must put it there within 5 s, or
    // the typed name would go elsewhere.
    if (!QTest::qWaitFor([&] { return QApplication::focusWidget() == name; }, 5000)) {
        qWarning() << "the login screen opened with the keyboard on" << QApplication::focusWidget();
        return nullptr;
    }
    typeText(user);
    press(Qt::Key_Tab);
    typeText(QStringLiteral("demo1234"));
    press(Qt::Key_Return);
    MasterScreen *master = tabsOnTop(env);
    if (!master)
        qWarning() << "not signed in with" << login->findChild<FormField *>(QStringLiteral("usernameField"))->text()
                   << login->findChild<FormField *>(QStringLiteral("passwordField"))->text();
    return withTill(master, user);
}

bool pickSchedule(Env &env, const QString &route, const QString &time, const std::function<void()> &open) {
    open();
    RoutesScreen *routes = nullptr;
    if (!QTest::qWaitFor([&] { return (routes = qobject_cast<RoutesScreen *>(env.stack().top())); }, 5000))
        return false;
    if (!QTest::qWaitFor([] { return routeProvider().value().hasData(); }, 30000)) return false;
    for (const RouteVoyage &r : *routeProvider().value().value()) {
        // Route and time must match exactly. When nothing matches, nothing is chosen, the picker
        // stays on top and the wait below ends in false after 5 s.
        if (r.name != route) continue;
        for (const Schedule &s : r.horaires)
            if (s.departureTime == time) routes->chooseSchedule(r, s);
    }
    if (!QTest::qWaitFor([&] { return !qobject_cast<RoutesScreen *>(env.stack().top()); }, 5000)) return false;
    // The caller goes on once the picker's result, a queued call, has come back to it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    return true;
}

MasterScreen *serveDemoAndSignIn(LiveServer &server, Env &env, const QString &user) {
    if (!server.serve(true)) {
        qWarning().noquote() << server.output();
        return nullptr;
    }
    // The port is known only once serve() has returned, and the address must be set before signing
    // in, as the till is opened through api::baseUrl().
    api::setBaseUrl(server.baseUrl());
    return signInThroughLogin(env, user);
}

} // namespace uitest
