#pragma once

#include "models/colis.h"
#include "providers/list_notifier.h"

// The parcels coming to the user's agency: sent, in transit or arrived.
class ArrivagesNotifier : public ListNotifier<Colis> {
public:
    // Starts the first load at once.
    explicit ArrivagesNotifier(QObject *parent = nullptr);
    QCoro::Task<void> getAllArrivages();
};

ArrivagesNotifier &arrivagesProvider();
