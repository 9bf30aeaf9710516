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
