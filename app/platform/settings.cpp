/*
 * Looks up each setting when asked. Most go through configured(), which returns the first value
 * that passes the setting's check, and the caller adds the default. The receipt format puts a
 * saved choice between the environment and the files, while the scan gap comes from the
 * environment alone. No value is kept here: the only state is the set of warnings already given,
 * guarded by a mutex because settings may be read from several threads.
 */
#include "platform/settings.h"

#include "platform/config_file.h"
#include "platform/preferences.h"

#include <QHostAddress>
#include <QMutex>
#include <QSet>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QtDebug>

#include <functional>

#ifndef OVRA_DEFAULT_BASE_URL
#define OVRA_DEFAULT_BASE_URL ""
#endif
#ifndef OVRA_DEFAULT_SUPPORT_PHONE
#define OVRA_DEFAULT_SUPPORT_PHONE ""
#endif
#ifndef OVRA_DEFAULT_PROBE_HOST
#define OVRA_DEFAULT_PROBE_HOST "google.com"
#endif

namespace settings {
namespace {

using Check = std::function<bool(const QString &)>;

// Settings are read on every request: each refusal is told once.
void warnOnce(const QString &message) {
    // The whole message is the key. It names the source and the rule but not the value, so a
    // second bad value from the same source stays silent.
    static QMutex mutex;
    static QSet<QString> told;
    QMutexLocker lock(&mutex);
    if (told.contains(message)) return;
    told.insert(message);
    qWarning().noquote() << message;
}

// The first acceptable value of the key, from the environment, then the user's file,
// then the machine's file; nothing when none is.
std::optional<QString> configured(const char *env, const QString &key, const Check &accept,
                                  const char *rule) {
    QString fromEnv = qEnvironmentVariable(env).trimmed();
    if (!fromEnv.isEmpty()) {
        // A refused value does not end the search: the files below still get their turn.
        if (accept(fromEnv)) return fromEnv;
        warnOnce(QStringLiteral("%1 refused: %2").arg(QLatin1String(env), QLatin1String(rule)));
    }
    // The file's path is looked up only to name it in a warning: the address is read
    // for every request.
    struct File {
        std::optional<QString> (*value)(const QString &);
        QString (*path)();
    };
    // The array order is the ranking: the user's file is asked before the machine's.
    const File files[] = {{configfile::userValue, configfile::userPath},
                          {configfile::systemValue, configfile::systemPath}};
    for (const File &file : files) {
        const std::optional<QString> value = file.value(key);
        if (!value) continue;
        if (accept(*value)) return value;
        warnOnce(QStringLiteral("%1: %2 refused: %3").arg(file.path(), key, QLatin1String(rule)));
    }
    return std::nullopt;
}

// The check for free text. It refuses nothing, so the rule passed along with it is never shown.
bool any(const QString &) {
    return true;
}

bool isLoopback(const QString &host) {
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
    QHostAddress a;
    return a.setAddress(host) && a.isLoopback();
}

// Trims as baseUrl() does, so the text checked is the text used.
bool acceptableText(const QString &v) {
    return acceptableBaseUrl(QUrl(trimBaseUrl(v)));
}

bool readableFormat(const QString &v) {
    return receiptFormatFromKey(v).has_value();
}

} // namespace

int scanGapMs() {
    bool ok = false;
    const int v = qEnvironmentVariable("OVRA_SCAN_GAP_MS").trimmed().toInt(&ok);
    // 5 becomes 10 and 900 becomes 500; an unset variable or one that is not a number gives 50.
    return ok ? qBound(10, v, 500) : 50;
}

ReceiptFormat receiptFormat() {
    const QString env = qEnvironmentVariable("OVRA_RECEIPT_FORMAT").trimmed();
    if (!env.isEmpty()) {
        if (const auto f = receiptFormatFromKey(env)) return *f;
        warnOnce(QStringLiteral("OVRA_RECEIPT_FORMAT refused: a5, 80 or 58"));
        // Stops here instead of trying the saved choice, so that receiptFormatForced() agrees with
        // the format in use.
        return ReceiptFormat::A5;
    }
    // The choice made on the account screen ranks with the user's file.
    if (const auto saved = preferences::getSetting(QStringLiteral("receiptFormat")))
        if (const auto f = receiptFormatFromKey(*saved)) return *f;
    const auto v = configured("OVRA_RECEIPT_FORMAT", QStringLiteral("receipt_format"),
                              readableFormat, "a5, 80 or 58");
    // readableFormat() has already accepted this text, so parsing it again gives a value.
    return v ? *receiptFormatFromKey(*v) : ReceiptFormat::A5;
}

bool receiptFormatForced() {
    return !qEnvironmentVariable("OVRA_RECEIPT_FORMAT").trimmed().isEmpty();
}

void setReceiptFormat(ReceiptFormat format) {
    preferences::setSetting(QStringLiteral("receiptFormat"), receiptFormatKey(format));
}

// A host is required, so an address typed without a scheme, such as "example.com", is refused:
// QUrl reads it as a path.
bool acceptableBaseUrl(const QUrl &url) {
    if (!url.isValid() || url.host().isEmpty()) return false;
    if (url.scheme() == QLatin1String("https")) return true;
    return url.scheme() == QLatin1String("http") && isLoopback(url.host());
}

QString trimBaseUrl(const QString &address) {
    QString v = address.trimmed();
    while (v.endsWith(QLatin1Char('/')))
        v.chop(1);
    return v;
}

QString baseUrl() {
    const char *rule = "only https, or http on a loopback host";
    if (const auto v =
            configured("OVRA_BASE_URL", QStringLiteral("server_url"), acceptableText, rule))
        return trimBaseUrl(*v);
    QString builtIn = trimBaseUrl(QString::fromUtf8(OVRA_DEFAULT_BASE_URL));
    // An empty address would fail the check for want of a host. It is returned first because it
    // means none is configured, which deserves no warning.
    if (builtIn.isEmpty() || acceptableText(builtIn)) return builtIn;
    warnOnce(QStringLiteral("The built-in server address is refused: %1").arg(QLatin1String(rule)));
    return {};
}

// The address is not checked here: an unacceptable one would be stored, then skipped with a
// warning by baseUrl(). An acceptable OVRA_BASE_URL still outranks the saved address.
void saveBaseUrl(const QString &address) {
    configfile::setUserValue(QStringLiteral("server_url"), trimBaseUrl(address));
}

QString supportPhone() {
    return configured("OVRA_SUPPORT_PHONE", QStringLiteral("support_phone"), any, "")
        .value_or(QString::fromUtf8(OVRA_DEFAULT_SUPPORT_PHONE));
}

QString probeHost() {
    return configured("OVRA_PROBE_HOST", QStringLiteral("probe_host"), any, "")
        .value_or(QString::fromUtf8(OVRA_DEFAULT_PROBE_HOST));
}

QString caFile() {
    return configured("OVRA_CA_FILE", QStringLiteral("ca_file"), any, "").value_or(QString());
}

void installCompanyCa() {
    const QString file = caFile();
    if (file.isEmpty()) return;
    const auto certs = QSslCertificate::fromPath(file);
    if (certs.isEmpty()) {
        qWarning().noquote() << file << "holds no certificate";
        return;
    }
    auto conf = QSslConfiguration::defaultConfiguration();
    conf.addCaCertificates(certs);
    // The default applies to TLS connections made from now on and not to existing ones, so this
    // has to run before the first request that needs the certificates.
    QSslConfiguration::setDefaultConfiguration(conf);
}

} // namespace settings
