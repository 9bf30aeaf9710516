// The two parcel receipts read back from their PDF bytes.
#include "fixtures.h"
#include "pdf_probe.h"

#include "documents/pdf_impression.h"
#include "documents/pdf_numerique.h"

#include <QBuffer>
#include <QPdfDocument>
#include <QtTest>

#ifndef Q_MOC_RUN
namespace {

// Builds the print and share receipts of a parcel and reads the PDF bytes back to check wording,
// order, positions, fonts and colours. Tests vary the parcel or the user through JSON fragments
// given to the fixtures, then pass the result to PdfProbe; colours need pixels, which renderPage()
// supplies. The logo is handed over as bytes, so no network is involved. Positions are in points
// from the top left corner of an A5 page: 148 mm / 25.4 * 72 gives the width of 419.53, and 210 mm
// the height of 595.28.
constexpr double kA5W = 419.53, kA5H = 595.28;

// The buffer and the document are static and reused, so the calls must not overlap. The document
// reads from the buffer while rendering, which is why the buffer has to live on through the render
// call and, being declared first, is destroyed last.
QImage renderPage(const QByteArray &pdf, int page = 0) {
    static QBuffer buffer;
    static QPdfDocument doc;
    // The document lets go of the buffer before the buffer is closed, and the buffer must be
    // closed before setData(), which does nothing on an open one.
    doc.close();
    buffer.close();
    buffer.setData(pdf);
    buffer.open(QIODevice::ReadOnly);
    doc.load(&buffer);
    const QSizeF pt = doc.pagePointSize(page);
    // The size is rounded, so an A5 page becomes 420 x 595 pixels. Boxes from PdfProbe can
    // therefore be used directly as pixel coordinates.
    return doc.render(page, pt.toSize()); // 72 dpi: one pixel per point
}

// The tolerance applies to the sum of the three channel differences, not to each channel, and
// alpha is ignored. The receipts' navy (26, 58, 107) and orange (232, 119, 34) differ by 206 + 61
// + 73 = 340, far beyond the default of 40.
bool near(const QColor &a, QColor b, int tol = 40) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
               std::abs(a.blue() - b.blue()) <=
           tol;
}

// Some pixel inside `r` has colour `c`.
bool hasColour(const QImage &img, const QRectF &r, QColor c) {
    // Both edges are included after truncation to whole pixels, and valid() skips the part of a
    // box that reaches outside the image. The tolerance of 60 is looser than the default because
    // thin glyph strokes are blended with their background.
    for (int y = int(r.top()); y <= int(r.bottom()); ++y)
        for (int x = int(r.left()); x <= int(r.right()); ++x)
            if (img.valid(x, y) && near(img.pixelColor(x, y), c, 60)) return true;
    return false;
}

// Turns line breaks and runs of blanks into single spaces, so that expected strings match wherever
// the receipt wraps its lines.
QString oneLine(const QString &s) {
    return s.simplified();
}

// The list is taken by value, so the caller's strings stay as they are. Expected strings have to
// lose their spaces in the same way as the text they are compared with.
QStringList noBlanks(QStringList l) {
    for (QString &s : l)
        s.remove(' ');
    return l;
}

} // namespace
#endif

class TestReceipts : public QObject {
    Q_OBJECT
private slots:
    void printReceiptLayout();
    void printReceiptPlaceholders_data();
    void printReceiptPlaceholders();
    void printReceiptDescriptionGap();
    void printReceiptLogoMovesHeader();
    void receiptsNeedCreationTime_data();
    void receiptsNeedCreationTime();
    void namesOutsideWinAnsi();
    void shareReceiptLayout();
    void shareReceiptStatus_data();
    void shareReceiptStatus();
    void shareReceiptPlaceholders();
    void pickupCodeBelowTheReference_data();
    void pickupCodeBelowTheReference();
};

