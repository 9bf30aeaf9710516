// The HTTP face of the server: one httplib::Server built over a Store.
#pragma once

#include <memory>
#include <string>

#include <httplib.h>

#include "store.hpp"

namespace ovra::server {

struct HttpOptions {
    std::string publicDir;   // logo files; empty for none
    size_t threads = 64;     // one per open connection at most
    size_t maxBody = 1 << 20;
};

// Routes are registered on the given server (plain or TLS).
void installRoutes(httplib::Server &server, Store &store, const HttpOptions &options);

} // namespace ovra::server
