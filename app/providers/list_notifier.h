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

// Base of the list holders. They hold one signed-in user's data, so the container drops
// them all when the user changes (ProviderContainer::dropLists).
class ListHolder : public Holder {
    Q_OBJECT
public:
    using Holder::Holder;
    // Let go by the container: nothing more is published, and it is deleted soon.
    bool isDropped() const { return m_dropped; }

signals:
    // A screen still watching should ask its provider again for the fresh holder.
    void dropped();

protected:
    // Loads compare this with the value they started under; a later load or the
    // drop moves it on, and the older load then publishes nothing.
    quint64 m_generation = 0;

private:
    friend class ProviderContainer;
    void drop() {
        m_dropped = true;
        ++m_generation;
        emit dropped();
    }
    bool m_dropped = false;
};

// Holds the observable value of one list loaded from one endpoint.
template <class T> class ListNotifier : public ListHolder {
public:
    using List = QList<T>;
    using Fetch = std::function<QCoro::Task<ApiResponse>()>;

    const AsyncValue<List> &value() const { return m_value; }
    // The one-off read: nothing while loading, raises the stored error.
    std::optional<List> read() const { return m_value.read(); }

protected:
    ListNotifier(Fetch fetch, QObject *parent) : ListHolder(parent), m_fetch(std::move(fetch)) {}

    // Drops the list held, shows loading, then publishes what the endpoint answers.
    // When loads overlap, the one started last publishes: an older reply that comes in
    // later (a refresh begun before a sale) would bring back the old list.
    QCoro::Task<void> load() {
        if (isDropped()) co_return;
        const quint64 generation = ++m_generation;
        set(AsyncValue<List>::loading());
        QPointer<Holder> self(this);
        try {
            ApiResponse r = co_await m_fetch();
            // Gone with its container, dropped, or overtaken by a later load.
            if (!self || generation != m_generation) co_return;
            if (!r.error) {
                const List *l = r.template dataAs<List>();
                set(AsyncValue<List>::data(l ? *l : List()));
            } else {
                set(AsyncValue<List>::error(*r.error, r.failure));
            }
        } catch (const std::exception &e) {
            if (!self || generation != m_generation) co_return;
            set(AsyncValue<List>::error(QString::fromUtf8(e.what()),
                                        ApiResponse::Failure::Unreadable));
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
