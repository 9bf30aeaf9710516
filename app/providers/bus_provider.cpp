/*
 * Keeps the list read by getBus(), shared through busProvider(), which needs a live container
 * because current() throws otherwise.
 */
#include "providers/bus_provider.h"

#include "providers/provider_container.h"
#include "services/bus_service.h"

BusNotifier::BusNotifier(QObject *parent) : ListNotifier([] { return getBus(); }, parent) { load(); }

QCoro::Task<void> BusNotifier::getAllBus() { return load(); }

BusNotifier &busProvider() { return ProviderContainer::current().get<BusNotifier>(); }
