/*
 * Keeps the list read by getClients(); after dropLists() the next clientProvider() call builds a
 * new holder, which loads again.
 */
#include "providers/clients_provider.h"

#include "providers/provider_container.h"
#include "services/client_service.h"

ClientNotifier::ClientNotifier(QObject *parent) : ListNotifier([] { return getClients(); }, parent) { load(); }

QCoro::Task<void> ClientNotifier::getAllClients() { return load(); }

ClientNotifier &clientProvider() { return ProviderContainer::current().get<ClientNotifier>(); }
