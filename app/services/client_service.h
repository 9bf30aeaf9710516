#pragma once

#include "models/api_response.h"

#include <QCoroTask>

// data: QList<Clients> of the company.
QCoro::Task<ApiResponse> getClients();
// data: the updated Clients.
QCoro::Task<ApiResponse> updateClient(qint64 clientId, QString name, QString telephone);
