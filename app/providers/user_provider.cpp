#include "providers/user_provider.h"

#include "platform/company_clock.h"
#include "providers/provider_container.h"
#include "services/base_service.h"
#include "services/user_service.h"

#include <QPointer>

namespace {
// The lists loaded so far belong to the user signed in before.
void dropLists() {
    if (ProviderContainer::exists()) ProviderContainer::current().dropLists();
}
} // namespace

UserNotifier::UserNotifier(QObject *parent) : Holder(parent) { build(); }

void UserNotifier::publish(Value v) {
    if (v.hasData()) {
        m_lastUser = *v.value();
        m_hadData = true;
        const std::optional<User> &user = *v.value();
        formats::setCompanyZone(user && user->timeZone ? *user->timeZone : QString());
    }
    m_value = std::move(v);
    emit changed();
}

QCoro::Task<std::optional<User>> UserNotifier::build() {
    QPointer<UserNotifier> self(this);
    publish(Value::loading());
    try {
        if (auto stored = getStoredUser()) {
            simdjson::dom::parser parser;
            const QByteArray utf8 = stored->toUtf8();
            json::Element doc;
            if (parser.parse(utf8.constData(), size_t(utf8.size())).get(doc))
                throw json::JsonReadError("stored user is not JSON");
            publish(Value::data(User::fromJson(json::asObject(doc))));
        }
    } catch (const std::exception &e) {
        // A stored user that cannot be read: the error stays, the backend is not asked.
        publish(Value::error(QString::fromUtf8(e.what()), ApiResponse::Failure::Unreadable));
        co_return std::nullopt;
    }
    std::optional<User> user = co_await fetchUser();
    if (!self) co_return std::nullopt;
    // Nobody is signed in after all (a refused token): the session has ended.
    if (!user) dropLists();
    publish(Value::data(user));
    co_return user;
}

QCoro::Task<std::optional<User>> UserNotifier::fetchUser() {
    QPointer<UserNotifier> self(this);
    ApiResponse r = co_await getUserDetails();
    if (!self) co_return std::nullopt;
    if (r.error) {
        publish(Value::error(*r.error, r.failure));
        co_return std::nullopt;
    }
    const User *u = r.dataAs<User>();
    std::optional<User> user = u ? std::optional<User>(*u) : std::nullopt;
    publish(Value::data(user));
    co_return user;
}

void UserNotifier::setUser(User user) {
    dropLists();
    publish(Value::data(std::move(user)));
}

QCoro::Task<void> UserNotifier::logoutUser() {
    logout(); // a store failure propagates and the previous value stays
    dropLists();
    publish(Value::data(std::nullopt));
    co_return;
}

UserNotifier &userProvider() { return ProviderContainer::current().get<UserNotifier>(); }
