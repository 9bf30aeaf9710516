/*
 * Maps a code point to its CP1252 byte. Printable ASCII and 0xA0 to 0xFF keep their own value, and
 * what remains is looked up in a 32-entry table.
 */
#include "platform/pdf/winansi.h"

namespace pdf {

namespace {
// Code points of CP1252 bytes 0x80..0x9F; 0 marks the five unassigned bytes.
constexpr char32_t kHigh[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
} // namespace

std::optional<unsigned char> toWinAnsi(char32_t cp) {
    if (cp >= 0x20 && cp < 0x7F) return static_cast<unsigned char>(cp);
    if (cp >= 0xA0 && cp <= 0xFF) return static_cast<unsigned char>(cp);
    // Zero marks the unassigned slots: without this return, U+0000 would match index 1 and come
    // out as 0x81.
    if (cp == 0) return std::nullopt;
    // The slot gives the byte: 0x20AC sits at index 0, hence 0x80.
    for (int i = 0; i < 32; ++i)
        if (kHigh[i] == cp) return static_cast<unsigned char>(0x80 + i);
    return std::nullopt;
}

} // namespace pdf
