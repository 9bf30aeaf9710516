#pragma once

#include "platform/receipt_format.h"

#include <QString>
#include <QUrl>

// The settings of the application: built-in defaults, overridden by the environment
// (OVRA_BASE_URL, OVRA_SUPPORT_PHONE, OVRA_PROBE_HOST, OVRA_SCAN_GAP_MS,
// OVRA_RECEIPT_FORMAT).
namespace settings {

// Backend base address without trailing slash. Plain http is accepted for loopback
// hosts only; anything else falls back to the built-in https address.
QString baseUrl();
QString supportPhone();
QString probeHost();

// True when the address may be used as a backend base address.
bool acceptableBaseUrl(const QUrl &url);

// The longest gap between two keys of a scanner's burst, in milliseconds
// (OVRA_SCAN_GAP_MS, 50 by default, kept within 10 and 500): keys further apart are
// someone typing.
int scanGapMs();

// The paper the parcel and ticket receipts are printed on: OVRA_RECEIPT_FORMAT (a5, 80
// or 58) when set, else the user's saved choice, else A5. An unreadable value, from
// either, gives A5.
ReceiptFormat receiptFormat();
// True when OVRA_RECEIPT_FORMAT is set: the saved choice is not the one used.
bool receiptFormatForced();
// Saves the user's choice; throws std::runtime_error when it cannot be written.
void setReceiptFormat(ReceiptFormat format);

// Adds the certificates of OVRA_CA_FILE, when set, to the default TLS configuration.
void installCompanyCa();

} // namespace settings
