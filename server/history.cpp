/*
 * Adds rows to colis_history and reads them back as JSON. The two record functions only insert and
 * leave the transaction to their caller. colisHistory first checks that the caller's agency may
 * see the parcel, then writes its rows into the reply, joining user and agency names at reading
 * time, so a later renaming shows in old rows too.
 */
#include "history.hpp"

#include "clock.hpp"
#include "json_out.hpp"

namespace ovra::server {

void recordHistory(Db &db, std::int64_t colisId, const Caller &caller, std::int64_t now,
                   const char *action, const std::string &details) {
    db.prepare("INSERT INTO colis_history(colis_id, at, action, user_id, agence_id, details) "
               "VALUES (?, ?, ?, ?, ?, ?)")
        .with(colisId, sqlTime(now), action, caller.userId, caller.agenceId, details)
        .run();
}

void recordClientHistory(Db &db, std::int64_t clientId, const Caller &caller, std::int64_t now,
                         const std::string &details) {
    // The client's id is bound once and used twice as ?5. A parcel whose sender and receiver are
    // the same client still gets one row, since OR matches it once.
    db.prepare("INSERT INTO colis_history(colis_id, at, action, user_id, agence_id, details) "
               "SELECT id, ?, 'client_corrected', ?, ?, ? FROM colis "
               "WHERE expediteur_id = ?5 OR destinataire_id = ?5 ORDER BY id")
        .with(sqlTime(now), caller.userId, caller.agenceId, details, clientId)
        .run();
}

Reply colisHistory(Store &store, const Caller &caller, std::int64_t colisId) {
    auto db = store.db();
    // Keeps the visibility check and the list on one state of the database.
    ReadTx read(*db);
    auto &c = db->prepare("SELECT 1 FROM colis WHERE id = ? AND societe_id = ? AND "
                          "(agence_depart_id = ?3 OR agence_destination_id = ?3)");
    c.with(colisId, caller.societeId, caller.agenceId);
    bool visible = c.step();
    c.reset();
    if (!visible) return messageReply(404, "Colis introuvable.");
    auto &st = db->prepare(
        "SELECT h.id, h.at, h.action, h.details, u.id, u.name, u.username, a.id, a.name "
        "FROM colis_history h LEFT JOIN users u ON u.id = h.user_id "
        "LEFT JOIN agences a ON a.id = h.agence_id WHERE h.colis_id = ? ORDER BY h.id DESC");
    st.with(colisId);
    JsonOut j;
    j.beginObject().key("historique").beginArray();
    while (st.step()) {
        j.beginObject();
        j.field("id", st.i64(0));
        j.field("at", localTime(st.view(1)));
        j.field("action", st.view(2));
        j.key("user");
        // The left join keeps a row whose user is not found; it is then written as null, as is the
        // agency.
        if (st.isNull(4)) {
            j.null();
        } else {
            j.beginObject().field("id", st.i64(4)).field("name", st.view(5));
            j.field("username", st.view(6)).endObject();
        }
        j.key("agence");
        if (st.isNull(7))
            j.null();
        else
            j.beginObject().field("id", st.i64(7)).field("name", st.view(8)).endObject();
        // Copied unquoted and unescaped, so the stored text must be valid JSON or the whole reply
        // breaks.
        j.key("details").raw(*st.view(3));
        j.endObject();
    }
    st.reset();
    j.endArray().endObject();
    return jsonReply(200, j.take());
}

} // namespace ovra::server
