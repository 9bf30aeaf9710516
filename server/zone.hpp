// The company's time zone. Times are stored in UTC; replies write them on the
// company's wall clock with its offset, so that the day as written is the
// company's day wherever the reader sits.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace date {
class time_zone;
}

namespace ovra::server {

using Zone = const date::time_zone *;

constexpr const char *kDefaultZoneName = "Africa/Abidjan";

// The zone of an IANA name ("Europe/Paris"); none when the system's database
// does not know it.
std::optional<Zone> findZone(std::string_view name);
std::string zoneName(Zone zone);

// The zone of companies that name none (the server's setting, else Africa/Abidjan).
Zone serverZone();
// A company's zone from its stored name: the server's when it names none, or one the
// system does not know.
Zone companyZone(const std::optional<std::string> &named);
void setServerZone(Zone zone);

// The zone replies are written in on this thread: the caller's company, set once
// the caller is known, and put back to the server's at the start of every job.
Zone replyZone();
void setReplyZone(Zone zone);

// "2026-12-15T23:30:00Z" or "2026-12-15 23:30:00" (UTC, as stored) to
// "2026-12-16T00:30:00+01:00" in zone; other text is returned as it is.
std::string localTime(std::string_view stored, Zone zone);
inline std::string localTime(std::string_view stored) { return localTime(stored, replyZone()); }
std::optional<std::string> localTime(const std::optional<std::string> &stored);
std::optional<std::string> localTime(const std::optional<std::string_view> &stored);

// Calendar day "yyyy-mm-dd" of a moment, or of a stored time, in zone.
std::string localDay(std::int64_t seconds, Zone zone);
std::optional<std::string> localDay(std::string_view stored, Zone zone);

// Seconds to add to UTC for the wall clock of zone at a moment.
std::int64_t utcOffset(std::int64_t seconds, Zone zone);

// Seconds since the epoch of a stored time; none when it is not one.
std::optional<std::int64_t> storedSeconds(std::string_view stored);

} // namespace ovra::server
