/*
 * Turns a log entry into the short French texts of its row. Small readers take members out of the
 * entry's JSON details as text, and payment, closing and printing build the sentences for the till
 * actions from them. Parcel actions get their labels and values from the historique texts, so the
 * log and the history card use the same words. Absent data ends as an empty text, a dash or the
 * text as sent.
 */
#include "figures/journal_texts.h"

#include "figures/historique_texts.h"
#include "platform/formats.h"

#include <QStringList>

namespace journal {

namespace {

// A member's value as text; empty when absent or null.
QString valueOf(const json::Writer &d, const char *key) {
    // Details that are not an object count as having no members, so callers need no check of their
    // own.
    if (!d.is_object()) return {};
    const auto it = d.find(key);
    if (it == d.end() || it->is_null()) return {};
    return json::textForm(*it);
}

// A member holding an empty string counts as missing, like an absent or null one.
bool has(const json::Writer &d, const char *key) {
    return !valueOf(d, key).isEmpty();
}

QString money(const json::Writer &d, const char *key) {
    return formats::fcfa(formats::readDecimalLenient(valueOf(d, key)));
}

// Only "mobile_money" is named as such; any other means, an absent one included, reads as
// "Espèces". The brackets hold what is known: with a reference TX1 and no operator they read
// "(réf. TX1)", and with neither they are left out.
QString payment(const json::Writer &d) {
    QString means;
    if (valueOf(d, "moyen") == u"mobile_money") {
        QStringList about;
        if (has(d, "operateur")) about << valueOf(d, "operateur");
        if (has(d, "reference")) about << QStringLiteral("réf. ") + valueOf(d, "reference");
        means = QStringLiteral("Mobile money");
        if (!about.isEmpty())
            means += QStringLiteral(" (") + about.join(QStringLiteral(", ")) + QLatin1Char(')');
    } else {
        means = QStringLiteral("Espèces");
    }
    return money(d, "montant") + QStringLiteral(" — ") + means;
}

QString closing(const json::Writer &d) {
    QString out = QStringLiteral("n° ") + valueOf(d, "numero");
    if (has(d, "ecart")) out += QStringLiteral(" — écart ") + money(d, "ecart");
    // The holder of the till is named only when the flag's text form is "true" and a holder is
    // given.
    if (valueOf(d, "par_gerant") == u"true" && has(d, "titulaire"))
        out += QStringLiteral(" — caisse de ") + valueOf(d, "titulaire");
    return out;
}

QString printing(const json::Writer &d) {
    const QString numero = valueOf(d, "numero");
    // Number 1 is the original; number 2 reads "Duplicata n° 2".
    QString out =
        numero == u"1" ? QStringLiteral("Original") : QStringLiteral("Duplicata n° ") + numero;
    const QString support = valueOf(d, "support");
    if (support == u"impression")
        out += QStringLiteral(" — imprimé");
    else if (support == u"partage")
        out += QStringLiteral(" — partagé");
    return out;
}

} // namespace

const QList<QPair<QString, QString>> &kinds() {
    // Built once, at the first call, so the returned reference stays valid and kindLabel can loop
    // over it cheaply.
    static const QList<QPair<QString, QString>> all = [] {
        QList<QPair<QString, QString>> k{
            {QStringLiteral("caisse_ouverte"), QStringLiteral("Caisse ouverte")},
            {QStringLiteral("caisse_fermee"), QStringLiteral("Caisse fermée")},
            {QStringLiteral("paiement"), QStringLiteral("Paiement")},
            {QStringLiteral("impression"), QStringLiteral("Impression")},
            {QStringLiteral("mot_de_passe_modifie"), QStringLiteral("Mot de passe modifié")},
            {QStringLiteral("utilisateur_desactive"), QStringLiteral("Utilisateur désactivé")},
            {QStringLiteral("utilisateur_reactive"), QStringLiteral("Utilisateur réactivé")},
            {QStringLiteral("utilisateur_verrouille"), QStringLiteral("Utilisateur verrouillé")},
        };
        // These codes are listed again in summaryOf: a parcel action added here needs adding there
        // too, or its summary falls back to the raw details.
        for (const char *code : {"registered", "corrected", "client_corrected", "dispatched",
                                 "departed", "arrived", "delivered", "canceled"}) {
            const QString c = QString::fromLatin1(code);
            k.append({c, historique::actionLabel(c)});
        }
        return k;
    }();
    return all;
}

QString kindLabel(const std::optional<QString> &kind) {
    if (!kind) return QString();
    for (const auto &[code, label] : kinds())
        if (code == *kind) return label;
    return *kind;
}

QString hourOf(const JournalEntry &e) {
    if (!e.at) return QStringLiteral("—");
    const auto t = formats::readIsoWallClock(*e.at);
    // Only the hour is kept, as written in the text; the day is dropped.
    return t ? t->time().toString(QStringLiteral("HH:mm")) : *e.at;
}

QString userOf(const JournalEntry &e) {
    if (e.userName && !e.userName->isEmpty()) return *e.userName;
    if (e.userUsername && !e.userUsername->isEmpty()) return *e.userUsername;
    return QStringLiteral("—");
}

QString objetOf(const JournalEntry &e) {
    return e.objet && !e.objet->isEmpty() ? *e.objet : QStringLiteral("—");
}

QString summaryOf(const JournalEntry &e) {
    const json::Writer &d = e.details;
    // An absent kind becomes the empty text, which matches no case below and ends at detailsText.
    const QString k = e.kind.value_or(QString());
    if (k == u"paiement") return payment(d);
    if (k == u"caisse_ouverte") return QStringLiteral("Fond : ") + money(d, "fond");
    if (k == u"caisse_fermee") return closing(d);
    if (k == u"impression") return printing(d);
    for (const char *code : {"registered", "corrected", "client_corrected", "dispatched",
                             "departed", "arrived", "delivered", "canceled"}) {
        if (k != QLatin1StringView(code)) continue;
        // A step holding just the action and the details is enough here, since only the values
        // line of the result is used.
        ColisHistorique step;
        step.action = k;
        step.details = d;
        QString values = historique::linesOf(step).values;
        // A correction's changes, one line each on the card, share the log's one line.
        if (k == u"corrected" || k == u"client_corrected")
            values.replace(QLatin1Char('\n'), QStringLiteral(" ; "));
        return values;
    }
    // An empty JSON object tells the reader nothing, so the cell stays blank.
    return e.detailsText == u"{}" ? QString() : e.detailsText;
}

} // namespace journal
