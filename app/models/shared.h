#pragma once
// A nested record that the records of one list may share: every parcel of an
// agency's list carries the same two or three agencies, each with its company.
// Reads like std::optional<T>; a change goes through edit(), which copies the
// record first when someone else holds it too.

#include <memory>
#include <optional>
#include <utility>

template <class T> class Shared {
public:
    Shared() = default;
    Shared(std::nullopt_t) {}
    Shared(T value) : p_(std::make_shared<T>(std::move(value))) {}
    explicit Shared(std::shared_ptr<const T> p) : p_(std::move(p)) {}

    bool has_value() const { return bool(p_); }
    explicit operator bool() const { return bool(p_); }
    const T &operator*() const { return *p_; }
    const T *operator->() const { return p_.get(); }
    const T &value() const {
        if (!p_) throw std::bad_optional_access();
        return *p_;
    }
    T value_or(T other) const { return p_ ? *p_ : std::move(other); }

    void reset() { p_.reset(); }
    // A fresh record of its own, to fill in.
    T &emplace() {
        auto fresh = std::make_shared<T>();
        T &r = *fresh;
        p_ = std::move(fresh);
        return r;
    }
    // The record for a change; empty reads as a fresh record.
    T &edit() {
        if (!p_) return emplace();
        if (p_.use_count() > 1) p_ = std::make_shared<T>(*p_);
        return const_cast<T &>(*p_);
    }

    friend bool operator==(const Shared &a, const Shared &b) {
        if (a.p_ == b.p_) return true;
        return a.p_ && b.p_ && *a.p_ == *b.p_;
    }

private:
    std::shared_ptr<const T> p_;
};
