// The till documents read back from their PDF bytes: a till's closing report and the
// manager's tills of the day, on A4 and on both rolls.
#include "fixtures.h"
#include "pdf_probe.h"

#include "documents/closing_report_pdf.h"

#include <QRegularExpression>
#include <QtTest>

#include <memory>
#include <vector>

#ifndef Q_MOC_RUN
namespace {

// Points per millimetre, about 2.835, since a PDF point is 1/72 inch and an inch is 25.4 mm.
constexpr double kMm = 72.0 / 25.4;
// A4 in points: 210 mm gives 595.28 and 297 mm gives 841.89.
constexpr double kA4W = 595.28, kA4H = 841.89;

json::Element parse(const std::string &text) {
    // simdjson elements point into the document owned by their parser, and parsing again with that
    // parser invalidates them. Each call therefore gets its own parser, kept until the program
    // ends. They are held by pointer so that growth of the vector does not move them.
    static std::vector<std::unique_ptr<simdjson::dom::parser>> keep; // elements outlive the call
    keep.push_back(std::make_unique<simdjson::dom::parser>());
    return keep.back()->parse(text).value();
}

// A closed till of Kofi Mensah; `extra` replaces members (later keys are read last).
Caisse till(const std::string &ecart = "-500", const std::string &compte = "61500",
            const std::string &closedBy = R"({"id":1,"name":"Awa Koné","username":"akone"})",
            bool byManager = true) {
    // The amounts are pasted in as raw JSON and nothing recalculates them, so a caller must pass a
    // matching pair. The defaults fit: expected 62000 is the 10000 float plus 52000 in cash, and
    // 61500 counted leaves -500. The takings also agree both ways: 52000 + 15000.5 and 40000 +
    // 27000.5 are each 67000.5.
    return *caisseFromJson(parse(
        R"({"id":7,"numero":3,"statut":"fermee","agence":{"id":3,"name":"Agence Adjamé"},
        "user":{"id":4,"name":"Kofi Mensah","username":"kmensah"},
        "ouverte_le":"2026-12-16T08:01:00","fermee_le":"2026-12-16T18:42:00","fond":10000,"operations":12,
        "totaux":{"especes":52000,"mobile_money":15000.5,"colis":40000,"voyage":27000.5,"total":67000.5},
        "attendu":62000,"compte":)" +
        compte + R"(,"ecart":)" + ecart + R"(,"fermee_par":)" + closedBy +
        R"(,"fermee_par_gerant":)" + (byManager ? "true" : "false") + "}"));
}

// Turns no-break spaces, line breaks and runs of blanks into single spaces, so expected strings
// can be typed with plain spaces and don't depend on where the page breaks a line.
QString flat(QString s) {
    s.replace(QChar(0x00A0), QLatin1Char(' '));
    return s.simplified();
}

// Gives the text for a failure message, or an empty string when everything is found. Each search
// starts after the previous match, so a repeated entry needs a second occurrence, and one that
// stands only earlier counts as missing. For "a b" with the needles b, a, it reports "a".
QString firstMissing(const QString &haystack, const QStringList &needles) {
    qsizetype at = 0;
    for (const QString &n : needles) {
        const qsizetype i = haystack.indexOf(n, at);
        if (i < 0) return QStringLiteral("\"%1\" missing after: %2").arg(n, haystack.mid(at, 300));
        at = i + n.size();
    }
    return {};
}

