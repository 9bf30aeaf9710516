// The link sheet, the ticket receipt and the passenger list read back from their bytes.
#include "fixtures.h"
#include "pdf_probe.h"

#include "documents/fiche_liaison_pdf.h"
#include "documents/passenger_list_pdf.h"
#include "documents/ticket_pdf.h"

#include "scan_probe.h"

#include <QRandomGenerator>
#include <QtTest>

#ifndef Q_MOC_RUN
namespace {

// Builds trips, parcels and tickets from small JSON texts, renders them with the three document
// generators, and reads the PDF bytes back through PdfProbe. The tests then compare words, their
// order, their boxes, page sizes, images and scannable codes with what is expected. Text checks
// run on whitespace-collapsed text, while layout checks use boxes in points measured from the top
// left of the page. Slots ending in _data supply rows to the test slot of the same name. No state
// is shared between tests: each one builds its own input.
constexpr double kMargin = 56.69;

// Runs of spaces and line breaks become one space, so an expected string such as "P1 Carton 10 4
// 6" can span several table cells.
QString oneLine(const QString &s) {
    return s.simplified();
}

// The extra text is spliced in just before the closing brace, so it has to start with a comma. It
// may repeat a key already present, as in ,"bus":null, and the tests count on the later value
// being the one read.
Trip trip(const std::string &extra = {}) {
    return fx::read<Trip>(
        R"({"id":7,"driver":"Moussa","convoyor":"Issa","departure_date":"05/03/2025",
      "bus":{"registration_no":"AB-123","model":"Yutong"},"route":{"name":"Abidjan-Bouake"},
      "schedule":{"departure_time":"07:30"})" +
        extra + "}");
}

// A parcel with dispatches given as (trip id, quantity) pairs.
Colis parcel(const QString &ref, const QString &created, qint64 nombre,
             const QList<QPair<qint64, qint64>> &sends, qint64 destination = 5) {
    // An empty creation text becomes JSON null, not an empty string, because a missing date and an
    // unreadable one are treated differently by the link sheet. The destination's name follows its
    // id: 5 gives "Dest5".
    Colis c =
        fx::colis(",\"created_at\":" +
                  (created.isEmpty() ? std::string("null") : "\"" + created.toStdString() + "\"") +
                  ",\"agence_destination\":{\"id\":" + std::to_string(destination) +
                  ",\"name\":\"Dest" + std::to_string(destination) + "\"}");
    c.reference = ref;
    c.nombre = nombre;
    // Dispatches that come with the fixture are dropped, so the sums depend on the pairs passed in
    // alone.
    c.envoies.clear();
    // Pairs are not merged: {{7, 4}, {7, 3}} gives two dispatches on trip 7, which the generator
    // has to add up itself.
    for (auto [tripId, qty] : sends) {
        ColisDepartPartiel d;
        d.tripId = tripId;
        d.quantiteEnvoyee = qty;
        c.envoies.push_back(d);
    }
    return c;
}

// A row without a reference shows as "?", so it still takes its place in the compared list instead
// of vanishing from it.
QStringList refs(const QList<Colis> &rows) {
    QStringList out;
    for (const Colis &c : rows)
        out << c.reference.value_or("?");
    return out;
}

// The JSON has to include a customer, because the name is then written through t.customer. Without
// a customer the whole record is removed, name and telephone together, while the stops and the
// trip stay.
TicketVoyage ticket(int i, bool withCustomer = true) {
    TicketVoyage t = fx::read<TicketVoyage>(
        R"({"id":1,"customer":{"name":"Passager","telephone":"0700"},"to_stop":{"ville":{"name":"Bouake"}},
            "from_stop":{"ville":{"name":"Abidjan"}},
            "trip":{"id":7,"departure_date":"05/03/2025","schedule":{"departure_time":"07:30"}}})");
    t.id = i;
    if (withCustomer)
        t.customer->name = QStringLiteral("Passager%1").arg(i);
    else
        t.customer.reset();
    return t;
}

} // namespace
#endif

