#include "schema.hpp"

#include <string>

namespace ovra::server {

namespace {

// Stops and cities share one identifier sequence (places) so that a stop
// identifier sent by the application can never also name a city.
const char *kV1 = R"SQL(
CREATE TABLE places (id INTEGER PRIMARY KEY AUTOINCREMENT, kind TEXT NOT NULL);
CREATE TABLE cities (
  id INTEGER PRIMARY KEY REFERENCES places(id),
  name TEXT NOT NULL UNIQUE
);
CREATE TABLE societes (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL,
  description TEXT, address TEXT, telephone TEXT, email TEXT,
  logo TEXT, cachet TEXT, note_colis TEXT, note_voyageur TEXT,
  is_activated INTEGER NOT NULL DEFAULT 1
);
CREATE TABLE agences (
  id INTEGER PRIMARY KEY,
  societe_id INTEGER NOT NULL REFERENCES societes(id),
  name TEXT NOT NULL,
  city TEXT, address TEXT, telephone TEXT,
  city_id INTEGER REFERENCES cities(id)
);
CREATE INDEX agences_societe ON agences(societe_id);
CREATE TABLE users (
  id INTEGER PRIMARY KEY,
  username TEXT NOT NULL UNIQUE,
  password_hash TEXT,
  email TEXT, telephone TEXT, name TEXT,
  role TEXT NOT NULL CHECK (role IN ('admin','manager','agent')),
  service TEXT NOT NULL CHECK (service IN ('colis','voyage','tous')),
  job_title TEXT, fcmtoken TEXT,
  agence_id INTEGER NOT NULL REFERENCES agences(id),
  is_active INTEGER NOT NULL DEFAULT 1
);
CREATE TABLE tokens (
  id INTEGER PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id),
  token_hash BLOB NOT NULL UNIQUE,
  created_at INTEGER NOT NULL,
  last_used_at INTEGER NOT NULL,
  revoked INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX tokens_user ON tokens(user_id);
CREATE TABLE login_failures (username TEXT NOT NULL, at INTEGER NOT NULL);
CREATE INDEX login_failures_user ON login_failures(username, at);
CREATE TABLE clients (
  id INTEGER PRIMARY KEY,
  societe_id INTEGER NOT NULL REFERENCES societes(id),
  name TEXT NOT NULL, city TEXT, address TEXT,
  telephone TEXT NOT NULL,
  UNIQUE (societe_id, telephone)
);
CREATE TABLE colis (
  id INTEGER PRIMARY KEY,
  societe_id INTEGER NOT NULL REFERENCES societes(id),
  reference TEXT NOT NULL,
  nature TEXT NOT NULL, contenu TEXT,
  nombre INTEGER NOT NULL CHECK (nombre > 0),
  envoye INTEGER NOT NULL DEFAULT 0,
  valeur REAL NOT NULL, tarif REAL NOT NULL,
  statut TEXT NOT NULL,
  created_at TEXT NOT NULL,
  expediteur_id INTEGER NOT NULL REFERENCES clients(id),
  destinataire_id INTEGER NOT NULL REFERENCES clients(id),
  agence_depart_id INTEGER NOT NULL REFERENCES agences(id),
  agence_destination_id INTEGER NOT NULL REFERENCES agences(id),
  user_id INTEGER REFERENCES users(id),
  UNIQUE (societe_id, reference),
  CHECK (envoye >= 0 AND envoye <= nombre)
);
CREATE INDEX colis_agence ON colis(agence_depart_id, id);
CREATE TABLE buses (
  id INTEGER PRIMARY KEY,
  societe_id INTEGER NOT NULL REFERENCES societes(id),
  registration_no TEXT, model TEXT, bus_number TEXT, plate_number TEXT,
  capacity INTEGER NOT NULL CHECK (capacity > 0 AND capacity <= 99),
  is_active INTEGER NOT NULL DEFAULT 1
);
CREATE INDEX buses_societe ON buses(societe_id);
CREATE TABLE routes (
  id INTEGER PRIMARY KEY,
  societe_id INTEGER NOT NULL REFERENCES societes(id),
  name TEXT NOT NULL, description TEXT,
  depart_city_id INTEGER NOT NULL REFERENCES cities(id),
  destination_city_id INTEGER NOT NULL REFERENCES cities(id)
);
CREATE INDEX routes_societe ON routes(societe_id);
CREATE TABLE route_stops (
  id INTEGER PRIMARY KEY REFERENCES places(id),
  route_id INTEGER NOT NULL REFERENCES routes(id),
  city_id INTEGER NOT NULL REFERENCES cities(id),
  position INTEGER NOT NULL
);
CREATE INDEX route_stops_route ON route_stops(route_id, position);
CREATE TABLE schedules (
  id INTEGER PRIMARY KEY,
  route_id INTEGER NOT NULL REFERENCES routes(id),
  departure_time TEXT NOT NULL,
  is_active INTEGER NOT NULL DEFAULT 1
);
CREATE INDEX schedules_route ON schedules(route_id);
CREATE TABLE trips (
  id INTEGER PRIMARY KEY,
  societe_id INTEGER NOT NULL REFERENCES societes(id),
  route_id INTEGER NOT NULL REFERENCES routes(id),
  bus_id INTEGER NOT NULL REFERENCES buses(id),
  schedule_id INTEGER NOT NULL REFERENCES schedules(id),
  departure_day TEXT NOT NULL,
  driver TEXT, convoyor TEXT,
  statut TEXT NOT NULL,
  created_at TEXT NOT NULL,
  UNIQUE (route_id, bus_id, schedule_id, departure_day)
);
CREATE INDEX trips_societe ON trips(societe_id, departure_day);
CREATE TABLE colis_departs (
  id INTEGER PRIMARY KEY,
  colis_id INTEGER NOT NULL REFERENCES colis(id),
  user_id INTEGER REFERENCES users(id),
  trip_id INTEGER NOT NULL REFERENCES trips(id),
  numero INTEGER NOT NULL,
  quantite_envoyee INTEGER NOT NULL CHECK (quantite_envoyee > 0),
  send_date TEXT NOT NULL,
  created_at TEXT NOT NULL,
  UNIQUE (colis_id, numero)
);
CREATE TABLE tickets (
  id INTEGER PRIMARY KEY,
  societe_id INTEGER NOT NULL REFERENCES societes(id),
  agency_id INTEGER NOT NULL REFERENCES agences(id),
  trip_id INTEGER NOT NULL REFERENCES trips(id),
  customer_id INTEGER NOT NULL REFERENCES clients(id),
  from_stop_id INTEGER NOT NULL REFERENCES places(id),
  to_stop_id INTEGER NOT NULL REFERENCES places(id),
  seat_number TEXT NOT NULL,
  price REAL NOT NULL,
  previous_ticket_id INTEGER REFERENCES tickets(id),
  statut TEXT NOT NULL,
  user_id INTEGER REFERENCES users(id),
  created_at TEXT NOT NULL
);
CREATE INDEX tickets_societe ON tickets(societe_id, id);
CREATE UNIQUE INDEX tickets_paid_seat ON tickets(trip_id, seat_number) WHERE statut = 'paid';
CREATE TABLE ticket_actions (
  id INTEGER PRIMARY KEY,
  agency_id INTEGER REFERENCES agences(id),
  ticket_id INTEGER NOT NULL REFERENCES tickets(id),
  action_type TEXT NOT NULL,
  reason TEXT,
  related_ticket_id INTEGER REFERENCES tickets(id),
  created_at TEXT NOT NULL
);
CREATE INDEX ticket_actions_ticket ON ticket_actions(ticket_id);
CREATE TABLE assets (
  path TEXT PRIMARY KEY,
  content_type TEXT NOT NULL,
  data BLOB NOT NULL
);
)SQL";

// Trips are looked up from their tickets and dispatches.
const char *kV2 = R"SQL(
CREATE INDEX colis_departs_trip ON colis_departs(trip_id);
CREATE INDEX tickets_trip ON tickets(trip_id, statut);
)SQL";

