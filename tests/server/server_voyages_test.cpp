// Buses, routes, trips, seats, ticket sales and moves over HTTP.
#include "server_fixture.hpp"

#include "security.hpp"

#include <set>

using namespace ovra::server;
using namespace ovra::server::testing;

namespace {

// Both ends are included and the result ascends, so labels(1, 15, {7, 12}) gives thirteen labels,
// "01" to "15" without "07" and "12". The tests compare it as a vector with the server's list, so
// the order of the seats is checked along with their presence.
std::vector<std::string> labels(int from, int to, const std::set<int> &except = {}) {
    std::vector<std::string> out;
    for (int i = from; i <= to; ++i) {
        if (except.count(i)) continue;
        char buf[8];
        // The zero padding matters: the server names seats "03", not "3", and refuses the short
        // form at a sale.
        std::snprintf(buf, sizeof buf, "%02d", i);
        out.push_back(buf);
    }
    return out;
}

// Sets up two signed-in accounts of different companies and the id of the first company as text,
// then wraps the requests the tests repeat. Sales go through a1 unless a test is about who may
// ask, in which case b1 plays the stranger.
class VoyagesTest : public ServerTest {
protected:
    void SetUp() override {
        // The base set-up comes first because the tokens and ids read below depend on what it
        // prepares.
        ServerTest::SetUp();
        a1 = token("a1");
        b1 = token("b1");
        sa = std::to_string(ids.societeA);
    }
    std::string a1, b1, sa;

