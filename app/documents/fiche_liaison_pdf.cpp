/*
 * Lists the parcels sent on one trip in a landscape table with signature blocks above it.
 * generateFicheLiaisonPdf refuses a trip without route or bus, lets ficheLiaisonRows filter and
 * sort, then builds one table row from each parcel returned. sentOnTrip supplies the quantity by
 * the same trip id that the filter uses. Dates are read twice, leniently for the sort and strictly
 * for the printed cell, so a parcel that the sort accepts can still stop the document.
 */
#include "documents/fiche_liaison_pdf.h"

#include "platform/pdf/doc_text.h"
#include "platform/pdf/pdf_barcode.h"
#include "platform/pdf/pdf_document.h"

#include <algorithm>

using namespace pdf;

namespace {

TextStyle st(double size, bool bold = false) {
    return TextStyle{size, bold, kBlack, 0};
}

NodeP centred(const QString &t, const TextStyle &s) {
    return text(t, s, TextAlign::Center);
}

// Serves both the sub-headings and the cells below them, so that the two spread their parts the
// same way.
NodeP spread(Nodes parts) {
    return row(std::move(parts), MainAlign::SpaceAround, CrossAlign::Start);
}

NodeP signatureBlock(const QString &title, const QString &name, const QString &placeholder,
                     bool signature) {
    Nodes lines{text(title, st(16, true)), vgap(5),
                text(name.isEmpty() ? placeholder : name, st(12))};
    if (signature) {
        lines.push_back(vgap(5));
        lines.push_back(text(QStringLiteral("Signature"), st(12, true)));
    }
    return column(std::move(lines));
}

// One matching dispatch is enough, whatever its quantity, so a parcel can be listed with 0 pieces
// sent.
bool onTrip(const Colis &c, const Trip &trip) {
    return std::any_of(c.envoies.begin(), c.envoies.end(),
                       [&](const ColisDepartPartiel &e) { return e.tripId == trip.id; });
}

} // namespace

// Several dispatches of a parcel on the same trip are added up: 3, an absent quantity and 2 give
// 5.
qint64 sentOnTrip(const Colis &colis, const Trip &trip) {
    qint64 sent = 0;
    for (const ColisDepartPartiel &e : colis.envoies)
        if (e.tripId == trip.id) sent += e.quantiteEnvoyee.value_or(0);
    return sent;
}

QList<Colis> ficheLiaisonRows(const QList<Colis> &colis, const Trip &trip,
                              const std::optional<Agence> &destination) {
    // Trip and destination first: only the trip's own parcels have their dates read.
    const QDateTime floor(QDate(1900, 1, 1), QTime(0, 0));
    // Pointers are sorted with their keys and the parcels are copied only at the end, so colis
    // must not change before then.
    QList<QPair<QDateTime, const Colis *>> keyed;
    for (const Colis &c : colis) {
        if (!onTrip(c, trip)) continue;
        // Once a destination is chosen, a parcel without a destination agency is left out too.
        if (destination && (!c.agenceDestination || c.agenceDestination->id != destination->id))
            continue;
        QDateTime key = floor;
        if (c.createdAt)
            if (auto t = doc::parseIso(*c.createdAt)) key = QDateTime(t->date, t->time);
        keyed.push_back({key, &c});
    }
    // Equal dates keep the list's order: the pointers point into one list, in its order.
    std::sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) {
        // std::sort does not keep equal items in order by itself, hence the second comparison.
        // With A at 09:00, B undated and C at 09:00, the result is B, A, C.
        return a.first < b.first || (a.first == b.first && a.second < b.second);
    });
    QList<Colis> out;
    out.reserve(keyed.size());
    for (const auto &entry : keyed) out.push_back(*entry.second);
    return out;
}

namespace {

// The parcel's code goes under the destination's line, the widest cell of the row: the
// reference's own column is too narrow for bars a scanner reads at a thermal printer's
// resolution, and the columns keep their widths.
NodeP destinationCell(const std::optional<QString> &reference, NodeP line) {
    NodeP code = reference && !reference->isEmpty()
                     ? barcode(Symbology::Code128, *reference, 1, 20)
                     : nullptr;
    // An absent or empty reference, or a null barcode, leaves the line as it was, so the parcel is
    // still listed.
    if (!code) return line;
    return column({std::move(line), vgap(4), code, vgap(2)}, CrossAlign::Stretch);
}

} // namespace

