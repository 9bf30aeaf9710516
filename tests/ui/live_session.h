#pragma once
// Talking to a live ovra-server from widget tests: raw requests beside the screens, a
// token for a demo user, and signing in through the real login screen.

#include "ui_support.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <functional>

class MasterScreen;

namespace uitest {

struct Http {
    int status = 0;
    QJsonObject body;
};

// One request with the bearer token; status 0 when nothing came back in 30 s.
Http send(const QByteArray &method, const QString &url, const QString &token, const QByteArray &body = {});
// The company's clients as the server lists them for the signed-in user's company.
QJsonArray companyClients(const QString &base, const QString &token);
// The token of a demo user (password "demo1234"), with his till opened (float 0) when
// he has none open; empty on failure.
QString loginToken(const QString &base, const QString &user);
// Types the demo user's name and password into a login screen pushed on the stack and
// waits for the main screen's tabs, then opens the user's till over HTTP when he has
// none open; nullptr when the tabs do not come or the till does not open.
MasterScreen *signInThroughLogin(Env &env, const QString &user);
// The same from the keyboard alone, on the login screen on top of the stack (pushed
// first when another screen is there): the name, Tab, the password, Enter.
MasterScreen *signInByKeys(Env &env, const QString &user);

// Opens the route picker through open() and answers it with that departure of that route;
// false when the picker or the routes did not come.
bool pickSchedule(Env &env, const QString &route, const QString &time, const std::function<void()> &open);

class LiveServer;
// Serves the demo company, points the application at it and signs the demo user in
// through the login screen; nullptr (with the server's output logged) on failure.
MasterScreen *serveDemoAndSignIn(LiveServer &server, Env &env, const QString &user);

} // namespace uitest
