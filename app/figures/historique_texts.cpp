/*
 * Turns one row of a parcel's history into the texts a screen shows. linesOf fills the action's
 * name, the date, who did it and a line of values chosen by the action's code. Labels come from a
 * fixed table, while the values are read from the row's JSON details through helpers that treat a
 * missing member as empty, so an incomplete or unknown row still gives a line to show.
 */
#include "figures/historique_texts.h"

#include "platform/formats.h"

#include <QStringList>

namespace historique {

namespace {

struct Known {
    const char *code;
    const char *label;
    const char *icon;
};

// Codes are compared exactly, case included. An action added here gets its label and icon; its
// values also need a branch in linesOf.
constexpr Known kActions[] = {
    {"registered", "Enregistrement", "inventory_2"},
    {"corrected", "Correction du colis", "edit"},
    {"client_corrected", "Correction du client", "person"},
    {"dispatched", "Expédition", "send"},
    {"departed", "Départ du car", "local_shipping"},
    {"arrived", "Arrivée", "where_to_vote"},
    {"delivered", "Remise au destinataire", "how_to_reg"},
    {"canceled", "Annulation", "cancel"},
};

const Known *find(const std::optional<QString> &action) {
    if (!action) return nullptr;
    for (const Known &k : kActions)
        if (*action == QLatin1StringView(k.code)) return &k;
    return nullptr;
}

// A member's value as text; nothing when absent or null.
QString valueOf(const json::Writer &details, const char *key) {
    if (!details.is_object()) return {};
    const auto it = details.find(key);
    if (it == details.end() || it->is_null()) return {};
    return json::textForm(*it);
}

// Only a JSON integer counts: 3 gives 3, while "3" as text, 3.5 or an absent member gives 0.
qint64 numberOf(const json::Writer &details, const char *key) {
    if (!details.is_object()) return 0;
    const auto it = details.find(key);
    return it != details.end() && it->is_number_integer() ? it->get<qint64>() : 0;
}

QString fieldLabel(const std::string &key) {
    static const QList<QPair<const char *, const char *>> labels{
        {"nature", "Nature"},       {"nombre", "Colis"},         {"valeur", "Valeur"},
        {"tarif", "Tarif"},         {"contenu", "Contenu"},      {"agence_arrivee_id", "Destination"},
        {"name", "Nom"},            {"telephone", "Téléphone"},
    };
    for (const auto &[k, l] : labels)
        if (key == k) return QString::fromUtf8(l);
    // An unlisted field shows its own key, so the change is still visible.
    return QString::fromStdString(key);
}

// "Nature : Carton → Sac", one per changed field.
QString changes(const json::Writer &details) {
    if (!details.is_object()) return {};
    const auto before = details.find("avant");
    const auto after = details.find("apres");
    // The list is led by avant: without it there is nothing to compare and the text is empty, and
    // a field found in apres alone is not listed.
    if (before == details.end() || !before->is_object()) return {};
    QStringList out;
    for (auto it = before->begin(); it != before->end(); ++it) {
        // Amounts as the screens show them.
        const bool money = it.key() == "tarif" || it.key() == "valeur";
        const auto shown = [money](const json::Writer &v) {
            // Null is tested before the amount, so it shows as a dash and not as a sum of money.
            if (v.is_null()) return QStringLiteral("—");
            return money ? formats::fcfa(formats::readDecimalLenient(json::textForm(v))) : json::textForm(v);
        };
        // Stays a dash when apres lacks the field or is no object.
        QString now = QStringLiteral("—");
        if (after != details.end() && after->is_object()) {
            const auto a = after->find(it.key());
            if (a != after->end()) now = shown(*a);
        }
        const QString was = shown(*it);
        out << fieldLabel(it.key()) + QStringLiteral(" : ") + was + QStringLiteral(" → ") + now;
    }
    return out.join(QStringLiteral("\n"));
}

} // namespace

QString actionLabel(const std::optional<QString> &action) {
    if (const Known *k = find(action)) return QString::fromUtf8(k->label);
    return action.value_or(QString());
}

QString iconOf(const std::optional<QString> &action) {
    if (const Known *k = find(action)) return QString::fromUtf8(k->icon);
    return QStringLiteral("radio_button_unchecked");
}

Lines linesOf(const ColisHistorique &row) {
    Lines l;
    l.action = actionLabel(row.action);
    if (row.at) {
        const auto t = formats::readIsoWallClock(*row.at);
        // A date that cannot be read is shown as it came rather than dropped.
        l.date = t ? formats::dayTimeNumeric(*t) : *row.at;
    }
    QString who = row.userName.value_or(QStringLiteral("—"));
    if (row.userUsername) who += QStringLiteral(" (") + *row.userUsername + QStringLiteral(")");
    if (row.agenceName) who += QStringLiteral("  ·  ") + *row.agenceName;
    l.who = who;
    const json::Writer &d = row.details;
    // An absent action becomes an empty string, which matches no branch below and leaves the
    // values empty.
    const QString a = row.action.value_or(QString());
    const QString trip = valueOf(d, "trip_id");
    if (a == u"registered") {
        // Both values go to one arg call, which replaces the markers in a single pass: a percent
        // sign inside a value is not taken for a marker.
        l.values = QStringLiteral("Colis : %1  ·  Tarif : %2")
                       .arg(valueOf(d, "nombre"), formats::fcfa(formats::readDecimalLenient(valueOf(d, "tarif"))));
    } else if (a == u"corrected" || a == u"client_corrected") {
        l.values = changes(d);
    } else if (a == u"dispatched") {
        l.values = QStringLiteral("Voyage n° %1  ·  %2 colis  ·  envoi n° %3")
                       .arg(trip, valueOf(d, "quantite"), valueOf(d, "numero"));
    } else if (a == u"departed") {
        l.values = QStringLiteral("Voyage n° %1  ·  %2 colis en route").arg(trip, valueOf(d, "pieces"));
    } else if (a == u"arrived") {
        l.values = QStringLiteral("Reçus : %1 / %2").arg(valueOf(d, "recu"), valueOf(d, "envoye"));
        // Read as a number, not as text, to be compared: a gap of 0 or an absent one adds nothing
        // and raises no warning.
        if (const qint64 gap = numberOf(d, "ecart"); gap > 0) {
            l.values += QStringLiteral("  ·  Écart : %1").arg(gap);
            l.warning = true;
        }
    } else if (a == u"delivered") {
        l.values = QStringLiteral("Remis à ") + valueOf(d, "nom");
        l.values += valueOf(d, "par") == u"piece" ? QStringLiteral("  ·  pièce n° ") + valueOf(d, "piece")
                                                  : QStringLiteral("  ·  avec le code de retrait");
    } else if (a == u"canceled") {
        l.values = QStringLiteral("Motif : ") + valueOf(d, "motif");
    }
    return l;
}

} // namespace historique