// A counter of changes to what the replies share between requests (companies,
// agencies, cities, buses, routes, stops, times, trips), kept by triggers so
// that changes made by any process are seen.
std::string v3() {
    std::string sql = "CREATE TABLE meta (key TEXT PRIMARY KEY, value INTEGER NOT NULL);"
                      "INSERT INTO meta VALUES ('shared_version', 0);";
    for (const char *table : {"societes", "agences", "cities", "buses", "routes", "route_stops",
                              "schedules", "trips"}) {
        for (const char *event : {"INSERT", "UPDATE", "DELETE"}) {
            if (std::string(table) == "trips" && std::string(event) == "INSERT")
                continue; // a new trip changes no trip already written
            sql += std::string("CREATE TRIGGER ") + table + "_" + event + " AFTER " + event +
                   " ON " + table +
                   " BEGIN UPDATE meta SET value = value + 1 WHERE key = 'shared_version'; END;";
        }
    }
    return sql;
}
const std::string kV3 = v3();

// A counter of changes to who may sign requests (tokens revoked or removed,
// users, their agency's company, companies switched off), so that a process
// may keep signed-in callers in memory and still see a change made anywhere.
// Touching a token's last use is not such a change.
const char *kV4 = R"SQL(
INSERT INTO meta VALUES ('access_version', 0);
CREATE TRIGGER tokens_revoke AFTER UPDATE OF revoked, user_id, token_hash ON tokens
  BEGIN UPDATE meta SET value = value + 1 WHERE key = 'access_version'; END;