    // With bus left at 0 the reply describes the 15-seat bus, as the seat test shows; passing
    // ids.bus50 asks about the same departure time on the larger one.
    Result seats(std::int64_t schedule, const std::string &d, std::int64_t bus = 0) {
        return postForm("/api/trips/available-seats", a1, departureForm(schedule, d, bus));
    }
    // An empty d sells for date(), the day the other helpers are given by default in these tests.
    // The ticket is returned by value because the reply it sits in ends with the call.
    json sell(const std::string &seat, const std::string &phone = "0700000001",
              const std::string &d = {}) {
        auto r = postForm("/api/tickets", a1, saleForm(seat, phone, d));
        // A function that returns a value cannot use ASSERT, so a failed sale is recorded here and
        // the test runs on with whatever the reply held. Look at this failure first when later
        // checks on the ticket fail too.
        EXPECT_EQ(r.status, 200) << r.raw;
        return r.body["ticket"];
    }
    // A move names its ticket in the path, so the form carries only the new departure, the new
    // seat and a reason. The reason is sent empty, and the moves that succeed show that the server
    // accepts this.
    httplib::Params moveForm(std::int64_t schedule, const std::string &d, const std::string &seat) {
        auto f = departureForm(schedule, d);
        // httplib::Params is a multimap: emplace adds a second value beside the first instead of
        // replacing it. This is why each test that changes a field erases it before adding the new
        // value.
        f.erase("societe_id");
        f.emplace("new_seat_number", seat);
        f.emplace("reason", "");
        return f;
    }
};

// Pins the JSON of both lists for clients that depend on it. The keys are compared as a vector, so
// a renamed, added or reordered key fails just as a missing one does.
TEST_F(VoyagesTest, BusAndRouteListsHaveTheirShapes) {
    auto buses = get("/api/buses/societe/" + sa, a1);
    ASSERT_EQ(buses.status, 200);
    // Checked with ASSERT because the next line takes a reference to the first element.
    ASSERT_EQ(buses.body["bus"].size(), 2u);
    const json &b = buses.body["bus"][0];
    EXPECT_EQ(keysOf(b), (std::vector<std::string>{"id", "registration_no", "model", "bus_number",
                                                   "plate_number", "capacity", "is_active"}));
    EXPECT_EQ(b["registration_no"], "BUS-15");
    // The type is checked apart from the value because nlohmann's comparison treats 15 and 15.0 as
    // equal, so the next line alone would let a floating-point capacity through.
    EXPECT_TRUE(b["capacity"].is_number_integer());
    EXPECT_EQ(b["capacity"], 15);
    EXPECT_EQ(b["is_active"], 1);

    auto routes = get("/api/routes/societe/" + sa, a1);
    ASSERT_EQ(routes.status, 200);
    ASSERT_EQ(routes.body["routes"].size(), 2u);
    const json &r = routes.body["routes"][1];
    EXPECT_EQ(keysOf(r), (std::vector<std::string>{"id", "name", "description", "depart",
                                                   "destination", "arrets", "horaires"}));
    EXPECT_EQ(r["name"], "X - Z");
    EXPECT_EQ(r["depart"], (json{{"id", ids.cityX}, {"name", "X"}}));
    EXPECT_EQ(r["destination"], (json{{"id", ids.cityZ}, {"name", "Z"}}));
    // The list holds X, where the route departs, and Y on the way, but not the destination Z. A
    // ticket to Z therefore has no stop id to use and carries the id of the city instead.
    EXPECT_EQ(r["arrets"],
              (json::array({{{"id", ids.stopX}, {"ville", {{"id", ids.cityX}, {"name", "X"}}}},
                            {{"id", ids.stopY}, {"ville", {{"id", ids.cityY}, {"name", "Y"}}}}})));
    ASSERT_EQ(r["horaires"].size(), 2u);
    EXPECT_EQ(r["horaires"][0],
              (json{{"id", ids.schedule0600}, {"departure_time", "06:00"}, {"is_active", 1}}));
    EXPECT_EQ(r["horaires"][1]["departure_time"], "14:00");

    // Stop and city identifiers never coincide, so a stop id names one thing only.
    std::set<std::int64_t> stopIds, cityIds;
    for (auto &route : routes.body["routes"]) {
        cityIds.insert(route["depart"]["id"].get<std::int64_t>());
        cityIds.insert(route["destination"]["id"].get<std::int64_t>());
        for (auto &s : route["arrets"]) {
            stopIds.insert(s["id"].get<std::int64_t>());
            cityIds.insert(s["ville"]["id"].get<std::int64_t>());
        }
    }
    // A sale's to_stop_id may hold a stop id, such as stopY, or the destination's city id, such as
    // cityZ. One number in both sets would make that field ambiguous.
    for (auto id : stopIds)
        EXPECT_FALSE(cityIds.count(id)) << id;

    for (auto path :
         {"/api/buses/societe/", "/api/routes/societe/", "/api/trips/", "/api/tickets/"}) {
        SCOPED_TRACE(path);
        // The same token is refused for the first company and served for its own on the next line,
        // so the 403 is tied to the company in the path and not to a bad token.
        EXPECT_EQ(get(path + sa, b1).status, 403);
        EXPECT_EQ(get(path + std::to_string(ids.societeB), b1).status, 200);
    }
}

// The sale and the route list that open the test make the server build its replies from the old
// names. Without them nothing could be stale after the update, and the test would prove nothing.
TEST_F(VoyagesTest, SharedRecordsFollowChangesMadeInTheDatabase) {
    // Written once, the route and bus are shared by later replies; a change
    // made directly in the database, as another process would, shows at once.
    auto before = sell("05");
    EXPECT_EQ(before["trip"]["bus"]["registration_no"], "BUS-15");
    EXPECT_EQ(get("/api/routes/societe/" + sa, a1).body["routes"][1]["name"], "X - Z");
    {
        // The block gives the database handle back before the next request is sent.
        auto db = store->db();
        db->exec("UPDATE buses SET registration_no = 'BUS-15B' WHERE registration_no = 'BUS-15'");
        db->exec("UPDATE routes SET name = 'X - Z direct' WHERE name = 'X - Z'");
    }
    auto after = sell("06", "0700000002");
    EXPECT_EQ(after["trip"]["bus"]["registration_no"], "BUS-15B");
    EXPECT_EQ(after["trip"]["route"]["name"], "X - Z direct");
    auto tickets = get("/api/tickets/" + sa, a1).body["tickets"];
    // This includes the ticket sold before the change: a ticket refers to its route and shows the
    // present name, not a copy made at the sale.
    for (auto &t : tickets)
        EXPECT_EQ(t["trip"]["route"]["name"], "X - Z direct");
    EXPECT_EQ(get("/api/buses/societe/" + sa, a1).body["bus"][0]["registration_no"], "BUS-15B");
}

// Follows one departure from empty to partly sold and checks that free seats are counted for the
// exact schedule, day and bus asked about.
TEST_F(VoyagesTest, SeatsOfADeparture) {
    auto empty = seats(ids.schedule0600, date());
    ASSERT_EQ(empty.status, 200) << empty.raw;
    EXPECT_EQ(empty.body["capacity"], 15);
    EXPECT_EQ(empty.body["available_seats"].get<std::vector<std::string>>(), labels(1, 15));
    EXPECT_EQ(count("trips"), 0); // asking does not create the trip

    // The capacity follows the bus named in the question, so the same schedule and day now give
    // fifty labels, "01" to "50".
    auto big = seats(ids.schedule0600, date(), ids.bus50);
    EXPECT_EQ(big.body["capacity"], 50);
    EXPECT_EQ(big.body["available_seats"].get<std::vector<std::string>>(), labels(1, 50));

    sell("07");
    sell("12", "0700000002");
    EXPECT_EQ(
        seats(ids.schedule0600, date()).body["available_seats"].get<std::vector<std::string>>(),
        labels(1, 15, {7, 12}));
    // Other departures are untouched: another time, another day, another bus.
    EXPECT_EQ(seats(ids.schedule1400, date()).body["available_seats"].size(), 15u);
    EXPECT_EQ(seats(ids.schedule0600, date(1)).body["available_seats"].size(), 15u);
    // Seats 07 and 12 were sold on the 15-seat bus, yet the larger bus at the same hour and day
    // still offers all 50. Two buses on one schedule are two separate departures.
    EXPECT_EQ(seats(ids.schedule0600, date(), ids.bus50).body["available_seats"].size(), 50u);

    // The form built for schedule2 is given back the first route's id, so that each id exists but
    // the two do not belong together. The server has to check the pair, not only each id.
    auto mismatched = departureForm(ids.schedule2, date());
    mismatched.erase("route_id");
    mismatched.emplace("route_id", std::to_string(ids.route));
    EXPECT_EQ(postForm("/api/trips/available-seats", a1, mismatched).status, 422);
    EXPECT_EQ(
        postForm("/api/trips/available-seats", b1, departureForm(ids.schedule0600, date())).status,
        403);
}

// Checks the reply to a sale key by key, then uses a second sale to see which records are shared
// and how the list relates to the reply.
TEST_F(VoyagesTest, SoldTicketHasTheFullShape) {
    auto r = postForm("/api/tickets", a1, saleForm("07"));
    ASSERT_EQ(r.status, 200) << r.raw;
    EXPECT_TRUE(r.body["message"].is_string());
    const json &t = r.body["ticket"];
    EXPECT_EQ(keysOf(t),
              (std::vector<std::string>{"id", "agency_id", "seat_number", "price",
                                        "previous_ticket_id", "statut", "created_at", "customer",
                                        "trip", "from_stop", "to_stop", "embarque_le",
                                        "code_billet", "ticket_actions"}));
    EXPECT_EQ(t["agency_id"], ids.agenceA1);
    EXPECT_EQ(t["seat_number"], "07");
    // As with the capacity, the JSON type needs its own check: a price sent back as the integer
    // 7000 would still equal 7000.0.
    EXPECT_TRUE(t["price"].is_number_float());
    EXPECT_EQ(t["price"].get<double>(), 7000.0);
    EXPECT_TRUE(t["previous_ticket_id"].is_null());
    EXPECT_EQ(t["statut"], "paid");
    // The exact comparison works because the server takes its time from the fixture's clock and
    // not from the machine's.
    EXPECT_EQ(t["created_at"], wallClock(now));
    EXPECT_EQ(t["customer"]["name"], "Passager Test");
    EXPECT_EQ(t["customer"]["telephone"], "0700000001");
    EXPECT_EQ(t["from_stop"],
              (json{{"id", ids.stopX}, {"ville", {{"id", ids.cityX}, {"name", "X"}}}}));
    // For the destination both ids are cityZ: the stop's own id and that of its city. The
    // departure above differs, with stopX as the stop and cityX as its city.
    EXPECT_EQ(t["to_stop"],
              (json{{"id", ids.cityZ}, {"ville", {{"id", ids.cityZ}, {"name", "Z"}}}}));
    EXPECT_EQ(t["ticket_actions"], json::array());
    const json &trip = t["trip"];
    EXPECT_EQ(keysOf(trip), (std::vector<std::string>{"id", "driver", "convoyor", "departure_date",
                                                      "departure_time", "statut", "created_at",
                                                      "bus", "route", "schedule"}));
    EXPECT_EQ(trip["departure_date"], date());
    EXPECT_EQ(trip["departure_time"], "06:00");
    EXPECT_EQ(trip["bus"]["id"], ids.bus15);
    EXPECT_EQ(trip["route"]["id"], ids.route);
    EXPECT_EQ(trip["route"]["arrets"].size(), 2u);
    EXPECT_EQ(trip["schedule"]["id"], ids.schedule0600);

    // The passenger is found again by telephone.
    auto second = sell("08");
    // Both sales use the default telephone 0700000001, so one client record serves the two
    // tickets, and the second sale joins the trip the first one created.
    EXPECT_EQ(second["customer"]["id"], t["customer"]["id"]);
    EXPECT_EQ(second["trip"]["id"], trip["id"]);

    auto list = get("/api/tickets/" + sa, a1);
    ASSERT_EQ(list.status, 200);
    ASSERT_EQ(list.body["tickets"].size(), 2u);
    // The latest sale comes first, so index 1 is the earlier ticket. It must equal the sale's own
    // reply in every field, which keeps the two endpoints to one shape.
    EXPECT_EQ(list.body["tickets"][0]["id"], second["id"]);
    EXPECT_EQ(list.body["tickets"][1], t);
    EXPECT_EQ(get("/api/tickets/" + std::to_string(ids.societeB), b1).body["tickets"],
              json::array());
}

// Each case spoils one thing in a form that would otherwise sell. The refusals must leave no
// trace, which the counts at the end verify.
TEST_F(VoyagesTest, SaleRefusalsSellNothing) {
    sell("07");
    // Swaps one field of a valid form for seat 03. An empty value leaves the field out altogether,
    // so the "missing passenger name" case sends no customer_name at all, not an empty one.
    auto with = [&](const char *key, const std::string &value) {
        auto f = saleForm("03", "0700000009");
        f.erase(key);
        if (!value.empty()) f.emplace(key, value);
        return f;
    };
    struct Case {
        const char *name;
        httplib::Params form;
        int status;
    } cases[] = {
        {"seat already sold", saleForm("07", "0700000009"), 409},
        {"seat beyond the bus", with("seat_number", "16"), 409},
        {"seat zero", with("seat_number", "00"), 409},
        {"seat not written as a label", with("seat_number", "3"), 409},
        {"same stop twice", with("to_stop_id", std::to_string(ids.stopX)), 422},
        {"departure city given as a city", with("from_stop_id", std::to_string(ids.cityX)), 422},
        {"unknown stop", with("to_stop_id", "99999"), 422},
        {"schedule of another route", with("schedule_id", std::to_string(ids.schedule2)), 422},
        {"bus of another company", with("bus_id", std::to_string(ids.busB)), 422},
        {"missing passenger name", with("customer_name", ""), 422},
        {"price not a number", with("price", "gratuit"), 422},
        {"date malformed", with("departure_date", "2026/12/01"), 422},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto r = postForm("/api/tickets", a1, c.form);
        EXPECT_EQ(r.status, c.status) << r.raw;
        // The two statuses carry different bodies: a conflict explains itself in message, while a
        // refused form lists its faults under errors, keyed by field.
        if (c.status == 409) {
            EXPECT_TRUE(r.body["message"].is_string());
        } else {
            EXPECT_TRUE(r.body["errors"].is_object());
        }
    }
    // The seat is free and the form valid, so only the company of the account can cause this
    // refusal.
    EXPECT_EQ(postForm("/api/tickets", b1, saleForm("03", "0700000009")).status, 403);
    // Only the opening sale remains. The refused ones used another telephone, 0700000009, so a
    // client saved before the refusal would make the second count 2.
    EXPECT_EQ(count("tickets"), 1);
    EXPECT_EQ(count("clients"), 1);
}

// A move does not edit the ticket. It creates a new one that points back to the old, marks the old
// one as reported and records an action linking the two.
TEST_F(VoyagesTest, MovingATicket) {
    auto first = sell("07");
    std::int64_t oldId = first["id"];
    std::string path = "/api/tickets/" + std::to_string(oldId) + "/report";

    auto r = postForm(path, a1, moveForm(ids.schedule1400, date(1), "03"));
    ASSERT_EQ(r.status, 200) << r.raw;
    EXPECT_TRUE(r.body["message"].is_string());
    const json &moved = r.body["ticket"];
    EXPECT_NE(moved["id"], oldId);
    EXPECT_EQ(moved["previous_ticket_id"], oldId);
    EXPECT_EQ(moved["statut"], "paid");
    EXPECT_EQ(moved["seat_number"], "03");
    // Passenger, stops and price must pass unchanged to the new ticket, since the move form
    // contains none of them.
    EXPECT_EQ(moved["customer"], first["customer"]);
    EXPECT_EQ(moved["from_stop"], first["from_stop"]);
    EXPECT_EQ(moved["to_stop"], first["to_stop"]);
    EXPECT_EQ(moved["price"], first["price"]);
    EXPECT_EQ(moved["trip"]["departure_date"], date(1));
    EXPECT_EQ(moved["trip"]["departure_time"], "14:00");

    auto tickets = get("/api/tickets/" + sa, a1).body["tickets"];
    // The list has the newest first, so the ticket that was moved away is at index 1.
    ASSERT_EQ(tickets.size(), 2u);
    const json &old = tickets[1];
    EXPECT_EQ(old["id"], oldId);
    EXPECT_EQ(old["statut"], "reported");
    ASSERT_EQ(old["ticket_actions"].size(), 1u);
    const json &action = old["ticket_actions"][0];
    EXPECT_EQ(keysOf(action),
              (std::vector<std::string>{"id", "agency_id", "ticket_id", "action_type", "reason",
                                        "related_ticket_id", "created_at"}));
    EXPECT_EQ(action["action_type"], "report");
    EXPECT_EQ(action["ticket_id"], oldId);
    // The link runs both ways: the action on the old ticket names the new one, and
    // previous_ticket_id on the new ticket names the old.
    EXPECT_EQ(action["related_ticket_id"], moved["id"]);

    // The old seat is free again; the new one is taken.
    EXPECT_EQ(seats(ids.schedule0600, date()).body["available_seats"].size(), 15u);
    EXPECT_EQ(
        seats(ids.schedule1400, date(1)).body["available_seats"].get<std::vector<std::string>>(),
        labels(1, 15, {3}));

    // Trips: the later departure first.
    auto trips = get("/api/trips/" + sa, a1).body["trips"];
    // The departure left without passengers is still listed: moving its only ticket away does not
    // delete the trip.
    ASSERT_EQ(trips.size(), 2u);
    EXPECT_EQ(trips[0]["departure_date"], date(1));
    EXPECT_EQ(trips[1]["departure_date"], date());
}

// The opening steps prepare the conflicts: the first ticket is moved to seat 01 of the 14:00
// departure, which makes that ticket spent and that seat taken. The second ticket stays movable,
// so its refusals come from the request.
TEST_F(VoyagesTest, MoveRefusals) {
    auto moved = sell("07");
    std::string movedPath =
        "/api/tickets/" + std::to_string(moved["id"].get<std::int64_t>()) + "/report";
    ASSERT_EQ(postForm(movedPath, a1, moveForm(ids.schedule1400, date(), "01")).status, 200);
    auto other = sell("08", "0700000002");
    std::string otherPath =
        "/api/tickets/" + std::to_string(other["id"].get<std::int64_t>()) + "/report";
    // Same mismatch as in the seat test: a schedule of one route sent with the id of another.
    auto bad = moveForm(ids.schedule2, date(), "02");
    bad.erase("route_id");
    bad.emplace("route_id", std::to_string(ids.route));

    struct Case {
        const char *name;
        std::string path;
        std::string token;
        httplib::Params form;
        int status;
    } cases[] = {
        {"ticket already moved", movedPath, a1, moveForm(ids.schedule1400, date(), "05"), 409},
        {"new seat taken", otherPath, a1, moveForm(ids.schedule1400, date(), "01"), 409},
        {"new seat beyond the bus", otherPath, a1, moveForm(ids.schedule1400, date(), "16"), 409},
        {"mismatched departure", otherPath, a1, bad, 422},
        {"unknown ticket", "/api/tickets/99999/report", a1,
         moveForm(ids.schedule1400, date(), "05"), 404},
        {"ticket of another company", otherPath, b1, moveForm(ids.schedule1400, date(), "05"), 404},
        {"destination not served by the new route", otherPath, a1,
         moveForm(ids.schedule2, date(), "05"), 409},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto r = postForm(c.path, c.token, c.form);
        EXPECT_EQ(r.status, c.status) << r.raw;
        // Unlike the sale test, this one expects a message with every refusal, the 422 included.
        EXPECT_TRUE(r.body["message"].is_string());
    }
    // The three are the first ticket, its replacement and the second ticket; the single action
    // belongs to the one move that succeeded.
    EXPECT_EQ(count("tickets"), 3);
    EXPECT_EQ(count("ticket_actions"), 1);
}

// Stops are matched by city when the route changes, because stop ids belong to a route.
TEST_F(VoyagesTest, MoveToAnotherRouteKeepsTheCities) {
    // X to Y on route X - Z, moved to route X - Y where Y is the destination city.
    auto f = saleForm("04");
    f.erase("to_stop_id");
    f.emplace("to_stop_id", std::to_string(ids.stopY));
    auto sold = postForm("/api/tickets", a1, f);
    ASSERT_EQ(sold.status, 200) << sold.raw;
    std::int64_t id = sold.body["ticket"]["id"];
    auto r = postForm("/api/tickets/" + std::to_string(id) + "/report", a1,
                      moveForm(ids.schedule2, date(), "04"));
    ASSERT_EQ(r.status, 200) << r.raw;
    EXPECT_EQ(r.body["ticket"]["trip"]["route"]["id"], ids.route2);
    EXPECT_EQ(r.body["ticket"]["from_stop"]["ville"]["name"], "X");
    EXPECT_EQ(r.body["ticket"]["to_stop"]["ville"]["name"], "Y");
    // Y was sold as stopY, a stop on the way. On the new route it is the destination, so the same
    // city is now named by its city id.
    EXPECT_EQ(r.body["ticket"]["to_stop"]["id"], ids.cityY);
}

// One telephone means one client, but two people may travel on it. The name is therefore kept on
// the ticket, and the client record is not rewritten by a later sale.
TEST_F(VoyagesTest, TheTicketCarriesTheNameTypedAtTheSale) {
    auto first = sell("03", "0700000050");
    auto f = saleForm("04", "0700000050");
    f.erase("customer_name");
    f.emplace("customer_name", "Awa Traoré");
    auto r = postForm("/api/tickets", a1, f);
    ASSERT_EQ(r.status, 200) << r.raw;
    const json &second = r.body["ticket"];
    EXPECT_EQ(second["customer"]["name"], "Awa Traoré");
    // The id matches that of the first sale although the name differs, so the telephone alone
    // decides which client is used.
    EXPECT_EQ(second["customer"]["id"], first["customer"]["id"]);

    // The list (the passenger list is drawn from it) keeps each ticket's name;
    // the client on file keeps its own.
    auto tickets = get("/api/tickets/" + sa, a1).body["tickets"];
    ASSERT_EQ(tickets.size(), 2u);
    EXPECT_EQ(tickets[0]["customer"]["name"], "Awa Traoré");
    EXPECT_EQ(tickets[1]["customer"]["name"], "Passager Test");
    auto clients = get("/api/clients/societe/" + sa, a1).body;
    // The whole reply is searched as text, so the check does not depend on where the name sits in
    // it.
    EXPECT_NE(clients.dump().find("Passager Test"), std::string::npos);
    EXPECT_EQ(clients.dump().find("Awa"), std::string::npos);

    // A move keeps the passenger.
    auto moved =
        postForm("/api/tickets/" + std::to_string(second["id"].get<std::int64_t>()) + "/report", a1,
                 moveForm(ids.schedule1400, date(), "05"));
    ASSERT_EQ(moved.status, 200) << moved.raw;
    // The client on file has the other name, so this one can only have come from the ticket that
    // was moved.
    EXPECT_EQ(moved.body["ticket"]["customer"]["name"], "Awa Traoré");
}

// Tries pairs of stops in both directions: the positions on the route are X, Y, Z, and the arrival
// must come after the departure.
TEST_F(VoyagesTest, TheDepartureStopComesBeforeTheArrival) {
    // Route X - Z: stops X then Y, then its destination Z.
    struct Case {
        const char *name;
        std::int64_t from, to;
        int status;
    } cases[] = {
        {"X to Y", ids.stopX, ids.stopY, 200},      {"Y to Z", ids.stopY, ids.cityZ, 200},
        {"Y back to X", ids.stopY, ids.stopX, 422}, {"Z back to X", ids.cityZ, ids.stopX, 422},
        {"Z back to Y", ids.cityZ, ids.stopY, 422},
    };
    // Each case takes a seat of its own, "01" to "05", so that no refusal can be due to a seat
    // sold by an earlier case.
    int seat = 1;
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        char label[8];
        std::snprintf(label, sizeof label, "%02d", seat++);
        // seat was already raised on the line above, so the first case has seat "01" but a
        // telephone ending in 2. The numbers only have to differ from case to case.
        auto f = saleForm(label, "07000002" + std::to_string(seat));
        f.erase("from_stop_id");
        f.erase("to_stop_id");
        f.emplace("from_stop_id", std::to_string(c.from));
        f.emplace("to_stop_id", std::to_string(c.to));
        auto r = postForm("/api/tickets", a1, f);
        EXPECT_EQ(r.status, c.status) << r.raw;
        if (c.status == 422) {
            // The fault is reported on the arrival stop in each of the backward cases, even where
            // the departure is the end of the route.
            EXPECT_TRUE(r.body["errors"].contains("to_stop_id"));
        }
    }
    EXPECT_EQ(count("tickets"), 2);
}

