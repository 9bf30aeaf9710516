#pragma once

#include "models/user.h"
#include "providers/async_value.h"
#include "providers/list_notifier.h"

#include <QList>
#include <QPair>
#include <QString>

// The six rights, in order, or empty when nobody is signed in.
class RightsMap {
public:
    RightsMap() = default;
    static RightsMap forUser(const std::optional<User> &user);

    // A missing key counts as false.
    bool operator[](const QString &key) const;
    bool isEmpty() const { return m_entries.isEmpty(); }
    const QList<QPair<QString, bool>> &entries() const { return m_entries; }
    bool operator==(const RightsMap &) const = default;

private:
    QList<QPair<QString, bool>> m_entries;
};

// Derived from the user holder; recomputed each time it publishes.
class UserRightsNotifier : public Holder {
    Q_OBJECT
public:
    explicit UserRightsNotifier(QObject *parent = nullptr);
    const AsyncValue<RightsMap> &value() const { return m_value; }
    // The one-off read: raises the user holder's error when no user was ever held.
    RightsMap read() const { return m_value.read().value_or(RightsMap()); }

private:
    void recompute();
    AsyncValue<RightsMap> m_value = AsyncValue<RightsMap>::data(RightsMap());
};

UserRightsNotifier &userRightsProvider();
