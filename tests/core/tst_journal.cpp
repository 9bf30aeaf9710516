// The action log and the receipt counter on the application's side: the entries as
// read, their French lines, the spreadsheet file, and the two endpoints over real HTTP
// against a scripted server.
#include "figures/journal_csv.h"
#include "figures/journal_texts.h"
#include "models/journal_entry.h"
#include "platform/formats.h"
#include "services/impression_service.h"
#include "services/journal_service.h"
#include "test_backend.h"

#include <QCoroTask>
#include <QtTest>

#ifndef Q_MOC_RUN // moc misreads the raw-string fixtures
namespace {

// Follows journal entries from JSON text to typed values, French lines and CSV bytes, then runs
// the journal and receipt-counter calls over HTTP. Before each run, init() builds a fresh backend
// with a stored session. An HTTP test scripts the reply first, then calls the service, and last
// inspects the ApiResponse and, where it matters, the request the server received. wait() makes
// this linear: it keeps an event loop turning until the coroutine ends and hands back its result.
ApiResponse wait(QCoro::Task<ApiResponse> t) {
    return QCoro::waitFor(std::move(t));
}

// The single parser holds one document at a time: the next call replaces the one behind an object
// returned earlier. Read the object before parsing again, as entry() does by building the
// JournalEntry at once.
json::Object parse(const QByteArray &text) {
    static simdjson::dom::parser parser;
    static QList<QByteArray> kept; // the parser's document lives as long as its source
    // When the list grows it moves the QByteArray handles, not their bytes, so addresses given to
    // the parser earlier stay valid.
    kept.append(text);
    // value() throws on malformed JSON, so a broken fixture fails here and not as a wrong type in
    // fromJson().
    return json::asObject(
        parser.parse(kept.last().constData(), size_t(kept.last().size())).value());
}

// Lets json::JsonReadError through, which refusesValuesOfTheWrongType() relies on.
JournalEntry entry(const QByteArray &text) {
    return JournalEntry::fromJson(parse(text));
}

// Shared by readsAnEntry(), csvFile() and journalQuery(): a changed value must be changed in their
// expectations too. The adjacent literals join with nothing between them, so the JSON stays
// compact.
const QByteArray kPayment =
    R"({"id":55,"at":"2026-12-16T09:12:00","kind":"paiement",)"
    R"("user":{"id":4,"name":"Awa Koné","username":"akone"},"agence":{"id":1,"name":"Adjamé"},)"
    R"("objet":"Colis ABC123","details":{"caisse_id":7,"montant":2500,"moyen":"mobile_money",)"
    R"("operateur":"Orange","reference":"TX1","service":"colis"}})";

} // namespace
#endif

// The slots are declared here, where moc sees them, and defined below in a part moc skips. A new
// test needs both, or QtTest does not find it.
class TestJournal : public QObject {
    Q_OBJECT
    std::unique_ptr<TestBackend> env;

private slots:
    // QtTest calls this before each test function and again for each row, so scripted replies and
    // recorded requests do not leak from one case to the next.
    void init() {
        env = std::make_unique<TestBackend>();
        // The bearer token that journalQuery() looks for belongs to this session.
        env->storeSession();
    }
    void readsAnEntry();
    void readsAnEntryWithoutUserNorValues();
    void refusesValuesOfTheWrongType_data();
    void refusesValuesOfTheWrongType();
    void summaries_data();
    void summaries();
    void kindLabels();
    void hours_data();
    void hours();
    void csvFields_data();
    void csvFields();
    void csvFile();
    void journalQuery_data();
    void journalQuery();
    void journalRefusals_data();
    void journalRefusals();
    void counter_data();
    void counter();
    void counterReplies_data();
    void counterReplies();
    void counterOffline();
};

