/*
 * Formats amounts and dates with a fixed French locale and parses dates and numbers back from
 * text. The ISO readers share two steps: isoDate checks the first ten characters against the real
 * calendar, and isoParts goes on through time and zone to the end of the text. Whole numbers and
 * lenient decimals pass through withAscii to std::from_chars, while readAmount checks digit
 * grouping itself before converting. Unreadable text yields an empty optional, -1 for the day
 * keys, or 0 from readDecimalLenient.
 */
#include "platform/formats.h"

#include <QLocale>
#include <QTime>

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

namespace formats {

namespace {

const QLocale &french() {
    static const QLocale fr(QLocale::French, QLocale::France);
    return fr;
}

bool isDigit(QChar c) {
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}
int digitAt(QStringView s, qsizetype i) {
    return s[i].unicode() - u'0';
}

// Reads s[from, from + n) as digits; -1 when any is not a digit.
int digits(QStringView s, qsizetype from, qsizetype n) {
    // There is no bounds check here, so callers must make sure that the range lies inside s. They
    // ask for at most four digits, which cannot overflow v.
    int v = 0;
    for (qsizetype i = from; i < from + n; ++i) {
        if (!isDigit(s[i])) return -1;
        v = v * 10 + digitAt(s, i);
    }
    return v;
}

bool isLeap(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int daysIn(int y, int m) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeap(y) ? 29 : days[m - 1];
}

// A real date; there is no year 0 in the calendar QDate keeps.
bool realDate(int y, int m, int d) {
    // The month is tested before daysIn runs, because daysIn indexes its table with m - 1.
    return y > 0 && m >= 1 && m <= 12 && d >= 1 && d <= daysIn(y, m);
}

struct Ymd {
    int y = 0, m = 0, d = 0;
};

// "yyyy-mm-dd" at the start of s.
std::optional<Ymd> isoDate(QStringView s) {
    if (s.size() < 10 || s[4] != u'-' || s[7] != u'-') return std::nullopt;
    // A part that is not numeric comes back as -1, which realDate rejects along with impossible
    // dates such as 30 February.
    const Ymd r{digits(s, 0, 4), digits(s, 5, 2), digits(s, 8, 2)};
    if (!realDate(r.y, r.m, r.d)) return std::nullopt;
    return r;
}

// Latin digits, signs, points and letters only: the number readers below work on bytes.
template <class F> auto withAscii(QStringView s, F &&read) -> decltype(read(std::string_view())) {
    // Texts of up to 64 characters are copied to the stack; longer ones use the string.
    std::array<char, 64> small;
    std::string large;
    char *out = small.data();
    if (size_t(s.size()) > small.size()) {
        large.resize(size_t(s.size()));
        out = large.data();
    }
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t c = s[i].unicode();
        // A character outside ASCII gives the reader's default result: no value for wholeNumber, 0
        // for readDecimalLenient.
        if (c > 0x7f) return decltype(read(std::string_view()))();
        out[i] = char(c);
    }
    return read(std::string_view(out, size_t(s.size())));
}

std::optional<qint64> wholeNumber(QStringView text) {
    const QStringView t = text.trimmed();
    return withAscii(t, [](std::string_view s) -> std::optional<qint64> {
        const size_t sign = !s.empty() && (s.front() == '+' || s.front() == '-');
        // sign is 0 or 1, so this refuses both an empty text and a lone sign, and makes the
        // s.front() below valid.
        if (s.size() == sign) return std::nullopt;
        for (size_t i = sign; i < s.size(); ++i)
            if (s[i] < '0' || s[i] > '9') return std::nullopt;
        if (s.front() == '+') s.remove_prefix(1); // from_chars takes '-' only
        qint64 v = 0;
        const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
        // A number too large for qint64 sets ec and yields nothing.
        if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
        return v;
    });
}

struct IsoParts {
    Ymd date;
    int h = 0, m = 0, s = 0, ms = 0;
};

std::optional<IsoParts> isoParts(QStringView s) {
    const auto date = isoDate(s);
    if (!date) return std::nullopt;
    IsoParts p;
    p.date = *date;
    if (s.size() == 10) return p;
    if (s[10] != u'T' && s[10] != u' ') return std::nullopt;

    qsizetype i = 11;
    // Moves i only on success; a short text, a non-digit or a value above max gives -1.
    const auto twoDigits = [&](int max) {
        if (i + 2 > s.size()) return -1;
        const int v = digits(s, i, 2);
        if (v < 0 || v > max) return -1;
        i += 2;
        return v;
    };
    const auto skip = [&](char16_t c) {
        if (i < s.size() && s[i] == c) {
            ++i;
            return true;
        }
        return false;
    };

    const int h = twoDigits(23);
    if (h < 0 || !skip(u':')) return std::nullopt;
    const int m = twoDigits(59);
    if (m < 0) return std::nullopt;
    int sec = 0, ms = 0;
    if (skip(u':')) {
        sec = twoDigits(59);
        if (sec < 0) return std::nullopt;
        if (skip(u'.') || skip(u',')) {
            const qsizetype first = i;
            // Each digit weighs a tenth of the one before: ".5" gives 500 ms. After the third
            // digit scale is 0, so ".123456" gives 123 ms and the remaining digits are merely
            // consumed.
            for (int scale = 100; i < s.size() && isDigit(s[i]); ++i, scale /= 10)
                ms += digitAt(s, i) * scale;
            if (i == first) return std::nullopt;
        }
    }

    // The zone is checked but not applied: the wall clock stays as written.
    if (i + 1 < s.size() && s[i] == u' ') ++i;
    // A Z ends the zone; otherwise a sign requires hours, with optional minutes: "+02", "+0200"
    // and "+02:00" all pass. With no zone at all, i stays put.
    if (!skip(u'Z') && !skip(u'z') && (skip(u'+') || skip(u'-'))) {
        if (twoDigits(23) < 0) return std::nullopt;
        if (i < s.size()) {
            skip(u':');
            if (twoDigits(59) < 0) return std::nullopt;
        }
    }
    // Leftover characters reject the whole text.
    if (i != s.size()) return std::nullopt;
    p.h = h;
    p.m = m;
    p.s = sec;
    p.ms = ms;
    return p;
}

bool isGroupSeparator(QChar c) {
    return c == u' ' || c == QChar(0x00A0) || c == QChar(0x202F);
}

} // namespace

