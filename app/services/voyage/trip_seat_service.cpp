/*
 * Gets the free seats and the capacity of one departure and checks them before they are used.
 * getTripSeats stores both as JSON values; availableSeatLabels and seatCapacity read them back
 * out. fetchSeatMap runs all three and turns a failed call or a malformed reply into an error
 * text.
 */
#include "services/voyage/trip_seat_service.h"

#include "services/api_client.h"
#include "services/base_service.h"

QCoro::Task<ApiResponse> getTripSeats(qint64 routeId, qint64 busId, qint64 scheduleId,
                                      QString departureDate) {
    const QString token = getToken();
    const QString societeId = QString::number(getSocieteId());
    api::Call c;
    c.request = {"POST", QStringLiteral("/api/trips/available-seats"),
                 api::withFormContentType(ApiResponse::setHeadersToken(token)),
                 api::formBody({{"societe_id", societeId},
                                {"route_id", QString::number(routeId)},
                                {"bus_id", QString::number(busId)},
                                {"schedule_id", QString::number(scheduleId)},
                                {"departure_date", departureDate}})};
    c.onSuccess = [](ApiResponse &r, json::Object body) {
        auto seats = json::member(body, "available_seats");
        // A missing member becomes a JSON null, so after a success data still holds a json::Writer
        // and the shape is judged later by the readers.
        r.data = seats ? json::toWriter(*seats) : json::Writer(nullptr);
        auto cap = json::member(body, "capacity");
        r.capacity = cap ? json::toWriter(*cap) : json::Writer(nullptr);
        r.message = json::text(body, "message");
    };
    co_return co_await api::run(std::move(c));
}

QStringList availableSeatLabels(const ApiResponse &r) {
    const auto *v = r.dataAs<json::Writer>();
    // Covers data of another type as well as JSON that is not an array, including the null stored
    // for a missing member.
    if (!v || !v->is_array()) throw json::JsonReadError("available_seats: not a list");
    QStringList out;
    for (const auto &e : *v) out << json::textForm(e);
    return out;
}

std::optional<qint64> seatCapacity(const ApiResponse &r) {
    // any_cast on a pointer gives null on a type mismatch instead of throwing, so a response
    // without a capacity ends as nullopt.
    const auto *v = std::any_cast<json::Writer>(&r.capacity);
    if (!v || !v->is_number_integer()) return std::nullopt;
    return v->get<qint64>();
}

QCoro::Task<SeatMap> fetchSeatMap(qint64 routeId, qint64 busId, qint64 scheduleId,
                                  QString departureDate) {
    const ApiResponse r =
        co_await getTripSeats(routeId, busId, scheduleId, std::move(departureDate));
    SeatMap out;
    if (r.error) {
        out.error = r.error;
        co_return out;
    }
    const auto *seats = r.dataAs<json::Writer>();
    const auto capacity = seatCapacity(r);
    // Checking the list here keeps availableSeatLabels below from reaching its throw. The range
    // check keeps the cast to int exact: 0 and 500 pass, -1 and 501 do not.
    if (!seats || !seats->is_array() || !capacity || *capacity < 0 ||
        *capacity > kMaxSeatCapacity) {
        out.error = messages::connectionFailure;
        co_return out;
    }
    out.labels = availableSeatLabels(r);
    out.capacity = int(*capacity);
    co_return out;
}
