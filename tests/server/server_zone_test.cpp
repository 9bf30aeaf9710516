// The company's clock: times written with its offset, and the day rules taken on it.
#include "server_fixture.hpp"

#include <random>

#include <date/tz.h>

#include "clock.hpp"
#include "zone.hpp"

using namespace ovra::server;
using namespace ovra::server::testing;

namespace {

Zone zone(const char *name) {
    auto z = findZone(name);
    EXPECT_TRUE(z.has_value()) << name;
    return z ? *z : serverZone();
}

TEST(ZoneClock, StoredTimesAreWrittenOnTheZonesClock) {
    struct Case {
        const char *stored, *zone, *written;
    } cases[] = {
        {"2026-12-15T23:30:00Z", "Europe/Paris", "2026-12-16T00:30:00+01:00"},
        {"2026-07-01 22:15:09", "Europe/Paris", "2026-07-02T00:15:09+02:00"},
        {"2026-12-16T07:00:00Z", "America/Los_Angeles", "2026-12-15T23:00:00-08:00"},
        // Summer time starts at 10:00 UTC on 8 March 2026 in Los Angeles.
        {"2026-03-08T09:59:59Z", "America/Los_Angeles", "2026-03-08T01:59:59-08:00"},
        {"2026-03-08T10:00:00Z", "America/Los_Angeles", "2026-03-08T03:00:00-07:00"},
        {"2026-12-16T00:30:00Z", "Asia/Kolkata", "2026-12-16T06:00:00+05:30"},
        {"2026-12-16T00:30:00Z", "Africa/Abidjan", "2026-12-16T00:30:00+00:00"},
        {"2024-02-29T23:59:59Z", "Asia/Tokyo", "2024-03-01T08:59:59+09:00"},
        // Not a stored time: left as it is.
        {"", "Europe/Paris", ""},
        {"2026-13-01T00:00:00Z", "Europe/Paris", "2026-13-01T00:00:00Z"},
        {"2026-12-16", "Europe/Paris", "2026-12-16"},
        {"2026-12-16T00:30:00+01:00", "Europe/Paris", "2026-12-16T00:30:00+01:00"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.stored) + " in " + c.zone);
        EXPECT_EQ(localTime(c.stored, zone(c.zone)), c.written);
    }
}

// The writer's own calendar arithmetic and its cache of offsets, against the time
// zone library's formatting, over moments spread across four decades and zones
// taken in turn (each change of zone empties the cache).
TEST(ZoneClock, AgreesWithTheZoneDatabaseEverywhere) {
    const char *names[] = {"Europe/Paris", "America/Los_Angeles", "Australia/Lord_Howe",
                           "Africa/Casablanca", "Pacific/Chatham", "America/St_Johns"};
    std::mt19937_64 random(20261216);
    std::uniform_int_distribution<std::int64_t> moment(946'684'800, 2'208'988'800); // 2000-2040
    for (int i = 0; i < 20'000; ++i) {
        const char *name = names[(i / 7) % std::size(names)];
        const date::time_zone *z = date::locate_zone(name);
        const std::int64_t t = moment(random);
        const auto expected = date::format(
            "%FT%T%Ez", date::make_zoned(z, date::sys_seconds{std::chrono::seconds{t}}));
        ASSERT_EQ(localTime(isoUtc(t), z), expected) << name << " at " << t;
        ASSERT_EQ(localDay(t, z), expected.substr(0, 10)) << name << " at " << t;
    }
}

class ZoneTest : public ServerTest {};

// Ten minutes before midnight UTC on New Year's Eve, then ten minutes after: the
// day changed in Paris, not in Abidjan or Los Angeles.
TEST_F(ZoneTest, TheCompanysDayDecidesCorrectionsAndTheSaleWindow) {
    const std::int64_t eve = 1'767'221'400; // 2025-12-31T22:50:00Z
    struct Case {
        const char *zone; // none: the server's
        const char *registered;
        int correction;
        int saleOnNewYearsDayNextYear;
    } cases[] = {
        {nullptr, "2025-12-31T22:50:00+00:00", 200, 422},
        {"Europe/Paris", "2025-12-31T23:50:00+01:00", 400, 200},
        {"America/Los_Angeles", "2025-12-31T14:50:00-08:00", 200, 422},
    };
    int seat = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.zone ? c.zone : "the server's zone");
        {
            auto db = store->db();
            db->prepare("UPDATE societes SET time_zone = ? WHERE id = ?")
                .with(c.zone ? std::optional<std::string>(c.zone) : std::nullopt, ids.societeA)
                .run();
        }
        now = eve;
        const std::string a1 = token("a1");
        json parcel = registerParcel(a1);
        EXPECT_EQ(parcel["created_at"], c.registered);
        auto listed = get("/api/colis/agence", a1);
        ASSERT_EQ(listed.status, 200) << listed.raw;
        for (const auto &one : listed.body["colis"])
            if (one["id"] == parcel["id"]) EXPECT_EQ(one["created_at"], c.registered);

        now = eve + 20 * 60;
        json correction = parcelBody();
        correction["nature"] = "Sac";
        auto fix = putJson("/api/colis/" + std::to_string(parcel["id"].get<std::int64_t>()) +
                               "/update",
                           a1, correction);
        EXPECT_EQ(fix.status, c.correction) << fix.raw;

        char label[8];
        std::snprintf(label, sizeof label, "%02d", seat++);
        auto sale = postForm("/api/tickets", a1, saleForm(label, "0700000300", "01/01/2027"));
        EXPECT_EQ(sale.status, c.saleOnNewYearsDayNextYear) << sale.raw;
    }
}

} // namespace
