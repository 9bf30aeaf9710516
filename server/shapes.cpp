/*
 * Builds the JSON text of the server's records from SQLite rows, either singly through Shapes or
 * as long lists written page by page through ListParts. Shared reference records (companies,
 * cities, agencies, buses, schedules, routes, trips, stops) are looked up in the Shapes object,
 * then in a versioned ShapeCache, then in the database, and larger records embed the text of
 * smaller ones. Parcels, tickets, clients and users are read afresh for each call. A list opens
 * its JSON on the first call of next(), remembers its position between transactions and closes the
 * JSON with the last page; listValidator gives the tag that tells whether such a reply has
 * changed.
 */
#include "shapes.hpp"

#include "schema.hpp"
#include "security.hpp"

#include <algorithm>
#include <atomic>
#include <unordered_set>
#include <vector>

#include "clock.hpp"
#include "store.hpp"

namespace ovra::server {

namespace {
// Stands for a record that was not found: it is embedded where the object would be, so the
// surrounding JSON stays valid.
const std::string kNull = "null";

// c is the position of the client's id in the row, which lets one writer serve several queries: 0
// on clients itself, 10 in a ticket row, 12 and 17 for the two clients of a parcel row. The five
// columns must be consecutive and in this order.
void writeClient(JsonOut &j, Statement &st, int c) {
    // columns: id, name, city, address, telephone
    j.beginObject();
    j.field("id", st.i64(c));
    j.field("name", st.view(c + 1));
    j.field("city", st.view(c + 2));
    j.field("address", st.view(c + 3));
    j.field("telephone", st.view(c + 4));
    j.endObject();
}

// Reads by position, so kDepartColumns and the joined query in ColisParts::page must both select
// these columns in this same order.
void writeDepart(JsonOut &j, Statement &st) {
    // columns: id, colis_id, user_id, trip_id, numero, quantite_envoyee, send_date
    j.beginObject();
    j.field("id", st.i64(0));
    j.field("colis_id", st.i64(1));
    j.field("user_id", st.optI64(2));
    j.field("trip_id", st.i64(3));
    j.field("numero", st.i64(4));
    j.field("quantite_envoyee", st.i64(5));
    j.field("send_date", st.view(6));
    j.endObject();
}

// Bound by position to two queries, kActionColumns and the joined one in TicketParts::page. A
// column added to one must be added to the other at the same place.
void writeAction(JsonOut &j, Statement &st) {
    // columns: id, agency_id, ticket_id, action_type, reason, related_ticket_id, created_at
    j.beginObject();
    j.field("id", st.i64(0));
    j.field("agency_id", st.optI64(1));
    j.field("ticket_id", st.i64(2));
    j.field("action_type", st.optText(3));
    j.field("reason", st.optText(4));
    j.field("related_ticket_id", st.optI64(5));
    j.field("created_at", localTime(st.optText(6)));
    j.endObject();
}

// writeColisHead reads this row by position: 0 to 11 the parcel, 12 to 16 the sender, 17 to 21 the
// recipient, 22 to 27 the remaining parcel columns. New columns belong at the end, or the numbers
// there shift. The inner joins leave out a parcel whose sender or recipient row is missing. The
// trailing space lets callers append their WHERE clause.
const char *kColisColumns = "SELECT c.id, c.nature, c.contenu, c.nombre, c.envoye, c.valeur, "
                            "c.tarif, c.statut, c.created_at, "
                            "c.reference, c.agence_depart_id, c.agence_destination_id, "
                            "e.id, e.name, e.city, e.address, e.telephone, "
                            "d.id, d.name, d.city, d.address, d.telephone, "
                            "c.trip_id, c.recu, c.arrive_le, c.remis_a, c.remis_le, "
                            "c.motif_annulation "
                            "FROM colis c JOIN clients e ON e.id = c.expediteur_id JOIN clients d "
                            "ON d.id = c.destinataire_id ";

const char *kDepartColumns = "SELECT id, colis_id, user_id, trip_id, numero, quantite_envoyee, "
                             "send_date FROM colis_departs ";

// A passenger name on the ticket takes the place of the customer's own name, while the id, city,
// address and telephone stay the customer's. readTicket depends on these positions, with the
// client at 10 to 14 and the boarding time at 15.
const char *kTicketColumns =
    "SELECT t.id, t.agency_id, t.seat_number, t.price, t.previous_ticket_id, t.statut, "
    "t.created_at, t.trip_id, t.from_stop_id, t.to_stop_id, "
    "c.id, COALESCE(t.passenger_name, c.name), c.city, c.address, c.telephone, t.embarque_le "
    "FROM tickets t JOIN clients c ON c.id = t.customer_id ";

const char *kActionColumns = "SELECT id, agency_id, ticket_id, action_type, reason, "
                             "related_ticket_id, created_at FROM ticket_actions ";
} // namespace

// Compares for difference, not for age: a reader on an older snapshot also empties the cache and
// makes it its own. With the cache at 7, sync(6) clears everything and sets 6; readers still at 7
// then miss and their put() calls are dropped until the next sync. Entries of two versions are
// therefore never mixed.
void ShapeCache::sync(std::int64_t version) {
    std::lock_guard lock(mutex_);
    if (version == version_) return;
    for (auto &m : maps_)
        m.clear();
    version_ = version;
}

// Returns a copy, because another thread may clear the maps as soon as the lock is released. A
// reader whose version differs from the cache's gets a miss, even when the id is present.
std::optional<std::string> ShapeCache::find(Kind kind, std::int64_t id, std::int64_t version) {
    std::lock_guard lock(mutex_);
    if (version != version_) return std::nullopt;
    auto it = maps_[kind].find(id);
    if (it == maps_[kind].end()) return std::nullopt;
    return it->second;
}

void ShapeCache::put(Kind kind, std::int64_t id, std::int64_t version, const std::string &json) {
    std::lock_guard lock(mutex_);
    // Written under an older version: it may describe what has changed since.
    if (version == version_) maps_[kind][id] = json;
}

// Reads the version before any record, since every later find() and put() of this object is
// stamped with it. When the meta row is absent version_ keeps its initial value.
Shapes::Shapes(Db &db, ShapeCache &shared) : db_(db), shared_(&shared) {
    auto &st = db_.prepare("SELECT value FROM meta WHERE key = 'shared_version'");
    if (st.step()) version_ = st.i64(0);
    st.reset();
    shared_->sync(version_);
}

// The pattern of all the cached records below: this object's own map first, then the shared cache,
// then the database. A shared hit is stored in the own map too, so the returned reference points
// to an entry of this object and not to one that another thread could clear.
const std::string &Shapes::societe(std::int64_t id) {
    if (auto it = societes_.find(id); it != societes_.end()) return it->second;
    if (shared_) {
        if (auto hit = shared_->find(ShapeCache::Societe, id, version_))
            return societes_[id] = std::move(*hit);
    }
    auto &st = db_.prepare(
        "SELECT id, name, description, address, telephone, email, logo, cachet, note_colis, "
        "note_voyageur, is_activated FROM societes WHERE id = ?");
    st.with(id);
    // A missing record is remembered as "null" in this object only. It is not put in the shared
    // cache, so another Shapes object asks the database again.
    if (!st.step()) return societes_[id] = kNull;
    JsonOut j;
    j.beginObject();
    j.field("id", st.i64(0));
    j.field("name", st.optText(1));
    j.field("description", st.optText(2));
    j.field("address", st.optText(3));
    j.field("telephone", st.optText(4));
    j.field("email", st.optText(5));
    j.field("logo", st.optText(6));
    j.field("cachet", st.optText(7));
    j.field("note_colis", st.optText(8));
    j.field("note_voyageur", st.optText(9));
    j.field("is_activated", st.i64(10));
    j.endObject();
    st.reset();
    // The entry is stored first and the reference taken from it, so the shared cache gets its own
    // copy of the same text that is returned.
    const std::string &written = societes_[id] = j.take();
    if (shared_) shared_->put(ShapeCache::Societe, id, version_, written);
    return written;
}

const std::string &Shapes::city(std::int64_t id) {
    if (auto it = cities_.find(id); it != cities_.end()) return it->second;
    if (shared_) {
        if (auto hit = shared_->find(ShapeCache::City, id, version_))
            return cities_[id] = std::move(*hit);
    }
    auto &st = db_.prepare("SELECT id, name FROM cities WHERE id = ?");
    st.with(id);
    if (!st.step()) return cities_[id] = kNull;
    JsonOut j;
    j.beginObject().field("id", st.i64(0)).field("name", st.optText(1)).endObject();
    st.reset();
    const std::string &written = cities_[id] = j.take();
    if (shared_) shared_->put(ShapeCache::City, id, version_, written);
    return written;
}

// Embeds the whole text of the company and of the city, so a change to either makes this text
// stale too. The shared version has to move for those tables as well, not only for agences.
const std::string &Shapes::agence(std::int64_t id) {
    if (auto it = agences_.find(id); it != agences_.end()) return it->second;
    if (shared_) {
        if (auto hit = shared_->find(ShapeCache::Agence, id, version_))
            return agences_[id] = std::move(*hit);
    }
    auto &st = db_.prepare(
        "SELECT id, societe_id, name, city, address, telephone, city_id FROM agences WHERE id = ?");
    st.with(id);
    if (!st.step()) return agences_[id] = kNull;
    // Both ids are copied out while the row is current: the columns cannot be read after the
    // reset, and the nested calls that need them come after it.
    std::int64_t societeId = st.i64(1);
    auto cityId = st.optI64(6);
    JsonOut j;
    j.beginObject();
    j.field("id", st.i64(0));
    j.field("societe_id", societeId);
    j.field("name", st.optText(2));
    j.field("city", st.optText(3));
    j.field("address", st.optText(4));
    j.field("telephone", st.optText(5));
    st.reset();
    j.key("societe").raw(societe(societeId));
    // An agency without a city_id gets null here, as does one whose city row does not exist; the
    // free-text city field above is independent of it.
    j.key("citie").raw(cityId ? city(*cityId) : kNull);
    j.endObject();
    const std::string &written = agences_[id] = j.take();
    if (shared_) shared_->put(ShapeCache::Agence, id, version_, written);
    return written;
}

const std::string &Shapes::bus(std::int64_t id) {
    if (auto it = buses_.find(id); it != buses_.end()) return it->second;
    if (shared_) {
        if (auto hit = shared_->find(ShapeCache::Bus, id, version_))
            return buses_[id] = std::move(*hit);
    }
    auto &st = db_.prepare("SELECT id, registration_no, model, bus_number, plate_number, capacity, "
                           "is_active FROM buses WHERE id = ?");
    st.with(id);
    if (!st.step()) return buses_[id] = kNull;
    JsonOut j;
    j.beginObject();
    j.field("id", st.i64(0));
    j.field("registration_no", st.optText(1));
    j.field("model", st.optText(2));
    j.field("bus_number", st.optText(3));
    j.field("plate_number", st.optText(4));
    j.field("capacity", st.i64(5));
    j.field("is_active", st.i64(6));
    j.endObject();
    st.reset();
    const std::string &written = buses_[id] = j.take();
    if (shared_) shared_->put(ShapeCache::Bus, id, version_, written);
    return written;
}

const std::string &Shapes::schedule(std::int64_t id) {
    if (auto it = schedules_.find(id); it != schedules_.end()) return it->second;
    if (shared_) {
        if (auto hit = shared_->find(ShapeCache::Schedule, id, version_))
            return schedules_[id] = std::move(*hit);
    }
    auto &st = db_.prepare("SELECT id, departure_time, is_active FROM schedules WHERE id = ?");
    st.with(id);
    if (!st.step()) return schedules_[id] = kNull;
    JsonOut j;
    j.beginObject();
    j.field("id", st.i64(0));
    j.field("departure_time", st.optText(1));
    j.field("is_active", st.i64(2));
    j.endObject();
    st.reset();
    const std::string &written = schedules_[id] = j.take();
    if (shared_) shared_->put(ShapeCache::Schedule, id, version_, written);
    return written;
}

// Assembles a route from three queries and the nested city and schedule texts. Each list of ids is
// read to its end before the nested records are fetched, so no loop over rows is open while other
// statements run.
const std::string &Shapes::route(std::int64_t id) {
    if (auto it = routes_.find(id); it != routes_.end()) return it->second;
    if (shared_) {
        if (auto hit = shared_->find(ShapeCache::Route, id, version_))
            return routes_[id] = std::move(*hit);
    }
    auto &st = db_.prepare("SELECT id, name, description, depart_city_id, destination_city_id FROM "
                           "routes WHERE id = ?");
    st.with(id);
    if (!st.step()) return routes_[id] = kNull;
    JsonOut j;
    j.beginObject();
    j.field("id", st.i64(0));
    j.field("name", st.optText(1));
    j.field("description", st.optText(2));
    std::int64_t from = st.i64(3), to = st.i64(4);
    st.reset();
    j.key("depart").raw(city(from));
    j.key("destination").raw(city(to));

    std::vector<std::pair<std::int64_t, std::int64_t>> stops;
    // The id breaks ties between stops of equal position, which keeps the order of the array the
    // same from one build to the next.
    auto &s =
        db_.prepare("SELECT id, city_id FROM route_stops WHERE route_id = ? ORDER BY position, id");
    s.with(id);
    while (s.step())
        stops.emplace_back(s.i64(0), s.i64(1));
    j.key("arrets").beginArray();
    // The id written is that of the stop, not of the city: tickets refer to stops, and stop()
    // resolves the same number.
    for (auto &[stopId, cityId] : stops) {
        j.beginObject().field("id", stopId);
        j.key("ville").raw(city(cityId));
        j.endObject();
    }
    j.endArray();

    std::vector<std::int64_t> schedules;
    auto &h =
        db_.prepare("SELECT id FROM schedules WHERE route_id = ? ORDER BY departure_time, id");
    h.with(id);
    while (h.step())
        schedules.push_back(h.i64(0));
    j.key("horaires").beginArray();
    for (auto sid : schedules)
        j.raw(schedule(sid));
    j.endArray();
    j.endObject();
    const std::string &written = routes_[id] = j.take();
    if (shared_) shared_->put(ShapeCache::Route, id, version_, written);
    return written;
}

// The inner join on schedules means that a trip whose schedule row is missing is answered as null
// as a whole. The departure time comes from that schedule, so it follows later changes to it,
// while the day is the trip's own.
const std::string &Shapes::trip(std::int64_t id) {
    if (auto it = trips_.find(id); it != trips_.end()) return it->second;
    if (shared_) {
        if (auto hit = shared_->find(ShapeCache::Trip, id, version_))
            return trips_[id] = std::move(*hit);
    }
    auto &st = db_.prepare(
        "SELECT t.id, t.driver, t.convoyor, t.departure_day, s.departure_time, t.statut, "
        "t.created_at, t.bus_id, t.route_id, t.schedule_id "
        "FROM trips t JOIN schedules s ON s.id = t.schedule_id WHERE t.id = ?");
    st.with(id);
    if (!st.step()) return trips_[id] = kNull;
    JsonOut j;
    j.beginObject();
    j.field("id", st.i64(0));
    j.field("driver", st.optText(1));
    j.field("convoyor", st.optText(2));
    j.field("departure_date", frenchDate(st.text(3)));
    j.field("departure_time", st.optText(4));
    j.field("statut", st.optText(5));
    j.field("created_at", localTime(st.optText(6)));
    // Taken before the reset because bus(), route() and schedule() run their own queries. Any of
    // the three that is not found is embedded as null, without making the trip null.
    std::int64_t busId = st.i64(7), routeId = st.i64(8), scheduleId = st.i64(9);
    st.reset();
    j.key("bus").raw(bus(busId));
    j.key("route").raw(route(routeId));
    j.key("schedule").raw(schedule(scheduleId));
    j.endObject();
    const std::string &written = trips_[id] = j.take();
    if (shared_) shared_->put(ShapeCache::Trip, id, version_, written);
    return written;
}

// placeId may name a route stop or a city. It is looked up in route_stops first and counts as a
// city id only when no stop has it, so a stop wins where both tables hold the number. If stop 7
// lies in city 3, stop(7) writes id 7 with the text of city 3; if no stop 7 exists, it writes id 7
// with the text of city 7.
const std::string &Shapes::stop(std::int64_t placeId) {
    if (auto it = stops_.find(placeId); it != stops_.end()) return it->second;
    if (shared_) {
        if (auto hit = shared_->find(ShapeCache::Stop, placeId, version_))
            return stops_[placeId] = std::move(*hit);
    }
    std::int64_t cityId = placeId;
    auto &st = db_.prepare("SELECT city_id FROM route_stops WHERE id = ?");
    st.with(placeId);
    if (st.step()) cityId = st.i64(0);
    st.reset();
    const std::string &ville = city(cityId);
    // city() returns an entry of its own map even for an unknown city, so it is the comparison of
    // the text that recognises the miss; the result is then null rather than an object with a null
    // city.
    if (&ville == &kNull || ville == kNull) return stops_[placeId] = kNull;
    JsonOut j;
    j.beginObject().field("id", placeId);
    j.key("ville").raw(ville);
    j.endObject();
    const std::string &written = stops_[placeId] = j.take();
    if (shared_) shared_->put(ShapeCache::Stop, placeId, version_, written);
    return written;
}

std::string Shapes::client(std::int64_t id) {
    auto &st = db_.prepare("SELECT id, name, city, address, telephone FROM clients WHERE id = ?");
    st.with(id);
    if (!st.step()) return kNull;
    JsonOut j;
    writeClient(j, st, 0);
    st.reset();
    return j.take();
}

// The joins need both the agency and its company, so a user lacking either is answered as null.
// Nothing is cached here: only the embedded agency comes from the cached records.
std::string Shapes::user(std::int64_t id) {
    auto &st = db_.prepare(
        "SELECT u.id, u.username, u.email, u.telephone, u.name, u.role, u.service, u.job_title, "
        "u.fcmtoken, u.agence_id, s.time_zone FROM users u JOIN agences a ON a.id = u.agence_id "
        "JOIN societes s ON s.id = a.societe_id WHERE u.id = ?");
    st.with(id);
    if (!st.step()) return kNull;
    JsonOut j;
    j.beginObject();
    j.field("id", st.i64(0));
    j.field("username", st.optText(1));
    j.field("email", st.optText(2));
    j.field("telephone", st.optText(3));
    j.field("name", st.optText(4));
    j.field("role", st.optText(5));
    j.field("service", st.optText(6));
    j.field("job_title", st.optText(7));
    j.field("fcmtoken", st.optText(8));
    std::int64_t agenceId = st.i64(9);
    // The company's clock, by which the application tells which day it is.
    const Zone zone = companyZone(st.optText(10));
    st.reset();
    j.key("agence").raw(agence(agenceId));
    j.field("fuseau_horaire", zoneName(zone));
    j.endObject();
    return j.take();
}

// Gives "[]" both for a parcel without dispatches and for an unknown parcel id; colis() decides
// which of the two it is.
std::string Shapes::envoies(std::int64_t colisId) {
    JsonOut j;
    j.beginArray();
    auto &st = db_.prepare(std::string(kDepartColumns) + "WHERE colis_id = ? ORDER BY numero");
    st.with(colisId);
    while (st.step())
        writeDepart(j, st);
    j.endArray();
    return j.take();
}

namespace {
// Writes one parcel row of kColisColumns up to its last member, the dispatch
// list, whose value the caller writes before closing the object. A parcel
// arrived before waitingSince (a time as arrive_le holds it) waits too long.
template <typename AgenceFn>
void writeColisHead(JsonOut &j, Statement &st, AgenceFn &&agence, std::string_view waitingSince) {
    j.beginObject();
    j.field("id", st.i64(0));
    j.field("nature", st.view(1));
    j.field("contenu", st.view(2));
    j.field("nombre", st.i64(3));
    j.field("envoye", st.i64(4));
    j.key("valeur").amount(st.real(5));
    j.key("tarif").amount(st.real(6));
    j.field("statut", st.view(7));
    j.field("created_at", localTime(st.view(8)));
    j.field("reference", st.view(9));
    j.key("expediteur");
    writeClient(j, st, 12);
    j.key("destinataire");
    writeClient(j, st, 17);
    j.key("agence_depart").raw(agence(st.i64(10)));
    j.key("agence_destination").raw(agence(st.i64(11)));
    auto sent = st.i64(4);
    auto received = st.optI64(23);
    auto arrived = st.view(24);
    j.field("recu", received);
    // The shortfall, never negative: 10 sent and 8 received give 2, while 12 received, or nothing
    // recorded yet, gives 0.
    j.field("ecart", received && *received < sent ? sent - *received : 0);
    j.field("arrive_le", localTime(arrived));
    j.field("remis_a", st.view(25));
    j.field("remis_le", localTime(st.view(26)));
    j.field("motif_annulation", st.view(27));
    // Times are compared as text, which works because both sides have the same format, with the
    // larger units first. The status must still be "arrived", so a parcel handed over stops
    // waiting, and one without an arrival time never waits. The comparison uses the stored time,
    // not the localised one written above.
    j.key("en_attente").boolean(st.view(7) == "arrived" && arrived && *arrived < waitingSince);
    j.field("trip_id", st.optI64(22));
    j.key("envoies");
}

// The same with the dispatch list given written.
template <typename AgenceFn>
void writeColis(JsonOut &j, Statement &st, AgenceFn &&agence, std::string_view waitingSince,
                std::string_view envoies) {
    writeColisHead(j, st, agence, waitingSince);
    j.raw(envoies).endObject();
}
} // namespace

namespace {
// Zero means that no override is set. It is atomic because it is shared by the whole process and
// may be set while replies are being written.
std::atomic<std::int64_t> g_waitingDays{0};
}

// A positive value applies to every company; nullopt, like zero or a negative number, returns to
// the number of days each company has set.
void setWaitingDays(std::optional<std::int64_t> days) { g_waitingDays = days.value_or(0); }

// Gives the time before which an arrival counts as waiting too long. The override comes first,
// then the company's own setting, then 15 days if the company is not found: 15 * 24 * 3600 is
// 1,296,000 seconds before now.
std::string waitingSince(Db &db, std::int64_t societeId, std::int64_t now) {
    if (const std::int64_t days = g_waitingDays.load(); days > 0)
        return sqlTime(now - days * 24 * 3600);
    auto &st = db.prepare("SELECT colis_jours_retrait FROM societes WHERE id = ?");
    st.with(societeId);
    std::int64_t days = st.step() ? st.i64(0) : 15;
    st.reset();
    return sqlTime(now - days * 24 * 3600);
}

std::string Shapes::colis(std::int64_t id, std::int64_t now) {
    std::string sent = envoies(id);
    // Sub-records are read before the parcel row so that no two statements interleave.
    auto &head = db_.prepare(
        "SELECT agence_depart_id, agence_destination_id, societe_id FROM colis WHERE id = ?");
    head.with(id);
    if (!head.step()) return kNull;
    // These two calls are made for their effect: they fill agences_, which the lambda below reads
    // directly. Without them agences_[a] would insert an empty string and the parcel's JSON would
    // be broken.
    agence(head.i64(0));
    agence(head.i64(1));
    std::int64_t societeId = head.i64(2);
    head.reset();
    std::string since = waitingSince(db_, societeId, now);
    auto &st = db_.prepare(std::string(kColisColumns) + "WHERE c.id = ?");
    st.with(id);
    if (!st.step()) return kNull;
    JsonOut j;
    writeColis(
        j, st, [this](std::int64_t a) -> const std::string & { return agences_[a]; }, since,
        sent);
    st.reset();
    return j.take();
}

std::string Shapes::actions(std::int64_t ticketId) {
    JsonOut j;
    j.beginArray();
    auto &st = db_.prepare(std::string(kActionColumns) + "WHERE ticket_id = ? ORDER BY id");
    st.with(ticketId);
    while (st.step())
        writeAction(j, st);
    j.endArray();
    return j.take();
}

namespace {
// A ticket row copied out of its statement, so that the statement can be reset or other queries
// run before the ticket is written. The customer is held as finished JSON.
struct TicketRow {
    std::int64_t id;
    std::optional<std::int64_t> agencyId;
    std::string seat;
    double price;
    std::optional<std::int64_t> previous;
    std::optional<std::string> statut, createdAt, boardedAt;
    std::int64_t tripId, fromStop, toStop;
    std::string customer;
};

TicketRow readTicket(Statement &st) {
    TicketRow r;
    r.id = st.i64(0);
    r.agencyId = st.optI64(1);
    r.seat = st.text(2);
    r.price = st.real(3);
    r.previous = st.optI64(4);
    r.statut = st.optText(5);
    r.createdAt = st.optText(6);
    r.tripId = st.i64(7);
    r.fromStop = st.i64(8);
    r.toStop = st.i64(9);
    JsonOut c;
    writeClient(c, st, 10);
    r.customer = c.take();
    r.boardedAt = st.optText(15);
    return r;
}

// Writes a ticket up to its last member, the action list, whose value the
// caller writes before closing the object.
void writeTicketHead(JsonOut &j, const TicketRow &r, Shapes &shapes) {
    j.beginObject();
    j.field("id", r.id);
    j.field("agency_id", r.agencyId);
    j.field("seat_number", r.seat);
    j.key("price").amount(r.price);
    j.field("previous_ticket_id", r.previous);
    j.field("statut", r.statut);
    j.field("created_at", localTime(r.createdAt));
    j.key("customer").raw(r.customer);
    j.key("trip").raw(shapes.trip(r.tripId));
    j.key("from_stop").raw(shapes.stop(r.fromStop));
    j.key("to_stop").raw(shapes.stop(r.toStop));
    j.field("embarque_le", localTime(r.boardedAt));
    // The code is computed from the key and the ticket id at each writing and is not read from the
    // row. Without a key the member is still present, as null.
    if (const std::string *key = shapes.ticketKey()) j.field("code_billet", ticketCode(*key, r.id));
    else j.key("code_billet").null();
    j.key("ticket_actions");
}

void writeTicket(JsonOut &j, const TicketRow &r, Shapes &shapes, std::string_view actions) {
    writeTicketHead(j, r, shapes);
    j.raw(actions).endObject();
}
} // namespace

// The row is copied and its statement reset before the actions, trip and stops are queried.
std::string Shapes::ticket(std::int64_t id) {
    auto &st = db_.prepare(std::string(kTicketColumns) + "WHERE t.id = ?");
    st.with(id);
    if (!st.step()) return kNull;
    TicketRow r = readTicket(st);
    st.reset();
    std::string acts = actions(id);
    JsonOut j;
    writeTicket(j, r, *this, acts);
    return j.take();
}

// Collects the ids first, then writes each trip through trip(), which runs several queries of its
// own. The final t.id makes the order complete for trips of the same day and time.
std::string Shapes::tripsOfSociete(std::int64_t societeId) {
    std::vector<std::int64_t> ids;
    auto &st = db_.prepare(
        "SELECT t.id FROM trips t JOIN schedules s ON s.id = t.schedule_id "
        "WHERE t.societe_id = ? ORDER BY t.departure_day DESC, s.departure_time DESC, t.id DESC");
    st.with(societeId);
    while (st.step())
        ids.push_back(st.i64(0));
    JsonOut j;
    j.beginObject().key("trips").beginArray();
    for (auto id : ids)
        j.raw(trip(id));
    j.endArray().endObject();
    return j.take();
}

// Appends one page to out and returns whether another call is needed. The last page also returns
// false, so the caller must use what was appended before looking at the result; later calls append
// nothing. A list without rows comes out in one call as the opening text followed by "]}".
bool ListParts::next(std::string &out) {
    if (done_) return false;
    if (!started_) {
        out += "{\"";
        out += member_;
        out += "\":[";
        started_ = true;
    }
    bool more = false;
    {
        // The connection and the read transaction last for one page only, so a slow reader of the
        // list does not hold them between pages. Rows within a page agree with each other, but
        // writes made between two pages can show in the later one.
        auto db = store_.db();
        ReadTx tx(*db);
        // Set again for each page, before any time in it is written, so the list keeps the zone it
        // was created with whatever was set in between.
        setReplyZone(zone_);
        more = page(*db, out);
    }
    if (!more) {
        out += "]}";
        done_ = true;
    }
    return more;
}

// any_ lasts across pages, so the first element of a later page still gets its comma.
void ListParts::separate(std::string &out) {
    if (any_) out += ',';
    any_ = true;
}

namespace {

using Written = std::unordered_map<std::int64_t, std::string>;

// Elements written up to their last member, a list of sub-rows (dispatches,
// actions) read once the page's rows are known, for the page's id range only.
struct OpenPage {
    std::string text;
    // Elements lie end to end in text, so each begins where the one before it ends. low() and
    // high() read the last and first entry and must not be called on an empty page.
    std::vector<std::pair<std::int64_t, size_t>> ends; // element id, end of its text
    // Pages run newest first.
    std::int64_t low() const { return ends.back().first; }
    std::int64_t high() const { return ends.front().first; }
    // The page's text is lent to the writer by swapping buffers, so elements are appended in place
    // without copying what is already there. The element is left open after its last key; its
    // closing brace comes from splice().
    template <typename Write> void add(std::int64_t id, Write write) {
        JsonOut j;
        std::swap(j.buffer(), text);
        write(j);
        std::swap(j.buffer(), text);
        ends.emplace_back(id, text.size());
    }
};

// Sub-rows ordered by their owner (column ownerCol), as one written array per owner.
template <typename Write> Written grouped(Statement &st, int ownerCol, Write write) {
    Written out;
    JsonOut j;
    std::int64_t owner = 0;
    bool open = false;
    while (st.step()) {
        if (!open || st.i64(ownerCol) != owner) {
            if (open) {
                j.endArray();
                out[owner] = j.take();
                j = JsonOut();
            }
            owner = st.i64(ownerCol);
            j.beginArray();
            open = true;
        }
        write(j, st);
    }
    st.reset();
    // The loop closes an array only when the next owner appears, so the last one is closed here.
    if (open) {
        j.endArray();
        out[owner] = j.take();
    }
    return out;
}

// Lists by id, newest first, each element closed by a list of sub-rows.
class NewestFirstParts : public ListParts {
protected:
    using ListParts::ListParts;

