#pragma once

#include <QCoroTask>
#include <QHostAddress>
#include <QList>
#include <QString>

// The kinds of the connections the machine currently has.
enum class ConnectionKind { None, Mobile, Wifi, Ethernet, Vpn, Other };

class Connectivity {
public:
    virtual ~Connectivity() = default;
    // Throws when the service cannot tell.
    virtual QCoro::Task<QList<ConnectionKind>> checkConnectivity() = 0;
};

// The system's view through QNetworkInformation; throws when no backend loads or the
// backend does not know.
class SystemConnectivity : public Connectivity {
public:
    QCoro::Task<QList<ConnectionKind>> checkConnectivity() override;
};

// Name resolution of one host.
struct HostLookup {
    enum class Failure { None, Network, Other };
    QList<QHostAddress> addresses;
    Failure failure = Failure::None;
    QString errorText;
};

class HostResolver {
public:
    virtual ~HostResolver() = default;
    virtual QCoro::Task<HostLookup> lookup(QString host) = 0;
};

// QHostInfo; a host that cannot be found or a resolver failure is a network failure.
class SystemHostResolver : public HostResolver {
public:
    QCoro::Task<HostLookup> lookup(QString host) override;
};
