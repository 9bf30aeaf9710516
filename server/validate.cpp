/*
 * Turns raw request fields into checked values and gathers the refusals field by field instead of
 * stopping at the first. The Validator readers go through require or plainText, which record a
 * message in the shared Errors and return an empty optional, so a caller reads all its fields and
 * then tests that list once. checkText and checkTelephone apply similar rules to a plain string
 * and return a fault code instead of a message. Order matters throughout: UTF-8 validity comes
 * before the tests that decode characters, because those decoders do not check continuation bytes.
 */
#include "validate.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>

#include "clock.hpp"
#include "json_out.hpp"

namespace ovra::server {

// Messages for one field stay together at the place of its first refusal. Adding to a, then b,
// then a again gives a two messages and b one, and first() still returns the earliest message of
// a.
void Errors::add(const std::string &field, const std::string &message) {
    for (auto &[name, messages] : list_) {
        if (name == field) {
            messages.push_back(message);
            return;
        }
    }
    list_.push_back({field, {message}});
}

bool Errors::has(const std::string &field) const {
    for (auto &[name, messages] : list_)
        if (name == field) return true;
    return false;
}

std::string Errors::toJson() const {
    JsonOut j;
    j.beginObject();
    // first() reads the front of the list, so an empty list must take the general sentence
    // instead.
    j.field("message", list_.empty() ? std::string("Données invalides.") : first());
    j.key("errors").beginObject();
    for (auto &[name, messages] : list_) {
        j.key(name).beginArray();
        for (auto &m : messages)
            j.str(m);
        j.endArray();
    }
    j.endObject().endObject();
    return j.take();
}

// Decodes each sequence from its lead byte and refuses stray continuation bytes, overlong forms,
// surrogates and values above U+10FFFF. Empty text is valid.
bool validUtf8(const std::string &s) {
    size_t i = 0, n = s.size();
    while (i < n) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        size_t len;
        std::uint32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            len = 2;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        // Tested before the continuation bytes are read: a lone E2 at the end announces three
        // bytes and must not lead the loop past the string.
        if (i + len > n) return false;
        for (size_t k = 1; k < len; ++k) {
            unsigned char cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // The minimum per length refuses overlong spellings: C0 AF decodes to 0x2F on two bytes,
        // below 0x80. Each character thus has a single byte form, which the byte tests of
        // hasControlCharacter count on.
        if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) ||
            (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

// Scans bytes without decoding. In valid UTF-8 a byte below 0x20 or equal to 0x7F is a whole
// character, and C2 occurs only as a lead byte, so no longer sequence is mistaken for a control.
// C2 A0, the no-break space, passes.
bool hasControlCharacter(const std::string &s) {
    for (size_t i = 0; i < s.size(); ++i) {
        auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x20 || c == 0x7f) return true;
        // U+0080 to U+009F are written C2 80 to C2 9F.
        if (c == 0xc2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) < 0xa0)
            return true;
    }
    return false;
}

// Expects text that passed validUtf8: continuation bytes are masked into the code point without a
// look at their top bits.
bool hasForbiddenCharacter(const std::string &s) {
    size_t i = 0, n = s.size();
    while (i < n) {
        auto c = static_cast<unsigned char>(s[i]);
        std::uint32_t cp = c;
        size_t len = 1;
        if (c >= 0xf0) {
            len = 4;
            cp = c & 0x07;
        } else if (c >= 0xe0) {
            len = 3;
            cp = c & 0x0f;
        } else if (c >= 0xc0) {
            len = 2;
            cp = c & 0x1f;
        }
        if (i + len > n) return true; // cut short: not text we keep
        for (size_t k = 1; k < len; ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3f);
        i += len;
        if (cp < 0x20 || (cp >= 0x7f && cp <= 0x9f)) return true;
        if (cp == 0x061c || cp == 0x200e || cp == 0x200f || cp == 0x2028 || cp == 0x2029 ||
            (cp >= 0x202a && cp <= 0x202e) || (cp >= 0x2066 && cp <= 0x2069))
            return true;
    }
    return false;
}

bool isTelephone(const std::string &s) {
    bool digit = false;
    for (char c : s) {
        if (c >= '0' && c <= '9')
            digit = true;
        else if (c != ' ' && c != '+' && c != '-' && c != '.' && c != '(' && c != ')')
            return false;
    }
    // Punctuation alone, as in "+ -", and empty text both end here without a digit and are
    // refused.
    return digit;
}

bool isPlainFilePath(const std::string &s) {
    if (s.size() < 2 || s.size() > 255 || s[0] != '/') return false;
    size_t start = 1;
    // The bound includes s.size() so that a trailing slash yields one last empty segment. For
    // "/a/" start reaches 3, equal to the size, and the path is refused; for "/a" it reaches 3,
    // past the size of 2, and the loop ends.
    while (start <= s.size()) {
        size_t end = s.find('/', start);
        if (end == std::string::npos) end = s.size();
        std::string_view segment(s.data() + start, end - start);
        if (segment.empty() || segment == "." || segment == "..") return false;
        for (char c : segment) {
            bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '.' || c == '_' || c == '-';
            if (!ok) return false;
        }
        start = end + 1;
    }
    return true;
}

// Only these four ASCII characters are removed; a no-break space stays. Text made of nothing else
// becomes empty.
std::string trimmed(const std::string &s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// Trimming precedes the other tests, so a final line end is neither counted nor refused. The
// caller's string stays trimmed even when a later test fails, but is untouched when it is not
// valid UTF-8.
TextFault checkText(std::string &text, size_t maxLength, bool required) {
    if (!validUtf8(text)) return TextFault::InvalidUtf8;
    text = trimmed(text);
    if (text.empty()) return required ? TextFault::Missing : TextFault::None;
    // The limit counts bytes, not characters: "é" takes two.
    if (text.size() > maxLength) return TextFault::TooLong;
    if (hasForbiddenCharacter(text)) return TextFault::Forbidden;
    return TextFault::None;
}

TextFault checkTelephone(std::string &text, bool required) {
    auto fault = checkText(text, kTelephoneLength, required);
    // isTelephone refuses empty text, so an optional number left blank has to skip it.
    if (fault == TextFault::None && !text.empty() && !isTelephone(text))
        return TextFault::NotTelephone;
    return fault;
}

namespace {
// Maps one capital to its small letter by ranges; a code point outside them comes back unchanged.
std::uint32_t smallLetter(std::uint32_t cp) {
    if (cp >= 'A' && cp <= 'Z') return cp + 0x20;
    // U+00D7 is the multiplication sign, which sits among the accented capitals and has no small
    // form.
    if (cp >= 0xc0 && cp <= 0xde && cp != 0xd7) return cp + 0x20;
    // In these ranges an even code steps to the odd one after it and an odd one stays: U+0100
    // becomes U+0101.
    if ((cp >= 0x100 && cp <= 0x137) || (cp >= 0x14a && cp <= 0x177))
        return (cp % 2 == 0) ? cp + 1 : cp;
    // Here the parity is reversed: U+0139 becomes U+013A, and even codes stay.
    if ((cp >= 0x139 && cp <= 0x148) || (cp >= 0x179 && cp <= 0x17e))
        return (cp % 2 == 1) ? cp + 1 : cp;
    // The small form of this letter lies back in the Latin-1 block, so no offset of the
    // neighbouring ranges fits it.
    if (cp == 0x178) return 0xff;
    // U+03A2 is an unassigned gap among the Greek capitals.
    if (cp >= 0x391 && cp <= 0x3a9 && cp != 0x3a2) return cp + 0x20;
    if (cp >= 0x410 && cp <= 0x42f) return cp + 0x20;
    // These Cyrillic capitals lie 0x50 before their small letters, not 0x20: U+0401 becomes
    // U+0451.
    if (cp >= 0x400 && cp <= 0x40f) return cp + 0x50;
    return cp;
}

// Writes a code point in its shortest form, without range checks: its caller passes only code
// points decoded from valid text. U+00E9 gives C3 A9, from 0xE9 >> 6 = 3 and 0xE9 & 0x3F = 0x29.
void appendUtf8(std::string &out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xc0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3f));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xe0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (cp & 0x3f));
    } else {
        out += static_cast<char>(0xf0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (cp & 0x3f));
    }
}
} // namespace

