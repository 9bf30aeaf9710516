/*
 * Lays out a parcel's paper receipt and returns it as PDF bytes. buildPrintPdf has receiptValues
 * resolve the texts, gives up when that yields nothing, hands the roll formats to rollReceipt and
 * builds the A5 page itself. Both layouts append nodes to one list, so the order of the push_back
 * calls is the order on paper. The two share only the values and dateText: a label or line changed
 * in one has to be changed in the other by hand. The A5 path also notes positions in its list
 * while filling it, and a duplicate is cut into slices at those positions.
 */
#include "documents/pdf_impression.h"

#include "documents/duplicata.h"
#include "documents/receipt_values.h"
#include "documents/roll_layout.h"
#include "platform/pdf/pdf_barcode.h"
#include "platform/pdf/pdf_document.h"

using namespace pdf;

namespace {

constexpr Color kGridGrey = Color::argb(0xFFBDBDBD);
constexpr Color kBoxGrey = Color::argb(0xFF9E9E9E);
constexpr Color kCutGrey = Color::argb(0xFF757575);

// The closing 0 is the letter spacing, unused on this receipt. The extra line gap that roll::style
// adds for the narrow column is left at its default here.
TextStyle st(double size, bool bold = false, Color color = kBlack) {
    return TextStyle{size, bold, color, 0};
}

// Serves the A5 page only: inside rollReceipt a using declaration puts roll::centred in its place.
NodeP centred(const QString &t, const TextStyle &s) {
    return text(t, s, TextAlign::Center);
}

// Table cell: 8.5 pt unless given, 4 pt inner margin left and right, 3 pt top and bottom
// (the margin is the table's).
NodeP cell(const QString &t, double size = 8.5, bool bold = false) {
    return text(t, st(size, bold));
}

NodeP dashedLine() {
    return dashedBand(12, 4, 8, 0.6, kCutGrey);
}

// Two spaces set the time apart from the date, and HH counts 24 hours: five past two in the
// afternoon ends in "14:05".
QString dateText(const doc::WallTime &t) {
    return doc::dayFirst(t.date) + QStringLiteral("  ") + t.time.toString(QStringLiteral("HH:mm"));
}

// The A5 receipt's texts in one column, in the order it prints them, the cut line
// between the sender's part and the part kept apart.
std::optional<QByteArray> rollReceipt(const ReceiptValues &v, const std::optional<QByteArray> &logo,
                                      const std::optional<QString> &codeRetrait,
                                      ReceiptFormat format, int numero) {
    using roll::centred;
    using roll::kBody;
    using roll::kSmall;
    using roll::kTitle;
    using roll::style;
    using roll::unbroken;
    // Roll58 gets its own measures and any other format those of the 80 mm roll, so a new format
    // that reaches this function prints as 80 mm until roll::paper knows it.
    const roll::Paper paper = roll::paper(format);
    const QString date = dateText(v.created);
    const QString route = v.departure + QStringLiteral("  ==>  ") + v.destination;

    // Decides four insertions below: the banner and the numbered line, once for each part, since
    // the parts are separated at the cut.
    const bool dup = duplicata::marked(numero);
    Nodes c;
    if (dup) c.push_back(duplicata::banner(paper));
    // roll::logo gives null for absent or unreadable bytes. The gap is added under the same test:
    // render drops null nodes but would keep a lone gap as blank paper.
    if (NodeP l = roll::logo(logo, paper)) {
        c.push_back(l);
        c.push_back(vgap(4));
    }
    c.push_back(centred(v.companyName, style(kTitle, true)));
    if (!v.description.isEmpty()) {
        c.push_back(vgap(2));
        c.push_back(centred(v.description, style(kSmall)));
    }
    c.push_back(vgap(2));
    // Non-breaking spaces make a phone number move to the next line whole instead of being split
    // between its digit groups.
    c.push_back(centred(unbroken(v.agencyPhone), style(kSmall)));
    c.push_back(centred(v.addressLine, style(kSmall)));
    c.push_back(roll::rule());
    c.push_back(centred(QStringLiteral("COLIS N° : ") + v.reference, style(kTitle, true)));
    c.push_back(centred(QStringLiteral("Date : ") + date, style(kBody)));
    if (dup) c.push_back(centred(duplicata::line(numero), style(kBody, true)));
    // An empty code counts as none, so the label is never printed without a value.
    if (codeRetrait && !codeRetrait->isEmpty()) {
        c.push_back(vgap(3));
        c.push_back(centred(QStringLiteral("Code de retrait : ") + *codeRetrait, style(11, true)));
    }
    // Bar width and height come from the paper, as the narrower roll has less room for the same
    // reference. When no code can be made, its gaps and the clear text under it go too; the
    // reference still stands in the heading above.
    if (NodeP code = barcode(Symbology::Code128, v.reference, paper.barModule, paper.barHeight, roll::kDot)) {
        c.push_back(vgap(5));
        c.push_back(align(code, CrossAlign::Center));
        c.push_back(vgap(2));
        c.push_back(centred(v.reference, style(kBody)));
    }
    c.push_back(vgap(6));
    c.push_back(text(QStringLiteral("Expéditeur"), style(kSmall, true)));
    // The spaces around the dot stay ordinary ones, so a long line may break between name and
    // number but not inside the number.
    c.push_back(text(v.senderName + QStringLiteral("  ·  ") + unbroken(v.senderPhone), style(kBody)));
    c.push_back(vgap(3));
    c.push_back(text(QStringLiteral("Destinataire"), style(kSmall, true)));
    c.push_back(text(v.receiverName + QStringLiteral("  ·  ") + unbroken(v.receiverPhone), style(kBody)));
    c.push_back(vgap(5));
    c.push_back(centred(route, style(11, true)));
    c.push_back(vgap(5));
    // Two runs in one paragraph, so that the small bold label and the larger value share a line.
    c.push_back(rich({{QStringLiteral("Nbr  "), style(kSmall, true)}, {v.count, style(kBody)}}));
    c.push_back(vgap(2));
    c.push_back(text(QStringLiteral("Nature / Contenu"), style(kSmall, true)));
    c.push_back(text(v.nature + QStringLiteral(" - ") + v.content, style(kBody)));
    c.push_back(vgap(6));
    c.push_back(text(QStringLiteral("## AVIS À LA CLIENTÈLE"), style(kSmall, true)));
    c.push_back(vgap(2));
    // keepNumbers ties only a space that has a digit on both sides. In "50 000 FCFA" the first
    // space becomes non-breaking, while the one before FCFA can still end a line.
    c.push_back(text(roll::keepNumbers(v.notice), style(kSmall), TextAlign::Justify));
    c.push_back(vgap(6));
    c.push_back(roll::dashes());
    c.push_back(centred(QStringLiteral("LIGNE DE DÉCOUPE"), style(7)));
    c.push_back(roll::dashes());

    // The part cut off and kept apart.
    c.push_back(vgap(6));
    // Repeated because the banner at the top stays with the other part once the strip is cut.
    if (dup) c.push_back(duplicata::banner(paper));
    c.push_back(centred(v.companyName, style(11, true)));
    c.push_back(vgap(3));
    c.push_back(centred(QStringLiteral("Colis N° : ") + v.reference, style(10, true)));
    if (dup) c.push_back(centred(duplicata::line(numero), style(kBody, true)));
    c.push_back(vgap(3));
    c.push_back(centred(route, style(kBody)));
    c.push_back(vgap(6));
    c.push_back(rich({{QStringLiteral("EXPÉDITEUR : "), style(kBody, true)},
                      {v.senderName + QStringLiteral("  |  ") + unbroken(v.senderPhone), style(kBody)}}));
    c.push_back(vgap(2));
    c.push_back(rich({{QStringLiteral("DESTINATAIRE : "), style(kBody, true)},
                      {v.receiverName + QStringLiteral("  |  ") + unbroken(v.receiverPhone), style(kBody)}}));
    c.push_back(vgap(2));
    c.push_back(text(QStringLiteral("Contact ") + v.destination + QStringLiteral(" : ") + unbroken(v.destinationPhone),
                     style(kBody)));
    c.push_back(roll::rule());
    // Count, nature and content run together in one paragraph here, where the upper part gives
    // them labelled lines of their own.
    c.push_back(text(QStringLiteral("Nbr : ") + v.count + QStringLiteral("  ·  ") + v.nature +
                         QStringLiteral(" - ") + v.content,
                     style(kBody)));
    c.push_back(text(QStringLiteral("Valeur : ") + v.value + QStringLiteral(" FCFA  ·  Tarif : ") + v.fee +
                         QStringLiteral(" FCFA"),
                     style(kBody)));
    c.push_back(roll::rule());
    c.push_back(centred(v.addressLine, style(kSmall)));
    c.push_back(centred(unbroken(v.agencyPhone), style(kSmall)));
    c.push_back(centred(v.responsible, style(kSmall)));
    c.push_back(centred(QStringLiteral("Date : ") + date, style(kSmall)));
    c.push_back(vgap(6));
    c.push_back(centred(QStringLiteral("## AVIS À LA CLIENTÈLE"), style(kSmall, true)));
    c.push_back(vgap(2));
    c.push_back(centred(roll::keepNumbers(v.notice), style(kSmall)));
    // The list is moved away and must not be used after this call. The strip's length follows from
    // what was pushed, so optional lines simply make it longer.
    return roll::render(paper, std::move(c));
}

} // namespace