// Checks both edges of the window: its first and last day sell, and the day just outside each is
// refused.
TEST_F(VoyagesTest, TravelDaysOutsideTheSaleWindowAreRefused) {
    // The fixture's clock is on 06/12/2025: days from 01/01/2024 to a year ahead.
    ASSERT_EQ(date().substr(6), "2025");
    struct Case {
        const char *day;
        int status;
    } cases[] = {
        {"31/12/2023", 422}, {"01/01/2024", 200}, {"15/01/2026", 200},
        {"06/12/2026", 200}, {"07/12/2026", 422}, {"01/01/9999", 422},
    };
    int seat = 1;
    for (auto &c : cases) {
        SCOPED_TRACE(c.day);
        char label[8];
        std::snprintf(label, sizeof label, "%02d", seat++);
        auto r = postForm("/api/tickets", a1, saleForm(label, "0700000300", c.day));
        EXPECT_EQ(r.status, c.status) << r.raw;
        if (c.status == 422) {
            EXPECT_EQ(r.body["errors"]["departure_date"][0],
                      "La date du voyage doit être comprise entre le 01/01/2024 et le 06/12/2026.");
        }
    }
    // The six cases used seats "01" to "06", so "10" is free. The ticket is valid, which leaves
    // the new date as the only reason to refuse its move.
    auto ticket = sell("10");
    auto moved =
        postForm("/api/tickets/" + std::to_string(ticket["id"].get<std::int64_t>()) + "/report", a1,
                 moveForm(ids.schedule0600, "01/01/9999", "10"));
    EXPECT_EQ(moved.status, 422) << moved.raw;
    EXPECT_EQ(count("tickets"), 4); // the three days inside the window and the one moved
}

