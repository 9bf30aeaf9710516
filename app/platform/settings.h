#pragma once

#include <QString>
#include <QUrl>

// The settings of the application: built-in defaults, overridden by the environment
// (OVRA_BASE_URL, OVRA_SUPPORT_PHONE, OVRA_PROBE_HOST, OVRA_SCAN_GAP_MS).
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

// Adds the certificates of OVRA_CA_FILE, when set, to the default TLS configuration.
void installCompanyCa();

} // namespace settings
