/*
 * Reads the signed-in user's record and changes the password, both through api::run with the
 * session token. The first puts a User in data; the second sends a form and hands back only the
 * server's text in message.
 */
#include "services/user_service.h"

#include "models/user.h"
#include "services/api_client.h"
#include "services/base_service.h"

QCoro::Task<ApiResponse> getUserDetails() {
    api::Call c;
    c.request = {"GET", QStringLiteral("/api/user"), ApiResponse::setHeadersToken(getToken()),
                 std::nullopt};
    c.onSuccess = [](ApiResponse &r, json::Object body) { r.data = User::fromJson(body); };
    co_return co_await api::run(std::move(c));
}

QCoro::Task<ApiResponse> changePassword(QString currentPassword, QString newPassword,
                                        QString confirmation, api::WriteKey key) {
    api::Call c;
    c.request = {"POST", QStringLiteral("/api/user/change-password"),
                 api::withFormContentType(ApiResponse::setHeadersToken(getToken())),
                 api::formBody({{"current_password", currentPassword},
                                {"new_password", newPassword},
                                {"new_password confirmation", confirmation}})};
    c.onSuccess = [](ApiResponse &r, json::Object body) { r.message = json::text(body, "message"); };
    // 401 and 403 are paired with the reply's message member, while 422 is listed without one.
    c.named = {{401, "message"}, {403, "message"}, {422}};
    // The key shares its state with the caller's copy, so the same three values sent again after a
    // time-out can carry the same key.
    c.writeKey = std::move(key);
    co_return co_await api::run(std::move(c));
}
