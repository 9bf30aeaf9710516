#include "models/api_response.h"

HeaderList ApiResponse::setHeaders() { return {{"Accept", "application/json"}}; }

HeaderList ApiResponse::setHeadersToken(const QString &token) {
    return {{"Accept", "application/json"}, {"Authorization", "Bearer " + token.toUtf8()}};
}
