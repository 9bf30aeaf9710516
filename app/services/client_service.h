#pragma once

#include "models/api_response.h"
#include "services/write_key.h"

#include <QCoroTask>

// data: QList<Clients> of the company.
QCoro::Task<ApiResponse> getClients();
// data: the updated Clients.
QCoro::Task<ApiResponse> updateClient(qint64 clientId, QString name, QString telephone,
                                      api::WriteKey key = api::WriteKey());
