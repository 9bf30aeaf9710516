/*
 * Moves a ticket to another departure by posting the chosen route, bus, schedule, date and seat to
 * the ticket's report path. A success puts the returned ticket in data and the server's text in
 * message. The raw reply also goes to the lcReschedule log category when that is enabled.
 */
#include "services/voyage/ticket_action_service.h"

#include "models/ticket.h"
#include "services/api_client.h"
#include "services/base_service.h"

QCoro::Task<ApiResponse> storeRescheduleTicketVoyageur(qint64 ticketId, qint64 routeId,
                                                       qint64 busId, qint64 scheduleId,
                                                       QString departureDate, QString newSeatNumber,
                                                       api::WriteKey key) {
    const QString token = getToken();
    api::Call c;
    // The path names the ticket and the body the new departure; reason is given no text, as the
    // function takes none.
    c.request = {"POST", QStringLiteral("/api/tickets/%1/report").arg(ticketId),
                 api::withFormContentType(ApiResponse::setHeadersToken(token)),
                 api::formBody({{"route_id", QString::number(routeId)},
                                {"bus_id", QString::number(busId)},
                                {"schedule_id", QString::number(scheduleId)},
                                {"departure_date", departureDate},
                                {"new_seat_number", newSeatNumber},
                                {"reason", QString()}})};
    // The body names passengers and telephones: debug only, off unless enabled.
    c.onReply = [](int status, const QByteArray &body) {
        qCDebug(lcReschedule) << status;
        qCDebug(lcReschedule).noquote() << QString::fromUtf8(body);
    };
    c.onSuccess = [](ApiResponse &r, json::Object body) {
        r.data = TicketVoyage::fromJson(json::objectAt(body, "ticket"));
        r.message = json::text(body, "message");
    };
    c.named = {{409, "message"}};
    // State is shared with the caller's copy of the key, so repeating the same move after a lost
    // reply can reuse the key instead of moving the ticket twice.
    c.writeKey = std::move(key);
    co_return co_await api::run(std::move(c));
}
