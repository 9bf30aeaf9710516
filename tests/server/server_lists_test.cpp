// The three big lists (an agency's parcels, a company's tickets and clients):
// sent in parts, each read on its own, equal to the records' own shapes.
#include "server_fixture.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <random>
#include <set>

#include "accounts.hpp"
#include "clock.hpp"
#include "demo_seed.hpp"
#include "shapes.hpp"

using namespace ovra::server;
using namespace ovra::server::testing;

namespace {

// The values index the order and member arrays in recordsReply through a cast to int, so a new or
// moved value needs the same change in both arrays.
enum class Kind { Colis, Tickets, Clients };

// Runs a query that takes one integer and returns its first column, row by row, in the query's
// order; no rows gives an empty vector. The reset after the loop ends the statement's read once
// the last row has been taken.
std::vector<std::int64_t> column(Store &store, const std::string &sql, std::int64_t arg) {
    auto db = store.db();
    auto &st = db->prepare(sql);
    st.with(arg);
    std::vector<std::int64_t> out;
    while (st.step())
        out.push_back(st.i64(0));
    st.reset();
    return out;
}

// The reply as the single-record shapes (those of the sale, registration and
// correction replies) write each element, in the order the list must have.
std::string recordsReply(Store &store, Kind kind, std::int64_t scope) {
    // These orders are the rule the server's lists are checked against. Parcels and tickets go
    // newest first by id. Clients go by name, and NOCASE folds ASCII letters only: "Koffi" and
    // "KOFFI" tie and the id decides, while "Élodie" and "élodie" stay apart.
    static const char *order[] = {
        "SELECT id FROM colis WHERE agence_depart_id = ? ORDER BY id DESC",
        "SELECT id FROM tickets WHERE societe_id = ? ORDER BY id DESC",
        "SELECT id FROM clients WHERE societe_id = ? ORDER BY name COLLATE NOCASE, id"};
    static const char *member[] = {"colis", "tickets", "clients"};
    // The ids are read before the read transaction opens, so the expected text is one consistent
    // state only if nobody writes in between; the tests call it while no write is running.
    auto ids = column(store, order[static_cast<int>(kind)], scope);
    auto db = store.db();
    ReadTx tx(*db);
    Shapes shapes(*db, store.shapeCache());
    std::string out = std::string("{\"") + member[static_cast<int>(kind)] + "\":[";
    for (size_t i = 0; i < ids.size(); ++i) {
        // The comma goes before each element but the first, so an empty list comes out as
        // {"colis":[]} with no special case.
        if (i) out += ',';
        out += kind == Kind::Colis     ? shapes.colis(ids[i], store.now())
               : kind == Kind::Tickets ? shapes.ticket(ids[i])
                                       : shapes.client(ids[i]);
    }
    return out + "]}";
}

// Reads one integer from a query with no parameters. The result of step is not looked at, so
// callers must pass a query that gives a row.
std::int64_t lookUp(Db &db, const std::string &sql) {
    auto &st = db.prepare(sql);
    st.step();
    auto v = st.i64(0);
    st.reset();
    return v;
}

// n clients, parcels and tickets of company A (A1's parcels between A2's, A's
// tickets between B's), with long runs of one name in several cases, empty
// names, amounts with and without fractions, and dispatches and actions on some.
void fillLists(Store &store, const Ids &ids, int n) {
    auto db = store.db();
    StoreWrite tx(store, *db);
    // The seed is fixed and the standard defines what mt19937 yields, so each run draws the same
    // numbers. Taking the remainder keeps that true across standard libraries, which distributions
    // such as uniform_int_distribution do not promise.
    std::mt19937 rng(20240611);
    auto pick = [&](size_t count) { return static_cast<size_t>(rng() % count); };
    static const char *names[] = {"Koffi",    "KOFFI",    "koffi",     "",        "Élodie",
                                  "élodie",   "Aya Koné", "aya koné",  "Zoé",     "Yao",
                                  "  Yao",    "yao",      "Adjoua B.", "N'Guessan"};
    // Holds company A's clients only, so the parcels and A's tickets below draw their people from
    // the right company.
    std::vector<std::int64_t> clients;
    for (int i = 0; i < n; ++i) {
        // The first fifth of the rows is one name in two cases, which the list's order can tell
        // apart only by id. With n = 600 that is rows 0 to 119; 24 of them go to company B below,
        // which leaves 96 in A's run, besides the plain "Koffi" names drawn later.
        std::string name = i < n / 5 ? (i % 3 ? "Koffi" : "KOFFI") : names[pick(14)];
        // About a third of the later names get a number from 0 to 39. An empty name can thus
        // become " 17", which sorts by its leading space.
        if (i >= n / 5 && pick(3) == 0) name += " " + std::to_string(pick(40));
        auto &ins = db->prepare(
            "INSERT INTO clients(societe_id, name, city, telephone) VALUES (?, ?, ?, ?)");
        // Rows 4, 9, 14 and so on go to company B, so A's client ids have gaps: 2500 rows give A
        // 2000 clients, 600 give it 480.
        ins.bind(1, i % 5 == 4 ? ids.societeB : ids.societeA).bind(2, name);
        if (pick(2)) ins.bind(3, "Abidjan");
        else ins.bind(3, nullptr);
        ins.bind(4, "01" + std::to_string(10000000 + i)).run();
        if (i % 5 != 4) clients.push_back(db->lastInsertId());
    }
    std::vector<std::int64_t> trips;
    // Odd days pair route with schedule0600 and even days route2 with schedule2, while the bus
    // changes on its own every third day. The day is appended to "2025-12-0", so the loop cannot
    // go past 9 without making a malformed date.
    for (int d = 1; d <= 9; ++d) {
        db->prepare("INSERT INTO trips(societe_id, route_id, bus_id, schedule_id, departure_day, "
                    "statut, created_at) VALUES (?, ?, ?, ?, ?, 'scheduled', "
                    "'2025-12-01T08:00:00Z')")
            .with(ids.societeA, d % 2 ? ids.route : ids.route2, d % 3 ? ids.bus15 : ids.bus50,
                  d % 2 ? ids.schedule0600 : ids.schedule2, "2025-12-0" + std::to_string(d))
            .run();
        trips.push_back(db->lastInsertId());
    }
    db->prepare("INSERT INTO trips(societe_id, route_id, bus_id, schedule_id, departure_day, "
                "statut, created_at) VALUES (?, ?, ?, ?, '2025-12-01', 'scheduled', "
                "'2025-12-01T08:00:00Z')")
        .with(ids.societeB, ids.routeB, ids.busB, ids.scheduleB)
        .run();
    std::int64_t tripB = db->lastInsertId();
    std::int64_t user = lookUp(*db, "SELECT id FROM users WHERE username = 'a1'");
    // Has to come after the client loop, which gives company B its first generated client at i =
    // 4; an n below 5 would add none.
    std::int64_t clientB = lookUp(*db, "SELECT MIN(id) FROM clients WHERE societe_id = " +
                                           std::to_string(ids.societeB));
    // Values that test how numbers are written: whole ones, zero, 0.1, which has no exact binary
    // form, and 1e21, which is beyond the range of a 64-bit integer.
    static const double amounts[] = {25000, 2500.5, 0, 0.1, 1e21, 7000, 123456.75};
    static const char *statuts[] = {"record", "partially_sent", "sent"};

    for (int i = 0; i < n; ++i) {
        // Three parcels in four leave from A1 and the rest from A2, so A1's ids are not
        // contiguous: n = 600 gives A1 450 parcels and n = 8000 gives it 6000. A3 is used as a
        // destination only, which keeps its own list empty for the test of an empty reply.
        bool ours = i % 4 != 3;
        db->prepare("INSERT INTO colis(societe_id, reference, nature, contenu, nombre, envoye, "
                    "valeur, tarif, statut, created_at, expediteur_id, destinataire_id, "
                    "agence_depart_id, agence_destination_id) "
                    "VALUES (?, ?, 'Carton', ?, 6, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
            .with(ids.societeA, "GEN" + std::to_string(i), i % 7 ? "Vêtements \"neufs\"" : "",
                  i % 3 * 2, amounts[pick(7)], amounts[pick(7)], statuts[i % 3],
                  isoUtc(1'765'000'000 + i * 61), clients[pick(clients.size())],
                  clients[pick(clients.size())], ours ? ids.agenceA1 : ids.agenceA2,
                  ours ? (i % 2 ? ids.agenceA2 : ids.agenceA3) : ids.agenceA1)
            .run();
        std::int64_t colis = db->lastInsertId();
        // Each dispatch carries 2 items, so together they match the envoye written above: i = 5
        // gives envoye 4 and two dispatches, i = 3 gives 0 and none.
        for (int k = 1; k <= i % 3; ++k) {
            auto &d = db->prepare("INSERT INTO colis_departs(colis_id, user_id, trip_id, numero, "
                                  "quantite_envoyee, send_date, created_at) "
                                  "VALUES (?, ?, ?, ?, 2, ?, '2025-12-01T08:00:00Z')");
            d.bind(1, colis);
            // The first dispatch has a user and the second has none, so parcels with two
            // dispatches show both forms in one element.
            if (k == 1) d.bind(2, user);
            else d.bind(2, nullptr);
            d.bind(3, trips[pick(trips.size())]).bind(4, k).bind(5, "0" + std::to_string(k) +
                                                                        "/12/2025");
            d.run();
        }
    }

    std::vector<std::int64_t> sold;
    for (int i = 0; i < n; ++i) {
        // Rows 1, 5, 9 and so on are company B's tickets, which puts gaps in A's ids. They use B's
        // own agency, trip and client.
        bool ours = i % 4 != 1;
        auto &t = db->prepare(
            "INSERT INTO tickets(societe_id, agency_id, trip_id, customer_id, passenger_name, "
            "from_stop_id, to_stop_id, seat_number, price, previous_ticket_id, statut, "
            "created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        t.bind(1, ours ? ids.societeA : ids.societeB)
            .bind(2, ours ? (i % 2 ? ids.agenceA1 : ids.agenceA2) : ids.agenceB1)
            .bind(3, ours ? trips[pick(trips.size())] : tripB)
            .bind(4, ours ? clients[pick(clients.size())] : clientB);
        if (i % 3) t.bind(5, "Passager " + std::to_string(i));
        else t.bind(5, nullptr);
        t.bind(6, ids.stopX).bind(7, i % 2 ? ids.cityZ : ids.stopY);
        t.bind(8, std::to_string(i)).bind(9, amounts[pick(7)]);
        // Every sixth ticket points back to the latest ticket of company A. Row 0 has none before
        // it and gets null; row 6 points to row 4, because row 5 is company B's.
        if (ours && !sold.empty() && i % 6 == 0) t.bind(10, sold.back());
        else t.bind(10, nullptr);
        t.bind(11, i % 6 == 0 ? "reported" : "paid").bind(12, isoUtc(1'765'000'000 + i * 37));
        t.run();
        std::int64_t ticket = db->lastInsertId();
        // Done before the actions are added, so row 0, the first ticket sold, is already there to
        // be named as its own related ticket.
        if (ours) sold.push_back(ticket);
        // Every fifth ticket gets two actions, the first with an empty reason and the second with
        // a filled one.
        for (int k = 0; k < (i % 5 == 0 ? 2 : 0); ++k)
            db->prepare("INSERT INTO ticket_actions(agency_id, ticket_id, action_type, reason, "
                        "related_ticket_id, created_at) VALUES (?, ?, 'report', ?, ?, "
                        "'2025-12-02T09:00:00Z')")
                .with(ours ? ids.agenceA1 : ids.agenceB1, ticket, k ? "retard" : "",
                      sold.empty() ? ticket : sold.front())
                .run();
    }
    tx.commit();
}

class ListsTest : public ServerTest {
protected:
    // The fixture's own set-up runs first, then one token is taken for each company; the tests
    // send them as bearer tokens, a1 for company A and b1 for company B.
    void SetUp() override {
        ServerTest::SetUp();
        a1 = token("a1");
        b1 = token("b1");
    }
    std::string a1, b1;
    std::string ticketsPath(std::int64_t societe) const {
        return "/api/tickets/" + std::to_string(societe);
    }
    std::string clientsPath(std::int64_t societe) const {
        return "/api/clients/societe/" + std::to_string(societe);
    }
};

TEST_F(ListsTest, RepliesAreTheRecordsShapesInTheListsOrder) {
    fillLists(*store, ids, 2500);
    struct Case {
        std::string path, token;
        Kind kind;
        std::int64_t scope;
    };
    // The parcel path names no agency: the same path must give A1's parcels with one token and
    // B1's with the other. The ticket and client paths carry the company's id.
    for (const Case &c : std::vector<Case>{
             {"/api/colis/agence", a1, Kind::Colis, ids.agenceA1},
             {ticketsPath(ids.societeA), a1, Kind::Tickets, ids.societeA},
             {clientsPath(ids.societeA), a1, Kind::Clients, ids.societeA},
             {"/api/colis/agence", b1, Kind::Colis, ids.agenceB1},
             {ticketsPath(ids.societeB), b1, Kind::Tickets, ids.societeB},
             {clientsPath(ids.societeB), b1, Kind::Clients, ids.societeB},
         }) {
        auto r = get(c.path, c.token);
        ASSERT_EQ(r.status, 200) << c.path;
        ASSERT_FALSE(r.body.is_null()) << c.path << ": not JSON";
        // Compares the raw text, not the parsed values, so key order, number format and spacing
        // must match as well as the content.
        EXPECT_EQ(r.raw, recordsReply(*store, c.kind, c.scope)) << c.path;
    }
    // Company A's lists run over several parts of the reply.
    EXPECT_GT(get("/api/colis/agence", a1).raw.size(), 1u << 21);
    // Clients are far shorter than parcels, hence the lower bound: 2000 of them need about 66
    // bytes each to pass 128 KiB, while 1875 parcels need about 1120 each to pass 2 MiB.
    EXPECT_GT(get(clientsPath(ids.societeA), a1).raw.size(), 1u << 17);
}

std::string gunzip(const std::string &in) {
    z_stream z{};
    // 15 is the largest window, and adding 16 makes zlib take a gzip wrapper only, so a body sent
    // as zlib or raw deflate fails here instead of passing for gzip.
    if (inflateInit2(&z, 15 + 16) != Z_OK) return {};
    // Without ZLIB_CONST, next_in is declared as a pointer to non-const bytes, though inflate only
    // reads through it; hence the cast.
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    std::string out;
    int rc = Z_OK;
    // Runs until inflate reports something other than Z_OK: the end of the stream, bad data, or
    // Z_BUF_ERROR when the input runs out early. The last case is what keeps a cut body from
    // looping forever.
    while (rc == Z_OK) {
        char buf[64 * 1024];
        z.next_out = reinterpret_cast<Bytef *>(buf);
        z.avail_out = sizeof buf;
        rc = inflate(&z, Z_NO_FLUSH);
        out.append(buf, sizeof buf - z.avail_out);
    }
    // Input left after the end of the stream counts as a failure too, so trailing bytes or a
    // second member are refused. The text returned then is not JSON and cannot equal an expected
    // reply.
    const bool whole = rc == Z_STREAM_END && z.avail_in == 0;
    inflateEnd(&z);
    return whole ? out : std::string("not one whole gzip member");
}

TEST_F(ListsTest, RepliesGoGzippedToAClientThatAcceptsIt) {
    fillLists(*store, ids, 2500);
    const std::string plain = recordsReply(*store, Kind::Colis, ids.agenceA1);
    const std::string tickets = recordsReply(*store, Kind::Tickets, ids.societeA);
    struct Case {
        std::string path, acceptEncoding;
        bool gzipped;
    };
    for (const Case &c : std::vector<Case>{
             {"/api/colis/agence", "gzip", true},
             {"/api/colis/agence", "br, gzip;q=0.5", true},
             {"/api/colis/agence", "*", true},
             {"/api/colis/agence", "gzip;q=0", false},
             {"/api/colis/agence", "GZIP;Q=0.000, deflate", false},
             {"/api/colis/agence", "", false},
             {ticketsPath(ids.societeA), "deflate, gzip", true},
             // A small reply goes as it is; a streamed list is gzipped whatever its size.
             {"/api/buses/societe/" + std::to_string(ids.societeA), "gzip", false},
             {ticketsPath(ids.societeB), "gzip", true},
         }) {
        const bool companyB = c.path == ticketsPath(ids.societeB);
        httplib::Headers headers{{"Authorization", "Bearer " + (companyB ? b1 : a1)}};
        // An empty acceptEncoding means that no header is added, rather than one with an empty
        // value.
        if (!c.acceptEncoding.empty()) headers.emplace("Accept-Encoding", c.acceptEncoding);
        auto http = client();
        http->set_decompress(false); // the bytes as they travel
        auto r = http->Get(c.path, headers);
        ASSERT_TRUE(r) << c.path;
        ASSERT_EQ(r->status, 200) << c.path;
        // get_header_value gives an empty string for a header that is absent, so the plain cases
        // check that no Content-Encoding was sent.
        EXPECT_EQ(r->get_header_value("Content-Encoding"), c.gzipped ? "gzip" : "") << c.acceptEncoding;
        const std::string body = c.gzipped ? gunzip(r->body) : r->body;
        if (c.path == "/api/colis/agence") {
            EXPECT_EQ(body, plain) << c.acceptEncoding;
            EXPECT_EQ(r->get_header_value("Vary"), "Accept-Encoding");
            // Lists repeat their agencies and companies: a tenth of the bytes at most.
            if (c.gzipped) EXPECT_LT(r->body.size(), plain.size() / 10);
        } else if (companyB) {
            EXPECT_EQ(body, recordsReply(*store, Kind::Tickets, ids.societeB));
        } else if (c.gzipped) {
            // Only company A's tickets come here; the parcels and company B were dealt with above.
            EXPECT_EQ(body, tickets);
        } else {
            // The bus list is the one row left. Its expected text is the server's own reply
            // through the fixture's client, and the size bound confirms that it really is a small
            // reply.
            EXPECT_EQ(body, get(c.path, a1).raw);
            EXPECT_LT(body.size(), 1024u);
        }
    }
}

// Every part a writer gives, joined; parts counts the calls that gave one.
std::string joined(ListParts &parts, int &calls) {
    std::string out;
    calls = 0;
    for (bool more = true; more;) {
        // next appends to the text and says whether more is to come. The call that returns false
        // has given text too, so it is counted: a list sent in one part makes calls 1.
        more = parts.next(out);
        ++calls;
    }
    return out;
}

TEST_F(ListsTest, PagesOfAnySizeJoinIntoTheSameReply) {
    // Clients begin with a run of 120 equal names (in two cases): small
    // pages end inside it again and again.
    fillLists(*store, ids, 600);
    struct Case {
        Kind kind;
        std::int64_t scope;
        // The last argument is the size in bytes a part aims for, which lets the test choose where
        // parts end.
        std::unique_ptr<ListParts> (*make)(Store &, std::int64_t, size_t);
    };
    for (const Case &c : std::vector<Case>{{Kind::Colis, ids.agenceA1, colisListParts},
                                           {Kind::Tickets, ids.societeA, ticketListParts},
                                           {Kind::Clients, ids.societeA, clientListParts}}) {
        std::string expected = recordsReply(*store, c.kind, c.scope);
        // The reply is an object with a single member, so begin() is the list itself whatever its
        // name.
        size_t elements = json::parse(expected).begin()->size();
        // With n = 600 there are 450 parcels, 450 tickets and 480 clients, enough for the page
        // sizes below to cut each list many times.
        ASSERT_GT(elements, 400u);
        int calls = 0;
        // One element a page: every boundary between two elements is a page's end.
        EXPECT_EQ(joined(*c.make(*store, c.scope, 1), calls), expected);
        // Exactly one call for each element: the closing brackets must come with the last element,
        // not in a further part of their own.
        EXPECT_EQ(static_cast<size_t>(calls), elements);
        EXPECT_EQ(joined(*c.make(*store, c.scope, 3000), calls), expected);
        // Shows that the middle size did split the list, so that the comparison above covers pages
        // of several elements.
        EXPECT_GT(calls, 10);
        EXPECT_EQ(joined(*c.make(*store, c.scope, ListParts::kPartBytes), calls), expected);
    }
    // An empty list is one part.
    int calls = 0;
    EXPECT_EQ(joined(*colisListParts(*store, ids.agenceA3, 1), calls), "{\"colis\":[]}");
    EXPECT_EQ(calls, 1);
}

std::vector<std::int64_t> idsIn(const json &list) {
    std::vector<std::int64_t> out;
    for (auto &e : list)
        out.push_back(e["id"]);
    return out;
}

TEST_F(ListsTest, ChangesBetweenPartsNeitherBreakTheReplyNorRepeatAnElement) {
    fillLists(*store, ids, 600);
    // The orders as they stand before any change; the parts read later are compared with these.
    auto colisBefore = column(*store, "SELECT id FROM colis WHERE agence_depart_id = ? ORDER BY id DESC", ids.agenceA1);
    auto ticketsBefore = column(*store, "SELECT id FROM tickets WHERE societe_id = ? ORDER BY id DESC", ids.societeA);
    auto clientsBefore = column(*store, "SELECT id FROM clients WHERE societe_id = ? ORDER BY name COLLATE NOCASE, id", ids.societeA);
    auto colis = colisListParts(*store, ids.agenceA1, 20'000);
    auto tickets = ticketListParts(*store, ids.societeA, 20'000);
    auto clients = clientListParts(*store, ids.societeA, 2'000);
    std::string colisText, ticketsText, clientsText;
    // The assertions also require that more is to come after two parts. The last element of each
    // list is therefore still unwritten when the changes below are made, which the test depends
    // on.
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(colis->next(colisText));
        ASSERT_TRUE(tickets->next(ticketsText));
        ASSERT_TRUE(clients->next(clientsText));
    }
    // Both lists run from the newest id down, so back() is the oldest row and the last to be
    // written.
    std::int64_t oldestColis = colisBefore.back(), oldestTicket = ticketsBefore.back();
    std::int64_t firstClient = clientsBefore.front(), lastClient = clientsBefore.back();
    std::int64_t trip = column(*store, "SELECT MIN(id) FROM trips WHERE societe_id = ?", ids.societeA)[0];
    store->write([&](Db &db) {
        // Newer rows, above the position: not part of a list already begun.
        db.exec("INSERT INTO colis(societe_id, reference, nature, nombre, valeur, tarif, statut, "
                "created_at, expediteur_id, destinataire_id, agence_depart_id, "
                "agence_destination_id) SELECT societe_id, 'LATE', nature, nombre, valeur, tarif, "
                "statut, created_at, expediteur_id, destinataire_id, agence_depart_id, "
                "agence_destination_id FROM colis WHERE id = " + std::to_string(oldestColis));
        db.exec("INSERT INTO tickets(societe_id, agency_id, trip_id, customer_id, from_stop_id, "
                "to_stop_id, seat_number, price, statut, created_at) SELECT societe_id, "
                "agency_id, trip_id, customer_id, from_stop_id, to_stop_id, 'LATE', price, "
                "statut, created_at FROM tickets WHERE id = " + std::to_string(oldestTicket));
        // Sub-rows of rows not written yet.
        db.prepare("INSERT INTO colis_departs(colis_id, trip_id, numero, quantite_envoyee, "
                   "send_date, created_at) VALUES (?, ?, 9, 1, '09/12/2025', 'now')")
            .with(oldestColis, trip)
            .run();
        db.prepare("INSERT INTO ticket_actions(ticket_id, action_type, created_at) "
                   "VALUES (?, 'late', 'now')")
            .with(oldestTicket)
            .run();
        // A written client renamed past the position, one not written yet
        // renamed before it, and a new one past it.
        db.prepare("UPDATE clients SET name = 'zzz renamed' WHERE id = ?").with(firstClient).run();
        // An empty name sorts before all others, behind the position already reached, so this
        // client may be missing from the reply.
        db.prepare("UPDATE clients SET name = '' WHERE id = ?").with(lastClient).run();
        db.prepare("INSERT INTO clients(societe_id, name, telephone) VALUES (?, 'zzzz new', '09')")
            .with(ids.societeA)
            .run();
        return Reply{};
    });
    // The call that returns false has already appended the end of the list, so the loop needs no
    // body and nothing is left to fetch after it.
    while (colis->next(colisText)) {
    }
    while (tickets->next(ticketsText)) {
    }
    while (clients->next(clientsText)) {
    }

    // With exceptions turned off, broken JSON gives a discarded value, which the assertion below
    // reports.
    auto colisList = json::parse(colisText, nullptr, false);
    auto ticketList = json::parse(ticketsText, nullptr, false);
    auto clientList = json::parse(clientsText, nullptr, false);
    ASSERT_FALSE(colisList.is_discarded() || ticketList.is_discarded() || clientList.is_discarded());
    // Equality with the earlier ids also shows that the row added as 'LATE' stayed out: its id is
    // higher than those already passed.
    EXPECT_EQ(idsIn(colisList["colis"]), colisBefore);
    EXPECT_EQ(idsIn(ticketList["tickets"]), ticketsBefore);
    // The dispatch was added after the list had begun, so seeing it shows that a row's sub-rows
    // are read with its own part and not at the start. Its number 9 is above the generated 1 and
    // 2, which puts it last.
    EXPECT_EQ(colisList["colis"].back()["envoies"].back()["numero"], 9);
    EXPECT_EQ(ticketList["tickets"].back()["ticket_actions"].back()["action_type"], "late");

    auto clientIds = idsIn(clientList["clients"]);
    std::set<std::int64_t> distinct(clientIds.begin(), clientIds.end());
    EXPECT_EQ(distinct.size(), clientIds.size()) << "an element written twice";
    EXPECT_EQ(std::count(clientIds.begin(), clientIds.end(), firstClient), 1);
    // Unlike new parcels and tickets, a new client can fall past the position, because clients are
    // ordered by name; it is then part of the reply.
    EXPECT_EQ(std::count_if(clientList["clients"].begin(), clientList["clients"].end(),
                            [](const json &c) { return c["name"] == "zzzz new"; }),
              1);
    for (auto id : clientsBefore) {
        if (id == lastClient) continue; // renamed before the position: not met again
        EXPECT_TRUE(distinct.count(id)) << id;
    }
}

TEST(ListsDemoTest, DemoRepliesAreTheRecordsShapes) {
    // The order of these declarations matters: they are destroyed in reverse, so the server goes
    // before the store it uses, and the store before the directory that holds its file.
    TempDir dir;
    Store store((dir.path() / "demo.db").string(), {systemClock(), PasswordCost::Minimal});
    seedDemo(store);
    TestServer server(store);
    ASSERT_TRUE(server.started()) << server.failure();
    httplib::Client c("127.0.0.1", server.port());
    for (auto &a : demoAccounts()) {
        auto login =
            c.Post("/api/login", httplib::Params{{"username", a.username}, {"password", a.password}});
        ASSERT_TRUE(login && login->status == 200) << a.username;
        auto signedIn = json::parse(login->body);
        const json &user = signedIn["user"];
        httplib::Headers h{{"Authorization", "Bearer " + signedIn["token"].get<std::string>()}};
        // The agency and company in the login reply set the scope of the expected lists, so each
        // account is checked against its own data.
        std::int64_t societe = user["agence"]["societe_id"], agence = user["agence"]["id"];
        auto colis = c.Get("/api/colis/agence", h);
        auto tickets = c.Get("/api/tickets/" + std::to_string(societe), h);
        auto clients = c.Get("/api/clients/societe/" + std::to_string(societe), h);
        ASSERT_TRUE(colis && tickets && clients);
        EXPECT_EQ(colis->body, recordsReply(store, Kind::Colis, agence)) << a.username;
        EXPECT_EQ(tickets->body, recordsReply(store, Kind::Tickets, societe));
        EXPECT_EQ(clients->body, recordsReply(store, Kind::Clients, societe));
    }
}

// The body of a chunked reply read whole from a raw connection; empty when cut.
std::string chunkedBody(const std::string &reply) {
    auto at = reply.find("\r\n\r\n");
    if (at == std::string::npos) return {};
    std::string body;
    size_t pos = at + 4;
    for (;;) {
        auto eol = reply.find("\r\n", pos);
        if (eol == std::string::npos) return {};
        // Chunk sizes are hexadecimal: "1f4" means 500 bytes. stoul stops at the first character
        // that is not a digit of the base, so an extension after the size is ignored.
        size_t size = std::stoul(reply.substr(pos, eol - pos), nullptr, 16);
        // The zero-sized chunk is the only way to a result. A reply that ends before it gives an
        // empty string, which does not parse as JSON, so the caller notices the cut.
        if (size == 0) return body;
        if (eol + 2 + size > reply.size()) return {};
        body.append(reply, eol + 2, size);
        // Skips the data and the line break after it. Should the reply end right there, pos lies
        // past its end, find gives npos and the body counts as cut.
        pos = eol + 2 + size + 2;
    }
}

TEST_F(ListsTest, AReaderThatStopsReadingHoldsNoDatabaseRead) {
    // Replies of about 10 MB: more than the socket buffers take in.
    fillLists(*store, ids, 8000);
    for (const std::string &path : {std::string("/api/colis/agence"), ticketsPath(ids.societeA),
                             clientsPath(ids.societeA)}) {
        RawConnection stalled(server->port());
        // No Accept-Encoding is sent, so the body arrives as plain text that chunkedBody can join,
        // and Connection: close lets readAll run to the end of the connection.
        ASSERT_TRUE(stalled.send("GET " + path + " HTTP/1.1\r\nHost: t\r\nAuthorization: Bearer " +
                                 a1 + "\r\nConnection: close\r\n\r\n"));
        // Waits for the first bytes without taking them, so the write below comes once the reply
        // is under way.
        ASSERT_TRUE(stalled.readable(10'000)) << path;

        // A write after the reply began, then a checkpoint that empties the
        // log: it waits for every read in progress and gives up (busy) on one
        // that outlasts the database's busy timeout.
        store->write([](Db &db) {
            db.exec("UPDATE clients SET city = 'Bouaké' WHERE id = (SELECT MAX(id) FROM clients)");
            return Reply{};
        });
        {
            // A page being read may still be on its way on a loaded machine (sanitized
            // builds): a few checkpoints in a row, the client still reading nothing. A
            // read held for the stalled client would make every one of them busy.
            auto db = store->db();
            auto &cp = db->prepare("PRAGMA wal_checkpoint(TRUNCATE)");
            // The first column of the checkpoint's row is 1 when it was blocked and 0 when it went
            // through. Starting at 1 lets the loop make its first attempt.
            std::int64_t busy = 1;
            for (int attempt = 0; attempt < 5 && busy != 0; ++attempt) {
                ASSERT_TRUE(cp.step());
                busy = cp.i64(0);
                // The statement has to be reset before it can be stepped again for the next
                // attempt.
                cp.reset();
            }
            EXPECT_EQ(busy, 0) << path << ": a read outlasted the checkpoint's wait";
        }
        // A TRUNCATE checkpoint that succeeds cuts the log file to zero bytes, so the size
        // confirms on disk what the busy flag said.
        EXPECT_EQ(std::filesystem::file_size(dbPath() + "-wal"), 0u) << path;

        // The reply then goes on to its end, whole.
        auto body = chunkedBody(stalled.readAll(30'000));
        auto parsed = json::parse(body, nullptr, false);
        ASSERT_FALSE(parsed.is_discarded()) << path << ": " << body.size() << " bytes";
        // 8000 rows give A1 6000 parcels and company A 6000 tickets and 6400 clients, so a list
        // that lost elements during the stall would fall below the bound for the first two.
        EXPECT_GE(parsed.begin()->size(), 6000u) << path;
    }
}

} // namespace