#ifndef Q_MOC_RUN
void TestJournal::readsAnEntry() {
    const JournalEntry e = entry(kPayment);
    QCOMPARE(e.id, 55);
    // The time stays the text that was sent; hourOf() reads it only when it is shown.
    QCOMPARE(e.at, QStringLiteral("2026-12-16T09:12:00"));
    QCOMPARE(e.kind, QStringLiteral("paiement"));
    QCOMPARE(e.userId, 4);
    QCOMPARE(e.userName, QStringLiteral("Awa Koné"));
    QCOMPARE(e.userUsername, QStringLiteral("akone"));
    QCOMPARE(e.agenceName, QStringLiteral("Adjamé"));
    QCOMPARE(e.objet, QStringLiteral("Colis ABC123"));
    // Compact, in the reply's order, accents as they are.
    QCOMPARE(e.detailsText,
             QStringLiteral(R"({"caisse_id":7,"montant":2500,"moyen":"mobile_money",)"
                            R"("operateur":"Orange","reference":"TX1","service":"colis"})"));
}

void TestJournal::readsAnEntryWithoutUserNorValues() {
    const JournalEntry e =
        entry(R"({"id":1,"at":"2026-12-16T03:00:00","kind":"utilisateur_verrouille","user":null,)"
              R"("agence":null,"objet":"Utilisateur jdoe","details":null})");
    // A null user leaves both the id and the name unset.
    QVERIFY(!e.userId && !e.userName && !e.agenceId);
    // Null details give an empty text, not the word "null".
    QVERIFY(e.detailsText.isEmpty());
    QCOMPARE(journal::userOf(e), QStringLiteral("—"));
}

void TestJournal::refusesValuesOfTheWrongType_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("details as list") << QByteArray(R"({"id":1,"details":[1]})");
    // A string that happens to hold JSON is not parsed a second time.
    QTest::newRow("details as text") << QByteArray(R"({"id":1,"details":"{}"})");
    QTest::newRow("user as text") << QByteArray(R"({"id":1,"user":"akone"})");
    // A number in quotes is not converted.
    QTest::newRow("id as text") << QByteArray(R"({"id":"1"})");
    // The type is what throws, not the absent id: hours() reads entries that hold nothing but
    // "at".
    QTest::newRow("kind as number") << QByteArray(R"({"kind":3})");
    QTest::newRow("objet as object") << QByteArray(R"({"objet":{}})");
}

void TestJournal::refusesValuesOfTheWrongType() {
    QFETCH(QByteArray, body);
    QVERIFY_THROWS_EXCEPTION(json::JsonReadError, entry(body));
}

