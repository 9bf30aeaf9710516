#pragma once

#include "platform/connectivity.h"
#include "platform/opener.h"

#include <QObject>

#include <memory>

// The system services the screens use, kept in the provider container so that a test
// gets fresh ones and can swap in scripted ones.
class PlatformServices : public QObject {
    Q_OBJECT
public:
    explicit PlatformServices(QObject *parent = nullptr);
    ~PlatformServices() override;

    Connectivity &connectivity() { return *m_connectivity; }
    HostResolver &resolver() { return *m_resolver; }
    Opener &opener() { return *m_opener; }

    void setConnectivity(std::unique_ptr<Connectivity> c) { m_connectivity = std::move(c); }
    void setResolver(std::unique_ptr<HostResolver> r) { m_resolver = std::move(r); }
    void setOpener(std::unique_ptr<Opener> o) { m_opener = std::move(o); }

private:
    std::unique_ptr<Connectivity> m_connectivity;
    std::unique_ptr<HostResolver> m_resolver;
    std::unique_ptr<Opener> m_opener;
};

// The ones of the current provider container; defined with the holders, in providers/.
PlatformServices &platformServices();