// Qt Test runs the private slots in the order they are declared. A slot with the _data suffix is
// not a test of its own: it is called first to fill the table, and its partner then runs once per
// row.
class TestTripDocuments : public QObject {
    Q_OBJECT
private slots:
    void linkSheetRowsSelectedAndSorted_data();
    void linkSheetRowsSelectedAndSorted();
    void linkSheetLayout();
    void linkSheetCounts();
    void linkSheetPlaceholders();
    void linkSheetFlowsOverPages();
    void linkSheetCodesDecode();
    void linkSheetCannotBeBuilt_data();
    void linkSheetCannotBeBuilt();

    void ticketReceiptLayout();
    void ticketReceiptFallbacks();
    void ticketReceiptNeedsAgencyAndCompany_data();
    void ticketReceiptNeedsAgencyAndCompany();

    void passengerListLayout_data();
    void passengerListLayout();
    void passengerListHeadingOnEveryPage();
    void passengerListFallbacks();
};

// The type of each value streamed into a row has to match its column exactly, which is why the
// zero and the ids are written as qint64(...) and the lists are spelled out in full.
void TestTripDocuments::linkSheetRowsSelectedAndSorted_data() {
    QTest::addColumn<QList<Colis>>("colis");
    QTest::addColumn<qint64>("destination"); // 0: all
    QTest::addColumn<QStringList>("expected");

    // The trip under test is 7. OTHER went on trip 8 and NEVER was not dispatched, and both are
    // dated before the dated parcels of trip 7, so a wrong selection would put them near the head
    // of the list. MAR3 precedes MAR1 here, so an unsorted result fails as well.
    const QList<Colis> mixed{
        parcel("MAR3", "2025-03-03T08:00:00Z", 1, {{7, 1}}),
        parcel("MAR1", "2025-03-01T08:00:00Z", 1, {{7, 1}}, 6),
        parcel("NODATE", "", 1, {{7, 1}}),
        parcel("OTHER", "2025-02-01T08:00:00Z", 1, {{8, 1}}),
        parcel("NEVER", "2025-02-01T08:00:00Z", 1, {}),
    };
    QTest::newRow("all destinations, oldest first, no date first")
        << mixed << qint64(0) << QStringList{"NODATE", "MAR1", "MAR3"};
    QTest::newRow("one destination") << mixed << qint64(6) << QStringList{"MAR1"};
    // Writing to the copy detaches it and leaves mixed as it was. With agency 5 chosen, MAR3 now
    // has no destination, MAR1 goes to 6, and OTHER and NEVER are not on trip 7, which leaves
    // NODATE.
    QList<Colis> noDest = mixed;
    noDest[0].agenceDestination.reset();
    QTest::newRow("no destination agency is left out when one is chosen")
        << noDest << qint64(5) << QStringList{"NODATE"};
    // B comes before A on purpose: a sort that is not stable, or one that breaks ties by
    // reference, could turn them round.
    QTest::newRow("equal times keep list order")
        << QList<Colis>{parcel("B", "2025-03-01T08:00:00Z", 1, {{7, 1}}),
                        parcel("A", "2025-03-01T08:00:00Z", 1, {{7, 1}})}
        << qint64(0) << QStringList{"B", "A"};
    // Having no parcels is not an error: the document must still be built, with no reference
    // printed in it.
    QTest::newRow("empty list") << QList<Colis>{} << qint64(0) << QStringList{};
}

