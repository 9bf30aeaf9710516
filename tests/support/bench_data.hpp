// Data of the size an agency gathers over years, written straight into a store for
// the benchmarks.
#pragma once

#include <cstdint>

#include "store.hpp"

namespace ovra::testsupport {

// `count` parcels from `agence` to another agency of its company, between 200 clients,
// every third one sent in two dispatches on the first trip when there is one.
void fillParcels(server::Store &store, std::int64_t agence, int count);

} // namespace ovra::testsupport
