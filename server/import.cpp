/*
 * Turns one JSON document into the rows of a company with its agencies, users, buses and routes,
 * or throws std::runtime_error at the first member that breaks a rule. The small readers at the
 * top fetch one member, check it and put its place in the error. importCompany calls them section
 * by section inside a single transaction, often as arguments of the inserts. Agencies come before
 * users, because a user names its agency and the map filled by the first loop gives the id. The
 * commit is the last step, so a throw on the way skips it.
 */
#include "import.hpp"

#include <map>
#include <stdexcept>
#include <string_view>

#include "accounts.hpp"
#include "validate.hpp"

namespace ovra::server {

namespace {

using nlohmann::json;

// Messages read as place, colon, fault, such as agencies[0]: "city" is required. It is noreturn
// because callers go on to use the value they have just tested.
[[noreturn]] void bad(const std::string &where, const std::string &what) {
    throw std::runtime_error(where + ": " + what);
}

const char *kindOf(const json &v) {
    if (v.is_null()) return "null";
    if (v.is_boolean()) return "true or false";
    if (v.is_number()) return "a number";
    if (v.is_string()) return "a text";
    if (v.is_array()) return "a list";
    return "an object";
}

constexpr size_t kNameLength = 255;
constexpr size_t kNoteLength = 2000;

// Texts follow the API's rules: trimmed, valid UTF-8, no control characters, capped.
std::string checked(std::string text, const char *key, const std::string &where, size_t maxLength,
                    bool required) {
    // The key picks the check: one containing "telephone" goes to checkTelephone, which is not
    // given maxLength; the others go to checkText with the cap.
    auto fault = std::string_view(key).find("telephone") != std::string_view::npos
                     ? checkTelephone(text, required)
                     : checkText(text, maxLength, required);
    if (fault != TextFault::None)
        bad(where, std::string("\"") + key + "\" " + describeTextFault(fault, maxLength));
    return text;
}

std::string needText(const json &o, const char *key, const std::string &where,
                     size_t maxLength = kNameLength) {
    // The object test comes first because contains() is false on a list or a number too, and the
    // error would then speak of a missing member.
    if (!o.is_object()) bad(where, std::string("must be an object, found ") + kindOf(o));
    if (!o.contains(key)) bad(where, std::string("\"") + key + "\" is required");
    if (!o[key].is_string())
        bad(where, std::string("\"") + key + "\" must be a text, found " + kindOf(o[key]));
    return checked(o[key].get<std::string>(), key, where, maxLength, true);
}

// Absent, null and blank all come back as none; a member of another kind is refused rather than
// ignored.
std::optional<std::string> optText(const json &o, const char *key, const std::string &where,
                                   size_t maxLength = kNameLength) {
    if (!o.contains(key) || o[key].is_null()) return std::nullopt;
    if (!o[key].is_string())
        bad(where, std::string("\"") + key + "\" must be a text, found " + kindOf(o[key]));
    auto text = checked(o[key].get<std::string>(), key, where, maxLength, false);
    if (text.empty()) return std::nullopt;
    return text;
}

std::int64_t optInt(const json &o, const char *key, std::int64_t fallback,
                    const std::string &where) {
    if (!o.contains(key) || o[key].is_null()) return fallback;
    // A number written with a fraction, even 3.0, is held by the JSON library as floating point
    // and is refused here.
    if (!o[key].is_number_integer())
        bad(where, std::string("\"") + key + "\" must be a whole number, found " + kindOf(o[key]));
    return o[key].get<std::int64_t>();
}

std::int64_t optFlag(const json &o, const char *key, const std::string &where) {
    // An absent or null flag counts as 1, so a company or a bus is active unless the document says
    // 0.
    auto v = optInt(o, key, 1, where);
    if (v != 0 && v != 1) bad(where, std::string("\"") + key + "\" must be 0 or 1");
    return v;
}

// An absent section gives an empty list, so its loop does nothing; a null one is refused, unlike
// in the optional readers. The empty list is static because a reference to it is returned.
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
    std::string name = needText(c, "name", "company");
    auto logo = optText(c, "logo", "company");
    // Served from the public folder: a plain path that cannot lead out of it.
    if (logo && !isPlainFilePath(*logo))
        bad("company", "\"logo\" must be a path such as /logos/company.png: one leading /, then "
                       "names of letters, digits, . _ and -");
    // Without one, the company keeps the server's zone.
    auto zone = optText(c, "time_zone", "company");
    if (zone && !findZone(*zone))
        bad("company", "\"time_zone\" must be a time zone of the system's database such as "
                       "Africa/Abidjan or Europe/Paris");
    // Name, logo and zone are settled before the connection is opened. The transaction then starts
    // ahead of the duplicate search, so that the search and the insert belong to the same one.
    auto db = store.db();
    StoreWrite tx(store, *db);
    {
        // Both sides are case-folded and the stored name is trimmed as well, so neither capitals
        // nor outer spaces make a name new.
        auto key = caseFolded(name);
        auto &st = db->prepare("SELECT name FROM societes");
        while (st.step()) {
            if (caseFolded(trimmed(st.text(0))) == key) {
                // The name is copied while its row is current. The reset is done here because the
                // throw skips the one after the loop.
                std::string present = st.text(0);
                st.reset();
                bad("company", "a company named \"" + present + "\" is already present");
            }
        }
        st.reset();
    }

