/*
 * Sends some pieces of a parcel on a chosen departure, as a form post rather than the JSON used by
 * the other parcel writes. The reply brings back only a message, so a caller that shows the parcel
 * has to load it again.
 */
#include "services/colis_depart_partiel_service.h"

#include "services/api_client.h"
#include "services/base_service.h"

QCoro::Task<ApiResponse> addSentColis(qint64 colisId, qint64 routeId, qint64 busId,
                                      qint64 scheduleId, qint64 quantiteEnvoyee, QString date,
                                      api::WriteKey key) {
    const QString token = getToken();
    const QString societeId = QString::number(getSocieteId());
    api::Call c;
    // The form body takes pairs of text, hence the conversion of each number. The single date
    // fills both "send_date" and "departure_date", so the two cannot differ.
    c.request = {"POST", QStringLiteral("/api/colis/send"),
                 api::withFormContentType(ApiResponse::setHeadersToken(token)),
                 api::formBody({{"societe_id", societeId},
                                {"colis_id", QString::number(colisId)},
                                {"route_id", QString::number(routeId)},
                                {"bus_id", QString::number(busId)},
                                {"schedule_id", QString::number(scheduleId)},
                                {"quantite_envoyee", QString::number(quantiteEnvoyee)},
                                {"send_date", date},
                                {"departure_date", date}})};
    c.onSuccess = [](ApiResponse &r, json::Object b) { r.message = json::text(b, "message"); };
    // 409: the trip has left and takes no more parcels.
    c.named = {{409, "message"}, {422, "message"}, {500, "error"}};
    // A 401 gives the generic failure here, not the authorization message.
    c.authorization401 = false;
    c.writeKey = std::move(key);
    co_return co_await api::run(std::move(c));
}
