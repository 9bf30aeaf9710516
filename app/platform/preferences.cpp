/*
 * Stores keys and values in two JSON files of one folder, one for the session and one for
 * settings. Each read parses the file again, and each write loads it, changes one key and saves
 * the whole object, so the other keys survive. The folder is worked out afresh at each call, so a
 * change of override takes effect at once.
 */
#include "platform/preferences.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace preferences {
namespace {

// Built on first use, so it is ready even for a call made during static initialisation. Empty
// means no override.
QString &overrideDir() {
    static QString dir;
    return dir;
}

// A missing, unreadable or corrupt file reads as an empty store.
nlohmann::json load(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return nlohmann::json::object();
    const QByteArray bytes = f.readAll();
    // The last argument turns parse exceptions off: bad syntax gives a discarded value instead. An
    // array or a bare number parses well but has no keys, so it counts as empty too.
    auto j = nlohmann::json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (j.is_discarded() || !j.is_object()) return nlohmann::json::object();
    return j;
}

void save(const nlohmann::json &j, const QString &path) {
    const QString dir = directory();
    if (!QDir().mkpath(dir)) throw std::runtime_error("cannot create the settings folder");
    QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // QSaveFile writes to a temporary file and replaces the target in commit(), so a failure
    // before that leaves the old content in place.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) throw std::runtime_error("cannot write the session file");
    // Restrict before any byte of the token is written.
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    const std::string text = j.dump();
    // The result is not tested here because QSaveFile remembers a write error and commit() then
    // returns false.
    f.write(text.data(), qint64(text.size()));
    if (!f.commit()) throw std::runtime_error("cannot write the session file");
}

} // namespace

void setDirectory(const QString &dir) { overrideDir() = dir; }

bool hasDirectorySet() {
    return !overrideDir().isEmpty() || !qEnvironmentVariable("OVRA_CONFIG_DIR").isEmpty();
}

QString directory() {
    if (!overrideDir().isEmpty()) return overrideDir();
    QString env = qEnvironmentVariable("OVRA_CONFIG_DIR");
    if (!env.isEmpty()) return env;
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
}

QString filePath() { return directory() + QStringLiteral("/session.json"); }

QString settingsFilePath() { return directory() + QStringLiteral("/settings.json"); }

std::optional<QString> getString(const QString &key) {
    const auto j = load(filePath());
    auto it = j.find(key.toStdString());
    if (it == j.end() || !it->is_string()) return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

std::optional<qint64> getInt(const QString &key) {
    const auto j = load(filePath());
    auto it = j.find(key.toStdString());
    // Only a JSON integer counts: 3.0 or the text "3" reads as no value.
    if (it == j.end() || !it->is_number_integer()) return std::nullopt;
    return it->get<qint64>();
}

void setString(const QString &key, const QString &value) {
    auto j = load(filePath());
    j[key.toStdString()] = value.toStdString();
    save(j, filePath());
}

void setInt(const QString &key, qint64 value) {
    auto j = load(filePath());
    j[key.toStdString()] = value;
    save(j, filePath());
}

// A file that does not exist counts as already cleared; only a failed removal throws.
void clear() {
    if (QFile::exists(filePath()) && !QFile::remove(filePath()))
        throw std::runtime_error("cannot clear the session file");
}

std::optional<QString> getSetting(const QString &key) {
    const auto j = load(settingsFilePath());
    auto it = j.find(key.toStdString());
    if (it == j.end() || !it->is_string()) return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

void setSetting(const QString &key, const QString &value) {
    auto j = load(settingsFilePath());
    j[key.toStdString()] = value.toStdString();
    save(j, settingsFilePath());
}

} // namespace preferences
