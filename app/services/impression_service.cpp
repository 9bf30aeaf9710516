/*
 * Asks the server to count one hand-out of a receipt and gives back the number it was assigned.
 * The two public counters differ only in the path they build; both go through countImpression,
 * which posts the support code as JSON and puts the number in data as a qint64. A 404 is turned
 * into a successful first hand-out, while other failures reach the caller as they came.
 */
#include "services/impression_service.h"

#include "services/api_client.h"
#include "services/base_service.h"

#include <memory>

namespace {

QCoro::Task<ApiResponse> countImpression(QString path, ImpressionSupport support) {
    json::Writer body = json::Writer::object();
    body["support"] = impressionSupportCode(support).toStdString();
    api::Call c;
    c.request = {"POST", path, api::jsonWriteHeaders(getToken()), api::jsonBody(body)};
    c.onSuccess = [](ApiResponse &r, json::Object reply) {
        const std::optional<qint64> numero = json::wholeNumber(reply, "numero");
        // Numbers start at 1, so a missing count or a 0 is refused here instead of passing as an
        // original.
        if (!numero || *numero < 1) throw json::JsonReadError("numero: not a count");
        r.data = *numero;
    };
    // Shared with the reply callback because c is moved into run, and the status is still needed
    // after the await.
    auto status = std::make_shared<int>(0);
    c.onReply = [status](int s, const QByteArray &) { *status = s; };
    // A reply lost on the way is asked again with the same key: counted once.
    c.writeKey = api::WriteKey();
    ApiResponse r = co_await api::run(std::move(c));
    if (!r.ok() && *status == 404) {
        // A new ApiResponse drops the error left by the 404 before the number is set.
        r = ApiResponse();
        r.data = qint64(1);
    }
    co_return r;
}

} // namespace

QString impressionSupportCode(ImpressionSupport support) {
    return support == ImpressionSupport::Partage ? QStringLiteral("partage")
                                                 : QStringLiteral("impression");
}

QCoro::Task<ApiResponse> countColisImpression(qint64 colisId, ImpressionSupport support) {
    co_return co_await countImpression(QStringLiteral("/api/colis/%1/impressions").arg(colisId),
                                       support);
}

QCoro::Task<ApiResponse> countTicketImpression(qint64 ticketId, ImpressionSupport support) {
    co_return co_await countImpression(QStringLiteral("/api/tickets/%1/impressions").arg(ticketId),
                                       support);
}
