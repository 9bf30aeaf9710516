// A parcel's journey past its dispatch: the trip's departure from an agency,
// the arrival at the destination agency, the handover to the receiver on the
// pickup code (or, for a manager, an identity document), and the cancel.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "store.hpp"
#include "validate.hpp"

namespace ovra::server {

// One parcel of a trip's arrival: the pieces counted, none for all those sent.
struct ArrivalCount {
    std::int64_t colisId = 0;
    std::optional<std::int64_t> recu;
};
// Reads the list of a trip's arrival, {"colis": [{"id": 12, "recu": 3}, ...]};
// none with the 422 reply in refusal when the body holds no such list.
std::optional<std::vector<ArrivalCount>> readArrivalCounts(const std::string &body,
                                                           Reply &refusal);

// Each runs inside a write job (Store::write) on its connection.
Reply departTrip(Store &store, Db &db, const Caller &caller, std::int64_t tripId);
Reply arriveColis(Store &store, Db &db, const Caller &caller, std::int64_t colisId,
                  const Fields &fields);
Reply arriveTrip(Store &store, Db &db, const Caller &caller, std::int64_t tripId,
                 const std::vector<ArrivalCount> &counts);
Reply handOver(Store &store, Db &db, const Caller &caller, std::int64_t colisId,
               const Fields &fields);
Reply cancelColis(Store &store, Db &db, const Caller &caller, std::int64_t colisId,
                  const Fields &fields);

// {"parti": bool, "parti_le": text or null} of the trip from the caller's agency.
Reply tripDeparture(Store &store, const Caller &caller, std::int64_t tripId);

} // namespace ovra::server
