/*
 * Lists the company's clients and changes the name and telephone of one of them. Both calls take
 * the token and company id from the stored session, so a sign-in must have been saved first.
 */
#include "services/client_service.h"

#include "models/client.h"
#include "services/api_client.h"
#include "services/base_service.h"

QCoro::Task<ApiResponse> getClients() {
    const QString token = getToken();
    api::Call c;
    c.request = {"GET", QStringLiteral("/api/clients/societe/%1").arg(getSocieteId()),
                 ApiResponse::setHeadersToken(token), std::nullopt};
    c.onSuccess = [](ApiResponse &r, json::Object body) {
        r.data = json::replyList<Clients>(body, "clients");
    };
    co_return co_await api::run(std::move(c));
}

QCoro::Task<ApiResponse> updateClient(qint64 clientId, QString name, QString telephone,
                                      api::WriteKey key) {
    const QString token = getToken();
    json::Writer body = json::Writer::object();
    // The company id travels as JSON text, not as a number: company 7 is sent as "7".
    body["societe_id"] = std::to_string(getSocieteId());
    body["name"] = name.toStdString();
    body["telephone"] = telephone.toStdString();
    api::Call c;
    c.request = {"PUT", QStringLiteral("/api/clients/%1/update").arg(clientId),
                 api::jsonWriteHeaders(token), api::jsonBody(body)};
    c.onSuccess = [](ApiResponse &r, json::Object b) {
        r.data = Clients::fromJson(json::objectAt(b, "client"));
        r.message = json::text(b, "message");
    };
    // Only these two show the server's own message; other failures fall to the standard mapping.
    c.named = {{400, "message"}, {404, "message"}};
    // With a key set, api::run can repeat the update once after a dropped connection, and a
    // time-out tells the clerk that the save may have gone through.
    c.writeKey = std::move(key);
    co_return co_await api::run(std::move(c));
}
