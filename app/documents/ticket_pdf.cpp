#include "documents/ticket_pdf.h"

#include "platform/formats.h"
#include "platform/pdf/doc_text.h"
#include "platform/pdf/pdf_barcode.h"
#include "platform/pdf/pdf_document.h"

using namespace pdf;

namespace {

TextStyle st(double size, bool bold = false) {
    return TextStyle{size, bold, kBlack, 0};
}

QString orNd(const std::optional<QString> &v) {
    return v ? *v : QStringLiteral("N/D");
}

QString stopCity(const std::optional<RouteStop> &stop) {
    return stop && stop->ville && stop->ville->name ? *stop->ville->name : QStringLiteral("N/D");
}

// "7 000 FCFA", with a no-break space the documents' font has (the locale's narrow one
// is not in it).
QString price(const QString &text) {
    QString shown = formats::fcfa(doc::readAmount(text));
    shown.replace(QChar(0x202F), QChar(0x00A0));
    return shown;
}

// Seat and price in clear beside the ticket's QR code, which the boarding scan reads.
NodeP seatAndCode(const TicketVoyage &ticket) {
    Nodes clear{
        rich({{QStringLiteral("Siège : "), st(16)}, {orNd(ticket.seatNumber), st(16, true)}}),
        vgap(5),
        rich({{QStringLiteral("Prix : "), st(16)},
              {ticket.price == u"null" ? QStringLiteral("N/D") : price(ticket.price), st(16, true)}}),
    };
    NodeP code = space(0, 0);
    if (ticket.codeBillet && !ticket.codeBillet->isEmpty())
        // 3 pt modules: 8 printer dots at 203 dpi; the padding keeps text out of the
        // quiet zone a reader needs around it.
        if (NodeP qr = barcode(Symbology::QrCode, *ticket.codeBillet, 3)) code = padding(Insets::all(8), qr);
    return row({column(std::move(clear)), code}, MainAlign::SpaceBetween, CrossAlign::Center);
}

} // namespace

std::optional<QByteArray> buildTicketPdf(const TicketVoyage &ticket,
                                         const std::optional<User> &user,
                                         const std::optional<QByteArray> &logo) {
    if (!user || !user->agence || !user->agence->societe) return std::nullopt;
    const Agence &agence = *user->agence;
    const Societe &societe = *agence.societe;

    const QString company = societe.name.value_or(QStringLiteral("Nom de Société"));
    const QString phone = agence.telephone.value_or(QStringLiteral("+xxx xx xx xx xx ..."));
    const QString address = societe.address.value_or(QStringLiteral("Ville, Pays"));
    const QString note =
        societe.noteVoyageur.value_or(QStringLiteral("Tout ticket vendu n'est plus remboursable."));
    const QString agencyName = agence.name.value_or(QStringLiteral("Société inconnue"));
    const QString agencyCity = agence.citie && agence.citie->name ? *agence.citie->name : QString();

    const std::optional<Clients> &customer = ticket.customer;
    const QString passenger = (customer ? orNd(customer->name) : QStringLiteral("N/D")) +
                              QStringLiteral(" - ") +
                              (customer ? orNd(customer->phoneNumber) : QStringLiteral("N/D"));
    const std::optional<Trip> &trip = ticket.trip;
    const QString meeting =
        (trip ? orNd(trip->departureDate) : QStringLiteral("N/D")) + QStringLiteral(" - ") +
        (trip && trip->schedule ? orNd(trip->schedule->departureTime) : QStringLiteral("N/D"));

    NodeP logoNode = space(0, 0);
    if (logo)
        if (auto img = PdfImage::fromBytes(*logo)) logoNode = image(*img, 90, 90);

    Nodes c{
        row({logoNode, column({text(company, st(12, true)), vgap(5), text(phone, st(10)),
                               text(address, st(10))})},
            MainAlign::SpaceBetween),
        align(text(agencyName, st(16, true), TextAlign::Center), CrossAlign::Center),
        vgap(5),
        align(text(agencyCity, st(12), TextAlign::Center), CrossAlign::Center),
        rule(),
        row({text(QStringLiteral("Reçu de M. : "), st(16)), text(passenger, st(12))},
            MainAlign::SpaceBetween),
        vgap(5),
        row({rich({{QStringLiteral("Départ : "), st(16)}, {stopCity(ticket.fromStop), st(12)}}),
             rich({{QStringLiteral("Destination : "), st(16)}, {stopCity(ticket.toStop), st(12)}})},
            MainAlign::SpaceBetween),
        vgap(5),
        row({text(QStringLiteral("Rendez - vous : "), st(16)), text(meeting, st(12))},
            MainAlign::SpaceBetween),
        vgap(5),
        seatAndCode(ticket),
        rule(),
        align(text(QStringLiteral("SOYEZ PONCTUEL SVP !!!"), st(12, true), TextAlign::Center),
              CrossAlign::Center),
        vgap(5),
        align(text(QStringLiteral("NB : ") + note, st(12), TextAlign::Center), CrossAlign::Center),
    };
    const PageFormat a5 = PageFormat::a5().landscape();
    return renderPage(a5, padding(Insets::all(12), column(std::move(c))));
}
