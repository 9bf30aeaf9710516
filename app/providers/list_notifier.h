#pragma once

#include "models/api_response.h"
#include "providers/async_value.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>

// Base of the observable holders: screens connect to changed().
class Holder : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
signals:
    void changed();
};

// Holds the observable value of one list loaded from one endpoint.
template <class T> class ListNotifier : public Holder {
public:
    using List = QList<T>;
    using Fetch = std::function<QCoro::Task<ApiResponse>()>;

    const AsyncValue<List> &value() const { return m_value; }
    // The one-off read: nothing while loading, raises the stored error.
    std::optional<List> read() const { return m_value.read(); }

protected:
    ListNotifier(Fetch fetch, QObject *parent) : Holder(parent), m_fetch(std::move(fetch)) {}

    // Drops the list held, shows loading, then publishes what the endpoint answers.
    // Overlapping loads each publish when they end: the last to finish wins.
    QCoro::Task<void> load() {
        set(AsyncValue<List>::loading());
        QPointer<Holder> self(this);
        try {
            ApiResponse r = co_await m_fetch();
            if (!self) co_return; // the container went away meanwhile
            if (!r.error) {
                const List *l = r.template dataAs<List>();
                set(AsyncValue<List>::data(l ? *l : List()));
            } else {
                set(AsyncValue<List>::error(*r.error));
            }
        } catch (const std::exception &e) {
            set(AsyncValue<List>::error(QString::fromUtf8(e.what())));
        }
    }

private:
    void set(AsyncValue<List> v) {
        m_value = std::move(v);
        emit changed();
    }
    Fetch m_fetch;
    AsyncValue<List> m_value = AsyncValue<List>::loading();
};
