/*
 * Turns epoch seconds into UTC text and converts days between the French and the ISO order. isoUtc
 * does the calendar work, and sqlTime and dayOf only cut its result. The fields are zero-padded
 * from year to second, so for four-digit years comparing two texts of one format compares the
 * moments.
 */
#include "clock.hpp"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace ovra::server {

Clock systemClock() {
    return [] {
        return std::chrono::duration_cast<std::chrono::seconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    };
}

std::string isoUtc(std::int64_t seconds) {
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02dZ", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

std::string sqlTime(std::int64_t seconds) {
    std::string t = isoUtc(seconds);
    t[10] = ' ';
    t.pop_back();
    return t;
}

std::string dayOf(std::int64_t seconds) {
    return isoUtc(seconds).substr(0, 10);
}

std::optional<std::string> parseFrenchDate(const std::string &text) {
    if (text.size() != 10 || text[2] != '/' || text[5] != '/') return std::nullopt;
    // Checked before std::stoi, which would otherwise accept a sign or leading blanks and throw on
    // letters.
    for (size_t i : {0, 1, 3, 4, 6, 7, 8, 9})
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
    int d = std::stoi(text.substr(0, 2));
    int m = std::stoi(text.substr(3, 2));
    int y = std::stoi(text.substr(6, 4));
    if (y < 2000 || m < 1 || m > 12 || d < 1) return std::nullopt;
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // 2028 is a leap year and 2100 is not, so 29/02/2028 passes and 29/02/2100 is refused.
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    int max = days[m - 1] + (m == 2 && leap ? 1 : 0);
    if (d > max) return std::nullopt;
    return text.substr(6, 4) + "-" + text.substr(3, 2) + "-" + text.substr(0, 2);
}

std::string frenchDate(const std::string &day) {
    // Text of another length comes back unchanged; the content is not checked.
    if (day.size() != 10) return day;
    return day.substr(8, 2) + "/" + day.substr(5, 2) + "/" + day.substr(0, 4);
}

} // namespace ovra::server
