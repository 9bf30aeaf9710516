#pragma once
// How the application writes amounts and dates for people, and reads back what the
// backend and the clerks write.

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringView>

#include <optional>

namespace formats {

// Whole francs, grouped the French way ("1 234 568"); half rounds away from zero.
QString amount(double value);
// The amount followed by " FCFA".
QString fcfa(double value);

// "mardi 15 décembre 2026".
QString longDay(QDate day);
// "15 déc. 2026  ·  08:30".
QString dayTimeMedium(const QDateTime &t);
// "15/12/2026  ·  08:30".
QString dayTimeNumeric(const QDateTime &t);
// "15/12/2026".
QString dayNumeric(QDate day);

// An ISO 8601 date or date-time as the backend writes it ("2026-12-15T08:30:00.000000Z",
// "2026-12-15 08:30:00", "2026-12-15T08:30:00+02:00", "2026-12-15"). The wall clock is
// kept as written, whatever the zone: the result is a local time with those numbers.
std::optional<QDateTime> readIsoWallClock(QStringView text);

// The calendar day of such a text as yyyymmdd, or -1 unless it starts with a real date
// "yyyy-mm-dd" followed by nothing, 'T' or ' '. Cheap enough for every record of a list.
int dayKey(QStringView iso);
int dayKey(QDate day);
// The day key of a text that readIsoWallClock reads in full, -1 for any other text.
int isoDayKey(QStringView iso);

// "dd/MM/yyyy" read leniently: three whole numbers split at '/', blanks around each
// allowed; out-of-range numbers roll over as the calendar does (00/03 is the last day of
// February, 31/04 is 1 May, month 13 is January of the next year).
std::optional<QDate> parseDdMMyyyy(QStringView text);
// Only a real date: one or two digit day and month, four digit year, nothing around.
std::optional<QDate> parseDdMMyyyyStrict(QStringView text);

// An amount typed by a clerk: "1500", "1500.5", "1500,5", "1 500", "1 500,50". Groups of
// three digits may be split by a space or a no-break space; one comma or point marks the
// decimals. Anything else, or nothing, gives none.
std::optional<double> readAmount(QStringView text);
// A whole number typed by a clerk, with an optional sign and blanks around.
std::optional<qint64> readCount(QStringView text);
// An amount as the backend writes it (point decimal, blanks around allowed); a text that
// does not read counts as 0.
double readDecimalLenient(QStringView text);

} // namespace formats
