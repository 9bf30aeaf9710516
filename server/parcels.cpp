/*
 * Registers, corrects and dispatches parcels, and corrects the clients tied to them. Each of these
 * operations validates the submitted fields together, then checks the caller's company and the
 * state of the rows, then writes and answers with the shape of the stored row. A fee, or a change
 * of fee, also passes through the caller's open till, which must be found before the parcel is
 * written. The changes leave a history entry built from the same values. The write functions work
 * on the Db handed to them, so parcel, payment and history go through one connection.
 */
#include "parcels.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string_view>

#include <nlohmann/json.hpp>

#include "history.hpp"
#include "json_out.hpp"
#include "shapes.hpp"
#include "tills.hpp"
#include "voyages.hpp"

namespace ovra::server {

namespace {

// Gives names a form for comparison: letters lowered, each run of blanks reduced to one space,
// none at the ends. "  ABC   Def " becomes "abc def".
std::string folded(const std::string &s) {
    std::string out;
    bool space = false;
    for (unsigned char c : s) {
        if (std::isspace(c)) {
            // A blank is only remembered here and written before the next visible character. That
            // drops trailing blanks, and the test on out drops leading ones.
            space = !out.empty();
            continue;
        }
        if (space) out += ' ';
        space = false;
        out += static_cast<char>(std::tolower(c));
    }
    return out;
}

// The company's agency with this id, if any.
bool isAgenceOf(Db &db, std::int64_t agenceId, std::int64_t societeId) {
    // Both ids are in the condition, so an agency of another company is answered exactly like one
    // that does not exist.
    auto &st = db.prepare("SELECT 1 FROM agences WHERE id = ? AND societe_id = ?");
    st.with(agenceId, societeId);
    bool found = st.step();
    st.reset();
    return found;
}

// A registration's reply is kept for a repeated key with its pickup code left
// out, as a null at the end; the code given goes in its place.
constexpr std::string_view kCodeHole = R"("code_retrait":null})";

void fillCodeHole(std::string &body, const std::string &code) {
    // Requires a body that ends in null}, as both callers ensure. The five last bytes are cut and
    // the quoted code put there: "code_retrait":null} becomes "code_retrait":"CODE"}. The code is
    // inserted without JSON escaping, so it must contain no quote, backslash or control character.
    body.erase(body.size() - std::string_view("null}").size());
    body += "\"" + code + "\"}";
}

// A stored fee to the nearest centime, as decimal text.
std::string roundedFee(double fee) {
    // 1234.5 becomes "1234.50". A number too long for the buffer gives an empty string instead of
    // cut digits, which would be read as another amount.
    char buf[64];
    const int n = std::snprintf(buf, sizeof buf, "%.2f", fee);
    return n > 0 && n < static_cast<int>(sizeof buf) ? std::string(buf, static_cast<size_t>(n))
                                                     : std::string();
}

// An unknown parcel gives an empty string rather than an error.
std::string referenceOf(Db &db, std::int64_t colisId) {
    auto &st = db.prepare("SELECT reference FROM colis WHERE id = ?");
    st.with(colisId);
    std::string reference = st.step() ? st.text(0) : std::string();
    st.reset();
    return reference;
}

// What the till holds for a parcel's fee: its payments' sum; a parcel written
// before the tills has none, and its stored fee stands for it.
std::int64_t ledgerCentimes(Db &db, std::int64_t colisId, double storedFee) {
    // The count is needed beside the sum: payments of 5000 and -5000 also add up to 0, yet they
    // are payments, and the stored fee must not replace them. COALESCE covers SUM being null over
    // no rows.
    auto &st = db.prepare("SELECT COUNT(*), COALESCE(SUM(montant), 0) FROM paiements "
                          "WHERE colis_id = ?");
    st.with(colisId);
    st.step();
    const bool paid = st.i64(0) > 0;
    const std::int64_t sum = st.i64(1);
    st.reset();
    if (paid) return sum;
    // Goes through decimal text instead of multiplying the double: 19.99 is read as "19.99" and
    // gives 1999, with no binary fraction to round away.
    return parseCentimes(roundedFee(storedFee)).value_or(0);
}

} // namespace

// The role must be exactly manager; admin does not pass this test, nor does a manager whose
// service is voyage.
bool isParcelManager(const Caller &caller) {
    return caller.role == "manager" && (caller.service == "colis" || caller.service == "tous");
}

// Departure is recorded per agency, so one trip can have left this agency while another on its
// route is still loading.
bool tripDepartedFrom(Db &db, std::int64_t tripId, std::int64_t agenceId) {
    auto &st = db.prepare("SELECT 1 FROM trip_departures WHERE trip_id = ? AND agence_id = ?");
    st.with(tripId, agenceId);
    bool departed = st.step();
    st.reset();
    return departed;
}

Reply forbiddenSociete() {
    return messageReply(403, "Accès refusé : cette société n'est pas la vôtre.");
}

// A client is identified by company and telephone. A known number whose folded name differs
// returns 0 and fills conflictName, but only if that pointer is given; with a null pointer the
// client on record is returned whatever the name. An unknown number creates a client.
std::int64_t findOrCreateClient(Db &db, std::int64_t societeId, const std::string &name,
                                const std::string &telephone, std::string *conflictName) {
    auto &find = db.prepare("SELECT id, name FROM clients WHERE societe_id = ? AND telephone = ?");
    find.with(societeId, telephone);
    if (find.step()) {
        // The columns are copied out before the reset, after which the row can no longer be read.
        std::int64_t id = find.i64(0);
        std::string onRecord = find.text(1);
        find.reset();
        if (conflictName && folded(onRecord) != folded(name)) {
            *conflictName = onRecord;
            return 0;
        }
        return id;
    }
    find.reset();
    db.prepare("INSERT INTO clients(societe_id, name, telephone) VALUES (?, ?, ?)")
        .with(societeId, name, telephone)
        .run();
    return db.lastInsertId();
}

// The company in the request must be the caller's own. The ids are collected first and each agency
// is then shaped in turn, keeping the order of the query; the id settles ties between equal names.
Reply listAgences(Store &store, const Caller &caller, std::int64_t societeId) {
    if (societeId != caller.societeId) return forbiddenSociete();
    auto db = store.db();
    std::vector<std::int64_t> ids;
    auto &st =
        db->prepare("SELECT id FROM agences WHERE societe_id = ? ORDER BY name COLLATE NOCASE, id");
    st.with(societeId);
    while (st.step())
        ids.push_back(st.i64(0));
    Shapes shapes(*db);
    JsonOut j;
    j.beginObject().key("agences").beginArray();
    for (auto id : ids)
        j.raw(shapes.agence(id));
    j.endArray().endObject();
    return jsonReply(200, j.take());
}

// Registers a parcel and takes its fee. The order matters: fields, company, destination and till
// are checked first, then the two clients are resolved, the parcel is inserted, and history and
// payment are written with its new id.
Reply storeColis(Store &store, Db &db, const Caller &caller, const Fields &fields) {
    Errors errors;
    Validator v(fields, errors);
    // The validator returns optionals and notes problems in errors. Nothing below may be
    // dereferenced until errors has been found empty.
    auto societeId = v.id("societe_id");
    auto senderName = v.name("expediteur_name");
    auto senderPhone = v.telephone("expediteur_telephone");
    auto receiverName = v.name("destinataire_name");
    auto receiverPhone = v.telephone("destinataire_telephone");
    auto destination = v.id("agence_arrivee_id");
    // The counter may leave the nature blank; a correction must name it.
    auto nature = v.text("nature", false);
    auto contenu = v.text("contenu", false, 1000);
    auto nombre = v.integer("nombre");
    auto valeur = v.amount("valeur");
    auto tarif = v.amount("tarif");
    // The fee is taken into the till: its centimes from the same text.
    auto tarifCentimes = tarif ? v.centimes("tarif") : std::nullopt;
    const PaymentMeans means = readPaymentMeans(v, errors);
    if (nombre && (*nombre < 1 || *nombre > 100000))
        errors.add("nombre", "Le nombre de colis doit être compris entre 1 et 100000.");
    // Every field has been read by now, so one 422 reply lists all the problems together.
    if (!errors.empty()) return jsonReply(422, errors.toJson());
    if (*societeId != caller.societeId) return forbiddenSociete();

    if (*destination == caller.agenceId || !isAgenceOf(db, *destination, caller.societeId))
        return messageReply(400,
                            "L'agence de destination doit être une autre agence de votre société.");
    // Looked up before the first write, since the fee could not be recorded without an open till.
    const auto till = openTillOf(db, caller.userId);
    if (!till) return tillRequired();

    // Treats sender and receiver alike in the loop below. The names and numbers are references
    // into the optionals above, which must outlive the array; side is the word the reply uses to
    // say which of the two clashed.
    struct Party {
        const char *side;
        const std::string &name;
        const std::string &phone;
        std::int64_t id = 0;
    } parties[] = {{"expediteur", *senderName, *senderPhone},
                   {"destinataire", *receiverName, *receiverPhone}};
    for (auto &p : parties) {
        std::string onRecord;
        p.id = findOrCreateClient(db, caller.societeId, p.name, p.phone, &onRecord);
        // Zero is no client's id here but the sign of a name conflict, with onRecord filled. The
        // reply gives the name on record and the side as separate fields beside the message.
        if (p.id == 0) {
            JsonOut j;
            j.beginObject();
            j.field("message",
                    "Le numéro " + p.phone + " est déjà enregistré au nom de " + onRecord + ".");
            j.field("name", onRecord);
            j.field("client", p.side);
            j.endObject();
            return jsonReply(400, j.take());
        }
    }

    // Read once, so that the parcel, its history, its payment and the reply carry the same moment.
    std::int64_t now = store.now();
    // Given once, in this reply (and on the receipts made from it); only its hash is kept.
    const std::string code = newPickupCode();
    const std::string codeHash = pickupCodeHash(code);
    std::int64_t colisId = 0;
    // Ends as soon as an id is set. Attempts run from 0 to 5, so a sixth constraint failure in a
    // row is thrown on, and any other database error leaves at once.
    for (int attempt = 0; colisId == 0; ++attempt) {
        try {
            // Thirteen values are bound in order and the hash is the fourteenth. The 0 and
            // 'record' are literals and take no position, so adding a placeholder before the last
            // one means changing the index given to bindBlob.
            db.prepare("INSERT INTO colis(societe_id, reference, nature, contenu, nombre, envoye, "
                       "valeur, tarif, "
                       "statut, created_at, expediteur_id, destinataire_id, agence_depart_id, "
                       "agence_destination_id, user_id, code_retrait) VALUES (?, ?, ?, ?, ?, 0, "
                       "?, ?, 'record', ?, ?, ?, ?, ?, ?, ?)")
                .with(caller.societeId, randomReference(10), *nature, *contenu, *nombre, *valeur,
                      *tarif, isoUtc(now), parties[0].id, parties[1].id, caller.agenceId,
                      *destination, caller.userId)
                .bindBlob(14, codeHash.data(), static_cast<int>(codeHash.size()))
                .run();
            colisId = db.lastInsertId();
        } catch (const DbError &e) {
            // A reference drawn twice in one company: draw again.
            if (!e.isConstraint() || attempt >= 5) throw;
        }
    }
    JsonOut details;
    details.beginObject().field("nombre", *nombre).key("tarif").amount(*tarif).endObject();
    recordHistory(db, colisId, caller, now, "registered", details.take());
    // The amount is the centimes read from the submitted text, not the double stored in tarif. The
    // reference is read back because it was drawn inside the insert.
    recordPayment(db, caller, *till, now,
                  Payment{"colis", "enregistrement", colisId, std::nullopt, *tarifCentimes,
                          "Colis " + referenceOf(db, colisId)},
                  means);

    Shapes shapes(db);
    JsonOut j;
    j.beginObject().field("message", "Colis enregistré avec succès.");
    j.key("colis").raw(shapes.colis(colisId, now));
    // This key has to stay the last one: filling in the code and recognising a kept reply both
    // rely on the body ending in this null.
    j.key("code_retrait").null().endObject();
    Reply reply = jsonReply(200, j.take());
    // Copied before the code is put in. Swapping this with the next statement would keep the
    // pickup code in readable form.
    reply.keptBody = reply.body;
    fillCodeHole(reply.body, code);
    return reply;
}

// Answers a repeated registration from its kept reply, without registering anything again. The
// reply is taken by value, completed with a fresh code and returned.
Reply reissuePickupCode(Db &db, Reply kept) {
    // A reply kept whole, code and all, still holds the parcel's code.
    if (!kept.body.ends_with(kCodeHole)) return kept;
    // The parcel is identified by the kept body itself, at colis.id, so that part of the
    // registration reply must keep its shape.
    const std::int64_t colisId =
        nlohmann::json::parse(kept.body).at("colis").at("id").get<std::int64_t>();
    // The first code was never seen: a new one replaces it.
    const std::string code = newPickupCode();
    const std::string codeHash = pickupCodeHash(code);
    // Overwrites the hash of the earlier code, so only the code in this reply matches from now on.
    db.prepare("UPDATE colis SET code_retrait = ? WHERE id = ?")
        .bindBlob(1, codeHash.data(), static_cast<int>(codeHash.size()))
        .bind(2, colisId)
        .run();
    fillCodeHole(kept.body, code);
    return kept;
}

// Corrects a parcel that has not left yet. The old values are read first, because they serve three
// times: to decide whether the correction is allowed, to work out the fee difference, and to write
// the before and after of the history.
Reply updateColis(Store &store, Db &db, const Caller &caller, std::int64_t colisId,
                  const Fields &fields) {
    Errors errors;
    Validator v(fields, errors);
    auto societeId = v.id("societe_id");
    auto destination = v.id("agence_arrivee_id");
    auto nature = v.text("nature");
    auto nombre = v.integer("nombre");
    auto valeur = v.amount("valeur");
    auto tarif = v.amount("tarif");
    auto tarifCentimes = tarif ? v.centimes("tarif") : std::nullopt;
    const PaymentMeans means = readPaymentMeans(v, errors);
    if (nombre && (*nombre < 1 || *nombre > 100000))
        errors.add("nombre", "Le nombre de colis doit être compris entre 1 et 100000.");
    if (!errors.empty()) return jsonReply(422, errors.toJson());
    if (*societeId != caller.societeId) return forbiddenSociete();

    auto &st = db.prepare("SELECT statut, agence_depart_id, created_at, agence_destination_id, "
                          "nature, nombre, valeur, tarif, reference FROM colis "
                          "WHERE id = ? AND agence_depart_id = ?");
    // Only the agency of departure finds the parcel; any other gets the same 404 as for an unknown
    // id.
    st.with(colisId, caller.agenceId);
    if (!st.step()) return messageReply(404, "Colis introuvable.");
    std::string statut = st.text(0);
    std::int64_t depart = st.i64(1);
    std::string createdAt = st.text(2);
    const std::int64_t wasDestination = st.i64(3), wasNombre = st.i64(5);
    const std::string wasNature = st.text(4);
    const double wasValeur = st.real(6), wasTarif = st.real(7);
    const std::string reference = st.text(8);
    st.reset();
    // Tested before the general status check, which would tell the user that a canceled parcel had
    // been sent.
    if (statut == "canceled")
        return messageReply(409, "Ce colis a été annulé : il ne peut plus être modifié.");
    if (statut != "record")
        return messageReply(400, "Ce colis a déjà été envoyé : il ne peut plus être modifié.");
    // After its registration day only a manager of the parcels (or of every service) may
    // correct a parcel: the receipt handed over that day is otherwise authoritative. A 400
    // so that the application shows the message.
    if (!isParcelManager(caller) &&
        localDay(createdAt, caller.zone) != localDay(store.now(), caller.zone))
        return messageReply(400, "Ce colis a été enregistré un autre jour : seul un manager "
                                 "peut le modifier.");
    if (*destination == depart || !isAgenceOf(db, *destination, caller.societeId))
        return messageReply(400,
                            "L'agence de destination doit être une autre agence de votre société.");
    // A new fee moves the difference through the corrector's till, either way.
    const std::int64_t difference = *tarifCentimes - ledgerCentimes(db, colisId, wasTarif);
    // With no difference no till is looked up, so a correction of the nature or the destination
    // works without an open one.
    const auto till = difference != 0 ? openTillOf(db, caller.userId) : std::nullopt;
    if (difference != 0 && !till) return tillRequired();
    db.prepare("UPDATE colis SET agence_destination_id = ?, nature = ?, nombre = ?, valeur = ?, "
               "tarif = ? "
               "WHERE id = ?")
        .with(*destination, *nature, *nombre, *valeur, *tarif, colisId)
        .run();

    // The fields changed, before and after.
    JsonOut before, after;
    // The two objects are built side by side: a key goes into both or into neither, which lets a
    // reader of the history pair them.
    before.beginObject();
    after.beginObject();
    if (wasDestination != *destination) {
        before.field("agence_destination_id", wasDestination);
        after.field("agence_destination_id", *destination);
    }
    if (wasNature != *nature) {
        before.field("nature", wasNature);
        after.field("nature", *nature);
    }
    if (wasNombre != *nombre) {
        before.field("nombre", wasNombre);
        after.field("nombre", *nombre);
    }
    if (wasValeur != *valeur) {
        before.key("valeur").amount(wasValeur);
        after.key("valeur").amount(*valeur);
    }
    if (wasTarif != *tarif) {
        before.key("tarif").amount(wasTarif);
        after.key("tarif").amount(*tarif);
    }
    std::string avant = before.endObject().take(), apres = after.endObject().take();
    // Both objects have the same keys, so one test is enough: an empty one means that nothing
    // changed, and no history entry is written.
    if (avant != "{}") {
        JsonOut details;
        details.beginObject().key("avant").raw(avant).key("apres").raw(apres).endObject();
        recordHistory(db, colisId, caller, store.now(), "corrected", details.take());
    }
    // A till is present only when the difference is not zero, so this never records an empty
    // payment.
    if (till)
        recordPayment(db, caller, *till, store.now(),
                      Payment{"colis", "correction", colisId, std::nullopt, difference,
                              "Colis " + reference},
                      means);

    Shapes shapes(db);
    JsonOut j;
    j.beginObject().field("message", "Colis modifié avec succès.");
    j.key("colis").raw(shapes.colis(colisId, store.now()));
    j.endObject();
    return jsonReply(200, j.take());
}

// Changes a client's name and number within the caller's company. The number must stay unique
// there, because registration finds clients by it.
Reply updateClient(Store &store, Db &db, const Caller &caller, std::int64_t clientId,
                   const Fields &fields) {
    Errors errors;
    Validator v(fields, errors);
    auto societeId = v.id("societe_id");
    auto name = v.name("name");
    auto telephone = v.telephone("telephone");
    if (!errors.empty()) return jsonReply(422, errors.toJson());
    if (*societeId != caller.societeId) return forbiddenSociete();

    auto &st = db.prepare("SELECT name, telephone FROM clients WHERE id = ? AND societe_id = ?");
    st.with(clientId, caller.societeId);
    if (!st.step()) return messageReply(404, "Client introuvable.");
    const std::string wasName = st.text(0), wasTelephone = st.text(1);
    st.reset();
    // The client's own row is left out, otherwise saving a new name with the old number would be
    // refused as a clash with itself.
    auto &other =
        db.prepare("SELECT name FROM clients WHERE societe_id = ? AND telephone = ? AND id <> ?");
    other.with(caller.societeId, *telephone, clientId);
    if (other.step()) {
        std::string owner = other.text(0);
        other.reset();
        return messageReply(400, "Le numéro " + *telephone + " appartient déjà au client " + owner +
                                     ".");
    }
    db.prepare("UPDATE clients SET name = ?, telephone = ? WHERE id = ?")
        .with(*name, *telephone, clientId)
        .run();
    // The comparison is exact, unlike the folded one at registration: a change of capitals alone
    // is recorded too. Saving identical values leaves no history.
    if (wasName != *name || wasTelephone != *telephone) {
        JsonOut d;
        d.beginObject().field("client_id", clientId);
        for (const char *side : {"avant", "apres"}) {
            // The second letter tells the two keys apart: v in avant, p in apres. The first turn
            // writes the old values and the second the new ones, each limited to the fields that
            // changed.
            const bool old = side[1] == 'v';
            d.key(side).beginObject();
            if (wasName != *name) d.field("name", old ? wasName : *name);
            if (wasTelephone != *telephone) d.field("telephone", old ? wasTelephone : *telephone);
            d.endObject();
        }
        d.endObject();
        // One row in the history of each parcel the client sends or receives.
        recordClientHistory(db, clientId, caller, store.now(), d.take());
    }

    Shapes shapes(db);
    JsonOut j;
    j.beginObject().field("message", "Client modifié avec succès.");
    j.key("client").raw(shapes.client(clientId));
    j.endObject();
    return jsonReply(200, j.take());
}

// Puts some or all of a parcel's pieces on a trip. The parcel's row keeps the running total and
// the latest trip, while each dispatch gets its own row in colis_departs.
Reply sendColis(Store &store, Db &db, const Caller &caller, const Fields &fields) {
    Errors errors;
    Validator v(fields, errors);
    auto societeId = v.id("societe_id");
    auto colisId = v.id("colis_id");
    auto departure = readDeparture(v);
    auto count = v.integer("quantite_envoyee");
    auto sendDate = v.date("send_date");
    // The dispatch screen offers the days a sale may name.
    if (departure) checkTravelDay(errors, store.now(), caller.zone, departure->day,
                                  "departure_date");
    if (sendDate)
        checkTravelDay(errors, store.now(), caller.zone, *sendDate, "send_date");
    if (!errors.empty()) return jsonReply(422, errors.toJson());
    if (*societeId != caller.societeId) return forbiddenSociete();

    auto &st = db.prepare(
        "SELECT nombre, envoye, statut FROM colis WHERE id = ? AND agence_depart_id = ?");
    st.with(*colisId, caller.agenceId);
    if (!st.step()) return messageReply(404, "Colis introuvable.");
    std::int64_t nombre = st.i64(0), envoye = st.i64(1);
    const std::string statut = st.text(2);
    st.reset();
    // nombre counts the pieces registered and envoye those already dispatched, so this is the most
    // that can still leave.
    std::int64_t left = nombre - envoye;
    // Comes before the status tests, so a parcel with no pieces left gets this answer even if it
    // has since arrived or been delivered.
    if (left <= 0) return messageReply(422, "Ce colis a déjà été entièrement envoyé.");
    if (statut == "canceled")
        return messageReply(409, "Ce colis a été annulé : il ne peut plus être envoyé.");
    if (statut == "arrived" || statut == "delivered")
        return messageReply(409, "Ce colis est déjà arrivé.");
    // With 10 pieces registered and 6 sent, 4 are left: 4 is accepted, 0 and 5 are refused.
    if (*count < 1 || *count > left)
        return messageReply(422, "Le nombre de colis à envoyer doit être compris entre 1 et " +
                                     std::to_string(left) + ".");
    // The check returns the text of its refusal, and an empty text means the departure is
    // accepted.
    if (auto refusal = checkDeparture(db, caller.societeId, *departure); !refusal.empty())
        return messageReply(422, refusal);

    std::int64_t now = store.now();
    // Placed after the checks on the parcel and the departure, so that a request refused there
    // creates no trip. The departed test has to follow, as it needs the trip's id.
    std::int64_t tripId = findOrCreateTrip(db, caller.societeId, *departure, now);
    if (tripDepartedFrom(db, tripId, caller.agenceId))
        return messageReply(409, "Ce car est déjà parti : il ne prend plus de colis.");
    // Dispatches are numbered per parcel: the first has no earlier row, MAX is null and the result
    // is 1, then 2 and so on.
    auto &num =
        db.prepare("SELECT COALESCE(MAX(numero), 0) + 1 FROM colis_departs WHERE colis_id = ?");
    num.with(*colisId);
    num.step();
    std::int64_t numero = num.i64(0);
    num.reset();
    db.prepare("INSERT INTO colis_departs(colis_id, user_id, trip_id, numero, quantite_envoyee, "
               "send_date, "
               "created_at) VALUES (?, ?, ?, ?, ?, ?, ?)")
        .with(*colisId, caller.userId, tripId, numero, *count, frenchDate(*sendDate), isoUtc(now))
        .run();
    // With 6 of 10 sent, 4 more make 10 and the status becomes sent; 3 more make 9 and it becomes
    // partially_sent, which leaves the parcel open for another dispatch.
    std::int64_t sent = envoye + *count;
    // trip_id is overwritten at each dispatch and so names only the latest trip; the earlier ones
    // remain in colis_departs.
    db.prepare("UPDATE colis SET envoye = ?, statut = ?, trip_id = ? WHERE id = ?")
        .with(sent, sent == nombre ? "sent" : "partially_sent", tripId, *colisId)
        .run();
    JsonOut details;
    details.beginObject().field("trip_id", tripId).field("quantite", *count);
    details.field("numero", numero).endObject();
    recordHistory(db, *colisId, caller, now, "dispatched", details.take());

    // Shaped after the update, so the reply shows the new total and status.
    Shapes shapes(db);
    JsonOut j;
    j.beginObject().field("message", sent == nombre ? "Colis envoyé avec succès."
                                                    : "Envoi partiel enregistré.");
    j.key("colis").raw(shapes.colis(*colisId, now));
    j.endObject();
    return jsonReply(200, j.take());
}

} // namespace ovra::server
