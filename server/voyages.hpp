// Buses, routes, trips, seats and tickets.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "store.hpp"
#include "validate.hpp"

namespace ovra::server {

// A departure as the application names it: route, bus, departure time, day.
struct Departure {
    std::int64_t routeId = 0;
    std::int64_t busId = 0;
    std::int64_t scheduleId = 0;
    std::string day; // yyyy-mm-dd
    std::int64_t capacity = 0;
};

// Reads route_id, bus_id, schedule_id and departure_date into a departure.
std::optional<Departure> readDeparture(Validator &v);
// Checks that route, bus and departure time are the company's and belong
// together; fills the capacity. Returns the refusal text, empty when fine.
std::string checkDeparture(Db &db, std::int64_t societeId, Departure &d);
std::optional<std::int64_t> findTrip(Db &db, const Departure &d);
std::int64_t findOrCreateTrip(Db &db, std::int64_t societeId, const Departure &d, std::int64_t now);

// Refuses under `field` a day (yyyy-mm-dd) outside the travel days a sale may
// name: 1 January of the year before `now`'s to 1 January of the year after,
// `now`'s day being the company's (zone).
void checkTravelDay(Errors &errors, std::int64_t now, Zone zone, const std::string &day,
                    const std::string &field);

// "01" .. capacity, two digits at least.
std::string seatLabel(std::int64_t n);
std::vector<std::string> freeSeats(Db &db, const Departure &d);

Reply listBuses(Store &store, const Caller &caller, std::int64_t societeId);
Reply listRoutes(Store &store, const Caller &caller, std::int64_t societeId);
Reply listTrips(Store &store, const Caller &caller, std::int64_t societeId);
Reply availableSeats(Store &store, const Caller &caller, const Fields &fields);
// Both run inside a write job (Store::write) on its connection.
Reply sellTicket(Store &store, Db &db, const Caller &caller, const Fields &fields);
Reply rescheduleTicket(Store &store, Db &db, const Caller &caller, std::int64_t ticketId,
                       const Fields &fields);
// The ticket a scanned code ("code") names, when the code is genuine and the
// ticket the caller's company's.
Reply ticketOfScan(Store &store, const Caller &caller, const Fields &fields);
// Marks the passenger of the ticket a code names on board the trip; a write job.
Reply boardTicket(Store &store, Db &db, const Caller &caller, std::int64_t tripId,
                  const Fields &fields);

} // namespace ovra::server
