// The agency's action log: who did what and when, beside the parcels' own
// history. Rows are written by the job that does the action, so both are
// committed together or not at all; the schema's triggers refuse any change
// or removal afterwards.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "http_common.hpp"
#include "store.hpp"

namespace ovra::server {

struct LogEntry {
    std::optional<std::int64_t> societeId, agenceId, userId;
    std::int64_t at = 0;
    std::string kind;
    std::string objet;
    std::string details = "{}"; // a JSON object
};
void logAction(Db &db, const LogEntry &entry);
// An action of a signed-in caller, in his agency.
void logAction(Db &db, const Caller &caller, std::int64_t at, std::string kind, std::string objet,
               std::string details);
// An action on a user's account, logged in the user's agency; by is who did it,
// none for the administration commands and the sign-in lock.
void logUserAction(Db &db, const std::string &username, std::optional<std::int64_t> by,
                   std::int64_t at, const char *kind, const std::string &details = "{}");

// Role "manager" or "admin", of any service: the agency's tills and log are theirs.
bool isAgencyManager(const Caller &caller);

// One company day as stored times: [from, to) in "yyyy-mm-dd hh:mm:ss" UTC.
struct DayRange {
    std::string from, to;
};
// The day of the query's "date" (dd/MM/yyyy) in the caller's zone, today when
// absent; none with the 422 reply in refusal when unreadable.
std::optional<DayRange> dayOfQuery(const Params &query, const Caller &caller, std::int64_t now,
                                   Reply &refusal);

// {"journal": [...]} newest first: the log and the agency's parcels' history of
// one day, for its managers.
Reply actionLog(Store &store, const Caller &caller, const Params &query);

} // namespace ovra::server
