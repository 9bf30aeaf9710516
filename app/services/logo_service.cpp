#include "services/logo_service.h"

#include "services/api_client.h"

QCoro::Task<std::optional<QByteArray>> fetchLogo(std::optional<QString> logoPath) {
    if (!logoPath || logoPath->isEmpty()) co_return std::nullopt;
    co_return co_await api::fetchBytes(*logoPath);
}
