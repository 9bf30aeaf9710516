#pragma once

#include "models/api_response.h"

#include <QCoroTask>

// data: QList<RouteVoyage> of the company, with stops and departure times.
QCoro::Task<ApiResponse> getRoutes();
