// Writes sample documents to a folder, to look at them rendered.
#include "documents/closing_report_pdf.h"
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
// Each T has its own static parser, and that parser owns the parsed tree. The next read of the
// same T overwrites the tree, so the object is built before this returns.
template <class T> T read(const char *js) {
    static simdjson::dom::parser parser;
    return T::fromJson(json::asObject(parser.parse(std::string_view(js))));
}
// A builder that returned nothing leaves no file behind, and an older file of that name stays as
// it was. Opening for writing empties an existing file first.
void write(const QString &dir, const QString &name, const std::optional<QByteArray> &bytes) {
    QFile f(dir + QLatin1Char('/') + name);
    if (bytes && f.open(QIODevice::WriteOnly)) f.write(*bytes);
}
} // namespace

int main(int argc, char **argv) {
    // Comes before argv is read for the folder: Qt takes the options it knows out of argc and
    // argv. With "-platform offscreen out", argv[1] is "out" once this line has run.
    QGuiApplication app(argc, argv);
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    // QFile creates files but not folders, so the path must exist before the first write. An
    // existing folder is fine.
    QDir().mkpath(dir);
    const User user = read<User>(R"({"id":1,"name":"Awa Koné","telephone":"+225 07 11 22 33 44",
      "job_title":"Chef d'agence","agence":{"id":3,"name":"Agence Adjamé","city":"Abidjan",
      "address":"Adjamé, Abidjan","telephone":"+225 27 20 30 40 50","citie":{"id":1,"name":"Abidjan"},
      "societe":{"id":2,"name":"UTB Transport","description":"Transport de colis et voyageurs",
      "address":"Plateau, Abidjan","note_colis":"Les colis non retirés après 30 jours ne sont plus sous notre responsabilité.",
      "note_voyageur":"Présentez-vous 30 minutes avant le départ."}}})");
    // Three pieces, partly sent. The sender's name has an open o, which WinAnsi lacks, so wherever
    // it is printed it needs the Unicode font.
    const Colis colis = read<Colis>(R"({"id":9,"reference":"COL-2025-0042","nature":"Carton",
      "contenu":"Vêtements et chaussures","nombre":3,"valeur":25000,"tarif":2000,"statut":"partially_sent",
      "created_at":"2025-03-05T14:30:00.000000Z",
      "expediteur":{"name":"Kɔfi Mensah","telephone":"+225 01 02 03 04"},
      "destinataire":{"name":"Aïcha Traoré","telephone":"+223 76 00 00 00"},
      "agence_depart":{"name":"Agence Adjamé","city":"Abidjan"},
      "agence_destination":{"name":"Agence Bamako","telephone":"+223 20 20 20 20"}})");
    // The last argument is the logo, absent here.
    write(dir, QStringLiteral("print.pdf"), buildPrintPdf(colis, user, std::nullopt));
    write(dir, QStringLiteral("print_nouser.pdf"),
          buildPrintPdf(colis, std::nullopt, std::nullopt));
    QImage logoImg(120, 80, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels. Filling it with transparent leaves the corners around
    // the ellipse see-through in the PNG.
    logoImg.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image is saved below.
        QPainter p(&logoImg);
        p.setBrush(QColor(0xE8, 0x77, 0x22));
        p.drawEllipse(10, 5, 100, 70);
    }
    QByteArray logo;
    QBuffer lb(&logo);
    // The buffer writes straight into logo. It must be open before save(), and the format is named
    // there because a buffer has no file suffix to tell it from.
    lb.open(QIODevice::WriteOnly);
    logoImg.save(&lb, "PNG");
    write(dir, QStringLiteral("print_logo.pdf"), buildPrintPdf(colis, user, logo));
    write(dir, QStringLiteral("share.pdf"), buildSharePdf(colis, user, logo));
    // Right after registration, with the pickup code.
    write(dir, QStringLiteral("print_code.pdf"), buildPrintPdf(colis, user, logo, QStringLiteral("482913")));
    // The pickup code follows the logo as an optional argument; the share.pdf call above leaves it
    // out.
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
        // The key becomes part of the file names, so the second roll's samples do not overwrite
        // the first's.
        const QString mm = receiptFormatKey(f) + QStringLiteral("mm");
        write(dir, QStringLiteral("print_%1.pdf").arg(mm), buildPrintPdf(colis, user, logo, QStringLiteral("482913"), f));
        // The code is passed as an explicit nullopt because the format comes after it in the
        // argument list.
        write(dir, QStringLiteral("print_nouser_%1.pdf").arg(mm), buildPrintPdf(colis, std::nullopt, std::nullopt, std::nullopt, f));
        write(dir, QStringLiteral("ticket_%1.pdf").arg(mm), buildTicketPdf(ticket, user, logo, f));
    }

    QList<TicketVoyage> tickets;
    // One ticket repeated, so the 45 entries are alike, seat 07 included; what varies between the
    // two lists below is the paper.
    for (int i = 0; i < 45; ++i)
        tickets.push_back(ticket);
    write(dir, QStringLiteral("passengers_a4.pdf"),
          generatePassengerListPdf(trip, tickets, pdf::PageFormat::a4()));
    write(dir, QStringLiteral("passengers_letter_land.pdf"),
          generatePassengerListPdf(trip, tickets, pdf::PageFormat::letter().landscape()));

    FicheLiaisonInput in;
    in.trip = trip;
    in.driverName = QStringLiteral("Moussa Diallo");
    // Forty parcels that differ by their reference alone.
    for (int i = 0; i < 40; ++i) {
        Colis c = colis;
        // The number is padded to four digits: i = 7 gives COL-0007, and the last is COL-0039.
        c.reference = QStringLiteral("COL-%1").arg(i, 4, 10, QLatin1Char('0'));
        ColisDepartPartiel d;
        // The same id as the trip set on the input above, which ties this departure to the sheet's
        // trip.
        d.tripId = 7;
        d.quantiteEnvoyee = 2;
        // Each parcel gets a single departure of 2 pieces out of its 3, so one piece has not left.
        c.envoies = {d};
        in.colis.push_back(c);
    }
    write(dir, QStringLiteral("fiche.pdf"), generateFicheLiaisonPdf(in));

    // Reprints: the third print or share of each receipt.
    write(dir, QStringLiteral("print_dup.pdf"),
          buildPrintPdf(colis, user, logo, QStringLiteral("482913"), ReceiptFormat::A5, 3));
    // The nullopt holds the place of the pickup code, so that 3 lands on the print count.
    write(dir, QStringLiteral("share_dup.pdf"), buildSharePdf(colis, user, logo, std::nullopt, 3));
    write(dir, QStringLiteral("ticket_dup.pdf"),
          buildTicketPdf(ticket, user, logo, ReceiptFormat::A5, 3));
    // The duplicates again on both rolls, with the count after the format.
    for (const ReceiptFormat f : {ReceiptFormat::Roll80, ReceiptFormat::Roll58}) {
        const QString mm = receiptFormatKey(f) + QStringLiteral("mm");
        write(dir, QStringLiteral("print_dup_%1.pdf").arg(mm),
              buildPrintPdf(colis, user, logo, std::nullopt, f, 3));
        write(dir, QStringLiteral("ticket_dup_%1.pdf").arg(mm),
              buildTicketPdf(ticket, user, logo, f, 3));
    }

    // A till closed by the manager, and the agency's tills of the day.
    static simdjson::dom::parser tillParser;
    // The figures agree with each other, so keep them in step when changing one. Cash 52000 and
    // mobile money 15000.5 make 67000.5, as do parcels 40000 and travel 27000.5. Expected is the
    // opening float plus cash, 10000 + 52000 = 62000, without mobile money. Counted 61500 less
    // 62000 gives the gap of -500.
    const char *closed = R"({"id":7,"numero":3,"statut":"fermee",
      "agence":{"id":3,"name":"Agence Adjamé"},"user":{"id":4,"name":"Kɔfi Mensah","username":"kmensah"},
      "ouverte_le":"2026-12-16T08:01:00","fermee_le":"2026-12-16T18:42:00","fond":10000,"operations":12,
      "totaux":{"especes":52000,"mobile_money":15000.5,"colis":40000,"voyage":27000.5,"total":67000.5},
      "attendu":62000,"compte":61500,"ecart":-500,
      "fermee_par":{"id":1,"name":"Awa Koné","username":"akone"},"fermee_par_gerant":true})";
    // value() throws when the text does not parse, and the dereference needs caisseFromJson to
    // have accepted the object. The result is a copy source for the tills below.
    const Caisse till = *caisseFromJson(tillParser.parse(std::string_view(closed)).value());
    write(dir, QStringLiteral("closing.pdf"), buildClosingReportPdf(till, user, logo));
    CaissesDuJour day;
    // Sixty copies of the closed till, with their own ids and cashier names.
    for (int i = 0; i < 60; ++i) {
        Caisse c = till;
        c.id = i + 1;
        c.userName = QStringLiteral("Caissier %1").arg(i + 1);
        // True for i = 6, 13, 20 and so on up to 55, which makes 8 open tills among the 60. An
        // open till has no number, count or gap, so these are cleared from the copy.
        if (i % 7 == 6) {
            c.statut = QStringLiteral("ouverte");
            c.numero.reset();
            c.compte.reset();
            c.ecart.reset();
        } else {
            c.numero = i + 1;
            // Cycles through a shortage, an exact count and a surplus: i = 0, 1, 2 give -50000, 0,
            // 50000.
            c.ecart = (i % 3 - 1) * 50000;
        }
        day.caisses.push_back(c);
        // The day's totals are summed from the tills themselves, open ones included, so they match
        // the rows. The grand total adds up 60 times 67000.5, which is 4020030.
        day.totaux.especes += c.totaux.especes;
        day.totaux.mobileMoney += c.totaux.mobileMoney;
        day.totaux.colis += c.totaux.colis;
        day.totaux.voyage += c.totaux.voyage;
        day.totaux.total += c.totaux.total;
    }
    write(dir, QStringLiteral("tills_day.pdf"),
          buildTillsOfDayPdf(day, QDate(2026, 12, 16), user, logo));
    CaissesDuJour few;
    // Takes indexes 4, 5 and 6: a till with no gap, one with a surplus of 50000 and an open one.
    // The three kinds of row thus fit on a short roll.
    few.caisses = day.caisses.mid(4, 3);
    for (const Caisse &c : few.caisses) {
        // Summed afresh, since the day's totals cover 60 tills and these rows are three. The grand
        // total here is 201001.5.
        few.totaux.especes += c.totaux.especes;
        few.totaux.mobileMoney += c.totaux.mobileMoney;
        few.totaux.colis += c.totaux.colis;
        few.totaux.voyage += c.totaux.voyage;
        few.totaux.total += c.totaux.total;
    }
    // The single till and the short list on both rolls; the 60-till list above is written without
    // a roll format.
    for (const ReceiptFormat f : {ReceiptFormat::Roll80, ReceiptFormat::Roll58}) {
        const QString mm = receiptFormatKey(f) + QStringLiteral("mm");
        write(dir, QStringLiteral("closing_%1.pdf").arg(mm),
              buildClosingReportPdf(till, user, logo, f));
        write(dir, QStringLiteral("tills_day_%1.pdf").arg(mm),
              buildTillsOfDayPdf(few, QDate(2026, 12, 16), user, logo, f));
    }
    return 0;
}
