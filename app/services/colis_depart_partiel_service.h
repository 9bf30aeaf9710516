#pragma once

#include "models/api_response.h"
#include "services/write_key.h"

#include <QCoroTask>

// Dispatches some pieces of a parcel onto the departure named by route, bus, schedule
// and date. Fills `message` only.
QCoro::Task<ApiResponse> addSentColis(qint64 colisId, qint64 routeId, qint64 busId,
                                      qint64 scheduleId, qint64 quantiteEnvoyee, QString date,
                                      api::WriteKey key = api::WriteKey());
