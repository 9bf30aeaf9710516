#pragma once

#include <QString>

#include <optional>

// A small persisted key-value store with text and whole-number values, kept in one
// JSON file readable by its owner only (it holds the bearer token). Every call reads
// or rewrites the file, so no value lingers in memory.
namespace preferences {

// Folder of the store: setDirectory() when called (tests), else OVRA_CONFIG_DIR,
// else the user's configuration folder for the application.
void setDirectory(const QString &dir);
QString directory();
// True when the folder is set (setDirectory or OVRA_CONFIG_DIR) rather than Qt's.
bool hasDirectorySet();
QString filePath();

std::optional<QString> getString(const QString &key);
std::optional<qint64> getInt(const QString &key);
// Writes throw std::runtime_error when the file cannot be written.
void setString(const QString &key, const QString &value);
void setInt(const QString &key, qint64 value);
// Removes every key.
void clear();

// The choices of the machine's user (the receipt format...), kept in a file of their own
// in the same folder, so that signing out, which clears the session, keeps them.
std::optional<QString> getSetting(const QString &key);
void setSetting(const QString &key, const QString &value);
QString settingsFilePath();

} // namespace preferences
