#pragma once

#include "models/api_response.h"

#include <QCoroTask>
#include <QStringList>

#include <optional>

// data and capacity: json::Writer values exactly as decoded ("available_seats" and
// "capacity"); message: the reply's "message", when present.
QCoro::Task<ApiResponse> getTripSeats(qint64 routeId, qint64 busId, qint64 scheduleId,
                                      QString departureDate);

// The seat labels of a successful reply, each element in its text form; throws
// json::JsonReadError when the value is not a list.
QStringList availableSeatLabels(const ApiResponse &r);
// The capacity of a successful reply, when it is a whole number.
std::optional<qint64> seatCapacity(const ApiResponse &r);

// What the seat sheet needs of one departure.
struct SeatMap {
    std::optional<QString> error;
    QStringList labels;
    int capacity = 0;
};

// Seat capacities beyond this are not a coach: the reply is taken as broken.
constexpr qint64 kMaxSeatCapacity = 500;

// getTripSeats, then its labels and capacity. A failed call gives its error; a reply
// without a list of seats or a whole capacity from 0 to kMaxSeatCapacity gives
// messages::connectionFailure. Never throws.
QCoro::Task<SeatMap> fetchSeatMap(qint64 routeId, qint64 busId, qint64 scheduleId,
                                  QString departureDate);