void TestJournal::summaries_data() {
    QTest::addColumn<QByteArray>("kind");
    QTest::addColumn<QByteArray>("details");
    QTest::addColumn<QString>("summary");
    // From a thousand up, amounts go through formats::fcfa() because the group separator depends
    // on the locale; smaller ones are typed out in the rows.
    const QString fcfa2500 = formats::fcfa(2500);
    QTest::newRow("mobile money")
        << QByteArray("paiement")
        << QByteArray(
               R"({"montant":2500,"moyen":"mobile_money","operateur":"Orange","reference":"TX1"})")
        << fcfa2500 + QStringLiteral(" — Mobile money (Orange, réf. TX1)");
    // A null operator leaves no trace: no empty brackets after the means of payment.
    QTest::newRow("cash") << QByteArray("paiement")
                          << QByteArray(R"({"montant":2500,"moyen":"especes","operateur":null})")
                          << fcfa2500 + QStringLiteral(" — Espèces");
    QTest::newRow("refund of a correction")
        << QByteArray("paiement") << QByteArray(R"({"montant":-500,"moyen":"especes"})")
        << QStringLiteral("-500 FCFA — Espèces");
    // A closing not made by the manager names no till holder.
    QTest::newRow("till closed short")
        << QByteArray("caisse_fermee")
        << QByteArray(R"({"caisse_id":7,"numero":3,"ecart":-500,"par_gerant":false})")
        << QStringLiteral("n° 3 — écart -500 FCFA");
    // A difference of zero is still written, and the manager's closing adds whose till it was.
    QTest::newRow("till closed by the manager")
        << QByteArray("caisse_fermee")
        << QByteArray(R"({"numero":4,"ecart":0,"par_gerant":true,"titulaire":"akone"})")
        << QStringLiteral("n° 4 — écart 0 FCFA — caisse de akone");
    QTest::newRow("till opened") << QByteArray("caisse_ouverte")
                                 << QByteArray(R"({"caisse_id":7,"fond":10000})")
                                 << QStringLiteral("Fond : ") + formats::fcfa(10000);
    // Receipt number 1 is the original, number 2 a numbered duplicate; the support decides between
    // "imprimé" and "partagé".
    QTest::newRow("original printed")
        << QByteArray("impression") << QByteArray(R"({"numero":1,"support":"impression"})")
        << QStringLiteral("Original — imprimé");
    QTest::newRow("second, shared")
        << QByteArray("impression") << QByteArray(R"({"numero":2,"support":"partage"})")
        << QStringLiteral("Duplicata n° 2 — partagé");
    QTest::newRow("parcel canceled")
        << QByteArray("canceled") << QByteArray(R"({"motif":"Erreur"})")
        << QStringLiteral("Motif : Erreur");
    // Each changed field shows its old and new value, and " ; " separates the fields. The key
    // "nombre" appears under the label "Colis".
    QTest::newRow("parcel corrected on one line")
        << QByteArray("corrected")
        << QByteArray(
               R"({"avant":{"nature":"Carton","nombre":1},"apres":{"nature":"Sac","nombre":2}})")
        << QStringLiteral("Nature : Carton → Sac ; Colis : 1 → 2");
    // A known kind without values gives an empty line, not the "{}" of its details.
    QTest::newRow("password changed")
        << QByteArray("mot_de_passe_modifie") << QByteArray("{}") << QString();
    // A kind without a phrase of its own falls back on the raw details, so nothing recorded is
    // hidden.
    QTest::newRow("unknown kind keeps its values")
        << QByteArray("ailleurs") << QByteArray(R"({"a":"é;1"})")
        << QStringLiteral(R"({"a":"é;1"})");
}

void TestJournal::summaries() {
    QFETCH(QByteArray, kind);
    QFETCH(QByteArray, details);
    QFETCH(QString, summary);
    // Splices the row into one JSON entry: canceled with {"motif":"Erreur"} becomes
    // {"id":1,"kind":"canceled","details":{"motif":"Erreur"}}. The kind gets its quotes here,
    // while the details must already be valid JSON.
    const JournalEntry e = entry(R"({"id":1,"kind":")" + kind + R"(","details":)" + details + "}");
    QCOMPARE(journal::summaryOf(e), summary);
}

void TestJournal::kindLabels() {
    // Every kind offered has its own French label.
    QStringList labels;
    for (const auto &[code, label] : journal::kinds()) {
        QCOMPARE(journal::kindLabel(code), label);
        labels << label;
    }
    // Has to be raised along with the list when a kind is added.
    QCOMPARE(labels.size(), 16);
    // A set drops duplicates, so equal sizes prove that no two kinds share a label.
    QCOMPARE(QSet<QString>(labels.cbegin(), labels.cend()).size(), labels.size());
    QCOMPARE(journal::kindLabel(QStringLiteral("caisse_fermee")), QStringLiteral("Caisse fermée"));
    QCOMPARE(journal::kindLabel(QStringLiteral("utilisateur_verrouille")),
             QStringLiteral("Utilisateur verrouillé"));
    QCOMPARE(journal::kindLabel(QStringLiteral("delivered")),
             QStringLiteral("Remise au destinataire"));
    // An unknown code is its own label, so a kind the application has not learnt still shows.
    QCOMPARE(journal::kindLabel(QStringLiteral("nouveau")), QStringLiteral("nouveau"));
}