void TestTripDocuments::linkSheetRowsSelectedAndSorted() {
    QFETCH(QList<Colis>, colis);
    QFETCH(qint64, destination);
    QFETCH(QStringList, expected);
    // Zero in the table means that no agency is chosen and the optional stays empty. Otherwise the
    // agency gets an id and nothing else, so the selection has to work by id rather than by name.
    std::optional<Agence> dest;
    if (destination) {
        dest = Agence{};
        dest->id = destination;
    }
    QCOMPARE(refs(ficheLiaisonRows(colis, trip(), dest)), expected);

    // The document lists the same rows in the same order.
    FicheLiaisonInput in{trip(), dest, {}, {}, {}, colis};
    const auto bytes = generateFicheLiaisonPdf(in);
    QVERIFY(bytes);
    PdfProbe p(*bytes);
    QStringList printed;
    // The page also contains titles, headings and names, so only the known references are kept.
    // OTHER and NEVER are in the filter so that a row printed by mistake shows up in the
    // comparison.
    for (const PdfWord &w : p.words())
        if (QStringList{"MAR1", "MAR3", "NODATE", "OTHER", "NEVER", "A", "B"}.contains(w.text))
            printed << w.text;
    QCOMPARE(printed, expected);
}

void TestTripDocuments::linkSheetLayout() {
    // The initialiser follows the field order: trip, chosen destination, driver, convoyor,
    // receptionist, parcels. The parcel has two dispatches on trip 7, so the row must read 4 + 3 =
    // 7 sent and 10 - 7 = 3 remaining.
    FicheLiaisonInput in{
        trip(),    std::nullopt, "Moussa D.",
        "Issa K.", "Fanta C.",   {parcel("COL-1", "2025-03-01T08:00:00Z", 10, {{7, 4}, {7, 3}})}};
    const auto bytes = generateFicheLiaisonPdf(in);
    QVERIFY(bytes);
    PdfProbe p(*bytes);
    QCOMPARE(p.pageCount(), 1);
    // A4 on its side is 841.89 by 595.28 points, which rounds to 842 by 595.
    QCOMPARE(qRound(p.pageSize().width()), 842);
    QCOMPARE(qRound(p.pageSize().height()), 595);
    QCOMPARE(p.fontNames(), QStringList({"Helvetica-Bold", "Helvetica"}));

    const QString t = oneLine(p.text());
    QVERIFY2(inOrder(t, {"LISTE DES COLIS",
                         "Voyage : Abidjan-Bouake - AB-123",
                         "Date :",
                         "05/03/2025",
                         "Chauffeur",
                         "Moussa D.",
                         "Convoyeur",
                         "Issa K.",
                         "Signature",
                         "Receptionniste",
                         "Fanta C.",
                         "Signature",
                         "Code colis",
                         "Nature",
                         "Nbre Colis",
                         "Colis",
                         "Envoyés",
                         "Restant",
                         "Destination",
                         "Dates",
                         "Signatures",
                         "Nom | Contact",
                         "COL-1",
                         "Carton",
                         "10",
                         "7",
                         "3",
                         "01/03/2025",
                         ".............",
                         "Aicha Traore|0706050403"}),
             qPrintable(t));
    // The count has to be of whole words: the table heading "Signatures" would otherwise make a
    // third match.
    QCOMPARE(p.count("Signature"), 2); // the driver block has none

    // Blocks: driver at the left margin, receptionist ending at the right margin, tops aligned.
    const QRectF driver = p.find("Chauffeur").box, recv = p.find("Receptionniste").box;
    QCOMPARE(qRound(driver.left()), qRound(kMargin));
    QCOMPARE(qRound(recv.top()), qRound(driver.top()));
    QVERIFY(recv.left() > 841.89 / 2);

    // Columns 60:60:50:80:170 of 728.5 pt: the centre of each heading.
    const double w = 841.89 - 2 * kMargin, unit = w / 420;
    auto centreOf = [&](const QString &word) { return p.find(word).box.center().x(); };
    // The shares add up to 420, so one unit is 728.51 / 420, about 1.735 pt. A column's centre is
    // the sum of the shares before it plus half its own: 30 for the first, 60 + 30 = 90 for the
    // second and 120 + 25 = 145 for the third. COL-1 is therefore centred near 56.69 + 52.04 =
    // 108.7 pt.
    QVERIFY(std::abs(centreOf("COL-1") - (kMargin + 30 * unit)) < 1);
    QVERIFY(std::abs(centreOf("Carton") - (kMargin + 90 * unit)) < 1);
    QVERIFY(std::abs(centreOf("10") - (kMargin + 145 * unit)) < 1);
    const QRectF dest = p.find("Destination").box;
    // The last column starts at 60 + 60 + 50 + 80 = 250 units and is 170 wide, so its centre is at
    // 250 + 85 = 335. A change to one share moves the centres of the columns after it too.
    QVERIFY(std::abs(dest.center().x() - (kMargin + 335 * unit)) < 1);
}

