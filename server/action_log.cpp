/*
 * Appends actions to the journal table and answers a manager's request for one day of them. The
 * writers run on the connection they are handed and open no transaction, so a row shares the fate
 * of the job around it. For reading, the company day becomes a half-open range of UTC texts,
 * compared as strings with the times the writers stored through sqlTime. Role, date and user
 * filter are checked before a connection is taken from the pool.
 */
#include "action_log.hpp"

#include "clock.hpp"
#include "json_out.hpp"
#include "validate.hpp"

namespace ovra::server {

namespace {

// The local midnight of a day "yyyy-mm-dd", in seconds since the epoch.
std::int64_t localMidnight(const std::string &day, Zone zone) {
    // Midnight is first read as if it were UTC, then shifted by the zone's offset. One hour ahead
    // of UTC, 2026-12-15 gives a guess of 2026-12-14 23:00:00, and the offset in force at that
    // moment decides the result.
    const std::int64_t wall = storedSeconds(day + " 00:00:00").value_or(0);
    // The offset at the wall time is near enough to find the offset at the moment itself.
    const std::int64_t guess = wall - utcOffset(wall, zone);
    return wall - utcOffset(guess, zone);
}

std::optional<std::string> queryValue(const Params &query, const char *name) {
    auto it = query.find(name);
    // A blank value counts as absent, so an empty date means today and an empty filter selects
    // everything.
    if (it == query.end() || trimmed(it->second).empty()) return std::nullopt;
    return trimmed(it->second);
}

} // namespace

void logAction(Db &db, const LogEntry &e) {
    db.prepare("INSERT INTO journal(societe_id, agence_id, user_id, at, kind, objet, details) "
               "VALUES (?, ?, ?, ?, ?, ?, ?)")
        .with(e.societeId, e.agenceId, e.userId, sqlTime(e.at), e.kind, e.objet, e.details)
        .run();
}

void logAction(Db &db, const Caller &caller, std::int64_t at, std::string kind, std::string objet,
               std::string details) {
    logAction(db, LogEntry{caller.societeId, caller.agenceId, caller.userId, at, std::move(kind),
                           std::move(objet), std::move(details)});
}

void logUserAction(Db &db, const std::string &username, std::optional<std::int64_t> by,
                   std::int64_t at, const char *kind, const std::string &details) {
    // Company and agency come from the user's own row, not from whoever acts. A name that matches
    // no user inserts no row and raises no error.
    db.prepare("INSERT INTO journal(societe_id, agence_id, user_id, at, kind, objet, details) "
               "SELECT a.societe_id, u.agence_id, ?, ?, ?, 'Utilisateur ' || u.username, ? "
               "FROM users u JOIN agences a ON a.id = u.agence_id WHERE u.username = ?")
        .with(by, sqlTime(at), kind, details, username)
        .run();
}

bool isAgencyManager(const Caller &caller) {
    return caller.role == "manager" || caller.role == "admin";
}

std::optional<DayRange> dayOfQuery(const Params &query, const Caller &caller, std::int64_t now,
                                   Reply &refusal) {
    std::string day = localDay(now, caller.zone);
    if (auto given = queryValue(query, "date")) {
        auto parsed = parseFrenchDate(*given);
        if (!parsed) {
            Errors e;
            e.add("date", "Le champ date doit être une date au format jj/mm/aaaa.");
            refusal = jsonReply(422, e.toJson());
            return std::nullopt;
        }
        day = *parsed;
    }
    const std::int64_t start = localMidnight(day, caller.zone);
    // The day is stepped on as UTC, where it has exactly 86400 seconds, so 2026-12-31 gives
    // 2027-01-01. The next midnight is then looked up on its own, because a local day lasts 23 or
    // 25 hours when the clocks move by an hour.
    const std::string after = dayOf(storedSeconds(day + " 00:00:00").value_or(0) + 86400);
    const std::int64_t next = localMidnight(after, caller.zone);
    return DayRange{sqlTime(start), sqlTime(next)};
}

Reply actionLog(Store &store, const Caller &caller, const Params &query) {
    if (!isAgencyManager(caller))
        return messageReply(403, "Accès refusé : le journal est réservé aux managers.");
    Reply refusal;
    auto day = dayOfQuery(query, caller, store.now(), refusal);
    if (!day) return refusal;
    std::optional<std::int64_t> userId;
    if (auto given = queryValue(query, "user_id")) {
        userId = pathId(*given);
        if (!userId) {
            Errors e;
            e.add("user_id", "Le champ user_id doit être un identifiant valide.");
            return jsonReply(422, e.toJson());
        }
    }
    // An absent user or kind is bound as NULL, and the "IS NULL OR" tests then let every row
    // through.
    const std::optional<std::string> kind = queryValue(query, "kind");

    auto db = store.db();
    // Declared after db, so the transaction ends before the connection returns to the pool.
    ReadTx read(*db);
    // The parcels' history joins in for the agency's parcels, sent or received.
    auto &st = db->prepare(
        "SELECT e.id, e.at, e.kind, e.objet, e.details, u.id, u.name, u.username, a.id, a.name "
        "FROM (SELECT 1 AS src, id, at, kind, objet, details, user_id, agence_id FROM journal "
        "      WHERE agence_id = ?1 AND at >= ?2 AND at < ?3 "
        "        AND (?4 IS NULL OR user_id = ?4) AND (?5 IS NULL OR kind = ?5) "
        "      UNION ALL "
        "      SELECT 0, h.id, h.at, h.action, 'Colis ' || c.reference, h.details, h.user_id, "
        "             h.agence_id FROM colis_history h JOIN colis c ON c.id = h.colis_id "
        "      WHERE h.at >= ?2 AND h.at < ?3 "
        "        AND (c.agence_depart_id = ?1 OR c.agence_destination_id = ?1) "
        "        AND (?4 IS NULL OR h.user_id = ?4) AND (?5 IS NULL OR h.action = ?5)) e "
        "LEFT JOIN users u ON u.id = e.user_id LEFT JOIN agences a ON a.id = e.agence_id "
        "ORDER BY e.at DESC, e.src DESC, e.id DESC");
    // The numbered parameters serve both halves of the union, so five values are enough. The two
    // tables number their rows separately: for equal times src puts journal rows before parcel
    // rows, and id then orders within each table.
    st.with(caller.agenceId, day->from, day->to, userId, kind);
    JsonOut j;
    j.beginObject().key("journal").beginArray();
    while (st.step()) {
        j.beginObject();
        j.field("id", st.i64(0));
        j.field("at", localTime(st.view(1)));
        j.field("kind", st.view(2));
        j.key("user");
        if (st.isNull(5))
            j.null();
        else
            j.beginObject().field("id", st.i64(5)).field("name", st.view(6)).field(
                "username", st.view(7)).endObject();
        j.key("agence");
        if (st.isNull(8))
            j.null();
        else
            j.beginObject().field("id", st.i64(8)).field("name", st.view(9)).endObject();
        j.field("objet", st.view(3));
        // Copied unquoted so that it nests as JSON, hence the column must hold non-null JSON text.
        j.key("details").raw(*st.view(4));
        j.endObject();
    }
    st.reset();
    j.endArray().endObject();
    return jsonReply(200, j.take());
}

} // namespace ovra::server
