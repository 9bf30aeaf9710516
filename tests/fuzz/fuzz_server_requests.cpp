// ovra-server's request reading: raw bytes as a connection receives them (heads,
// bodies however framed, trailers, several requests in a row) through the same
// parser limits and checks the server applies, with small limits so that the
// limit paths are reached.
#include "http_reading.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    using namespace ovra::server;
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    for (ReadLimits limits : {ReadLimits{512, 1024}, ReadLimits{}}) {
        auto outcomes = readRequests(bytes, limits);
        size_t body = 0;
        for (size_t i = 0; i < outcomes.size(); ++i) {
            const auto &o = outcomes[i];
            if (o.refusal) {
                // A refusal ends the connection and is answered with a real status.
                if (i + 1 != outcomes.size()) std::abort();
                if (o.refusal->status < 400 || o.refusal->status > 499) std::abort();
                continue;
            }
            if (o.request.body.size() > limits.maxBody) std::abort();
            if (o.request.path.empty() || o.request.path.front() != '/') std::abort();
            body += o.request.body.size();
            if (i + 1 < outcomes.size() && !o.keepAlive) std::abort();
        }
        if (body > size) std::abort(); // nothing is read that was not sent
    }
    return 0;
}
