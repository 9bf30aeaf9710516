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

    // Publishes what the endpoint answers. A first load (or one after a failed first
    // load) shows loading meanwhile; a list held stays held while it is refreshed, stays
    // after a refresh that failed (with the failure beside it), and is not published
    // again when the refresh hands back the very same records.
    // When loads overlap, the one started last publishes: an older reply that comes in
    // later (a refresh begun before a sale) would bring back the old list.
    QCoro::Task<void> load() {
        if (isDropped()) co_return;
        const quint64 generation = ++m_generation;
        if (!m_value.hasData()) set(AsyncValue<List>::loading());
        QPointer<Holder> self(this);
        try {
            ApiResponse r = co_await m_fetch();
            // Gone with its container, dropped, or overtaken by a later load.
            if (!self || generation != m_generation) co_return;
            if (!r.error) {
                const List *l = r.template dataAs<List>();
                publish(l ? *l : List());
            } else {
                fail(*r.error, r.failure);
            }
        } catch (const std::exception &e) {
            if (!self || generation != m_generation) co_return;
            fail(QString::fromUtf8(e.what()), ApiResponse::Failure::Unreadable);
        }
    }

private:
    void publish(List fresh) {
        // A 304 hands back the list read last time, shared, not copied: the same
        // records, which every screen has already.
        const List *held = m_value.value();
        if (held && !m_value.refreshFailed() && held->isSharedWith(fresh)) return;
        set(AsyncValue<List>::data(std::move(fresh)));
    }
    void fail(const QString &text, ApiResponse::Failure kind) {
        const List *held = m_value.value();
        if (!held) {
            set(AsyncValue<List>::error(text, kind));
            return;
        }
        // The same failure again: the screens show it already.
        if (m_value.refreshFailed() && m_value.errorText() == text && m_value.errorKind() == kind)
            return;
        set(AsyncValue<List>::keptAfterFailure(*held, text, kind));
    }
    void set(AsyncValue<List> v) {
        m_value = std::move(v);
        emit changed();
    }
    Fetch m_fetch;
    AsyncValue<List> m_value = AsyncValue<List>::loading();
};
