/*
 * Builds the request headers and looks up field errors; the token variant already includes the
 * Accept header, so it replaces the plain set instead of adding to it.
 */
#include "models/api_response.h"

HeaderList ApiResponse::setHeaders() { return {{"Accept", "application/json"}}; }

HeaderList ApiResponse::setHeadersToken(const QString &token) {
    return {{"Accept", "application/json"}, {"Authorization", "Bearer " + token.toUtf8()}};
}

std::optional<QString> ApiResponse::fieldError(const QString &field) const {
    for (const auto &[name, text] : fieldErrors)
        if (name == field) return text;
    return std::nullopt;
}
