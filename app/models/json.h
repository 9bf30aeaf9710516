#pragma once
// Readers for the value types of the backend's JSON records.
// A reader throws JsonReadError on the first value of the wrong type; the endpoint
// functions catch it and report a communication failure.

#include <QList>
#include <QString>

#include <nlohmann/json.hpp>
#include <simdjson.h>

#include <optional>
#include <stdexcept>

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

// Reads a record with T::read, which takes one pass over the members: a repeated key
// counts once, the last one.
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
// text form of any value; never fails ("null" for absent or null).
QString textForm(Object o, std::string_view key);
QString textForm(Element e);

// The same readers on a member value already found (null reads as null).
std::optional<qint64> wholeNumberOf(Element e, std::string_view key);
std::optional<QString> textOf(Element e, std::string_view key);
template <class T> std::optional<T> nestedOf(Element e) {
    if (e.is_null()) return std::nullopt;
    return T::fromJson(asObject(e));
}
template <class T> void readList(QList<T> &out, Element e, std::string_view key) {
    out.clear();
    if (e.is_null()) return;
    simdjson::dom::array arr;
    if (e.get_array().get(arr)) throw JsonReadError(std::string(key) + ": not a list");
    out.resize(qsizetype(arr.size()));
    T *slot = out.data();
    for (Element item : arr) T::read(*slot++, asObject(item));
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
    auto e = member(o, key);
    if (!e || !e->is_array()) throw JsonReadError(std::string(key) + ": no list");
    return list<T>(o, key);
}

QString toQString(std::string_view s);
// Like toQString, but short texts seen before share one QString: records of one list
// repeat the same agency, company and city texts many times over.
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

// Converts a parsed element to a writable JSON value (used where a reply value is
// handed on as it was decoded).
Writer toWriter(Element e);
// Text form of a value held as nlohmann JSON.
QString textForm(const Writer &v);

} // namespace json
