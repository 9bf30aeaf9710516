#pragma once

#include "models/api_response.h"

#include <QCoroTask>

// data: User; token: the bearer token.
QCoro::Task<ApiResponse> login(QString username, QString password);
QCoro::Task<ApiResponse> logoutUser();