void TestTripDocuments::linkSheetCounts() {
    // 10 pieces sent 6 on another trip and 4 on this one: 4 sent, 6 remaining.
    FicheLiaisonInput in{trip(),
                         std::nullopt,
                         {},
                         {},
                         {},
                         {parcel("P1", "2025-03-01T08:00:00Z", 10, {{8, 6}, {7, 4}}),
                          parcel("P2", "2025-03-02T08:00:00Z", 5, {{7, 0}}),
                          parcel("P3", "2025-03-03T08:00:00Z", 2, {{7, 5}})}};
    // The parcel is still listed with nothing sent: having a dispatch on the trip is what selects
    // a row, not the quantity. Its line reads 5 - 0 = 5 remaining.
    in.colis[1].envoies[0].quantiteEnvoyee.reset(); // absent quantity counts 0
    // With a count of 0 and 5 sent, the remainder is 0 - 5 = -5. It is printed as it stands, not
    // held at zero.
    in.colis[2].nombre.reset();                     // absent count is 0
    // The 6 pieces that left on trip 8 are left out of the sum, so the result is 4 and not 10.
    QCOMPARE(sentOnTrip(in.colis[0], in.trip), 4);
    const auto bytes = generateFicheLiaisonPdf(in);
    QVERIFY(bytes);
    const QString t = oneLine(PdfProbe(*bytes).text());
    QVERIFY2(inOrder(t, {"P1 Carton 10 4 6", "P2 Carton 5 0 5", "P3 Carton 0 5 -5"}),
             qPrintable(t));
}

void TestTripDocuments::linkSheetPlaceholders() {
    Colis c = parcel("X", "", 1, {{7, 1}});
    c.reference.reset();
    c.nature.reset();
    c.destinataire.reset();
    // The repeated departure_date replaces the one in the base JSON with null. The three names are
    // left empty, so each block has to print its own prompt text.
    FicheLiaisonInput in{trip(R"(,"departure_date":null)"), std::nullopt, {}, {}, {}, {c}};
    const auto bytes = generateFicheLiaisonPdf(in);
    QVERIFY(bytes);
    PdfProbe p(*bytes);
    const QString t = oneLine(p.text());
    // "Non precisée" is expected twice, once for the reference and once for the nature. The
    // figures are 1 piece, 1 sent, 0 remaining, and a missing recipient leaves just the separator
    // between two dashes.
    QVERIFY2(
        inOrder(t, {"Nom du chauffeur ici", "Nom du convoyeur ici", "Nom du receptionniste ici",
                    "Non precisée", "Non precisée", "1 1 0", ".............", "-|-"}),
        qPrintable(t));
    // "Date :" with nothing after it on its line.
    const PdfWord date = p.find("Date");
    // Words count as being on the same line when their tops differ by less than 4 pt. The colon is
    // a word of its own there, so a date or a placeholder printed after it would fail the
    // comparison.
    for (const PdfWord &w : p.words())
        if (w.page == 1 && std::abs(w.box.top() - date.box.top()) < 4 &&
            w.box.left() > date.box.left())
            QCOMPARE(w.text, QStringLiteral(":"));
}

