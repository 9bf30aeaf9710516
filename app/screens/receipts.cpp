#include "screens/receipts.h"

#include "documents/document_logo.h"
#include "documents/pdf_impression.h"
#include "documents/pdf_numerique.h"
#include "documents/receipt_values.h"
#include "documents/ticket_pdf.h"
#include "services/logo_service.h"

QCoro::Task<std::optional<QByteArray>> generatePrintPDF(Colis colis, std::optional<User> user,
                                                        std::optional<QString> codeRetrait,
                                                        ReceiptFormat format) {
    if (!receiptBuildable(colis)) co_return std::nullopt;
    std::optional<QString> logoPath = documentLogoPath(user);
    const std::optional<QByteArray> logo = co_await documentLogo(std::move(logoPath));
    co_return buildPrintPdf(colis, user, logo, codeRetrait, format);
}

QCoro::Task<std::optional<QByteArray>> generateSharePDF(Colis colis, std::optional<User> user,
                                                        std::optional<QString> codeRetrait) {
    if (!receiptBuildable(colis)) co_return std::nullopt;
    std::optional<QString> logoPath = documentLogoPath(user);
    const std::optional<QByteArray> logo = co_await documentLogo(std::move(logoPath));
    co_return buildSharePdf(colis, user, logo, codeRetrait);
}

QCoro::Task<std::optional<QByteArray>> generateTicketPdf(TicketVoyage ticket,
                                                         std::optional<User> user,
                                                         ReceiptFormat format) {
    // Without the user's company there is no ticket, and no logo path to ask for either.
    std::optional<QString> logoPath = documentLogoPath(user);
    const std::optional<QByteArray> logo = co_await documentLogo(std::move(logoPath));
    co_return buildTicketPdf(ticket, user, logo, format);
}
