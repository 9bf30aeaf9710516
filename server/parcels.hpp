// Parcels, clients, agencies and dispatches.
#pragma once

#include <optional>
#include <string>

#include "store.hpp"
#include "validate.hpp"

namespace ovra::server {

Reply forbiddenSociete();
// A manager of the parcels (or of every service): the next-day correction, the
// handover on an identity document and the cancel are theirs.
bool isParcelManager(const Caller &caller);
// Whether the trip was marked departed from this agency.
bool tripDepartedFrom(Db &db, std::int64_t tripId, std::int64_t agenceId);
// Finds a client of the company by telephone, or creates one. Returns the
// client id, or none with the name on record when the telephone belongs to
// someone of another name (and conflictName is given).
std::int64_t findOrCreateClient(Db &db, std::int64_t societeId, const std::string &name,
                                const std::string &telephone, std::string *conflictName);

Reply listAgences(Store &store, const Caller &caller, std::int64_t societeId);
// The four writes run inside a write job (Store::write) on its connection.
Reply storeColis(Store &store, Db &db, const Caller &caller, const Fields &fields);
// A registration sent again under its key: its kept reply, with a pickup code
// drawn anew for the parcel, since the first one never reached the counter.
Reply reissuePickupCode(Db &db, Reply kept);
Reply updateColis(Store &store, Db &db, const Caller &caller, std::int64_t colisId,
                  const Fields &fields);
Reply updateClient(Store &store, Db &db, const Caller &caller, std::int64_t clientId,
                   const Fields &fields);
Reply sendColis(Store &store, Db &db, const Caller &caller, const Fields &fields);

} // namespace ovra::server