void TestTripDocuments::linkSheetFlowsOverPages() {
    FicheLiaisonInput in{trip(), std::nullopt, {}, {}, {}, {}};
    // The creation times are one minute apart, so sorting by date keeps the order of the loop: i =
    // 75 gives 11:15. Padding keeps the references at four characters and the minutes at two
    // digits, as the date format needs.
    for (int i = 0; i < 100; ++i)
        in.colis.push_back(parcel(QStringLiteral("R%1").arg(i, 3, 10, QLatin1Char('0')),
                                  QStringLiteral("2025-03-01T%1:%2:00Z")
                                      .arg(10 + i / 60)
                                      .arg(i % 60, 2, 10, QLatin1Char('0')),
                                  2, {{7, 1}}));
    const auto bytes = generateFicheLiaisonPdf(in);
    QVERIFY(bytes);
    PdfProbe p(*bytes);
    QVERIFY(p.pageCount() >= 3);
    QCOMPARE(p.count("Code"), 1); // heading row printed once, at the start
    QCOMPARE(p.count("LISTE"), 1);
    QStringList seen;
    // Headings such as "Restant" also start with R, and the length of four sets the references
    // apart from them. The size check and the loop below then reveal a row lost, repeated or moved
    // at a page break.
    for (const PdfWord &w : p.words())
        if (w.text.startsWith('R') && w.text.size() == 4) seen << w.text;
    QCOMPARE(seen.size(), 100);
    for (int i = 0; i < 100; ++i)
        QCOMPARE(seen[i], QStringLiteral("R%1").arg(i, 3, 10, QLatin1Char('0')));
    // Page 2 starts at the top margin with a row, inside the bottom margin on page 1.
    const PdfWord first2 = p.wordsOn(2).first();
    // The 16 pt of slack leaves room for the row's own padding. As the heading row is not
    // repeated, the first word on this page belongs to a parcel.
    QVERIFY(first2.box.top() < kMargin + 16);
    // The lowest edge allowed is 595.28 - 56.69 = 538.59 pt, with half a point for rounding.
    for (const PdfWord &w : p.wordsOn(1))
        QVERIFY(w.box.bottom() <= 595.28 - kMargin + 0.5);
}

void TestTripDocuments::linkSheetCodesDecode() {
    // References as the server draws them, over two pages.
    QRandomGenerator rng(1216);
    static const QString alphabet = QStringLiteral("ABCDEFGHJKLMNPQRSTUVWXYZ23456789");
    FicheLiaisonInput in{trip(), std::nullopt, {}, {}, {}, {}};
    QStringList references;
    for (int i = 0; i < 14; ++i) {
        QString ref;
        // The upper bound of bounded() is excluded, so the index runs from 0 to 31 and stays
        // inside the alphabet.
        for (int k = 0; k < 10; ++k) ref += alphabet.at(int(rng.bounded(qsizetype(alphabet.size()))));
        references << ref;
        in.colis.push_back(parcel(ref, QStringLiteral("2025-03-01T10:%1:00Z").arg(i, 2, 10, QLatin1Char('0')), 3,
                                  {{7, 2}}));
    }
    const auto bytes = generateFicheLiaisonPdf(in);
    QVERIFY(bytes);
    PdfProbe p(*bytes);
    QVERIFY(p.pageCount() >= 2);
    QStringList read;
    for (int page = 1; page <= p.pageCount(); ++page) {
        QList<PdfWord> rows;
        // The printed reference marks where a row starts, so its box serves to cut the page into
        // rows below.
        for (const PdfWord &w : p.wordsOn(page))
            if (references.contains(w.text)) rows << w;
        // Codes have to be readable at both resolutions, as thin bars that survive at 300 dots per
        // inch may merge at 203.
        for (int dpi : {203, 300}) {
            // The probe counts pages from 1 and the renderer from 0.
            const QImage image = renderPageAt(*bytes, page - 1, dpi);
            // Boxes are in points, 72 to the inch, and the image is in pixels. At 203 dpi the
            // factor is about 2.82, so a top at 100 pt falls on pixel row 281.
            const double scale = dpi / 72.0;
            // One row at a time, from its reference down to the next one's: one code per image.
            for (int i = 0; i < rows.size(); ++i) {
                const double top = rows[i].box.top() - 2;
                // The last row on a page has no reference below it to end at, so its band is given
                // a height of 60 pt.
                const double bottom = i + 1 < rows.size() ? rows[i + 1].box.top() - 2 : top + 60;
                const QImage band =
                    image.copy(0, int(top * scale), image.width(), int((bottom - top) * scale));
                QCOMPARE(decodeOne(band, Code::Code128), rows[i].text);
                // References are collected at one resolution only, or each would appear twice in
                // the final comparison.
                if (dpi == 203) read << rows[i].text;
            }
        }
    }
    // This also covers rows the loops did not visit: a reference missing from the page text would
    // have no band to decode and would be absent here.
    QCOMPARE(read, references);
}

