#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace uitest {

// A real ovra-server process on 127.0.0.1 (a port of its own choosing) over a fresh
// database in a temporary folder; stopped when the object goes.
class LiveServer {
public:
    LiveServer();
    ~LiveServer();
    // Runs one admin command (import, user passwd) against the database; true on exit 0.
    bool admin(const QStringList &args, const QByteArray &input = {});
    // Starts serving; demo seeds the demo company first. False when it did not come up.
    bool serve(bool demo);
    QString baseUrl() const { return m_base; }
    QString databasePath() const { return m_dir.filePath(QStringLiteral("ovra.sqlite")); }
    QString output() const { return m_output; }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_base;
    QString m_output;
};

} // namespace uitest