// Page size, base-14 fonts only, and on a roll every word within the printed width.
void checkPaper(const PdfProbe &p, ReceiptFormat format) {
    // A failed check returns from this helper only. The test is marked as failed, but its caller
    // carries on with the next statement.
    QVERIFY(p.valid());
    // For these documents the A5 value is expected to give an A4 sheet, which is why the data rows
    // label it "A4".
    if (format == ReceiptFormat::A5) {
        QCOMPARE(qRound(p.pageSize().width() * 10), qRound(kA4W * 10));
        QCOMPARE(qRound(p.pageSize().height() * 10), qRound(kA4H * 10));
    } else {
        const double mm = format == ReceiptFormat::Roll80 ? 80 : 58;
        // Side margins are 4 mm on the 80 mm roll and 5 mm on the 58 mm one. On 80 mm the page is
        // 226.77 points wide and the margin 11.34, so with the half-point tolerance words must lie
        // between 10.84 and 215.93.
        const double margin = (format == ReceiptFormat::Roll80 ? 4 : 5) * kMm;
        // A roll is one continuous page that grows with its content, so a second page would mean a
        // break in the receipt.
        QCOMPARE(p.pageCount(), 1);
        QCOMPARE(qRound(p.pageSize().width() * 100), qRound(mm * kMm * 100));
        for (const PdfWord &w : p.words())
            QVERIFY2(w.box.left() >= margin - 0.5 &&
                         w.box.right() <= p.pageSize().width() - margin + 0.5,
                     qPrintable(QStringLiteral("%1 at %2..%3")
                                    .arg(w.text)
                                    .arg(w.box.left())
                                    .arg(w.box.right())));
    }
    for (const QString &f : p.fontNames())
        QVERIFY2(f == u"Helvetica" || f == u"Helvetica-Bold", qPrintable(f));
    // The standard PDF fonts are supplied by the reader, so the file is expected to name them
    // without carrying font data.
    for (const PdfFont &f : p.fonts())
        QVERIFY(!f.embedded);
}

// The calling _data function must have added its single int column first, as each row here streams
// exactly one value. The format travels as an int and the tests cast it back.
void addFormats(const char *what) {
    for (const auto &[format, name] :
         {std::pair{ReceiptFormat::A5, "A4"}, std::pair{ReceiptFormat::Roll80, "80 mm"},
          std::pair{ReceiptFormat::Roll58, "58 mm"}})
        QTest::addRow("%s %s", what, name) << int(format);
}

// Sixty tills of one day, every seventh still open, as the server's reply. Each holds the
// same sums but for two counts: 1 000 francs short, and 250.50 over.
std::string dayJson() {
    std::string list;
    for (int i = 0; i < 60; ++i) {
        // The index starts at 0, so the open tills are numbers 7, 14 and so on up to 56: eight
        // open and 52 closed.
        const bool open = i % 7 == 6;
        const std::string n = std::to_string(i + 1);
        std::string compte = "11000", ecart = "0";
        // The comma operator puts both assignments under the one if. Expected is 11000 in each
        // till, so 10000 counted is 1000 short and, on the next line, 11250.5 is 250.5 over.
        if (i == 0) compte = "10000", ecart = "-1000";
        if (i == 1) compte = "11250.5", ecart = "250.5";
        if (i) list += ',';
        list += R"({"id":)";
        list += n;
        list += R"(,"numero":)";
        // An open till has no number, counted amount or difference; all three are sent as null,
        // not as zero.
        list += open ? "null" : n;
        list += R"(,"statut":")";
        list += open ? "ouverte" : "fermee";
        list += R"(","user":{"id":)";
        list += n;
        list += R"(,"name":"Caissier )";
        list += n;
        list += R"("},"fond":10000,"operations":2,
                "totaux":{"especes":1000,"mobile_money":500.5,"colis":900,"voyage":600.5,"total":1500.5},
                "attendu":11000,"compte":)";
        list += open ? "null" : compte;
        list += R"(,"ecart":)";
        list += open ? "null" : ecart;
        list += "}";
    }
    // These sums are written out, not computed: sixty times the amounts of one till, open ones
    // included, such as 60 * 500.5 = 30030. Changing the number of tills or their takings means
    // changing them as well.
    return R"({"caisses":[)" + list +
           R"(],"totaux":{"especes":60000,"mobile_money":30030,"colis":54000,"voyage":36030,"total":90030}})";
}

// Passed to the builder separately, since the reply above holds no date. It is a Wednesday, which
// the expected "mercredi" relies on.
const QDate kDay(2026, 12, 16);

} // namespace
#endif

class TestTillDocuments : public QObject {
    Q_OBJECT
private slots:
    void closingReport_data();
    void closingReport();
    void difference_data();
    void difference();
    void blindTillHasNoTotals_data();
    void blindTillHasNoTotals();
    void needsTheCompany_data();
    void needsTheCompany();
    void tillsOfDayOverPages();
    void tillsOfDayOnRolls_data();
    void tillsOfDayOnRolls();
};

void TestTillDocuments::closingReport_data() {
    QTest::addColumn<int>("format");
    addFormats("report");
}