void TestTripDocuments::linkSheetCannotBeBuilt_data() {
    QTest::addColumn<QByteArray>("tripExtra");
    QTest::addColumn<QString>("createdAt");
    QTest::newRow("no route") << QByteArray(R"(,"route":null)") << "2025-03-01T08:00:00Z";
    QTest::newRow("no bus") << QByteArray(R"(,"bus":null)") << "2025-03-01T08:00:00Z";
    // A text that is not a date makes the whole document fail, whereas a null date is accepted and
    // sorts first.
    QTest::newRow("unreadable creation time") << QByteArray() << "mardi";
}

void TestTripDocuments::linkSheetCannotBeBuilt() {
    QFETCH(QByteArray, tripExtra);
    QFETCH(QString, createdAt);
    FicheLiaisonInput in{trip(tripExtra.toStdString()),        std::nullopt, {}, {}, {},
                         {parcel("P", createdAt, 1, {{7, 1}})}};
    // Failure has two signs, an empty result and a filled error text, and callers may rely on
    // both.
    QString error;
    QVERIFY(!generateFicheLiaisonPdf(in, &error));
    QVERIFY(!error.isEmpty());
}

void TestTripDocuments::ticketReceiptLayout() {
    const auto bytes = buildTicketPdf(ticket(42), fx::user(), fx::pngLogo());
    QVERIFY(bytes);
    PdfProbe p(*bytes);
    QCOMPARE(p.pageCount(), 1);
    // Sizes are compared in hundredths of a point: 595.28 by 419.53 is A5 on its side.
    QCOMPARE(qRound(p.pageSize().width() * 100), 59528);
    QCOMPARE(qRound(p.pageSize().height() * 100), 41953);
    QCOMPARE(p.imageCount(), 1);
    const QString t = oneLine(p.text());
    QVERIFY2(
        inOrder(t, {"UTB Transport", "+225 27 20 30 40 50", "Plateau, Abidjan", "Agence Adjamé",
                    "Abidjan", "Reçu de M. :", "Passager42 - 0700", "Départ : Abidjan",
                    "Destination : Bouake", "Rendez - vous :", "05/03/2025 - 07:30",
                    "SOYEZ PONCTUEL SVP !!!", "NB : Soyez là 30 min avant."}),
        qPrintable(t));
    // The receipt must not show an amount in this currency.
    QVERIFY(!t.contains("FCFA"));
    // Rows with two ends inside the 2 cm margins and the 12 pt inner margin.
    const double left = kMargin + 12, right = 595.28 - kMargin - 12;
    // The left edge is 56.69 + 12 = 68.69 pt and the right edge 595.28 - 68.69 = 526.59 pt. Labels
    // start at the first and values end at the second, so the right-hand checks look at the last
    // word of each value.
    QCOMPARE(qRound(p.find("Reçu").box.left()), qRound(left));
    QCOMPARE(qRound(p.find("0700").box.right()), qRound(right));
    QCOMPARE(qRound(p.find("Départ").box.left()), qRound(left));
    QCOMPARE(qRound(p.find("Bouake").box.right()), qRound(right));
    // The company block sits at the right end of the first row.
    QVERIFY(p.find("UTB").box.left() > 595.28 / 2);
    // Centred lines.
    const QRectF soyez = p.find("SOYEZ").box.united(p.find("!!!").box);
    // Joining the boxes of the first and last words gives the width of the whole line, whose
    // middle must be the middle of the page.
    QVERIFY(std::abs(soyez.center().x() - 595.28 / 2) < 1);
}

