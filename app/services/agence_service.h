#pragma once

#include "models/api_response.h"

#include <QCoroTask>

// data: QList<Agence> of the company.
QCoro::Task<ApiResponse> getAgences();
