// The printed receipts on thermal rolls (80 mm and 58 mm): read back from their PDF bytes
// as pdftotext sees them and as a scanner reads their code at 203 dpi.
#include "fixtures.h"
#include "pdf_probe.h"

#include "documents/pdf_impression.h"
#include "documents/ticket_pdf.h"

#include "scan_probe.h"

#include <QtTest>

#include <algorithm>

#ifndef Q_MOC_RUN
namespace {

// PDF points per millimetre, at 72 points and 25.4 mm to the inch (about 2.835). Page sizes and
// word boxes are read in points while the rows give millimetres, so each paper measure passes
// through this factor: 80 mm is about 226.77 points, 58 mm about 164.41.
constexpr double kMm = 72.0 / 25.4;

// Travels through the test's data columns as an int and is cast back in the test. It picks the
// builder and the sample in build(), and the kind of code the scan looks for.
enum class Kind { Parcel, Ticket };

// Long values everywhere a clerk may type them: they must wrap within the column. The
// reference has the server's shape (10 characters).
const char *kLongColis =
    R"({"id":9,"reference":"K7XQ2M9RB4","nature":"Électroménager fragile",
      "contenu":"Réfrigérateur, ventilateur, fer à repasser, bouilloire électrique et deux cartons de vaisselle",
      "nombre":12,"valeur":1250000.5,"tarif":37500,"created_at":"2025-12-24T23:59:00.000000Z",
      "expediteur":{"name":"Marie-Christine Ouédraogo-Kaboré épouse Yaméogo","telephone":"+226 70 12 34 56 78 90"},
      "destinataire":{"name":"Jean-Baptiste N'Guessan Kouassi Yao","telephone":"+225 07 98 76 54 32"},
      "agence_destination":{"id":5,"name":"Agence Gare Routière de Yamoussoukro-Nord","telephone":"+225 30 64 00 00 00"}})";
// Bare JSON members with no braces around them, because build() hands them to fx::userJson instead
// of parsing them directly.
const char *kLongSociete =
    R"("name":"Société Ivoirienne de Transport Express et de Messagerie","description":"Colis, courrier et voyageurs dans toute la sous-région ouest-africaine",
       "address":"Boulevard de la République, immeuble Alpha 2000, Plateau, Abidjan",
       "note_colis":"Tout colis non retiré dans les trente jours suivant son arrivée est facturé au titre du magasinage ; les envois de valeur doivent être déclarés à l'enregistrement.",
       "note_voyageur":"Présentez-vous à la gare une heure avant le départ, muni de votre pièce d'identité ; aucun remboursement après l'heure.")";
// The seat is a string so that "07" keeps its zero, and the price of 7000.0 is expected on paper
// as "7 000 FCFA".
const char *kTicket =
    R"({"id":5,"seat_number":"07","price":7000.0,"code_billet":"OVRA-T-5-QLAE6Q8N6TR9",
        "customer":{"name":"Ama Kouamé","telephone":"0700"},
        "from_stop":{"ville":{"name":"Abidjan"}},"to_stop":{"ville":{"name":"Bouaké"}},
        "trip":{"id":7,"departure_date":"05/03/2025","schedule":{"departure_time":"07:30"}}})";
// The id is beyond 32 bits and comes back inside the code, which makes a QR payload of 32
// characters against 21 in the usual ticket.
const char *kLongTicket =
    R"({"id":123456789012,"seat_number":"54","price":18500.0,"code_billet":"OVRA-T-123456789012-HJKLMNPQRSTU",
        "customer":{"name":"Marie-Christine Ouédraogo-Kaboré épouse Yaméogo","telephone":"+226 70 12 34 56 78"},
        "from_stop":{"ville":{"name":"Abidjan"}},"to_stop":{"ville":{"name":"Ouagadougou Gare Routière Internationale"}},
        "trip":{"id":7,"departure_date":"31/12/2025","schedule":{"departure_time":"22:45"}}})";

// One receipt built twice from the same values. Either PDF may be empty when its builder returns
// nothing, so both are checked before they are read.
struct Built {
    std::optional<QByteArray> a5, roll;
    QString code; // what the printed code holds
};

// The calls without a format give the A5 reference and those with one give the roll. User, logo
// and values are shared, so a difference between the two PDFs comes from the format alone.
Built build(Kind kind, bool longValues, ReceiptFormat format) {
    const User user = longValues ? fx::read<User>(fx::userJson(kLongSociete)) : fx::user();
    const QByteArray logo = fx::pngLogo(120, 40);
    if (kind == Kind::Parcel) {
        const Colis colis = longValues ? fx::read<Colis>(kLongColis) : fx::colis();
        const QString pickup = QStringLiteral("482913");
        return {buildPrintPdf(colis, user, logo, pickup), buildPrintPdf(colis, user, logo, pickup, format),
                colis.reference.value_or(QString())};
    }
    const TicketVoyage t = fx::read<TicketVoyage>(longValues ? kLongTicket : kTicket);
    return {buildTicketPdf(t, user, logo), buildTicketPdf(t, user, logo, format), t.codeBillet.value_or(QString())};
}

