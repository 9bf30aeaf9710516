/*
 * Keeps the list read by getAgences(): the first agenceProvider() call creates the holder and
 * loads it, getAllAgences() reloads.
 */
#include "providers/agences_provider.h"

#include "providers/provider_container.h"
#include "services/agence_service.h"

AgenceNotifier::AgenceNotifier(QObject *parent) : ListNotifier([] { return getAgences(); }, parent) { load(); }

QCoro::Task<void> AgenceNotifier::getAllAgences() { return load(); }

AgenceNotifier &agenceProvider() { return ProviderContainer::current().get<AgenceNotifier>(); }
