#include "import.hpp"

#include <map>
#include <stdexcept>

#include "validate.hpp"

namespace ovra::server {

namespace {

using nlohmann::json;

[[noreturn]] void bad(const std::string &where, const std::string &what) {
    throw std::runtime_error(where + ": " + what);
}

std::string needText(const json &o, const char *key, const std::string &where) {
    if (!o.is_object() || !o.contains(key) || !o[key].is_string() ||
        o[key].get<std::string>().empty())
        bad(where, std::string("\"") + key + "\" must be a non-empty text");
    auto s = o[key].get<std::string>();
    if (!validUtf8(s)) bad(where, std::string("\"") + key + "\" is not valid UTF-8");
    return s;
}

std::optional<std::string> optText(const json &o, const char *key, const std::string &where) {
    if (!o.contains(key) || o[key].is_null()) return std::nullopt;
    if (!o[key].is_string()) bad(where, std::string("\"") + key + "\" must be a text");
    return o[key].get<std::string>();
}

std::int64_t optInt(const json &o, const char *key, std::int64_t fallback,
                    const std::string &where) {
    if (!o.contains(key) || o[key].is_null()) return fallback;
    if (!o[key].is_number_integer())
        bad(where, std::string("\"") + key + "\" must be a whole number");
    return o[key].get<std::int64_t>();
}

const json &list(const json &o, const char *key) {
    static const json empty = json::array();
    if (!o.contains(key)) return empty;
    if (!o[key].is_array()) bad("company", std::string("\"") + key + "\" must be a list");
    return o[key];
}

} // namespace

std::int64_t importCompany(Store &store, const json &doc) {
    if (!doc.is_object() || !doc.contains("company") || !doc["company"].is_object())
        bad("file", "a \"company\" object is required");
    const json &c = doc["company"];
    auto db = store.db();
    StoreWrite tx(store, *db);

    db->prepare("INSERT INTO societes(name, description, address, telephone, email, logo, cachet, "
                "note_colis, "
                "note_voyageur, is_activated) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
        .with(needText(c, "name", "company"), optText(c, "description", "company"),
              optText(c, "address", "company"), optText(c, "telephone", "company"),
              optText(c, "email", "company"), optText(c, "logo", "company"),
              optText(c, "cachet", "company"), optText(c, "note_colis", "company"),
              optText(c, "note_voyageur", "company"), optInt(c, "is_activated", 1, "company"))
        .run();
    std::int64_t societeId = db->lastInsertId();

    std::map<std::string, std::int64_t> agencies;
    int i = 0;
    for (auto &a : list(doc, "agencies")) {
        std::string where = "agencies[" + std::to_string(i++) + "]";
        std::string name = needText(a, "name", where);
        std::string city = needText(a, "city", where);
        if (agencies.count(name)) bad(where, "agency \"" + name + "\" is listed twice");
        db->prepare("INSERT INTO agences(societe_id, name, city, address, telephone, city_id) "
                    "VALUES (?, ?, ?, ?, ?, ?)")
            .with(societeId, name, city, optText(a, "address", where),
                  optText(a, "telephone", where), cityId(*db, city))
            .run();
        agencies[name] = db->lastInsertId();
    }

    i = 0;
    for (auto &u : list(doc, "users")) {
        std::string where = "users[" + std::to_string(i++) + "]";
        std::string agency = needText(u, "agency", where);
        if (!agencies.count(agency)) bad(where, "unknown agency \"" + agency + "\"");
        std::string role = needText(u, "role", where), service = needText(u, "service", where);
        if (role != "admin" && role != "manager" && role != "agent")
            bad(where, "role must be admin, manager or agent");
        if (service != "colis" && service != "voyage" && service != "tous")
            bad(where, "service must be colis, voyage or tous");
        std::string username = needText(u, "username", where);
        auto &taken = db->prepare("SELECT 1 FROM users WHERE username = ?");
        taken.with(username);
        bool exists = taken.step();
        taken.reset();
        if (exists) bad(where, "user \"" + username + "\" already exists");
        db->prepare("INSERT INTO users(username, email, telephone, name, role, service, job_title, "
                    "agence_id) "
                    "VALUES (?, ?, ?, ?, ?, ?, ?, ?)")
            .with(username, optText(u, "email", where), optText(u, "telephone", where),
                  optText(u, "name", where), role, service, optText(u, "job_title", where),
                  agencies[agency])
            .run();
    }

    i = 0;
    for (auto &b : list(doc, "buses")) {
        std::string where = "buses[" + std::to_string(i++) + "]";
        std::int64_t capacity = optInt(b, "capacity", 0, where);
        if (capacity < 1 || capacity > 99) bad(where, "\"capacity\" must be between 1 and 99");
        db->prepare("INSERT INTO buses(societe_id, registration_no, model, bus_number, "
                    "plate_number, capacity, "
                    "is_active) VALUES (?, ?, ?, ?, ?, ?, ?)")
            .with(societeId, needText(b, "registration_no", where), optText(b, "model", where),
                  optText(b, "bus_number", where), optText(b, "plate_number", where), capacity,
                  optInt(b, "is_active", 1, where))
            .run();
    }

    i = 0;
    for (auto &r : list(doc, "routes")) {
        std::string where = "routes[" + std::to_string(i++) + "]";
        std::string from = needText(r, "from", where), to = needText(r, "to", where);
        if (from == to) bad(where, "\"from\" and \"to\" must differ");
        std::int64_t fromId = cityId(*db, from), toId = cityId(*db, to);
        db->prepare("INSERT INTO routes(societe_id, name, description, depart_city_id, "
                    "destination_city_id) "
                    "VALUES (?, ?, ?, ?, ?)")
            .with(societeId, needText(r, "name", where), optText(r, "description", where), fromId,
                  toId)
            .run();
        std::int64_t routeId = db->lastInsertId();
        // Boarding points: the departure city, then the listed stops; the
        // destination city is offered after them by the application.
        std::vector<std::string> stops{from};
        if (r.contains("stops")) {
            if (!r["stops"].is_array()) bad(where, "\"stops\" must be a list of city names");
            for (auto &s : r["stops"]) {
                if (!s.is_string() || s.get<std::string>().empty())
                    bad(where, "\"stops\" must be a list of city names");
                if (s.get<std::string>() == to || s.get<std::string>() == from)
                    bad(where, "\"stops\" lists the departure or destination city");
                stops.push_back(s.get<std::string>());
            }
        }
        int position = 0;
        for (auto &s : stops) {
            std::int64_t stopId = newPlaceId(*db, "stop");
            db->prepare(
                  "INSERT INTO route_stops(id, route_id, city_id, position) VALUES (?, ?, ?, ?)")
                .with(stopId, routeId, cityId(*db, s), position++)
                .run();
        }
        if (!r.contains("departure_times") || !r["departure_times"].is_array() ||
            r["departure_times"].empty())
            bad(where, "\"departure_times\" must list at least one time");
        for (auto &t : r["departure_times"]) {
            std::string time = t.is_string() ? t.get<std::string>() : "";
            bool ok = time.size() == 5 && time[2] == ':' &&
                      std::isdigit(static_cast<unsigned char>(time[0])) &&
                      std::isdigit(static_cast<unsigned char>(time[1])) &&
                      std::isdigit(static_cast<unsigned char>(time[3])) &&
                      std::isdigit(static_cast<unsigned char>(time[4])) &&
                      time.substr(0, 2) < "24" && time.substr(3, 2) < "60";
            if (!ok) bad(where, "departure times are written HH:MM");
            db->prepare("INSERT INTO schedules(route_id, departure_time) VALUES (?, ?)")
                .with(routeId, time)
                .run();
        }
    }
    tx.commit();
    return societeId;
}

} // namespace ovra::server
