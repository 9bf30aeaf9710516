#pragma once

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

// A value that is loading, holds data, or holds an error text.
template <class T> class AsyncValue {
public:
    enum class State { Loading, Data, Error };

    static AsyncValue loading() { return AsyncValue(State::Loading, std::nullopt, {}); }
    static AsyncValue data(T v) { return AsyncValue(State::Data, std::move(v), {}); }
    static AsyncValue error(QString e) { return AsyncValue(State::Error, std::nullopt, e); }

    State state() const { return m_state; }
    bool isLoading() const { return m_state == State::Loading; }
    bool hasData() const { return m_state == State::Data; }
    bool hasError() const { return m_state == State::Error; }

    // The value in the data state, else nullptr.
    const T *value() const { return m_value ? &*m_value : nullptr; }
    const QString &errorText() const { return m_error; }

    // The one-off read outside a watch: nothing while loading, the value with data,
    // and the stored error raised in the error state.
    std::optional<T> read() const {
        if (m_state == State::Error) throw AsyncError(m_error);
        return m_value;
    }

private:
    AsyncValue(State s, std::optional<T> v, QString e)
        : m_state(s), m_value(std::move(v)), m_error(std::move(e)) {}
    State m_state;
    std::optional<T> m_value;
    QString m_error;
};
