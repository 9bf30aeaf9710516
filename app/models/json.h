#pragma once
// Readers for the value types of the backend's JSON records.
// A reader throws JsonReadError on the first value of the wrong type; the endpoint
// functions catch it and report a communication failure.
//
// Rules every reply is held to, whatever reads it:
// - A key repeated in any object makes the reply unreadable (checkReply): the
//   backend never writes one, and first-wins and last-wins readers would disagree.
// - Numbers are whole numbers of the signed 64-bit range or doubles; a larger
//   whole number is refused, never wrapped.
// - The records of a reply may take a bounded amount of memory for its size
//   (ReplyBudget): a few bytes of JSON per record is not a real list.

#include <QList>
#include <QString>

#include <nlohmann/json.hpp>
#include <simdjson.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <unordered_map>

#include "models/reply_texts.h"
#include "models/shared.h"

namespace json {

using Element = simdjson::dom::element;
using Object = simdjson::dom::object;
using Writer = nlohmann::ordered_json;

class JsonReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The element as an object, or JsonReadError.
Object asObject(Element e);

// Member lookup; absent members read as null.
std::optional<Element> member(Object o, std::string_view key);

// Reads a record with T::read, which takes one pass over the members (checkReply
// has refused repeated keys before).
template <class T> T record(Object o) {
    T r;
    T::read(r, o);
    return r;
}

// A member that must be an object (reply payloads); absent or null fails too.
Object objectAt(Object o, std::string_view key);

// whole number: a JSON integer or null.
std::optional<qint64> wholeNumber(Object o, std::string_view key);
// text: a JSON string or null.
std::optional<QString> text(Object o, std::string_view key);
// text form of any value ("null" for absent or null); fails only on a whole number
// beyond the signed 64-bit range.
QString textForm(Object o, std::string_view key);
QString textForm(Element e);

// The same readers on a member value already found (null reads as null).
[[noreturn]] void notAWholeNumber(std::string_view key);
inline std::optional<qint64> wholeNumberOf(Element e, std::string_view key) {
    // Only numbers written as integers: 5.0 and 5e2 are doubles and refused.
    switch (e.type()) {
    case simdjson::dom::element_type::INT64:
        return int64_t(e);
    case simdjson::dom::element_type::NULL_VALUE:
        return std::nullopt;
    default:
        notAWholeNumber(key);
    }
}
std::optional<QString> textOf(Element e, std::string_view key);
// true or false; null reads as false. Anything else fails.
bool flagOf(Element e, std::string_view key);
// For texts that identify one record (names, telephones, references): they seldom
// repeat within a reply, so they are not looked for among the texts already read.
std::optional<QString> ownTextOf(Element e, std::string_view key);
template <class T> std::optional<T> nestedOf(Element e) {
    if (e.is_null()) return std::nullopt;
    return T::fromJson(asObject(e));
}
// Throws JsonReadError when any object of the value repeats a key.
void checkReply(Element root);

// While a ReplyBudget lives (one reply of this many bytes being read), the lists read
// may take at most kBudgetFloor bytes of records plus kBudgetPerByte per reply byte.
// Without one, lists are not limited (the stored user, tests).
constexpr size_t kBudgetFloor = size_t(8) << 20;
constexpr size_t kBudgetPerByte = 16;
class ReplyBudget {
public:
    explicit ReplyBudget(size_t replyBytes);
    ~ReplyBudget();
    ReplyBudget(const ReplyBudget &) = delete;
    ReplyBudget &operator=(const ReplyBudget &) = delete;

private:
    std::atomic<size_t> left_;
    std::atomic<size_t> *outer_;
};
// Takes count records of size bytes from the budget, or throws JsonReadError.
void chargeRecords(size_t count, size_t size, std::string_view key);

using ArrayIterator = simdjson::dom::array::iterator;
// Reads items [first, last) into their records, it at item first.
using RangeReader = std::function<void(qsizetype first, qsizetype last, ArrayIterator it)>;
// Lists of at least this many records are read on two threads: a long reply keeps
// the screen waiting less. Each thread shares texts and nested records among the
// records it reads.
constexpr qsizetype kSplitItems = 2048;
// Runs prepare, which makes the empty records, then reads the first half of the
// list here and the second on a helper thread, which steps over the first half
// while the records are being made. The first failure is thrown once both halves
// are done.
void readInParts(simdjson::dom::array list, qsizetype n, const std::function<void()> &prepare,
                 const RangeReader &read);

template <class T> void readList(QList<T> &out, Element e, std::string_view key) {
    out.clear();
    if (e.is_null()) return;
    simdjson::dom::array arr;
    if (e.get_array().get(arr)) throw JsonReadError(std::string(key) + ": not a list");
    const qsizetype n = qsizetype(arr.size());
    chargeRecords(size_t(n), sizeof(T), key);
    if (isHugeBlock(size_t(n) * sizeof(T))) {
        out.reserve(qsizetype(hugeFriendlyCapacity(size_t(n), sizeof(T))));
        adviseHugePages(out.data(), size_t(out.capacity()) * sizeof(T));
    } else if (n > 0) {
        out.reserve(n);
    }
    const auto read = [&out](qsizetype first, qsizetype last, ArrayIterator it) {
        T *const items = out.data(); // the list is not shared: no copy, same place
        for (T *slot = items + first, *end = items + last; slot != end; ++slot, ++it)
            T::read(*slot, asObject(*it));
    };
    if (n >= kSplitItems) {
        readInParts(arr, n, [&out, n] { out.resize(n); }, read);
        return;
    }
    out.resize(n);
    read(0, n, arr.begin());
}
template <class T> QList<T> listOf(Element e, std::string_view key) {
    QList<T> out;
    readList(out, e, key);
    return out;
}
template <class T> void readNested(std::optional<T> &out, Element e) {
    if (e.is_null()) {
        out.reset();
        return;
    }
    const Object o = asObject(e);
    T::read(out.emplace(), o);
}

// While a ReadScope lives (one reply being read), nested records read into a
// Shared<T> are shared between records when their JSON is the same: same
// members in the same order with the same values, not merely the same id.
class ReadScope {
public:
    ReadScope();
    ~ReadScope();
    ReadScope(const ReadScope &) = delete;
    ReadScope &operator=(const ReadScope &) = delete;
};
// The current read's number; 0 outside any ReadScope.
unsigned readGeneration();
// Same JSON: same type and value, members and items in the same order.
bool sameJson(Element a, Element b);

template <class T> void readNested(Shared<T> &out, Element e) {
    if (e.is_null()) {
        out.reset();
        return;
    }
    const Object o = asObject(e);
    struct Entry {
        Element source;
        std::shared_ptr<const T> record;
    };
    static thread_local std::unordered_map<int64_t, Entry> seen;
    static thread_local unsigned seenGeneration = 0;
    auto build = [&] {
        auto fresh = std::make_shared<T>();
        T::read(*fresh, o);
        return std::shared_ptr<const T>(std::move(fresh));
    };
    const unsigned generation = readGeneration();
    Element idElement;
    int64_t id = 0;
    if (generation == 0 || o.at_key("id").get(idElement) || idElement.get_int64().get(id)) {
        out = Shared<T>(build());
        return;
    }
    // Sources of an earlier read point into a document that is gone.
    if (seenGeneration != generation) {
        seen.clear();
        seenGeneration = generation;
    }
    auto it = seen.find(id);
    if (it != seen.end() && sameJson(it->second.source, e)) {
        out = Shared<T>(it->second.record);
        return;
    }
    auto record = build();
    // Records that repeat (agencies, their company) are met early in a reply.
    if (seen.size() < 4096 || it != seen.end()) seen[id] = Entry{e, record};
    out = Shared<T>(std::move(record));
}

template <class T> std::optional<T> nested(Object o, std::string_view key) {
    auto e = member(o, key);
    if (!e) return std::nullopt;
    return T::fromJson(asObject(*e));
}

template <class T> QList<T> list(Object o, std::string_view key) {
    auto e = member(o, key);
    return e ? listOf<T>(*e, key) : QList<T>();
}

// A reply's list member: must be present and a list of objects.
template <class T> QList<T> replyList(Object o, std::string_view key) {
    ReadScope scope;
    auto e = member(o, key);
    if (!e || !e->is_array()) throw JsonReadError(std::string(key) + ": no list");
    return list<T>(o, key);
}

QString toQString(std::string_view s);
// Like toQString; within a ReadScope the text goes to the reply's ReplyTexts, where
// short texts seen before share one QString: records of one list repeat the same
// agency, company and city texts many times over.
QString sharedText(std::string_view s);

// Shortest decimal text that reads back to the same double, always with a fraction
// part; exponent form from 1e21 up and below 1e-6 (5000 -> "5000.0", 1e21 -> "1e+21").
QString floatText(double v);

// Writers for the stored user.
Writer write(const std::optional<qint64> &v);
Writer write(const std::optional<QString> &v);
template <class T> Writer writeNested(const std::optional<T> &v) {
    return v ? v->toJson() : Writer(nullptr);
}
template <class T> Writer writeNested(const Shared<T> &v) {
    return v ? v->toJson() : Writer(nullptr);
}

// Converts a parsed element to a writable JSON value (used where a reply value is
// handed on as it was decoded).
Writer toWriter(Element e);
// Text form of a value held as nlohmann JSON.
QString textForm(const Writer &v);

} // namespace json