CREATE TRIGGER tokens_delete AFTER DELETE ON tokens
  BEGIN UPDATE meta SET value = value + 1 WHERE key = 'access_version'; END;
CREATE TRIGGER users_access_update AFTER UPDATE ON users
  BEGIN UPDATE meta SET value = value + 1 WHERE key = 'access_version'; END;
CREATE TRIGGER users_access_delete AFTER DELETE ON users
  BEGIN UPDATE meta SET value = value + 1 WHERE key = 'access_version'; END;
CREATE TRIGGER agences_access_update AFTER UPDATE OF societe_id ON agences
  BEGIN UPDATE meta SET value = value + 1 WHERE key = 'access_version'; END;
CREATE TRIGGER agences_access_delete AFTER DELETE ON agences
  BEGIN UPDATE meta SET value = value + 1 WHERE key = 'access_version'; END;
CREATE TRIGGER societes_access_update AFTER UPDATE OF is_activated ON societes
  BEGIN UPDATE meta SET value = value + 1 WHERE key = 'access_version'; END;
CREATE TRIGGER societes_access_delete AFTER DELETE ON societes
  BEGIN UPDATE meta SET value = value + 1 WHERE key = 'access_version'; END;
)SQL";

// Failed sign-ins are counted per name and client address, so that nobody
// locks a clerk out from elsewhere. A ticket keeps the passenger's name as
// typed at the sale; older tickets show their client's.
const char *kV5 = R"SQL(
ALTER TABLE login_failures ADD COLUMN address TEXT NOT NULL DEFAULT '';
DROP INDEX login_failures_user;
CREATE INDEX login_failures_key ON login_failures(username, address, at);
ALTER TABLE tickets ADD COLUMN passenger_name TEXT;
)SQL";

// Where each user last signed in: failed sign-ins of a name from any other
// address share one budget, so that guesses spread over many addresses stay
// few while the clerk at his usual counter keeps signing in. Failures are also
// counted per address, for names that do not exist.
const char *kV6 = R"SQL(
CREATE TABLE login_successes (
  user_id INTEGER NOT NULL REFERENCES users(id),
  address TEXT NOT NULL,
  at INTEGER NOT NULL,
  PRIMARY KEY (user_id, address)
) WITHOUT ROWID;
CREATE INDEX login_failures_address ON login_failures(address, at);
)SQL";

// The first reply to each write a user sent with an idempotency key, so that
// the same write sent again (a lost reply, a second press) is answered with it
// instead of being done twice. Kept for a day.
const char *kV7 = R"SQL(
CREATE TABLE idempotent_replies (
  user_id INTEGER NOT NULL,
  key TEXT NOT NULL,
  request_hash TEXT NOT NULL,
  status INTEGER NOT NULL,
  body TEXT NOT NULL,
  at INTEGER NOT NULL,
  PRIMARY KEY (user_id, key)
) WITHOUT ROWID;
CREATE INDEX idempotent_replies_at ON idempotent_replies(at);
)SQL";

// The company's clients in the order of their list, so that each page of it
// starts where the last ended instead of sorting the whole list again.
const char *kV8 = R"SQL(
CREATE INDEX clients_societe_name ON clients(societe_id, name COLLATE NOCASE, id);
)SQL";

// A parcel's journey past its dispatch: departure of a trip from each agency
// it serves, arrival with the pieces counted, handover on a pickup code kept
// as a salted hash, cancel; the wrong codes typed for a parcel; and its
// history, which no statement may change or remove once written. Parcels
// already there get their registration and dispatches as history.
const char *kV9 = R"SQL(
ALTER TABLE societes ADD COLUMN colis_jours_retrait INTEGER NOT NULL DEFAULT 15;
ALTER TABLE colis ADD COLUMN trip_id INTEGER REFERENCES trips(id);
ALTER TABLE colis ADD COLUMN recu INTEGER;
ALTER TABLE colis ADD COLUMN arrive_le TEXT;
ALTER TABLE colis ADD COLUMN remis_a TEXT;
ALTER TABLE colis ADD COLUMN remis_le TEXT;
ALTER TABLE colis ADD COLUMN motif_annulation TEXT;
ALTER TABLE colis ADD COLUMN code_retrait BLOB;
UPDATE colis SET trip_id = (SELECT d.trip_id FROM colis_departs d WHERE d.colis_id = colis.id
                            ORDER BY d.numero DESC LIMIT 1);