std::string caseFolded(const std::string &s) {
    // Invalid text comes back as it is, because the loop below trusts lead bytes and would read
    // past the end of a cut sequence.
    if (!validUtf8(s)) return s;
    std::string out;
    // No mapping of smallLetter changes a character's byte length, so the result is exactly as
    // long as the input.
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        size_t len = c < 0x80 ? 1 : c < 0xe0 ? 2 : c < 0xf0 ? 3 : 4;
        std::uint32_t cp = len == 1   ? c
                           : len == 2 ? (c & 0x1f)
                           : len == 3 ? (c & 0x0f)
                                      : (c & 0x07);
        for (size_t k = 1; k < len; ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3f);
        appendUtf8(out, smallLetter(cp));
        i += len;
    }
    return out;
}

// The wording follows a field's name in a sentence. maxLength matters only for TooLong and should
// be the limit that was given to checkText.
std::string describeTextFault(TextFault fault, size_t maxLength) {
    switch (fault) {
    case TextFault::None:
        return {};
    case TextFault::Missing:
        return "is required";
    case TextFault::InvalidUtf8:
        return "is not valid UTF-8";
    case TextFault::Forbidden:
        return "holds a control character, a line separator or a bidirectional mark";
    case TextFault::TooLong:
        return "is longer than " + std::to_string(maxLength) + " bytes";
    case TextFault::NotTelephone:
        return "may hold only digits, blanks and + - . ( )";
    }
    return "is refused";
}

