#include "live_session.h"
#include "live_server.h"

#include "services/api_client.h"

#include "platform/widgets/form.h"
#include "platform/widgets/screen_stack.h"
#include "screens/login.h"
#include "screens/master_app.h"

#include <QJsonDocument>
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
    QSignalSpy done(reply, &QNetworkReply::finished);
    Http out;
    if (!done.wait(30000)) return out;
    out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    out.body = QJsonDocument::fromJson(reply->readAll()).object();
    reply->deleteLater();
    return out;
}

QString loginToken(const QString &base, const QString &user) {
    QNetworkAccessManager nam;
    QNetworkRequest req{QUrl(base + "/api/login")};
    req.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
    req.setRawHeader("Accept", "application/json");
    QNetworkReply *reply = nam.post(req, "username=" + user.toUtf8() + "&password=demo1234");
    QSignalSpy done(reply, &QNetworkReply::finished);
    if (!done.wait(30000)) return {};
    const QString token = QJsonDocument::fromJson(reply->readAll()).object()["token"].toString();
    reply->deleteLater();
    return token;
}

MasterScreen *signInThroughLogin(Env &env, const QString &user) {
    auto *login = new LoginScreen;
    env.stack().push(login);
    login->findChild<FormField *>(QStringLiteral("usernameField"))->setText(user);
    login->findChild<FormField *>(QStringLiteral("passwordField"))
        ->setText(QStringLiteral("demo1234"));
    click(login->findChild<QPushButton *>(QStringLiteral("loginButton")));
    MasterScreen *master = nullptr;
    if (!QTest::qWaitFor(
            [&] { return (master = qobject_cast<MasterScreen *>(env.stack().top())) != nullptr; },
            30000))
        return nullptr;
    if (!QTest::qWaitFor([&] { return master->view() == MasterScreen::View::Tabs; }, 30000))
        return nullptr;
    return master;
}

MasterScreen *serveDemoAndSignIn(LiveServer &server, Env &env, const QString &user) {
    if (!server.serve(true)) {
        qWarning().noquote() << server.output();
        return nullptr;
    }
    api::setBaseUrl(server.baseUrl());
    return signInThroughLogin(env, user);
}

} // namespace uitest
