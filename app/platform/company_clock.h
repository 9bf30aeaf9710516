#pragma once
// The company's day. Records are dated on the company's clock, which need not be
// this computer's: a clerk's day is the company's.

#include <QDate>
#include <QString>

namespace formats {

// Today on the clock of the signed-in user's company (setCompanyZone), else on this
// computer's.
QDate companyToday();
// An IANA name ("Africa/Abidjan"); an empty or unknown one means this computer's zone.
void setCompanyZone(const QString &ianaId);

} // namespace formats
