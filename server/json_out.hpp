// Streaming JSON writer: the list replies can hold 100,000 records, so they are
// written straight into one buffer, with shared sub-records kept as fragments.
#pragma once

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ovra::server {

// Adds the surrounding quotes as well as the escapes.
void appendJsonString(std::string &out, std::string_view s);
// Shortest text that reads back to the same value, always with a fraction
// or exponent so that it stays a floating-point number (2500 -> 2500.0).
void appendAmount(std::string &out, double v);

void appendCentimes(std::string &out, std::int64_t centimes);

// Builds one JSON text by chained calls. Commas are placed by pre(), which runs before a key, a
// value or an opening bracket. The caller must balance begin and end calls and give a key before
// each value in an object, for nothing checks it.
class JsonOut {
public:
    JsonOut &beginObject() {
        pre();
        out_ += '{';
        first_.push_back(true);
        return *this;
    }
    // Closing takes no comma, so pre() is not called. The container must be open, as pop_back()
    // needs an entry.
    JsonOut &endObject() {
        out_ += '}';
        first_.pop_back();
        return *this;
    }
    JsonOut &beginArray() {
        pre();
        out_ += '[';
        first_.push_back(true);
        return *this;
    }
    JsonOut &endArray() {
        out_ += ']';
        first_.pop_back();
        return *this;
    }
    JsonOut &key(std::string_view k) {
        pre();
        appendJsonString(out_, k);
        out_ += ':';
        // Tells the next pre() that a value follows its key, so no comma goes between them.
        afterKey_ = true;
        return *this;
    }
    JsonOut &str(std::string_view v) {
        pre();
        appendJsonString(out_, v);
        return *this;
    }
    JsonOut &str(const std::string &v) { return str(std::string_view(v)); }
    // Without this overload a literal would fit both string_view and std::string, and the call
    // would be ambiguous.
    JsonOut &str(const char *v) { return str(std::string_view(v)); }
    JsonOut &str(const std::optional<std::string> &v) {
        return v ? str(std::string_view(*v)) : null();
    }
    JsonOut &integer(std::int64_t v) {
        pre();
        char buf[24];
        auto r = std::to_chars(buf, buf + sizeof buf, v);
        out_.append(buf, r.ptr);
        return *this;
    }
    JsonOut &integer(const std::optional<std::int64_t> &v) { return v ? integer(*v) : null(); }
    JsonOut &amount(double v) {
        pre();
        appendAmount(out_, v);
        return *this;
    }
    // A whole number of centimes written in francs, exactly: 1000000 as 10000,
    // 250050 as 2500.5, -50 as -0.5.
    JsonOut &centimes(std::int64_t v) {
        pre();
        appendCentimes(out_, v);
        return *this;
    }
    JsonOut &boolean(bool v) {
        pre();
        out_ += v ? "true" : "false";
        return *this;
    }
    JsonOut &null() {
        pre();
        out_ += "null";
        return *this;
    }
    // An already written JSON value.
    JsonOut &raw(std::string_view json) {
        // The text goes in unchecked: it must be one complete JSON value.
        pre();
        out_ += json;
        return *this;
    }

    JsonOut &field(std::string_view k, std::string_view v) { return key(k).str(v); }
    JsonOut &field(std::string_view k, const std::string &v) {
        return key(k).str(std::string_view(v));
    }
    JsonOut &field(std::string_view k, const char *v) { return key(k).str(std::string_view(v)); }
    JsonOut &field(std::string_view k, const std::optional<std::string> &v) {
        return key(k).str(v);
    }
    JsonOut &field(std::string_view k, const std::optional<std::string_view> &v) {
        return v ? key(k).str(*v) : key(k).null();
    }
    JsonOut &field(std::string_view k, std::int64_t v) { return key(k).integer(v); }
    JsonOut &field(std::string_view k, const std::optional<std::int64_t> &v) {
        return key(k).integer(v);
    }

    // Text appended here bypasses pre(), so the writer adds no comma for it.
    std::string &buffer() { return out_; }
    // Moves the text out without resetting the nesting state; call it once, when all is closed.
    std::string take() { return std::move(out_); }
    void reserve(size_t n) { out_.reserve(n); }

private:
    // In {"a":1,"b":2} the key a clears the first mark, 1 uses up afterKey_, and b finds the mark
    // cleared and writes the comma.
    void pre() {
        if (afterKey_) {
            afterKey_ = false;
            return;
        }
        if (!first_.empty()) {
            if (!first_.back()) out_ += ',';
            first_.back() = false;
        }
    }
    std::string out_;
    // One entry per open object or array, innermost last: true until something is written in it.
    std::vector<bool> first_;
    bool afterKey_ = false;
};

} // namespace ovra::server
