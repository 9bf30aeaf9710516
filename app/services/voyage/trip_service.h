#pragma once

#include "models/api_response.h"

#include <QCoroTask>

// data: QList<Trip> of the company.
QCoro::Task<ApiResponse> getTrips();
