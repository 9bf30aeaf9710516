/*
 * Fetches the routes of the signed-in user's company: the company id goes in the path, and the
 * reply's routes list is decoded into data as RouteVoyage records.
 */
#include "services/voyage/route_service.h"

#include "models/route.h"
#include "services/api_client.h"
#include "services/base_service.h"

QCoro::Task<ApiResponse> getRoutes() {
    const QString token = getToken();
    api::Call c;
    c.request = {"GET", QStringLiteral("/api/routes/societe/%1").arg(getSocieteId()),
                 ApiResponse::setHeadersToken(token), std::nullopt};
    c.onSuccess = [](ApiResponse &r, json::Object body) {
        r.data = json::replyList<RouteVoyage>(body, "routes");
    };
    co_return co_await api::run(std::move(c));
}
