#pragma once

#include <httplib.h>

#include "store.hpp"

namespace ovra::server {

void installAccountRoutes(httplib::Server &server, Store &store);
void installParcelRoutes(httplib::Server &server, Store &store);
void installVoyageRoutes(httplib::Server &server, Store &store);

} // namespace ovra::server
