// Reprinted receipts: from the second print or share on, the parcel's print and share
// receipts and the ticket receipt carry "DUPLICATA" and the reprint's number on each of
// their parts; the first print is the original, byte for byte.
#include "fixtures.h"
#include "pdf_probe.h"
#include "scan_probe.h"

#include "documents/pdf_impression.h"
#include "documents/pdf_numerique.h"
#include "documents/ticket_pdf.h"

#include <QtTest>

#include <algorithm>

#ifndef Q_MOC_RUN
namespace {

enum class Kind { Print, Share, Ticket };

const char *kTicket =
    R"({"id":5,"seat_number":"07","price":7000.0,"code_billet":"OVRA-T-5-QLAE6Q8N6TR9",
        "customer":{"name":"Ama Kouamé","telephone":"0700"},
        "from_stop":{"ville":{"name":"Abidjan"}},"to_stop":{"ville":{"name":"Bouaké"}},
        "trip":{"id":7,"departure_date":"05/03/2025","schedule":{"departure_time":"07:30"}}})";

const QString kPickup = QStringLiteral("482913");

// numero < 0: the call as every existing caller makes it, without the number.
std::optional<QByteArray> build(Kind kind, ReceiptFormat format, int numero) {
    const User user = fx::user();
    const QByteArray logo = fx::pngLogo(120, 40);
    switch (kind) {
    case Kind::Print:
        if (numero < 0) return buildPrintPdf(fx::colis(), user, logo, kPickup, format);
        return buildPrintPdf(fx::colis(), user, logo, kPickup, format, numero);
    case Kind::Share:
        if (numero < 0) return buildSharePdf(fx::colis(), user, logo, kPickup);
        return buildSharePdf(fx::colis(), user, logo, kPickup, numero);
    case Kind::Ticket: {
        const TicketVoyage t = fx::read<TicketVoyage>(kTicket);
        if (numero < 0) return buildTicketPdf(t, user, logo, format);
        return buildTicketPdf(t, user, logo, format, numero);
    }
    }
    return std::nullopt;
}

QString flat(QString s) {
    s.replace(QChar(0x00A0), QLatin1Char(' '));
    return s.simplified();
}

// The text's lines, blanks made plain and collapsed.
QStringList linesOf(const QString &raw) {
    QStringList out;
    for (const QString &l : raw.split(u'\n'))
        if (const QString f = flat(l); !f.isEmpty()) out += f;
    return out;
}

QStringList sortedWords(const PdfProbe &p) {
    QStringList out;
    for (const PdfWord &w : p.words())
        out += flat(w.text).split(u' ', Qt::SkipEmptyParts);
    std::sort(out.begin(), out.end());
    return out;
}

QStringList surplus(QStringList a, const QStringList &b) {
    for (const QString &w : b)
        a.removeOne(w);
    return a;
}

// The first of `needles` not found after the ones before it.
QString firstMissing(const QString &haystack, const QStringList &needles) {
    qsizetype at = 0;
    for (const QString &n : needles) {
        const qsizetype i = haystack.indexOf(n, at);
        if (i < 0) return QStringLiteral("\"%1\" missing after: %2").arg(n, haystack.mid(at, 300));
        at = i + n.size();
    }
    return {};
}

} // namespace
#endif

class TestReprints : public QObject {
    Q_OBJECT
private slots:
    void duplicata_data();
    void duplicata();
};

void TestReprints::duplicata_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("numero");
    QTest::addColumn<int>("parts");         // parts of the receipt, each marked
    QTest::addColumn<QStringList>("order"); // with the number for "%1"

    const QString ref = QStringLiteral("COLIS N° : COL-0042");
    const QString line = QStringLiteral("DUPLICATA n° %1");
    struct Case {
        Kind kind;
        ReceiptFormat format;
        const char *name;
        int parts;
        QStringList order;
    };
    const QList<Case> cases{
        {Kind::Print,
         ReceiptFormat::A5,
         "print A5",
         2,
         {ref, QStringLiteral("Date : 05/03/2025 14:30"), line,
          QStringLiteral("Code de retrait : 482913"), QStringLiteral("Expéditeur"),
          QStringLiteral("LIGNE DE DÉCOUPE"), QStringLiteral("UTB Transport"),
          QStringLiteral("Colis N° : COL-0042 · ") + line, QStringLiteral("EXPÉDITEUR")}},
        {Kind::Print,
         ReceiptFormat::Roll80,
         "print 80 mm",
         2,
         {QStringLiteral("DUPLICATA"), QStringLiteral("UTB Transport"), ref,
          QStringLiteral("Date : 05/03/2025 14:30"), line,
          QStringLiteral("Code de retrait : 482913"), QStringLiteral("LIGNE DE DÉCOUPE"),
          QStringLiteral("DUPLICATA"), QStringLiteral("UTB Transport"),
          QStringLiteral("Colis N° : COL-0042"), line, QStringLiteral("EXPÉDITEUR")}},
        {Kind::Print,
         ReceiptFormat::Roll58,
         "print 58 mm",
         2,
         {QStringLiteral("DUPLICATA"), QStringLiteral("UTB Transport"), ref,
          QStringLiteral("Date : 05/03/2025 14:30"), line,
          QStringLiteral("Code de retrait : 482913"), QStringLiteral("LIGNE DE DÉCOUPE"),
          QStringLiteral("DUPLICATA"), QStringLiteral("UTB Transport"),
          QStringLiteral("Colis N° : COL-0042"), line, QStringLiteral("EXPÉDITEUR")}},
        {Kind::Share,
         ReceiptFormat::A5,
         "share A5",
         1,
         {QStringLiteral("Référence"), QStringLiteral("COL-0042"), line,
          QStringLiteral("Code de retrait : 482913"), QStringLiteral("Partiellement envoyé")}},
        {Kind::Ticket,
         ReceiptFormat::A5,
         "ticket A5",
         1,
         {QStringLiteral("UTB Transport"), QStringLiteral("Plateau, Abidjan"), line,
          QStringLiteral("Agence Adjamé"), QStringLiteral("Reçu de M. : Ama Kouamé - 0700")}},
        {Kind::Ticket,
         ReceiptFormat::Roll80,
         "ticket 80 mm",
         1,
         {QStringLiteral("DUPLICATA"), QStringLiteral("UTB Transport"),
          QStringLiteral("Agence Adjamé"), line, QStringLiteral("Reçu de M. : Ama Kouamé - 0700")}},
        {Kind::Ticket,
         ReceiptFormat::Roll58,
         "ticket 58 mm",
         1,
         {QStringLiteral("DUPLICATA"), QStringLiteral("UTB Transport"),
          QStringLiteral("Agence Adjamé"), line, QStringLiteral("Reçu de M. : Ama Kouamé - 0700")}},
    };
    for (const Case &c : cases)
        for (const int numero : {0, 1, 2, 3, 12})
            QTest::addRow("%s, print %d", c.name, numero)
                << int(c.kind) << int(c.format) << numero << c.parts << c.order;
}