// The column holds raw JSON, quotes included, so that a row can also pass a bare null.
void TestJournal::hours_data() {
    QTest::addColumn<QByteArray>("at");
    QTest::addColumn<QString>("hour");
    QTest::newRow("local ISO") << QByteArray("\"2026-12-16T09:12:00\"") << QStringLiteral("09:12");
    // The offset is not applied: 23:05 stays 23:05 in any time zone.
    QTest::newRow("with an offset, as written")
        << QByteArray("\"2026-12-16T23:05:00+02:00\"") << QStringLiteral("23:05");
    QTest::newRow("unreadable, as sent") << QByteArray("\"hier\"") << QStringLiteral("hier");
    QTest::newRow("absent") << QByteArray("null") << QStringLiteral("—");
}

void TestJournal::hours() {
    QFETCH(QByteArray, at);
    QFETCH(QString, hour);
    QCOMPARE(journal::hourOf(entry(R"({"at":)" + at + "}")), hour);
}

// A field is quoted only when it holds the semicolon separator, a quote or a line break.
void TestJournal::csvFields_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("written");
    QTest::newRow("plain") << QStringLiteral("Awa") << QStringLiteral("Awa");
    QTest::newRow("accents") << QStringLiteral("Caisse fermée à Adjamé")
                             << QStringLiteral("Caisse fermée à Adjamé");
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("separator") << QStringLiteral("a;b") << QStringLiteral("\"a;b\"");
    // Quotes inside are doubled, then the whole is wrapped: the closing three are one doubled
    // quote and the wrapper.
    QTest::newRow("quotes doubled")
        << QStringLiteral("dit \"oui\"") << QStringLiteral("\"dit \"\"oui\"\"\"");
    QTest::newRow("line feed") << QStringLiteral("l1\nl2") << QStringLiteral("\"l1\nl2\"");
    QTest::newRow("carriage return") << QStringLiteral("l1\rl2") << QStringLiteral("\"l1\rl2\"");
    // The comma is no separator in this file, so decimals need no quotes.
    QTest::newRow("comma stays bare") << QStringLiteral("2,5") << QStringLiteral("2,5");
    // Four quotes: the opening one, the doubled one, the closing one.
    QTest::newRow("lone quote") << QStringLiteral("\"") << QStringLiteral("\"\"\"\"");
}

void TestJournal::csvFields() {
    QFETCH(QString, field);
    QFETCH(QString, written);
    QCOMPARE(journal::csvField(field), written);
}

void TestJournal::csvFile() {
    const JournalEntry payment = entry(kPayment);
    // Gathers the hard cases in one row: quotes in the name, a semicolon in the object, a line
    // break in the reason. The backslashes are JSON escapes, left alone by the raw string and
    // decoded by the parser.
    const JournalEntry note =
        entry(R"({"id":2,"at":"2026-12-16T08:01:00","kind":"canceled",)"
              R"("user":{"id":5,"name":"Kofi \"K\" Yao","username":"ky"},)"
              R"("objet":"Colis X;1","details":{"motif":"Casse\r\nau départ"}})");
    // The later entry, 09:12, is given first and must come out first: rows keep the order
    // received.
    const QByteArray bytes = journal::journalCsv({payment, note});
    // The UTF-8 byte order mark lets spreadsheets recognise the encoding; without it accents may
    // be garbled.
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
    // Skips the three bytes of the mark so that the text starts at the header.
    const QString text = QString::fromUtf8(bytes.mid(3));
    QVERIFY(text.endsWith(QStringLiteral("\r\n")));
    // Every line ends in CRLF; a line break inside a quoted field is not one of them.
    QCOMPARE(text, QStringLiteral("Heure;Utilisateur;Action;Objet;Détails\r\n"
                                  "09:12;Awa Koné;Paiement;Colis ABC123;") +
                       formats::fcfa(2500) +
                       QStringLiteral(" — Mobile money (Orange, réf. TX1)\r\n"
                                      "08:01;\"Kofi \"\"K\"\" Yao\";Annulation;\"Colis "
                                      "X;1\";\"Motif : Casse\r\nau départ\"\r\n"));
    // Nothing but the header for an empty day.
    QCOMPARE(journal::journalCsv({}),
             QByteArray("\xEF\xBB\xBFHeure;Utilisateur;Action;Objet;D\xC3\xA9tails\r\n"));
    // Year first and zero-padded, so the file names sort by day.
    QCOMPARE(journal::csvFileName(QDate(2026, 12, 6)), QStringLiteral("journal-2026-12-06.csv"));
}

