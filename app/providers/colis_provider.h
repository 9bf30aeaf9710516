#pragma once

#include "models/colis.h"
#include "providers/list_notifier.h"

class ColisNotifier : public ListNotifier<Colis> {
public:
    // Starts the first load at once.
    explicit ColisNotifier(QObject *parent = nullptr);
    QCoro::Task<void> getAllColis();
};

ColisNotifier &colisProvider();
