/*
 * Derives named yes-or-no rights from the user's role and service. UserRightsNotifier listens to
 * the user holder, and each change there runs recompute(), which builds a fresh RightsMap and
 * emits its own changed(). Screens then look a right up by its name.
 */
#include "providers/user_rights_provider.h"

#include "providers/provider_container.h"
#include "providers/user_provider.h"

RightsMap RightsMap::forUser(const std::optional<User> &user) {
    RightsMap m;
    if (!user) return m;
    const QString role = user->role.value_or(QString());
    const QString service = user->service.value_or(QString());
    const bool manager = user->role && role == QLatin1String("manager");
    const bool agent = user->role && role == QLatin1String("agent");
    const bool sv = user->service.has_value();
    // A manager whose service is "tous" gets canManageTous, canManageColis and canManageVoyage;
    // one with "colis" gets canManageColis alone. An agent with "tous" gets none of these.
    m.m_entries = {
        {QStringLiteral("isAdmin"), user->role && role == QLatin1String("admin")},
        {QStringLiteral("canManageTous"), manager && sv && service == QLatin1String("tous")},
        {QStringLiteral("canManageColis"),
         manager && sv && (service == QLatin1String("colis") || service == QLatin1String("tous"))},
        {QStringLiteral("canManageVoyage"),
         manager && sv && (service == QLatin1String("voyage") || service == QLatin1String("tous"))},
        {QStringLiteral("isAgentColis"), agent && sv && service == QLatin1String("colis")},
        {QStringLiteral("isAgentVoyage"), agent && sv && service == QLatin1String("voyage")},
    };
    return m;
}

bool RightsMap::operator[](const QString &key) const {
    for (const auto &[k, v] : m_entries)
        if (k == key) return v;
    // An unknown or misspelt key reads as a right not granted, as does every key of an empty map.
    return false;
}

UserRightsNotifier::UserRightsNotifier(QObject *parent) : Holder(parent) {
    connect(&userProvider(), &Holder::changed, this, &UserRightsNotifier::recompute);
    // The user holder may have published before the connection was made, so its present value is
    // read once here.
    recompute();
}

void UserRightsNotifier::recompute() {
    const UserNotifier &u = userProvider();
    const auto &v = u.value();
    // The order matters: during a reload or after an error, the last known user's rights stay. An
    // error shows only if no user data ever came, and a first load grants nothing.
    if (v.hasData())
        m_value = AsyncValue<RightsMap>::data(RightsMap::forUser(*v.value()));
    else if (u.hadData())
        m_value = AsyncValue<RightsMap>::data(RightsMap::forUser(u.lastUser()));
    else if (v.hasError())
        m_value = AsyncValue<RightsMap>::error(v.errorText(), v.errorKind());
    else
        m_value = AsyncValue<RightsMap>::data(RightsMap());
    emit changed();
}

UserRightsNotifier &userRightsProvider() {
    return ProviderContainer::current().get<UserRightsNotifier>();
}
