#pragma once

#include "models/api_response.h"

#include <QCoroTask>

// data: QList<Bus> of the company.
QCoro::Task<ApiResponse> getBus();
