#pragma once
// The receipts as the screens hand them out: the company logo fetched first (nothing is
// asked for a receipt that cannot be built), then the document built with its bytes.

#include "models/colis.h"
#include "models/ticket.h"
#include "models/user.h"
#include "platform/receipt_format.h"
#include "services/impression_service.h"

#include <QByteArray>
#include <QCoroTask>

#include <optional>

// Nothing when the parcel's `createdAt` is absent or not an ISO 8601 date-time.
// `codeRetrait`: the pickup code of a parcel just registered; nothing prints none.
// `format`: the paper of the printed receipts (settings::receiptFormat() for the counter).
// `duplicata`: the hand-out's number; 0 or 1 is the original, from 2 on a duplicate.
QCoro::Task<std::optional<QByteArray>>
generatePrintPDF(Colis colis, std::optional<User> user,
                 std::optional<QString> codeRetrait = std::nullopt,
                 ReceiptFormat format = ReceiptFormat::A5, int duplicata = 0);
QCoro::Task<std::optional<QByteArray>>
generateSharePDF(Colis colis, std::optional<User> user,
                 std::optional<QString> codeRetrait = std::nullopt, int duplicata = 0);

// Nothing when the user is absent or carries no agency, or the agency no company.
QCoro::Task<std::optional<QByteArray>> generateTicketPdf(TicketVoyage ticket,
                                                         std::optional<User> user,
                                                         ReceiptFormat format = ReceiptFormat::A5,
                                                         int duplicata = 0);

// A receipt handed out: counted with the server first, then built with its number.
struct HandedReceipt {
    std::optional<QByteArray> pdf;
    // Why there is no document: the counter's failure (nothing was handed out). Empty
    // when the record cannot have a receipt at all (then nothing was counted either).
    QString error;
    int numero = 0; // the counter's number; 1 for the original
};

// The receipt of a parcel, printed (`Impression`, on `format`) or shared (`Partage`,
// always the file receipt).
QCoro::Task<HandedReceipt> handOutColisReceipt(Colis colis, std::optional<User> user,
                                               ImpressionSupport support,
                                               std::optional<QString> codeRetrait = std::nullopt,
                                               ReceiptFormat format = ReceiptFormat::A5);
QCoro::Task<HandedReceipt> handOutTicketReceipt(TicketVoyage ticket, std::optional<User> user,
                                                ImpressionSupport support,
                                                ReceiptFormat format = ReceiptFormat::A5);
