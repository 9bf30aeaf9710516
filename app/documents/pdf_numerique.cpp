/*
 * Builds the receipt meant for sharing as one A5 page of four stacked bands and returns its PDF
 * bytes. receiptValues supplies the texts and ends the work early when the creation time is
 * unusable. Header, reference band and footer take the height they need, and the body gets what is
 * left. The body's nodes are gathered in two lists, `body` down to the bar code and `rest` from
 * the route on, so that a duplicate's large mark can cover the second alone.
 */
#include "documents/pdf_numerique.h"

#include "documents/duplicata.h"
#include "documents/receipt_values.h"
#include "platform/pdf/pdf_barcode.h"
#include "platform/pdf/pdf_document.h"

using namespace pdf;

namespace {

constexpr Color kNavy = Color::argb(0xFF1A3A6B);
constexpr Color kOrange = Color::argb(0xFFE87722);
constexpr Color kGrey = Color::argb(0xFF6B7280);
constexpr Color kSectionFill = Color::argb(0xFFF5F7FA);
constexpr Color kNoticeFill = Color::argb(0xFFFFF8F0);

// The colour has no default because text lies on navy, orange, white and tinted grounds. Spacing
// widens the gaps between letters and is used for the title and the section headings.
TextStyle st(double size, bool bold, Color color, double spacing = 0) {
    return TextStyle{size, bold, color, spacing};
}

NodeP centred(const QString &t, const TextStyle &s) {
    return text(t, s, TextAlign::Center);
}

// Without a colour of its own the value is navy; only the shipping fee passes one, to stand out in
// orange.
NodeP _detailRow(const QString &label, const QString &value,
                 std::optional<Color> valueColor = std::nullopt) {
    // SpaceBetween sends the label to the left edge and the value to the right one, so rows line
    // up without a table.
    return padding({0, 4, 0, 4}, row({text(label, st(9, false, kGrey)),
                                      text(value, st(9, true, valueColor.value_or(kNavy)))},
                                     MainAlign::SpaceBetween));
}

// The heading stands above the tinted box, not in it. It is put in capitals here, so callers pass
// ordinary text: "Détails du colis" prints as "DÉTAILS DU COLIS".
NodeP _section(const QString &title, Nodes rows) {
    BoxStyle b;
    b.fill = kSectionFill;
    b.radius = 6;
    b.padding = Insets::all(10);
    return column({text(title.toUpper(), st(8, true, kOrange, 1.2)), vgap(6),
                   box(column(std::move(rows), CrossAlign::Stretch), b)},
                  CrossAlign::Stretch);
}

NodeP routeEnd(const QString &place, const QString &word) {
    return column({text(place, st(12, true, kNavy)), text(word, st(7, false, kGrey))},
                  CrossAlign::Center);
}

// Each arg call fills the lowest marker still open, so the calls must stay in the order day,
// month, year, time. Day and year are padded with zeros: the 5th at seven past nine starts with
// "05" and ends with "09:07".
QString dateText(const doc::WallTime &t) {
    return QStringLiteral("%1 %2 %3  -  %4")
        .arg(t.date.day(), 2, 10, QLatin1Char('0'))
        .arg(doc::frenchMonth(t.date.month()))
        .arg(t.date.year(), 4, 10, QLatin1Char('0'))
        .arg(t.time.toString(QStringLiteral("HH:mm")));
}

// The French label of a parcel status; an unknown code is shown as it is.
QString _mapStatusToFr(const std::optional<QString> &statut) {
    // A parcel without a status is treated as "record" and so prints "Enregistré".
    QString code = statut.value_or(QStringLiteral("record"));
    static const QList<QPair<QString, QString>> labels = {
        {QStringLiteral("record"), QStringLiteral("Enregistré")},
        {QStringLiteral("partially_sent"), QStringLiteral("Partiellement envoyé")},
        {QStringLiteral("sent"), QStringLiteral("Envoyé")},
        {QStringLiteral("in_transit"), QStringLiteral("En transit")},
        {QStringLiteral("arrived"), QStringLiteral("Arrivé")},
        {QStringLiteral("delivered"), QStringLiteral("Livré")},
        {QStringLiteral("canceled"), QStringLiteral("Annulé")},
    };
    // The comparison is exact, including case: "sent" gives "Envoyé", but "Sent" matches nothing
    // and falls through to the raw code.
    for (const auto &[k, label] : labels)
        if (k == code) return label;
    return code;
}

} // namespace