void TestReceipts::printReceiptLayout() {
    const auto bytes = buildPrintPdf(fx::colis(), fx::user(), std::nullopt);
    QVERIFY(bytes);
    PdfProbe p(*bytes);
    QCOMPARE(p.pageCount(), 1);
    QCOMPARE(qRound(p.pageSize().width() * 100), qRound(kA5W * 100));
    QCOMPARE(qRound(p.pageSize().height() * 100), qRound(kA5H * 100));
    // The sample texts fit the standard Helvetica faces, which PDF readers provide themselves;
    // hence no font may be embedded.
    QCOMPARE(p.fontNames(), QStringList({"Helvetica-Bold", "Helvetica"}));
    for (const PdfFont &f : p.fonts())
        QVERIFY(!f.embedded);

    const QString t = oneLine(p.text());
    // Several strings appear twice because the receipt has two parts: the first group belongs
    // above the cutting line and the second one below it. The order of the list therefore also
    // checks which part comes first.
    QVERIFY2(inOrder(t, {"UTB Transport",
                         "Colis et voyageurs",
                         "+225 27 20 30 40 50",
                         "Adjamé, Abidjan",
                         "COLIS N° : COL-0042",
                         "Date : 05/03/2025 14:30",
                         "Expéditeur",
                         "Kofi Mensah · 0102030405",
                         "Destinataire",
                         "Aicha Traore · 0706050403",
                         "Abidjan ==> Agence Bouaké",
                         "Nbr",
                         "Nature / Contenu",
                         "3",
                         "Carton - Habits",
                         "## AVIS À LA CLIENTÈLE",
                         "Colis gardés 30 jours.",
                         "LIGNE DE DÉCOUPE",
                         "UTB Transport",
                         "Colis N° : COL-0042",
                         "Abidjan ==> Agence Bouaké",
                         "EXPÉDITEUR : Kofi Mensah | 0102030405",
                         "DESTINATAIRE : Aicha Traore | 0706050403",
                         "Contact Agence Bouaké : +225 31 00 00 00",
                         "Nbr : 3 · Carton - Habits",
                         "Valeur : 25000.0 FCFA · Tarif : 2000.0 FCFA",
                         "Adjamé, Abidjan",
                         "+225 27 20 30 40 50",
                         "Chef d'agence : +225 07 11 22 33 44",
                         "Date : 05/03/2025 14:30",
                         "## AVIS À LA CLIENTÈLE",
                         "Colis gardés 30 jours."}),
             qPrintable(t));

    // Margins of 14 pt: the reference starts at the left edge, the date ends at the right.
    QCOMPARE(qRound(p.find("COLIS").box.left()), 14);
    // 419.53 - 14 = 405.53, so both sides round to 406.
    QCOMPARE(qRound(p.find("14:30").box.right()), qRound(kA5W - 14));
    // Centred lines.
    const QRectF name = p.find("UTB").box.united(p.find("Transport").box);
    QVERIFY(std::abs(name.center().x() - kA5W / 2) < 1);
    // The date keeps the hour apart by two spaces.
    QVERIFY(p.find("14:30").box.left() - p.find("05/03/2025").box.right() > 2 * 8 * 0.25);
    // The parties table: the second column starts 80 pt after the first.
    QCOMPARE(qRound(p.find("Expéditeur").box.left()), 14 + 4);
    QCOMPARE(qRound(p.find("Kofi").box.left()), 14 + 80 + 4);
}

