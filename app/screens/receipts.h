#pragma once
// The receipts as the screens hand them out: the company logo fetched first (nothing is
// asked for a receipt that cannot be built), then the document built with its bytes.

#include "models/colis.h"
#include "models/ticket.h"
#include "models/user.h"
#include "platform/receipt_format.h"

#include <QByteArray>
#include <QCoroTask>

#include <optional>

// Nothing when the parcel's `createdAt` is absent or not an ISO 8601 date-time.
// `codeRetrait`: the pickup code of a parcel just registered; nothing prints none.
// `format`: the paper of the printed receipts (settings::receiptFormat() for the counter).
QCoro::Task<std::optional<QByteArray>> generatePrintPDF(Colis colis, std::optional<User> user,
                                                        std::optional<QString> codeRetrait = std::nullopt,
                                                        ReceiptFormat format = ReceiptFormat::A5);
QCoro::Task<std::optional<QByteArray>> generateSharePDF(Colis colis, std::optional<User> user,
                                                        std::optional<QString> codeRetrait = std::nullopt);

// Nothing when the user is absent or carries no agency, or the agency no company.
QCoro::Task<std::optional<QByteArray>> generateTicketPdf(TicketVoyage ticket,
                                                         std::optional<User> user,
                                                         ReceiptFormat format = ReceiptFormat::A5);
