// Loading a company (agencies, cities, users, buses, routes) from JSON.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "store.hpp"

namespace ovra::server {

// Imports one company in one transaction and returns its id. Users come
// without passwords: they sign in once one is set with `user passwd`.
// Throws std::runtime_error naming the first bad member.
std::int64_t importCompany(Store &store, const nlohmann::json &company);

} // namespace ovra::server
