#pragma once

#include "models/api_response.h"

#include "services/write_key.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <optional>

// data: QList<Trip> of the company.
QCoro::Task<ApiResponse> getTrips();

// Whether the trip has left from the user's agency.
struct TripDepart {
    bool parti = false;
    std::optional<QString> partiLe;
};
// What a trip's arrival recorded.
struct TripArrivee {
    qint64 arrives = 0;
    qint64 ecarts = 0;
};
// Pieces received of one parcel of a trip.
struct ColisRecu {
    qint64 colisId = 0;
    qint64 recu = 0;
};

// Refusals (403, 404, 409, 422, 429) give the reply's "message"; a 422 fills
// `fieldErrors` too.
// Marks the trip departed for the user's agency. data: qint64, the parcels now in transit.
QCoro::Task<ApiResponse> departTrip(qint64 tripId, api::WriteKey key = api::WriteKey());
// data: TripDepart.
QCoro::Task<ApiResponse> getTripDepart(qint64 tripId);
// Marks the trip's parcels arrived, all or none. data: TripArrivee.
QCoro::Task<ApiResponse> arriverTrip(qint64 tripId, QList<ColisRecu> recus,
                                     api::WriteKey key = api::WriteKey());
