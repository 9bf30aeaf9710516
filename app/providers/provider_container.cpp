#include "providers/provider_container.h"

#include <stdexcept>

namespace {
ProviderContainer *g_current = nullptr;
}

ProviderContainer::ProviderContainer() : m_previous(g_current) { g_current = this; }

ProviderContainer::~ProviderContainer() {
    if (g_current == this) g_current = m_previous;
}

ProviderContainer &ProviderContainer::current() {
    if (!g_current) throw std::logic_error("no provider container");
    return *g_current;
}

bool ProviderContainer::exists() { return g_current != nullptr; }
