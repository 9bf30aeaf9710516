/*
 * Fetches the agencies of the current societe with the session's token and leaves them as a list
 * in the reply's data.
 */
#include "services/agence_service.h"

#include "models/agence.h"
#include "services/api_client.h"
#include "services/base_service.h"

QCoro::Task<ApiResponse> getAgences() {
    const QString token = getToken();
    api::Call c;
    c.request = {"GET", QStringLiteral("/api/agences/societe/%1").arg(getSocieteId()),
                 ApiResponse::setHeadersToken(token), std::nullopt};
    // Long replies are read on another thread, so this touches only its arguments.
    c.onSuccess = [](ApiResponse &r, json::Object body) {
        r.data = json::replyList<Agence>(body, "agences");
    };
    co_return co_await api::run(std::move(c));
}
