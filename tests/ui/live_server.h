#pragma once

#include <QString>
#include <QTemporaryDir>

#include <memory>

#include "test_server.hpp"

namespace uitest {

// A real ovra-server process on 127.0.0.1 (a port of its own choosing) over a fresh
// database in a temporary folder; stopped when the object goes.
class LiveServer {
public:
    LiveServer();
    ~LiveServer();
    // Starts serving; demo seeds the demo company first. False when /healthz did not answer.
    bool serve(bool demo);
    QString baseUrl() const;
    // Stops the server; its database stays.
    void stop();
    // Serves the same database on the same port again, as after a restart.
    bool serveAgain();
    QString databasePath() const { return m_dir.filePath(QStringLiteral("ovra.sqlite")); }
    // What the server wrote, and why it did not start.
    QString output() const;

private:
    QTemporaryDir m_dir;
    std::unique_ptr<ovra::testsupport::TestServer> m_server;
    int m_port = -1;
};

} // namespace uitest
