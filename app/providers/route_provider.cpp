/*
 * Keeps the list read by getRoutes(); a failed getAllRoutes() leaves a list already held in place,
 * with the error beside it.
 */
#include "providers/route_provider.h"

#include "providers/provider_container.h"
#include "services/voyage/route_service.h"

RouteNotifier::RouteNotifier(QObject *parent) : ListNotifier([] { return getRoutes(); }, parent) { load(); }

QCoro::Task<void> RouteNotifier::getAllRoutes() { return load(); }

RouteNotifier &routeProvider() { return ProviderContainer::current().get<RouteNotifier>(); }
