/*
 * Lists, sells, looks up and boards tickets over HTTP. Each request function reads the session
 * token, fills an api::Call with a request and a success reader, then awaits api::run. The sale,
 * the scan and the boarding read one ticket object into data along with the server's message,
 * while the listing gives a list. The sale and the boarding also take a write key, so that a
 * repeated send is not stored as a second one.
 */
#include "services/voyage/ticket_service.h"

#include "models/ticket.h"
#include "services/api_client.h"
#include "services/base_service.h"

QCoro::Task<ApiResponse> getTicketsVoyageur() {
    const QString token = getToken();
    api::Call c;
    c.request = {"GET", QStringLiteral("/api/tickets/%1").arg(getSocieteId()),
                 ApiResponse::setHeadersToken(token), std::nullopt};
    c.onSuccess = [](ApiResponse &r, json::Object body) {
        r.data = json::replyList<TicketVoyage>(body, "tickets");
    };
    co_return co_await api::run(std::move(c));
}

QCoro::Task<ApiResponse> storeTicketVoyageur(qint64 routeId, qint64 busId, qint64 scheduleId,
                                             QString departureDate, qint64 fromStopId,
                                             qint64 toStopId, double price, QString customerName,
                                             QString customerTelephone, QString seatNumber,
                                             api::WriteKey key, MoyenPaiement paiement) {
    const QString token = getToken();
    const QString societeId = QString::number(getSocieteId());
    // Held in a list rather than passed straight to formBody, because the three mobile money
    // fields may still be appended below.
    QList<QPair<QString, QString>> fields{{"societe_id", societeId},
                                          {"route_id", QString::number(routeId)},
                                          {"bus_id", QString::number(busId)},
                                          {"schedule_id", QString::number(scheduleId)},
                                          {"departure_date", departureDate},
                                          {"from_stop_id", QString::number(fromStopId)},
                                          {"to_stop_id", QString::number(toStopId)},
                                          {"customer_name", customerName},
                                          {"customer_telephone", customerTelephone},
                                          {"price", json::floatText(price)},
                                          {"seat_number", seatNumber}};
    // Cash is the default: the body of a cash sale stays as it always was.
    if (paiement.mobileMoney)
        fields += {{"moyen_paiement", QStringLiteral("mobile_money")},
                   {"operateur", paiement.operateur},
                   {"reference_paiement", paiement.reference}};
    api::Call c;
    c.request = {"POST", QStringLiteral("/api/tickets"),
                 api::withFormContentType(ApiResponse::setHeadersToken(token)),
                 api::formBody(fields)};
    c.onSuccess = [](ApiResponse &r, json::Object body) {
        r.data = TicketVoyage::fromJson(json::objectAt(body, "ticket"));
        r.message = json::text(body, "message");
    };
    c.named = {{409, "message"}};
    // A 409 can be a plain refusal or a clerk without an open till; this reader fills data in the
    // second case, so a caller can tell the two apart.
    c.onNamed = readCaisseRequise;
    c.writeKey = std::move(key);
    co_return co_await api::run(std::move(c));
}

namespace {
// The scan and the boarding answer with the same shape, so both use this as their success reader.
void readTicketReply(ApiResponse &r, json::Object body) {
    r.data = TicketVoyage::fromJson(json::objectAt(body, "ticket"));
    r.message = json::text(body, "message");
}
} // namespace

// Sets no write key although it is a POST: it only looks the code up and leaves the boarding to
// boardTicket.
QCoro::Task<ApiResponse> findTicketByCode(QString code) {
    const QString token = getToken();
    api::Call c;
    c.request = {"POST", QStringLiteral("/api/tickets/scan"),
                 api::withFormContentType(ApiResponse::setHeadersToken(token)),
                 api::formBody({{"code", code}})};
    c.onSuccess = readTicketReply;
    c.named = {{404, "message"}};
    co_return co_await api::run(std::move(c));
}

// The trip goes in the path and the scanned code in the body, so the server can match one against
// the other: a ticket of another trip comes back as a 409.
QCoro::Task<ApiResponse> boardTicket(qint64 tripId, QString code, api::WriteKey key) {
    const QString token = getToken();
    api::Call c;
    c.request = {"POST", QStringLiteral("/api/trips/%1/boarding").arg(tripId),
                 api::withFormContentType(ApiResponse::setHeadersToken(token)),
                 api::formBody({{"code", code}})};
    c.onSuccess = readTicketReply;
    c.named = {{404, "message"}, {409, "message"}};
    // A passenger already on board is refused with a 409, so a retry after a lost reply needs the
    // same key to get the first answer instead of that refusal.
    c.writeKey = std::move(key);
    co_return co_await api::run(std::move(c));
}
