// The codes printed on the parcel receipts, read back as a scanner would: each page
// rendered at a thermal printer's 203 dpi and at 300 dpi, then decoded.
#include "fixtures.h"
#include "pdf_probe.h"

#include "documents/pdf_impression.h"
#include "documents/pdf_numerique.h"
#include "documents/ticket_pdf.h"
#include "platform/pdf/pdf_barcode.h"

#include "scan_probe.h"

#include <QRandomGenerator>
#include <QtTest>

#ifndef Q_MOC_RUN
namespace {

// References as the server makes them and others a clerk may meet: letters, digits,
// dashes, lower case.
QString randomReference(QRandomGenerator &rng) {
    static const QString alphabet = QStringLiteral("ABCDEFGHJKLMNPQRSTUVWXYZ0123456789abcdefxyz-");
    QString ref = QStringLiteral("OVR-");
    // bounded(9) gives 0 to 8, so 4 to 12 characters follow the prefix and a reference is 8 to 16
    // characters long.
    const int n = 4 + int(rng.bounded(9));
    for (int i = 0; i < n; ++i) ref += alphabet.at(int(rng.bounded(qsizetype(alphabet.size()))));
    return ref;
}

} // namespace
#endif

// Qt Test calls a _data() slot before its namesake, then runs the namesake once per row. The
// receipt tests build a document, check its text with PdfProbe, then render and decode it.
class TestBarcodes : public QObject {
    Q_OBJECT
private slots:
    void symbolsEncode();
    void receiptsDecode_data();
    void receiptsDecode();
    void ticketReceiptDecodes_data();
    void ticketReceiptDecodes();
};

void TestBarcodes::symbolsEncode() {
    const std::optional<pdf::Symbol> code = pdf::encode(pdf::Symbology::Code128, QStringLiteral("OVR-ABCD"));
    QVERIFY(code);
    // Start, 8 characters, check character and stop: 11 modules each, 13 for the stop.
    QCOMPARE(code->width, 11.0 * 10 + 13);
    // The loop below would pass on an empty list, so bars are required first.
    QVERIFY(!code->bars.empty());
    for (const pdf::Symbol::Bar &b : code->bars) {
        // Positions are in modules, the unit of the width of 123 checked above; the small
        // tolerance absorbs rounding.
        QVERIFY(b.x >= 0 && b.x + b.w <= code->width + 1e-6);
        QVERIFY(b.w >= 1 - 1e-6);
    }
    const std::optional<pdf::Symbol> qr = pdf::encode(pdf::Symbology::QrCode, QStringLiteral("T-1:abcdef"));
    QVERIFY(qr);
    QCOMPARE(qr->width, qr->height);
    // Empty text gives no symbol rather than a blank one.
    QVERIFY(!pdf::encode(pdf::Symbology::Code128, QString()));
}

void TestBarcodes::receiptsDecode_data() {
    QTest::addColumn<QString>("reference");
    // A fixed seed gives the same 50 references on every run, so a failing row can be run again by
    // its name.
    QRandomGenerator rng(20261216);
    QTest::newRow("fixture") << QStringLiteral("COL-0042");
    for (int i = 0; i < 50; ++i) {
        const QString ref = randomReference(rng);
        QTest::newRow(qPrintable(ref)) << ref;
    }
}

void TestBarcodes::receiptsDecode() {
    QFETCH(QString, reference);
    Colis colis = fx::colis();
    // The fixture's reference is replaced before building, so the bars and the clear text must
    // both come from this value.
    colis.reference = reference;
    const std::optional<QByteArray> print = buildPrintPdf(colis, fx::user(), std::nullopt);
    const std::optional<QByteArray> share = buildSharePdf(colis, fx::user(), std::nullopt);
    QVERIFY(print && share);
    for (const QByteArray *pdf : {&*print, &*share}) {
        PdfProbe probe(*pdf);
        QCOMPARE(probe.pageCount(), 1); // the code takes free space: still one A5 page
        QVERIFY(probe.text().count(reference) >= 2); // in clear under the code as well
        // Both resolutions must give back the exact reference, case and dashes included, as the
        // comparison is on the whole string.
        for (int dpi : {203, 300})
            QCOMPARE(decodeOne(renderPageAt(*pdf, 0, dpi), Code::Code128), reference);
    }
}

void TestBarcodes::ticketReceiptDecodes_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("seat");
    QRandomGenerator rng(1612);
    // 32 characters, without I, O, 0 and 1.
    static const QString alphabet = QStringLiteral("ABCDEFGHJKLMNPQRSTUVWXYZ23456789");
    // Ids of 1 to 12 digits vary the amount of data in the symbol: the codes run from 21 to 32
    // characters.
    for (qint64 id : {qint64(1), qint64(42), qint64(987654), qint64(123456789012)}) {
        QString check;
        for (int i = 0; i < 12; ++i) check += alphabet.at(int(rng.bounded(qsizetype(alphabet.size()))));
        const QString code = QStringLiteral("OVRA-T-%1-%2").arg(id).arg(check);
        // The seat is derived from the id and kept to two digits: 1 gives 02, 42 gives 43 and
        // 987654 gives 25.
        QTest::newRow(qPrintable(code)) << code << QStringLiteral("%1").arg(id % 70 + 1, 2, 10, QLatin1Char('0'));
    }
}

void TestBarcodes::ticketReceiptDecodes() {
    QFETCH(QString, code);
    QFETCH(QString, seat);
    TicketVoyage t = fx::read<TicketVoyage>(
        R"({"id":5,"seat_number":"07","price":7000.0,"customer":{"name":"Ama","telephone":"0700"},
            "from_stop":{"ville":{"name":"Abidjan"}},"to_stop":{"ville":{"name":"Bouaké"}},
            "trip":{"id":7,"departure_date":"05/03/2025","schedule":{"departure_time":"07:30"}}})");
    // The JSON has no ticket code, and its seat 07 is replaced by the row's.
    t.codeBillet = code;
    t.seatNumber = seat;
    const std::optional<QByteArray> pdf = buildTicketPdf(t, fx::user(), fx::pngLogo());
    QVERIFY(pdf);
    PdfProbe probe(*pdf);
    QCOMPARE(probe.pageCount(), 1); // A5 landscape still
    QString text = probe.text();
    // No-break spaces become plain ones, so the searches below match whichever kind the receipt
    // puts before a colon or inside 7 000.
    text.replace(QChar(0x00A0), QLatin1Char(' '));
    QVERIFY2(text.contains(QStringLiteral("Siège : ") + seat), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("Prix : 7 000 FCFA")), qPrintable(text));
    for (int dpi : {203, 300})
        QCOMPARE(decodeOne(renderPageAt(*pdf, 0, dpi), Code::QrCode), code);
}

QTEST_MAIN(TestBarcodes)
#include "tst_barcodes.moc"
