#pragma once

#include "models/api_response.h"
#include "services/write_key.h"

#include <QCoroTask>

// data: QList<TicketVoyage> of the company.
QCoro::Task<ApiResponse> getTicketsVoyageur();
// data: the sold TicketVoyage. 409: the backend's refusal message.
QCoro::Task<ApiResponse> storeTicketVoyageur(qint64 routeId, qint64 busId, qint64 scheduleId,
                                             QString departureDate, qint64 fromStopId,
                                             qint64 toStopId, double price, QString customerName,
                                             QString customerTelephone, QString seatNumber,
                                             api::WriteKey key = api::WriteKey());