void TestTillDocuments::closingReport() {
    QFETCH(int, format);
    const auto bytes =
        buildClosingReportPdf(till(), fx::user(), fx::pngLogo(), ReceiptFormat(format));
    QVERIFY(bytes);
    PdfProbe p(*bytes);
    checkPaper(p, ReceiptFormat(format));
    QCOMPARE(p.pageCount(), 1);
    // The one image is the logo passed to the builder.
    QCOMPARE(p.imageCount(), 1);
    // Some texts are listed twice on purpose. The agency is in the header and in its own row, and
    // the clerk and manager come back at the end for the signatures, so the second entry is met
    // only by a later occurrence.
    const QStringList order{QStringLiteral("UTB Transport"),
                            QStringLiteral("Agence Adjamé"),
                            QStringLiteral("Rapport de clôture — Caisse n° 3"),
                            QStringLiteral("Fermée par le gérant Awa Koné"),
                            QStringLiteral("Agence"),
                            QStringLiteral("Agence Adjamé"),
                            QStringLiteral("Caissier"),
                            QStringLiteral("Kofi Mensah (kmensah)"),
                            QStringLiteral("Ouverte le"),
                            QStringLiteral("16/12/2026 08:01"),
                            QStringLiteral("Fermée le"),
                            QStringLiteral("16/12/2026 18:42"),
                            QStringLiteral("Fermée par"),
                            QStringLiteral("Awa Koné"),
                            QStringLiteral("Fond de caisse"),
                            QStringLiteral("10 000 FCFA"),
                            QStringLiteral("Espèces"),
                            QStringLiteral("52 000 FCFA"),
                            QStringLiteral("Mobile money"),
                            QStringLiteral("15 000,50 FCFA"),
                            QStringLiteral("Colis"),
                            QStringLiteral("40 000 FCFA"),
                            QStringLiteral("Voyage"),
                            QStringLiteral("27 000,50 FCFA"),
                            QStringLiteral("Total encaissé"),
                            QStringLiteral("67 000,50 FCFA"),
                            QStringLiteral("Nombre d'opérations"),
                            QStringLiteral("12"),
                            QStringLiteral("Attendu"),
                            QStringLiteral("62 000 FCFA"),
                            QStringLiteral("Compté"),
                            QStringLiteral("61 500 FCFA"),
                            QStringLiteral("Écart"),
                            QStringLiteral("-500 FCFA"),
                            QStringLiteral("Caissier"),
                            QStringLiteral("Kofi Mensah"),
                            QStringLiteral("Gérant"),
                            QStringLiteral("Awa Koné")};
    const QString text = flat(p.text());
    // inOrder decides the result; firstMissing only says where the sequence broke.
    QVERIFY2(inOrder(text, order), qPrintable(firstMissing(text, order)));
}

void TestTillDocuments::difference_data() {
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("ecart");
    QTest::addColumn<QString>("compte");
    QTest::addColumn<bool>("byManager");
    QTest::addColumn<QString>("shown");
    // Three cases on three papers make nine rows. Every amount pair fits the expected 62000 of
    // till(): 61500 is 500 short, 63250.5 is 1250.5 over and 62000 is exact.
    for (const auto &[format, name] :
         {std::pair{ReceiptFormat::A5, "A4"}, std::pair{ReceiptFormat::Roll80, "80 mm"},
          std::pair{ReceiptFormat::Roll58, "58 mm"}}) {
        QTest::addRow("short, closed by the manager, %s", name)
            << int(format) << QStringLiteral("-500") << QStringLiteral("61500") << true
            << QStringLiteral("-500 FCFA");
        // The amounts stay strings because they are pasted into the JSON as they are, and the
        // counted one is also converted by centimesFromWire for the comparison.
        QTest::addRow("over, closed by the clerk, %s", name)
            << int(format) << QStringLiteral("1250.5") << QStringLiteral("63250.5") << false
            << QStringLiteral("+1 250,50 FCFA");
        // An exact count shows a plain zero, without a plus sign.
        QTest::addRow("exact, closed by the clerk, %s", name)
            << int(format) << QStringLiteral("0") << QStringLiteral("62000") << false
            << QStringLiteral("0 FCFA");
    }
}

