#pragma once

#include "models/ticket.h"
#include "providers/list_notifier.h"

class TicketNotifier : public ListNotifier<TicketVoyage> {
public:
    // Starts the first load at once.
    explicit TicketNotifier(QObject *parent = nullptr);
    QCoro::Task<void> getAllTicketsVoyage();
};

TicketNotifier &ticketProvider();
