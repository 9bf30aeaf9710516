#pragma once

#include "http_common.hpp"
#include "shapes.hpp"
#include "store.hpp"

namespace ovra::server {

// A big list sent while it is read, with its validator; 304 and no body when the
// request's If-None-Match still names it.
using ListMaker = std::unique_ptr<ListParts> (*)(Store &, std::int64_t, size_t);
Response listReply(Store &store, const Request &req, ListKind kind, std::int64_t scope,
                   ListMaker make);

void installAccountRoutes(Router &router, Store &store);
void installParcelRoutes(Router &router, Store &store);
void installVoyageRoutes(Router &router, Store &store);
void installTillRoutes(Router &router, Store &store);

} // namespace ovra::server