    // The rows of the next page: `where` (its parameters bound to `scope`) with
    // " AND x.id < ?" added past the first page.
    template <typename... Scope>
    Statement &rows(Db &db, const std::string &where, const char *alias, const Scope &...scope) {
        auto &st = db.prepare(where + (last_ ? std::string(" AND ") + alias + ".id < ?" : "") +
                              " ORDER BY " + alias + ".id DESC");
        st.with(scope...);
        if (last_) st.bind(static_cast<int>(sizeof...(Scope)) + 1, *last_);
        return st;
    }
    // Adds the rows of st to the page until the budget is reached; true when
    // rows are left for another page.
    template <typename Add> bool fill(Statement &st, OpenPage &page, Add add) {
        bool more = false;
        while (st.step()) {
            if (page.text.size() >= budget_) {
                more = true;
                break;
            }
            add();
        }
        st.reset();
        return more;
    }
    // Closes the page's elements with their sub-lists into out.
    void splice(std::string &out, const OpenPage &page, const Written &subs) {
        size_t from = 0;
        for (auto &[id, end] : page.ends) {
            separate(out);
            out.append(page.text, from, end - from);
            auto it = subs.find(id);
            out += it == subs.end() ? std::string_view("[]") : std::string_view(it->second);
            out += '}';
            from = end;
        }
        last_ = page.low();
    }

