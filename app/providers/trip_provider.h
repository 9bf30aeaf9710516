#pragma once

#include "models/trip.h"
#include "providers/list_notifier.h"

class TripNotifier : public ListNotifier<Trip> {
public:
    // Starts the first load at once.
    explicit TripNotifier(QObject *parent = nullptr);
    QCoro::Task<void> getAllTrips();
};

TripNotifier &tripProvider();