void TestReceipts::printReceiptPlaceholders_data() {
    QTest::addColumn<QByteArray>("userJson"); // empty: no user
    // The fragment starts with a comma because it continues the fixture's JSON object.
    QTest::addColumn<QByteArray>("colisExtra");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QStringList>("absent");

    QTest::newRow("no user yet")
        << QByteArray() << QByteArray()
        << QStringList{"Société de Transport", "+xxx xx xx xx xx", "Ville, Pays",
                       "Les envois de valeur supérieure à 50 000 FCFA doivent être déclarés.",
                       "Responsable :\nDate"}
        << QStringList{"UTB Transport"};
    // The address is expected twice, once for each part of the receipt.
    QTest::newRow("agency without address uses the company's")
        << QByteArray::fromStdString(fx::userJson({}, R"("telephone":"+225 27 20 30 40 50",)"))
        << QByteArray() << QStringList{"Plateau, Abidjan", "Plateau, Abidjan"}
        << QStringList{"Adjamé, Abidjan\n", "Ville, Pays"};
    QTest::newRow("no nature, no content")
        << QByteArray::fromStdString(fx::userJson())
        << QByteArray(R"(,"nature":null,"contenu":null)")
        << QStringList{"- - Non précisé", "Nbr : 3 · - - Non précisé"} << QStringList{"Carton"};
    QTest::newRow("destination agency without name")
        << QByteArray::fromStdString(fx::userJson())
        << QByteArray(R"(,"agence_destination":{"id":5,"telephone":"+225 31 00 00 00"})")
        << QStringList{"Abidjan ==> Arrivée", "Abidjan ==> Arrivée",
                       "Contact Arrivée : +225 31 00 00 00"}
        << QStringList{"Bouaké"};
    // Covers each kind of bad amount: a value that is not a number and a missing one both print as
    // 0.0, and a missing count prints as 0. A recipient with only a name keeps it and gets a dash
    // for the telephone.
    QTest::newRow("no parties, no amounts")
        << QByteArray::fromStdString(fx::userJson())
        << QByteArray(
               R"(,"expediteur":null,"destinataire":{"name":"Ali"},"valeur":"abc","tarif":null,"nombre":null,"reference":null)")
        << QStringList{"COLIS N° : Réf-xxxx", "- · -", "Ali · -", "Nbr : 0 ·",
                       "Valeur : 0.0 FCFA · Tarif : 0.0 FCFA"}
        << QStringList{"Kofi"};
}

void TestReceipts::printReceiptPlaceholders() {
    QFETCH(QByteArray, userJson);
    QFETCH(QByteArray, colisExtra);
    QFETCH(QStringList, expected);
    QFETCH(QStringList, absent);
    std::optional<User> user;
    if (!userJson.isEmpty()) user = fx::read<User>(userJson.toStdString());
    const auto bytes = buildPrintPdf(fx::colis(colisExtra.toStdString()), user, std::nullopt);
    QVERIFY(bytes);
    PdfProbe p(*bytes);
    QString t = p.text();
    // Line breaks are kept, unlike in oneLine(), because some expectations depend on them:
    // "Responsable :\nDate" shows that nothing follows the colon on that line.
    t.replace(QRegularExpression(QStringLiteral("[ \\t]+")), QStringLiteral(" "));
    QVERIFY2(inOrder(t, expected), qPrintable(t));
    for (const QString &a : absent)
        QVERIFY2(!t.contains(a), qPrintable(a));
}

void TestReceipts::printReceiptDescriptionGap() {
    // An empty description prints exactly like an absent one: no line, no extra gap.
    auto phoneTop = [](const std::string &description) {
        // The description fragment brings its own trailing comma, so that an empty fragment still
        // leaves valid JSON in front of the address.
        const User u = fx::read<User>(fx::userJson(description + R"("address":"Plateau")"));
        PdfProbe p(*buildPrintPdf(fx::colis(), u, std::nullopt));
        return p.find("+225").box.top();
    };
    const double absent = phoneTop("");
    const double empty = phoneTop(R"("description":"",)");
    const double present = phoneTop(R"("description":"Transport",)");
    QCOMPARE(empty, absent);
    // A real description must push the telephone down by more than 8 pt, which shows that the two
    // equal positions above are not due to the field being ignored.
    QVERIFY(present > absent + 8);
}

void TestReceipts::printReceiptLogoMovesHeader() {
    // The three receipts differ only in the logo argument, so any shift of the company name comes
    // from the logo.
    const auto without = buildPrintPdf(fx::colis(), fx::user(), std::nullopt);
    const auto with = buildPrintPdf(fx::colis(), fx::user(), fx::pngLogo());
    const auto garbage = buildPrintPdf(fx::colis(), fx::user(), QByteArray("<html>404</html>"));
    PdfProbe a(*without), b(*with), c(*garbage);
    QCOMPARE(a.imageCount(), 0);
    QCOMPARE(b.imageCount(), 1);
    QCOMPARE(c.imageCount(), 0);
    // Logo box of 52 pt and a 4 pt gap above the company name.
    QCOMPARE(qRound(b.find("UTB").box.top() - a.find("UTB").box.top()), 56);
    // Bytes that are not an image must not reserve the logo's space either: the name stays where
    // it is without a logo.
    QCOMPARE(c.find("UTB").box.top(), a.find("UTB").box.top());
}