void TestTripDocuments::ticketReceiptFallbacks() {
    const User u = fx::read<User>(fx::userJson(R"("address":null)", R"("name":null,)"));
    // Customer, destination stop and schedule are removed separately from the trip itself, so each
    // value has to fall back alone: the date stays while the time becomes "N/D".
    TicketVoyage t = ticket(7, false);
    t.toStop.reset();
    t.trip->schedule.reset();
    const auto bytes = buildTicketPdf(t, u, std::nullopt);
    QVERIFY(bytes);
    PdfProbe p(*bytes);
    // Without a logo the receipt is still built, just with no image in it.
    QCOMPARE(p.imageCount(), 0);
    const QString text = oneLine(p.text());
    QVERIFY2(inOrder(text, {"UTB Transport", "+xxx xx xx xx xx ...", "Ville, Pays",
                            "Société inconnue", "Reçu de M. :", "N/D - N/D", "Destination : N/D",
                            "05/03/2025 - N/D", "NB : Tout ticket vendu n'est plus remboursable."}),
             qPrintable(text));
}

void TestTripDocuments::ticketReceiptNeedsAgencyAndCompany_data() {
    QTest::addColumn<QByteArray>("userJson");
    // An empty text stands for having no user at all, which the test turns into an empty optional
    // instead of parsing it.
    QTest::newRow("no user") << QByteArray();
    QTest::newRow("no agency") << QByteArray(R"({"id":1,"name":"A"})");
    QTest::newRow("no company") << QByteArray(R"({"id":1,"agence":{"id":3,"name":"Ag"}})");
}

void TestTripDocuments::ticketReceiptNeedsAgencyAndCompany() {
    QFETCH(QByteArray, userJson);
    std::optional<User> u;
    if (!userJson.isEmpty()) u = fx::read<User>(userJson.toStdString());
    // The ticket is complete and a missing logo is allowed, so the refusal can come only from the
    // user.
    QVERIFY(!buildTicketPdf(ticket(1), u, std::nullopt));
}

void TestTripDocuments::passengerListLayout_data() {
    QTest::addColumn<bool>("letter");
    QTest::addColumn<bool>("landscape");
    QTest::addColumn<double>("width");
    QTest::addColumn<double>("margin");
    // Width is that of the page as turned. A4 has margins of 2 cm, 56.69 pt, and Letter has
    // margins of one inch, 72 pt.
    QTest::newRow("A4") << false << false << 595.28 << 56.69;
    QTest::newRow("A4 landscape") << false << true << 841.89 << 56.69;
    QTest::newRow("Letter") << true << false << 612.0 << 72.0;
    QTest::newRow("Letter landscape") << true << true << 792.0 << 72.0;
}

