#pragma once

#include "models/route.h"
#include "providers/list_notifier.h"

class RouteNotifier : public ListNotifier<RouteVoyage> {
public:
    // Starts the first load at once.
    explicit RouteNotifier(QObject *parent = nullptr);
    QCoro::Task<void> getAllRoutes();
};

RouteNotifier &routeProvider();
