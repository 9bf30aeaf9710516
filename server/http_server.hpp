// The HTTP face of the server: one httplib::Server built over a Store.
#pragma once

#include <memory>
#include <string>

#include <httplib.h>

#include "store.hpp"

namespace ovra::server {

struct HttpOptions {
    std::string publicDir; // logo files; empty for none
    size_t threads = 64;   // one per open connection at most
    size_t maxBody = 1 << 20;
};

// Routes are registered on the given server (plain or TLS).
void installRoutes(httplib::Server &server, Store &store, const HttpOptions &options);

// Binds with a deep accept queue (the library's own holds 5 connections, too
// few for bursts of clients); port 0 picks a free port. Returns the port, or
// -1 when binding fails.
int bindServer(httplib::Server &server, const std::string &host, int port);

} // namespace ovra::server
