#pragma once

#include "models/api_response.h"

#include <QString>

#include <optional>
#include <stdexcept>

// Raised by a one-off read of a value in the error state.
class AsyncError : public std::runtime_error {
public:
    explicit AsyncError(const QString &message)
        : std::runtime_error(message.toStdString()), text(message) {}
    QString text;
};

// A value that is loading, holds data, or holds an error text and the kind of failure.
// Data may carry a failure too: the data held before a refresh that failed, kept so
// that a list shown stays shown, with that refresh's error beside it.
template <class T> class AsyncValue {
public:
    enum class State { Loading, Data, Error };
    using Failure = ApiResponse::Failure;

    static AsyncValue loading() { return AsyncValue(State::Loading, std::nullopt, {}); }
    static AsyncValue data(T v) { return AsyncValue(State::Data, std::move(v), {}); }
    static AsyncValue error(QString e, Failure kind) {
        return AsyncValue(State::Error, std::nullopt, std::move(e), kind);
    }
    static AsyncValue keptAfterFailure(T v, QString e, Failure kind) {
        return AsyncValue(State::Data, std::move(v), std::move(e), kind);
    }

    State state() const { return m_state; }
    bool isLoading() const { return m_state == State::Loading; }
    bool hasData() const { return m_state == State::Data; }
    bool hasError() const { return m_state == State::Error; }
    // Data kept after a refresh that failed; errorText() and errorKind() tell why.
    bool refreshFailed() const { return m_state == State::Data && m_kind != Failure::None; }

    // The value in the data state, else nullptr.
    const T *value() const { return m_value ? &*m_value : nullptr; }
    const QString &errorText() const { return m_error; }
    // Failure::None unless in the error state or refreshFailed().
    Failure errorKind() const { return m_kind; }

    // The one-off read outside a watch: nothing while loading, the value with data (kept
    // data too), and the stored error raised in the error state.
    std::optional<T> read() const {
        if (m_state == State::Error) throw AsyncError(m_error);
        return m_value;
    }

private:
    AsyncValue(State s, std::optional<T> v, QString e, Failure kind = Failure::None)
        : m_state(s), m_value(std::move(v)), m_error(std::move(e)), m_kind(kind) {}
    State m_state;
    std::optional<T> m_value;
    QString m_error;
    Failure m_kind;
};