void TestReceipts::receiptsNeedCreationTime_data() {
    QTest::addColumn<QByteArray>("createdAt");
    QTest::addColumn<bool>("built");
    QTest::newRow("absent") << QByteArray("null") << false;
    QTest::newRow("not a date") << QByteArray(R"("hier")") << false;
    // This value has the right shape but no such month exists, so checking the pattern alone would
    // not be enough to reject it.
    QTest::newRow("month 13") << QByteArray(R"("2025-13-01T10:00:00Z")") << false;
    QTest::newRow("French text") << QByteArray(R"("5 mars 2025")") << false;
    QTest::newRow("space separator") << QByteArray(R"("2025-03-05 14:30:00")") << true;
    // 14:30 at +02:00 is 12:30 in UTC. The receipt must still show 14:30, so converting to UTC
    // would be caught.
    QTest::newRow("offset kept as written") << QByteArray(R"("2025-03-05T14:30:00+02:00")") << true;
}

void TestReceipts::receiptsNeedCreationTime() {
    QFETCH(QByteArray, createdAt);
    QFETCH(bool, built);
    const Colis c = fx::colis(",\"created_at\":" + createdAt.toStdString());
    const auto print = buildPrintPdf(c, fx::user(), std::nullopt);
    const auto share = buildSharePdf(c, fx::user(), std::nullopt);
    // Both builders have to agree on each value, so that a parcel never gets one receipt without
    // the other.
    QCOMPARE(bool(print), built);
    QCOMPARE(bool(share), built);
    if (built) {
        // No time-zone conversion: the hour printed is the hour written.
        PdfProbe pp(*print);
        // The print receipt shows the date once in each of its two parts. The share receipt writes
        // the month in letters and needs its own check below.
        QCOMPARE(pp.count("05/03/2025"), 2);
        QCOMPARE(pp.count("14:30"), 2);
        QVERIFY(oneLine(PdfProbe(*share).text()).contains("05 mars 2025 - 14:30"));
    }
}

void TestReceipts::namesOutsideWinAnsi() {
    // The letters ɔ and Ŋ do not exist in WinAnsi, the encoding used with the standard fonts, so
    // this name needs another font.
    const Colis c = fx::colis(R"(,"expediteur":{"name":"Kɔfi Ŋgɔran","telephone":"01"})");
    for (const auto &bytes :
         {buildPrintPdf(c, fx::user(), std::nullopt), buildSharePdf(c, fx::user(), std::nullopt)}) {
        QVERIFY(bytes);
        PdfProbe p(*bytes);
        const QString t = p.text();
        QVERIFY2(t.contains("Kɔfi Ŋgɔran"), qPrintable(t));
        QVERIFY(!t.contains("K?fi"));
        // Readers take the embedded font's text map without complaint.
        QCOMPARE(p.readerWarnings(), QString());
        bool dejavu = false;
        // The name is searched for as a part, because a subset of an embedded font usually carries
        // a tag in front of its name.
        for (const PdfFont &f : p.fonts())
            if (f.name.contains("DejaVuSans")) dejavu = f.embedded;
        QVERIFY(dejavu);
        // The substitute font is an addition: text that fits WinAnsi stays in Helvetica.
        QVERIFY(p.fontNames().contains("Helvetica"));
    }
}

