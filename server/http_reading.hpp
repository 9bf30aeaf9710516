// Reading a request off the wire: the parser's limits and the checks made on
// a head and a body before any route sees them. The connection code and the
// request fuzz target share these, so what is fuzzed is what is served.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include "http_common.hpp"

namespace ovra::server {

using RequestParser = boost::beast::http::request_parser<boost::beast::http::string_body>;

struct ReadLimits {
    size_t maxHead = 16 * 1024;
    size_t maxBody = 1 << 20;
};

// The bytes a connection may hold unparsed: a whole head, or what is left of
// a chunk header and its trailer part. Keeps a trailer from growing without end.
size_t readBufferLimit(const ReadLimits &limits);
void limitParser(RequestParser &parser, const ReadLimits &limits);

// A refusal sent instead of handling the request, after which the connection closes.
struct Refusal {
    int status;
    const char *message;
};

// The answer owed to a parser error, if any (timeouts, resets and closes get none).
std::optional<Refusal> refusalForReadError(const boost::system::error_code &ec);

// Checks a complete head and fills method, target, path and query of req.
std::optional<Refusal> checkHead(const RequestParser::value_type &head, Request &req);

// Fields of a message, trailer fields included once the body is read.
size_t fieldCount(const RequestParser::value_type &message);
// A chunked body may not end with trailer fields: nothing we serve sends them,
// and they would escape the head's limits.
std::optional<Refusal> checkTrailers(size_t fieldsInHead, const RequestParser::value_type &message);

// How each request of a byte string was read, as a connection reads them one
// after another (pipelining); stops at the first refusal or incomplete request.
struct ReadOutcome {
    std::optional<Refusal> refusal;
    Request request; // when not refused
    bool keepAlive = false;
};
std::vector<ReadOutcome> readRequests(std::string_view bytes, const ReadLimits &limits);

} // namespace ovra::server
