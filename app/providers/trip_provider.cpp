/*
 * Keeps the list read by getTrips(); tripProvider() returns the same holder until the container
 * drops it, and getAllTrips() reloads it.
 */
#include "providers/trip_provider.h"

#include "providers/provider_container.h"
#include "services/voyage/trip_service.h"

TripNotifier::TripNotifier(QObject *parent) : ListNotifier([] { return getTrips(); }, parent) { load(); }

QCoro::Task<void> TripNotifier::getAllTrips() { return load(); }

TripNotifier &tripProvider() { return ProviderContainer::current().get<TripNotifier>(); }
