#include "platform/opener.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QStandardPaths>

bool DesktopOpener::canOpenUrl(const QUrl &url) {
    if (!url.isValid()) return false;
    if (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"))
        // Without a browser or an opener program there is nothing to hand the address to.
        return !QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty() ||
               QGuiApplication::platformName() == QLatin1String("windows") ||
               QGuiApplication::platformName() == QLatin1String("cocoa");
    return false;
}

bool DesktopOpener::openUrl(const QUrl &url) { return QDesktopServices::openUrl(url); }

bool DesktopOpener::openFile(const QString &path) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}
