/*
 * Keeps the list read by getColis(); when getAllColis() calls overlap, the load started last is
 * the one published.
 */
#include "providers/colis_provider.h"

#include "providers/provider_container.h"
#include "services/colis_service.h"

ColisNotifier::ColisNotifier(QObject *parent) : ListNotifier([] { return getColis(); }, parent) { load(); }

QCoro::Task<void> ColisNotifier::getAllColis() { return load(); }

ColisNotifier &colisProvider() { return ProviderContainer::current().get<ColisNotifier>(); }