namespace {
std::string trim(const std::string &s) {
    return trimmed(s);
}
} // namespace

std::optional<std::string> Validator::name(const std::string &field, bool required,
                                           size_t maxLength) {
    auto t = plainText(field, required, maxLength);
    // plainText has already checked the UTF-8, as the decoding in hasForbiddenCharacter requires.
    // An optional field left out arrives as empty text and passes.
    if (t && hasForbiddenCharacter(*t)) {
        errors_.add(field, "Le nom ne doit pas contenir de caractères de contrôle.");
        return std::nullopt;
    }
    return t;
}

std::optional<std::string> Validator::text(const std::string &field, bool required,
                                           size_t maxLength) {
    auto t = plainText(field, required, maxLength);
    if (t && hasForbiddenCharacter(*t)) {
        errors_.add(field,
                    "Le champ " + field + " ne doit pas contenir de caractères de contrôle.");
        return std::nullopt;
    }
    return t;
}

std::optional<std::string> Validator::telephone(const std::string &field, bool required) {
    // Its own characters leave out every forbidden one: one message says what is allowed.
    auto t = plainText(field, required, kTelephoneLength);
    // Empty text can only come from an optional field here, since plainText refuses it for a
    // required one.
    if (t && !t->empty() && !isTelephone(*t)) {
        errors_.add(field, "Le numéro de téléphone ne doit contenir que des chiffres, des espaces "
                           "et les signes + - . ( ).");
        return std::nullopt;
    }
    return t;
}

std::optional<std::string> Validator::secret(const std::string &field, size_t maxLength) {
    return plainText(field, true, maxLength);
}

// Blank text counts as missing, while a value of another kind passes whatever it holds, so callers
// must still test the kind. The pointer leads into fields_ and is good only while that entry stays
// in place.
const FieldValue *Validator::require(const std::string &name) {
    const FieldValue *v = fields_.get(name);
    if (!v || (v->kind == FieldValue::Kind::Text && trim(v->text).empty())) {
        errors_.add(name, "Le champ " + name + " est obligatoire.");
        return nullptr;
    }
    return v;
}

std::optional<std::string> Validator::plainText(const std::string &name, bool required,
                                                size_t maxLength) {
    const FieldValue *v = fields_.get(name);
    // Absent and optional gives an empty string, not an empty optional. An empty optional thus
    // always means a recorded refusal, and callers may dereference the result once the error list
    // is empty.
    if (!required && (!v || (v->kind == FieldValue::Kind::Text && trim(v->text).empty())))
        return std::string();
    v = require(name);
    if (!v) return std::nullopt;
    // A JSON number is refused, not converted to text.
    if (v->kind != FieldValue::Kind::Text) {
        errors_.add(name, "Le champ " + name + " doit être un texte.");
        return std::nullopt;
    }
    if (!validUtf8(v->text)) {
        errors_.add(name, "Le champ " + name + " contient des caractères invalides.");
        return std::nullopt;
    }
    std::string t = trim(v->text);
    if (t.size() > maxLength) {
        errors_.add(name, "Le champ " + name + " est trop long.");
        return std::nullopt;
    }
    return t;
}

std::optional<std::int64_t> Validator::integer(const std::string &name) {
    const FieldValue *v = require(name);
    if (!v) return std::nullopt;
    if (v->kind == FieldValue::Kind::Integer) return v->integer;
    if (v->kind == FieldValue::Kind::Text) {
        std::string t = trim(v->text);
        std::int64_t out = 0;
        auto r = std::from_chars(t.data(), t.data() + t.size(), out);
        // Reading must end at the last character, so "12a" and "12.0" are refused, and a number
        // too large for 64 bits sets r.ec. "-5" is accepted here; id() turns it down.
        if (r.ec == std::errc() && r.ptr == t.data() + t.size()) return out;
    }
    errors_.add(name, "Le champ " + name + " doit être un nombre entier.");
    return std::nullopt;
}

std::optional<std::int64_t> Validator::id(const std::string &name) {
    auto v = integer(name);
    // integer() has already recorded its message, so none is added.
    if (!v) return std::nullopt;
    if (*v < 1) {
        errors_.add(name, "Le champ " + name + " est invalide.");
        return std::nullopt;
    }
    return v;
}

