/*
 * Computes a square RGBA image pixel by pixel, compresses it with zlib and frames it as a PNG.
 * demoLogoPng builds all the rows first, because a chunk starts with the length of its finished
 * data.
 */
#include "png.hpp"

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include <zlib.h>

namespace ovra::server {

namespace {
// Most significant byte first, as PNG requires: 96 goes out as 00 00 00 60.
void put32(std::string &out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out += static_cast<char>((v >> shift) & 0xff);
}

// The length counts the data alone, but the CRC covers the four type letters as well.
void chunk(std::string &out, const char *type, const std::string &data) {
    put32(out, static_cast<std::uint32_t>(data.size()));
    std::string body = std::string(type, 4) + data;
    out += body;
    put32(out, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef *>(body.data()),
                                                static_cast<uInt>(body.size()))));
}
} // namespace

std::string demoLogoPng(int size) {
    std::string raw;
    // For an even size the centre falls between two pixels, 47.5 for 96, which keeps the disc
    // symmetrical.
    double c = (size - 1) / 2.0;
    for (int y = 0; y < size; ++y) {
        raw += '\0'; // no filter
        for (int x = 0; x < size; ++x) {
            double r = std::hypot(x - c, y - c) / (size / 2.0);
            unsigned char px[4] = {0, 0, 0, 0};
            if (r <= 1.0) {
                bool ring = r > 0.55 && r < 0.75;
                px[0] = ring ? 255 : 255;
                px[1] = ring ? 255 : 149;
                px[2] = ring ? 255 : 0;
                px[3] = 255;
            }
            raw.append(reinterpret_cast<char *>(px), 4);
        }
    }
    // compress2 takes the capacity in len and leaves the real size there, so packed is cut down
    // afterwards.
    uLongf len = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(len, '\0');
    if (compress2(reinterpret_cast<Bytef *>(packed.data()), &len,
                  reinterpret_cast<const Bytef *>(raw.data()), static_cast<uLong>(raw.size()),
                  9) != Z_OK)
        throw std::runtime_error("logo compression failed");
    packed.resize(len);

    std::string out = "\x89PNG\r\n\x1a\n";
    std::string header;
    put32(header, static_cast<std::uint32_t>(size));
    put32(header, static_cast<std::uint32_t>(size));
    header += '\x08'; // bit depth
    header += '\x06'; // RGBA
    // Compression, filter and interlace methods, all zero.
    header += std::string(3, '\0');
    chunk(out, "IHDR", header);
    chunk(out, "IDAT", packed);
    chunk(out, "IEND", "");
    return out;
}

} // namespace ovra::server
