/*
 * Keeps replies in the database by user and key, so a repeated request can be answered from its
 * row. findKeptReply fetches the row, answerForKept compares request hashes before releasing the
 * reply, and keepReply stores it. Lookup and purge share one cutoff: a row exactly
 * kIdempotencyWindow old is no longer found and may be deleted.
 */
#include "idempotency.hpp"

namespace ovra::server {

bool validIdempotencyKey(std::string_view key) {
    if (key.size() < 16 || key.size() > 64) return false;
    for (char c : key) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '-' || c == '_';
        if (!ok) return false;
    }
    return true;
}

std::optional<KeptReply> findKeptReply(Db &db, std::int64_t userId, const std::string &key,
                                       std::int64_t now) {
    auto &st = db.prepare("SELECT request_hash, status, body FROM idempotent_replies "
                          "WHERE user_id = ? AND key = ? AND at > ?");
    st.with(userId, key, now - kIdempotencyWindow);
    if (!st.step()) return std::nullopt;
    KeptReply kept;
    kept.requestHash = st.text(0);
    kept.reply.status = static_cast<int>(st.i64(1));
    kept.reply.body = st.text(2);
    // The columns are read first, since the reset ends the row they come from.
    st.reset();
    return kept;
}

void keepReply(Db &db, std::int64_t userId, const std::string &key, const std::string &requestHash,
               const Reply &reply, std::int64_t now) {
    db.prepare("DELETE FROM idempotent_replies WHERE at <= ?").with(now - kIdempotencyWindow).run();
    // When keptBody is set, a replay returns it instead of the body in reply.
    const std::string &body = reply.keptBody ? *reply.keptBody : reply.body;
    db.prepare("INSERT OR REPLACE INTO idempotent_replies (user_id, key, request_hash, status, "
               "body, at) VALUES (?, ?, ?, ?, ?, ?)")
        .with(userId, key, requestHash, static_cast<std::int64_t>(reply.status), body, now)
        .run();
}

Reply answerForKept(const KeptReply &kept, const std::string &requestHash) {
    // A key reused for a different request gets 422, not the other request's reply.
    if (kept.requestHash != requestHash)
        return messageReply(422, "Cette clé d'idempotence a déjà servi pour une autre requête.");
    return kept.reply;
}

} // namespace ovra::server
