#pragma once
// The till documents: a till's closing report ("Rapport de clôture"), signed by the clerk
// and the manager, and the manager's copy of the agency's tills of one day ("Caisses du
// jour").

#include "models/caisse.h"
#include "models/user.h"
#include "platform/receipt_format.h"

#include <QByteArray>
#include <QDate>

#include <optional>

// Nothing when the user is absent or carries no agency, or the agency no company. `logo`:
// the bytes of the company logo (documentLogoPath); nothing or unreadable bytes print none.
// `format`: the sheet (ReceiptFormat::A5, the receipts' sheet setting) prints these on A4
// portrait; the rolls give a strip of 80 mm or 58 mm as long as its content. A till in its
// blind form (not `full`) is reported without its totals.
std::optional<QByteArray> buildClosingReportPdf(const Caisse &caisse,
                                                const std::optional<User> &user,
                                                const std::optional<QByteArray> &logo,
                                                ReceiptFormat format = ReceiptFormat::A5);

// One row per till and the day's totals; on A4 the table flows over as many pages as
// needed, its heading row repeated on each.
std::optional<QByteArray> buildTillsOfDayPdf(const CaissesDuJour &tills, const QDate &day,
                                             const std::optional<User> &user,
                                             const std::optional<QByteArray> &logo,
                                             ReceiptFormat format = ReceiptFormat::A5);