void TestReprints::duplicata() {
    QFETCH(int, kind);
    QFETCH(int, format);
    QFETCH(int, numero);
    QFETCH(int, parts);
    QFETCH(QStringList, order);

    const auto original = build(Kind(kind), ReceiptFormat(format), -1);
    const auto bytes = build(Kind(kind), ReceiptFormat(format), numero);
    QVERIFY(original && bytes);
    if (numero <= 1) {
        // The original: the very bytes of the call without a number.
        QCOMPARE(*bytes, *original);
        QVERIFY(!PdfProbe(*bytes).text().contains(QStringLiteral("DUPLICATA")));
        return;
    }
    QVERIFY(*bytes != *original);

    PdfProbe p(*bytes), o(*original);
    QVERIFY(p.valid());
    QCOMPARE(p.pageCount(), 1);
    QCOMPARE(p.pageSize().width(), o.pageSize().width());
    if (ReceiptFormat(format) == ReceiptFormat::A5)
        QCOMPARE(p.pageSize().height(), o.pageSize().height());
    QCOMPARE(p.fontNames(), o.fontNames()); // Helvetica and Helvetica-Bold, as the original

    const QStringList lines = linesOf(p.text());
    const QString numbered = QStringLiteral("DUPLICATA n° %1").arg(numero);
    // The large mark once per part (its letters read as one word), the number once per
    // part too, and no other number.
    const auto marks = std::count(lines.begin(), lines.end(), QStringLiteral("DUPLICATA"));
    QCOMPARE(int(marks), parts);
    QCOMPARE(int(p.text().count(numbered)), parts);
    QCOMPARE(int(p.text().count(QStringLiteral("DUPLICATA n°"))), parts);
    for (QString &s : order)
        if (s.contains(QStringLiteral("%1"))) s = s.arg(numero);
    const QString text = lines.join(u' ');
    QVERIFY2(inOrder(text, order), qPrintable(firstMissing(text, order)));

    // Every word of the original is still there, and nothing else was added.
    const QStringList words = sortedWords(p), before = sortedWords(o);
    QVERIFY2(surplus(before, words).isEmpty(),
             qPrintable(QStringLiteral("lost: ") + surplus(before, words).join(u'|')));
    QStringList added = surplus(words, before);
    const auto take = [&added](const QString &w) { return added.removeOne(w); };
    for (int part = 0; part < parts; ++part)
        for (const QString &w :
             {QStringLiteral("DUPLICATA"), QStringLiteral("n°"), QString::number(numero)})
            QVERIFY2(take(w),
                     qPrintable(QStringLiteral("no %1 among %2").arg(w, added.join(u'|'))));
    if (Kind(kind) == Kind::Print && ReceiptFormat(format) == ReceiptFormat::A5)
        QVERIFY(take(QStringLiteral("·"))); // the copy's number beside its reference
    // What is left is the large mark of each part: one word on a roll; turned across a
    // sheet, its letters in whatever groups the reader makes of them.
    QString left = added.join(QString()), mark = QStringLiteral("DUPLICATA").repeated(parts);
    std::sort(left.begin(), left.end());
    std::sort(mark.begin(), mark.end());
    QCOMPARE(left, mark);
    if (ReceiptFormat(format) != ReceiptFormat::A5)
        QCOMPARE(added, QStringList(parts, QStringLiteral("DUPLICATA")));

    // Every word on the page: the marks take no room from the sheet's texts.
    for (const PdfWord &w : p.words())
        QVERIFY2(
            w.box.top() >= 0 && w.box.bottom() <= p.pageSize().height() - 6 && w.box.left() >= 0 &&
                w.box.right() <= p.pageSize().width(),
            qPrintable(
                QStringLiteral("%1 at %2,%3").arg(w.text).arg(w.box.left()).arg(w.box.bottom())));

    // The receipt's code still reads through the mark.
    const bool ticket = Kind(kind) == Kind::Ticket;
    QCOMPARE(decodeOne(renderPageAt(*bytes, 0, 203), ticket ? Code::QrCode : Code::Code128),
             ticket ? QStringLiteral("OVRA-T-5-QLAE6Q8N6TR9") : QStringLiteral("COL-0042"));
}

QTEST_MAIN(TestReprints)
#include "tst_reprints.moc"