    std::optional<std::int64_t> last_;
};

class ColisParts final : public NewestFirstParts {
public:
    enum class Scope { Departures, Arrivals };
    ColisParts(Store &store, std::int64_t agenceId, Scope scope, size_t budget)
        : NewestFirstParts(store, "colis", budget), agenceId_(agenceId),
          arrivals_(scope == Scope::Arrivals),
          // Recent handovers stay listed for the agency's day figures. The bound is a
          // parameter so that the walk on colis_destination only compares the column.
          where_(arrivals_ ? "WHERE c.agence_destination_id = ? AND (c.statut IN "
                             "('sent', 'partially_sent', 'in_transit', 'arrived') OR "
                             "(c.statut = 'delivered' AND c.remis_le >= ?))"
                           : "WHERE c.agence_depart_id = ?") {}

private:
    // Parcels and dispatches are read by two queries in the same transaction, so the dispatch
    // lists match the parcels written just before them.
    bool page(Db &db, std::string &out) override {
        Shapes shapes(db);
        auto agence = [&shapes](std::int64_t id) -> const std::string & {
            return shapes.agence(id);
        };
        // An empty since_ marks the first page. Both bounds are fixed there and kept, so a long
        // list does not change its limits while the clock moves on.
        if (since_.empty()) {
            auto &s = db.prepare("SELECT societe_id FROM agences WHERE id = ?");
            s.with(agenceId_);
            std::int64_t societeId = s.step() ? s.i64(0) : 0;
            s.reset();
            since_ = waitingSince(db, societeId, store_.now());
            deliveredSince_ = sqlTime(store_.now() - kDeliveredListedDays * 24 * 3600);
        }
        const std::string select = std::string(kColisColumns) + where_;
        auto &st = arrivals_ ? rows(db, select, "c", agenceId_, deliveredSince_)
                             : rows(db, select, "c", agenceId_);
        OpenPage page;
        bool more = fill(st, page, [&] {
            page.add(st.i64(0), [&](JsonOut &j) { writeColisHead(j, st, agence, since_); });
        });
        // Nothing was written, so no rows are left; low() and high() below need at least one
        // element.
        if (page.ends.empty()) return false;
        // Repeats the filter of the parcel query over the page's id range, so dispatches of
        // parcels that lie in the range but are not listed are not read. Sorting by parcel is what
        // grouped() relies on.
        auto &d = db.prepare("SELECT d.id, d.colis_id, d.user_id, d.trip_id, d.numero, "
                             "d.quantite_envoyee, d.send_date FROM colis_departs d "
                             "JOIN colis c ON c.id = d.colis_id " +
                             where_ +
                             " AND d.colis_id BETWEEN ? AND ? ORDER BY d.colis_id, d.numero");
        if (arrivals_) d.with(agenceId_, deliveredSince_, page.low(), page.high());
        else d.with(agenceId_, page.low(), page.high());
        splice(out, page, grouped(d, 1, writeDepart));
        return more;
    }

