/*
 * Turns a parcel and the optional user into the texts that both receipts print, so that the
 * layouts need no null checks for them. Only the creation time is compulsory; each other absent
 * value gets a substitute. Sender details come from the user's agency and its company, the rest
 * from the parcel.
 */
#include "documents/receipt_values.h"

#include "models/json.h"

namespace {
// Only absence triggers the fallback: a value that is present but empty is printed empty.
QString orElse(const std::optional<QString> &v, const QString &fallback) {
    return v ? *v : fallback;
}
} // namespace

// Applies the same two tests as the start of receiptValues; change them together, or a parcel
// could be announced as buildable and then yield nothing.
bool receiptBuildable(const Colis &colis) {
    return colis.createdAt && doc::parseIso(*colis.createdAt);
}

std::optional<ReceiptValues> receiptValues(const Colis &colis, const std::optional<User> &user,
                                           const QString &missing) {
    if (!colis.createdAt) return std::nullopt;
    auto created = doc::parseIso(*colis.createdAt);
    if (!created) return std::nullopt;

    // Both pointers refer into the caller's `user` and are null as soon as one link is absent, so
    // each use below tests them first.
    const Agence *agence = user && user->agence ? &*user->agence : nullptr;
    const Societe *societe = agence && agence->societe ? &*agence->societe : nullptr;

    ReceiptValues v;
    v.created = *created;
    v.companyName =
        societe && societe->name ? *societe->name : QStringLiteral("Société de Transport");
    // Stays empty when absent, which the paper layouts take as a sign to omit the line.
    v.description = societe && societe->description ? *societe->description : QString();
    v.agencyPhone =
        agence && agence->telephone ? *agence->telephone : QStringLiteral("+xxx xx xx xx xx");
    // The agency's own address wins, then the company's, then a fixed text.
    if (agence && agence->address)
        v.addressLine = *agence->address;
    else if (societe && societe->address)
        v.addressLine = *societe->address;
    else
        v.addressLine = QStringLiteral("Ville, Pays");
    v.notice = societe && societe->noteColis
                   ? *societe->noteColis
                   : QStringLiteral("Les envois de valeur supérieure à 50 000 FCFA doivent être "
                                    "déclarés.");
    // Without a phone number the line ends after the colon.
    v.responsible = (user && user->title ? *user->title : QStringLiteral("Responsable")) +
                    QStringLiteral(" : ") +
                    (user && user->phoneNumber ? *user->phoneNumber : QString());
    v.reference = orElse(colis.reference, QStringLiteral("Réf-xxxx"));
    // An absent party and a party without a name give the same placeholder.
    v.senderName = colis.expediteur ? orElse(colis.expediteur->name, missing) : missing;
    v.senderPhone = colis.expediteur ? orElse(colis.expediteur->phoneNumber, missing) : missing;
    v.receiverName = colis.destinataire ? orElse(colis.destinataire->name, missing) : missing;
    v.receiverPhone =
        colis.destinataire ? orElse(colis.destinataire->phoneNumber, missing) : missing;
    v.departure = colis.agenceDepart ? orElse(colis.agenceDepart->city, QStringLiteral("Départ"))
                                     : QStringLiteral("Départ");
    v.destination = colis.agenceDestination
                        ? orElse(colis.agenceDestination->name, QStringLiteral("Arrivée"))
                        : QStringLiteral("Arrivée");
    v.destinationPhone = colis.agenceDestination ? orElse(colis.agenceDestination->telephone,
                                                          QStringLiteral("+xxx xx xx xx xx"))
                                                 : QStringLiteral("+xxx xx xx xx xx");
    v.nature = orElse(colis.nature, missing);
    v.content = orElse(colis.contenu, QStringLiteral("Non précisé"));
    // An absent count prints as "0".
    v.count = QString::number(colis.nombre.value_or(0));
    v.value = json::floatText(doc::readAmount(colis.valeur));
    v.fee = json::floatText(doc::readAmount(colis.tarif));
    return v;
}
