/*
 * Starts with the system-backed services; the setters can replace each one, which destroys the
 * previous object.
 */
#include "platform/platform_services.h"

PlatformServices::PlatformServices(QObject *parent)
    : QObject(parent), m_connectivity(std::make_unique<SystemConnectivity>()),
      m_resolver(std::make_unique<SystemHostResolver>()), m_opener(std::make_unique<DesktopOpener>()) {}

PlatformServices::~PlatformServices() = default;
