/*
 * Runs the ovra-server program as a child over one database file: serve() keeps the port it got
 * and serveAgain() asks for that port, so it needs an earlier serve() that got one.
 */
#include "live_server.h"

namespace uitest {

LiveServer::LiveServer() = default;

LiveServer::~LiveServer() = default;

bool LiveServer::serve(bool demo) {
    std::vector<std::string> args{"serve", "--db", databasePath().toStdString()};
    if (demo) args.push_back("--demo");
    m_server = std::make_unique<ovra::testsupport::TestServer>(args);
    m_port = m_server->port();
    return m_server->started();
}

void LiveServer::stop() {
    if (m_server) m_server->stop();
}

bool LiveServer::serveAgain() {
    if (m_port < 0) return false;
    // The old child must be gone before the new one starts, as both use the same port and
    // database; assignment alone would start the new one first.
    m_server.reset();
    const std::string listen = "127.0.0.1:" + std::to_string(m_port);
    m_server = std::make_unique<ovra::testsupport::TestServer>(std::vector<std::string>{
        "serve", "--db", databasePath().toStdString(), "--listen", listen});
    return m_server->started();
}

QString LiveServer::baseUrl() const {
    return m_server ? QString::fromStdString(m_server->baseUrl()) : QString();
}

QString LiveServer::output() const {
    return m_server ? QString::fromStdString(m_server->failure()) : QString();
}

} // namespace uitest