QString amount(double value) {
    double whole = std::round(value);
    if (whole == 0) whole = 0; // no "-0"
    // Below this limit a double holds whole numbers exactly and the cast fits qint64; larger,
    // infinite and NaN values are formatted as doubles.
    if (std::isfinite(whole) && std::fabs(whole) < 9.0e15) return french().toString(qint64(whole));
    return french().toString(whole, 'f', 0);
}

QString fcfa(double value) {
    return amount(value) + QStringLiteral(" FCFA");
}

QString longDay(QDate day) {
    return french().toString(day, QStringLiteral("dddd dd MMMM yyyy"));
}

QString dayTimeMedium(const QDateTime &t) {
    return french().toString(t.date(), QStringLiteral("dd MMM yyyy")) + QStringLiteral("  ·  ") +
           french().toString(t.time(), QStringLiteral("HH:mm"));
}

QString dayTimeNumeric(const QDateTime &t) {
    return dayNumeric(t.date()) + QStringLiteral("  ·  ") +
           french().toString(t.time(), QStringLiteral("HH:mm"));
}

QString dayNumeric(QDate day) {
    return french().toString(day, QStringLiteral("dd/MM/yyyy"));
}

std::optional<QDateTime> readIsoWallClock(QStringView s) {
    const auto p = isoParts(s);
    if (!p) return std::nullopt;
    return QDateTime(QDate(p->date.y, p->date.m, p->date.d), QTime(p->h, p->m, p->s, p->ms));
}

int isoDayKey(QStringView iso) {
    const auto p = isoParts(iso);
    // 15 December 2026 gives 2026 * 10000 + 12 * 100 + 15 = 20261215, so keys compare in date
    // order.
    return p ? p->date.y * 10000 + p->date.m * 100 + p->date.d : -1;
}

int dayKey(QStringView iso) {
    const auto date = isoDate(iso);
    if (!date) return -1;
    // Only the character after the date is checked, so a text with a malformed time still has a
    // key here but gives -1 from isoDayKey.
    if (iso.size() > 10 && iso[10] != u'T' && iso[10] != u' ') return -1;
    return date->y * 10000 + date->m * 100 + date->d;
}

int dayKey(QDate day) {
    // Far years would not fit the key; no record is ever on them.
    if (!day.isValid() || day.year() > 200000 || day.year() < -200000) return -1;
    // At the year limit the key is about 2.0e9, just under the int maximum of 2147483647.
    return day.year() * 10000 + day.month() * 100 + day.day();
}

