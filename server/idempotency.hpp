// Writes that are safe to send again: the first reply to a user's write with
// an Idempotency-Key is kept for a day and given again for the same key.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db.hpp"
#include "store.hpp"

namespace ovra::server {

constexpr std::int64_t kIdempotencyWindow = 24 * 3600;

// 16 to 64 characters of [A-Za-z0-9_-].
bool validIdempotencyKey(std::string_view key);

struct KeptReply {
    std::string requestHash;
    Reply reply;
};

// The reply kept for this user's key within the window; none when unknown.
std::optional<KeptReply> findKeptReply(Db &db, std::int64_t userId, const std::string &key,
                                       std::int64_t now);
// Keeps a reply (its keptBody when it has one); drops replies older than the
// window on the way.
void keepReply(Db &db, std::int64_t userId, const std::string &key, const std::string &requestHash,
               const Reply &reply, std::int64_t now);

// What a repeated key is answered: the kept reply, or 422 when the key came
// with another request.
Reply answerForKept(const KeptReply &kept, const std::string &requestHash);

} // namespace ovra::server