void TestReceipts::shareReceiptLayout() {
    // The amounts are JSON numbers here, and 15000 is expected to print as 15000.0.
    const Colis c = fx::colis(R"(,"nombre":3,"valeur":15000,"tarif":1500)");
    const auto bytes = buildSharePdf(c, fx::user(), std::nullopt);
    QVERIFY(bytes);
    PdfProbe p(*bytes);
    QCOMPARE(p.pageCount(), 1);
    QCOMPARE(qRound(p.pageSize().width() * 100), qRound(kA5W * 100));
    for (const PdfFont &f : p.fonts())
        QVERIFY(!f.embedded);

    // Letter-spaced titles read back as separate letters: compare without blanks.
    const QString t = oneLine(p.text());
    QVERIFY2(inOrder(QString(t).remove(' '), noBlanks({"UTB Transport",
                                                       "Référence",
                                                       "COL-0042",
                                                       "Partiellement envoyé",
                                                       "05 mars 2025 - 14:30",
                                                       "Abidjan",
                                                       "==>",
                                                       "Agence Bouaké",
                                                       "EXPÉDITEUR",
                                                       "Nom",
                                                       "Kofi Mensah",
                                                       "Téléphone",
                                                       "0102030405",
                                                       "DESTINATAIRE",
                                                       "Nom",
                                                       "Aicha Traore",
                                                       "DÉTAILS DU COLIS",
                                                       "Nature / Contenu",
                                                       "Carton - Habits",
                                                       "Nombre",
                                                       "3 colis",
                                                       "Valeur déclarée",
                                                       "15000.0 FCFA",
                                                       "Frais d'envoi",
                                                       "1500.0 FCFA",
                                                       "Colis gardés 30 jours.",
                                                       "Adjamé, Abidjan",
                                                       "+225 27 20 30 40 50"})),
             qPrintable(t));
    // The spaced title is checked together with its two neighbours, so nothing else may stand
    // between the company name and the reference label.
    QVERIFY(QString(t).remove(' ').contains("UTBTransportREÇUD'ENVOIRéférence"));

    // Rows: label at the body's inner left edge, value at its inner right edge (16 + 10 pt).
    QCOMPARE(qRound(p.find("Nombre").box.left()), 26);
    QCOMPARE(qRound(p.find("colis", 0, 0).box.right()), qRound(kA5W - 26));

    // Full-bleed bands: navy at the top and bottom corners, orange reference band,
    // white body; the fee value in orange, other values in navy.
    const QImage img = renderPage(*bytes);
    // Pixels just inside two opposite corners show that the bands run to the page's edges, while
    // staying clear of the outermost row and column.
    QVERIFY(near(img.pixelColor(1, 1), QColor(0x1A, 0x3A, 0x6B)));
    QVERIFY(near(img.pixelColor(img.width() - 2, img.height() - 2), QColor(0x1A, 0x3A, 0x6B)));
    const QRectF ref = p.find("Référence").box;
    QVERIFY(near(img.pixelColor(2, int(ref.center().y())), QColor(0xE8, 0x77, 0x22)));
    QVERIFY(near(img.pixelColor(4, int(p.find("Nombre").box.center().y())), Qt::white));
    // "15000.0" does not contain "1500.0", so a search for the fee cannot land on the declared
    // value.
    QVERIFY(hasColour(img, p.find("1500.0").box, QColor(0xE8, 0x77, 0x22)));
    QVERIFY(!hasColour(img, p.find("15000.0").box, QColor(0xE8, 0x77, 0x22)));
    QVERIFY(hasColour(img, p.find("15000.0").box, QColor(0x1A, 0x3A, 0x6B)));
    // The notice sits at the foot of the body, just above the footer band.
    QVERIFY(p.find("jours.").box.bottom() > kA5H - 90);
}

void TestReceipts::shareReceiptStatus_data() {
    QTest::addColumn<QByteArray>("statut");
    QTest::addColumn<QString>("label");
    QTest::newRow("record") << QByteArray(R"("record")") << "Enregistré";
    QTest::newRow("partially_sent") << QByteArray(R"("partially_sent")") << "Partiellement envoyé";
    QTest::newRow("sent") << QByteArray(R"("sent")") << "Envoyé";
    QTest::newRow("in_transit") << QByteArray(R"("in_transit")") << "En transit";
    QTest::newRow("arrived") << QByteArray(R"("arrived")") << "Arrivé";
    QTest::newRow("delivered") << QByteArray(R"("delivered")") << "Livré";
    QTest::newRow("canceled") << QByteArray(R"("canceled")") << "Annulé";
    // A missing status reads like a parcel just recorded, while an unknown code is printed as it
    // stands, so a new code stays visible on the receipt.
    QTest::newRow("absent") << QByteArray("null") << "Enregistré";
    QTest::newRow("unknown code") << QByteArray(R"("lost_in_space")") << "lost_in_space";
}

