#pragma once

#include "models/user.h"
#include "providers/async_value.h"
#include "providers/list_notifier.h"

#include <QCoroTask>

// Holds the signed-in user, or none.
class UserNotifier : public Holder {
    Q_OBJECT
public:
    using Value = AsyncValue<std::optional<User>>;

    // Starts the first load (build) at once.
    explicit UserNotifier(QObject *parent = nullptr);

    const Value &value() const { return m_value; }
    // The user of the last data state; what the rights follow while loading or in error.
    const std::optional<User> &lastUser() const { return m_lastUser; }
    bool hadData() const { return m_hadData; }

    QCoro::Task<std::optional<User>> build();
    QCoro::Task<std::optional<User>> fetchUser();
    // Sign-in: publishes the user at once. Here and at sign-out the list holders are
    // dropped, so nothing of one clerk is shown to the next.
    void setUser(User user);
    QCoro::Task<void> logoutUser();

private:
    void publish(Value v);
    Value m_value = Value::loading();
    std::optional<User> m_lastUser;
    bool m_hadData = false;
};

UserNotifier &userProvider();