    std::int64_t agenceId_;
    // Must stay declared before where_: members are initialised in declaration order, and the
    // choice of where_ reads arrivals_.
    bool arrivals_;
    // Appended to both the parcel and the dispatch query, with more AND conditions after it. The
    // parentheses around its OR are needed, or those conditions would bind to the last alternative
    // only.
    std::string where_;
    // Read with the first page: one reply tells the same waiting for every parcel,
    // and lists the same handovers.
    std::string since_;
    std::string deliveredSince_;
};

// The tickets of a company. Unlike the parcel list, it hands the store's cache to Shapes, so the
// texts of trips and stops are reused across pages and replies.
class TicketParts final : public NewestFirstParts {
public:
    TicketParts(Store &store, std::int64_t societeId, size_t budget)
        : NewestFirstParts(store, "tickets", budget), societeId_(societeId) {}

private:
    // Each row is copied by readTicket before writeTicketHead runs, as that may query the trip and
    // the stops while st is still on the row.
    bool page(Db &db, std::string &out) override {
        Shapes shapes(db, store_.shapeCache());
        auto &st =
            rows(db, std::string(kTicketColumns) + "WHERE t.societe_id = ?", "t", societeId_);
        OpenPage page;
        bool more = fill(st, page, [&] {
            TicketRow r = readTicket(st);
            page.add(r.id, [&](JsonOut &j) { writeTicketHead(j, r, shapes); });
        });
        if (page.ends.empty()) return false;
        auto &a = db.prepare("SELECT a.id, a.agency_id, a.ticket_id, a.action_type, a.reason, "
                             "a.related_ticket_id, a.created_at FROM ticket_actions a "
                             "JOIN tickets t ON t.id = a.ticket_id WHERE t.societe_id = ? "
                             "AND a.ticket_id BETWEEN ? AND ? ORDER BY a.ticket_id, a.id");
        a.with(societeId_, page.low(), page.high());
        splice(out, page, grouped(a, 2, writeAction));
        return more;
    }