CREATE INDEX colis_destination ON colis(agence_destination_id, id);
CREATE TABLE trip_departures (
  trip_id INTEGER NOT NULL REFERENCES trips(id),
  agence_id INTEGER NOT NULL REFERENCES agences(id),
  user_id INTEGER REFERENCES users(id),
  at TEXT NOT NULL,
  PRIMARY KEY (trip_id, agence_id)
) WITHOUT ROWID;
CREATE TABLE colis_code_failures (colis_id INTEGER NOT NULL, at INTEGER NOT NULL);
CREATE INDEX colis_code_failures_colis ON colis_code_failures(colis_id, at);
CREATE TABLE colis_history (
  id INTEGER PRIMARY KEY,
  colis_id INTEGER NOT NULL REFERENCES colis(id),
  at TEXT NOT NULL,
  action TEXT NOT NULL CHECK (action IN ('registered', 'corrected', 'client_corrected',
    'dispatched', 'departed', 'arrived', 'delivered', 'canceled')),
  user_id INTEGER REFERENCES users(id),
  agence_id INTEGER REFERENCES agences(id),
  details TEXT NOT NULL
);
CREATE INDEX colis_history_colis ON colis_history(colis_id, id);
INSERT INTO colis_history(colis_id, at, action, user_id, agence_id, details)
  SELECT id, replace(replace(created_at, 'T', ' '), 'Z', ''), 'registered', user_id,
         agence_depart_id, json_object('nombre', nombre, 'tarif', tarif)
  FROM colis ORDER BY id;
INSERT INTO colis_history(colis_id, at, action, user_id, agence_id, details)
  SELECT d.colis_id, replace(replace(d.created_at, 'T', ' '), 'Z', ''), 'dispatched', d.user_id,
         c.agence_depart_id,
         json_object('trip_id', d.trip_id, 'quantite', d.quantite_envoyee, 'numero', d.numero)
  FROM colis_departs d JOIN colis c ON c.id = d.colis_id ORDER BY d.created_at, d.id;
CREATE TRIGGER colis_history_no_update BEFORE UPDATE ON colis_history
  BEGIN SELECT RAISE(ABORT, 'colis_history is append-only'); END;
CREATE TRIGGER colis_history_no_delete BEFORE DELETE ON colis_history
  BEGIN SELECT RAISE(ABORT, 'colis_history is append-only'); END;
)SQL";

// Boarding: when a ticket's passenger got on the bus, and who checked it. The
// keys the server signs with (the check value of a ticket's code) live with
// the data, so every server of the database signs alike.
const char *kV10 = R"SQL(
ALTER TABLE tickets ADD COLUMN embarque_le TEXT;
ALTER TABLE tickets ADD COLUMN embarque_par INTEGER REFERENCES users(id);
CREATE TABLE server_keys (name TEXT PRIMARY KEY, value BLOB NOT NULL) WITHOUT ROWID;
)SQL";

// A counter of changes to the records the big lists are made of, kept by
// triggers so that every process sees the writes of every other: the lists'
// validators are read from it. The parcels waiting, and the handovers still
// listed, are counted on small partial indexes for the same purpose.
std::string v11() {
    std::string sql = "INSERT INTO meta VALUES ('data_version', 0);"
                      "CREATE INDEX colis_waiting ON colis(arrive_le) WHERE statut = 'arrived';"
                      "CREATE INDEX colis_handed ON colis(remis_le) WHERE statut = 'delivered';";
    for (const char *table : {"colis", "colis_departs", "colis_history", "tickets",
                              "ticket_actions", "clients", "trip_departures"}) {
        for (const char *event : {"INSERT", "UPDATE", "DELETE"}) {
            sql += std::string("CREATE TRIGGER ") + table + "_data_" + event + " AFTER " + event +
                   " ON " + table +
                   " BEGIN UPDATE meta SET value = value + 1 WHERE key = 'data_version'; END;";
        }
    }
    return sql;
}
const std::string kV11 = v11();

// The company's time zone (an IANA name); none means the server's.
const char *kV12 = R"SQL(
ALTER TABLE societes ADD COLUMN time_zone TEXT;
)SQL";