void TestTripDocuments::passengerListLayout() {
    QFETCH(bool, letter);
    QFETCH(bool, landscape);
    QFETCH(double, width);
    QFETCH(double, margin);
    pdf::PageFormat f = letter ? pdf::PageFormat::letter() : pdf::PageFormat::a4();
    f = landscape ? f.landscape() : f.portrait();
    const auto bytes = generatePassengerListPdf(trip(), {ticket(1), ticket(2)}, f);
    QVERIFY(bytes);
    PdfProbe p(*bytes);
    QCOMPARE(qRound(p.pageSize().width()), qRound(width));
    const QString t = oneLine(p.text());
    QVERIFY2(inOrder(t, {"Liste des voyageurs", "Date : 05/03/2025", "Horaire : 07:30",
                         "Route : Abidjan-Bouake", "Chauffeur : Moussa", "Convoyeur : Issa",
                         "Bus : AB-123 - Yutong", "N°", "Nom", "Téléphone", "Destination",
                         "1 Passager1 0700 Bouake", "2 Passager2 0700 Bouake"}),
             qPrintable(t));
    QCOMPARE(qRound(p.find("Liste").box.left()), qRound(margin));
    QCOMPARE(qRound(p.find("Date").box.left()), qRound(margin));
    // The right block ends within the right margin; the table's cells start 5 pt in.
    QVERIFY(p.find("Yutong").box.right() <= width - margin + 0.5);
    // Together with the check above, this pins the right edge to a window: from 478.59 to 539.09
    // pt on upright A4. The block must sit near the margin without crossing it.
    QVERIFY(p.find("Yutong").box.right() > width - margin - 60);
    QCOMPARE(qRound(p.find("N°").box.left()), qRound(margin + 5));
}

void TestTripDocuments::passengerListHeadingOnEveryPage() {
    QList<TicketVoyage> tickets;
    // Seventy rows are enough to need a second page, which the page count check confirms.
    for (int i = 1; i <= 70; ++i)
        tickets << ticket(i);
    const auto bytes = generatePassengerListPdf(trip(), tickets, pdf::PageFormat::a4());
    QVERIFY(bytes);
    PdfProbe p(*bytes);
    QVERIFY(p.pageCount() >= 2);
    for (int page = 1; page <= p.pageCount(); ++page) {
        const PdfWord heading = p.find("Téléphone", page);
        QVERIFY2(!heading.box.isEmpty(), qPrintable(QString::number(page)));
        // Page 1 is excepted because the title and the trip details stand above the table there.
        // Unlike the link sheet, this table repeats its heading row.
        if (page > 1) QVERIFY(heading.box.top() < 56.69 + 20); // at the top of the page
    }
    QCOMPARE(p.count("Liste"), 1);
    QStringList numbers;
    // Row numbers start within 10 pt of the margin. toInt() gives 0 for text that is not a number,
    // which drops the title, the labels and "N°" from the same strip.
    for (const PdfWord &w : p.words())
        if (w.box.left() < 56.69 + 10 && w.text.toInt() > 0) numbers << w.text;
    QStringList expected;
    for (int i = 1; i <= 70; ++i)
        expected << QString::number(i);
    // Numbering has to run on from page to page without a restart, a gap or a repeat.
    QCOMPARE(numbers, expected);
}

void TestTripDocuments::passengerListFallbacks() {
    // A default trip has none of its optional parts. Date, time and route are then left blank
    // after their labels, while the two names become "N/D" and the bus a lone dash.
    const Trip empty;
    const auto bytes = generatePassengerListPdf(empty, {ticket(1, false)}, pdf::PageFormat::a4());
    QVERIFY(bytes);
    const QString t = oneLine(PdfProbe(*bytes).text());
    // In "1 Bouake" the name and telephone cells are empty: a ticket without a customer still
    // keeps its row and destination.
    QVERIFY2(inOrder(t, {"Date :", "Horaire :", "Route :", "Chauffeur : N/D", "Convoyeur : N/D",
                         "Bus : -", "N° Nom Téléphone Destination", "1 Bouake"}),
             qPrintable(t));
}

// The class is declared in a .cpp file, so the moc output has to be included after it for Q_OBJECT
// to link.
QTEST_MAIN(TestTripDocuments)
#include "tst_trip_documents.moc"