// Words as a reader gets them, no-break spaces read as blanks.
QStringList wordsOf(const PdfProbe &p) {
    // Splitting after the no-break spaces are replaced makes the count independent of how the page
    // groups its words: "7 000" counts as "7" and "000" whichever blank it holds. Sorting then
    // lets two layouts with different reading orders compare equal.
    QStringList out;
    for (const PdfWord &w : p.words()) {
        QString t = w.text;
        t.replace(QChar(0x00A0), QLatin1Char(' '));
        out += t.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// What `a` holds more of than `b`, for the failure message.
QStringList surplus(QStringList a, const QStringList &b) {
    // Takes out one occurrence per word, so repeats count: {a, a, b} less {a} leaves {a, b}. The
    // list is a copy, and the caller's stays whole.
    for (const QString &w : b) a.removeOne(w);
    return a;
}

// The first of `needles` not found after the ones before it, and what follows there.
QString firstMissing(const QString &haystack, const QStringList &needles) {
    // The search resumes after the end of each match, so a text listed twice, such as the company
    // name on both sides of the cut line, needs two occurrences on the page. An empty result means
    // that all were found.
    qsizetype at = 0;
    for (const QString &n : needles) {
        const qsizetype i = haystack.indexOf(n, at);
        // Both values go into a single arg() call, so a percent sign in the receipt's own text is
        // not taken for a placeholder.
        if (i < 0) return QStringLiteral("\"%1\" missing after: %2").arg(n, haystack.mid(at, 300));
        at = i + n.size();
    }
    return {};
}

// Line breaks become single blanks too, so an expected phrase matches wherever the column wrapped
// it. A break inside a word would leave a blank there and the phrase would not match.
QString flat(QString s) {
    s.replace(QChar(0x00A0), QLatin1Char(' '));
    return s.simplified();
}

} // namespace
#endif

class TestRollReceipts : public QObject {
    Q_OBJECT
private slots:
    // Qt Test pairs this with rollReceipts() by the _data suffix; renaming one without the other
    // would leave the test without its rows.
    void rollReceipts_data();
    void rollReceipts();
};

void TestRollReceipts::rollReceipts_data() {
    // The columns are filled by position: each row must stream its values in this order and with
    // these types, and QFETCH reads them back by the same names.
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("longValues");
    QTest::addColumn<int>("format");
    QTest::addColumn<double>("paperMm");
    QTest::addColumn<double>("marginMm");
    QTest::addColumn<int>("lineChars"); // about what a line holds
    QTest::addColumn<QStringList>("order"); // texts that must come in this order

    // Parcel amounts keep their decimal and take no thousands separator (2000.0), unlike the
    // ticket's price. The texts after the cut line belong to the second part and repeat some of
    // the first, so their place in the list matters.
    const QStringList parcel{
        QStringLiteral("UTB Transport"), QStringLiteral("Colis et voyageurs"), QStringLiteral("Adjamé, Abidjan"),
        QStringLiteral("COLIS N° : COL-0042"), QStringLiteral("Date : 05/03/2025 14:30"),
        QStringLiteral("Code de retrait : 482913"), QStringLiteral("COL-0042"), QStringLiteral("Expéditeur"),
        QStringLiteral("Kofi Mensah · 0102030405"), QStringLiteral("Destinataire"),
        QStringLiteral("Aicha Traore · 0706050403"), QStringLiteral("Abidjan ==> Agence Bouaké"),
        QStringLiteral("Nbr 3"), QStringLiteral("Nature / Contenu"), QStringLiteral("Carton - Habits"),
        QStringLiteral("## AVIS À LA CLIENTÈLE"), QStringLiteral("Colis gardés 30 jours."),
        QStringLiteral("LIGNE DE DÉCOUPE"), QStringLiteral("UTB Transport"), QStringLiteral("Colis N° : COL-0042"),
        QStringLiteral("EXPÉDITEUR : Kofi Mensah | 0102030405"),
        QStringLiteral("DESTINATAIRE : Aicha Traore | 0706050403"),
        QStringLiteral("Contact Agence Bouaké : +225 31 00 00 00"), QStringLiteral("Nbr : 3 · Carton - Habits"),
        QStringLiteral("Valeur : 25000.0 FCFA · Tarif : 2000.0 FCFA"), QStringLiteral("Chef d'agence :"),
        QStringLiteral("Date : 05/03/2025 14:30"), QStringLiteral("## AVIS À LA CLIENTÈLE"),
        QStringLiteral("Colis gardés 30 jours.")};
    // Long values wrap over lines, each one whole.
    const QStringList parcelLong{
        QStringLiteral("Société Ivoirienne de Transport Express et de Messagerie"),
        QStringLiteral("Colis, courrier et voyageurs dans toute la sous-région ouest-africaine"),
        QStringLiteral("COLIS N° : K7XQ2M9RB4"), QStringLiteral("Date : 24/12/2025 23:59"),
        QStringLiteral("Code de retrait : 482913"), QStringLiteral("K7XQ2M9RB4"),
        QStringLiteral("Expéditeur"), QStringLiteral("Marie-Christine Ouédraogo-Kaboré épouse Yaméogo · +226 70 12 34 56 78 90"),
        QStringLiteral("Destinataire"), QStringLiteral("Jean-Baptiste N'Guessan Kouassi Yao · +225 07 98 76 54 32"),
        QStringLiteral("Départ ==> Agence Gare Routière de Yamoussoukro-Nord"), QStringLiteral("Nbr 12"),
        QStringLiteral("Électroménager fragile - Réfrigérateur, ventilateur, fer à repasser, bouilloire électrique "
                       "et deux cartons de vaisselle"),
        QStringLiteral("## AVIS À LA CLIENTÈLE"),
        QStringLiteral("Tout colis non retiré dans les trente jours suivant son arrivée est facturé au titre du "
                       "magasinage ; les envois de valeur doivent être déclarés à l'enregistrement."),
        QStringLiteral("LIGNE DE DÉCOUPE"), QStringLiteral("Colis N° : K7XQ2M9RB4"),
        QStringLiteral("EXPÉDITEUR : Marie-Christine Ouédraogo-Kaboré épouse Yaméogo | +226 70 12 34 56 78 90"),
        QStringLiteral("DESTINATAIRE : Jean-Baptiste N'Guessan Kouassi Yao | +225 07 98 76 54 32"),
        QStringLiteral("Contact Agence Gare Routière de Yamoussoukro-Nord : +225 30 64 00 00 00"),
        QStringLiteral("Valeur : 1250000.5 FCFA · Tarif : 37500.0 FCFA"), QStringLiteral("Date : 24/12/2025 23:59")};
    const QStringList ticket{
        QStringLiteral("UTB Transport"), QStringLiteral("+225 27 20 30 40 50"), QStringLiteral("Plateau, Abidjan"),
        QStringLiteral("Agence Adjamé"), QStringLiteral("Abidjan"), QStringLiteral("Reçu de M. : Ama Kouamé - 0700"),
        QStringLiteral("Départ : Abidjan"), QStringLiteral("Destination : Bouaké"),
        QStringLiteral("Rendez - vous : 05/03/2025 - 07:30"), QStringLiteral("Siège : 07"),
        QStringLiteral("Prix : 7 000 FCFA"), QStringLiteral("SOYEZ PONCTUEL SVP !!!"),
        QStringLiteral("NB : Soyez là 30 min avant.")};
    // Rows with long values skip the word-for-word comparison with A5, so this list and the
    // parcel's long one are what check their content.
    const QStringList ticketLong{
        QStringLiteral("Société Ivoirienne de Transport Express et de Messagerie"),
        QStringLiteral("Reçu de M. : Marie-Christine Ouédraogo-Kaboré épouse Yaméogo - +226 70 12 34 56 78"),
        QStringLiteral("Départ : Abidjan"), QStringLiteral("Destination : Ouagadougou Gare Routière Internationale"),
        QStringLiteral("Rendez - vous : 31/12/2025 - 22:45"), QStringLiteral("Siège : 54"),
        QStringLiteral("Prix : 18 500 FCFA"), QStringLiteral("SOYEZ PONCTUEL SVP !!!"),
        QStringLiteral("NB : Présentez-vous à la gare une heure avant le départ, muni de votre pièce d'identité ; "
                       "aucun remboursement après l'heure.")};

    // The margin is on each side, which leaves 72 mm of print on the 80 mm roll and 48 mm on the
    // 58 mm one.
    struct Paper {
        ReceiptFormat format;
        double mm, margin;
        int chars;
        const char *name;
    };
    // Two papers, two lengths and two kinds of receipt make eight rows, each with its own name,
    // such as "parcel 80mm long".
    for (const Paper &p :
         {Paper{ReceiptFormat::Roll80, 80, 4, 48, "80mm"}, Paper{ReceiptFormat::Roll58, 58, 5, 32, "58mm"}})
        for (const bool longValues : {false, true}) {
            const char *variant = longValues ? "long" : "usual";
            QTest::addRow("parcel %s %s", p.name, variant)
                << int(Kind::Parcel) << longValues << int(p.format) << p.mm << p.margin << p.chars
                << (longValues ? parcelLong : parcel);
            QTest::addRow("ticket %s %s", p.name, variant)
                << int(Kind::Ticket) << longValues << int(p.format) << p.mm << p.margin << p.chars
                << (longValues ? ticketLong : ticket);
        }
}

void TestRollReceipts::rollReceipts() {
    QFETCH(int, kind);
    QFETCH(bool, longValues);
    QFETCH(int, format);
    QFETCH(double, paperMm);
    QFETCH(double, marginMm);
    QFETCH(int, lineChars);
    QFETCH(QStringList, order);

    const Built b = build(Kind(kind), longValues, ReceiptFormat(format));
    // A failed check returns from the test, so the dereferences below are reached with both PDFs
    // present.
    QVERIFY(b.a5 && b.roll);
    PdfProbe roll(*b.roll);
    QVERIFY(roll.valid());
    QCOMPARE(roll.pageCount(), 1);
    // Compared in whole hundredths of a point, which absorbs floating-point noise: 80 mm must give
    // 22677 and 58 mm 16441.
    QCOMPARE(qRound(roll.pageSize().width() * 100), qRound(paperMm * kMm * 100));

    // Every word the A5 receipt prints, as many times, and no other. (Values this long
    // run off the A5 page itself: there the texts in order say it all.)
    PdfProbe a5(*b.a5);
    const QStringList rollWords = wordsOf(roll), a5Words = wordsOf(a5);
    if (!longValues)
        QVERIFY2(rollWords == a5Words, qPrintable(QStringLiteral("only on the roll: %1; only on A5: %2")
                                                  .arg(surplus(rollWords, a5Words).join(u'|'),
                                                       surplus(a5Words, rollWords).join(u'|'))));

    // The raw text keeps its line breaks for the line lengths measured further down; the flattened
    // copy serves the search in order.
    const QString raw = roll.text();
    const QString text = flat(raw);
    QVERIFY2(inOrder(text, order), qPrintable(firstMissing(text, order)));

    // Within the printed width, and the page ends where the content does.
    const double left = marginMm * kMm, right = roll.pageSize().width() - marginMm * kMm;
    // Boxes are measured downwards from the top of the page, so the largest bottom edge is that of
    // the lowest text.
    double bottom = 0;
    for (const PdfWord &w : roll.words()) {
        // Half a point of slack on each side. On the 80 mm roll the margin is 11.34 points, so a
        // word may lie between about 10.84 and 215.93.
        QVERIFY2(w.box.left() >= left - 0.5 && w.box.right() <= right + 0.5,
                 qPrintable(QStringLiteral("%1 at %2..%3").arg(w.text).arg(w.box.left()).arg(w.box.right())));
        bottom = std::max(bottom, w.box.bottom());
    }
    // At most about 12.5 points (3 mm and 4 points) may follow the last text, so the page height
    // has to follow the content: a fixed height would fail for short receipts.
    QVERIFY2(roll.pageSize().height() - bottom < 3 * kMm + 4,
             qPrintable(QStringLiteral("last text at %1 on a page %2 high").arg(bottom).arg(roll.pageSize().height())));

    // Long values fill their lines: the fullest holds about what a thermal printer's own
    // font does (the notices, smaller, a little more).
    if (longValues) {
        qsizetype fullest = 0;
        // Reads the raw text because flattening has already removed the line breaks. Trimming
        // keeps blanks at the ends from counting as content.
        for (const QString &line : raw.split(u'\n')) fullest = std::max(fullest, line.trimmed().size());
        // For 48 characters this accepts 39 to 62, and for 32 it accepts 26 to 41. Below the range
        // the text wraps too early or is too large; above it, the print is too small.
        QVERIFY2(fullest >= lineChars * 0.8 && fullest <= lineChars * 1.3, qPrintable(QString::number(fullest)));
    }
    // The logo accounts for the single image, so the barcode or QR code must be drawn without
    // adding an image of its own.
    QCOMPARE(roll.imageCount(), 1); // the logo, fitted to the column

    // The page is rendered at 203 dpi, about 639 dots across for 80 mm and 464 for 58 mm, so the
    // bars or modules must survive that coarse grid. The decoded payload must equal the whole
    // reference or ticket code.
    QCOMPARE(decodeOne(renderPageAt(*b.roll, 0, 203), Kind(kind) == Kind::Parcel ? Code::Code128 : Code::QrCode),
             b.code);
}

// Supplies main(). The moc output is included after it because the Q_OBJECT class is defined in
// this source file and not in a header.
QTEST_MAIN(TestRollReceipts)
#include "tst_roll_receipts.moc"
