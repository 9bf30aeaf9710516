// The till record read from the server's JSON, and amounts between the wire's francs
// and the till's centimes.
#include "models/caisse.h"
#include "platform/formats.h"

#include <QLocale>
#include <QtTest>

#include <memory>
#include <vector>

namespace {

// An element points into memory owned by its parser, and a parser's next parse overwrites its
// previous document. So each call makes its own parser and keeps it until the program ends.
// Growing the vector moves only the pointers, not the parsers. The text must be valid JSON, or
// value() throws simdjson's own exception.
json::Element parseElement(const QByteArray &text) {
    static std::vector<std::unique_ptr<simdjson::dom::parser>> keep; // elements outlive the call
    keep.push_back(std::make_unique<simdjson::dom::parser>());
    return keep.back()->parse(text.constData(), size_t(text.size())).value();
}

// Keeps an absent value apart from zero: a missing ecart shows as "-", an ecart of 0 as "0".
QString opt(const std::optional<qint64> &v) {
    return v ? QString::number(*v) : QStringLiteral("-");
}

// Every field of the till in one line, so a table row states the whole expected record.
QString describe(const Caisse &c) {
    const CaisseTotaux &t = c.totaux;
    // Each arg() call fills the lowest-numbered markers still left, so the calls must follow the
    // order of the numbers. A new field needs its marker, its argument and the text of the
    // expected rows changed together.
    return QStringLiteral("%1 n%2 %3 ag%4:%5 us%6:%7:%8 [%9|%10] fond%11 %12 ops%13 "
                          "tot%14/%15/%16/%17/%18 att%19 cpt%20 ec%21 par:%22%23")
        .arg(c.id)
        .arg(opt(c.numero), c.statut)
        .arg(c.agenceId)
        .arg(c.agenceName)
        .arg(c.userId)
        .arg(c.userName, c.userUsername, c.ouverteLe, c.fermeeLe)
        .arg(c.fond)
        .arg(c.full ? QStringLiteral("full") : QStringLiteral("blind"))
        .arg(c.operations)
        .arg(t.especes)
        .arg(t.mobileMoney)
        .arg(t.colis)
        .arg(t.voyage)
        .arg(t.total)
        .arg(c.attendu)
        .arg(opt(c.compte), opt(c.ecart), c.fermeeParName,
             c.fermeeParGerant ? QStringLiteral("(gérant)") : QString());
}

// The figures agree with each other: 10000 fond + 52000 especes = 62000 attendu, and 61500 compte
// - 62000 = -500 ecart. Both readsTill and readsDay use this text, so a changed number must be
// changed in the expectations of both.
const char *kFullClosed = R"({"id":7,"numero":3,"statut":"fermee",
  "agence":{"id":1,"name":"Bouaké Gare"},"user":{"id":4,"name":"Awa Koné","username":"awa"},
  "ouverte_le":"2026-12-16T08:01:00","fermee_le":"2026-12-16T18:30:00","fond":10000,
  "operations":12,
  "totaux":{"especes":52000,"mobile_money":15000,"colis":40000,"voyage":27000,"total":67000},
  "attendu":62000,"compte":61500,"ecart":-500,
  "fermee_par":{"id":2,"name":"Koffi Yao","username":"koffi"},"fermee_par_gerant":true})";

} // namespace

// QtTest runs the private slots in the order declared. A slot ending in _data is not a test
// itself: it fills the table for the slot of the same name, which then runs once per row.
class TestCaisse : public QObject {
    Q_OBJECT

private slots:
    void readsTill_data();
    void readsTill();
    void nullIsNoTill();
    void refusesMalformedTill_data();
    void refusesMalformedTill();
    void readsDay();
    void refusesMalformedDay_data();
    void refusesMalformedDay();
    void wireToCentimes_data();
    void wireToCentimes();
    void centimesToWireText_data();
    void centimesToWireText();
    void formatsAmounts_data();
    void formatsAmounts();
};

