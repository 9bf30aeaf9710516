// Helpers shared by the route files.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include <httplib.h>

#include "store.hpp"
#include "validate.hpp"

namespace ovra::server {

void send(httplib::Response &res, Reply reply);

// Form body (URL-encoded) or JSON object body, by content type. None when the
// body cannot be read; the reply is then already set (422).
std::optional<Fields> readFields(const httplib::Request &req, httplib::Response &res);

// Digits of a path segment as an identifier; none when not a whole number.
std::optional<std::int64_t> pathId(const std::string &text);

// The signed-in caller of a request, from its bearer token.
std::optional<Caller> callerOf(Store &store, const httplib::Request &req);

using AuthedHandler = std::function<Reply(const httplib::Request &, const Caller &)>;
// Wraps a handler that needs a signed-in caller; 401 without a valid token.
httplib::Server::Handler authed(Store &store, AuthedHandler handler);

using FieldsHandler =
    std::function<Reply(const httplib::Request &, const Caller &, const Fields &)>;
// As authed, with the request body read into fields first (422 when unreadable).
httplib::Server::Handler authedWithFields(Store &store, FieldsHandler handler);

using WriteHandler = std::function<Reply(Db &, const httplib::Request &, const Caller &,
                                         const Fields &)>;
// As authedWithFields, run as a write job (Store::write): token, body and
// handler are all taken on the writer's connection. Same answers in the same
// order: 401, then 422 for an unreadable body, then the handler's.
httplib::Server::Handler authedWrite(Store &store, WriteHandler handler);

// Reply for a path identifier that is not a whole number.
Reply notFound();

} // namespace ovra::server
