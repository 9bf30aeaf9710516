/*
 * Links live containers through m_previous, so that current() answers with the newest and its
 * destruction brings back the one before. Holders stay in the map until the container goes or
 * dropLists() takes the list holders out.
 */
#include "providers/provider_container.h"

#include "providers/list_notifier.h"

#include <QList>

#include <stdexcept>

namespace {
ProviderContainer *g_current = nullptr;
}

ProviderContainer::ProviderContainer() : m_previous(g_current) { g_current = this; }

ProviderContainer::~ProviderContainer() {
    // A container that is not the current one leaves g_current alone when it goes.
    if (g_current == this) g_current = m_previous;
}

ProviderContainer &ProviderContainer::current() {
    if (!g_current) throw std::logic_error("no provider container");
    return *g_current;
}

bool ProviderContainer::exists() { return g_current != nullptr; }

void ProviderContainer::dropLists() {
    // Out of the map first: a dropped() handler may read its provider again.
    QList<ListHolder *> dropped;
    for (auto it = m_holders.begin(); it != m_holders.end();) {
        if (qobject_cast<ListHolder *>(it->second.get())) {
            // Owned by `dropped` from here on.
            dropped.append(static_cast<ListHolder *>(it->second.release()));
            // erase() returns the next entry, so the loop must not advance again.
            it = m_holders.erase(it);
        } else {
            ++it;
        }
    }
    for (ListHolder *h : dropped) {
        h->drop();
        h->deleteLater();
    }
}
