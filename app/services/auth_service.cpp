/*
 * Builds the sign-in and sign-out requests and lets api::run send them. Signing in only returns
 * the user and bearer token in the response; saveSignIn is what stores them, and the server
 * sign-out leaves the local session in place until logout() clears it.
 */
#include "services/auth_service.h"

#include "models/user.h"
#include "services/api_client.h"
#include "services/base_service.h"

QCoro::Task<ApiResponse> login(QString username, QString password) {
    api::Call c;
    c.request = {"POST", QStringLiteral("/api/login"),
                 api::withFormContentType(ApiResponse::setHeaders()),
                 api::formBody({{"username", username}, {"password", password}})};
    c.onSuccess = [](ApiResponse &r, json::Object body) {
        r.data = User::fromJson(json::objectAt(body, "user"));
        r.token = json::text(body, "token");
    };
    constexpr auto refused = ApiResponse::Failure::Unauthorized;
    // The 422 entry has no key, so the error becomes the first message under "errors".
    c.named = {{401, "error", refused}, {403, "error", refused}, {422}};
    co_return co_await api::run(std::move(c));
}

QCoro::Task<ApiResponse> logoutUser() {
    api::Call c;
    // The token is read from the store here, so this call has to be made before logout() empties
    // it.
    c.request = {"POST", QStringLiteral("/api/logout"), ApiResponse::setHeadersToken(getToken()),
                 std::nullopt};
    c.onSuccess = [](ApiResponse &r, json::Object body) { r.message = json::text(body, "message"); };
    c.named = {{422}};
    c.authorization401 = false;
    co_return co_await api::run(std::move(c));
}