// Zero stands for no user and an empty text for no kind; neither may then appear in the query.
void TestJournal::journalQuery_data() {
    QTest::addColumn<qint64>("user");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("path");
    // The day comes first in the query: 6 December is 06/12/2026, with its slashes unescaped.
    QTest::newRow("the day only") << qint64(0) << QString()
                                  << QByteArray("/api/journal?date=06/12/2026");
    QTest::newRow("one user") << qint64(4) << QString()
                              << QByteArray("/api/journal?date=06/12/2026&user_id=4");
    QTest::newRow("one kind") << qint64(0) << QStringLiteral("caisse_fermee")
                              << QByteArray("/api/journal?date=06/12/2026&kind=caisse_fermee");
    // The whole path is compared, so the order of the parameters counts as well.
    QTest::newRow("both") << qint64(4) << QStringLiteral("paiement")
                          << QByteArray("/api/journal?date=06/12/2026&user_id=4&kind=paiement");
}

void TestJournal::journalQuery() {
    QFETCH(qint64, user);
    QFETCH(QString, kind);
    QFETCH(QByteArray, path);
    env->server->reply(200, "{\"journal\":[" + kPayment + "]}");
    // Turns the table's 0 back into an absent user.
    JournalQuery q{QDate(2026, 12, 6), user ? std::optional<qint64>(user) : std::nullopt, kind};
    const ApiResponse r = wait(getJournal(q));
    QVERIFY(r.ok());
    QCOMPARE(env->server->last().method, QByteArray("GET"));
    QCOMPARE(env->server->last().path, path);
    QCOMPARE(env->server->last().header("Authorization"), QByteArray("Bearer tok-1"));
    // dataAs() gives a pointer that can be null, so it is checked before the list is touched.
    const auto *list = r.dataAs<QList<JournalEntry>>();
    QVERIFY(list);
    QCOMPARE(list->size(), 1);
    QCOMPARE(list->first().objet, QStringLiteral("Colis ABC123"));
}

void TestJournal::journalRefusals_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("error");
    // The server's own message reaches the user unchanged; the 500 below has none and gets the
    // generic text.
    QTest::newRow("not a manager") << 403 << QByteArray(R"({"message":"Réservé aux gérants."})")
                                   << QStringLiteral("Réservé aux gérants.");
    QTest::newRow("server busy") << 500 << QByteArray("{}") << messages::genericFailure;
    // A 200 whose body lacks the expected list counts as a failed connection, not as an empty
    // journal.
    QTest::newRow("no list") << 200 << QByteArray(R"({"entries":[]})")
                             << messages::connectionFailure;
    // One unreadable entry refuses the whole reply, so a list with silent gaps is not shown.
    QTest::newRow("an entry of the wrong shape")
        << 200 << QByteArray(R"({"journal":[{"details":[]}]})") << messages::connectionFailure;
}

void TestJournal::journalRefusals() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, error);
    env->server->reply(status, body);
    const ApiResponse r = wait(getJournal({QDate(2026, 12, 6), std::nullopt, QString()}));
    // The error is compared as a whole, so a reply wrongly accepted fails here too.
    QCOMPARE(r.error, error);
}