void TestReceipts::shareReceiptStatus() {
    QFETCH(QByteArray, statut);
    QFETCH(QString, label);
    const auto bytes =
        buildSharePdf(fx::colis(",\"statut\":" + statut.toStdString()), fx::user(), std::nullopt);
    QVERIFY(bytes);
    PdfProbe p(*bytes);
    const QString t = oneLine(p.text());
    QVERIFY2(inOrder(t, {"COL-0042", label, "05 mars 2025"}), qPrintable(t));
    // The pill sits at the right of the reference band (18 pt margin, 8 pt inner margin).
    const QString last = label.split(' ').last();
    QCOMPARE(qRound(p.find(last).box.right()), qRound(kA5W - 18 - 8));
}

void TestReceipts::shareReceiptPlaceholders() {
    const Colis c = fx::colis(
        R"(,"expediteur":null,"destinataire":{"name":"Ali"},"nature":null,"contenu":null)");
    // Neither a user nor a logo is given, so the company lines must come from placeholders. This
    // receipt marks missing values with a long dash, where the print receipt uses a hyphen.
    const auto bytes = buildSharePdf(c, std::nullopt, std::nullopt);
    QVERIFY(bytes);
    const QString t = oneLine(PdfProbe(*bytes).text());
    QVERIFY2(
        inOrder(QString(t).remove(' '),
                noBlanks({"Société de Transport", "EXPÉDITEUR", "Nom", "—", "Téléphone", "—",
                          "DESTINATAIRE", "Ali", "—", "Nature / Contenu", "— - Non précisé",
                          "Les envois de valeur supérieure à 50 000 FCFA doivent être déclarés.",
                          "Ville, Pays", "+xxx xx xx xx xx"})),
        qPrintable(t));
    // The print receipt keeps an empty "Responsable" line when there is no user; this one must not
    // have it.
    QVERIFY(!t.contains("Responsable"));
}

// The two functions defined after this line still run: the class declares them as slots, and that
// is all the test runner and the moc include need.
QTEST_MAIN(TestReceipts)
#include "tst_receipts.moc"

void TestReceipts::pickupCodeBelowTheReference_data() {
    QTest::addColumn<bool>("print");
    QTest::newRow("print") << true;
    QTest::newRow("share") << false;
}

// The code of a parcel just registered goes under its reference on the sender's part
// only; a receipt printed again later, without the code, has no such line.
void TestReceipts::pickupCodeBelowTheReference() {
    QFETCH(bool, print);
    // Gives both builders one call shape, so the checks below are written once. Only the code
    // varies between calls.
    const auto build = [print](const std::optional<QString> &code) {
        return print ? buildPrintPdf(fx::colis(), fx::user(), std::nullopt, code)
                     : buildSharePdf(fx::colis(), fx::user(), std::nullopt, code);
    };
    const auto with = build(QStringLiteral("048213"));
    QVERIFY(with);
    PdfProbe p(*with);
    QCOMPARE(p.pageCount(), 1);
    // The print receipt shows the reference in both of its parts, so a count of one proves that
    // the code is missing from the second.
    QCOMPARE(p.count(QStringLiteral("048213")), 1);
    QVERIFY(p.text().contains(QStringLiteral("Code de retrait : 048213")));
    const QString ref = *fx::colis().reference;
    const PdfWord reference = p.find(ref);
    const PdfWord code = p.find(QStringLiteral("048213"));
    // A word that was not found must fail here, before its box enters the distance checks below.
    QVERIFY(!reference.box.isEmpty() && !code.box.isEmpty());
    QVERIFY2(code.box.top() > reference.box.bottom(), "the code is below the reference");
    QVERIFY2(code.box.top() - reference.box.bottom() < 30, "the code is right under the reference");

    // Two ways of having no code: no value at all, and a value holding a null string. Both must
    // leave out the whole line, label included, and keep the reference in the same place as with a
    // code.
    for (const std::optional<QString> &none : {std::optional<QString>(), std::optional<QString>(QString())}) {
        const auto without = build(none);
        QVERIFY(without);
        PdfProbe q(*without);
        QVERIFY(!q.text().contains(QStringLiteral("Code de retrait")));
        // Everything else stays where it was.
        QCOMPARE(q.find(ref).box, reference.box);
    }
}
