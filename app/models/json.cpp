#include "models/json.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <string>
#include <unordered_map>

namespace json {

Object asObject(Element e) {
    Object o;
    if (e.get_object().get(o)) throw JsonReadError("not an object");
    return o;
}

Object objectAt(Object o, std::string_view key) {
    Element e;
    if (o.at_key(key).get(e)) throw JsonReadError(std::string(key) + ": absent");
    return asObject(e);
}

std::optional<Element> member(Object o, std::string_view key) {
    Element e;
    if (o.at_key(key).get(e)) return std::nullopt;
    if (e.is_null()) return std::nullopt;
    return e;
}

std::optional<qint64> wholeNumberOf(Element e, std::string_view key) {
    // Only numbers written as integers: 5.0 and 5e2 are doubles and refused.
    switch (e.type()) {
    case simdjson::dom::element_type::INT64:
        return int64_t(e);
    case simdjson::dom::element_type::NULL_VALUE:
        return std::nullopt;
    default:
        throw JsonReadError(std::string(key) + ": not a whole number");
    }
}

std::optional<qint64> wholeNumber(Object o, std::string_view key) {
    auto e = member(o, key);
    return e ? wholeNumberOf(*e, key) : std::nullopt;
}

QString toQString(std::string_view s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

namespace {
struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
};
struct Pool {
    static constexpr size_t kMaxEntries = 8192;
    static constexpr size_t kMaxLength = 96;
    std::unordered_map<std::string, QString, Hash, std::equal_to<>> map;
};

Pool &textPool() {
    static thread_local Pool pool;
    return pool;
}
} // namespace

QString sharedText(std::string_view s) {
    if (s.size() > Pool::kMaxLength) return toQString(s);
    Pool &pool = textPool();
    auto it = pool.map.find(s);
    if (it != pool.map.end()) return it->second;
    QString q = toQString(s);
    // Full: the texts that repeat in a reply are met early, among its first records.
    if (pool.map.size() < Pool::kMaxEntries) pool.map.emplace(std::string(s), q);
    return q;
}

std::optional<QString> textOf(Element e, std::string_view key) {
    std::string_view s;
    if (e.get_string().get(s)) {
        if (e.is_null()) return std::nullopt;
        throw JsonReadError(std::string(key) + ": not a text");
    }
    return sharedText(s);
}

std::optional<QString> text(Object o, std::string_view key) {
    auto e = member(o, key);
    return e ? textOf(*e, key) : std::nullopt;
}

QString floatText(double v) {
    if (std::isnan(v)) return QStringLiteral("NaN");
    if (std::isinf(v)) return v > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    char buf[64];
    const double a = std::fabs(v);
    if (a != 0 && (a >= 1e21 || a < 1e-6)) {
        auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
        std::string s(buf, r.ptr);
        // to_chars writes e+21 / e-07; the short form drops exponent zeros.
        auto epos = s.find('e');
        std::string mant = s.substr(0, epos), exp = s.substr(epos + 2);
        char sign = s[epos + 1];
        while (exp.size() > 1 && exp[0] == '0')
            exp.erase(0, 1);
        return QString::fromStdString(mant + "e" + sign + exp);
    }
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    std::string s(buf, r.ptr);
    if (s.find('.') == std::string::npos) s += ".0";
    return QString::fromStdString(s);
}

QString textForm(Element e) {
    using T = simdjson::dom::element_type;
    switch (e.type()) {
    case T::INT64:
        return QString::number(int64_t(e));
    case T::UINT64:
        return QString::number(uint64_t(e));
    case T::DOUBLE:
        return floatText(double(e));
    case T::STRING:
        return sharedText(std::string_view(e));
    case T::NULL_VALUE:
        return QStringLiteral("null");
    case T::BOOL:
        return bool(e) ? QStringLiteral("true") : QStringLiteral("false");
    default:
        return toQString(simdjson::minify(e));
    }
}

QString textForm(Object o, std::string_view key) {
    auto e = member(o, key);
    return e ? textForm(*e) : QStringLiteral("null");
}

QString textForm(const Writer &v) {
    if (v.is_null()) return QStringLiteral("null");
    if (v.is_number_integer()) return QString::fromStdString(v.dump());
    if (v.is_number_float()) return floatText(v.get<double>());
    if (v.is_string()) return QString::fromStdString(v.get<std::string>());
    return QString::fromStdString(v.dump());
}

Writer write(const std::optional<qint64> &v) {
    return v ? Writer(int64_t(*v)) : Writer(nullptr);
}

Writer write(const std::optional<QString> &v) {
    return v ? Writer(v->toStdString()) : Writer(nullptr);
}

Writer toWriter(Element e) {
    using T = simdjson::dom::element_type;
    switch (e.type()) {
    case T::INT64:
        return Writer(int64_t(e));
    case T::UINT64:
        return Writer(uint64_t(e));
    case T::DOUBLE:
        return Writer(double(e));
    case T::STRING:
        return Writer(std::string(std::string_view(e)));
    case T::BOOL:
        return Writer(bool(e));
    case T::NULL_VALUE:
        return Writer(nullptr);
    case T::ARRAY: {
        Writer a = Writer::array();
        for (Element x : simdjson::dom::array(e))
            a.push_back(toWriter(x));
        return a;
    }
    case T::OBJECT: {
        Writer o = Writer::object();
        for (auto field : simdjson::dom::object(e))
            o[std::string(field.key)] = toWriter(field.value);
        return o;
    }
    }
    return Writer(nullptr);
}

namespace {
thread_local int scopeDepth = 0;
thread_local unsigned scopeGeneration = 0;
thread_local unsigned generationCounter = 0;
} // namespace

ReadScope::ReadScope() {
    if (scopeDepth++ == 0) {
        textPool().map.clear(); // each reply fills the pool with its own texts
        if (++generationCounter == 0) ++generationCounter; // 0 means "no read"
        scopeGeneration = generationCounter;
    }
}

ReadScope::~ReadScope() {
    if (--scopeDepth == 0) scopeGeneration = 0;
}

unsigned readGeneration() {
    return scopeGeneration;
}

bool sameJson(Element a, Element b) {
    using T = simdjson::dom::element_type;
    const T type = a.type();
    if (type != b.type()) return false;
    switch (type) {
    case T::OBJECT: {
        const simdjson::dom::object oa(a), ob(b);
        if (oa.size() != ob.size()) return false;
        auto ib = ob.begin();
        for (auto ia = oa.begin(); ia != oa.end(); ++ia, ++ib)
            if (ia.key() != ib.key() || !sameJson(ia.value(), ib.value())) return false;
        return true;
    }
    case T::ARRAY: {
        const simdjson::dom::array xa(a), xb(b);
        if (xa.size() != xb.size()) return false;
        auto ib = xb.begin();
        for (auto ia = xa.begin(); ia != xa.end(); ++ia, ++ib)
            if (!sameJson(*ia, *ib)) return false;
        return true;
    }
    case T::STRING:
        return std::string_view(a) == std::string_view(b);
    case T::INT64:
        return int64_t(a) == int64_t(b);
    case T::UINT64:
        return uint64_t(a) == uint64_t(b);
    // Bit for bit: 0.0 and -0.0 are written differently.
    case T::DOUBLE:
        return std::bit_cast<uint64_t>(double(a)) == std::bit_cast<uint64_t>(double(b));
    case T::BOOL:
        return bool(a) == bool(b);
    case T::NULL_VALUE:
        return true;
    }
    return false;
}

} // namespace json
