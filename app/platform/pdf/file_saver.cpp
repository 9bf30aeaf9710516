/*
 * Saves a document under a cleaned name in the receipt folder and hands it to the system's default
 * application. saveAndOpen runs the steps in order: clean the name, pick the folder, write, then
 * open, stopping with no path if the write fails. Opening first consults OpenerHook, so a queued
 * answer replaces the system call.
 */
#include "platform/pdf/file_saver.h"

#include "platform/pdf/dialog_hooks.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>

namespace docui {

namespace {
QString documentsFolder() {
    QString dir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // The application's data folder stands in when the system names no documents folder.
    if (dir.isEmpty()) dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(dir);
    return dir;
}
} // namespace

QString receiptFolderFor(const QString &userProfile) {
    QString downloads = userProfile + QStringLiteral("\\Downloads");
    if (QFileInfo(downloads).isDir()) return downloads;
    return documentsFolder();
}

QString receiptFolder() {
#ifdef Q_OS_WIN
    return receiptFolderFor(qEnvironmentVariable("USERPROFILE"));
#else
    QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (!downloads.isEmpty() && QFileInfo(downloads).isDir()) return downloads;
    return documentsFolder();
#endif
}

QString safeFileName(const QString &name, const QString &fallback) {
    QString out;
    out.reserve(name.size());
    for (QChar ch : name) {
        const bool bad =
            ch.unicode() < 0x20 || ch.unicode() == 0x7F || QStringView(u"/\\:*?\"<>|").contains(ch);
        out.append(bad ? QChar(u'_') : ch);
    }
    // No hidden files, no "." or "..", no names ending in a dot or blank (Windows drops them).
    while (!out.isEmpty() && (out.front() == u'.' || out.front().isSpace()))
        out.remove(0, 1);
    // Trimming runs after the replacement: "../a:b.pdf" becomes ".._a_b.pdf", then "_a_b.pdf". A
    // name of only dots and blanks ends up empty and takes the fallback.
    while (!out.isEmpty() && (out.back() == u'.' || out.back().isSpace()))
        out.chop(1);
    if (out.isEmpty()) return fallback;
    return out.left(200);
}

bool writeFileAtomically(const QString &path, const QByteArray &bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    if (file.write(bytes) != bytes.size()) {
        // After a short write the temporary file is dropped, so an earlier file at path keeps its
        // content.
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

bool openWithDefaultApp(const QString &path) {
    // Recorded before the hook is consulted, so requests answered by a queued value are listed
    // too.
    OpenerHook::record(path);
    if (auto answer = OpenerHook::take()) return *answer;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

std::optional<QString> saveAndOpen(const QByteArray &bytes, const QString &fileName) {
    const QString name = safeFileName(fileName, QStringLiteral("document.pdf"));
    QString path = receiptFolder() + QLatin1Char('/') + name;
    if (!writeFileAtomically(path, bytes)) return std::nullopt;
    openWithDefaultApp(path); // the outcome is not looked at
    return path;
}

} // namespace docui
