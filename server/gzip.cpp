#include "gzip.hpp"

#include <zlib.h>

#include <stdexcept>

namespace ovra::server {

namespace {
// Lists are repetitive JSON: the fastest level already shrinks them about tenfold,
// and a slower one would cost more time than the wire saves on a fast line.
constexpr int kLevel = 1;
} // namespace

struct GzipStream::State {
    z_stream z{};
};

GzipStream::GzipStream() : state_(std::make_unique<State>()) {
    // 15 + 16: a gzip header and trailer around the deflate data.
    if (deflateInit2(&state_->z, kLevel, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("gzip could not start");
}

GzipStream::~GzipStream() { deflateEnd(&state_->z); }

void GzipStream::write(std::string_view in, std::string &out, bool last) {
    z_stream &z = state_->z;
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    const int flush = last ? Z_FINISH : Z_NO_FLUSH;
    for (;;) {
        const size_t at = out.size();
        const size_t room = 64 * 1024 + in.size() / 8;
        out.resize(at + room);
        z.next_out = reinterpret_cast<Bytef *>(out.data() + at);
        z.avail_out = static_cast<uInt>(room);
        const int rc = deflate(&z, flush);
        out.resize(at + room - z.avail_out);
        if (rc == Z_STREAM_ERROR) throw std::runtime_error("gzip failed");
        if (last ? rc == Z_STREAM_END : (z.avail_in == 0 && z.avail_out != 0)) break;
    }
}

std::string gzip(std::string_view in) {
    GzipStream z;
    std::string out;
    out.reserve(in.size() / 4 + 64);
    z.write(in, out, true);
    return out;
}

} // namespace ovra::server