    std::int64_t societeId_;
};

// Identifiers already written: one bit each up to a bound, a set beyond.
class IdSet {
public:
    // False when id was already there.
    bool insert(std::int64_t id) {
        // Negative ids and those from 16,777,216 upwards go to the set, so a single huge id cannot
        // make the bit table huge.
        if (id < 0 || id >= kDense) return far_.insert(id).second;
        // Id 130 falls in word 2, bit 2. The constant one is 64 bits wide because the shift can
        // reach 63. The table grows half as much again as needed, so rising ids do not resize it
        // at each new word: word 100 makes it 151 words long.
        auto word = static_cast<size_t>(id / 64);
        std::uint64_t bit = std::uint64_t{1} << (id % 64);
        if (word >= bits_.size()) bits_.resize(word + 1 + word / 2);
        if (bits_[word] & bit) return false;
        bits_[word] |= bit;
        return true;
    }

private:
    static constexpr std::int64_t kDense = std::int64_t{1} << 24;
    std::vector<std::uint64_t> bits_;
    std::unordered_set<std::int64_t> far_;
};

// By name (case folded as SQLite's NOCASE does), then id: the position is
// the pair last read. A client renamed past the position after it was
// written comes round again; the ids written keep it from a second element.
class ClientParts final : public ListParts {
public:
    ClientParts(Store &store, std::int64_t societeId, size_t budget)
        : ListParts(store, "clients", budget), societeId_(societeId) {}

private:
    // Clients have no sub-rows, so elements go straight into out and need no OpenPage. The budget
    // is measured from start, since out may already hold the opening of the list or text from the
    // caller.
    bool page(Db &db, std::string &out) override {
        static const std::string select =
            "SELECT id, name, city, address, telephone FROM clients WHERE societe_id = ? ";
        static const std::string order = " ORDER BY name COLLATE NOCASE, id";
        // The comparison must fold case exactly as the ORDER BY does, and have the id as its
        // second part, or clients would be skipped or repeated at the page border. Clients of the
        // same name are told apart by the id.
        auto &st = db.prepare(select + (lastName_ ? "AND (name, id) > (? COLLATE NOCASE, ?)" : "") +
                              order);
        st.bind(1, societeId_);
        if (lastName_) st.bind(2, *lastName_).bind(3, lastId_);
        size_t start = out.size();
        bool more = false;
        while (st.step()) {
            if (out.size() - start >= budget_) {
                more = true;
                break;
            }
            // The position moves before the check for a repeated id, so a client that is passed
            // over is still left behind and the walk goes on.
            lastId_ = st.i64(0);
            lastName_ = st.text(1);
            if (!written_.insert(lastId_)) continue;
            separate(out);
            JsonOut j;
            std::swap(j.buffer(), out);
            writeClient(j, st, 0);
            std::swap(j.buffer(), out);
        }
        st.reset();
        return more;
    }

