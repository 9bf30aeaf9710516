#pragma once

#include "models/api_response.h"
#include "services/caisse_service.h"
#include "services/write_key.h"

#include <QCoroTask>

// data: QList<TicketVoyage> of the company.
QCoro::Task<ApiResponse> getTicketsVoyageur();
// data: the sold TicketVoyage. 409: the backend's refusal message, with CaisseRequise in
// `data` when the clerk has no open till. The payment fields are sent only for mobile
// money.
QCoro::Task<ApiResponse> storeTicketVoyageur(qint64 routeId, qint64 busId, qint64 scheduleId,
                                             QString departureDate, qint64 fromStopId,
                                             qint64 toStopId, double price, QString customerName,
                                             QString customerTelephone, QString seatNumber,
                                             api::WriteKey key = api::WriteKey(),
                                             MoyenPaiement paiement = MoyenPaiement());
// A scanned ticket code. data: the TicketVoyage it names; 404 (a code made by hand or
// of no ticket of the company): the backend's message.
QCoro::Task<ApiResponse> findTicketByCode(QString code);
// Boards the passenger of a scanned ticket code on a trip. data: the TicketVoyage with
// its boarding time; 404 and 409 (another trip, a moved ticket, already on board): the
// backend's message.
QCoro::Task<ApiResponse> boardTicket(qint64 tripId, QString code, api::WriteKey key = api::WriteKey());