std::optional<QDate> parseDdMMyyyy(QStringView text) {
    std::optional<qint64> parts[3];
    qsizetype n = 0;
    for (const QStringView part : text.tokenize(u'/')) {
        // Stops a fourth part before it would be written past the end of parts.
        if (n == 3) return std::nullopt;
        parts[n++] = wholeNumber(part);
    }
    if (n != 3 || !parts[0] || !parts[1] || !parts[2]) return std::nullopt;
    const qint64 day = *parts[0], month = *parts[1], year = *parts[2];
    // Far past any calendar in use (and past what the date arithmetic holds): none.
    constexpr qint64 kYears = 1'000'000;
    // These bounds also keep the casts to int below from losing digits.
    if (std::abs(year) > kYears || std::abs(month) > 12 * kYears || std::abs(day) > 366 * kYears)
        return std::nullopt;
    const QDate first(int(year), 1, 1);
    if (!first.isValid()) return std::nullopt;
    // Starting from 1 January keeps addMonths from shortening the day. For 31/04/2026, adding 3
    // months gives 1 April and adding 30 days gives 1 May; for 00/03, adding -1 day to 1 March
    // gives the last day of February.
    const QDate d = first.addMonths(int(month - 1)).addDays(day - 1);
    if (!d.isValid()) return std::nullopt;
    return d;
}

std::optional<QDate> parseDdMMyyyyStrict(QStringView s) {
    const qsizetype slash1 = s.indexOf(u'/');
    const qsizetype slash2 = slash1 < 0 ? -1 : s.indexOf(u'/', slash1 + 1);
    // A missing second slash leaves slash2 at -1, so the difference is negative and fails here
    // too. The last test leaves exactly four characters for the year.
    if (slash1 < 1 || slash1 > 2 || slash2 - slash1 < 2 || slash2 - slash1 > 3 ||
        s.size() - slash2 != 5)
        return std::nullopt;
    const int d = digits(s, 0, slash1);
    const int m = digits(s, slash1 + 1, slash2 - slash1 - 1);
    const int y = digits(s, slash2 + 1, 4);
    if (d < 0 || m < 0 || y < 0 || !realDate(y, m, d)) return std::nullopt;
    return QDate(y, m, d);
}

std::optional<double> readAmount(QStringView text) {
    const QStringView s = text.trimmed();
    if (s.isEmpty()) return std::nullopt;
    // Collects the digits without separators and with a point as decimal mark, so "1 500,50"
    // becomes "1500.50". A sign matches no branch below and is refused.
    std::string plain;
    plain.reserve(size_t(s.size()));
    int group = 0;         // digits since the last separator
    bool grouped = false;  // a separator was met
    bool decimals = false; // past the decimal mark
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        if (isDigit(c)) {
            plain += char(c.unicode());
            ++group;
        } else if (isGroupSeparator(c) && !decimals) {
            // Between digits, after a first group of one to three and then groups of three.
            if (group == 0 || (grouped ? group != 3 : group > 3)) return std::nullopt;
            if (i + 1 >= s.size() || !isDigit(s[i + 1])) return std::nullopt;
            grouped = true;
            group = 0;
        } else if ((c == u',' || c == u'.') && !decimals) {
            // A grouped number must have a full group before the mark, so "1 50,5" is refused,
            // while the ungrouped "1500,5" is accepted.
            if (group == 0 || (grouped && group != 3)) return std::nullopt;
            if (i + 1 >= s.size() || !isDigit(s[i + 1])) return std::nullopt;
            plain += '.';
            decimals = true;
        } else {
            return std::nullopt;
        }
    }
    // Checks the last group when no decimal mark did so; past a mark, group also counts decimals
    // and says nothing about grouping.
    if (!decimals && grouped && group != 3) return std::nullopt;
    double v = 0;
    const auto [end, ec] = std::from_chars(plain.data(), plain.data() + plain.size(), v);
    if (ec != std::errc() || end != plain.data() + plain.size() || !std::isfinite(v))
        return std::nullopt;
    return v;
}

std::optional<qint64> readCount(QStringView text) {
    return wholeNumber(text);
}

double readDecimalLenient(QStringView text) {
    const QStringView t = text.trimmed();
    return withAscii(t, [](std::string_view s) -> double {
        // from_chars refuses a leading '+', so it is dropped. In "+-5" it is kept, so that the
        // text fails and counts as 0 instead of reading as -5.
        if (s.size() > 1 && s.front() == '+' && s[1] != '-') s.remove_prefix(1);
        double v = 0;
        const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
        // from_chars also reads "inf" and "nan"; isfinite turns those into 0.
        if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v)) return 0.0;
        return v;
    });
}

} // namespace formats
