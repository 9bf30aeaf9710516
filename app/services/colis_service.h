#pragma once

#include "models/api_response.h"
#include "services/write_key.h"

#include <QCoroTask>

// data: QList<Colis> of the user's agency.
QCoro::Task<ApiResponse> getColis();
// data: the new Colis. A 400 may carry `name` and `client` (telephone registered under
// another name).
QCoro::Task<ApiResponse> storeColis(QString expediteurName, QString expediteurTelephone,
                                    QString destinataireName, QString destinataireTelephone,
                                    qint64 agenceArriveeId, QString nature, double valeur,
                                    double tarif, QString contenu, qint64 nombre,
                                    api::WriteKey key = api::WriteKey());
// data: the updated Colis.
QCoro::Task<ApiResponse> updateColis(qint64 colisId, qint64 agenceArriveeId, QString nature,
                                     qint64 nombre, double valeur, double tarif,
                                     api::WriteKey key = api::WriteKey());
