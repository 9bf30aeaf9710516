#pragma once

#include "platform/receipt_format.h"

#include <QString>
#include <QUrl>

// The settings of the application. Each is taken from, first to last: its environment
// variable, the user's configuration file, the machine's configuration file (see
// configfile), the built-in default. A value refused by its check is skipped with a
// warning naming where it came from.
//
//   key             environment           default
//   server_url      OVRA_BASE_URL         OVRA_DEFAULT_BASE_URL (empty: asked at first start)
//   support_phone   OVRA_SUPPORT_PHONE    OVRA_DEFAULT_SUPPORT_PHONE
//   probe_host      OVRA_PROBE_HOST       OVRA_DEFAULT_PROBE_HOST
//   ca_file         OVRA_CA_FILE          none
//   receipt_format  OVRA_RECEIPT_FORMAT   a5
namespace settings {

// Backend base address without trailing slash; empty when none is configured. Plain
// http is accepted for loopback hosts only.
QString baseUrl();
QString supportPhone();
QString probeHost();
// The company CA certificate file; empty when none.
QString caFile();

// True when the address may be used as a backend base address.
bool acceptableBaseUrl(const QUrl &url);
// The address as typed, trimmed and without trailing slashes.
QString trimBaseUrl(const QString &address);
// Writes the address into the user's configuration file; throws std::runtime_error when
// it cannot be written.
void saveBaseUrl(const QString &address);

// The longest gap between two keys of a scanner's burst, in milliseconds
// (OVRA_SCAN_GAP_MS, 50 by default, kept within 10 and 500): keys further apart are
// someone typing.
int scanGapMs();

// The paper the parcel and ticket receipts are printed on: OVRA_RECEIPT_FORMAT (a5, 80
// or 58) when set, even unreadable (then A5); else the user's saved choice, the user's
// file, the machine's file, A5.
ReceiptFormat receiptFormat();
// True when OVRA_RECEIPT_FORMAT is set: the saved choice is not the one used.
bool receiptFormatForced();
// Saves the user's choice; throws std::runtime_error when it cannot be written.
void setReceiptFormat(ReceiptFormat format);

// Adds the certificates of caFile(), when set, to the default TLS configuration.
void installCompanyCa();

} // namespace settings
