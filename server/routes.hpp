#pragma once

#include "http_common.hpp"
#include "store.hpp"

namespace ovra::server {

void installAccountRoutes(Router &router, Store &store);
void installParcelRoutes(Router &router, Store &store);
void installVoyageRoutes(Router &router, Store &store);

} // namespace ovra::server
