#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace ovra::server {

// Seconds since the epoch; injectable so tests can move time.
using Clock = std::function<std::int64_t()>;
Clock systemClock();

// "2026-12-15T07:10:00Z"
std::string isoUtc(std::int64_t seconds);
// "2026-12-15 07:10:00" (UTC), as the parcel's journey times are written.
std::string sqlTime(std::int64_t seconds);
// Calendar day "yyyy-mm-dd" (UTC) of a moment.
std::string dayOf(std::int64_t seconds);

// Strict "dd/MM/yyyy" to "yyyy-mm-dd"; none for a malformed or impossible date.
std::optional<std::string> parseFrenchDate(const std::string &text);
// "yyyy-mm-dd" to "dd/MM/yyyy".
std::string frenchDate(const std::string &day);

} // namespace ovra::server
