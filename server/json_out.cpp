/*
 * Formats texts and numbers as JSON, appending to a string the caller owns and leaving what it
 * already held in place.
 */
#include "json_out.hpp"

#include <cmath>

namespace ovra::server {

// Integer arithmetic only, so no rounding. -5 has magnitude 5 and gives -0.05, the sign being
// written apart because the whole part is 0.
void appendCentimes(std::string &out, std::int64_t centimes) {
    // Unsigned so that the smallest value has a magnitude too.
    std::uint64_t magnitude = centimes < 0 ? 0 - static_cast<std::uint64_t>(centimes)
                                           : static_cast<std::uint64_t>(centimes);
    if (centimes < 0) out += '-';
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, magnitude / 100);
    out.append(buf, r.ptr);
    const unsigned fraction = static_cast<unsigned>(magnitude % 100);
    if (fraction == 0) return;
    out += '.';
    out += static_cast<char>('0' + fraction / 10);
    if (fraction % 10 != 0) out += static_cast<char>('0' + fraction % 10);
}

// Plain bytes are copied in runs; start marks the first one not yet copied. Bytes from 0x80 up
// pass unchanged, which keeps UTF-8 whole.
void appendJsonString(std::string &out, std::string_view s) {
    static const char hex[] = "0123456789abcdef";
    out += '"';
    size_t start = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(s.data() + start, i - start);
        start = i + 1;
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 0xf];
        }
    }
    out.append(s.data() + start, s.size() - start);
    out += '"';
}

void appendAmount(std::string &out, double v) {
    // JSON has no form for NaN or infinity.
    if (!std::isfinite(v)) {
        out += "0.0";
        return;
    }
    char buf[40];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    std::string_view t(buf, static_cast<size_t>(r.ptr - buf));
    out += t;
    // An exponent already marks a floating-point number, so 1e+22 gets no suffix.
    if (t.find_first_of(".e") == std::string_view::npos) out += ".0";
}

} // namespace ovra::server
