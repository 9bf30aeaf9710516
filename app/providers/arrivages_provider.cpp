/*
 * Keeps the list read by getArrivages() in the current container; getAllArrivages() refreshes it
 * while a list already held stays readable.
 */
#include "providers/arrivages_provider.h"

#include "providers/provider_container.h"
#include "services/colis_service.h"

ArrivagesNotifier::ArrivagesNotifier(QObject *parent)
    : ListNotifier([] { return getArrivages(); }, parent) {
    load();
}

QCoro::Task<void> ArrivagesNotifier::getAllArrivages() { return load(); }

ArrivagesNotifier &arrivagesProvider() { return ProviderContainer::current().get<ArrivagesNotifier>(); }
