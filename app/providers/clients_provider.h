#pragma once

#include "models/client.h"
#include "providers/list_notifier.h"

class ClientNotifier : public ListNotifier<Clients> {
public:
    // Starts the first load at once.
    explicit ClientNotifier(QObject *parent = nullptr);
    QCoro::Task<void> getAllClients();
};

ClientNotifier &clientProvider();