// Covers a line break, a terminal escape sequence, a NUL, a two-byte control character and DEL,
// each at a sale and again when a parcel is registered.
TEST_F(VoyagesTest, NamesWithControlCharactersAreRefused) {
    std::string sa1 = sa;
    for (std::string bad :
         {std::string("Awa\nTraoré"), std::string("Awa\x1b[2J"), std::string("Awa\0Traoré", 11),
          std::string("Awa\xc2\x85Traoré"), std::string("Awa\x7f")}) {
        SCOPED_TRACE(::testing::PrintToString(bad));
        auto sale = postJson("/api/tickets", a1,
                             json{{"societe_id", sa1},
                                  {"route_id", std::to_string(ids.route)},
                                  {"bus_id", std::to_string(ids.bus15)},
                                  {"schedule_id", std::to_string(ids.schedule0600)},
                                  {"departure_date", date()},
                                  {"from_stop_id", std::to_string(ids.stopX)},
                                  {"to_stop_id", std::to_string(ids.cityZ)},
                                  {"customer_name", bad},
                                  {"customer_telephone", "0700000400"},
                                  {"price", "7000.0"},
                                  {"seat_number", "02"}});
        EXPECT_EQ(sale.status, 422) << sale.raw;
        EXPECT_TRUE(sale.body["errors"].contains("customer_name"));
        // Only the recipient's name is bad here, so the error must be reported under
        // destinataire_name and not under the sender's field.
        json parcel = {{"societe_id", sa1},
                       {"expediteur_name", "Kouassi Yao"},
                       {"expediteur_telephone", "0707000001"},
                       {"destinataire_name", bad},
                       {"destinataire_telephone", "0707000002"},
                       {"agence_arrivee_id", ids.agenceA2},
                       {"nombre", "1"},
                       {"valeur", "0.0"},
                       {"tarif", "0.0"}};
        auto registered = postJson("/api/colis", a1, parcel);
        EXPECT_EQ(registered.status, 422) << registered.raw;
        EXPECT_TRUE(registered.body["errors"].contains("destinataire_name"));
    }
    // Zero in both tables: a name is refused before anything is written.
    EXPECT_EQ(count("tickets"), 0);
    EXPECT_EQ(count("colis"), 0);
    // Accents and other letters pass.
    auto f = saleForm("02", "0700000400");
    f.erase("customer_name");
    f.emplace("customer_name", "Ève N'Guessan-Kouadio");
    EXPECT_EQ(postForm("/api/tickets", a1, f).status, 200);
}

