/*
 * Keeps one time zone for the whole process and derives today's date from it; until a valid zone
 * is set, the computer's own date is used.
 */
#include "platform/company_clock.h"

#include <QDateTime>
#include <QTimeZone>

namespace formats {
namespace {
QTimeZone &companyZone() {
    static QTimeZone zone;
    return zone;
}
} // namespace

QDate companyToday() {
    const QTimeZone &zone = companyZone();
    if (!zone.isValid()) return QDate::currentDate();
    // Converts before taking the date: 23:30 UTC on 1 March is already 2 March at UTC+1.
    return QDateTime::currentDateTimeUtc().toTimeZone(zone).date();
}

void setCompanyZone(const QString &ianaId) {
    const QByteArray id = ianaId.toUtf8();
    // Setting the same zone again changes nothing; an empty id never matches a valid zone, so it
    // goes on to reset it.
    if (companyZone().isValid() && companyZone().id() == id) return;
    companyZone() =
        !id.isEmpty() && QTimeZone::isTimeZoneIdAvailable(id) ? QTimeZone(id) : QTimeZone();
}

} // namespace formats