void TestTillDocuments::difference() {
    QFETCH(int, format);
    QFETCH(QString, ecart);
    QFETCH(QString, compte);
    QFETCH(bool, byManager);
    QFETCH(QString, shown);
    // When the manager did not close the till, the closer is the till's own clerk, with the same
    // id 4 as in till().
    const std::string closedBy = byManager
                                     ? R"({"id":1,"name":"Awa Koné","username":"akone"})"
                                     : R"({"id":4,"name":"Kofi Mensah","username":"kmensah"})";
    const Caisse c = till(ecart.toStdString(), compte.toStdString(), closedBy, byManager);
    const auto bytes = buildClosingReportPdf(c, fx::user(), std::nullopt, ReceiptFormat(format));
    QVERIFY(bytes);
    const QString text = flat(PdfProbe(*bytes).text());
    // The difference follows its label, signed; the counted amount before it.
    const qsizetype at = text.indexOf(QStringLiteral("Écart"));
    QVERIFY(at >= 0);
    // The value must come straight after the label. With "0 FCFA" expected, a printed "+0 FCFA"
    // would fail here, which a plain contains would let through.
    QVERIFY2(text.mid(at).startsWith(QStringLiteral("Écart ") + shown),
             qPrintable(text.mid(at, 40)));
    // The formatter groups digits with a narrow no-break space, while flat leaves plain ones, so
    // it is swapped before comparing.
    QVERIFY2(
        inOrder(text, {QStringLiteral("Compté"), formatCentimesFcfa(*centimesFromWire(compte))
                                                     .replace(QChar(0x202F), QLatin1Char(' '))}),
        qPrintable(text));
    QCOMPARE(text.contains(QStringLiteral("Fermée par le gérant Awa Koné")), byManager);
    // A clerk who closes his own till must not be presented as the manager.
    QVERIFY(!text.contains(QStringLiteral("Fermée par le gérant Kofi")));
    // The manager's signature line names him only when he closed the till.
    const qsizetype manager = text.lastIndexOf(QStringLiteral("Gérant"));
    // The last "Gérant" with a capital belongs to the signatures, so the name is looked for only
    // from there to the end. Earlier mentions of Awa Koné, as in the line naming who closed the
    // till, do not count.
    QCOMPARE(text.mid(manager).contains(QStringLiteral("Awa Koné")), byManager);
}

void TestTillDocuments::blindTillHasNoTotals_data() {
    QTest::addColumn<int>("format");
    addFormats("open till");
}

void TestTillDocuments::blindTillHasNoTotals() {
    QFETCH(int, format);
    // The reply has no totals, expected, counted or difference members at all, and the number and
    // closing time are null.
    const Caisse c = *caisseFromJson(parse(R"({"id":8,"numero":null,"statut":"ouverte",
        "agence":{"id":3,"name":"Agence Adjamé"},"user":{"id":4,"name":"Kofi Mensah","username":"kmensah"},
        "ouverte_le":"2026-12-16T08:01:00","fermee_le":null,"fond":7500.5})"));
    // Confirms that the till was read as one without its totals; otherwise the missing labels
    // below would prove nothing about this case.
    QVERIFY(!c.full);
    const auto bytes = buildClosingReportPdf(c, fx::user(), std::nullopt, ReceiptFormat(format));
    QVERIFY(bytes);
    PdfProbe p(*bytes);
    checkPaper(p, ReceiptFormat(format));
    const QString text = flat(p.text());
    // The number in the title gives way to "Caisse ouverte". The last "Caissier" has to come after
    // the float, so the clerk's row higher up cannot satisfy it.
    QVERIFY2(inOrder(text, {QStringLiteral("Rapport de caisse — Caisse ouverte"),
                            QStringLiteral("Ouverte le"), QStringLiteral("16/12/2026 08:01"),
                            QStringLiteral("Fond de caisse"), QStringLiteral("7 500,50 FCFA"),
                            QStringLiteral("Caissier")}),
             qPrintable(text));
    // The labels themselves must be absent, so a row printed with an empty amount or a dash fails
    // too. The search is case-sensitive.
    for (const char *hidden :
         {"Espèces", "Mobile money", "Attendu", "Compté", "Écart", "Fermée le", "Total"})
        QVERIFY2(!text.contains(QString::fromUtf8(hidden)), hidden);
}

void TestTillDocuments::needsTheCompany_data() {
    QTest::addColumn<QString>("userJson"); // empty: no user
    // Each row gets one step further: no user at all, then a user without an agency, then an
    // agency without a company.
    QTest::newRow("no user") << QString();
    QTest::newRow("no agency") << QStringLiteral(R"({"id":1,"name":"Awa"})");
    QTest::newRow("no company") << QStringLiteral(
        R"({"id":1,"name":"Awa","agence":{"id":3,"name":"Agence Adjamé"}})");
}

