/*
 * Fetches the buses of the company whose id is in the stored session; with no status named,
 * failures follow the standard mapping of api::run.
 */
#include "services/bus_service.h"

#include "models/bus.h"
#include "services/api_client.h"
#include "services/base_service.h"

QCoro::Task<ApiResponse> getBus() {
    const QString token = getToken();
    api::Call c;
    c.request = {"GET", QStringLiteral("/api/buses/societe/%1").arg(getSocieteId()),
                 ApiResponse::setHeadersToken(token), std::nullopt};
    c.onSuccess = [](ApiResponse &r, json::Object body) {
        r.data = json::replyList<Bus>(body, "bus");
    };
    co_return co_await api::run(std::move(c));
}