// The parameter `numero` is the one the header calls `duplicata`. A false return from
// receiptValues is the only early exit without a document; a missing logo, pickup code or bar code
// just leaves its lines out.
std::optional<QByteArray> buildPrintPdf(const Colis &colis, const std::optional<User> &user,
                                        const std::optional<QByteArray> &logo,
                                        const std::optional<QString> &codeRetrait,
                                        ReceiptFormat format, int numero) {
    // Checked before any layout, so both formats refuse the same parcels. The dash stands for
    // absent names, phones and nature.
    const auto v = receiptValues(colis, user, QStringLiteral("-"));
    if (!v) return std::nullopt;
    if (format != ReceiptFormat::A5) return rollReceipt(*v, logo, codeRetrait, format, numero);
    const bool dup = duplicata::marked(numero);
    const QString date = dateText(v->created);
    const QString route = v->departure + QStringLiteral("  ==>  ") + v->destination;

    // One style for both tables of the upper part, so their borders and cell margins stay alike.
    TableStyle grid;
    grid.borderWidth = 0.5;
    grid.borderColor = kGridGrey;
    grid.cellPadding = Insets::symmetric(4, 3);

    Nodes c;
    // Header
    if (logo)
        if (auto img = PdfImage::fromBytes(*logo)) {
            // Asks for the same 52 by 52 box whatever the logo's shape, unlike roll::logo, which
            // derives its box from the proportions. The gap belongs to the logo and goes with it.
            c.push_back(align(image(*img, 52, 52), CrossAlign::Center));
            c.push_back(vgap(4));
        }
    c.push_back(centred(v->companyName, st(16, true)));
    if (!v->description.isEmpty()) {
        c.push_back(vgap(2));
        c.push_back(text(v->description, st(8), TextAlign::Center, 2));
    }
    c.push_back(vgap(2));
    c.push_back(centred(v->agencyPhone, st(8)));
    c.push_back(centred(v->addressLine, st(8)));
    c.push_back(vgap(8));
    c.push_back(rule());
    c.push_back(vgap(4));
    // Kept in a variable so that the row below is the same for both cases: for a duplicate, the
    // plain date becomes the first entry of a right-aligned column that takes over the name.
    NodeP dated = text(QStringLiteral("Date : ") + date, st(8));
    // Under the date, so that the page keeps its length.
    if (dup)
        dated =
            column({dated, vgap(2), text(duplicata::line(numero), st(9, true))}, CrossAlign::End);
    c.push_back(row({text(QStringLiteral("COLIS N° : ") + v->reference, st(12, true)), dated},
                    MainAlign::SpaceBetween));
    // This block, the logo, the description and the bar code each change how many nodes precede
    // the tables. That is why the slice positions further down are read from c.size() and not
    // written as constants.
    if (codeRetrait && !codeRetrait->isEmpty()) {
        c.push_back(vgap(3));
        c.push_back(text(QStringLiteral("Code de retrait : ") + *codeRetrait, st(11, true)));
    }
    // The reference as Code 128 under it (and its pickup code), for the scanners, and again in clear below.
    if (NodeP code = barcode(Symbology::Code128, v->reference, 1, 26)) {
        c.push_back(vgap(4));
        c.push_back(align(code, CrossAlign::Center));
        c.push_back(vgap(2));
        c.push_back(centred(v->reference, st(8)));
    }
    c.push_back(vgap(6));
    // The mark starts below the code, which a scanner must read clear of it.
    const size_t markedFrom = c.size();
    // The fixed first column holds the labels and the flexible one takes the remaining width, so
    // long names wrap in their own cell.
    c.push_back(table({TableColumn::fixed(80), TableColumn::flexible(1)},
                      {{{cell(QStringLiteral("Expéditeur"), 8.5, true),
                         cell(v->senderName + QStringLiteral("  ·  ") + v->senderPhone, 12)},
                        std::nullopt},
                       {{cell(QStringLiteral("Destinataire"), 8.5, true),
                         cell(v->receiverName + QStringLiteral("  ·  ") + v->receiverPhone, 12)},
                        std::nullopt}},
                      grid));
    c.push_back(vgap(6));
    c.push_back(centred(route, st(13, true)));
    c.push_back(vgap(6));
    // Both columns are sized by their content, so this table need not span the page as the one
    // above does.
    c.push_back(
        table({TableColumn::content(), TableColumn::content()},
              {{{cell(QStringLiteral("Nbr"), 8.5, true),
                 cell(QStringLiteral("Nature / Contenu"), 8.5, true)},
                std::nullopt},
               {{cell(v->count, 12), cell(v->nature + QStringLiteral(" - ") + v->content, 12)},
                std::nullopt}},
              grid));
    c.push_back(vgap(8));
    BoxStyle notice;
    notice.stroke = kBoxGrey;
    notice.strokeWidth = 0.5;
    notice.radius = 4;
    notice.padding = Insets::all(6);
    c.push_back(box(column({text(QStringLiteral("## AVIS À LA CLIENTÈLE"), st(8, true)), vgap(3),
                            text(v->notice, st(7.5), TextAlign::Justify)},
                           CrossAlign::Stretch),
                    notice));
    // Taken before the gap and the cut line are added, which keeps both out of the marked slice.
    const size_t upperEnd = c.size();
    c.push_back(vgap(8));
    c.push_back(dashedLine());
    c.push_back(centred(QStringLiteral("LIGNE DE DÉCOUPE"), st(7, false, kCutGrey)));
    c.push_back(dashedLine());

    // The part cut off and kept apart.
    c.push_back(vgap(8));
    // Taken after the gap, so the lower part's mark begins at the company name and not at the cut
    // line.
    const size_t lowerStart = c.size();
    c.push_back(centred(v->companyName, st(12, true)));
    c.push_back(vgap(4));
    // The duplicate's number joins the reference in one paragraph rather than adding a line, as
    // the roll can afford to do but a page of fixed height cannot.
    if (dup)
        c.push_back(rich({{QStringLiteral("Colis N° : ") + v->reference, st(10, true)},
                          {QStringLiteral("  ·  ") + duplicata::line(numero), st(10, true)}},
                         TextAlign::Center));
    else
        c.push_back(centred(QStringLiteral("Colis N° : ") + v->reference, st(10, true)));
    c.push_back(vgap(4));
    c.push_back(centred(route, st(10)));
    c.push_back(vgap(8));
    c.push_back(rich({{QStringLiteral("EXPÉDITEUR : "), st(9, true)},
                      {v->senderName + QStringLiteral("  |  ") + v->senderPhone, st(9)}},
                     TextAlign::Center));
    c.push_back(vgap(3));
    c.push_back(rich({{QStringLiteral("DESTINATAIRE : "), st(9, true)},
                      {v->receiverName + QStringLiteral("  |  ") + v->receiverPhone, st(9)}},
                     TextAlign::Center));
    c.push_back(vgap(3));
    c.push_back(centred(QStringLiteral("Contact ") + v->destination + QStringLiteral(" : ") +
                            v->destinationPhone,
                        st(12)));
    c.push_back(vgap(6));
    c.push_back(rule());
    c.push_back(vgap(2));
    c.push_back(centred(QStringLiteral("Nbr : ") + v->count + QStringLiteral("  ·  ") + v->nature +
                            QStringLiteral(" - ") + v->content,
                        st(8.5)));
    c.push_back(centred(QStringLiteral("Valeur : ") + v->value +
                            QStringLiteral(" FCFA  ·  Tarif : ") + v->fee + QStringLiteral(" FCFA"),
                        st(8.5)));
    c.push_back(vgap(5));
    c.push_back(rule());
    c.push_back(vgap(3));
    c.push_back(centred(v->addressLine, st(8)));
    c.push_back(centred(v->agencyPhone, st(8)));
    c.push_back(centred(v->responsible, st(8)));
    c.push_back(centred(QStringLiteral("Date : ") + date, st(8)));
    c.push_back(vgap(8));
    c.push_back(centred(QStringLiteral("## AVIS À LA CLIENTÈLE"), st(7, true)));
    c.push_back(vgap(3));
    // Smaller than the 7.5 pt of the upper part, to keep the copy compact.
    c.push_back(centred(v->notice, st(6.5)));

    PageFormat a5 = PageFormat::a5().withMargins({14, 12, 14, 12});
    if (dup) {
        // Each part marked across on its own: the lower one is cut off and kept apart.
        auto slice = [&c](size_t from, size_t to) {
            // Takes the half-open range from `from` up to but not including `to`, so neighbouring
            // slices share a boundary without printing a node twice. The nodes are copied out and
            // c stays intact until all four slices exist.
            return column(Nodes(c.begin() + std::ptrdiff_t(from), c.begin() + std::ptrdiff_t(to)),
                          CrossAlign::Stretch);
        };
        // Without logo, description and pickup code but with a bar code, 13 nodes precede the
        // first table, so the slices are 0-13, 13-20, 20-25 and 25-52. The boundaries must stay in
        // rising order and cover the list without a hole, or lines would vanish from duplicates
        // only. The whole list is built before c is replaced, so c.size() still counts the old
        // nodes.
        c = Nodes{slice(0, markedFrom), duplicata::across(slice(markedFrom, upperEnd)),
                  slice(upperEnd, lowerStart), duplicata::across(slice(lowerStart, c.size()))};
    }
    // For an original c is the flat list, for a duplicate the four slices; the stretching column
    // treats both alike.
    return renderPage(a5, column(std::move(c), CrossAlign::Stretch));
}
