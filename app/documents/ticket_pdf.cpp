/*
 * Builds a passenger's ticket receipt as PDF bytes. buildTicketPdf checks that the user leads to
 * an agency and its company, has valuesOf turn the models into plain strings with their fallback
 * texts, then hands those to a5Receipt or rollReceipt, so neither layout has to deal with an
 * absent name or stop. Both layouts still take the ticket itself, for its QR code, and the number
 * that decides whether the duplicate marks are printed. A text added to the receipt therefore
 * needs a member in Values and a place in both layouts.
 */
#include "documents/ticket_pdf.h"

#include "documents/duplicata.h"
#include "documents/roll_layout.h"
#include "platform/formats.h"
#include "platform/pdf/doc_text.h"
#include "platform/pdf/pdf_barcode.h"
#include "platform/pdf/pdf_document.h"

using namespace pdf;

namespace {

TextStyle st(double size, bool bold = false) {
    return TextStyle{size, bold, kBlack, 0};
}

// Falls back on an absent value only: a present but empty string is kept and prints as a blank.
QString orNd(const std::optional<QString> &v) {
    return v ? *v : QStringLiteral("N/D");
}

QString stopCity(const std::optional<RouteStop> &stop) {
    return stop && stop->ville && stop->ville->name ? *stop->ville->name : QStringLiteral("N/D");
}

// "7 000 FCFA" in the documents' own font: the locale's narrow no-break space is not
// in it, and would switch the number to the fallback font halfway.
QString price(const QString &text) {
    QString shown = formats::fcfa(doc::readAmount(text));
    // The replacement, U+00A0, is no-break as well, so the amount still cannot be split over two
    // lines.
    shown.replace(QChar(0x202F), QChar(0x00A0));
    return shown;
}

// What the receipt prints, each with its fallback text.
struct Values {
    QString company, phone, address, note, agencyName, agencyCity;
    QString passengerName, passengerPhone, from, to, meeting, seat, price;
    QString passenger() const { return passengerName + QStringLiteral(" - ") + passengerPhone; }
};

// Takes the agency and company by reference, already found present by buildTicketPdf; what they
// and the ticket hold may still be absent, and is replaced here.
Values valuesOf(const TicketVoyage &ticket, const Agence &agence, const Societe &societe) {
    Values v;
    v.company = societe.name.value_or(QStringLiteral("Nom de Société"));
    v.phone = agence.telephone.value_or(QStringLiteral("+xxx xx xx xx xx ..."));
    v.address = societe.address.value_or(QStringLiteral("Ville, Pays"));
    v.note = societe.noteVoyageur.value_or(QStringLiteral("Tout ticket vendu n'est plus remboursable."));
    v.agencyName = agence.name.value_or(QStringLiteral("Société inconnue"));
    // The one value that falls back to an empty string rather than a visible text; rollReceipt
    // tests for it and leaves the line out.
    v.agencyCity = agence.citie && agence.citie->name ? *agence.citie->name : QString();

    const std::optional<Clients> &customer = ticket.customer;
    v.passengerName = customer ? orNd(customer->name) : QStringLiteral("N/D");
    v.passengerPhone = customer ? orNd(customer->phoneNumber) : QStringLiteral("N/D");
    v.from = stopCity(ticket.fromStop);
    v.to = stopCity(ticket.toStop);
    const std::optional<Trip> &trip = ticket.trip;
    // Date and time fall back separately: a trip with a date but no schedule gives the date
    // followed by " - N/D".
    v.meeting = (trip ? orNd(trip->departureDate) : QStringLiteral("N/D")) + QStringLiteral(" - ") +
                (trip && trip->schedule ? orNd(trip->schedule->departureTime) : QStringLiteral("N/D"));
    v.seat = orNd(ticket.seatNumber);
    // A price can arrive as the four letters null; that case is caught before price() would try to
    // read an amount from it.
    v.price = ticket.price == u"null" ? QStringLiteral("N/D") : price(ticket.price);
    return v;
}

// The ticket's QR code, which the boarding scan reads; nothing without a code.
NodeP qrCode(const TicketVoyage &ticket, double module, double grain = 0) {
    // A null node tells the caller to leave out the code together with the space around it.
    if (!ticket.codeBillet || ticket.codeBillet->isEmpty()) return nullptr;
    return barcode(Symbology::QrCode, *ticket.codeBillet, module, 0, grain);
}

// Seat and price in clear beside the ticket's QR code.
NodeP seatAndCode(const Values &v, const TicketVoyage &ticket) {
    Nodes clear{
        rich({{QStringLiteral("Siège : "), st(16)}, {v.seat, st(16, true)}}),
        vgap(5),
        rich({{QStringLiteral("Prix : "), st(16)}, {v.price, st(16, true)}}),
    };
    // An empty node holds the place, so the row has two children with or without a code.
    NodeP code = space(0, 0);
    // 3 pt modules: 8 printer dots at 203 dpi; the padding keeps text out of the quiet
    // zone a reader needs around it.
    if (NodeP qr = qrCode(ticket, 3)) code = padding(Insets::all(8), qr);
    return row({column(std::move(clear)), code}, MainAlign::SpaceBetween, CrossAlign::Center);
}

// Stacks the page in two parts: c, down to the meeting time, which a duplicate's mark may cover,
// and below, from the seat to the closing note, which stays outside it.
std::optional<QByteArray> a5Receipt(const Values &v, const TicketVoyage &ticket,
                                    const std::optional<QByteArray> &logo, int numero) {
    NodeP logoNode = space(0, 0);
    // Absent bytes and bytes that do not decode end the same way: the empty node stays and the
    // receipt is still printed.
    if (logo)
        if (auto img = PdfImage::fromBytes(*logo)) logoNode = image(*img, 90, 90);
    const bool dup = duplicata::marked(numero);
    Nodes company{text(v.company, st(12, true)), vgap(5), text(v.phone, st(10)),
                  text(v.address, st(10))};
    // Beside the logo, which is taller: the page keeps its length.
    if (dup) {
        company.push_back(vgap(5));
        company.push_back(text(duplicata::line(numero), st(10, true)));
    }

    Nodes c{
        row({logoNode, column(std::move(company))}, MainAlign::SpaceBetween),
        align(text(v.agencyName, st(16, true), TextAlign::Center), CrossAlign::Center),
        vgap(5),
        align(text(v.agencyCity, st(12), TextAlign::Center), CrossAlign::Center),
        rule(),
        row({text(QStringLiteral("Reçu de M. : "), st(16)), text(v.passenger(), st(12))},
            MainAlign::SpaceBetween),
        vgap(5),
        row({rich({{QStringLiteral("Départ : "), st(16)}, {v.from, st(12)}}),
             rich({{QStringLiteral("Destination : "), st(16)}, {v.to, st(12)}})},
            MainAlign::SpaceBetween),
        vgap(5),
        row({text(QStringLiteral("Rendez - vous : "), st(16)), text(v.meeting, st(12))},
            MainAlign::SpaceBetween),
        vgap(5),
    };
    // The mark runs over the lines above the QR code, which a scanner must read clear of it.
    if (dup) c = Nodes{duplicata::across(column(std::move(c), CrossAlign::Stretch))};
    const Nodes below{
        seatAndCode(v, ticket),
        rule(),
        align(text(QStringLiteral("SOYEZ PONCTUEL SVP !!!"), st(12, true), TextAlign::Center),
              CrossAlign::Center),
        vgap(5),
        align(text(QStringLiteral("NB : ") + v.note, st(12), TextAlign::Center),
              CrossAlign::Center),
    };
    // Has to come after the wrapping above: joined earlier, the QR code would lie under the mark.
    c.insert(c.end(), below.begin(), below.end());
    const PageFormat a5 = PageFormat::a5().landscape();
    return renderPage(a5, padding(Insets::all(12), column(std::move(c))));
}

// The A5 receipt's texts in one column, in the order it prints them, the seat and the
// price above the QR code.
std::optional<QByteArray> rollReceipt(const Values &v, const TicketVoyage &ticket,
                                      const std::optional<QByteArray> &logo, ReceiptFormat format,
                                      int numero) {
    using roll::centred;
    using roll::field;
    using roll::kBody;
    using roll::kSmall;
    using roll::kTitle;
    using roll::style;
    const roll::Paper paper = roll::paper(format);
    const bool dup = duplicata::marked(numero);
    Nodes c;
    // On the roll a duplicate is announced by a banner of its own at the top, not by a mark across
    // the texts, so the column needs no splitting around the QR code.
    if (dup) c.push_back(duplicata::banner(paper));
    // The gap is added with the logo, so a strip without one starts straight at the company name,
    // or at the banner.
    if (NodeP l = roll::logo(logo, paper)) {
        c.push_back(l);
        c.push_back(vgap(4));
    }
    c.push_back(centred(v.company, style(kTitle, true)));
    c.push_back(vgap(2));
    c.push_back(centred(roll::unbroken(v.phone), style(kSmall)));
    c.push_back(centred(v.address, style(kSmall)));
    c.push_back(vgap(5));
    c.push_back(centred(v.agencyName, style(11, true)));
    if (!v.agencyCity.isEmpty()) c.push_back(centred(v.agencyCity, style(kBody)));
    if (dup) {
        c.push_back(vgap(3));
        c.push_back(centred(duplicata::line(numero), style(kBody, true)));
    }
    // The qualification matters: plain rule() would be the line a5Receipt draws, not the roll's.
    c.push_back(roll::rule());
    // Joined here rather than by passenger(), because only the telephone is made unbreakable; the
    // name may still wrap on a narrow column.
    c.push_back(field(QStringLiteral("Reçu de M. : "),
                      v.passengerName + QStringLiteral(" - ") + roll::unbroken(v.passengerPhone)));
    c.push_back(vgap(3));
    c.push_back(field(QStringLiteral("Départ : "), v.from));
    c.push_back(field(QStringLiteral("Destination : "), v.to));
    c.push_back(vgap(3));
    c.push_back(field(QStringLiteral("Rendez - vous : "), v.meeting));
    c.push_back(vgap(5));
    c.push_back(rich({{QStringLiteral("Siège : "), style(kTitle)}, {v.seat, style(kTitle, true)}},
                     TextAlign::Center));
    c.push_back(rich({{QStringLiteral("Prix : "), style(kTitle)}, {v.price, style(kTitle, true)}},
                     TextAlign::Center));
    if (NodeP qr = qrCode(ticket, paper.qrModule, roll::kDot)) {
        // Four modules of quiet zone above and below; the sides are blank anyway.
        c.push_back(vgap(4 * paper.qrModule));
        c.push_back(align(qr, CrossAlign::Center));
        c.push_back(vgap(4 * paper.qrModule));
    }
    c.push_back(roll::rule());
    c.push_back(centred(QStringLiteral("SOYEZ PONCTUEL SVP !!!"), style(10, true)));
    c.push_back(vgap(3));
    c.push_back(centred(QStringLiteral("NB : ") + roll::keepNumbers(v.note), style(kBody)));
    return roll::render(paper, std::move(c));
}

} // namespace

std::optional<QByteArray> buildTicketPdf(const TicketVoyage &ticket,
                                         const std::optional<User> &user,
                                         const std::optional<QByteArray> &logo,
                                         ReceiptFormat format, int numero) {
    // Each test looks inside what the one before it found, so their order matters; the next line
    // dereferences all three without testing again.
    if (!user || !user->agence || !user->agence->societe) return std::nullopt;
    const Values v = valuesOf(ticket, *user->agence, *user->agence->societe);
    // Any format other than A5 goes to the roll, so a value added to ReceiptFormat would be
    // printed there without a change here.
    if (format != ReceiptFormat::A5) return rollReceipt(v, ticket, logo, format, numero);
    return a5Receipt(v, ticket, logo, numero);
}