void TestCaisse::readsTill_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("expected");

    // A null numero stays absent, while the missing operations, totals and attendu read as 0. Only
    // the "blind" mark tells those zeros from real ones. The fond of 10000 francs becomes 1000000
    // centimes.
    QTest::newRow("blind form of an open till")
        << QByteArray(R"({"id":7,"numero":null,"statut":"ouverte",
             "agence":{"id":1,"name":"Bouaké Gare"},"user":{"id":4,"name":"Awa Koné","username":"awa"},
             "ouverte_le":"2026-12-16T08:01:00","fermee_le":null,"fond":10000})")
        << QStringLiteral("7 n- ouverte ag1:Bouaké Gare us4:Awa Koné:awa [2026-12-16T08:01:00|] "
                          "fond1000000 blind ops0 tot0/0/0/0/0 att0 cpt- ec- par:");
    // compte and ecart are null until the till is counted and must show as "-", not as 0. A null
    // fermee_par leaves the name empty.
    QTest::newRow("full form of an open till, seen by a manager")
        << QByteArray(R"({"id":8,"numero":null,"statut":"ouverte",
             "agence":{"id":1,"name":"Bouaké Gare"},"user":{"id":5,"name":"Ali","username":"ali"},
             "ouverte_le":"2026-12-16T08:05:00","fermee_le":null,"fond":5000,"operations":2,
             "totaux":{"especes":3000,"mobile_money":2000,"colis":5000,"voyage":0,"total":5000},
             "attendu":8000,"compte":null,"ecart":null,"fermee_par":null,"fermee_par_gerant":false})")
        << QStringLiteral("8 n- ouverte ag1:Bouaké Gare us5:Ali:ali [2026-12-16T08:05:00|] "
                          "fond500000 full ops2 tot300000/200000/500000/0/500000 att800000 "
                          "cpt- ec- par:");
    QTest::newRow("closed by a manager")
        << QByteArray(kFullClosed)
        << QStringLiteral("7 n3 fermee ag1:Bouaké Gare us4:Awa Koné:awa "
                          "[2026-12-16T08:01:00|2026-12-16T18:30:00] fond1000000 full ops12 "
                          "tot5200000/1500000/4000000/2700000/6700000 att6200000 cpt6150000 "
                          "ec-50000 par:Koffi Yao(gérant)");
    // The id and the status are enough. An absent agency or user leaves id 0 and empty names, and
    // raises no error.
    QTest::newRow("only id and status")
        << QByteArray(R"({"id":1,"statut":"fermee"})")
        << QStringLiteral("1 n- fermee ag0: us0:: [|] fond0 blind ops0 tot0/0/0/0/0 att0 cpt- "
                          "ec- par:");
    // Numbers and numeric texts may be mixed within one record. The totals carry no "total" here,
    // and it stays 0 instead of being summed from the other four.
    QTest::newRow("amounts with fractions, as text and with an exponent")
        << QByteArray(R"({"id":2,"statut":"fermee","fond":2500.5,"operations":1,
             "totaux":{"especes":"2500.50","mobile_money":1e3,"colis":0.29,"voyage":"-0.5"},
             "attendu":"5001","compte":4999.99,"ecart":-1.01})")
        << QStringLiteral("2 n- fermee ag0: us0:: [|] fond250050 full ops1 "
                          "tot250050/100000/29/-50/0 att500100 cpt499999 ec-101 par:");
    // An ecart of 0 that is present reads as "ec0", not "ec-". A compte by itself does not make
    // the record full. Without the manager flag, the closer's name stands alone.
    QTest::newRow("members in another order, unknown members skipped")
        << QByteArray(R"({"ecart":0,"extra":{"a":[1,2]},"statut":"fermee","compte":100,
             "fermee_par":{"name":"Awa"},"id":9,"numero":12})")
        << QStringLiteral("9 n12 fermee ag0: us0:: [|] fond0 blind ops0 tot0/0/0/0/0 att0 "
                          "cpt10000 ec0 par:Awa");
}

void TestCaisse::readsTill() {
    QFETCH(QByteArray, json);
    QFETCH(QString, expected);
    const std::optional<Caisse> c = caisseFromJson(parseElement(json));
    // Leaves the slot on failure, so the dereferences below need a value here.
    QVERIFY(c);
    QCOMPARE(describe(*c), expected);
    QCOMPARE(c->ouverte(), c->statut == u"ouverte");
    // The object form reads the same.
    QCOMPARE(describe(*caisseFromJson(json::asObject(parseElement(json)))), expected);
}

void TestCaisse::nullIsNoTill() {
    // A JSON null is a valid answer meaning no till, so it gives an empty optional where malformed
    // input throws.
    QVERIFY(!caisseFromJson(parseElement("null")));
    const json::Object reply = json::asObject(parseElement(R"({"caisse":null})"));
    // value() throws if the member is missing, so this checks a member that is present and null.
    QVERIFY(!caisseFromJson(reply["caisse"].value()));
}

