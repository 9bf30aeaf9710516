#pragma once

#include <QHash>
#include <QString>

#include <optional>

// The configuration files, in Qt's INI format: the machine's (/etc/ovra/ovra.conf, or
// OVRA_SYSTEM_CONFIG) and the user's (ovra.conf in the preferences folder). Keys are
// read outside any section or under [General]; lines starting with # or ; are comments;
// a value may be written in double quotes. A missing, unreadable or malformed file
// reads as empty.
namespace configfile {

QString systemPath();
QString userPath();

// The key=value pairs of the file at path; empty when it cannot be read or is malformed
// (with a warning naming the file).
QHash<QString, QString> read(const QString &path);

// The value of the key in the user's file or the machine's file, trimmed; nothing when
// the file does not set it or sets it empty. Both files are read once and kept; a
// change of either path reads them again.
std::optional<QString> userValue(const QString &key);
std::optional<QString> systemValue(const QString &key);

// Forgets what was read: the next look-up reads the files again.
void reload();

// Sets the key in the user's file, keeping its other lines and comments; throws
// std::runtime_error when it cannot be written.
void setUserValue(const QString &key, const QString &value);

} // namespace configfile
