#pragma once

#include "models/agence.h"
#include "providers/list_notifier.h"

class AgenceNotifier : public ListNotifier<Agence> {
public:
    // Starts the first load at once.
    explicit AgenceNotifier(QObject *parent = nullptr);
    QCoro::Task<void> getAllAgences();
};

AgenceNotifier &agenceProvider();
