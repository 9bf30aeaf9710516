/*
 * Sets the parser's limits, checks heads and trailers, and turns parser errors into the answer
 * owed to the client. The order is fixed: limitParser before any input, checkHead once the head is
 * complete, fieldCount before the body is read, and checkTrailers after it. readRequests runs that
 * sequence over a byte string, with one buffer carrying pipelined bytes from one request to the
 * next. An empty Refusal from a check means go on; from refusalForReadError it means end without
 * an answer.
 */
#include "http_reading.hpp"

#include <algorithm>
#include <cstring>
#include <iterator>

#include <boost/beast/core/string.hpp>
#include <boost/beast/http/error.hpp>

namespace ovra::server {

namespace beast = boost::beast;
namespace http = beast::http;

// The room above maxHead lets an overlong head meet the parser's own limit first and get 431
// rather than 400. With the defaults this is 16384 + 16384 = 32768 bytes.
size_t readBufferLimit(const ReadLimits &limits) {
    return limits.maxHead + 16 * 1024;
}

// Must run before the parser is given input, or its built-in limits apply to what it has already
// read.
void limitParser(RequestParser &parser, const ReadLimits &limits) {
    parser.header_limit(static_cast<std::uint32_t>(limits.maxHead));
    parser.body_limit(limits.maxBody);
}

std::optional<Refusal> refusalForReadError(const boost::system::error_code &ec) {
    if (ec == http::error::body_limit) return Refusal{413, "La requête est trop volumineuse."};
    if (ec == http::error::header_limit)
        return Refusal{431, "Les en-têtes de la requête sont trop volumineux."};
    if (ec == http::error::buffer_overflow)
        return Refusal{400, "Requête invalide."}; // a chunk line or trailer without end
    // Tested before the category below, which these two codes share with malformed input;
    // otherwise a client that merely hung up would be sent a 400.
    if (ec == http::error::end_of_stream || ec == http::error::partial_message) return std::nullopt;
    if (ec.category() == http::make_error_code(http::error::bad_target).category())
        return Refusal{400, "Requête invalide."};
    return std::nullopt;
}

namespace {

// Chunked once at most; any other coding (gzip, deflate...) is refused, since an
// inflated body would escape the body limit.
std::optional<Refusal> checkTransferEncoding(std::string_view te) {
    int chunked = 0;
    // No header means no items, which passes. "gzip, chunked" stops at its first item with 415,
    // while "chunked, chunked" is counted to 2 and gets 400.
    for (std::string_view token : headerItems(te)) {
        if (!beast::iequals(token, "chunked"))
            return Refusal{415, "Les corps de requête compressés ne sont pas acceptés."};
        ++chunked;
    }
    if (chunked > 1) return Refusal{400, "Requête invalide."};
    return std::nullopt;
}

} // namespace

std::optional<Refusal> checkHead(const RequestParser::value_type &head, Request &req) {
    // Filled before any check, so that the connection code can log method and target of a refused
    // head as well.
    req.method = std::string(head.method_string());
    req.target = std::string(head.target());
    // HTTP/1.1 names its host; a head without one is not from a client of ours.
    if (head.version() >= 11 && head.find(http::field::host) == head.end())
        return Refusal{400, "Requête invalide."};
    if (head.count(http::field::host) > 1) return Refusal{400, "Requête invalide."};
    // Split before decoding, so an escaped question mark stays in the path: "/a%3Fb?x=1" gives
    // path "/a?b" and query x=1. Without a '?', npos makes substr take the whole target.
    auto query = req.target.find('?');
    auto path = percentDecode(std::string_view(req.target).substr(0, query), false);
    // Also refuses targets that are not plain paths, such as "*" or a full URL. '+' stays a plus
    // here, since form is off.
    if (!path || path->empty() || path->front() != '/') return Refusal{400, "Requête invalide."};
    req.path = std::move(*path);
    if (query != std::string::npos)
        parseQuery(std::string_view(req.target).substr(query + 1), req.query);

    auto encoding = head[http::field::content_encoding];
    if (!encoding.empty() && !beast::iequals(trimBlanks(std::string_view(encoding.data(), encoding.size())), "identity"))
        return Refusal{415, "Les corps de requête compressés ne sont pas acceptés."};
    // The lookup below returns only the first field of that name, so a second one has to be
    // refused before it.
    if (head.count(http::field::transfer_encoding) > 1) return Refusal{400, "Requête invalide."};
    return checkTransferEncoding(head[http::field::transfer_encoding]);
}

size_t fieldCount(const RequestParser::value_type &message) {
    return static_cast<size_t>(std::distance(message.begin(), message.end()));
}

// The parser adds trailer fields to the same message as the head's, so a larger count gives them
// away: 5 fields before the body and 6 after it mean one trailer.
std::optional<Refusal> checkTrailers(size_t fieldsInHead,
                                     const RequestParser::value_type &message) {
    if (fieldCount(message) != fieldsInHead) return Refusal{400, "Requête invalide."};
    return std::nullopt;
}

std::vector<ReadOutcome> readRequests(std::string_view bytes, const ReadLimits &limits) {
    std::vector<ReadOutcome> outcomes;
    // Lives outside the loop because bytes left over from one request are the start of the next.
    beast::flat_buffer buffer(readBufferLimit(limits));
    size_t at = 0;
    // Parses from the buffer until `done` holds, taking more input as a socket
    // read would (at most 4 KiB at a time, never past the buffer's limit).
    auto parse = [&](RequestParser &parser, auto done) -> boost::system::error_code {
        for (;;) {
            boost::system::error_code ec;
            if (buffer.size() > 0) {
                size_t used = parser.put(buffer.data(), ec);
                buffer.consume(used);
                // need_more only says that the buffered bytes do not complete a unit yet, so it
                // leads to more input instead of ending the parse.
                if (ec && ec != http::error::need_more) return ec;
                if (done()) return {};
                // Progress was made, so what remains is tried before more input is taken. When
                // nothing was used, trying again would spin.
                if (!ec && used > 0) continue;
            } else if (done()) {
                return {};
            }
            if (at == bytes.size()) {
                // Input that ends between requests is a normal close, and input that ends inside
                // one is a partial message. Neither gets a refusal.
                if (!parser.got_some()) return http::error::end_of_stream;
                parser.put_eof(ec);
                return ec ? ec : boost::system::error_code(http::error::partial_message);
            }
            // The parser can use nothing of a full buffer, so no further input could help; this
            // becomes a 400.
            if (buffer.size() == buffer.max_size()) return http::error::buffer_overflow;
            // The third bound keeps prepare from throwing: with a limit of 32768 and 30000 bytes
            // held, at most 2768 are taken.
            size_t n =
                std::min({bytes.size() - at, size_t{4096}, buffer.max_size() - buffer.size()});
            auto space = buffer.prepare(n);
            std::memcpy(space.data(), bytes.data() + at, n);
            buffer.commit(n);
            at += n;
        }
    };
    for (;;) {
        if (at == bytes.size() && buffer.size() == 0) break;
        RequestParser parser;
        limitParser(parser, limits);
        // Stops the parser after the head, so checkHead can refuse before any of the body is read.
        parser.eager(false);
        ReadOutcome out;
        auto ec = parse(parser, [&] { return parser.is_header_done(); });
        if (ec) {
            out.refusal = refusalForReadError(ec);
            if (out.refusal) outcomes.push_back(std::move(out));
            break;
        }
        out.refusal = checkHead(parser.get(), out.request);
        if (!out.refusal) {
            // Has to be taken now, because trailers join the same fields while the body is read.
            size_t fieldsInHead = fieldCount(parser.get());
            parser.eager(true);
            ec = parse(parser, [&] { return parser.is_done(); });
            if (ec) {
                out.refusal = refusalForReadError(ec);
                if (out.refusal) outcomes.push_back(std::move(out));
                break;
            }
            out.refusal = checkTrailers(fieldsInHead, parser.get());
        }
        if (out.refusal) {
            outcomes.push_back(std::move(out));
            break;
        }
        // Asked before release, which moves the message out of the parser.
        out.keepAlive = parser.keep_alive();
        auto message = parser.release();
        for (auto &field : message)
            out.request.headers.emplace_back(std::string(field.name_string()),
                                             std::string(field.value()));
        out.request.body = std::move(message.body());
        bool again = out.keepAlive;
        outcomes.push_back(std::move(out));
        if (!again) break;
    }
    return outcomes;
}

} // namespace ovra::server
