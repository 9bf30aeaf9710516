#include "models/json.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <latch>
#include <string>
#include <thread>
#include <vector>

// The readers below reach into simdjson's tape and internal string builder, which carry
// no compatibility promise. The version numbers are enumerators, not macros, hence no #if.
static_assert(simdjson::SIMDJSON_VERSION_MAJOR == 3 && simdjson::SIMDJSON_VERSION_MINOR == 0 &&
                  simdjson::SIMDJSON_VERSION_REVISION == 1,
              "the JSON readers use simdjson internals (tape, string_builder) checked against "
              "simdjson 3.0.1 only: re-check json.cpp before moving to another version");

namespace json {
struct TapeTag;
}

// The tape position of a parsed value: simdjson lets its string builder see it,
// and a specialisation for a type of ours is ours to write.
template <> class simdjson::internal::string_builder<json::TapeTag> {
public:
    static const simdjson::internal::tape_ref &tape(const simdjson::dom::element &e) {
        return e.tape;
    }
};

namespace json {

using TapeOf = simdjson::internal::string_builder<TapeTag>;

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

void notAWholeNumber(std::string_view key) {
    throw JsonReadError(std::string(key) + ": not a whole number");
}

std::optional<qint64> wholeNumber(Object o, std::string_view key) {
    auto e = member(o, key);
    return e ? wholeNumberOf(*e, key) : std::nullopt;
}

QString toQString(std::string_view s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

namespace {
thread_local int scopeDepth = 0;
thread_local unsigned scopeGeneration = 0;
thread_local unsigned generationCounter = 0;

ReplyTexts &replyTexts() {
    static thread_local ReplyTexts texts;
    return texts;
}
} // namespace

QString sharedText(std::string_view s) {
    return scopeDepth ? replyTexts().text(s) : toQString(s);
}

namespace {
// A text member's bytes; nothing for null, JsonReadError for anything else.
std::optional<std::string_view> stringOf(Element e, std::string_view key) {
    std::string_view s;
    if (!e.get_string().get(s)) return s;
    if (!e.is_null()) throw JsonReadError(std::string(key) + ": not a text");
    return std::nullopt;
}
} // namespace

std::optional<QString> textOf(Element e, std::string_view key) {
    const auto s = stringOf(e, key);
    if (!s) return std::nullopt;
    return sharedText(*s);
}

bool flagOf(Element e, std::string_view key) {
    bool b = false;
    if (!e.get_bool().get(b)) return b;
    if (!e.is_null()) throw JsonReadError(std::string(key) + ": not true or false");
    return false;
}

std::optional<QString> ownTextOf(Element e, std::string_view key) {
    const auto s = stringOf(e, key);
    if (!s) return std::nullopt;
    return scopeDepth ? replyTexts().ownText(*s) : toQString(*s);
}

std::optional<QString> text(Object o, std::string_view key) {
    auto e = member(o, key);
    return e ? textOf(*e, key) : std::nullopt;
}

namespace {
// floatText's characters; short enough to stay in the string's own buffer.
std::string floatChars(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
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
        return mant + "e" + sign + exp;
    }
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    std::string s(buf, r.ptr);
    if (s.find('.') == std::string::npos) s += ".0";
    return s;
}

// Number texts of a reply share like its other texts; kind tells 5 from 5u and 5.0.
enum NumberKind { Signed, Floating };

template <class Chars> QString numberText(uint64_t bits, NumberKind kind, Chars chars) {
    if (!scopeDepth) return toQString(chars());
    if (const QString *kept = replyTexts().findNumber(bits, kind)) return *kept;
    return replyTexts().keepNumber(bits, kind, chars());
}

template <class Int> QString integerText(Int v, NumberKind kind) {
    char buf[24];
    return numberText(uint64_t(v), kind, [&] {
        auto r = std::to_chars(buf, buf + sizeof buf, v);
        return std::string_view(buf, size_t(r.ptr - buf));
    });
}
} // namespace

QString floatText(double v) {
    return QString::fromStdString(floatChars(v));
}

QString textForm(Element e) {
    using T = simdjson::dom::element_type;
    switch (e.type()) {
    case T::INT64:
        return integerText(int64_t(e), Signed);
    case T::UINT64:
        throw JsonReadError("number beyond the signed 64-bit range");
    case T::DOUBLE: {
        const double d = double(e);
        std::string chars;
        return numberText(std::bit_cast<uint64_t>(d), Floating, [&] {
            chars = floatChars(d);
            return std::string_view(chars);
        });
    }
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
        throw JsonReadError("number beyond the signed 64-bit range");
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

ReadScope::ReadScope() {
    if (scopeDepth++ == 0) {
        if (++generationCounter == 0) ++generationCounter; // 0 means "no read"
        scopeGeneration = generationCounter;
    }
}

ReadScope::~ReadScope() {
    if (--scopeDepth == 0) {
        scopeGeneration = 0;
        replyTexts().clear(); // each reply pools its own texts
    }
}

namespace {
// Shared by the threads that read one reply (readInParts).
thread_local std::atomic<size_t> *budget = nullptr;
} // namespace

void readInParts(simdjson::dom::array list, qsizetype n, const std::function<void()> &prepare,
                 const RangeReader &read) {
    // Stepping over an item reads one word of the parse: stepping over the first
    // half takes about as long as making the records, so the halves end together.
    const qsizetype split = n / 2;
    std::latch prepared(1);
    bool abandoned = false;
    std::exception_ptr failure, helperFailure;
    std::jthread helper;
    std::atomic<size_t> *const sharedBudget = budget;
    try {
        helper = std::jthread([&] {
            try {
                budget = sharedBudget;
                ReadScope scope;
                ArrayIterator it = list.begin();
                for (qsizetype i = 0; i < split; ++i) ++it;
                prepared.wait();
                if (!abandoned) read(split, n, it);
            } catch (...) {
                helperFailure = std::current_exception();
            }
        });
    } catch (const std::system_error &) {
        prepare(); // no thread to be had: all of it here
        read(0, n, list.begin());
        return;
    }
    try {
        prepare();
    } catch (...) {
        abandoned = true;
        failure = std::current_exception();
    }
    prepared.count_down();
    if (!failure) {
        try {
            read(0, split, list.begin());
        } catch (...) {
            failure = std::current_exception();
        }
    }
    helper.join();
    if (failure || helperFailure) std::rethrow_exception(failure ? failure : helperFailure);
}

namespace {
bool repeatsKey(Object o) {
    // Records have a dozen keys or so: pairs are cheaper than a set.
    std::string_view keys[32];
    size_t n = 0;
    std::vector<std::string_view> many;
    for (auto field : o) {
        if (n < std::size(keys)) {
            for (size_t i = 0; i < n; ++i)
                if (keys[i] == field.key) return true;
            keys[n++] = field.key;
            continue;
        }
        if (many.empty()) many.assign(keys, keys + n);
        many.push_back(field.key);
    }
    if (many.empty()) return false;
    std::sort(many.begin(), many.end());
    return std::adjacent_find(many.begin(), many.end()) != many.end();
}
} // namespace

void checkReply(Element root) {
    // Depth-first over the containers, without recursion: the parser allows deep ones.
    std::vector<Element> pending{root};
    while (!pending.empty()) {
        const Element e = pending.back();
        pending.pop_back();
        if (e.is_object()) {
            const Object o(e);
            if (repeatsKey(o)) throw JsonReadError("a key repeated in one object");
            for (auto field : o)
                if (field.value.is_object() || field.value.is_array())
                    pending.push_back(field.value);
        } else if (e.is_array()) {
            for (Element x : simdjson::dom::array(e))
                if (x.is_object() || x.is_array()) pending.push_back(x);
        }
    }
}

ReplyBudget::ReplyBudget(size_t replyBytes)
    : left_(kBudgetFloor + std::min(replyBytes, SIZE_MAX / 2 / kBudgetPerByte) * kBudgetPerByte),
      outer_(budget) {
    budget = &left_;
}

ReplyBudget::~ReplyBudget() {
    budget = outer_;
}

void chargeRecords(size_t count, size_t size, std::string_view key) {
    if (!budget || count == 0) return;
    size_t left = budget->load(std::memory_order_relaxed);
    do {
        if (count > left / size)
            throw JsonReadError(std::string(key) + ": more records than such a reply can hold");
    } while (!budget->compare_exchange_weak(left, left - count * size, std::memory_order_relaxed));
}

unsigned readGeneration() {
    return scopeGeneration;
}

bool sameJson(Element a, Element b) {
    // On the parse's tape two equal values are the same run of words, apart from
    // absolute positions: string offsets and the links between a container's
    // opening and closing words. Their strings lie side by side, in order, in the
    // string buffer. So: compare the words with positions made relative, then the
    // strings' bytes in one piece.
    const simdjson::internal::tape_ref &ta = TapeOf::tape(a), &tb = TapeOf::tape(b);
    const size_t length = ta.after_element() - ta.json_index;
    if (tb.after_element() - tb.json_index != length) return false;
    const uint64_t *wa = ta.doc->tape.get() + ta.json_index;
    const uint64_t *wb = tb.doc->tape.get() + tb.json_index;
    const uint8_t *sa = ta.doc->string_buf.get(), *sb = tb.doc->string_buf.get();
    constexpr uint64_t kPayload = simdjson::internal::JSON_VALUE_MASK;
    constexpr uint64_t kLink = 0xffffffffull;
    // Strings: offsets of the first, length of all. Each string's bytes start with
    // its length, so equal bytes mean the same texts at the same places.
    constexpr uint64_t kNone = ~uint64_t(0);
    uint64_t firstA = kNone, firstB = 0, lastA = 0, lastB = 0;
    for (size_t i = 0; i < length; ++i) {
        const uint64_t x = wa[i], y = wb[i];
        const auto type = char(x >> 56);
        if (type != char(y >> 56)) return false;
        switch (type) {
        case '"':
            lastA = x & kPayload;
            lastB = y & kPayload;
            if (firstA == kNone) {
                firstA = lastA;
                firstB = y & kPayload;
            }
            break;
        case 'l':
        case 'u':
        case 'd': // the value is the next word, bit for bit (0.0 and -0.0 differ)
            ++i;
            if (i >= length || wa[i] != wb[i]) return false;
            break;
        case '{':
        case '[': // link past the closing word, and the member count
        case '}':
        case ']': // link back to the opening word
            if ((x & kLink) - ta.json_index != (y & kLink) - tb.json_index ||
                (x & kPayload) >> 32 != (y & kPayload) >> 32)
                return false;
            break;
        default: // null, true, false
            if ((x & kPayload) != (y & kPayload)) return false;
        }
    }
    if (firstA == kNone) return true;
    // Each side's span ends with its own last string: a shorter b would otherwise be
    // read past the end of its buffer.
    if (lastA - firstA != lastB - firstB) return false;
    uint32_t na, nb;
    std::memcpy(&na, sa + lastA, sizeof na);
    std::memcpy(&nb, sb + lastB, sizeof nb);
    if (na != nb) return false;
    const size_t end = size_t(lastA - firstA) + sizeof na + na + 1; // length, bytes, zero
    return std::memcmp(sa + firstA, sb + firstB, end) == 0;
}

} // namespace json
