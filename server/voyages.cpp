/*
 * Serves a company's bus departures: lists of buses, routes and trips, free seats, and the sale,
 * move and boarding of tickets. A departure is read from the fields by readDeparture, then checked
 * by checkDeparture, which also fills in the bus capacity that the seat functions need, and only
 * then matched to a trip row, created when a ticket first needs it. A ticket holds its seat while
 * its statut is 'paid'. Handlers that only read open their own connection and ReadTx, while those
 * that write work on the Db their caller passes in.
 */
#include "voyages.hpp"

#include "security.hpp"

#include <set>

#include "json_out.hpp"
#include "parcels.hpp"
#include "shapes.hpp"
#include "tills.hpp"

namespace ovra::server {

// All four fields are read before the test, so each bad one gets its message. An empty result
// therefore means the validator's error list is not empty. The capacity is left for
// checkDeparture.
std::optional<Departure> readDeparture(Validator &v) {
    auto route = v.id("route_id");
    auto bus = v.id("bus_id");
    auto schedule = v.id("schedule_id");
    auto day = v.date("departure_date");
    if (!route || !bus || !schedule || !day) return std::nullopt;
    Departure d;
    d.routeId = *route;
    d.busId = *bus;
    d.scheduleId = *schedule;
    d.day = *day;
    return d;
}

// Returns the refusal to show, or an empty string when the departure is acceptable. It must run
// before freeSeats or seatExists, since it puts the bus capacity into d.
std::string checkDeparture(Db &db, std::int64_t societeId, Departure &d) {
    auto &bus = db.prepare("SELECT capacity FROM buses WHERE id = ? AND societe_id = ?");
    bus.with(d.busId, societeId);
    if (!bus.step()) return "Ce bus n'appartient pas à votre société.";
    d.capacity = bus.i64(0);
    bus.reset();
    // The join ties the schedule to the chosen route, and the route to the company; each existing
    // on its own is not enough.
    auto &st = db.prepare("SELECT 1 FROM schedules s JOIN routes r ON r.id = s.route_id "
                          "WHERE s.id = ? AND r.id = ? AND r.societe_id = ?");
    st.with(d.scheduleId, d.routeId, societeId);
    bool ok = st.step();
    st.reset();
    if (!ok) return "Le trajet et l'horaire choisis ne correspondent pas.";
    return {};
}

// No trip row means that no ticket has yet been placed on this departure, not that the departure
// is wrong.
std::optional<std::int64_t> findTrip(Db &db, const Departure &d) {
    auto &st = db.prepare("SELECT id FROM trips WHERE route_id = ? AND bus_id = ? AND schedule_id "
                          "= ? AND departure_day = ?");
    st.with(d.routeId, d.busId, d.scheduleId, d.day);
    std::optional<std::int64_t> id;
    if (st.step()) id = st.i64(0);
    st.reset();
    return id;
}

// The company is stored in a new row but not compared when one is found, so the departure must
// have passed checkDeparture for that company. Lookup and insert are two statements: callers need
// the write lock, or two of them could both find nothing and both insert.
std::int64_t findOrCreateTrip(Db &db, std::int64_t societeId, const Departure &d,
                              std::int64_t now) {
    if (auto id = findTrip(db, d)) return *id;
    db.prepare("INSERT INTO trips(societe_id, route_id, bus_id, schedule_id, departure_day, "
               "statut, created_at) "
               "VALUES (?, ?, ?, ?, ?, 'scheduled', ?)")
        .with(societeId, d.routeId, d.busId, d.scheduleId, d.day, isoUtc(now))
        .run();
    return db.lastInsertId();
}

// 7 gives "07", 12 gives "12" and 100 gives "100". Seats are stored and compared as text, so each
// label has to be built here.
std::string seatLabel(std::int64_t n) {
    std::string s = std::to_string(n);
    return s.size() < 2 ? "0" + s : s;
}

// Numbers the seats from 1 to the capacity and leaves out those with a paid ticket: with 3 seats
// and "02" paid, the result is "01", "03". A ticket marked 'reported' no longer holds its seat.
// Nothing is reserved by this answer.
std::vector<std::string> freeSeats(Db &db, const Departure &d) {
    std::set<std::string> taken;
    if (auto trip = findTrip(db, d)) {
        auto &st =
            db.prepare("SELECT seat_number FROM tickets WHERE trip_id = ? AND statut = 'paid'");
        st.with(*trip);
        while (st.step())
            taken.insert(st.text(0));
    }
    std::vector<std::string> free;
    for (std::int64_t n = 1; n <= d.capacity; ++n) {
        auto label = seatLabel(n);
        if (!taken.count(label)) free.push_back(label);
    }
    return free;
}

// The sale screen offers travel days from 1 January of the previous year to the same
// day a year ahead (from mid-December, early January must stay on sale); anything else
// is a typing slip or a forged request.
void checkTravelDay(Errors &errors, std::int64_t now, Zone zone, const std::string &day,
                    const std::string &field) {
    // Today is taken in the caller's zone, so near midnight the limits follow the clerk's own
    // date.
    const std::string today = localDay(now, zone);
    const int year = std::stoi(today.substr(0, 4));
    const std::string first = std::to_string(year - 1) + "-01-01";
    std::string monthDay = today.substr(4); // "-mm-dd"
    // The year after a leap year has no 29 February, so the last day becomes the 28th.
    if (monthDay == "-02-29") monthDay = "-02-28";
    const std::string last = std::to_string(year + 1) + monthDay;
    // Days written yyyy-mm-dd sort as text in date order. On 2025-12-20 the range runs from
    // 2024-01-01 to 2026-12-20, both included.
    if (day < first || day > last)
        errors.add(field,
                   std::string(field == "send_date" ? "La date d'envoi" : "La date du voyage") +
                       " doit être comprise entre le " + frenchDate(first) + " et le " +
                       frenchDate(last) + ".");
}

namespace {

// The query must take the company as its single parameter and give ids in its first column. The
// key serves twice: as the name of the JSON array and to pick the shape, "bus" for buses and any
// other for routes.
Reply listOf(Store &store, const Caller &caller, std::int64_t societeId, const char *key,
             const char *sql) {
    if (societeId != caller.societeId) return forbiddenSociete();
    auto db = store.db();
    ReadTx tx(*db);
    Shapes shapes(*db, store.shapeCache());
    std::vector<std::int64_t> ids;
    auto &st = db->prepare(sql);
    st.with(societeId);
    // All ids are fetched before the first shape is built, so this query has ended by the time
    // shapes does its own work.
    while (st.step())
        ids.push_back(st.i64(0));
    JsonOut j;
    j.beginObject().key(key).beginArray();
    for (auto id : ids)
        j.raw(std::string_view(key) == "bus" ? shapes.bus(id) : shapes.route(id));
    j.endArray().endObject();
    return jsonReply(200, j.take());
}

// A seat label the bus has: "01" .. capacity, written as the seat map writes it.
bool seatExists(const std::string &label, std::int64_t capacity) {
    // Comparing with generated labels, not parsing a number, refuses "1", "001" or "+1" where the
    // seat is "01".
    for (std::int64_t n = 1; n <= capacity; ++n)
        if (seatLabel(n) == label) return true;
    return false;
}

// The route's city of a stop identifier: a stop of the route, or the route's
// destination city (the application offers it after the stops).
std::optional<std::int64_t> stopCity(Db &db, std::int64_t routeId, std::int64_t placeId) {
    // The same number is tried as the id of a stop and as the id of the destination city, so the
    // parameters swap order in the second half. Only the first row is read.
    auto &st = db.prepare("SELECT city_id FROM route_stops WHERE id = ? AND route_id = ? "
                          "UNION ALL SELECT destination_city_id FROM routes WHERE id = ? AND "
                          "destination_city_id = ?");
    st.with(placeId, routeId, routeId, placeId);
    std::optional<std::int64_t> city;
    if (st.step()) city = st.i64(0);
    st.reset();
    return city;
}

// The identifier standing for a city on a route: its stop, or the destination city itself.
std::optional<std::int64_t> stopForCity(Db &db, std::int64_t routeId, std::int64_t cityId) {
    // The reverse of stopCity, used to carry a ticket's places over to another route. A city the
    // route does not serve gives none.
    auto &st = db.prepare("SELECT id FROM route_stops WHERE route_id = ? AND city_id = ? "
                          "UNION ALL SELECT destination_city_id FROM routes WHERE id = ? AND "
                          "destination_city_id = ?");
    st.with(routeId, cityId, routeId, cityId);
    std::optional<std::int64_t> id;
    if (st.step()) id = st.i64(0);
    st.reset();
    return id;
}

// Where a stop identifier falls along a route: its stops by position, then
// the destination city after them all.
std::optional<std::pair<std::int64_t, std::int64_t>> stopRank(Db &db, std::int64_t routeId,
                                                              std::int64_t placeId) {
    // The destination gets the largest 64-bit value as its position, so it sorts after every stop.
    // The stop's id is the second part of the rank and settles equal positions.
    auto &st = db.prepare("SELECT position, id FROM route_stops WHERE id = ? AND route_id = ? "
                          "UNION ALL SELECT 9223372036854775807, 0 FROM routes WHERE id = ? AND "
                          "destination_city_id = ?");
    st.with(placeId, routeId, routeId, placeId);
    std::optional<std::pair<std::int64_t, std::int64_t>> rank;
    if (st.step()) rank = std::pair{st.i64(0), st.i64(1)};
    st.reset();
    return rank;
}

// Strictly forward along the route: from position 2 to 5 holds, from 5 to 2 does not, nor does a
// place to itself. A place unknown to the route makes it false as well.
bool runsForward(Db &db, std::int64_t routeId, std::int64_t fromStop, std::int64_t toStop) {
    auto from = stopRank(db, routeId, fromStop);
    auto to = stopRank(db, routeId, toStop);
    return from && to && *from < *to;
}

bool isUniqueSeatViolation(const DbError &e) {
    return e.isConstraint();
}

// One wording covers both a code that fails its check and a ticket of another company, as
// scannedTicket returns none for either.
const char *const kUnknownCode = "Ce code ne correspond à aucun billet.";

// The ticket a scanned code names, among the company's; a hand-made code has
// a wrong check and names none.
std::optional<std::int64_t> scannedTicket(Store &store, Db &db, const Caller &caller,
                                          const std::string &code) {
    // The code is checked against the ticket key before any query, so a wrong one never reaches
    // the database.
    auto id = ticketOfCode(store.shapeCache().ticketKey(), code);
    if (!id) return std::nullopt;
    // A genuine code may still name another company's ticket, hence the second condition.
    auto &st = db.prepare("SELECT 1 FROM tickets WHERE id = ? AND societe_id = ?");
    st.with(*id, caller.societeId);
    const bool found = st.step();
    st.reset();
    return found ? id : std::nullopt;
}

// Builds the ticket from the Db passed in, after the caller's writes, so a sale or a boarding is
// answered with the row as it now stands.
Reply ticketReply(Store &store, Db &db, std::int64_t ticketId, const char *message) {
    Shapes shapes(db, store.shapeCache());
    JsonOut j;
    j.beginObject().field("message", message);
    j.key("ticket").raw(shapes.ticket(ticketId));
    j.endObject();
    return jsonReply(200, j.take());
}

} // namespace

Reply listBuses(Store &store, const Caller &caller, std::int64_t societeId) {
    // The id settles equal registration numbers, so the order stays the same from one call to the
    // next.
    return listOf(store, caller, societeId, "bus",
                  "SELECT id FROM buses WHERE societe_id = ? ORDER BY registration_no, id");
}

Reply listRoutes(Store &store, const Caller &caller, std::int64_t societeId) {
    return listOf(store, caller, societeId, "routes",
                  "SELECT id FROM routes WHERE societe_id = ? ORDER BY name, id");
}

Reply listTrips(Store &store, const Caller &caller, std::int64_t societeId) {
    if (societeId != caller.societeId) return forbiddenSociete();
    auto db = store.db();
    ReadTx tx(*db);
    Shapes shapes(*db, store.shapeCache());
    return jsonReply(200, shapes.tripsOfSociete(societeId));
}

Reply availableSeats(Store &store, const Caller &caller, const Fields &fields) {
    Errors errors;
    Validator v(fields, errors);
    auto societeId = v.id("societe_id");
    auto departure = readDeparture(v);
    if (!errors.empty()) return jsonReply(422, errors.toJson());
    // Past the test above, every optional has a value: each reader that returns none has recorded
    // an error.
    if (*societeId != caller.societeId) return forbiddenSociete();
    auto db = store.db();
    ReadTx tx(*db);
    if (auto refusal = checkDeparture(*db, caller.societeId, *departure); !refusal.empty()) {
        Errors e;
        // Filed under route_id whichever of the bus, the route or the schedule was refused.
        e.add("route_id", refusal);
        return jsonReply(422, e.toJson());
    }
    auto free = freeSeats(*db, *departure);
    JsonOut j;
    j.beginObject();
    j.field("message", std::to_string(free.size()) + " place(s) disponible(s).");
    j.key("available_seats").beginArray();
    for (auto &s : free)
        j.str(s);
    j.endArray();
    j.field("capacity", departure->capacity);
    j.endObject();
    return jsonReply(200, j.take());
}

// Sells one seat and takes its price into the clerk's till. Field errors are answered together
// first, then the company, the departure, the stops, the open till and the seat label are checked
// in turn; the trip, client, ticket and payment rows are written only after all of these.
Reply sellTicket(Store &store, Db &db, const Caller &caller, const Fields &fields) {
    Errors errors;
    Validator v(fields, errors);
    auto societeId = v.id("societe_id");
    auto departure = readDeparture(v);
    auto fromStop = v.id("from_stop_id");
    auto toStop = v.id("to_stop_id");
    auto name = v.name("customer_name");
    auto telephone = v.telephone("customer_telephone");
    // The price is read twice: as a number for the ticket row and as centimes for the till. The
    // second reading waits for the first to succeed, so a bad price is not reported twice, yet it
    // can still refuse a third decimal.
    auto price = v.amount("price");
    // The price is taken into the till: its centimes from the same text.
    auto priceCentimes = price ? v.centimes("price") : std::nullopt;
    auto seat = v.text("seat_number", true, 8);
    const PaymentMeans means = readPaymentMeans(v, errors);
    // Without a valid departure there is no day to check, and its own errors are already in the
    // list.
    if (departure) checkTravelDay(errors, store.now(), caller.zone, departure->day,
                                  "departure_date");
    if (!errors.empty()) return jsonReply(422, errors.toJson());
    if (*societeId != caller.societeId) return forbiddenSociete();

    // The seat is decided under the write lock, and every read hits the
    // writer's warm cache.
    if (auto refusal = checkDeparture(db, caller.societeId, *departure); !refusal.empty()) {
        Errors e;
        e.add("route_id", refusal);
        return jsonReply(422, e.toJson());
    }
    auto fromCity = stopCity(db, departure->routeId, *fromStop);
    auto toCity = stopCity(db, departure->routeId, *toStop);
    if (!fromCity)
        errors.add("from_stop_id", "Le point de départ n'est pas un arrêt de ce trajet.");
    if (!toCity) errors.add("to_stop_id", "La destination n'est pas un arrêt de ce trajet.");
    // Cities are compared, not identifiers: a stop in the destination city and that city itself
    // are two different identifiers for one place.
    if (fromCity && toCity && *fromCity == *toCity)
        errors.add("to_stop_id",
                   "Le départ et la destination doivent être deux arrêts différents.");
    else if (fromCity && toCity && !runsForward(db, departure->routeId, *fromStop, *toStop))
        errors.add("to_stop_id", "La destination doit venir après le départ sur ce trajet.");
    if (!errors.empty()) return jsonReply(422, errors.toJson());
    // Looked up before anything is written, because the payment row needs the id of the till and a
    // clerk without one may not sell.
    const auto till = openTillOf(db, caller.userId);
    if (!till) return tillRequired();
    if (!seatExists(*seat, departure->capacity))
        return messageReply(409, "Le siège " + *seat + " n'existe pas dans ce bus.");

    // One reading of the clock serves the trip, the ticket and the payment, so all three carry the
    // same moment.
    std::int64_t now = store.now();
    std::int64_t tripId = findOrCreateTrip(db, caller.societeId, *departure, now);
    // A known telephone finds its client, whose name on file stays as it is;
    // the ticket carries the name typed for this passenger.
    std::int64_t customer = findOrCreateClient(db, caller.societeId, *name, *telephone, nullptr);
    // No query asks beforehand whether the seat is free: the insert itself decides, and a
    // constraint error is answered as a seat already taken. Other database errors go on to the
    // caller.
    try {
        db.prepare("INSERT INTO tickets(societe_id, agency_id, trip_id, customer_id, "
                   "passenger_name, from_stop_id, to_stop_id, "
                   "seat_number, price, statut, user_id, created_at) VALUES (?, ?, ?, ?, ?, ?, "
                   "?, ?, ?, 'paid', ?, ?)")
            .with(caller.societeId, caller.agenceId, tripId, customer, *name, *fromStop, *toStop,
                  *seat, *price, caller.userId, isoUtc(now))
            .run();
    } catch (const DbError &e) {
        if (!isUniqueSeatViolation(e)) throw;
        return messageReply(409, "Le siège " + *seat + " est déjà occupé sur ce voyage.");
    }
    // Kept before recordPayment, whose own insert would change the last id.
    const std::int64_t ticketId = db.lastInsertId();
    // The values follow the order of Payment's members; the empty one is colisId, since this
    // payment belongs to a ticket.
    recordPayment(db, caller, *till, now,
                  Payment{"voyage", "vente", std::nullopt, ticketId, *priceCentimes,
                          "Ticket " + std::to_string(ticketId)},
                  means);
    return ticketReply(store, db, ticketId, "Ticket vendu avec succès.");
}

// Moves a paid ticket by closing it as 'reported' and inserting a new paid one that points back to
// it. Client, passenger name and price are carried over, and no payment is recorded, so the till
// does not change.
Reply rescheduleTicket(Store &store, Db &db, const Caller &caller, std::int64_t ticketId,
                       const Fields &fields) {
    Errors errors;
    Validator v(fields, errors);
    auto departure = readDeparture(v);
    auto seat = v.text("new_seat_number", true, 8);
    // An absent reason comes back as empty text, which is why it can be dereferenced for the
    // action row below.
    auto reason = v.text("reason", false, 1000);
    if (departure) checkTravelDay(errors, store.now(), caller.zone, departure->day,
                                  "departure_date");
    if (!errors.empty()) return jsonReply(422, errors.toJson());

    auto &st = db.prepare(
        "SELECT t.statut, t.customer_id, t.from_stop_id, t.to_stop_id, t.price, tr.route_id, "
        "t.passenger_name, t.agency_id "
        "FROM tickets t JOIN trips tr ON tr.id = t.trip_id WHERE t.id = ? AND t.societe_id = ?");
    st.with(ticketId, caller.societeId);
    if (!st.step()) return messageReply(404, "Ticket introuvable.");
    // Columns are read by their place in the SELECT, 5 being the trip's route and 7 the selling
    // agency. They are copied out before the reset, as the row is gone after it.
    std::string statut = st.text(0);
    std::int64_t customer = st.i64(1), fromStop = st.i64(2), toStop = st.i64(3),
                 oldRoute = st.i64(5), agency = st.i64(7);
    double price = st.real(4);
    auto passenger = st.optText(6);
    st.reset();
    // The move counts for the agency that sold the ticket, and only it answers for it.
    if (agency != caller.agenceId)
        return messageReply(403, "Accès refusé : ce ticket a été vendu par une autre agence.");
    // A ticket already moved is 'reported' and stops here; otherwise a single payment could be
    // turned into several valid seats.
    if (statut != "paid") return messageReply(409, "Seul un ticket payé peut être reporté.");
    if (auto refusal = checkDeparture(db, caller.societeId, *departure); !refusal.empty()) {
        Errors e;
        e.add("route_id", refusal);
        return jsonReply(422, e.toJson());
    }
    // On another route the passenger keeps the same cities, found among its stops.
    if (departure->routeId != oldRoute) {
        // Identifiers belong to one route, so they pass through the city. If stop 14 of the old
        // route is city 3, and city 3 is stop 52 of the new one, the new ticket starts from 52. On
        // the same route the identifiers are kept as they are.
        auto fromCity = stopCity(db, oldRoute, fromStop);
        auto toCity = stopCity(db, oldRoute, toStop);
        auto newFrom = fromCity ? stopForCity(db, departure->routeId, *fromCity) : std::nullopt;
        auto newTo = toCity ? stopForCity(db, departure->routeId, *toCity) : std::nullopt;
        if (!newFrom || !newTo)
            return messageReply(409, "Ce trajet ne dessert pas les arrêts du ticket.");
        fromStop = newFrom.value_or(0);
        toStop = newTo.value_or(0);
        // A route can serve both cities in the opposite order, so the direction is tested again.
        // The sale already tested it for the old route.
        if (!runsForward(db, departure->routeId, fromStop, toStop))
            return messageReply(409, "Ce trajet dessert les arrêts du ticket dans l'autre sens.");
    }
    // The capacity is that of the new bus, which may have fewer seats than the one first sold.
    if (!seatExists(*seat, departure->capacity))
        return messageReply(409, "Le siège " + *seat + " n'existe pas dans ce bus.");

    std::int64_t now = store.now();
    std::int64_t tripId = findOrCreateTrip(db, caller.societeId, *departure, now);
    // The old seat is given up first, so a move to the same departure may keep it.
    db.prepare("UPDATE tickets SET statut = 'reported' WHERE id = ?").with(ticketId).run();
    try {
        db.prepare("INSERT INTO tickets(societe_id, agency_id, trip_id, customer_id, "
                   "passenger_name, from_stop_id, to_stop_id, "
                   "seat_number, price, previous_ticket_id, statut, user_id, created_at) "
                   "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'paid', ?, ?)")
            .with(caller.societeId, caller.agenceId, tripId, customer, passenger, fromStop, toStop,
                  *seat, price, ticketId, caller.userId, isoUtc(now))
            .run();
    } catch (const DbError &e) {
        if (!isUniqueSeatViolation(e)) throw;
        return messageReply(409, "Le siège " + *seat + " est déjà occupé sur ce voyage.");
    }
    // Taken before the action row is inserted, which would replace the last id.
    std::int64_t newId = db.lastInsertId();
    // The action is logged against the old ticket, with the new one as the related ticket, so the
    // move can be followed from either side.
    db.prepare("INSERT INTO ticket_actions(agency_id, ticket_id, action_type, reason, "
               "related_ticket_id, created_at) "
               "VALUES (?, ?, 'report', ?, ?, ?)")
        .with(caller.agenceId, ticketId, *reason, newId, isoUtc(now))
        .run();
    return ticketReply(store, db, newId, "Ticket reporté avec succès.");
}

// Only identifies the ticket and writes nothing. Its statut is not tested, so a moved or boarded
// ticket is also answered with 200 and the caller must look at its state.
Reply ticketOfScan(Store &store, const Caller &caller, const Fields &fields) {
    Errors errors;
    Validator v(fields, errors);
    auto code = v.text("code", true, 64);
    if (!errors.empty()) return jsonReply(422, errors.toJson());
    auto db = store.db();
    ReadTx tx(*db);
    auto id = scannedTicket(store, *db, caller, *code);
    if (!id) return messageReply(404, kUnknownCode);
    return ticketReply(store, *db, *id, "Billet reconnu.");
}

// Marks a passenger as on board this trip. The refusals run from general to particular: unknown
// trip, unknown code, moved ticket, unpaid ticket, other trip, already boarded, so the clerk sees
// the most telling reason.
Reply boardTicket(Store &store, Db &db, const Caller &caller, std::int64_t tripId,
                  const Fields &fields) {
    Errors errors;
    Validator v(fields, errors);
    auto code = v.text("code", true, 64);
    if (!errors.empty()) return jsonReply(422, errors.toJson());
    {
        auto &trip = db.prepare("SELECT 1 FROM trips WHERE id = ? AND societe_id = ?");
        trip.with(tripId, caller.societeId);
        const bool known = trip.step();
        trip.reset();
        if (!known) return messageReply(404, "Voyage introuvable.");
    }
    auto id = scannedTicket(store, db, caller, *code);
    if (!id) return messageReply(404, kUnknownCode);
    // No company condition is needed here, as scannedTicket has already matched the ticket to the
    // caller's company.
    auto &st = db.prepare(
        "SELECT t.trip_id, t.statut, t.embarque_le IS NOT NULL, tr.departure_day, "
        "s.departure_time FROM tickets t JOIN trips tr ON tr.id = t.trip_id "
        "JOIN schedules s ON s.id = tr.schedule_id WHERE t.id = ?");
    st.with(*id);
    st.step();
    const std::int64_t ticketTrip = st.i64(0);
    const std::string statut = st.text(1);
    const bool boarded = st.i64(2) != 0;
    const std::string day = st.text(3), time = st.text(4);
    st.reset();
    // Comes before the trip test: an old ticket still names its former trip, and would otherwise
    // get no further than the general refusal below.
    if (statut == "reported")
        return messageReply(409, "Ce billet a été reporté sur un autre voyage : il ne vaut plus.");
    if (statut != "paid") return messageReply(409, "Ce billet n'est pas valable.");
    // The message gives the right departure, so that the clerk can send the passenger there: day
    // 2025-03-07 shows as 07/03/2025, and a time of 08:30:00 as 08:30.
    if (ticketTrip != tripId) {
        // yyyy-mm-dd as dd/mm/yyyy, as the clerk reads days.
        const std::string shown = day.size() == 10
                                      ? day.substr(8, 2) + "/" + day.substr(5, 2) + "/" + day.substr(0, 4)
                                      : day;
        return messageReply(409, "Ce billet est pour un autre voyage : départ le " + shown + " à " +
                                     time.substr(0, 5) + ".");
    }
    if (boarded) return messageReply(409, "Ce passager est déjà à bord : son billet a déjà été scanné.");
    // The last condition keeps the first boarding's time and clerk: a row that already has them is
    // left unchanged.
    db.prepare("UPDATE tickets SET embarque_le = ?, embarque_par = ? WHERE id = ? "
               "AND embarque_le IS NULL")
        .with(isoUtc(store.now()), caller.userId, *id)
        .run();
    return ticketReply(store, db, *id, "Passager à bord.");
}

} // namespace ovra::server
