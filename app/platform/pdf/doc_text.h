#pragma once
// Text helpers shared by the documents: ISO 8601 times read as written (no time-zone
// conversion), French date forms and lenient amounts.

#include <QDate>
#include <QString>
#include <QTime>

#include <optional>

namespace doc {

// The wall-clock date and time an ISO 8601 text spells out ("2025-03-05T14:30:00.000000Z",
// "2025-03-05 14:30", "20250305", "2025-03-05"); an offset or "Z" is accepted and ignored.
struct WallTime {
    QDate date;
    QTime time;
};
std::optional<WallTime> parseIso(const QString &text);

QString frenchMonth(int month); // 1..12: "janvier" .. "décembre"

// "dd/MM/yyyy"
QString dayFirst(const QDate &d);

// A decimal amount read from its text; unreadable or absent gives 0.
double readAmount(const QString &text);

} // namespace doc
