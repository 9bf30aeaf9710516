#pragma once

#include <QObject>

#include <memory>
#include <typeindex>
#include <unordered_map>

// The one application-wide container of observable holders. A holder is created the
// first time it is read and lives as long as the container. Tests make a fresh one.
class ProviderContainer {
public:
    ProviderContainer();
    ~ProviderContainer();
    ProviderContainer(const ProviderContainer &) = delete;
    ProviderContainer &operator=(const ProviderContainer &) = delete;

    // The container made last and still alive.
    static ProviderContainer &current();
    static bool exists();

    // Lets go of every list holder (not the user holder nor the rights): they hold the
    // data of the user signed in so far. Each one emits dropped() and is deleted later,
    // so a screen in the middle of a handler is not left holding a deleted object; the
    // next read of its provider creates and loads a fresh one.
    void dropLists();

    // The holder if some screen made it already, else nothing (and nothing is loaded).
    template <class T> T *find() {
        auto it = m_holders.find(typeid(T));
        return it != m_holders.end() ? static_cast<T *>(it->second.get()) : nullptr;
    }

    template <class T> T &get() {
        auto it = m_holders.find(typeid(T));
        if (it != m_holders.end()) return static_cast<T &>(*it->second);
        auto holder = std::make_unique<T>();
        T &ref = *holder;
        m_holders.emplace(typeid(T), std::move(holder));
        return ref;
    }

private:
    std::unordered_map<std::type_index, std::unique_ptr<QObject>> m_holders;
    ProviderContainer *m_previous = nullptr;
};
