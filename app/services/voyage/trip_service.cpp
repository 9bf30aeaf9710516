/*
 * Lists the company's trips and records a trip's departure and arrival. departTrip and arriverTrip
 * post JSON with a write key, and getTripDepart reads whether the trip has left. Those three share
 * refusals, so a refused call is read the same way in each; getTrips names no statuses of its own.
 */
#include "services/voyage/trip_service.h"

#include "models/trip.h"
#include "services/api_client.h"
#include "services/base_service.h"

QCoro::Task<ApiResponse> getTrips() {
    const QString token = getToken();
    api::Call c;
    c.request = {"GET", QStringLiteral("/api/trips/%1").arg(getSocieteId()),
                 ApiResponse::setHeadersToken(token), std::nullopt};
    c.onSuccess = [](ApiResponse &r, json::Object body) {
        r.data = json::replyList<Trip>(body, "trips");
    };
    co_return co_await api::run(std::move(c));
}

namespace {
// Sets the statuses and their reader together; it has to run before the call is moved into
// api::run.
void refusals(api::Call &c) {
    c.named = api::refusalStatuses();
    c.onNamed = api::readRefusal;
}
} // namespace

QCoro::Task<ApiResponse> departTrip(qint64 tripId, api::WriteKey key) {
    api::Call c;
    c.request = {"POST", QStringLiteral("/api/trips/%1/depart").arg(tripId),
                 api::jsonWriteHeaders(getToken()), api::jsonBody(json::Writer::object())};
    c.onSuccess = [](ApiResponse &r, json::Object body) {
        r.message = json::text(body, "message");
        // A missing count reads as 0 instead of failing, because the server has already accepted
        // the departure by then.
        r.data = json::wholeNumber(body, "en_transit").value_or(0);
    };
    refusals(c);
    c.writeKey = std::move(key);
    co_return co_await api::run(std::move(c));
}

QCoro::Task<ApiResponse> getTripDepart(qint64 tripId) {
    api::Call c;
    c.request = {"GET", QStringLiteral("/api/trips/%1/depart").arg(tripId),
                 ApiResponse::setHeadersToken(getToken()), std::nullopt};
    c.onSuccess = [](ApiResponse &r, json::Object body) {
        TripDepart d;
        // An absent parti leaves the default false, so the trip counts as not yet departed.
        if (auto e = json::member(body, "parti")) d.parti = json::flagOf(*e, "parti");
        d.partiLe = json::text(body, "parti_le");
        r.data = d;
    };
    refusals(c);
    co_return co_await api::run(std::move(c));
}

QCoro::Task<ApiResponse> arriverTrip(qint64 tripId, QList<ColisRecu> recus, api::WriteKey key) {
    // Parcels 7 and 9 with 3 and 0 pieces received give a colis list of two items, id 7 with recu
    // 3 and id 9 with recu 0. Starting from an array makes an empty recus go out as an empty list.
    json::Writer list = json::Writer::array();
    for (const ColisRecu &r : recus) {
        json::Writer item = json::Writer::object();
        item["id"] = r.colisId;
        item["recu"] = r.recu;
        list.push_back(std::move(item));
    }
    json::Writer body = json::Writer::object();
    body["colis"] = std::move(list);
    api::Call c;
    c.request = {"POST", QStringLiteral("/api/trips/%1/arrive").arg(tripId),
                 api::jsonWriteHeaders(getToken()), api::jsonBody(body)};
    c.onSuccess = [](ApiResponse &r, json::Object b) {
        r.message = json::text(b, "message");
        // Each count falls back to 0 on its own, so one missing figure does not lose the other.
        r.data = TripArrivee{json::wholeNumber(b, "arrives").value_or(0),
                             json::wholeNumber(b, "ecarts").value_or(0)};
    };
    refusals(c);
    c.writeKey = std::move(key);
    co_return co_await api::run(std::move(c));
}