void TestTillDocuments::needsTheCompany() {
    QFETCH(QString, userJson);
    std::optional<User> user;
    if (!userJson.isEmpty()) user = fx::read<User>(userJson.toStdString());
    // One till with default day totals is enough, because only the missing company should stop the
    // document.
    const CaissesDuJour day{{till()}, {}};
    for (const ReceiptFormat f :
         {ReceiptFormat::A5, ReceiptFormat::Roll80, ReceiptFormat::Roll58}) {
        // Neither builder may return any bytes, whatever the paper: a document without the
        // company's name is refused, not printed with a gap.
        QVERIFY(!buildClosingReportPdf(till(), user, fx::pngLogo(), f));
        QVERIFY(!buildTillsOfDayPdf(day, kDay, user, fx::pngLogo(), f));
    }
    // The same till and day print once the company is known.
    QVERIFY(buildClosingReportPdf(till(), fx::user(), std::nullopt));
    // Leaving out the format uses the builder's default. Success here shows that the till and day
    // were not the cause of the refusals above.
    QVERIFY(buildTillsOfDayPdf(day, kDay, fx::user(), std::nullopt));
}

void TestTillDocuments::tillsOfDayOverPages() {
    const CaissesDuJour day = caissesDuJourFromJson(json::asObject(parse(dayJson())));
    QCOMPARE(day.caisses.size(), 60);
    const auto bytes = buildTillsOfDayPdf(day, kDay, fx::user(), fx::pngLogo());
    QVERIFY(bytes);
    PdfProbe p(*bytes);
    checkPaper(p, ReceiptFormat::A5);
    // With a single page, the loop over later pages would run zero times and pass without checking
    // anything.
    QVERIFY2(p.pageCount() >= 2, qPrintable(QString::number(p.pageCount())));

    const QString heading =
        QStringLiteral("Caissier Caisse Fond Espèces Mobile money Total Compté Écart");
    const QString first = flat(p.pageText(1));
    QVERIFY2(inOrder(first, {QStringLiteral("UTB Transport"), QStringLiteral("Caisses du jour"),
                             QStringLiteral("mercredi 16 décembre 2026"),
                             QStringLiteral("Montants en FCFA"), heading}),
             qPrintable(first));
    // Every later page opens with the heading row.
    for (int page = 2; page <= p.pageCount(); ++page)
        QVERIFY2(flat(p.pageText(page)).startsWith(heading),
                 qPrintable(flat(p.pageText(page)).left(120)));

    // Each till once, in the reply's order, with its number or "Ouverte".
    QString all;
    // The pages are joined with line breaks so that the first row of a page also starts a line, as
    // the pattern below requires.
    for (int page = 1; page <= p.pageCount(); ++page)
        all += p.pageText(page) + u'\n';
    QStringList rows;
    for (int i = 1; i <= 60; ++i) {
        // Rows count from 1 here while dayJson counts from 0, hence i - 1: till 7 gives 6 % 7 == 6
        // and is open.
        const bool open = (i - 1) % 7 == 6;
        // Stops after the till's total because the counted amount and difference vary between
        // tills. The number is followed by a space, so "Caissier 1 " does not match till 10.
        const QString row =
            QStringLiteral("Caissier %1 %2 10 000 1 000 500,50 1 500,50 ")
                .arg(i)
                .arg(open ? QStringLiteral("Ouverte") : QStringLiteral("n° %1").arg(i));
        rows += row;
        // The group accepts the start of the text or a line break, as "^" alone matches only at
        // the very start without the multiline option.
        const QRegularExpression once(QStringLiteral("(^|\\n)") + QRegularExpression::escape(row));
        QString plain = all;
        // flat can't be used here: it would also remove the line breaks that the pattern relies
        // on.
        plain.replace(QChar(0x00A0), QLatin1Char(' '));
        // Exactly one match shows that the till was neither lost nor repeated at a page break, nor
        // split over two lines before the counted amount.
        QCOMPARE(plain.count(once), 1);
    }
    const QString text = flat(all);
    QVERIFY2(inOrder(text, rows), qPrintable(firstMissing(text, rows)));
    QVERIFY(text.contains(
        QStringLiteral("Caissier 1 n° 1 10 000 1 000 500,50 1 500,50 10 000 -1 000")));
    QVERIFY(text.contains(
        QStringLiteral("Caissier 2 n° 2 10 000 1 000 500,50 1 500,50 11 250,50 +250,50")));
    // Both missing amounts of an open till appear as dashes, not as zeros.
    QVERIFY(text.contains(QStringLiteral("Caissier 7 Ouverte 10 000 1 000 500,50 1 500,50 — —")));

    // The day's sums close the table, on the last page, then the sums by service.
    const QString last = flat(p.pageText(p.pageCount()));
    // The float is 60 * 10000 = 600000. Counted covers the 52 closed tills: 50 * 11000 + 10000 +
    // 11250.50 = 571250.50. The difference is -1000 + 250.50 = -749.50, with nothing added for the
    // open tills.
    const QStringList totals{
        QStringLiteral("Total du jour 600 000 60 000 30 030 90 030 571 250,50 -749,50"),
        QStringLiteral("Colis 54 000 FCFA"), QStringLiteral("Voyage 36 030 FCFA"),
        QStringLiteral("Gérant")};
    QVERIFY2(inOrder(last, totals), qPrintable(firstMissing(last, totals)));
    // Counted over all pages, so the total cannot also appear at the foot of an earlier page.
    QCOMPARE(text.count(QStringLiteral("Total du jour")), 1);
}

