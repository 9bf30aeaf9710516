/*
 * Opens the details that a scanned code refers to. The scan target visible on top is offered the
 * code first; then a code with the ticket prefix goes to the server through a coroutine, and
 * anything else is matched against the parcel lists already held in memory. Both lookups end by
 * pushing a details screen, unless the one for that same id is already on top.
 */
#include "screens/scan_open.h"

#include "platform/widgets/scanner.h"
#include "platform/widgets/screen_stack.h"
#include "providers/arrivages_provider.h"
#include "providers/colis_provider.h"
#include "providers/provider_container.h"
#include "providers/ticket_provider.h"
#include "screens/colis/details_envoi.h"
#include "screens/constants.h"
#include "screens/voyage/details_tickets.h"
#include "services/voyage/ticket_service.h"

#include <QPointer>

#include <algorithm>

namespace {

// A parcel without a reference or an id is skipped, so the caller gets an id it can open or
// nothing. The first match wins, and a null list counts as no match.
std::optional<qint64> parcelWithReference(const QList<Colis> *list, const QString &code) {
    if (!list) return std::nullopt;
    for (const Colis &c : *list)
        if (c.reference && c.id && c.reference->compare(code, Qt::CaseInsensitive) == 0) return c.id;
    return std::nullopt;
}

bool listHolds(const QList<TicketVoyage> *list, qint64 id) {
    if (!list) return false;
    return std::any_of(list->begin(), list->end(), [id](const TicketVoyage &t) { return t.id == id; });
}

// The server alone can tell a genuine ticket code from one made by hand.
QCoro::Task<void> openTicket(QPointer<ScreenStack> stack, QString code) {
    const ApiResponse r = co_await findTicketByCode(code);
    // The stack may have been destroyed while the server answered; the QPointer is then null. The
    // second wait below needs the same test.
    if (!stack) co_return;
    const TicketVoyage *ticket = r.dataAs<TicketVoyage>();
    if (!r.ok() || !ticket || !ticket->id) {
        showSimpleSnackBar(stack, r.error.value_or(QStringLiteral("Ce code ne correspond à aucun billet.")),
                           palette::orange, palette::black);
        co_return;
    }
    const qint64 id = *ticket->id;
    // Sold since the list was read: read again so that the details find it.
    if (!listHolds(ticketProvider().value().value(), id)) co_await ticketProvider().getAllTicketsVoyage();
    if (!stack) co_return;
    if (auto *shown = qobject_cast<DetailsTicketsScreen *>(stack->top()); shown && shown->ticketId() == id)
        co_return;
    stack->push(new DetailsTicketsScreen(id));
}

} // namespace

bool isTicketCode(const QString &code) { return code.startsWith(QLatin1String("OVRA-T-"), Qt::CaseInsensitive); }

// For a ticket, true is returned while the server's answer may still be awaited: it means the code
// was taken in charge, and openTicket() shows a refusal later.
bool openScanned(ScreenStack *stack, const QString &code) {
    if (!stack) return false;
    if (ScanTarget *target = visibleScanTarget(stack->top()); target && target->takeScan(code)) return true;
    if (isTicketCode(code)) {
        openTicket(stack, code);
        return true;
    }
    std::optional<qint64> id = parcelWithReference(colisProvider().value().value(), code);
    if (!id)
        if (ArrivagesNotifier *arrivals = ProviderContainer::current().find<ArrivagesNotifier>())
            id = parcelWithReference(arrivals->value().value(), code);
    if (!id) {
        showSimpleSnackBar(stack, QStringLiteral("Aucun colis ne correspond au code scanné : ") + code,
                           palette::orange, palette::black);
        return false;
    }
    // Scanned twice: the details are already on top.
    if (auto *shown = qobject_cast<DetailsEnvoiScreen *>(stack->top()); shown && shown->colisId() == *id)
        return true;
    stack->push(new DetailsEnvoiScreen(*id));
    return true;
}
