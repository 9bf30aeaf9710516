#pragma once

#include "platform/preferences.h"
#include "scripted_server.h"
#include "services/api_client.h"

#include <QTemporaryDir>

#include <memory>

// A fresh session store folder and a scripted server that the endpoint functions use.
struct TestBackend {
    std::unique_ptr<QTemporaryDir> dir = std::make_unique<QTemporaryDir>();
    std::unique_ptr<ScriptedServer> server = std::make_unique<ScriptedServer>();

    TestBackend() {
        preferences::setDirectory(dir->path());
        api::setBaseUrl(server->baseUrl());
    }

    // The two session keys the endpoint functions read: token and company.
    void storeSession(const QString &token = QStringLiteral("tok-1"), qint64 societeId = 2) {
        preferences::setString("token", token);
        preferences::setInt("societeId", societeId);
    }
};
