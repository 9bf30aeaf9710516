// The first start with no server address: the question over the window, empty, while
// it checks and with a refusal, for render_screens.
#include "render_support.h"
#include "ui_support.h"

#include "platform/config_file.h"
#include "platform/widgets/form.h"
#include "screens/my_app.h"
#include "screens/server_address_dialog.h"
#include "services/api_client.h"

#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTextStream>

using namespace uitest;

namespace {

using render::settle;

// The window as seen: its dimmed page and the dialog centred over it.
void saveOver(QWidget &window, QWidget &dialog, const QString &name) {
    QImage shot = window.grab().toImage();
    const QPixmap front = dialog.grab();
    QPainter p(&shot);
    p.drawPixmap((shot.width() - front.width()) / 2, (shot.height() - front.height()) / 2, front);
    p.end();
    const QString path = render::folder() + QLatin1Char('/') + name + QStringLiteral(".png");
    shot.save(path);
    QTextStream(stdout) << path << "\n";
}

} // namespace

namespace render {

QCoro::Task<void> serverAddressStates() {
    for (const QSize size : {QSize(460, 820), QSize(1280, 800)}) {
        Env env;
        api::setBaseUrl(QString());
        qputenv("OVRA_SYSTEM_CONFIG", configfile::userPath().toUtf8() + ".machine");
        configfile::reload();
        ScriptedServer::Reply silent;
        silent.hold = true;
        env.server().setHandler([silent](const ScriptedServer::Request &) { return silent; });
        MyApp app;
        app.resize(size);
        app.show();
        co_await settle(300);
        auto *dialog = app.findChild<ServerAddressDialog *>();
        if (!dialog) continue;
        const QString w = QString::number(size.width());
        saveOver(app, *dialog, QStringLiteral("server_address_") + w);
        dialog->field()->setText(env.server().baseUrl());
        dialog->continueButton()->click();
        co_await settle(300);
        saveOver(app, *dialog, QStringLiteral("server_address_checking_") + w);
        // The silent server answers at last, and not as an Ovra server.
        env.server().releaseHeld();
        for (int i = 0; i < 100 && dialog->message().isEmpty(); ++i)
            co_await settle(100);
        co_await settle(200);
        saveOver(app, *dialog, QStringLiteral("server_address_error_") + w);
        dialog->reject();
        co_await settle(100);
        qunsetenv("OVRA_SYSTEM_CONFIG");
    }
}

} // namespace render