// Each row has a single defect in a text that is otherwise acceptable, so it cannot pass for some
// other reason. The text must still be valid JSON, because a parse failure would not raise
// JsonReadError.
void TestCaisse::refusesMalformedTill_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::newRow("no id") << QByteArray(R"({"statut":"ouverte","fond":1})");
    QTest::newRow("null id") << QByteArray(R"({"id":null,"statut":"ouverte"})");
    // Identifiers and counts must be JSON integers. Only amounts may also come as text.
    QTest::newRow("id as text") << QByteArray(R"({"id":"7","statut":"ouverte"})");
    QTest::newRow("no status") << QByteArray(R"({"id":7})");
    QTest::newRow("unknown status") << QByteArray(R"({"id":7,"statut":"ouvert"})");
    // simdjson reads 3.0 as a floating-point number, so it does not pass for the integer 3.
    QTest::newRow("number with a fraction")
        << QByteArray(R"({"id":7,"statut":"fermee","numero":3.0})");
    QTest::newRow("operations as text")
        << QByteArray(R"({"id":7,"statut":"fermee","operations":"12"})");
    QTest::newRow("float as a word") << QByteArray(R"({"id":7,"statut":"ouverte","fond":"dix"})");
    QTest::newRow("float as a boolean") << QByteArray(R"({"id":7,"statut":"ouverte","fond":true})");
    // 0.001 franc is a tenth of a centime; it is refused, not rounded to 0.
    QTest::newRow("finer than a centime")
        << QByteArray(R"({"id":7,"statut":"ouverte","fond":0.001})");
    // 92233720368547759 francs times 100 is 9223372036854775900, above the qint64 limit of
    // 9223372036854775807.
    QTest::newRow("counted beyond 64 bits of centimes")
        << QByteArray(R"({"id":7,"statut":"fermee","compte":92233720368547759})");
    QTest::newRow("totals as a list") << QByteArray(R"({"id":7,"statut":"fermee","totaux":[1]})");
    QTest::newRow("a total as a word")
        << QByteArray(R"({"id":7,"statut":"fermee","totaux":{"especes":"x"}})");
    QTest::newRow("agency as text") << QByteArray(R"({"id":7,"statut":"fermee","agence":"A"})");
    QTest::newRow("user name as a number")
        << QByteArray(R"({"id":7,"statut":"fermee","user":{"id":1,"name":5}})");
    QTest::newRow("manager flag as text")
        << QByteArray(R"({"id":7,"statut":"fermee","fermee_par_gerant":"oui"})");
    // The till inside the list is valid on its own; a list around it is not unwrapped.
    QTest::newRow("not an object") << QByteArray(R"([{"id":7,"statut":"fermee"}])");
}

void TestCaisse::refusesMalformedTill() {
    QFETCH(QByteArray, json);
    QVERIFY_THROWS_EXCEPTION(json::JsonReadError, caisseFromJson(parseElement(json)));
}

void TestCaisse::readsDay() {
    // kFullClosed is spliced in as the first till. The day's totals differ on purpose from the
    // sums of the tills, 15000.5 against 15000 for mobile_money, so they can match only if read
    // from the day's own object.
    const QByteArray body = QByteArray(R"({"caisses":[)") + kFullClosed +
                            R"(,{"id":8,"statut":"ouverte","fond":0,"operations":0,
        "totaux":{"especes":0,"mobile_money":0,"colis":0,"voyage":0,"total":0},"attendu":0}],
        "totaux":{"especes":52000,"mobile_money":15000.5,"colis":40000,"voyage":"27000.50","total":67001}})";
    const CaissesDuJour day = caissesDuJourFromJson(json::asObject(parseElement(body)));
    QCOMPARE(day.caisses.size(), 2);
    QCOMPARE(day.caisses[0].numero, std::optional<qint64>(3));
    QCOMPARE(day.caisses[0].ecart, std::optional<qint64>(-50000));
    QCOMPARE(day.caisses[1].id, 8);
    QVERIFY(day.caisses[1].ouverte());
    // All of this till's figures are zero and it is still full: what counts is that they were
    // sent, not their size.
    QVERIFY(day.caisses[1].full);
    QCOMPARE(day.totaux.especes, 5200000);
    QCOMPARE(day.totaux.mobileMoney, 1500050);
    QCOMPARE(day.totaux.colis, 4000000);
    QCOMPARE(day.totaux.voyage, 2700050);
    QCOMPARE(day.totaux.total, 6700100);

    // A day without tills is valid, and absent totals read as zeros. Only the list itself is
    // required, as the next table shows.
    const CaissesDuJour empty =
        caissesDuJourFromJson(json::asObject(parseElement(R"({"caisses":[]})")));
    QVERIFY(empty.caisses.isEmpty());
    QCOMPARE(empty.totaux.total, 0);
}

