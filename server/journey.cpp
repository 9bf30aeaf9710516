/*
 * Moves a parcel through departure, arrival and handover, or cancels it, on behalf of the caller's
 * agency. The writing actions check before they change anything: they look the trip or parcel up
 * under the caller's company, answer the first broken rule with a 4xx reply, then update, add a
 * history entry and reply in JSON. The status decides what may come next: a cancel needs record,
 * an arrival needs pieces already sent, a handover needs arrived. arriveColis and arriveTrip share
 * arrive(), so one parcel and a whole trip obey the same rules. The surrounding write job undoes
 * the writes after a refusal.
 */
#include "journey.hpp"

#include <nlohmann/json.hpp>

#include "accounts.hpp"
#include "history.hpp"
#include "http_common.hpp"
#include "json_out.hpp"
#include "parcels.hpp"
#include "shapes.hpp"

namespace ovra::server {

namespace {

// The parcel is read again on the job's own connection, so the reply shows the update just made.
Reply colisReply(Store &store, Db &db, std::int64_t colisId, const std::string &message) {
    Shapes shapes(db);
    JsonOut j;
    j.beginObject().field("message", message);
    j.key("colis").raw(shapes.colis(colisId, store.now()));
    j.endObject();
    return jsonReply(200, j.take());
}

// False for another company's trip as for an unknown one. The result is set aside first because
// the reset ends the row, and the statement must be free for its next use.
bool isTripOf(Db &db, std::int64_t tripId, std::int64_t societeId) {
    auto &st = db.prepare("SELECT 1 FROM trips WHERE id = ? AND societe_id = ?");
    st.with(tripId, societeId);
    bool found = st.step();
    st.reset();
    return found;
}

Reply unknownTrip() {
    return messageReply(404, "Voyage introuvable.");
}

// A parcel as the journey's rules read it; none when not the company's.
struct Parcel {
    std::string reference, statut;
    // envoye counts the pieces sent so far and bounds what can arrive; depart and destination are
    // agency ids, compared with the caller's.
    std::int64_t envoye = 0, depart = 0, destination = 0;
    // Stays empty when the column is null.
    std::string codeHash;
};

// The company is part of the query, so another company's parcel looks unknown and gets the same
// 404.
std::optional<Parcel> parcelOf(Db &db, std::int64_t colisId, std::int64_t societeId) {
    auto &st = db.prepare("SELECT reference, statut, envoye, agence_depart_id, "
                          "agence_destination_id, code_retrait FROM colis "
                          "WHERE id = ? AND societe_id = ?");
    st.with(colisId, societeId);
    if (!st.step()) return std::nullopt;
    Parcel p;
    p.reference = st.text(0);
    p.statut = st.text(1);
    p.envoye = st.i64(2);
    p.depart = st.i64(3);
    p.destination = st.i64(4);
    if (!st.isNull(5)) p.codeHash = st.blob(5);
    st.reset();
    return p;
}

Reply unknownParcel() {
    return messageReply(404, "Colis introuvable.");
}

// Records one parcel's arrival with `recu` pieces (none: every piece sent).
// Refusals name the parcel when `named` (a trip's arrival). Returns the
// refusal, or none with ecart set.
std::optional<Reply> arrive(Db &db, const Caller &caller, std::int64_t now, std::int64_t colisId,
                            std::optional<std::int64_t> recu, std::optional<std::int64_t> onTrip,
                            std::int64_t &ecart) {
    // The rules run from the parcel to the agency, the status and the pieces, and nothing is
    // written until they have all passed.
    auto p = parcelOf(db, colisId, caller.societeId);
    if (!p) return unknownParcel();
    const std::string named = onTrip ? p->reference + " : " : std::string();
    if (p->destination != caller.agenceId)
        return messageReply(403, named + "Seule l'agence de destination peut réceptionner ce colis.");
    if (p->statut == "canceled") return messageReply(409, named + "Ce colis a été annulé.");
    // A second arrival would overwrite recu and arrive_le, so it is refused, after the handover as
    // well.
    if (p->statut == "arrived" || p->statut == "delivered")
        return messageReply(409, named + "Ce colis est déjà arrivé.");
    if (p->envoye == 0) return messageReply(409, named + "Ce colis n'a pas encore été expédié.");
    if (onTrip) {
        // envoye does not tell which car took the pieces; a row in colis_departs for this trip
        // does.
        auto &st = db.prepare("SELECT 1 FROM colis_departs WHERE colis_id = ? AND trip_id = ?");
        st.with(colisId, *onTrip);
        bool dispatched = st.step();
        st.reset();
        if (!dispatched)
            return messageReply(409,
                                "Le colis " + p->reference + " n'a pas été expédié sur ce car.");
    }
    // With 5 pieces sent, a recu of 3 leaves a gap of 2, none counts as 5 with no gap, and 6 is
    // refused. 0 is accepted: the parcel arrives with every piece missing.
    const std::int64_t received = recu.value_or(p->envoye);
    if (received < 0 || received > p->envoye) {
        Errors errors;
        errors.add("recu", named + "Le nombre de colis reçus doit être compris entre 0 et " +
                               std::to_string(p->envoye) + ".");
        return jsonReply(422, errors.toJson());
    }
    ecart = p->envoye - received;
    db.prepare("UPDATE colis SET statut = 'arrived', recu = ?, arrive_le = ? WHERE id = ?")
        .with(received, sqlTime(now), colisId)
        .run();
    JsonOut details;
    // The gap goes into the history as a number; the parcel's own row is given only the pieces
    // received.
    details.beginObject().field("recu", received).field("envoye", p->envoye);
    details.field("ecart", ecart).endObject();
    recordHistory(db, colisId, caller, now, "arrived", details.take());
    return std::nullopt;
}

// Wrong codes typed for a parcel within the sign-in window.
struct CodeFailures {
    // oldest is the earliest failure still counted; the end of a lockout is worked out from it.
    std::int64_t count = 0, oldest = 0;
};

CodeFailures codeFailures(Db &db, std::int64_t colisId, std::int64_t now) {
    auto &st = db.prepare(
        "SELECT COUNT(*), MIN(at) FROM colis_code_failures WHERE colis_id = ? AND at > ?");
    // Failures age out one by one: one made exactly kLoginWindow ago no longer counts.
    st.with(colisId, now - kLoginWindow);
    // The aggregate gives one row even without failures, so the result of step() needs no test;
    // MIN is then null and now takes its place.
    st.step();
    CodeFailures f{st.i64(0), st.optI64(1).value_or(now)};
    st.reset();
    return f;
}

} // namespace

std::optional<std::vector<ArrivalCount>> readArrivalCounts(const std::string &body,
                                                           Reply &refusal) {
    // Fills refusal and gives back none in one step, so an early exit is a single return.
    auto refuse = [&refusal](const std::string &text) {
        Errors errors;
        errors.add("colis", text);
        refusal = jsonReply(422, errors.toJson());
        return std::nullopt;
    };
    // Parsed without exceptions: broken JSON comes back as discarded and gets the same 422 as a
    // missing or empty list.
    auto parsed = nlohmann::json::parse(body, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object() || !parsed.contains("colis") ||
        !parsed["colis"].is_array() || parsed["colis"].empty())
        return refuse("La liste des colis reçus est obligatoire.");
    std::vector<ArrivalCount> out;
    for (const auto &item : parsed["colis"]) {
        if (!item.is_object())
            return refuse("Chaque colis reçu doit indiquer son identifiant et le nombre reçu.");
        // Each element is read as a body of its own, by the same field readers.
        Reply unreadable;
        auto fields = readFields("application/json", item.dump(), {}, unreadable);
        if (!fields) return refuse("Chaque colis reçu doit indiquer son identifiant et le nombre reçu.");
        Errors errors;
        Validator v(*fields, errors);
        ArrivalCount count;
        auto id = v.id("id");
        // An absent recu stays none, which arrive() takes as every piece sent.
        if (fields->get("recu")) count.recu = v.integer("recu");
        // The first faulty element ends the reading, and the refusal holds that element's errors
        // alone.
        if (!errors.empty()) {
            refusal = jsonReply(422, errors.toJson());
            return std::nullopt;
        }
        count.colisId = *id;
        out.push_back(count);
    }
    return out;
}

Reply departTrip(Store &store, Db &db, const Caller &caller, std::int64_t tripId) {
    if (!isTripOf(db, tripId, caller.societeId)) return unknownTrip();
    // A departure is kept per trip and agency: the same car can leave several agencies on its way,
    // but a second report from one of them is refused.
    if (tripDepartedFrom(db, tripId, caller.agenceId))
        return messageReply(409, "Ce car est déjà parti.");
    const std::int64_t now = store.now();
    db.prepare("INSERT INTO trip_departures(trip_id, agence_id, user_id, at) VALUES (?, ?, ?, ?)")
        .with(tripId, caller.agenceId, caller.userId, sqlTime(now))
        .run();
    // The agency's parcels on this trip and the pieces each has on it.
    struct Aboard {
        std::int64_t id, pieces;
        // True when the status is sent, false for a parcel of which some pieces are still at the
        // agency.
        bool whole;
    };
    // Collected in full before the loop that updates, because the query filters on the status
    // which that loop changes.
    std::vector<Aboard> aboard;
    // One row per parcel: dispatches of 2 and 3 pieces on this trip add up to 5. Pieces sent on
    // other trips are left out.
    auto &st = db.prepare("SELECT c.id, SUM(d.quantite_envoyee), c.statut = 'sent' "
                          "FROM colis_departs d JOIN colis c ON c.id = d.colis_id "
                          "WHERE d.trip_id = ? AND c.agence_depart_id = ? "
                          "AND c.statut IN ('sent', 'partially_sent') GROUP BY c.id ORDER BY c.id");
    st.with(tripId, caller.agenceId);
    while (st.step())
        aboard.push_back({st.i64(0), st.i64(1), st.i64(2) != 0});
    st.reset();
    // Counts only the parcels whose status changes, while the history gets an entry for each one
    // aboard. One parcel sent whole and one sent in part give two entries and en_transit 1.
    std::int64_t inTransit = 0;
    for (const auto &a : aboard) {
        // A parcel sent in part keeps its status for the pieces still here.
        if (a.whole) {
            db.prepare("UPDATE colis SET statut = 'in_transit' WHERE id = ?").with(a.id).run();
            ++inTransit;
        }
        JsonOut details;
        details.beginObject().field("trip_id", tripId).field("pieces", a.pieces).endObject();
        recordHistory(db, a.id, caller, now, "departed", details.take());
    }
    JsonOut j;
    j.beginObject().field("message", "Départ du car enregistré.");
    j.field("en_transit", inTransit).endObject();
    return jsonReply(200, j.take());
}

// Reads on a connection of its own, without a write job. No row means that the car has not left
// this agency: parti is false and parti_le null.
Reply tripDeparture(Store &store, const Caller &caller, std::int64_t tripId) {
    auto db = store.db();
    if (!isTripOf(*db, tripId, caller.societeId)) return unknownTrip();
    auto &st = db->prepare("SELECT at FROM trip_departures WHERE trip_id = ? AND agence_id = ?");
    st.with(tripId, caller.agenceId);
    std::optional<std::string> at;
    if (st.step()) at = st.text(0);
    st.reset();
    JsonOut j;
    j.beginObject().key("parti").boolean(at.has_value()).field("parti_le", localTime(at)).endObject();
    return jsonReply(200, j.take());
}

Reply arriveColis(Store &store, Db &db, const Caller &caller, std::int64_t colisId,
                  const Fields &fields) {
    Errors errors;
    Validator v(fields, errors);
    std::optional<std::int64_t> recu;
    if (fields.get("recu")) recu = v.integer("recu");
    if (!errors.empty()) return jsonReply(422, errors.toJson());
    std::int64_t ecart = 0;
    // No trip is passed, so arrive() skips the dispatch test and leaves the reference out of its
    // messages. The gap is not part of this reply.
    if (auto refusal = arrive(db, caller, store.now(), colisId, recu, std::nullopt, ecart))
        return *refusal;
    return colisReply(store, db, colisId, "Colis réceptionné.");
}

Reply arriveTrip(Store &store, Db &db, const Caller &caller, std::int64_t tripId,
                 const std::vector<ArrivalCount> &counts) {
    if (!isTripOf(db, tripId, caller.societeId)) return unknownTrip();
    std::int64_t withGap = 0;
    // The first refusal ends the job, which rolls back every arrival before it.
    for (const auto &c : counts) {
        std::int64_t ecart = 0;
        // An id listed twice meets the status set by its first pass and is refused as already
        // arrived, which refuses the whole list.
        if (auto refusal = arrive(db, caller, store.now(), c.colisId, c.recu, tripId, ecart))
            return *refusal;
        // Counts parcels, not pieces: gaps of 2, 0 and 1 give 2.
        withGap += ecart > 0 ? 1 : 0;
    }
    const auto n = static_cast<std::int64_t>(counts.size());
    JsonOut j;
    j.beginObject().field("message", std::to_string(n) + " colis réceptionnés.");
    j.field("arrives", n).field("ecarts", withGap).endObject();
    return jsonReply(200, j.take());
}

Reply handOver(Store &store, Db &db, const Caller &caller, std::int64_t colisId,
               const Fields &fields) {
    Errors errors;
    Validator v(fields, errors);
    // Code and document are each optional to the reader, since either will do; the test below
    // demands at least one.
    auto code = v.text("code", false, 32);
    auto piece = v.text("piece", false, 100);
    auto nom = v.name("nom");
    if (code && piece && code->empty() && piece->empty())
        errors.add("code", "Le code de retrait est obligatoire.");
    if (!errors.empty()) return jsonReply(422, errors.toJson());
    // With both given the code wins: the document is then ignored and the caller need not be a
    // manager.
    const bool byCode = !code->empty();

    auto p = parcelOf(db, colisId, caller.societeId);
    if (!p) return unknownParcel();
    if (p->destination != caller.agenceId)
        return messageReply(403, "Seule l'agence de destination peut remettre ce colis.");
    if (!byCode && !isParcelManager(caller))
        return messageReply(403, "Seul un manager peut remettre un colis sur pièce d'identité.");
    if (p->statut == "delivered") return messageReply(409, "Ce colis a déjà été remis.");
    if (p->statut != "arrived") return messageReply(409, "Ce colis n'est pas encore arrivé.");

    const std::int64_t now = store.now();
    if (byCode) {
        // The sign-in's rule: so many wrong codes within its window lock the code out.
        auto failures = codeFailures(db, colisId, now);
        // Tested before the code is compared, so even the right code is refused while the lockout
        // lasts.
        if (failures.count >= kLoginMaxFailures) {
            Reply locked = messageReply(429, "Trop d'essais. Réessayez dans 15 minutes.");
            // The time until the oldest failure leaves the window and the count drops by one. If
            // the window were 900 seconds, a failure 600 seconds old would give 300.
            std::int64_t wait = std::max<std::int64_t>(1, failures.oldest + kLoginWindow - now);
            locked.headers.emplace_back("Retry-After", std::to_string(wait));
            return locked;
        }
        if (!pickupCodeMatches(p->codeHash, *code)) {
            // Drops the expired failures of all parcels, by the exact opposite of the test in
            // codeFailures(), so no failure that still counts is lost.
            db.prepare("DELETE FROM colis_code_failures WHERE at <= ?")
                .with(now - kLoginWindow)
                .run();
            db.prepare("INSERT INTO colis_code_failures(colis_id, at) VALUES (?, ?)")
                .with(colisId, now)
                .run();
            Errors wrong;
            wrong.add("code", "Code de retrait incorrect.");
            // A refusal otherwise undoes the job's writes. Without keepWrites the failure just
            // inserted would go too, and the count could not build up to the lockout.
            Reply refused = jsonReply(422, wrong.toJson());
            refused.keepWrites = true; // the failure counts
            return refused;
        }
    }
    db.prepare("UPDATE colis SET statut = 'delivered', remis_a = ?, remis_le = ? WHERE id = ?")
        .with(*nom, sqlTime(now), colisId)
        .run();
    // A delivered parcel is refused before its code is looked at, so its failures have no further
    // use.
    db.prepare("DELETE FROM colis_code_failures WHERE colis_id = ?").with(colisId).run();
    JsonOut details;
    details.beginObject().field("nom", *nom).field("par", byCode ? "code" : "piece");
    // The document's number is the proof of a handover without the code.
    if (!byCode) details.field("piece", *piece);
    details.endObject();
    recordHistory(db, colisId, caller, now, "delivered", details.take());
    return colisReply(store, db, colisId, "Colis remis à " + *nom + ".");
}

Reply cancelColis(Store &store, Db &db, const Caller &caller, std::int64_t colisId,
                  const Fields &fields) {
    Errors errors;
    Validator v(fields, errors);
    auto motif = v.text("motif", true, 500);
    if (!errors.empty()) return jsonReply(422, errors.toJson());
    auto p = parcelOf(db, colisId, caller.societeId);
    if (!p) return unknownParcel();
    if (!isParcelManager(caller))
        return messageReply(403, "Seul un manager peut annuler un colis.");
    // Being a manager is not enough: the caller must also belong to the departure agency, where
    // the pieces still are.
    if (p->depart != caller.agenceId)
        return messageReply(403, "Seule l'agence de départ peut annuler ce colis.");
    if (p->statut == "canceled") return messageReply(409, "Ce colis est déjà annulé.");
    // Both must hold for a cancel: the status is still record and no piece has been sent.
    if (p->statut != "record" || p->envoye > 0)
        return messageReply(409, "Ce colis a déjà été envoyé : il ne peut plus être annulé.");
    db.prepare("UPDATE colis SET statut = 'canceled', motif_annulation = ? WHERE id = ?")
        .with(*motif, colisId)
        .run();
    JsonOut details;
    details.beginObject().field("motif", *motif).endObject();
    recordHistory(db, colisId, caller, store.now(), "canceled", details.take());
    return colisReply(store, db, colisId, "Colis annulé.");
}

} // namespace ovra::server
