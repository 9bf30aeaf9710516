// A parcel's history: one row per change, written by the change's own write
// job so that the change and its row are committed together or not at all.
// The rows are never changed or removed (the schema's triggers refuse it).
#pragma once

#include <cstdint>
#include <string>

#include "store.hpp"

namespace ovra::server {

// details: a JSON object.
void recordHistory(Db &db, std::int64_t colisId, const Caller &caller, std::int64_t now,
                   const char *action, const std::string &details);
// The same row for every parcel the client sends or receives.
void recordClientHistory(Db &db, std::int64_t clientId, const Caller &caller, std::int64_t now,
                         const std::string &details);

// {"historique": [...]} newest first, for the parcel's departure and
// destination agencies; 404 for anyone else.
Reply colisHistory(Store &store, const Caller &caller, std::int64_t colisId);

} // namespace ovra::server