    // The optional texts are read while the arguments are built, so a bad one throws before run()
    // writes the row. The arguments must keep the order of the column list.
    db->prepare("INSERT INTO societes(name, description, address, telephone, email, logo, cachet, "
                "note_colis, "
                "note_voyageur, is_activated, time_zone) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
        .with(name, optText(c, "description", "company", kNoteLength),
              optText(c, "address", "company", kNoteLength), optText(c, "telephone", "company"),
              optText(c, "email", "company"), logo, optText(c, "cachet", "company"),
              optText(c, "note_colis", "company", kNoteLength),
              optText(c, "note_voyageur", "company", kNoteLength),
              optFlag(c, "is_activated", "company"), zone)
        .run();
    std::int64_t societeId = db->lastInsertId();

    // Agency name to new id, for the users below. Names match exactly, capitals included.
    std::map<std::string, std::int64_t> agencies;
    // Counts from 0 and is set back before each section, so the third user is users[2].
    int i = 0;
    for (auto &a : list(doc, "agencies")) {
        std::string where = "agencies[" + std::to_string(i++) + "]";
        std::string name = needText(a, "name", where);
        std::string city = needText(a, "city", where);
        if (agencies.count(name)) bad(where, "agency \"" + name + "\" is listed twice");
        db->prepare("INSERT INTO agences(societe_id, name, city, address, telephone, city_id) "
                    "VALUES (?, ?, ?, ?, ?, ?)")
            .with(societeId, name, city, optText(a, "address", where, kNoteLength),
                  optText(a, "telephone", where), cityId(*db, city))
            .run();
        agencies[name] = db->lastInsertId();
    }

    i = 0;
    for (auto &u : list(doc, "users")) {
        std::string where = "users[" + std::to_string(i++) + "]";
        std::string agency = needText(u, "agency", where);
        // Needed before agencies[agency] below, which would add an unknown name with id 0.
        if (!agencies.count(agency)) bad(where, "unknown agency \"" + agency + "\"");
        std::string role = needText(u, "role", where), service = needText(u, "service", where);
        if (role != "admin" && role != "manager" && role != "agent")
            bad(where, "role must be admin, manager or agent");
        if (service != "colis" && service != "voyage" && service != "tous")
            bad(where, "service must be colis, voyage or tous");
        std::string username = needText(u, "username", where, kUserNameLength);
        // Asked on the connection that holds the transaction, so a name given twice in the
        // document is caught at its second user.
        if (userNameTaken(*db, username))
            bad(where, "user \"" + username + "\" already exists (user names ignore case)");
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
        // A missing capacity becomes 0 and fails the range test, which makes the member required;
        // 1 and 99 are accepted.
        std::int64_t capacity = optInt(b, "capacity", 0, where);
        if (capacity < 1 || capacity > 99) bad(where, "\"capacity\" must be between 1 and 99");
        db->prepare("INSERT INTO buses(societe_id, registration_no, model, bus_number, "
                    "plate_number, capacity, "
                    "is_active) VALUES (?, ?, ?, ?, ?, ?, ?)")
            .with(societeId, needText(b, "registration_no", where), optText(b, "model", where),
                  optText(b, "bus_number", where), optText(b, "plate_number", where), capacity,
                  optFlag(b, "is_active", where))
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
            .with(societeId, needText(r, "name", where),
                  optText(r, "description", where, kNoteLength), fromId, toId)
            .run();
        // Kept now, because the inserts into route_stops and schedules that follow would change
        // what lastInsertId() gives.
        std::int64_t routeId = db->lastInsertId();
        // Boarding points: the departure city, then the listed stops; the
        // destination city is offered after them by the application.
        std::vector<std::string> stops{from};
        if (r.contains("stops")) {
            if (!r["stops"].is_array()) bad(where, "\"stops\" must be a list of city names");
            for (auto &s : r["stops"]) {
                if (!s.is_string())
                    bad(where,
                        std::string("\"stops\" must be a list of city names, found ") + kindOf(s));
                std::string stop = checked(s.get<std::string>(), "stops", where, kNameLength, true);
                // The departure city is already first in the list and the destination is not
                // stored as a stop, so neither may come again here.
                if (stop == to || stop == from)
                    bad(where, "\"stops\" lists the departure or destination city");
                stops.push_back(stop);
            }
        }
        // Positions follow the list from 0: a route from A with stops B and C stores A at 0, B at
        // 1 and C at 2.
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
            // A value that is not a text becomes empty and fails the length test below, with the
            // same message.
            std::string time = t.is_string() ? t.get<std::string>() : "";
            // The length is tested first so that the indexing stays in range. Two digits compare
            // as text in the order of their numbers: "23:59" passes, "24:00" and "9:30" do not.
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