void TestTillDocuments::tillsOfDayOnRolls_data() {
    QTest::addColumn<int>("format");
    QTest::newRow("80 mm") << int(ReceiptFormat::Roll80);
    QTest::newRow("58 mm") << int(ReceiptFormat::Roll58);
}

void TestTillDocuments::tillsOfDayOnRolls() {
    QFETCH(int, format);
    CaissesDuJour day = caissesDuJourFromJson(json::asObject(parse(dayJson())));
    // Only the list is cut; the day's totals from the reply stay those of sixty tills. This
    // separates the figures added up from the list from those taken from the reply.
    day.caisses = day.caisses.mid(0, 7); // two short of the sixty's sums, and one open
    const auto bytes =
        buildTillsOfDayPdf(day, kDay, fx::user(), fx::pngLogo(), ReceiptFormat(format));
    QVERIFY(bytes);
    PdfProbe p(*bytes);
    checkPaper(p, ReceiptFormat(format));
    const QString text = flat(p.text());
    // The float, 7 * 10000 = 70000, and the counted sum, 10000 + 11250.50 + 4 * 11000 = 65250.50,
    // follow the seven tills. Cash, mobile money, services and total keep the reply's figures,
    // such as 60000 and 90030. The open seventh till shows dashes and adds nothing to the counted
    // sum.
    const QStringList order{QStringLiteral("Caisses du jour"),
                            QStringLiteral("mercredi 16 décembre 2026"),
                            QStringLiteral("Caissier 1"),
                            QStringLiteral("Caisse n° 1"),
                            QStringLiteral("Fond"),
                            QStringLiteral("10 000 FCFA"),
                            QStringLiteral("Compté"),
                            QStringLiteral("10 000 FCFA"),
                            QStringLiteral("Écart"),
                            QStringLiteral("-1 000 FCFA"),
                            QStringLiteral("Caissier 2"),
                            QStringLiteral("Écart"),
                            QStringLiteral("+250,50 FCFA"),
                            QStringLiteral("Caissier 7"),
                            QStringLiteral("Ouverte"),
                            QStringLiteral("Compté —"),
                            QStringLiteral("Écart —"),
                            QStringLiteral("Total du jour"),
                            QStringLiteral("Fond 70 000 FCFA"),
                            QStringLiteral("Espèces 60 000 FCFA"),
                            QStringLiteral("Mobile money 30 030 FCFA"),
                            QStringLiteral("Colis 54 000 FCFA"),
                            QStringLiteral("Voyage 36 030 FCFA"),
                            QStringLiteral("Total 90 030 FCFA"),
                            QStringLiteral("Compté 65 250,50 FCFA"),
                            QStringLiteral("Écart -749,50 FCFA"),
                            QStringLiteral("Gérant")};
    QVERIFY2(inOrder(text, order), qPrintable(firstMissing(text, order)));
}

QTEST_MAIN(TestTillDocuments)
#include "tst_till_documents.moc"
