#include "platform/settings.h"

#include "platform/preferences.h"

#include <QHostAddress>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QtDebug>

#ifndef OVRA_DEFAULT_BASE_URL
#define OVRA_DEFAULT_BASE_URL "https://api.ovra.example"
#endif
#ifndef OVRA_DEFAULT_SUPPORT_PHONE
#define OVRA_DEFAULT_SUPPORT_PHONE ""
#endif
#ifndef OVRA_DEFAULT_PROBE_HOST
#define OVRA_DEFAULT_PROBE_HOST "google.com"
#endif

namespace settings {
namespace {

QString fromEnv(const char *name, const char *fallback) {
    const QString v = qEnvironmentVariable(name).trimmed();
    return v.isEmpty() ? QString::fromUtf8(fallback) : v;
}

bool isLoopback(const QString &host) {
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
    QHostAddress a;
    return a.setAddress(host) && a.isLoopback();
}

} // namespace

int scanGapMs() {
    bool ok = false;
    const int v = qEnvironmentVariable("OVRA_SCAN_GAP_MS").trimmed().toInt(&ok);
    return ok ? qBound(10, v, 500) : 50;
}

ReceiptFormat receiptFormat() {
    const QString env = qEnvironmentVariable("OVRA_RECEIPT_FORMAT").trimmed();
    if (!env.isEmpty()) {
        if (const auto f = receiptFormatFromKey(env)) return *f;
        qWarning("OVRA_RECEIPT_FORMAT refused: a5, 80 or 58");
        return ReceiptFormat::A5;
    }
    const std::optional<QString> saved = preferences::getSetting(QStringLiteral("receiptFormat"));
    if (!saved) return ReceiptFormat::A5;
    return receiptFormatFromKey(*saved).value_or(ReceiptFormat::A5);
}

bool receiptFormatForced() { return !qEnvironmentVariable("OVRA_RECEIPT_FORMAT").trimmed().isEmpty(); }

void setReceiptFormat(ReceiptFormat format) {
    preferences::setSetting(QStringLiteral("receiptFormat"), receiptFormatKey(format));
}

bool acceptableBaseUrl(const QUrl &url) {
    if (!url.isValid() || url.host().isEmpty()) return false;
    if (url.scheme() == QLatin1String("https")) return true;
    return url.scheme() == QLatin1String("http") && isLoopback(url.host());
}

QString baseUrl() {
    QString v = fromEnv("OVRA_BASE_URL", OVRA_DEFAULT_BASE_URL);
    if (!acceptableBaseUrl(QUrl(v))) {
        qWarning("OVRA_BASE_URL refused: only https, or http on a loopback host");
        v = QString::fromUtf8(OVRA_DEFAULT_BASE_URL);
    }
    while (v.endsWith(QLatin1Char('/'))) v.chop(1);
    return v;
}

QString supportPhone() { return fromEnv("OVRA_SUPPORT_PHONE", OVRA_DEFAULT_SUPPORT_PHONE); }

QString probeHost() { return fromEnv("OVRA_PROBE_HOST", OVRA_DEFAULT_PROBE_HOST); }

void installCompanyCa() {
    const QString file = qEnvironmentVariable("OVRA_CA_FILE");
    if (file.isEmpty()) return;
    const auto certs = QSslCertificate::fromPath(file);
    if (certs.isEmpty()) {
        qWarning("OVRA_CA_FILE holds no certificate");
        return;
    }
    auto conf = QSslConfiguration::defaultConfiguration();
    conf.addCaCertificates(certs);
    QSslConfiguration::setDefaultConfiguration(conf);
}

} // namespace settings
