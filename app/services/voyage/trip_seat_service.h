#pragma once

#include "models/api_response.h"

#include <QCoroTask>
#include <QStringList>

// data and capacity: json::Writer values exactly as decoded ("available_seats" and
// "capacity"); message: the reply's "message", when present.
QCoro::Task<ApiResponse> getTripSeats(qint64 routeId, qint64 busId, qint64 scheduleId,
                                      QString departureDate);

// The seat labels of a successful reply, each element in its text form; throws
// json::JsonReadError when the value is not a list.
QStringList availableSeatLabels(const ApiResponse &r);
// The capacity of a successful reply, when it is a whole number.
std::optional<qint64> seatCapacity(const ApiResponse &r);