std::optional<QByteArray> generateFicheLiaisonPdf(const FicheLiaisonInput &in, QString *error) {
    // Lets each failure be reported and returned in one statement. The caller may pass no error,
    // and on success its text is left untouched.
    auto fail = [&](const QString &why) -> std::optional<QByteArray> {
        if (error) *error = why;
        return std::nullopt;
    };
    const Trip &trip = in.trip;
    // Tested first because the trip line below dereferences both.
    if (!trip.route || !trip.bus) return fail(QStringLiteral("Voyage sans route ou sans bus"));

    const QList<Colis> rows = ficheLiaisonRows(in.colis, trip, in.destination);

    const TextStyle bold12 = st(12, true);
    std::vector<TableRow> tableRows;
    tableRows.reserve(size_t(rows.size()) + 1);
    tableRows.push_back(
        {{centred(QStringLiteral("Code colis"), bold12), centred(QStringLiteral("Nature"), bold12),
          centred(QStringLiteral("Nbre Colis"), bold12),
          column({centred(QStringLiteral("Colis"), bold12),
                  spread({text(QStringLiteral("Envoyés"), st(10)),
                          text(QStringLiteral("Restant"), st(10))})},
                 CrossAlign::Stretch),
          column({centred(QStringLiteral("Destination"), bold12),
                  spread({text(QStringLiteral("Dates"), st(10)),
                          text(QStringLiteral("Signatures"), st(10)),
                          text(QStringLiteral("Nom | Contact"), st(10))})},
                 CrossAlign::Stretch)},
         std::nullopt});
    for (const Colis &c : rows) {
        QString date;
        if (c.createdAt) {
            auto t = doc::parseIso(*c.createdAt);
            // Gives up on the whole sheet, although ficheLiaisonRows took the same text. Only
            // listed parcels get here, so an unreadable date on another trip's parcel has no
            // effect; an absent date prints as an empty text.
            if (!t) return fail(QStringLiteral("Date de création illisible : ") + *c.createdAt);
            date = doc::dayFirst(t->date);
        }
        const qint64 count = c.nombre.value_or(0);
        // With 10 pieces in the parcel and 4 sent on this trip, the row shows 4 and 6.
        const qint64 sent = sentOnTrip(c, trip);
        const auto &r = c.destinataire;
        // Name and phone fall back to a dash separately, so a parcel without a recipient prints
        // "-|-".
        const QString contact = (r && r->name ? *r->name : QStringLiteral("-")) +
                                QStringLiteral("|") +
                                (r && r->phoneNumber ? *r->phoneNumber : QStringLiteral("-"));
        const QString none = QStringLiteral("Non precisée");
        tableRows.push_back(
            {{centred(c.reference.value_or(none), st(12)), centred(c.nature.value_or(none), st(12)),
              centred(QString::number(count), st(12)),
              spread({text(QString::number(sent), st(12)),
                      text(QString::number(count - sent), st(12))}),
              destinationCell(c.reference, spread({text(date, st(9)), text(QStringLiteral("............."), st(9)),
                                                   text(contact, st(9))}))},
             std::nullopt});
    }
    TableStyle grid;
    grid.borderWidth = 1;
    grid.borderColor = kBlack;
    // The weights add up to 420, of which the last column has 170, about 40 %, for the barcode and
    // the contact. Their number must match the five cells of each row.
    std::vector<TableColumn> cols{TableColumn::flexible(60), TableColumn::flexible(60),
                                  TableColumn::flexible(50), TableColumn::flexible(80),
                                  TableColumn::flexible(170)};

    // An absent route name or registration leaves its side of the dash empty; only a missing route
    // or bus was refused above.
    const QString voyage = QStringLiteral("Voyage : ") + trip.route->name.value_or(QString()) +
                           QStringLiteral(" - ") + trip.bus->registrationNo.value_or(QString());
    Nodes items{
        align(text(QStringLiteral("LISTE DES COLIS"), st(20, true)), CrossAlign::Center),
        vgap(10),
        row({text(voyage, st(14, true)),
             row({text(QStringLiteral("Date : "), st(16, true)), hgap(10),
                  text(trip.departureDate.value_or(QString()), st(16, true))})},
            MainAlign::SpaceEvenly),
        vgap(10),
        row({signatureBlock(QStringLiteral("Chauffeur"), in.driverName,
                            QStringLiteral("Nom du chauffeur ici"), false),
             signatureBlock(QStringLiteral("Convoyeur"), in.convoyorName,
                            QStringLiteral("Nom du convoyeur ici"), true),
             signatureBlock(QStringLiteral("Receptionniste"), in.receptionistName,
                            QStringLiteral("Nom du receptionniste ici"), true)},
            MainAlign::SpaceBetween, CrossAlign::Start),
        vgap(20),
        table(std::move(cols), std::move(tableRows), grid, 1, false),
    };
    PageFormat a4 = PageFormat::a4().landscape();
    auto bytes = renderFlow(a4, items);
    if (!bytes) return fail(QStringLiteral("Document illisible"));
    return bytes;
}
