#include "screens/scan_open.h"

#include "platform/widgets/scanner.h"
#include "platform/widgets/screen_stack.h"
#include "providers/arrivages_provider.h"
#include "providers/colis_provider.h"
#include "providers/provider_container.h"
#include "screens/colis/details_envoi.h"
#include "screens/constants.h"

namespace {

std::optional<qint64> parcelWithReference(const QList<Colis> *list, const QString &code) {
    if (!list) return std::nullopt;
    for (const Colis &c : *list)
        if (c.reference && c.id && c.reference->compare(code, Qt::CaseInsensitive) == 0) return c.id;
    return std::nullopt;
}

} // namespace

bool openScanned(ScreenStack *stack, const QString &code) {
    if (!stack) return false;
    if (ScanTarget *target = visibleScanTarget(stack->top()); target && target->takeScan(code)) return true;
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
