#pragma once

#include "models/colis.h"
#include "providers/list_notifier.h"

// The parcels coming to the user's agency: sent, in transit or arrived; and those it
// handed over in the last 31 days, for the day's figures (the tab shows none of them).
class ArrivagesNotifier : public ListNotifier<Colis> {
public:
    // Starts the first load at once.
    explicit ArrivagesNotifier(QObject *parent = nullptr);
    QCoro::Task<void> getAllArrivages();
};

ArrivagesNotifier &arrivagesProvider();
