#include "validate.hpp"

#include <charconv>
#include <cmath>

#include "clock.hpp"
#include "json_out.hpp"

namespace ovra::server {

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
        if (i + len > n) return false;
        for (size_t k = 1; k < len; ++k) {
            unsigned char cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) ||
            (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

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

namespace {
std::string trim(const std::string &s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}
} // namespace

std::optional<std::string> Validator::name(const std::string &field, bool required,
                                           size_t maxLength) {
    auto t = text(field, required, maxLength);
    if (t && hasControlCharacter(*t)) {
        errors_.add(field, "Le nom ne doit pas contenir de caractères de contrôle.");
        return std::nullopt;
    }
    return t;
}

const FieldValue *Validator::require(const std::string &name) {
    const FieldValue *v = fields_.get(name);
    if (!v || (v->kind == FieldValue::Kind::Text && trim(v->text).empty())) {
        errors_.add(name, "Le champ " + name + " est obligatoire.");
        return nullptr;
    }
    return v;
}

std::optional<std::string> Validator::text(const std::string &name, bool required,
                                           size_t maxLength) {
    const FieldValue *v = fields_.get(name);
    if (!required && (!v || (v->kind == FieldValue::Kind::Text && trim(v->text).empty())))
        return std::string();
    v = require(name);
    if (!v) return std::nullopt;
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
        if (r.ec == std::errc() && r.ptr == t.data() + t.size()) return out;
    }
    errors_.add(name, "Le champ " + name + " doit être un nombre entier.");
    return std::nullopt;
}

std::optional<std::int64_t> Validator::id(const std::string &name) {
    auto v = integer(name);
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
        auto r = std::from_chars(t.data(), t.data() + t.size(), out, std::chars_format::fixed);
        ok = r.ec == std::errc() && r.ptr == t.data() + t.size();
    }
    if (!ok || !std::isfinite(out) || out < 0 || out > 1e12) {
        errors_.add(name, "Le champ " + name + " doit être un montant valide.");
        return std::nullopt;
    }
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
