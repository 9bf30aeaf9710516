#pragma once

#include "models/api_response.h"

#include <QCoroTask>
#include <QString>

// How a receipt leaves the counter: printed on paper, or saved as a file to pass on.
enum class ImpressionSupport { Impression, Partage };

// "impression" or "partage", as the counter records it.
QString impressionSupportCode(ImpressionSupport support);

// Counts one hand-out of a record's receipt with the server. data: the number of this
// hand-out (qint64): 1 for the original, 2, 3… for the duplicates. A server without the
// counter answers 404: that is taken as the original (data 1), so receipts still print
// against it. Any other failure is an error: the receipt is not handed out uncounted.
QCoro::Task<ApiResponse> countColisImpression(qint64 colisId, ImpressionSupport support);
QCoro::Task<ApiResponse> countTicketImpression(qint64 ticketId, ImpressionSupport support);