    std::int64_t societeId_;
    std::optional<std::string> lastName_;
    std::int64_t lastId_ = 0;
    // Kept for the whole list, not for a page, since a repeated client may come many pages later.
    IdSet written_;
};

} // namespace

// Makes a weak entity tag (W/"...") without reading the list itself. All its values are read in
// one transaction, so versions and counts belong to the same state. Arrivals for agency 12 at data
// version 40 and shared version 7, with 2 waiting and 5 handed over, begin W/"a12-40-7-2-5-v,
// followed by the schema version and the zone.
std::string listValidator(Store &store, ListKind kind, std::int64_t scope) {
    auto db = store.db();
    ReadTx tx(*db);
    // Runs a query for a single number and gives 0 when there is no row, so a missing meta entry
    // or agency still yields a tag.
    auto value = [&db](const char *sql, const auto &...args) {
        auto &st = db->prepare(sql);
        if constexpr (sizeof...(args) > 0) st.with(args...);
        const std::int64_t v = st.step() ? st.i64(0) : 0;
        st.reset();
        return v;
    };
    const std::int64_t data = value("SELECT value FROM meta WHERE key = 'data_version'");
    const std::int64_t shared = value("SELECT value FROM meta WHERE key = 'shared_version'");
    std::int64_t waiting = 0, handed = 0;
    if (kind == ListKind::Departures || kind == ListKind::Arrivals) {
        // Without a write, time only adds parcels to those waiting too long and only
        // takes handovers out of the list: their counts tell the reply apart. Counted on
        // the small partial indexes, never along the agency's whole list.
        const std::int64_t societe = value("SELECT societe_id FROM agences WHERE id = ?", scope);
        const std::string since = waitingSince(*db, societe, store.now());
        // The agency column follows the list: origin for departures, destination for arrivals.
        // INDEXED BY makes SQLite refuse the statement when the index is missing or cannot serve
        // it, so the status literal and the index definition have to be changed together.
        waiting = kind == ListKind::Departures
                      ? value("SELECT COUNT(*) FROM colis INDEXED BY colis_waiting WHERE statut = "
                              "'arrived' AND arrive_le < ? AND agence_depart_id = ?",
                              since, scope)
                      : value("SELECT COUNT(*) FROM colis INDEXED BY colis_waiting WHERE statut = "
                              "'arrived' AND arrive_le < ? AND agence_destination_id = ?",
                              since, scope);
        if (kind == ListKind::Arrivals)
            handed = value("SELECT COUNT(*) FROM colis INDEXED BY colis_handed WHERE statut = "
                           "'delivered' AND remis_le >= ? AND agence_destination_id = ?",
                           sqlTime(store.now() - kDeliveredListedDays * 24 * 3600), scope);
    }
    // Indexed by the value of the enum, so the letters must follow the order of ListKind. They
    // keep lists of different kinds with the same scope number apart.
    static const char kinds[] = {'d', 'a', 't', 'c'};
    // The zone too: the same records read on another clock are another reply.
    return "W/\"" + std::string(1, kinds[static_cast<int>(kind)]) + std::to_string(scope) + "-" +
           std::to_string(data) + "-" + std::to_string(shared) + "-" + std::to_string(waiting) + "-" +
           std::to_string(handed) + "-v" + std::to_string(kSchemaVersion) + "-" +
           zoneName(replyZone()) + "\"";
}

// Lists all the parcels sent from the agency, whatever their status.
std::unique_ptr<ListParts> colisListParts(Store &store, std::int64_t agenceId, size_t budget) {
    return std::make_unique<ColisParts>(store, agenceId, ColisParts::Scope::Departures, budget);
}

// Lists the parcels on their way to the agency or waiting there, and those handed over recently.
std::unique_ptr<ListParts> arrivalListParts(Store &store, std::int64_t agenceId, size_t budget) {
    return std::make_unique<ColisParts>(store, agenceId, ColisParts::Scope::Arrivals, budget);
}

std::unique_ptr<ListParts> ticketListParts(Store &store, std::int64_t societeId, size_t budget) {
    return std::make_unique<TicketParts>(store, societeId, budget);
}

std::unique_ptr<ListParts> clientListParts(Store &store, std::int64_t societeId, size_t budget) {
    return std::make_unique<ClientParts>(store, societeId, budget);
}

} // namespace ovra::server
