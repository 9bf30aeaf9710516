#pragma once

#include <optional>

namespace pdf {

// The WinAnsiEncoding (CP1252) byte of a Unicode code point, when it has one.
// Latin-1 alone is not enough: dashes, the euro sign and curly quotes live in 0x80-0x9F.
std::optional<unsigned char> toWinAnsi(char32_t cp);

} // namespace pdf
