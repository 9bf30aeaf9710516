/*
 * Fetches the company logo as raw bytes; documentLogo wraps fetchLogo and adds a log line when a
 * requested logo did not come.
 */
#include "services/logo_service.h"

#include "services/api_client.h"

#include <QDebug>

QCoro::Task<std::optional<QByteArray>> fetchLogo(std::optional<QString> logoPath) {
    if (!logoPath || logoPath->isEmpty()) co_return std::nullopt;
    co_return co_await api::fetchBytes(*logoPath);
}

QCoro::Task<std::optional<QByteArray>> documentLogo(std::optional<QString> logoPath) {
    // Tells a path that failed from one never given, since fetchLogo answers nullopt for both.
    const bool asked = logoPath && !logoPath->isEmpty();
    std::optional<QByteArray> bytes = co_await fetchLogo(logoPath);
    if (asked && !bytes)
        qDebug().noquote() << QStringLiteral("Erreur de chargement du logo : ") + *logoPath;
    co_return bytes;
}
