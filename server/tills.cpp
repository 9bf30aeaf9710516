/*
 * Keeps the cash tills of an agency: opening, recording payments, closing with a count, and
 * listing, plus the count of printed receipts. A payment row points to a till, and the totals are
 * summed from those rows whenever they are needed; only closing stores the expected cash, next to
 * the counted amount. Functions that take a Db write or read inside the caller's transaction,
 * while those that take only the Store open their own read. Until a till is closed, its holder
 * gets a blind form without the totals, unless he manages the agency.
 */
#include "tills.hpp"

#include <vector>

#include "action_log.hpp"
#include "clock.hpp"
#include "json_out.hpp"

namespace ovra::server {

namespace {

// userId is the holder and fermeePar whoever closed the till, possibly a manager. The count, the
// expected cash, the number and the closer are written together by closeTill, so they are empty
// while the till is open.
struct TillRow {
    std::int64_t id = 0, societeId = 0, agenceId = 0, userId = 0, fond = 0;
    std::string agenceName, username, ouverteLe;
    std::optional<std::string> userName, fermeeLe, closerName, closerUsername;
    std::optional<std::int64_t> numero, compte, attendu, fermeePar;
    bool open() const { return !fermeeLe; }
};

// Every figure in centimes; total is the cash and the mobile money together.
struct Totals {
    // The same money is split twice, by means and by service, so especes + mobileMoney equals
    // colis + voyage. Adding all four would count each payment twice.
    std::int64_t operations = 0, especes = 0, mobileMoney = 0, colis = 0, voyage = 0;
    void add(const Totals &o) {
        operations += o.operations;
        especes += o.especes;
        mobileMoney += o.mobileMoney;
        colis += o.colis;
        voyage += o.voyage;
    }
};

// readTill takes these columns by position, so a change here must be made there too. The closer is
// a LEFT JOIN because an open till has none and must still be found. The trailing space lets
// callers append their WHERE.
const char *const kTillColumns =
    "SELECT c.id, c.societe_id, c.agence_id, a.name, c.user_id, u.name, u.username, c.fond, "
    "c.ouverte_le, c.fermee_le, c.numero, c.compte, c.attendu, c.fermee_par, f.name, f.username "
    "FROM caisses c JOIN agences a ON a.id = c.agence_id JOIN users u ON u.id = c.user_id "
    "LEFT JOIN users f ON f.id = c.fermee_par ";

TillRow readTill(Statement &st) {
    TillRow r;
    r.id = st.i64(0);
    r.societeId = st.i64(1);
    r.agenceId = st.i64(2);
    r.agenceName = st.text(3);
    r.userId = st.i64(4);
    r.userName = st.optText(5);
    r.username = st.text(6);
    r.fond = st.i64(7);
    r.ouverteLe = st.text(8);
    r.fermeeLe = st.optText(9);
    r.numero = st.optI64(10);
    r.compte = st.optI64(11);
    r.attendu = st.optI64(12);
    r.fermeePar = st.optI64(13);
    r.closerName = st.optText(14);
    r.closerUsername = st.optText(15);
    return r;
}

std::optional<TillRow> findTill(Db &db, std::int64_t tillId) {
    auto &st = db.prepare(std::string(kTillColumns) + "WHERE c.id = ?");
    st.with(tillId);
    std::optional<TillRow> row;
    if (st.step()) row = readTill(st);
    st.reset();
    return row;
}

// The till's payment rows summed by means and service: the groups follow the
// covering index's order, so no row is sorted or looked up in the table.
Totals totalsOf(Db &db, std::int64_t tillId) {
    auto &st = db.prepare("SELECT moyen, service, COUNT(*), SUM(montant) FROM paiements "
                          "WHERE caisse_id = ? GROUP BY moyen, service");
    st.with(tillId);
    Totals t;
    // A till with 3 cash parcel payments totalling 4500 and 1 mobile money ticket of 2000 gives
    // two groups: operations 4, especes 4500, mobileMoney 2000, colis 4500, voyage 2000. Without
    // payments there is no group and every figure stays 0.
    while (st.step()) {
        const std::int64_t n = st.i64(2), sum = st.i64(3);
        t.operations += n;
        (st.view(0) == "especes" ? t.especes : t.mobileMoney) += sum;
        (st.view(1) == "colis" ? t.colis : t.voyage) += sum;
    }
    st.reset();
    return t;
}

void writeTotals(JsonOut &j, const Totals &t) {
    j.beginObject();
    j.key("especes").centimes(t.especes);
    j.key("mobile_money").centimes(t.mobileMoney);
    j.key("colis").centimes(t.colis);
    j.key("voyage").centimes(t.voyage);
    j.key("total").centimes(t.especes + t.mobileMoney);
    j.endObject();
}

void writeUser(JsonOut &j, std::int64_t id, const std::optional<std::string> &name,
               const std::string &username) {
    j.beginObject().field("id", id).field("name", name).field("username", username).endObject();
}

// The blind form leaves out every figure the count could lean on.
void writeTill(JsonOut &j, const TillRow &r, const Totals *full) {
    // A null full selects the blind form. It is decided by the caller, not by the state of the
    // till.
    j.beginObject();
    j.field("id", r.id);
    j.field("numero", r.numero);
    j.field("statut", r.open() ? "ouverte" : "fermee");
    j.key("agence").beginObject().field("id", r.agenceId).field("name", r.agenceName).endObject();
    j.key("user");
    writeUser(j, r.userId, r.userName, r.username);
    j.field("ouverte_le", localTime(std::string_view(r.ouverteLe)));
    j.field("fermee_le", localTime(r.fermeeLe));
    j.key("fond").centimes(r.fond);
    if (full) {
        j.field("operations", full->operations);
        j.key("totaux");
        writeTotals(j, *full);
        // A closed till shows the figure stored at closing; an open one shows the opening float
        // plus the cash so far. Mobile money is left out, as it never enters the drawer.
        const std::int64_t attendu = r.attendu.value_or(r.fond + full->especes);
        j.key("attendu").centimes(attendu);
        if (r.compte) {
            j.key("compte").centimes(*r.compte);
            j.key("ecart").centimes(*r.compte - attendu);
        } else {
            j.key("compte").null().key("ecart").null();
        }
        j.key("fermee_par");
        if (r.fermeePar)
            writeUser(j, *r.fermeePar, r.closerName, r.closerUsername.value_or(""));
        else
            j.null();
        // False for an open till, and for one closed by its own holder.
        j.key("fermee_par_gerant").boolean(r.fermeePar && *r.fermeePar != r.userId);
    }
    j.endObject();
}

// The payments are summed only for the full form; the blind one needs no second query.
std::string tillJson(Db &db, const TillRow &r, bool full) {
    JsonOut j;
    if (full) {
        const Totals t = totalsOf(db, r.id);
        writeTill(j, r, &t);
    } else {
        writeTill(j, r, nullptr);
    }
    return j.take();
}

Reply tillNotFound() { return messageReply(404, "Caisse introuvable."); }

// The till as the caller may see it: 404 outside his agency, 403 for someone
// else's till unless he manages the agency.
std::optional<Reply> refusedTill(const Caller &caller, const std::optional<TillRow> &row) {
    // A till of another agency gets the same answer as one that does not exist. Callers may
    // dereference the row once this returns none, since a missing row is refused here.
    if (!row || row->societeId != caller.societeId || row->agenceId != caller.agenceId)
        return tillNotFound();
    if (row->userId != caller.userId && !isAgencyManager(caller))
        return messageReply(403, "Accès refusé : cette caisse n'est pas la vôtre.");
    return std::nullopt;
}

// till must already be complete JSON, as it is inserted raw.
Reply tillMessage(int status, const char *message, const std::string &till) {
    JsonOut j;
    j.beginObject().field("message", message).key("caisse").raw(till).endObject();
    return jsonReply(status, j.take());
}

} // namespace

// A missing or empty moyen_paiement is no error: means keeps its initial value, which then decides
// whether the operator and reference are kept. Faults go to errors while a result is still
// returned, so the caller must check errors before using it.
PaymentMeans readPaymentMeans(Validator &v, Errors &errors) {
    PaymentMeans means;
    auto moyen = v.text("moyen_paiement", false, 20);
    if (moyen && !moyen->empty()) {
        if (*moyen == "especes" || *moyen == "mobile_money")
            means.moyen = *moyen;
        else
            errors.add("moyen_paiement", "Moyen de paiement inconnu.");
    }
    auto operateur = v.text("operateur", false, 40);
    auto reference = v.text("reference_paiement", false, 64);
    // Cash names no operator or transaction: whatever came with it is not kept.
    if (means.moyen == "mobile_money") {
        if (operateur && operateur->empty())
            errors.add("operateur", "Opérateur requis pour le mobile money.");
        if (reference && reference->empty())
            errors.add("reference_paiement", "Référence de la transaction requise.");
        means.operateur = operateur;
        means.reference = reference;
    }
    return means;
}

// Looks at the user alone, whatever the agency. One row is enough because openTill refuses a
// second open till.
std::optional<std::int64_t> openTillOf(Db &db, std::int64_t userId) {
    auto &st = db.prepare("SELECT id FROM caisses WHERE user_id = ? AND fermee_le IS NULL");
    st.with(userId);
    std::optional<std::int64_t> id;
    if (st.step()) id = st.i64(0);
    st.reset();
    return id;
}

// The code tells this 409 from the other conflicts, such as a till already open, which carry only
// a message.
Reply tillRequired() {
    JsonOut j;
    j.beginObject();
    j.field("message", "Aucune caisse ouverte : ouvrez votre caisse avant d'encaisser.");
    j.field("code", "caisse_requise");
    j.endObject();
    return jsonReply(409, j.take());
}

// Writes the payment and its log entry through the same connection, so the caller's transaction
// keeps or drops both. It does not test that the till is open: tillId should come from openTillOf
// or openTillFor in that same transaction. montant is in centimes.
void recordPayment(Db &db, const Caller &caller, std::int64_t tillId, std::int64_t now,
                   const Payment &p, const PaymentMeans &means) {
    db.prepare("INSERT INTO paiements(caisse_id, service, kind, colis_id, ticket_id, montant, "
               "moyen, operateur, reference, at, user_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
        .with(tillId, p.service, p.kind, p.colisId, p.ticketId, p.montant, means.moyen,
              means.operateur, means.reference, sqlTime(now), caller.userId)
        .run();
    JsonOut d;
    d.beginObject().field("caisse_id", tillId).key("montant").centimes(p.montant);
    d.field("moyen", means.moyen).field("operateur", means.operateur);
    d.field("reference", means.reference).field("service", p.service).field("objet", p.objet);
    d.field("motif", p.kind).endObject();
    logAction(db, caller, now, "paiement", p.objet, d.take());
}

// The agency and company come from the user's own row, not from the caller. The user must exist
// and belong to an agency: otherwise the SELECT inserts nothing and lastInsertId does not name a
// new till.
std::int64_t openTillFor(Db &db, std::int64_t userId, std::int64_t fond, std::int64_t now) {
    db.prepare("INSERT INTO caisses(societe_id, agence_id, user_id, fond, ouverte_le) "
               "SELECT a.societe_id, u.agence_id, u.id, ?, ? FROM users u "
               "JOIN agences a ON a.id = u.agence_id WHERE u.id = ?")
        .with(fond, sqlTime(now), userId)
        .run();
    return db.lastInsertId();
}

// Having no open till is a normal answer, 200 with a null caisse. The form is blind even for a
// manager.
Reply currentTill(Store &store, const Caller &caller) {
    auto db = store.db();
    // One snapshot for both queries, so the till found by the first cannot change before the
    // second reads it.
    ReadTx read(*db);
    JsonOut j;
    j.beginObject().key("caisse");
    auto id = openTillOf(*db, caller.userId);
    auto row = id ? findTill(*db, *id) : std::nullopt;
    if (row)
        writeTill(j, *row, nullptr);
    else
        j.null();
    j.endObject();
    return jsonReply(200, j.take());
}

Reply openTill(Store &store, Db &db, const Caller &caller, const Fields &fields) {
    Errors errors;
    Validator v(fields, errors);
    auto fond = v.centimes("fond");
    if (!errors.empty()) return jsonReply(422, errors.toJson());
    // Tested in the same write transaction as the insert, so two requests of one user cannot both
    // pass.
    if (openTillOf(db, caller.userId)) return messageReply(409, "Votre caisse est déjà ouverte.");
    const std::int64_t now = store.now();
    const std::int64_t id = openTillFor(db, caller.userId, *fond, now);
    JsonOut d;
    d.beginObject().field("caisse_id", id).key("fond").centimes(*fond).endObject();
    logAction(db, caller, now, "caisse_ouverte", "Caisse de " + caller.username, d.take());
    // Read again so that the reply shows the stored row with its joined names.
    return tillMessage(201, "Caisse ouverte.", tillJson(db, *findTill(db, id), false));
}

// Checks go from the input (422) to the till and the caller's right to it (404, 403), then its
// state (409). Nothing is written before all have passed.
Reply closeTill(Store &store, Db &db, const Caller &caller, std::int64_t tillId,
                const Fields &fields) {
    Errors errors;
    Validator v(fields, errors);
    auto compte = v.centimes("compte");
    if (!errors.empty()) return jsonReply(422, errors.toJson());
    auto row = findTill(db, tillId);
    if (auto refusal = refusedTill(caller, row)) return *refusal;
    if (!row->open()) return messageReply(409, "Cette caisse est déjà fermée.");

    // Numbered in the write job: no two closings of the agency take one number.
    auto &next =
        db.prepare("SELECT COALESCE(MAX(numero), 0) + 1 FROM caisses WHERE agence_id = ?");
    // Open tills have no number and MAX skips them: if the agency's highest is 7 this one gets 8,
    // and its first closing gets 1. The aggregate returns a row even when nothing matches, so the
    // step needs no test.
    next.with(row->agenceId);
    next.step();
    const std::int64_t numero = next.i64(0);
    next.reset();
    const Totals totals = totalsOf(db, tillId);
    // With a float of 10000, 4500 in cash and 2000 in mobile money, 14500 is expected; a count of
    // 14300 gives an ecart of -200.
    const std::int64_t attendu = row->fond + totals.especes;
    const std::int64_t now = store.now();
    db.prepare("UPDATE caisses SET fermee_le = ?, compte = ?, attendu = ?, numero = ?, "
               "fermee_par = ? WHERE id = ?")
        .with(sqlTime(now), *compte, attendu, numero, caller.userId, tillId)
        .run();
    // refusedTill lets through only the holder or a manager, so a different user here is a
    // manager.
    const bool byManager = row->userId != caller.userId;
    JsonOut d;
    d.beginObject().field("caisse_id", tillId).field("numero", numero);
    d.key("fond").centimes(row->fond).key("compte").centimes(*compte);
    d.key("attendu").centimes(attendu).key("ecart").centimes(*compte - attendu);
    d.key("par_gerant").boolean(byManager).field("titulaire", row->username).endObject();
    logAction(db, caller, now, "caisse_fermee", "Caisse n° " + std::to_string(numero), d.take());
    // The count is now recorded, so the holder may see the totals and the difference.
    return tillMessage(200, "Caisse fermée.", tillJson(db, *findTill(db, tillId), true));
}

Reply tillReply(Store &store, const Caller &caller, std::int64_t tillId) {
    auto db = store.db();
    ReadTx read(*db);
    auto row = findTill(*db, tillId);
    if (auto refusal = refusedTill(caller, row)) return *refusal;
    // An agent sees the figures of his till only once it is closed; a manager sees them at any
    // time, his own open till included.
    const bool full = !row->open() || isAgencyManager(caller);
    JsonOut j;
    j.beginObject().key("caisse").raw(tillJson(*db, *row, full)).endObject();
    return jsonReply(200, j.take());
}

Reply agencyTills(Store &store, const Caller &caller, const Params &query) {
    if (!isAgencyManager(caller))
        return messageReply(403, "Accès refusé : les caisses de l'agence sont réservées aux "
                                 "managers.");
    // Filled by dayOfQuery when it returns no day. The connection is taken only after this, so a
    // refused query uses none.
    Reply refusal;
    auto day = dayOfQuery(query, caller, store.now(), refusal);
    if (!day) return refusal;
    auto db = store.db();
    ReadTx read(*db);
    return agencyTills(*db, caller, day->from, day->to);
}

// Lists every open till of the agency, whenever it was opened, and the closed ones by the time
// they were opened: from is included, to is not. One opened before midnight and closed after it
// belongs to the first day only. The caller must have checked the manager's right, and should hold
// a read transaction so that rows and totals agree.
Reply agencyTills(Db &db, const Caller &caller, const std::string &from, const std::string &to) {
    const char *listed = "c.agence_id = ?1 AND (c.fermee_le IS NULL OR "
                         "(c.ouverte_le >= ?2 AND c.ouverte_le < ?3)) ";
    std::vector<TillRow> rows;
    auto &st = db.prepare(std::string(kTillColumns) + "WHERE " + listed +
                          "ORDER BY c.ouverte_le, c.id");
    st.with(caller.agenceId, from, to);
    while (st.step())
        rows.push_back(readTill(st));
    st.reset();

    Totals all;
    JsonOut j;
    j.beginObject().key("caisses").beginArray();
    // Each till is summed by its own query, after the listing statement has been reset. The
    // agency's totals add up exactly the tills shown, open ones included.
    for (const TillRow &r : rows) {
        const Totals t = totalsOf(db, r.id);
        all.add(t);
        writeTill(j, r, &t);
    }
    j.endArray().key("totaux");
    writeTotals(j, all);
    j.endObject();
    return jsonReply(200, j.take());
}

// Meant for a write transaction: the counter and its log entry are written together, and the
// number read back is then this print's own.
Reply countPrint(Store &store, Db &db, const Caller &caller, Receipt receipt, std::int64_t id,
                 const Fields &fields) {
    Errors errors;
    Validator v(fields, errors);
    auto support = v.text("support", true, 20);
    if (support && *support != "impression" && *support != "partage")
        errors.add("support", "Le support doit être impression ou partage.");
    if (!errors.empty()) return jsonReply(422, errors.toJson());

    std::string objet;
    if (receipt == Receipt::Colis) {
        // Seen by the agencies that send or receive it, as its history.
        auto &st = db.prepare("SELECT reference FROM colis WHERE id = ? AND societe_id = ? AND "
                              "(agence_depart_id = ?3 OR agence_destination_id = ?3)");
        // The agency is bound once, third, and ?3 uses it for both the sending and the receiving
        // side.
        st.with(id, caller.societeId, caller.agenceId);
        if (st.step()) objet = "Colis " + st.text(0);
        st.reset();
        // A row found always leaves at least the prefix in objet, so empty means that no row
        // matched.
        if (objet.empty()) return messageReply(404, "Colis introuvable.");
    } else {
        auto &st = db.prepare("SELECT 1 FROM tickets WHERE id = ? AND societe_id = ?");
        // Tickets are checked against the company only, so any of its agencies may print them.
        st.with(id, caller.societeId);
        if (st.step()) objet = "Ticket " + std::to_string(id);
        st.reset();
        if (objet.empty()) return messageReply(404, "Ticket introuvable.");
    }
    const char *kind = receipt == Receipt::Colis ? "colis" : "ticket";
    // The first print inserts 1; later ones meet the existing row and add 1, so the third print
    // returns 3. Parcels and tickets with the same id keep separate counts through objet.
    db.prepare("INSERT INTO impressions(objet, record_id, nombre) VALUES (?, ?, 1) "
               "ON CONFLICT(objet, record_id) DO UPDATE SET nombre = nombre + 1")
        .with(kind, id)
        .run();
    auto &count = db.prepare("SELECT nombre FROM impressions WHERE objet = ? AND record_id = ?");
    count.with(kind, id);
    count.step();
    const std::int64_t numero = count.i64(0);
    count.reset();
    JsonOut d;
    d.beginObject().field("numero", numero).field("support", *support).endObject();
    logAction(db, caller, store.now(), "impression", objet, d.take());
    JsonOut j;
    j.beginObject().field("numero", numero).endObject();
    return jsonReply(200, j.take());
}

} // namespace ovra::server