void TestCaisse::refusesMalformedDay_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::newRow("no list") << QByteArray(R"({"totaux":{}})");
    QTest::newRow("null list") << QByteArray(R"({"caisses":null})");
    QTest::newRow("list as an object") << QByteArray(R"({"caisses":{"id":1}})");
    // One bad till refuses the whole day; it is not skipped.
    QTest::newRow("a till without id") << QByteArray(R"({"caisses":[{"statut":"fermee"}]})");
    QTest::newRow("a till as a number") << QByteArray(R"({"caisses":[1]})");
    QTest::newRow("totals as a list") << QByteArray(R"({"caisses":[],"totaux":[]})");
    // 1.005 francs would be 100.5 centimes, so the rule on amounts holds for the day's totals too.
    QTest::newRow("a total finer than a centime")
        << QByteArray(R"({"caisses":[],"totaux":{"total":"1.005"}})");
}

void TestCaisse::refusesMalformedDay() {
    QFETCH(QByteArray, json);
    // Each row is an object at the top level, so asObject accepts it and the refusal comes from
    // caissesDuJourFromJson.
    QVERIFY_THROWS_EXCEPTION(json::JsonReadError,
                             caissesDuJourFromJson(json::asObject(parseElement(json))));
}

void TestCaisse::wireToCentimes_data() {
    // The value as JSON; -1 marks "no amount" (no case below reads as -1 centime).
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<qint64>("centimes");
    // The JSON text is also the row's name, so a failure shows the input that caused it.
    auto row = [](const char *json, qint64 c) { QTest::newRow(json) << QByteArray(json) << c; };
    row("10000", 1000000);
    row("0", 0);
    row("-500", -50000);
    row("2500.5", 250050);
    row("\"2500.50\"", 250050);
    // A third decimal is accepted when it is zero, since 2500.500 is still 250050 centimes.
    // Compare "2500.505" below, which is refused.
    row("\"2500.500\"", 250050);
    row("\"10000.0\"", 1000000);
    row("1e3", 100000);
    row("2.5E3", 250000);
    row("\"1e3\"", 100000);
    // The exponent is applied before the decimals are judged: 12.5e-1 is 1.25 francs, so 125
    // centimes.
    row("\"12.5e-1\"", 125);
    row("0.29", 29); // 0.29 * 100 is 28.999999999999996 as a double
    row("1234567.89", 123456789);
    row("-0.5", -50);
    row("\"-0\"", 0);
    // A leading plus can only come as text, because JSON numbers do not allow one.
    row("\"+5\"", 500);
    // Spaces around the digits are ignored; a space between them, as in "1 500" below, is refused.
    row("\" 150 \"", 15000);
    row("\"0.05\"", 5);
    row("\"92233720368547758.07\"", std::numeric_limits<qint64>::max());
    row("\"-92233720368547758.07\"", -std::numeric_limits<qint64>::max());
    // One centime above the largest qint64 value.
    row("\"92233720368547758.08\"", -1);
    // This integer must not pass through a double. At this size doubles are 16 apart and the
    // nearest is 92233720368547760, which would overflow once multiplied by 100.
    row("92233720368547758", 9223372036854775800);
    row("92233720368547759", -1);
    row("1e300", -1);
    // The exponent itself does not fit in 32 bits, and the answer must still be "no amount".
    row("\"1e100000000000\"", -1);
    row("\"2500.505\"", -1);
    row("0.001", -1);
    row("\"\"", -1);
    row("\".\"", -1);
    row("\"abc\"", -1);
    row("\"12abc\"", -1);
    row("\"1e\"", -1);
    // The comma belongs to the amounts shown on screen; the wire uses a point.
    row("\"1,5\"", -1);
    row("\"1 500\"", -1);
    row("\"--5\"", -1);
    // A value that is neither a number nor a text gives an empty optional here. The same boolean
    // in a till's fond makes caisseFromJson throw.
    row("true", -1);
    row("null", -1);
    row("[1]", -1);
    row("{\"v\":1}", -1);
}

