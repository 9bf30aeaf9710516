#include "gzip.hpp"

#include <zlib.h>

#include <cctype>
#include <cstdlib>
#include <stdexcept>

namespace ovra::server {

namespace {
// Lists are repetitive JSON: the fastest level already shrinks them about tenfold,
// and a slower one would cost more time than the wire saves on a fast line.
constexpr int kLevel = 1;

std::string lower(std::string_view s) {
    std::string out(s);
    for (auto &c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}
} // namespace

bool acceptsGzip(std::string_view acceptEncoding) {
    const std::string all = lower(acceptEncoding);
    std::string_view rest = all;
    while (!rest.empty()) {
        const size_t comma = rest.find(',');
        std::string_view item = rest.substr(0, comma);
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        const size_t semi = item.find(';');
        const std::string_view name = trim(item.substr(0, semi));
        if (name != "gzip" && name != "x-gzip" && name != "*") continue;
        if (semi == std::string_view::npos) return true;
        std::string_view param = trim(item.substr(semi + 1));
        if (param.substr(0, 2) != "q=") return true;
        // q=0, q=0.0, q=0.000: refused.
        param.remove_prefix(2);
        bool zero = !param.empty() && param.front() == '0';
        for (char c : param.substr(1))
            if (c != '0' && c != '.') zero = false;
        if (!zero) return true;
    }
    return false;
}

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
