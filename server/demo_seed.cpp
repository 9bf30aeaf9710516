/*
 * Fills an empty database with a made-up transport company, then plays several days of its
 * business through the server's own till, parcel, trip and ticket functions. seedDemo imports the
 * JSON built by demoCompany, sets passwords, stores the logo, then finds ids by name with Ids and
 * acts as the users loaded by callerFor. Parcels go through a second store whose clock is set
 * before each step; tickets go through the given store and get their creation time moved
 * afterwards. Later steps build on earlier ones, so order matters, and a refused step throws.
 */
#include "demo_seed.hpp"

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "accounts.hpp"
#include "import.hpp"
#include "json_out.hpp"
#include "journey.hpp"
#include "parcels.hpp"
#include "png.hpp"
#include "tills.hpp"
#include "voyages.hpp"

namespace ovra::server {

namespace {

using nlohmann::json;

// Serves as the key of the logo's row in assets and, without its leading slash, as the file's
// place under publicDir.
const char *kLogoPath = "/storage/logos/ovra-express.png";
const char *kMainAgency = "Abidjan Adjamé";

// Builds the document that importCompany reads. seedDemo later finds buses by registration number,
// and routes and agencies by name, so a value changed here must change in its tables too, or Ids
// throws.
json demoCompany() {
    json users = json::array();
    for (auto &a : demoAccounts()) {
        // The phone's last digit is the number of users already added, since the size is read
        // before push_back grows the array: 0 for the first account, 7 for the eighth. An eleventh
        // would get a number one digit longer.
        users.push_back({{"username", a.username},
                         {"name", "Démo " + a.username},
                         {"email", a.username + "@ovra-express.ci"},
                         {"telephone", "+225 07 00 00 00 0" + std::to_string(users.size())},
                         {"role", a.role},
                         {"service", a.service},
                         {"job_title", a.role == "admin"     ? "Administrateur"
                                       : a.role == "manager" ? "Chef d'agence"
                                                             : "Guichetier"},
                         {"agency", a.agency}});
    }
    return json{
        {"company",
         {{"name", "Ovra Express"},
          {"description", "Transport de voyageurs et de colis en Côte d'Ivoire"},
          {"address", "Gare routière d'Adjamé, Abidjan"},
          {"telephone", "+225 27 20 30 40 50"},
          {"email", "contact@ovra-express.ci"},
          {"logo", kLogoPath},
          {"cachet", nullptr},
          {"note_colis", "Tout colis non retiré dans les 30 jours suivant son arrivée reste sous "
                         "la responsabilité de "
                         "l'expéditeur."},
          {"note_voyageur",
           "Présentez-vous 30 minutes avant le départ. Billet ni remboursable ni cessible."},
          {"is_activated", 1}}},
        {"agencies", json::array({{{"name", kMainAgency},
                                   {"city", "Abidjan"},
                                   {"address", "Gare routière d'Adjamé"},
                                   {"telephone", "+225 27 20 30 40 51"}},
                                  {{"name", "Bouaké Centre"},
                                   {"city", "Bouaké"},
                                   {"address", "Quartier Commerce"},
                                   {"telephone", "+225 27 31 63 00 01"}},
                                  {{"name", "Yamoussoukro"},
                                   {"city", "Yamoussoukro"},
                                   {"address", "Quartier Habitat"},
                                   {"telephone", "+225 27 30 64 00 02"}},
                                  {{"name", "San-Pédro Port"},
                                   {"city", "San-Pédro"},
                                   {"address", "Boulevard du Port"},
                                   {"telephone", "+225 27 34 71 00 03"}},
                                  {{"name", "Korhogo"},
                                   {"city", "Korhogo"},
                                   {"address", "Quartier Soba"},
                                   {"telephone", "+225 27 36 86 00 04"}}})},
        {"users", users},
        {"buses", json::array({{{"registration_no", "AB-1501-CI"},
                                {"model", "Toyota Coaster"},
                                {"bus_number", "B15"},
                                {"plate_number", "1501 AB 01"},
                                {"capacity", 15}},
                               {{"registration_no", "AB-5002-CI"},
                                {"model", "Yutong ZK6122"},
                                {"bus_number", "B50"},
                                {"plate_number", "5002 AB 01"},
                                {"capacity", 50}},
                               {{"registration_no", "AB-7003-CI"},
                                {"model", "King Long XMQ6130"},
                                {"bus_number", "B70"},
                                {"plate_number", "7003 AB 01"},
                                {"capacity", 70}}})},
        {"routes", json::array({{{"name", "Abidjan - Bouaké"},
                                 {"from", "Abidjan"},
                                 {"to", "Bouaké"},
                                 {"stops", {"Yamoussoukro"}},
                                 {"departure_times", {"06:00", "10:00", "14:00"}}},
                                {{"name", "Abidjan - Korhogo"},
                                 {"from", "Abidjan"},
                                 {"to", "Korhogo"},
                                 {"stops", {"Yamoussoukro", "Bouaké"}},
                                 {"departure_times", {"07:00", "19:00"}}},
                                {{"name", "Abidjan - San-Pédro"},
                                 {"from", "Abidjan"},
                                 {"to", "San-Pédro"},
                                 {"departure_times", {"08:00", "15:00"}}},
                                {{"name", "Bouaké - Abidjan"},
                                 {"from", "Bouaké"},
                                 {"to", "Abidjan"},
                                 {"stops", {"Yamoussoukro"}},
                                 {"departure_times", {"06:30", "13:00"}}}})}};
}

// Turns the names in the demo tables into row ids. A name that matches nothing throws, so a
// misspelling stops the seeding instead of writing a wrong link.
struct Ids {
    Db &db;
    // Returns the first column of the first row. The second value is bound only when it is not
    // empty, so leave it out for SQL with one parameter.
    std::int64_t one(const std::string &sql, const std::string &a, const std::string &b = {}) {
        auto &st = db.prepare(sql);
        st.bind(1, a);
        if (!b.empty()) st.bind(2, b);
        if (!st.step()) throw std::runtime_error("demo data: nothing found for " + a + " " + b);
        auto id = st.i64(0);
        st.reset();
        return id;
    }
    std::int64_t agency(const std::string &name) {
        return one("SELECT id FROM agences WHERE name = ?", name);
    }
    std::int64_t route(const std::string &name) {
        return one("SELECT id FROM routes WHERE name = ?", name);
    }
    std::int64_t bus(const std::string &reg) {
        return one("SELECT id FROM buses WHERE registration_no = ?", reg);
    }
    std::int64_t schedule(const std::string &route, const std::string &time) {
        return one("SELECT s.id FROM schedules s JOIN routes r ON r.id = s.route_id "
                   "WHERE r.name = ? AND s.departure_time = ?",
                   route, time);
    }
    // A stop of the route in that city, or the route's destination city.
    std::int64_t stop(const std::string &route, const std::string &city) {
        // Numbered parameters let two bound values fill four places. The first half yields a
        // route_stops id and the second the destination city's id, so the number returned does not
        // always come from the same table.
        return one(
            "SELECT s.id FROM route_stops s JOIN routes r ON r.id = s.route_id JOIN cities c ON "
            "c.id = s.city_id "
            "WHERE r.name = ?1 AND c.name = ?2 UNION ALL SELECT r.destination_city_id FROM routes "
            "r "
            "JOIN cities c ON c.id = r.destination_city_id WHERE r.name = ?1 AND c.name = ?2",
            route, city);
    }
};

// Builds the Caller that the server's functions take, so they can be called directly as that user.
// The company comes from the user's agency; with the inner join, a user without an agency counts
// as missing.
Caller callerFor(Db &db, const std::string &username) {
    auto &st = db.prepare("SELECT u.id, u.agence_id, a.societe_id, u.role, u.service FROM users u "
                          "JOIN agences a ON a.id = u.agence_id WHERE u.username = ?");
    st.with(username);
    if (!st.step()) throw std::runtime_error("demo data: no user " + username);
    Caller c;
    c.userId = st.i64(0);
    c.agenceId = st.i64(1);
    c.societeId = st.i64(2);
    c.role = st.text(3);
    c.service = st.text(4);
    c.username = username;
    st.reset();
    return c;
}

// Accepts only status 200 and turns anything else into an exception with the step's name and the
// reply. openTill answers 201 on success, so openTillAt tests its reply itself.
json check(const Reply &r, const char *what) {
    if (r.status != 200)
        throw std::runtime_error(std::string("demo data: ") + what + " refused: " + r.body);
    return json::parse(r.body);
}

// Takes the day in the server's zone, so a time near midnight gets the local date and not the UTC
// one.
std::string frenchDay(std::int64_t t) {
    return frenchDate(localDay(t, serverZone()));
}

} // namespace

// Built on the first call and shared afterwards, so the reference stays valid. seedDemo looks up
// agent.colis, manager.colis, agent.bouake and agent.voyage by name, so these four must stay in
// the list.
const std::vector<DemoAccount> &demoAccounts() {
    static const std::vector<DemoAccount> accounts{
        {"admin", "demo1234", "admin", "tous", kMainAgency},
        {"manager.tous", "demo1234", "manager", "tous", kMainAgency},
        {"manager.colis", "demo1234", "manager", "colis", kMainAgency},
        {"manager.voyage", "demo1234", "manager", "voyage", kMainAgency},
        {"agent.tous", "demo1234", "agent", "tous", kMainAgency},
        {"agent.colis", "demo1234", "agent", "colis", kMainAgency},
        {"agent.bouake", "demo1234", "agent", "colis", "Bouaké Centre"},
        {"agent.voyage", "demo1234", "agent", "voyage", kMainAgency},
    };
    return accounts;
}

void seedDemo(Store &store, const std::string &publicDir) {
    {
        auto db = store.db();
        auto &st = db->prepare("SELECT COUNT(*) FROM societes");
        st.step();
        auto n = st.i64(0);
        st.reset();
        if (n != 0) throw std::runtime_error("the demo company goes only into an empty database");
    }
    importCompany(store, demoCompany());
    // The imported users carry no password, so each is set here, once the user exists. A refusal
    // comes back as a non-empty text.
    for (auto &a : demoAccounts()) {
        auto err = setPassword(store, a.username, a.password);
        if (!err.empty()) throw std::runtime_error("demo data: " + err);
    }

    std::string logo = demoLogoPng();
    auto db = store.db();
    {
        StoreWrite tx(store, *db);
        db->prepare("INSERT INTO assets(path, content_type, data) VALUES (?, 'image/png', ?)")
            .bind(1, kLogoPath)
            .bindBlob(2, logo.data(), static_cast<int>(logo.size()))
            .run();
        tx.commit();
    }
    if (!publicDir.empty()) {
        // The leading slash has to go: joining with an absolute path would discard publicDir and
        // point at the root of the file system.
        auto file = std::filesystem::path(publicDir) / std::string(kLogoPath).substr(1);
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << logo;
    }

    Ids ids{*db};
    Caller colisClerk = callerFor(*db, "agent.colis");
    Caller colisManager = callerFor(*db, "manager.colis");
    Caller bouakeClerk = callerFor(*db, "agent.bouake");
    Caller ticketClerk = callerFor(*db, "agent.voyage");
    const std::int64_t now = store.now();
    // Seconds in a day. For todayStart, now is shifted into the server's zone before the remainder
    // is taken: with an offset of 3600 and now at 23:30 UTC, local time is 00:30, the remainder is
    // 1800 and the day starts at 23:00 UTC.
    const std::int64_t day = 24 * 3600;
    // Days are UTC days, as the creation times are written.
    // The company's midnight: the demo's days are its days.
    const std::int64_t todayStart = now - (now + utcOffset(now, serverZone())) % day;
    std::string societe = std::to_string(colisClerk.societeId);
    // The parcels live their days as they pass: each step is written at its own
    // time, by a store whose clock is set before it, so that their history reads true.
    std::int64_t at = now;
    StoreOptions pastOptions;
    // The clock holds a reference, so every change of at is seen by the next write through past.
    // at is declared first because it must outlive the store that reads it.
    pastOptions.clock = [&at] { return at; };
    pastOptions.passwordCost = store.passwordCost();
    Store past(store.path(), pastOptions);
    // Runs one job at a chosen moment. at is set before the write, so the job's store already
    // tells that time when the job starts.
    auto writeAt = [&](std::int64_t when, const char *what, auto job) {
        at = when;
        return check(past.write([&](Db &w) { return job(w); }), what);
    };

    // The clerks take the fees into a till of the day, counted and closed at
    // its end: no demo user is left with an open till.
    auto openTillAt = [&](Store &s, const Caller &c, std::int64_t when) {
        // This moves only a store whose clock reads at, such as past. The ticket till is opened on
        // the caller's store, which keeps its own time.
        at = when;
        Fields f;
        f.setText("fond", "20000");
        Reply r = s.write([&](Db &w) { return openTill(s, w, c, f); });
        if (r.status != 201) throw std::runtime_error("demo data: till refused: " + r.body);
        return json::parse(r.body)["caisse"]["id"].get<std::int64_t>();
    };
    // Closes a till with a count worked out from the database: the opening float plus its cash
    // payments, less shortBy, in centimes. A shortBy of 50000 declares 500 francs too little; 0
    // makes the count match. Call it after the till's last payment, since the sum is taken here.
    auto closeTillAt = [&](Store &s, const Caller &c, std::int64_t till, std::int64_t when,
                           std::int64_t shortBy) {
        at = when;
        Reply r = s.write([&](Db &w) {
            // The cash condition stands in the join, not in WHERE, so a till without cash payments
            // still gives its row; COALESCE then makes the missing sum 0 and the float remains.
            auto &st = w.prepare("SELECT c.fond + COALESCE(SUM(p.montant), 0) FROM caisses c "
                                 "LEFT JOIN paiements p ON p.caisse_id = c.id AND "
                                 "p.moyen = 'especes' WHERE c.id = ?");
            st.with(till);
            st.step();
            std::string compte;
            appendCentimes(compte, st.i64(0) - shortBy);
            st.reset();
            Fields f;
            f.setText("compte", compte);
            return closeTill(s, w, c, till, f);
        });
        check(r, "till closing");
    };

    // Moves a row's creation time after it was written through store, whose clock is not at. The
    // table name is joined into the SQL because a parameter can stand only for a value, so pass a
    // literal.
    auto backdate = [&](const char *table, std::int64_t id, std::int64_t when) {
        StoreWrite tx(store, *db);
        db->prepare(std::string("UPDATE ") + table + " SET created_at = ? WHERE id = ?")
            .with(isoUtc(when), id)
            .run();
        tx.commit();
    };

    struct Person {
        const char *name;
        const char *phone;
    };
    const Person people[] = {{"Kouassi Yao", "0707112233"},     {"Aya Koné", "0505223344"},
                             {"Koffi N'Guessan", "0101334455"}, {"Mariam Traoré", "0707445566"},
                             {"Adjoua Kouamé", "0505556677"},   {"Seydou Ouattara", "0101667788"},
                             {"Fatou Bamba", "0707778899"},     {"Jean-Marc Kouadio", "0505889900"},
                             {"Awa Diabaté", "0101990011"},     {"Ibrahim Coulibaly", "0707001122"},
                             {"Clarisse Gnagne", "0505112244"}, {"Didier Yapi", "0101223355"}};
    const int nPeople = sizeof people / sizeof people[0];
    struct Goods {
        const char *nature;
        const char *contenu;
    };
    const Goods goods[] = {
        {"Carton", "Vêtements"},         {"Enveloppe", "Documents administratifs"},
        {"Sac", "Produits vivriers"},    {"Carton", "Pièces détachées"},
        {"Valise", "Effets personnels"}, {"Colis", "Téléphone portable"}};
    // A destination agency with the route, time and bus that serve it. Yamoussoukro uses the
    // Bouaké route because it is a stop on the way.
    struct Way {
        const char *agency;
        const char *route;
        const char *time;
        const char *bus;
    };
    const Way ways[] = {{"Bouaké Centre", "Abidjan - Bouaké", "06:00", "AB-5002-CI"},
                        {"Yamoussoukro", "Abidjan - Bouaké", "06:00", "AB-5002-CI"},
                        {"Korhogo", "Abidjan - Korhogo", "07:00", "AB-7003-CI"},
                        {"San-Pédro Port", "Abidjan - San-Pédro", "08:00", "AB-1501-CI"}};

    // Parcels over four days: older ones dispatched (some in part), today's mostly waiting.
    struct Registered {
        std::int64_t id;
        std::string code;
        const char *agency;
        // sent counts the pieces dispatched so far, raised by dispatch; back is how many days ago
        // the parcel was registered, set by the loop below.
        int pieces, sent, back;
    };
    std::vector<Registered> parcels;
    // Stores one parcel, with its details picked by remainders of n so that every run gives the
    // same ones. It is called between opening and closing the clerk's till, so the fee can be part
    // of the count.
    auto registerParcel = [&](int n, std::int64_t created, const char *agency, int pieces) {
        const Person &from = people[n % nPeople];
        // n = 0 sends from person 0 to person 3, n = 1 from 1 to 8. The two positions differ by 4n
        // + 3, which is odd and so never a multiple of the twelve people: they cannot coincide.
        const Person &to = people[(n * 5 + 3) % nPeople];
        const Goods &g = goods[n % 6];
        double fee = 1500.0 + 500.0 * (n % 7);
        Fields f;
        f.setText("societe_id", societe);
        f.setText("expediteur_name", from.name);
        f.setText("expediteur_telephone", from.phone);
        f.setText("destinataire_name", to.name);
        f.setText("destinataire_telephone", to.phone);
        f.setText("agence_arrivee_id", std::to_string(ids.agency(agency)));
        f.setText("nature", g.nature);
        f.setText("contenu", g.contenu);
        f.setText("nombre", std::to_string(pieces));
        f.setText("valeur", std::to_string(10000 * (1 + n % 9)) + ".0");
        f.setText("tarif", std::to_string(static_cast<int>(fee)) + ".0");
        // One parcel in four, at n = 1, 5, 9 and so on, is paid by mobile money, with the two
        // operators taking turns. closeTillAt sums only 'especes', so these stay out of the cash
        // count.
        if (n % 4 == 1) {
            f.setText("moyen_paiement", "mobile_money");
            f.setText("operateur", n % 8 == 1 ? "Orange Money" : "Wave");
            f.setText("reference_paiement", "TX" + std::to_string(4410270 + n * 37));
        }
        // Keeps sender and receiver apart should the list of people change length. Name and phone
        // change together so that they still belong to one person; the comma puts both calls under
        // the if.
        if (std::string(from.phone) == to.phone)
            f.setText("destinataire_telephone", people[(n + 1) % nPeople].phone),
                f.setText("destinataire_name", people[(n + 1) % nPeople].name);
        json stored = writeAt(created, "parcel",
                              [&](Db &w) { return storeColis(past, w, colisClerk, f); });
        return Registered{stored["colis"]["id"].get<std::int64_t>(),
                          stored["code_retrait"].get<std::string>(), agency, pieces, 0, 0};
    };
    // Sends count pieces of r on the local day of when. sent is raised only once the write is
    // accepted, as writeAt throws otherwise, and the arrivals below rely on it.
    auto dispatch = [&](Registered &r, const Way &w, std::int64_t when, int count) {
        Fields s;
        s.setText("societe_id", societe);
        s.setText("colis_id", std::to_string(r.id));
        s.setText("route_id", std::to_string(ids.route(w.route)));
        s.setText("bus_id", std::to_string(ids.bus(w.bus)));
        s.setText("schedule_id", std::to_string(ids.schedule(w.route, w.time)));
        s.setText("quantite_envoyee", std::to_string(count));
        s.setText("send_date", frenchDay(when));
        s.setText("departure_date", frenchDay(when));
        writeAt(when, "dispatch", [&](Db &w2) { return sendColis(past, w2, colisClerk, s); });
        r.sent += count;
    };
    // Runs on across the days, 0 to 23, so each day continues the cycles of people, goods and ways
    // instead of repeating them.
    int n = 0;
    for (int back = 3; back >= 0; --back) {
        // The till opens before the day's first parcel: at 05:50 on past days, and 70 minutes ago
        // today, ten minutes ahead of the oldest. max keeps today's times from falling before
        // midnight when the seeding runs just after it.
        const std::int64_t till =
            openTillAt(past, colisClerk,
                       back > 0 ? todayStart - back * day + 6 * 3600 - 600
                                : std::max(todayStart, now - 7 * 600));
        for (int k = 0; k < 6; ++k, ++n) {
            const Way &w = ways[n % 4];
            int pieces = 1 + n % 5;
            std::int64_t created = back > 0 ? todayStart - back * day + 6 * 3600 + k * 3600
                                            : std::max(todayStart, now - (6 - k) * 600);
            Registered r = registerParcel(n, created, w.agency, pieces);
            r.back = back;
            // On past days the third and sixth parcels leave a piece behind: n = 2 has 3 pieces
            // and sends 2. At n = 5 there is a single piece, so the result is 0 and nothing is
            // sent. Today only the first two go.
            int toSend = back > 0 ? (k % 3 == 2 ? pieces - 1 : pieces) : (k < 2 ? pieces : 0);
            if (toSend > 0) dispatch(r, w, created + 600, toSend);
            // Added after dispatch, so the copy in the list already has the right sent.
            parcels.push_back(r);
        }
        if (back == 1) {
            // Yesterday's first receipt was printed, then printed again for the client.
            Fields print;
            print.setText("support", "impression");
            // Six parcels were just added for the day, so this is its first, registered at 06:00
            // and printed at 06:01 and 09:00.
            const std::int64_t first = parcels[parcels.size() - 6].id;
            for (std::int64_t when : {todayStart - day + 6 * 3600 + 60,
                                      todayStart - day + 9 * 3600}) {
                writeAt(when, "print", [&](Db &w) {
                    return countPrint(past, w, colisClerk, Receipt::Colis, first, print);
                });
            }
        }
        // Yesterday's count came out 500 francs short.
        closeTillAt(past, colisClerk, till, back > 0 ? todayStart - back * day + 19 * 3600 : now,
                    back == 1 ? 50000 : 0);
    }

    // The journey: the trips of the days before today left Abidjan in the
    // evening; Bouaké received its parcels of three and two days ago the next
    // morning (one short of a piece) and handed one over. Yesterday's are on their way.
    {
        // The trips are gathered and the statement reset before any departure is written, so no
        // query is still stepping while departTrip works. DISTINCT makes a trip with several
        // parcels depart once.
        std::vector<std::pair<std::int64_t, std::string>> trips;
        auto &st = db->prepare("SELECT DISTINCT t.id, t.departure_day FROM trips t "
                               "JOIN colis_departs d ON d.trip_id = t.id "
                               "WHERE t.departure_day < ? ORDER BY t.departure_day, t.id");
        st.with(localDay(todayStart, serverZone()));
        while (st.step())
            trips.emplace_back(st.i64(0), st.text(1));
        st.reset();
        for (auto &[trip, departureDay] : trips) {
            // Finds which of the last three days the trip belongs to and leaves at 18:00 that day.
            // An older trip would keep 0, which is why the three-week-old parcel is added only
            // after this block.
            std::int64_t leaves = 0;
            for (int back = 1; back <= 3; ++back)
                if (localDay(todayStart - back * day, serverZone()) == departureDay)
                    leaves = todayStart - back * day + 18 * 3600;
            // The id gets a capture of its own because lambdas cannot capture structured bindings
            // before C++20.
            writeAt(leaves, "departure",
                    [&, id = trip](Db &w) { return departTrip(past, w, colisClerk, id); });
        }
    }
    bool shortOne = false, handedOver = false;
    for (auto &r : parcels) {
        // Only n = 0, 4 and 8 pass. The first has one piece, arrives whole and is handed over; the
        // second was sent with 5 pieces and is received as 4; the third arrives with the 3 that
        // were sent.
        if (std::string(r.agency) != "Bouaké Centre" || r.back < 2 || r.sent == 0) continue;
        Fields f;
        // One parcel of several pieces arrives with one missing.
        if (!shortOne && r.sent > 1) {
            f.setText("recu", std::to_string(r.sent - 1));
            shortOne = true;
        }
        const std::int64_t arrives = todayStart - (r.back - 1) * day + 7 * 3600;
        writeAt(arrives, "arrival",
                [&](Db &w) { return arriveColis(past, w, bouakeClerk, r.id, f); });
        // A parcel received short has recu set and is passed over, so the one handed over is
        // complete.
        if (!handedOver && f.get("recu") == nullptr) {
            Fields h;
            h.setText("code", r.code);
            h.setText("nom", "Aya Koné");
            writeAt(arrives + 3 * 3600, "handover",
                    [&](Db &w) { return handOver(past, w, bouakeClerk, r.id, h); });
            handedOver = true;
        }
    }
    {
        // A parcel arrived three weeks ago that nobody came for.
        const Way &w = ways[0];
        const std::int64_t sentDay = todayStart - 21 * day;
        const std::int64_t till = openTillAt(past, colisClerk, sentDay + 6 * 3600);
        // Not added to parcels, so parcels.back() remains today's last parcel for the cancellation
        // below.
        Registered r = registerParcel(n++, sentDay + 7 * 3600, w.agency, 2);
        closeTillAt(past, colisClerk, till, sentDay + 19 * 3600, 0);
        dispatch(r, w, sentDay + 8 * 3600, 2);
        std::int64_t trip = 0;
        {
            // dispatch does not return the trip, so it is read back from the parcel, which must
            // have been dispatched first.
            auto &st = db->prepare("SELECT trip_id FROM colis WHERE id = ?");
            st.with(r.id);
            st.step();
            trip = st.i64(0);
            st.reset();
        }
        writeAt(sentDay + 18 * 3600, "departure",
                [&](Db &w2) { return departTrip(past, w2, colisClerk, trip); });
        writeAt(sentDay + day + 7 * 3600, "arrival",
                [&](Db &w2) { return arriveColis(past, w2, bouakeClerk, r.id, Fields()); });
    }
    {
        // Today's last parcel was given up before it left.
        Fields f;
        f.setText("motif", "L'expéditeur a renoncé à l'envoi.");
        // This is n = 23, the sixth parcel of today, which the loop left undispatched.
        writeAt(now, "cancel", [&](Db &w) {
            return cancelColis(past, w, colisManager, parcels.back().id, f);
        });
    }

    // Tickets from two days ago to tomorrow, on three departures a day.
    struct Sale {
        const char *route;
        const char *time;
        const char *bus;
        const char *from;
        const char *to;
        double price;
    };
    const Sale sales[] = {
        {"Abidjan - Bouaké", "06:00", "AB-5002-CI", "Abidjan", "Bouaké", 7000},
        {"Abidjan - Bouaké", "06:00", "AB-5002-CI", "Abidjan", "Yamoussoukro", 5000},
        {"Abidjan - Korhogo", "07:00", "AB-7003-CI", "Abidjan", "Korhogo", 12000},
        {"Abidjan - Korhogo", "07:00", "AB-7003-CI", "Yamoussoukro", "Bouaké", 3000},
        {"Abidjan - San-Pédro", "08:00", "AB-1501-CI", "Abidjan", "San-Pédro", 8000}};
    std::int64_t toMove = 0;
    int t = 0;
    // All tickets, those for past days included, are sold now through the caller's store, while
    // this one till is open.
    const std::int64_t ticketTill = openTillAt(store, ticketClerk, now);
    for (int offset = -2; offset <= 1; ++offset) {
        std::string date = frenchDay(now + offset * day);
        // The day's eight tickets take seats 1 to 8, so two on the same trip never share a seat,
        // whichever sale they fall on.
        for (int k = 0; k < 8; ++k, ++t) {
            const Sale &s = sales[t % 5];
            const Person &p = people[(t * 7 + 1) % nPeople];
            Fields f;
            f.setText("societe_id", societe);
            f.setText("route_id", std::to_string(ids.route(s.route)));
            f.setText("bus_id", std::to_string(ids.bus(s.bus)));
            f.setText("schedule_id", std::to_string(ids.schedule(s.route, s.time)));
            f.setText("departure_date", date);
            f.setText("from_stop_id", std::to_string(ids.stop(s.route, s.from)));
            f.setText("to_stop_id", std::to_string(ids.stop(s.route, s.to)));
            f.setText("customer_name", p.name);
            f.setText("customer_telephone", p.phone);
            f.setText("price", std::to_string(static_cast<int>(s.price)) + ".0");
            f.setText("seat_number", seatLabel(1 + k));
            json sold = check(
                store.write([&](Db &db) { return sellTicket(store, db, ticketClerk, f); }), "sale");
            std::int64_t ticketId = sold["ticket"]["id"].get<std::int64_t>();
            // Past days' sales move to 05:00 plus ten minutes per ticket. Those for today and
            // tomorrow move to between 40 and 5 minutes ago, but not before midnight.
            backdate("tickets", ticketId,
                     offset < 0 ? todayStart + offset * day + 5 * 3600 + k * 600
                                : std::max(todayStart, now - (8 - k) * 300));
            // t is 19 here, which picks sales[4], the 08:00 to San-Pédro on the 15-seat bus.
            if (offset == 0 && k == 3) toMove = ticketId;
        }
    }
    closeTillAt(store, ticketClerk, ticketTill, now, 0);
    if (toMove) {
        // One passenger moved from today's departure to tomorrow's.
        auto &st = db->prepare("SELECT tr.route_id, tr.bus_id, tr.schedule_id FROM tickets t "
                               "JOIN trips tr ON tr.id = t.trip_id WHERE t.id = ?");
        st.with(toMove);
        st.step();
        Fields f;
        f.setText("route_id", std::to_string(st.i64(0)));
        f.setText("bus_id", std::to_string(st.i64(1)));
        f.setText("schedule_id", std::to_string(st.i64(2)));
        st.reset();
        f.setText("departure_date", frenchDay(now + day));
        // Tomorrow's tickets hold seats 1 to 8, so 12 is free, and the bus has 15.
        f.setText("new_seat_number", "12");
        f.setText("reason", "");
        check(
            store.write([&](Db &w) { return rescheduleTicket(store, w, ticketClerk, toMove, f); }),
            "reschedule");
    }
}

} // namespace ovra::server
