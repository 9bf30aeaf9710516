/*
 * Keeps the list read by getTicketsVoyageur(); the constructor starts the first load, so
 * ticketProvider() may return before any ticket is there.
 */
#include "providers/ticket_provider.h"

#include "providers/provider_container.h"
#include "services/voyage/ticket_service.h"

TicketNotifier::TicketNotifier(QObject *parent) : ListNotifier([] { return getTicketsVoyageur(); }, parent) { load(); }

QCoro::Task<void> TicketNotifier::getAllTicketsVoyage() { return load(); }

TicketNotifier &ticketProvider() { return ProviderContainer::current().get<TicketNotifier>(); }