void TestCaisse::wireToCentimes() {
    QFETCH(QByteArray, json);
    QFETCH(qint64, centimes);
    const std::optional<qint64> read = centimesFromWire(parseElement(json));
    QCOMPARE(read, centimes == -1 ? std::nullopt : std::optional<qint64>(centimes));
    // A text given directly reads as the same text inside JSON.
    if (json.startsWith('"')) {
        // Cutting off the first and last byte gives the text itself only while no row contains a
        // JSON escape.
        const QString inner = QString::fromUtf8(json.mid(1, json.size() - 2));
        QCOMPARE(centimesFromWire(inner), read);
    }
}

void TestCaisse::centimesToWireText_data() {
    QTest::addColumn<qint64>("centimes");
    QTest::addColumn<QString>("wire");
    QTest::newRow("whole") << qint64(1000000) << QStringLiteral("10000");
    QTest::newRow("half") << qint64(250050) << QStringLiteral("2500.5");
    // Only trailing zeros are dropped: 250050 gives "2500.5", but the zero in "2500.05" has to
    // stay.
    QTest::newRow("five centimes") << qint64(250005) << QStringLiteral("2500.05");
    QTest::newRow("odd centimes") << qint64(250099) << QStringLiteral("2500.99");
    QTest::newRow("zero") << qint64(0) << QStringLiteral("0");
    QTest::newRow("negative") << qint64(-50) << QStringLiteral("-0.5");
    // Dividing -5 by 100 gives 0 and loses the sign, so the minus cannot come from the whole part.
    QTest::newRow("negative centimes") << qint64(-5) << QStringLiteral("-0.05");
    QTest::newRow("largest") << std::numeric_limits<qint64>::max()
                             << QStringLiteral("92233720368547758.07");
    // Negating this value overflows qint64, so its digits cannot be obtained by simply changing
    // the sign.
    QTest::newRow("smallest") << std::numeric_limits<qint64>::min()
                              << QStringLiteral("-92233720368547758.08");
}

void TestCaisse::centimesToWireText() {
    QFETCH(qint64, centimes);
    QFETCH(QString, wire);
    QCOMPARE(centimesToWire(centimes), wire);
    // Each other row must also survive the way back, so writing loses no centime.
    if (centimes != std::numeric_limits<qint64>::min()) // no positive counterpart
        QCOMPARE(centimesFromWire(wire), std::optional<qint64>(centimes));
}

void TestCaisse::formatsAmounts_data() {
    // "_" stands for the locale's group separator.
    QTest::addColumn<qint64>("centimes");
    QTest::addColumn<QString>("shown");
    QTest::newRow("whole") << qint64(1000000) << QStringLiteral("10_000 FCFA");
    QTest::newRow("small") << qint64(50000) << QStringLiteral("500 FCFA");
    QTest::newRow("zero") << qint64(0) << QStringLiteral("0 FCFA");
    // Fractions show both decimals, "2_500,50", where the wire text for the same amount is
    // "2500.5".
    QTest::newRow("half") << qint64(250050) << QStringLiteral("2_500,50 FCFA");
    QTest::newRow("one centime") << qint64(100000001) << QStringLiteral("1_000_000,01 FCFA");
    QTest::newRow("negative") << qint64(-50000) << QStringLiteral("-500 FCFA");
    QTest::newRow("negative fraction")
        << qint64(-123456789) << QStringLiteral("-1_234_567,89 FCFA");
}

void TestCaisse::formatsAmounts() {
    QFETCH(qint64, centimes);
    QFETCH(QString, shown);
    // The separator comes from Qt's locale data and is looked up here, so the table does not
    // depend on which space character Qt uses.
    shown.replace(u'_', QLocale(QLocale::French, QLocale::France).groupSeparator());
    QCOMPARE(formatCentimesFcfa(centimes), shown);
    // Whole amounts read exactly as the screens' other amounts.
    if (centimes % 100 == 0)
        QCOMPARE(formatCentimesFcfa(centimes), formats::fcfa(static_cast<double>(centimes) / 100.0));
}

// Runs with a QCoreApplication, so no display is needed. The moc file is included below because
// the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestCaisse)
#include "tst_caisse.moc"
