#pragma once

#include "models/api_response.h"
#include "services/write_key.h"

#include <QCoroTask>

// Moves a ticket to another departure. data: the TicketVoyage the backend returns.
QCoro::Task<ApiResponse> storeRescheduleTicketVoyageur(qint64 ticketId, qint64 routeId,
                                                       qint64 busId, qint64 scheduleId,
                                                       QString departureDate, QString newSeatNumber,
                                                       api::WriteKey key = api::WriteKey());
