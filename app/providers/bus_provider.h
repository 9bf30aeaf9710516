#pragma once

#include "models/bus.h"
#include "providers/list_notifier.h"

class BusNotifier : public ListNotifier<Bus> {
public:
    // Starts the first load at once.
    explicit BusNotifier(QObject *parent = nullptr);
    QCoro::Task<void> getAllBus();
};

BusNotifier &busProvider();
