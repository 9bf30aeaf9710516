// gzip for replies: a whole body at once, or a streamed one part by part, so that
// a big list is never held twice.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace ovra::server {

class GzipStream {
public:
    GzipStream();
    ~GzipStream();
    GzipStream(const GzipStream &) = delete;
    GzipStream &operator=(const GzipStream &) = delete;
    // Appends to `out` what compressing `in` gives so far; with `last`, the end of
    // the gzip member as well.
    void write(std::string_view in, std::string &out, bool last);

private:
    struct State;
    std::unique_ptr<State> state_;
};

std::string gzip(std::string_view in);

} // namespace ovra::server
