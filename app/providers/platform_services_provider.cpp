#include "platform/platform_services.h"
#include "providers/provider_container.h"

// Kept in the container so that each test's fresh container brings fresh services.
PlatformServices &platformServices() {
    return ProviderContainer::current().get<PlatformServices>();
}