void TestJournal::counter_data() {
    QTest::addColumn<bool>("ticket");
    // The enum travels as an int, which needs no metatype, and counter() casts it back.
    QTest::addColumn<int>("support");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("parcel printed")
        << false << int(ImpressionSupport::Impression) << QByteArray("/api/colis/42/impressions")
        << QByteArray(R"({"support":"impression"})");
    QTest::newRow("parcel shared")
        << false << int(ImpressionSupport::Partage) << QByteArray("/api/colis/42/impressions")
        << QByteArray(R"({"support":"partage"})");
    QTest::newRow("ticket printed")
        << true << int(ImpressionSupport::Impression) << QByteArray("/api/tickets/42/impressions")
        << QByteArray(R"({"support":"impression"})");
}

void TestJournal::counter() {
    QFETCH(bool, ticket);
    QFETCH(int, support);
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, body);
    env->server->reply(200, R"({"numero":3})");
    const auto s = ImpressionSupport(support);
    // One table serves both endpoints: the id is 42 in either case, so only the path tells parcel
    // from ticket.
    const ApiResponse r = wait(ticket ? countTicketImpression(42, s) : countColisImpression(42, s));
    QVERIFY(r.ok());
    // The reply object is reduced to its bare number, 3.
    QCOMPARE(*r.dataAs<qint64>(), 3);
    const ScriptedServer::Request &req = env->server->last();
    QCOMPARE(req.method, QByteArray("POST"));
    QCOMPARE(req.path, path);
    // Compared byte for byte, so the body must be compact JSON with this single key.
    QCOMPARE(req.body, body);
    QCOMPARE(req.header("Content-Type"), QByteArray("application/json"));
    // Sent again after a lost reply, it is counted once.
    QVERIFY(!req.header("Idempotency-Key").isEmpty());
}

void TestJournal::counterReplies_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<qint64>("numero"); // 0: a failure
    QTest::newRow("original") << 200 << QByteArray(R"({"numero":1})") << qint64(1);
    // A 404 is taken as number 1: against a server that lacks this endpoint, the receipt passes
    // for an original and the call succeeds.
    QTest::newRow("server without the counter")
        << 404 << QByteArray(R"({"message":"Not found"})") << qint64(1);
    QTest::newRow("unavailable") << 503 << QByteArray("{}") << qint64(0);
    // Only the 404 gets that fallback; a refused session or an unavailable server remains a
    // failure.
    QTest::newRow("session refused") << 401 << QByteArray("{}") << qint64(0);
    QTest::newRow("no number") << 200 << QByteArray("{}") << qint64(0);
    QTest::newRow("number as text") << 200 << QByteArray(R"({"numero":"2"})") << qint64(0);
    // Receipt numbers start at 1, so zero is refused even though it is a valid integer.
    QTest::newRow("number zero") << 200 << QByteArray(R"({"numero":0})") << qint64(0);
}

void TestJournal::counterReplies() {
    QFETCH(int, status);
    QFETCH(QByteArray, reply);
    QFETCH(qint64, numero);
    env->server->reply(status, reply);
    const ApiResponse r = wait(countColisImpression(9, ImpressionSupport::Impression));
    // Zero can mark a failure in the table because no successful reply carries it.
    if (numero == 0) {
        QVERIFY(!r.ok());
        QVERIFY(!r.dataAs<qint64>());
        // Leaves before the dereference below, since a failure carries no number.
        return;
    }
    // Prints the service's error when the row fails; value_or() covers an error that is absent.
    QVERIFY2(r.ok(), qPrintable(r.error.value_or(QString())));
    QCOMPARE(*r.dataAs<qint64>(), numero);
}

void TestJournal::counterOffline() {
    env->server.reset(); // nobody listens there any more
    const ApiResponse r = wait(countTicketImpression(9, ImpressionSupport::Partage));
    // An unreachable server must give an error, not the number 1 that a 404 gives.
    QCOMPARE(r.error, messages::connectionFailure);
}
#endif

// No display is needed, but the coroutines and the HTTP exchange need the event loop of the
// application object created here.
QTEST_GUILESS_MAIN(TestJournal)
#include "tst_journal.moc"
