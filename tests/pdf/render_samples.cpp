// Writes sample documents to a folder, to look at them rendered.
#include "documents/fiche_liaison_pdf.h"
#include "documents/passenger_list_pdf.h"
#include "documents/pdf_impression.h"
#include "documents/pdf_numerique.h"
#include "documents/ticket_pdf.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>

#include <QDir>
#include <QFile>
#include <QGuiApplication>

#include <simdjson.h>

namespace {
template <class T> T read(const char *js) {
    static simdjson::dom::parser parser;
    return T::fromJson(json::asObject(parser.parse(std::string_view(js))));
}
void write(const QString &dir, const QString &name, const std::optional<QByteArray> &bytes) {
    QFile f(dir + QLatin1Char('/') + name);
    if (bytes && f.open(QIODevice::WriteOnly)) f.write(*bytes);
}
} // namespace

int main(int argc, char **argv) {
    QGuiApplication app(argc, argv);
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QDir().mkpath(dir);
    const User user = read<User>(R"({"id":1,"name":"Awa Koné","telephone":"+225 07 11 22 33 44",
      "job_title":"Chef d'agence","agence":{"id":3,"name":"Agence Adjamé","city":"Abidjan",
      "address":"Adjamé, Abidjan","telephone":"+225 27 20 30 40 50","citie":{"id":1,"name":"Abidjan"},
      "societe":{"id":2,"name":"UTB Transport","description":"Transport de colis et voyageurs",
      "address":"Plateau, Abidjan","note_colis":"Les colis non retirés après 30 jours ne sont plus sous notre responsabilité.",
      "note_voyageur":"Présentez-vous 30 minutes avant le départ."}}})");
    const Colis colis = read<Colis>(R"({"id":9,"reference":"COL-2025-0042","nature":"Carton",
      "contenu":"Vêtements et chaussures","nombre":3,"valeur":25000,"tarif":2000,"statut":"partially_sent",
      "created_at":"2025-03-05T14:30:00.000000Z",
      "expediteur":{"name":"Kɔfi Mensah","telephone":"+225 01 02 03 04"},
      "destinataire":{"name":"Aïcha Traoré","telephone":"+223 76 00 00 00"},
      "agence_depart":{"name":"Agence Adjamé","city":"Abidjan"},
      "agence_destination":{"name":"Agence Bamako","telephone":"+223 20 20 20 20"}})");
    write(dir, QStringLiteral("print.pdf"), buildPrintPdf(colis, user, std::nullopt));
    write(dir, QStringLiteral("print_nouser.pdf"),
          buildPrintPdf(colis, std::nullopt, std::nullopt));
    QImage logoImg(120, 80, QImage::Format_ARGB32);
    logoImg.fill(Qt::transparent);
    {
        QPainter p(&logoImg);
        p.setBrush(QColor(0xE8, 0x77, 0x22));
        p.drawEllipse(10, 5, 100, 70);
    }
    QByteArray logo;
    QBuffer lb(&logo);
    lb.open(QIODevice::WriteOnly);
    logoImg.save(&lb, "PNG");
    write(dir, QStringLiteral("print_logo.pdf"), buildPrintPdf(colis, user, logo));
    write(dir, QStringLiteral("share.pdf"), buildSharePdf(colis, user, logo));
    // Right after registration, with the pickup code.
    write(dir, QStringLiteral("print_code.pdf"), buildPrintPdf(colis, user, logo, QStringLiteral("482913")));
    write(dir, QStringLiteral("share_code.pdf"), buildSharePdf(colis, user, logo, QStringLiteral("482913")));
    write(dir, QStringLiteral("share_nouser.pdf"),
          buildSharePdf(colis, std::nullopt, std::nullopt));

    const Trip trip = read<Trip>(R"({"id":7,"driver":"Moussa Diallo","departure_date":"05/03/2025",
      "bus":{"registration_no":"AB-1234-CI","model":"Yutong ZK6122"},
      "route":{"name":"Abidjan - Bamako"},"schedule":{"departure_time":"07:30"}})");
    const TicketVoyage ticket = read<TicketVoyage>(
        R"({"id":42,"seat_number":"07","price":7000.0,"code_billet":"OVRA-T-42-QLAE6Q8N6TR9","customer":{"name":"Ama Kɔnan","telephone":"+225 05 44 33 22"},
      "trip":{"id":7,"departure_date":"05/03/2025","schedule":{"departure_time":"07:30"}},
      "from_stop":{"ville":{"name":"Abidjan"}},"to_stop":{"ville":{"name":"Bouaké"}}})");
    write(dir, QStringLiteral("ticket.pdf"), buildTicketPdf(ticket, user, logo));
    write(dir, QStringLiteral("ticket_nologo.pdf"), buildTicketPdf(ticket, user, std::nullopt));
    // The printed receipts on thermal rolls.
    for (const ReceiptFormat f : {ReceiptFormat::Roll80, ReceiptFormat::Roll58}) {
        const QString mm = receiptFormatKey(f) + QStringLiteral("mm");
        write(dir, QStringLiteral("print_%1.pdf").arg(mm), buildPrintPdf(colis, user, logo, QStringLiteral("482913"), f));
        write(dir, QStringLiteral("print_nouser_%1.pdf").arg(mm), buildPrintPdf(colis, std::nullopt, std::nullopt, std::nullopt, f));
        write(dir, QStringLiteral("ticket_%1.pdf").arg(mm), buildTicketPdf(ticket, user, logo, f));
    }

    QList<TicketVoyage> tickets;
    for (int i = 0; i < 45; ++i)
        tickets.push_back(ticket);
    write(dir, QStringLiteral("passengers_a4.pdf"),
          generatePassengerListPdf(trip, tickets, pdf::PageFormat::a4()));
    write(dir, QStringLiteral("passengers_letter_land.pdf"),
          generatePassengerListPdf(trip, tickets, pdf::PageFormat::letter().landscape()));

    FicheLiaisonInput in;
    in.trip = trip;
    in.driverName = QStringLiteral("Moussa Diallo");
    for (int i = 0; i < 40; ++i) {
        Colis c = colis;
        c.reference = QStringLiteral("COL-%1").arg(i, 4, 10, QLatin1Char('0'));
        ColisDepartPartiel d;
        d.tripId = 7;
        d.quantiteEnvoyee = 2;
        c.envoies = {d};
        in.colis.push_back(c);
    }
    write(dir, QStringLiteral("fiche.pdf"), generateFicheLiaisonPdf(in));
    return 0;
}
