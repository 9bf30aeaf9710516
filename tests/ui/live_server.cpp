#include "live_server.h"

namespace uitest {

LiveServer::LiveServer() = default;

LiveServer::~LiveServer() = default;

bool LiveServer::serve(bool demo) {
    std::vector<std::string> args{"serve", "--db", databasePath().toStdString()};
    if (demo) args.push_back("--demo");
    m_server = std::make_unique<ovra::testsupport::TestServer>(args);
    return m_server->started();
}

QString LiveServer::baseUrl() const {
    return m_server ? QString::fromStdString(m_server->baseUrl()) : QString();
}

QString LiveServer::output() const {
    return m_server ? QString::fromStdString(m_server->failure()) : QString();
}

} // namespace uitest
