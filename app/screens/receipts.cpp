/*
 * Produces the PDF receipts of parcels and tickets. The generate functions obtain the logo and
 * pass it to a document builder; the handOut functions first have the copy counted, then pass its
 * number to a generate function. The count has to come first because the number goes into the
 * document. Arguments are taken by value, so each coroutine owns them across its waits.
 */
#include "screens/receipts.h"

#include "documents/document_logo.h"
#include "documents/pdf_impression.h"
#include "documents/pdf_numerique.h"
#include "documents/receipt_values.h"
#include "documents/ticket_pdf.h"
#include "services/logo_service.h"

#include <limits>
#include <utility>

QCoro::Task<std::optional<QByteArray>> generatePrintPDF(Colis colis, std::optional<User> user,
                                                        std::optional<QString> codeRetrait,
                                                        ReceiptFormat format, int duplicata) {
    // Tested before the logo is requested, so a parcel that cannot give a receipt costs no wait.
    if (!receiptBuildable(colis)) co_return std::nullopt;
    std::optional<QString> logoPath = documentLogoPath(user);
    // The logo may be missing; the empty value goes on to the builder as it is.
    const std::optional<QByteArray> logo = co_await documentLogo(std::move(logoPath));
    co_return buildPrintPdf(colis, user, logo, codeRetrait, format, duplicata);
}

QCoro::Task<std::optional<QByteArray>> generateSharePDF(Colis colis, std::optional<User> user,
                                                        std::optional<QString> codeRetrait,
                                                        int duplicata) {
    if (!receiptBuildable(colis)) co_return std::nullopt;
    std::optional<QString> logoPath = documentLogoPath(user);
    const std::optional<QByteArray> logo = co_await documentLogo(std::move(logoPath));
    co_return buildSharePdf(colis, user, logo, codeRetrait, duplicata);
}

QCoro::Task<std::optional<QByteArray>> generateTicketPdf(TicketVoyage ticket,
                                                         std::optional<User> user,
                                                         ReceiptFormat format, int duplicata) {
    // Without the user's company there is no ticket, and no logo path to ask for either.
    std::optional<QString> logoPath = documentLogoPath(user);
    const std::optional<QByteArray> logo = co_await documentLogo(std::move(logoPath));
    co_return buildTicketPdf(ticket, user, logo, format, duplicata);
}

namespace {

// Carries the reply's message, or the generic one, and sets no PDF.
HandedReceipt counterFailed(const ApiResponse &r) {
    HandedReceipt out;
    out.error = r.error.value_or(messages::genericFailure);
    return out;
}

// A reply without a number counts as copy 1. The value is capped before it is narrowed to int: 3
// stays 3, while 5000000000 becomes 2147483647 instead of wrapping.
int numeroOf(const ApiResponse &r) {
    const qint64 *n = r.dataAs<qint64>();
    return n ? int(std::min<qint64>(*n, std::numeric_limits<int>::max())) : 1;
}

} // namespace

QCoro::Task<HandedReceipt> handOutColisReceipt(Colis colis, std::optional<User> user,
                                               ImpressionSupport support,
                                               std::optional<QString> codeRetrait,
                                               ReceiptFormat format) {
    // A parcel without a readable date has no receipt: nothing is counted.
    if (!receiptBuildable(colis)) co_return HandedReceipt{};
    // From a successful reply on, the copy is counted, whatever the PDF step returns afterwards.
    const ApiResponse counted = co_await countColisImpression(colis.id.value_or(0), support);
    if (!counted.ok()) co_return counterFailed(counted);
    HandedReceipt out;
    out.numero = numeroOf(counted);
    // The share document takes no format, so that argument has no effect for Partage.
    if (support == ImpressionSupport::Partage)
        out.pdf = co_await generateSharePDF(std::move(colis), std::move(user),
                                            std::move(codeRetrait), out.numero);
    else
        out.pdf = co_await generatePrintPDF(std::move(colis), std::move(user),
                                            std::move(codeRetrait), format, out.numero);
    co_return out;
}

QCoro::Task<HandedReceipt> handOutTicketReceipt(TicketVoyage ticket, std::optional<User> user,
                                                ImpressionSupport support, ReceiptFormat format) {
    // Tested before counting, so a ticket whose user has no agency or company uses up no copy
    // number.
    if (!user || !user->agence || !user->agence->societe) co_return HandedReceipt{};
    const ApiResponse counted = co_await countTicketImpression(ticket.id.value_or(0), support);
    if (!counted.ok()) co_return counterFailed(counted);
    HandedReceipt out;
    out.numero = numeroOf(counted);
    out.pdf = co_await generateTicketPdf(std::move(ticket), std::move(user), format, out.numero);
    co_return out;
}
