/*
 * Turns stored UTC text or epoch seconds into wall-clock text of a zone. Stored text is first
 * parsed to seconds, the zone's offset at that moment is looked up through a one-entry cache per
 * thread, and the shifted seconds are printed as a day or as a full time with its offset. When no
 * zone is given, the lookup falls back to a process-wide atomic pointer; the reply zone is a
 * separate pointer per thread with the same fallback.
 */
#include "zone.hpp"

#include <atomic>
#include <cstdio>

#include <date/tz.h>

namespace ovra::server {
namespace {

std::atomic<Zone> g_serverZone{nullptr};
thread_local Zone t_replyZone = nullptr;

// Offsets change a few times a year at most: the last rule found answers
// nearly every time of a list.
struct OffsetCache {
    // Begin and end start equal, so the range is empty and the first lookup on a thread goes to
    // the zone's rules.
    Zone zone = nullptr;
    std::int64_t begin = 0, end = 0, offset = 0;
};
thread_local OffsetCache t_cache;

std::int64_t offsetAt(Zone zone, std::int64_t seconds) {
    // Replaced before the cache is compared, so the entry is filed under a real zone and a null
    // argument follows a later change of the server's zone.
    if (!zone) zone = serverZone();
    OffsetCache &c = t_cache;
    if (c.zone == zone && seconds >= c.begin && seconds < c.end) return c.offset;
    const date::sys_info info = zone->get_info(date::sys_seconds{std::chrono::seconds{seconds}});
    c.zone = zone;
    c.begin = info.begin.time_since_epoch().count();
    c.end = info.end.time_since_epoch().count();
    c.offset = info.offset.count();
    return c.offset;
}

// Reads n decimal digits from `at`, or gives -1 on another character. It checks no bounds:
// storedSeconds settles the length first.
int digits(std::string_view s, size_t at, size_t n) {
    int v = 0;
    for (size_t i = at; i < at + n; ++i) {
        if (s[i] < '0' || s[i] > '9') return -1;
        v = v * 10 + (s[i] - '0');
    }
    return v;
}

std::string format(std::int64_t seconds, std::int64_t offset, bool withTime) {
    const std::int64_t local = seconds + offset;
    // Floor, not truncation, keeps the time of day within 0..86399 before 1970: local second -1 is
    // day -1 at 86399, or 23:59:59.
    const auto day = date::floor<date::days>(date::sys_seconds{std::chrono::seconds{local}});
    const date::year_month_day ymd{day};
    const std::int64_t inDay = local - std::int64_t{day.time_since_epoch().count()} * 86400;
    char buf[40];
    if (!withTime) {
        std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", int(ymd.year()), unsigned(ymd.month()),
                      unsigned(ymd.day()));
        return buf;
    }
    // The sign is printed apart, so hours and minutes come from the magnitude: -12600 gives
    // "-03:30".
    const std::int64_t off = offset < 0 ? -offset : offset;
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02d%c%02d:%02d", int(ymd.year()),
                  unsigned(ymd.month()), unsigned(ymd.day()), int(inDay / 3600),
                  int(inDay / 60 % 60), int(inDay % 60), offset < 0 ? '-' : '+', int(off / 3600),
                  int(off / 60 % 60));
    return buf;
}

} // namespace

std::optional<Zone> findZone(std::string_view name) {
    if (name.empty()) return std::nullopt;
    try {
        return date::locate_zone(name);
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

std::string zoneName(Zone zone) { return std::string(zone->name()); }

Zone serverZone() {
    Zone z = g_serverZone.load(std::memory_order_acquire);
    if (z) return z;
    // Looked up on first use only; locate_zone throws when the database lacks the name.
    z = date::locate_zone(kDefaultZoneName);
    g_serverZone.store(z, std::memory_order_release);
    return z;
}

Zone companyZone(const std::optional<std::string> &named) {
    if (named)
        if (auto zone = findZone(*named)) return *zone;
    return serverZone();
}

void setServerZone(Zone zone) { g_serverZone.store(zone, std::memory_order_release); }

Zone replyZone() { return t_replyZone ? t_replyZone : serverZone(); }

void setReplyZone(Zone zone) { t_replyZone = zone; }

std::optional<std::int64_t> storedSeconds(std::string_view s) {
    // yyyy-mm-ddThh:mm:ss, then "Z" or nothing
    if (s.size() != 19 && !(s.size() == 20 && s[19] == 'Z')) return std::nullopt;
    if (s[4] != '-' || s[7] != '-' || (s[10] != 'T' && s[10] != ' ') || s[13] != ':' ||
        s[16] != ':')
        return std::nullopt;
    const int y = digits(s, 0, 4), mo = digits(s, 5, 2), d = digits(s, 8, 2);
    const int h = digits(s, 11, 2), mi = digits(s, 14, 2), se = digits(s, 17, 2);
    // The -1 of digits() falls below each minimum, so stray characters are refused here too.
    if (y < 0 || mo < 1 || mo > 12 || d < 1 || d > 31 || h < 0 || h > 23 || mi < 0 || mi > 59 ||
        se < 0 || se > 59)
        return std::nullopt;
    const date::sys_days day{date::year{y} / date::month(unsigned(mo)) / date::day(unsigned(d))};
    // For example, "1970-01-02T01:00:00" gives 1 * 86400 + 3600 = 90000.
    return std::int64_t{day.time_since_epoch().count()} * 86400 + h * 3600 + mi * 60 + se;
}

std::string localTime(std::string_view stored, Zone zone) {
    const auto seconds = storedSeconds(stored);
    if (!seconds) return std::string(stored);
    return format(*seconds, offsetAt(zone, *seconds), true);
}

std::optional<std::string> localTime(const std::optional<std::string> &stored) {
    if (!stored) return std::nullopt;
    return localTime(std::string_view(*stored), replyZone());
}

std::optional<std::string> localTime(const std::optional<std::string_view> &stored) {
    if (!stored) return std::nullopt;
    return localTime(std::string_view(*stored), replyZone());
}

std::int64_t utcOffset(std::int64_t seconds, Zone zone) { return offsetAt(zone, seconds); }

std::string localDay(std::int64_t seconds, Zone zone) {
    return format(seconds, offsetAt(zone, seconds), false);
}

std::optional<std::string> localDay(std::string_view stored, Zone zone) {
    const auto seconds = storedSeconds(stored);
    if (!seconds) return std::nullopt;
    return localDay(*seconds, zone);
}

} // namespace ovra::server