std::optional<double> Validator::amount(const std::string &name) {
    const FieldValue *v = require(name);
    if (!v) return std::nullopt;
    double out = 0;
    bool ok = false;
    if (v->kind == FieldValue::Kind::Integer) {
        out = static_cast<double>(v->integer);
        ok = true;
    } else if (v->kind == FieldValue::Kind::Number) {
        out = v->number;
        ok = true;
    } else if (v->kind == FieldValue::Kind::Text) {
        std::string t = trim(v->text);
        // The fixed format stops at an exponent: "1e3" is read as 1 with "e3" left over, and the
        // end test refuses it.
        auto r = std::from_chars(t.data(), t.data() + t.size(), out, std::chars_format::fixed);
        ok = r.ec == std::errc() && r.ptr == t.data() + t.size();
    }
    // from_chars accepts "inf" and "nan", hence the isfinite test.
    if (!ok || !std::isfinite(out) || out < 0 || out > 1e12) {
        errors_.add(name, "Le champ " + name + " doit être un montant valide.");
        return std::nullopt;
    }
    return out;
}

// Works on digits alone: "2500.5" splits into 2500 and 5, giving 2500 * 100 + 5 * 10 = 250050.
std::optional<std::int64_t> parseCentimes(std::string_view text, bool *tooPrecise) {
    if (tooPrecise) *tooPrecise = false;
    // Without a dot, npos makes the whole text the integer part. A second dot, as in "1.2.3",
    // falls into the fraction and fails the digit test.
    const size_t dot = text.find('.');
    const std::string_view whole = text.substr(0, dot);
    const std::string_view fraction =
        dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
    auto digits = [](std::string_view d) {
        return std::all_of(d.begin(), d.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    // As amount() reads them: "12.", ".5" and "12.50"; not "." alone.
    if ((whole.empty() && fraction.empty()) || !digits(whole) || !digits(fraction))
        return std::nullopt;
    // Trailing zeros say nothing: "2500.500" is 2500.5.
    std::string_view significant = fraction;
    while (!significant.empty() && significant.back() == '0')
        significant.remove_suffix(1);
    // The only refusal that sets tooPrecise: "2500.505" keeps three digits, while "2500.500" has
    // been cut to one.
    if (significant.size() > 2) {
        if (tooPrecise) *tooPrecise = true;
        return std::nullopt;
    }
    std::string_view lead = whole;
    // Leading zeros go first, so that the length limit counts only digits that carry value.
    while (!lead.empty() && lead.front() == '0')
        lead.remove_prefix(1);
    // Thirteen digits times 100 stay below 1e15, so the sums below cannot overflow 64 bits. The
    // exact ceiling is applied by centimes().
    if (lead.size() > 13) return std::nullopt; // beyond 1e12 francs, as amount()
    std::int64_t out = 0;
    for (char c : lead)
        out = out * 10 + (c - '0');
    out *= 100;
    if (!significant.empty()) out += (significant[0] - '0') * 10;
    if (significant.size() == 2) out += significant[1] - '0';
    return out;
}

// Brings each kind of value to decimal text for parseCentimes. A value of kind Other leaves the
// text empty, which is refused there.
std::optional<std::int64_t> Validator::centimes(const std::string &name) {
    const FieldValue *v = require(name);
    if (!v) return std::nullopt;
    std::string text;
    if (v->kind == FieldValue::Kind::Integer) {
        text = std::to_string(v->integer);
    } else if (v->kind == FieldValue::Kind::Number) {
        // A JSON number arrives as a double; its shortest decimal form is the
        // number as written for every amount of up to 15 significant digits.
        char buf[64];
        // Fixed notation, as parseCentimes knows no exponent. A number too long for the buffer
        // leaves the text empty and is refused as invalid.
        auto r = std::to_chars(buf, buf + sizeof buf, v->number, std::chars_format::fixed);
        if (r.ec == std::errc()) text.assign(buf, r.ptr);
    } else if (v->kind == FieldValue::Kind::Text) {
        text = trim(v->text);
    }
    // Tested ahead of parseCentimes, which would refuse the sign too but leave only the general
    // message.
    if (!text.empty() && text.front() == '-') {
        errors_.add(name, "Le montant ne peut pas être négatif.");
        return std::nullopt;
    }
    bool tooPrecise = false;
    auto out = parseCentimes(text, &tooPrecise);
    // parseCentimes lets any thirteen digits through, up to 9,999,999,999,999 francs; exactly 1e12
    // is still accepted.
    if (out && *out > 100'000'000'000'000) out.reset(); // 1e12 francs, as amount()
    if (!out)
        errors_.add(name, tooPrecise ? "Le montant ne peut pas avoir plus de deux décimales."
                                     : "Le champ " + name + " doit être un montant valide.");
    return out;
}

std::optional<std::string> Validator::date(const std::string &name) {
    const FieldValue *v = require(name);
    if (!v) return std::nullopt;
    if (v->kind == FieldValue::Kind::Text) {
        if (auto d = parseFrenchDate(trim(v->text))) return d;
    }
    errors_.add(name, "Le champ " + name + " doit être une date au format jj/mm/aaaa.");
    return std::nullopt;
}

} // namespace ovra::server
