#pragma once

#include <QString>
#include <QUrl>

// The three settings of the application: built-in defaults, overridden by the
// environment (OVRA_BASE_URL, OVRA_SUPPORT_PHONE, OVRA_PROBE_HOST).
namespace settings {

// Backend base address without trailing slash. Plain http is accepted for loopback
// hosts only; anything else falls back to the built-in https address.
QString baseUrl();
QString supportPhone();
QString probeHost();

// True when the address may be used as a backend base address.
bool acceptableBaseUrl(const QUrl &url);

// Adds the certificates of OVRA_CA_FILE, when set, to the default TLS configuration.
void installCompanyCa();

} // namespace settings