// Takes a ticket's code from the sale to the door of the bus: looked up, refused in its false
// forms, accepted once, then refused again.
TEST_F(VoyagesTest, BoardingByTheTicketsCode) {
    auto ticket = sell("07");
    const std::int64_t id = ticket["id"];
    const std::string code = ticket["code_billet"];
    EXPECT_TRUE(ticket["embarque_le"].is_null());
    // A code is a fixed prefix, the ticket's id and an ending. rfind with position 0 looks only at
    // the start, so a result of 0 means the code begins with this text.
    ASSERT_EQ(code.rfind("OVRA-T-" + std::to_string(id) + "-", 0), 0u) << code;
    const std::string trip = std::to_string(ticket["trip"]["id"].get<std::int64_t>());
    const std::string boarding = "/api/trips/" + trip + "/boarding";

    // The key lives in the database: another server of it reads the same codes.
    {
        // A second Store opened on the same file must compute the same code for this id, which it
        // can only do by reading the same key.
        Store other(dbPath());
        EXPECT_EQ(ticketCode(other.shapeCache().ticketKey(), id), code);
    }
    // Scanners may send lower case.
    std::string lower = code;
    // The cast to unsigned char is required because tolower is undefined for negative values,
    // which a plain char may hold.
    for (auto &c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const auto &c : {code, lower}) {
        // A scan only looks the ticket up. It runs twice here, and the ticket can still board
        // further down.
        auto found = postForm("/api/tickets/scan", a1, {{"code", c}});
        ASSERT_EQ(found.status, 200) << found.raw;
        EXPECT_EQ(found.body["ticket"]["id"], id);
    }

    // Codes made by hand, or of another company, name no ticket.
    std::string forged = code;
    // Picks a letter that differs from the present one, whatever that is, so the forged code can
    // never equal the real one.
    forged.back() = forged.back() == 'A' ? 'B' : 'A';
    auto other = sell("08");
    // Joins the id of the second ticket to the ending of the first. Its refusal shows that an
    // ending is valid for one id only.
    std::string swapped = "OVRA-T-" + std::to_string(other["id"].get<std::int64_t>()) +
                          code.substr(code.rfind('-'));
    // Every pair must get the same status and text, including the genuine code shown by b1, so a
    // reply does not tell whether the code exists elsewhere.
    for (const auto &[who, c] : std::vector<std::pair<std::string, std::string>>{
             {a1, forged}, {a1, swapped}, {a1, "OVRA-T-" + std::to_string(id)}, {a1, "07"},
             {b1, code}}) {
        auto r = postForm("/api/tickets/scan", who, {{"code", c}});
        EXPECT_EQ(r.status, 404) << c;
        EXPECT_EQ(r.body["message"], "Ce code ne correspond à aucun billet.");
        EXPECT_EQ(postForm(boarding, who, {{"code", c}}).status, 404) << c;
    }
    // A real code is sent with another account, to an unknown trip, and then not at all. None of
    // these may mark the ticket, as it boards normally later.
    EXPECT_EQ(postForm(boarding, token("a1bis"), {{"code", code}}).status, 403);
    EXPECT_EQ(postForm("/api/trips/999999/boarding", a1, {{"code", code}}).status, 404);
    EXPECT_EQ(postForm(boarding, a1, {}).status, 422);

    // A ticket of another departure is refused on this one, naming its own.
    auto laterForm = saleForm("03", "0700000001", date(1));
    // saleForm fills in the 06:00 schedule, so it is replaced to get a departure that differs in
    // both day and hour, the two things the message must name.
    laterForm.erase("schedule_id");
    laterForm.emplace("schedule_id", std::to_string(ids.schedule1400));
    auto later = postForm("/api/tickets", a1, laterForm);
    ASSERT_EQ(later.status, 200) << later.raw;
    auto wrongTrip = postForm(boarding, a1, {{"code", later.body["ticket"]["code_billet"]}});
    EXPECT_EQ(wrongTrip.status, 409);
    EXPECT_EQ(wrongTrip.body["message"], "Ce billet est pour un autre voyage : départ le " +
                                             date(1) + " à 14:00.");

    auto boarded = postForm(boarding, a1, {{"code", code}});
    ASSERT_EQ(boarded.status, 200) << boarded.raw;
    EXPECT_EQ(boarded.body["message"], "Passager à bord.");
    EXPECT_EQ(boarded.body["ticket"]["embarque_le"], wallClock(now));
    {
        auto db = store->db();
        // The ticket's JSON has no field for who scanned it, so the account is read from the table
        // itself.
        auto &st = db->prepare("SELECT u.username FROM tickets t JOIN users u "
                               "ON u.id = t.embarque_par WHERE t.id = ?");
        st.with(id);
        ASSERT_TRUE(st.step());
        EXPECT_EQ(st.text(0), "a1");
        // An SQLite statement stopped on a row keeps its read open, so it is reset before the
        // handle is given back.
        st.reset();
    }
    auto twice = postForm(boarding, a1, {{"code", code}});
    EXPECT_EQ(twice.status, 409);
    EXPECT_EQ(twice.body["message"], "Ce passager est déjà à bord : son billet a déjà été scanné.");

    // A moved ticket no longer boards; the list shows who is on board.
    const std::string otherCode = other["code_billet"];
    // The second ticket is moved to another day, and its old code is then shown on the trip it was
    // first sold for.
    ASSERT_EQ(postForm("/api/tickets/" + std::to_string(other["id"].get<std::int64_t>()) + "/report",
                       a1, moveForm(ids.schedule1400, date(2), "05"))
                  .status,
              200);
    auto moved = postForm(boarding, a1, {{"code", otherCode}});
    EXPECT_EQ(moved.status, 409);
    EXPECT_EQ(moved.body["message"], "Ce billet a été reporté sur un autre voyage : il ne vaut plus.");
    const json tickets = get("/api/tickets/" + sa, a1).body["tickets"];
    // Compares two booleans for each ticket: embarque_le is null for all but the ticket that
    // boarded, which must have a time. The moved ticket and its replacement are both in the list
    // and both unboarded.
    for (const json &t : tickets)
        EXPECT_EQ(t["embarque_le"].is_null(), t["id"] != id) << t["id"];
}

} // namespace
