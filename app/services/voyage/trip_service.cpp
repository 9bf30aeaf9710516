#include "services/voyage/trip_service.h"

#include "models/trip.h"
#include "services/api_client.h"
#include "services/base_service.h"

QCoro::Task<ApiResponse> getTrips() {
    const QString token = getToken();
    api::Call c;
    c.request = {"GET", QStringLiteral("/api/trips/%1").arg(getSocieteId()),
                 ApiResponse::setHeadersToken(token), std::nullopt};
    c.onSuccess = [](ApiResponse &r, json::Object body) {
        r.data = json::replyList<Trip>(body, "trips");
    };
    co_return co_await api::run(std::move(c));
}