// The parameter `numero` is the header's `duplicata`. The page is put together from top to bottom,
// and the bands are joined only in the last statement.
std::optional<QByteArray> buildSharePdf(const Colis &colis, const std::optional<User> &user,
                                        const std::optional<QByteArray> &logo,
                                        const std::optional<QString> &codeRetrait, int numero) {
    const auto v = receiptValues(colis, user, QStringLiteral("—"));
    if (!v) return std::nullopt;
    const bool dup = duplicata::marked(numero);

    // Header band
    Nodes head;
    if (logo)
        if (auto img = PdfImage::fromBytes(*logo)) {
            // The white disc keeps a dark or transparent logo visible on the navy band. With 4 pt
            // of padding on each side, the 44 pt image gives a box 52 pt wide.
            BoxStyle disc;
            disc.fill = kWhite;
            disc.circle = true;
            disc.padding = Insets::all(4);
            head.push_back(align(box(image(*img, 44, 44), disc), CrossAlign::Center));
            head.push_back(vgap(6));
        }
    head.push_back(centred(v->companyName, st(14, true, kWhite)));
    head.push_back(vgap(4));
    head.push_back(centred(QStringLiteral("REÇU D'ENVOI"), st(9, false, kWhite, 2)));
    BoxStyle navyBand;
    navyBand.fill = kNavy;
    navyBand.padding = Insets::symmetric(18, 14);
    NodeP header = box(column(std::move(head), CrossAlign::Stretch), navyBand);

    // Reference band
    BoxStyle pill;
    pill.fill = kWhite;
    pill.radius = 12;
    pill.padding = Insets::symmetric(8, 4);
    BoxStyle orangeBand;
    orangeBand.fill = kOrange;
    orangeBand.padding = Insets::symmetric(18, 8);
    // Grows by a line for a duplicate and by another for a pickup code; the band has no fixed
    // height and takes both, at the expense of the body.
    Nodes refLines{text(QStringLiteral("Référence"), st(7.5, false, kWhite)),
                   text(v->reference, st(11, true, kWhite))};
    if (dup) {
        refLines.push_back(vgap(2));
        refLines.push_back(text(duplicata::line(numero), st(9.5, true, kWhite)));
    }
    // An empty code is treated like an absent one, so no bare label appears.
    if (codeRetrait && !codeRetrait->isEmpty()) {
        refLines.push_back(vgap(2));
        refLines.push_back(text(QStringLiteral("Code de retrait : ") + *codeRetrait, st(9.5, true, kWhite)));
    }
    // The status is read from the parcel itself, since ReceiptValues does not carry it. Centring
    // keeps the pill at mid-height however many lines stand on the left.
    NodeP refBand = box(row({column(std::move(refLines)),
                             box(text(_mapStatusToFr(colis.statut), st(8.5, true, kOrange)), pill)},
                            MainAlign::SpaceBetween, CrossAlign::Center),
                        orangeBand);

    // Body
    BoxStyle routeBox;
    routeBox.stroke = kNavy;
    routeBox.strokeWidth = 1;
    routeBox.radius = 8;
    routeBox.padding = Insets::symmetric(12, 10);
    BoxStyle notice;
    notice.fill = kNoticeFill;
    notice.stroke = kOrange;
    notice.strokeWidth = 0.5;
    notice.radius = 6;
    notice.padding = Insets::all(8);
    Nodes body{centred(dateText(v->created), st(8, false, kGrey)), vgap(8)};
    // The reference as Code 128 on white under its band, and again in clear below.
    if (NodeP code = barcode(Symbology::Code128, v->reference, 1, 26)) {
        body.push_back(code);
        body.push_back(vgap(2));
        body.push_back(centred(v->reference, st(7.5, false, kGrey)));
        body.push_back(vgap(4));
    }
    // Kept apart from `body` until it is known whether a mark goes across it. The spacer near the
    // end takes up the free height and so pushes the notice to the foot of the page.
    Nodes rest{
        vgap(4),
        box(row({routeEnd(v->departure, QStringLiteral("Départ")), hgap(16),
                 text(QStringLiteral("==>"), st(14, false, kOrange)), hgap(16),
                 routeEnd(v->destination, QStringLiteral("Arrivée"))},
                MainAlign::Center, CrossAlign::Center),
            routeBox),
        vgap(12),
        _section(QStringLiteral("Expéditeur"),
                 {_detailRow(QStringLiteral("Nom"), v->senderName),
                  _detailRow(QStringLiteral("Téléphone"), v->senderPhone)}),
        vgap(8),
        _section(QStringLiteral("Destinataire"),
                 {_detailRow(QStringLiteral("Nom"), v->receiverName),
                  _detailRow(QStringLiteral("Téléphone"), v->receiverPhone)}),
        vgap(8),
        _section(QStringLiteral("Détails du colis"),
                 {_detailRow(QStringLiteral("Nature / Contenu"),
                             v->nature + QStringLiteral(" - ") + v->content),
                  _detailRow(QStringLiteral("Nombre"), v->count + QStringLiteral(" colis")),
                  _detailRow(QStringLiteral("Valeur déclarée"), v->value + QStringLiteral(" FCFA")),
                  _detailRow(QStringLiteral("Frais d'envoi"), v->fee + QStringLiteral(" FCFA"),
                             kOrange)}),
        spacer(),
        box(column({text(QStringLiteral("##  AVIS À LA CLIENTÈLE"), st(7.5, true, kOrange)),
                    vgap(3), text(v->notice, st(7.5, false, kGrey), TextAlign::Justify)},
                   CrossAlign::Stretch),
            notice),
    };
    // The marked group is a column of its own, so it has to be expanded: without the remaining
    // height its spacer would have nothing to fill and the notice would move up.
    if (dup) {
        // Marked from the route down, clear of the code above; the notice still at the foot.
        body.push_back(expanded(duplicata::across(column(std::move(rest), CrossAlign::Stretch))));
    } else {
        // Moved one by one into the body's own column, where the spacer works directly on the
        // body's height.
        for (NodeP &n : rest)
            body.push_back(std::move(n));
    }
    BoxStyle white;
    white.fill = kWhite;
    white.padding = Insets::all(16);
    // Claims the height the other three bands leave, which holds the footer at the bottom edge
    // even when the content is short.
    NodeP bodyBox = expanded(box(column(std::move(body), CrossAlign::Stretch), white));

    // Footer band
    BoxStyle footerBand;
    footerBand.fill = kNavy;
    footerBand.padding = Insets::symmetric(18, 8);
    NodeP footer = box(column({centred(v->addressLine, st(8, false, kWhite)),
                               centred(v->agencyPhone, st(8, false, kWhite))},
                              CrossAlign::Stretch),
                       footerBand);

    // With no page margins the coloured bands reach the paper's edge; the padding of each band is
    // what keeps its text away from it.
    const PageFormat a5 = PageFormat::a5().withMargins({});
    return renderPage(a5, column({header, refBand, bodyBox, footer}, CrossAlign::Stretch));
}