// Tills: a clerk's cash drawer from its opening float to its count, numbered
// per agency when closed; every amount taken is a payment row of the open till
// in integer centimes, never changed or removed. How many times each receipt
// was printed or shared, and the agency's action log, append-only as well.
const char *kV13 = R"SQL(
CREATE TABLE caisses (
  id INTEGER PRIMARY KEY,
  societe_id INTEGER NOT NULL REFERENCES societes(id),
  agence_id INTEGER NOT NULL REFERENCES agences(id),
  user_id INTEGER NOT NULL REFERENCES users(id),
  fond INTEGER NOT NULL CHECK (fond >= 0),
  ouverte_le TEXT NOT NULL,
  fermee_le TEXT,
  compte INTEGER,
  attendu INTEGER,
  numero INTEGER,
  fermee_par INTEGER REFERENCES users(id),
  UNIQUE (agence_id, numero),
  CHECK ((fermee_le IS NULL) = (numero IS NULL))
);
CREATE UNIQUE INDEX caisses_user_open ON caisses(user_id) WHERE fermee_le IS NULL;
CREATE INDEX caisses_agence_day ON caisses(agence_id, ouverte_le);
CREATE TABLE paiements (
  id INTEGER PRIMARY KEY,
  caisse_id INTEGER NOT NULL REFERENCES caisses(id),
  service TEXT NOT NULL CHECK (service IN ('colis', 'voyage')),
  kind TEXT NOT NULL,
  colis_id INTEGER REFERENCES colis(id),
  ticket_id INTEGER REFERENCES tickets(id),
  montant INTEGER NOT NULL,
  moyen TEXT NOT NULL CHECK (moyen IN ('especes', 'mobile_money')),
  operateur TEXT,
  reference TEXT,
  at TEXT NOT NULL,
  user_id INTEGER REFERENCES users(id)
);
CREATE INDEX paiements_caisse ON paiements(caisse_id, moyen, service, montant);
CREATE TABLE impressions (
  objet TEXT NOT NULL,
  record_id INTEGER NOT NULL,
  nombre INTEGER NOT NULL,
  PRIMARY KEY (objet, record_id)
) WITHOUT ROWID;
CREATE TABLE journal (
  id INTEGER PRIMARY KEY,
  societe_id INTEGER REFERENCES societes(id),
  agence_id INTEGER REFERENCES agences(id),
  user_id INTEGER REFERENCES users(id),
  at TEXT NOT NULL,
  kind TEXT NOT NULL,
  objet TEXT NOT NULL DEFAULT '',
  details TEXT NOT NULL DEFAULT '{}'
);
CREATE INDEX journal_agence_at ON journal(agence_id, at);
CREATE INDEX colis_history_at ON colis_history(at);
CREATE TRIGGER journal_no_update BEFORE UPDATE ON journal
  BEGIN SELECT RAISE(ABORT, 'journal is append-only'); END;
CREATE TRIGGER journal_no_delete BEFORE DELETE ON journal
  BEGIN SELECT RAISE(ABORT, 'journal is append-only'); END;
CREATE TRIGGER paiements_no_update BEFORE UPDATE ON paiements
  BEGIN SELECT RAISE(ABORT, 'paiements is append-only'); END;
CREATE TRIGGER paiements_no_delete BEFORE DELETE ON paiements
  BEGIN SELECT RAISE(ABORT, 'paiements is append-only'); END;
)SQL";

// Index i holds the script that upgrades version i to i + 1.
const char *const kUpgrades[] = {kV1, kV2, kV3.c_str(), kV4, kV5, kV6, kV7, kV8, kV9, kV10, kV11.c_str(),
                                     kV12, kV13};

} // namespace

int schemaVersion(Db &db) {
    auto &st = db.prepare("PRAGMA user_version");
    st.step();
    int v = static_cast<int>(st.i64(0));
    st.reset();
    return v;
}

void openSchema(Db &db) {
    db.exec("PRAGMA journal_mode = WAL");
    int version = schemaVersion(db);
    if (version > kSchemaVersion)
        throw SchemaTooNew("database schema version " + std::to_string(version) +
                           " is newer than this program supports (" +
                           std::to_string(kSchemaVersion) + ")");
    while (version < kSchemaVersion) {
        WriteTx tx(db);
        // Re-read under the lock: another process may have upgraded meanwhile.
        version = schemaVersion(db);
        if (version >= kSchemaVersion) break;
        db.exec(kUpgrades[version]);
        db.exec("PRAGMA user_version = " + std::to_string(version + 1));
        tx.commit();
        ++version;
    }
}

} // namespace ovra::server
