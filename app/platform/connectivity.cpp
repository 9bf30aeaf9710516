/*
 * Answers two questions through Qt's network classes, both as coroutines: what kind of link the
 * machine has, and which addresses a host name resolves to. The link check reports an undecidable
 * state by throwing, whereas the lookup returns its failure inside the result.
 */
#include "platform/connectivity.h"

#include <QCoroSignal>
#include <QHostInfo>
#include <QNetworkInformation>

#include <memory>
#include <stdexcept>

QCoro::Task<QList<ConnectionKind>> SystemConnectivity::checkConnectivity() {
    // instance() stays null until a backend has been loaded, so the first call loads one and later
    // calls reuse it.
    if (!QNetworkInformation::instance() && !QNetworkInformation::loadDefaultBackend())
        throw std::runtime_error("no network information backend");
    QNetworkInformation *ni = QNetworkInformation::instance();
    switch (ni->reachability()) {
    case QNetworkInformation::Reachability::Disconnected:
        co_return QList<ConnectionKind>{ConnectionKind::None};
    case QNetworkInformation::Reachability::Unknown:
        throw std::runtime_error("reachability unknown");
    default:
        break;
    }
    // Local, Site and Online reachability all get here, so a link without internet access still
    // reports its medium.
    switch (ni->transportMedium()) {
    case QNetworkInformation::TransportMedium::Ethernet:
        co_return QList<ConnectionKind>{ConnectionKind::Ethernet};
    case QNetworkInformation::TransportMedium::WiFi:
        co_return QList<ConnectionKind>{ConnectionKind::Wifi};
    case QNetworkInformation::TransportMedium::Cellular:
        co_return QList<ConnectionKind>{ConnectionKind::Mobile};
    default:
        co_return QList<ConnectionKind>{ConnectionKind::Other};
    }
}

namespace {
class LookupWatcher : public QObject {
    Q_OBJECT
signals:
    void done(const QHostInfo &info);
};
} // namespace

QCoro::Task<HostLookup> SystemHostResolver::lookup(QString host) {
    auto watcher = std::make_unique<LookupWatcher>();
    LookupWatcher *w = watcher.get();
    // The watcher turns the callback into a signal that can be awaited; the coroutine owns it, so
    // it survives the suspension.
    QHostInfo::lookupHost(host, w, [w](const QHostInfo &info) { emit w->done(info); });
    const QHostInfo info = co_await qCoro(w, &LookupWatcher::done);
    HostLookup out;
    out.addresses = info.addresses();
    if (info.error() != QHostInfo::NoError) {
        out.failure = HostLookup::Failure::Network;
        out.errorText = info.errorString();
    }
    co_return out;
}

#include "connectivity.moc"
