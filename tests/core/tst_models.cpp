// Record readers and writers against the value types of the backend JSON.
#include "models/bus.h"
#include "models/colis.h"
#include "models/route.h"
#include "models/ticket.h"
#include "models/user.h"

#include <QSet>
#include <map>
#include <QtTest>

#ifndef Q_MOC_RUN // moc misreads the raw-string fixtures
namespace {

// Unlike a single shared parser, this gives each call a parser of its own and keeps it until the
// program ends. Several parsed objects can therefore be held and compared at once, as sameJson()
// does.
json::Object parse(const std::string &text) {
    static std::vector<std::unique_ptr<simdjson::dom::parser>> keep; // elements outlive the call
    keep.push_back(std::make_unique<simdjson::dom::parser>());
    // Malformed text throws simdjson's own error here, before any record is read.
    return json::asObject(keep.back()->parse(text).value());
}

// Tells whether T accepts the text. Only JsonReadError counts as a refusal; any other exception
// passes through and fails the test, so a broken fixture is not mistaken for a refused value.
template <class T> bool reads(const std::string &text) {
    try {
        T::fromJson(parse(text));
        return true;
    } catch (const json::JsonReadError &) {
        return false;
    }
}

// A user with each nested record present and a null at three depths: fcmtoken, the agency's
// address and the company's cachet. userRoundTrip() checks all three, so they should stay null.
const char *kUser = R"({"id":7,"username":"awa","email":"awa@ex.ci","telephone":"0700000001",
 "name":"Awa Koné","role":"manager","service":"tous","job_title":"Cheffe de gare","fcmtoken":null,
 "agence":{"id":3,"societe_id":2,"name":"Bouaké Gare","city":"Bouaké","address":null,"telephone":"27",
   "societe":{"id":2,"name":"Transports Élan","description":"d","address":"a","telephone":"t",
     "email":"e","logo":"/storage/logo.png","cachet":null,"note_colis":"N1","note_voyageur":"N2",
     "is_activated":1},
   "citie":{"id":9,"name":"Bouaké"}},"fuseau_horaire":"Africa/Abidjan"})";

// Reads one large reply whose texts mix lengths, alphabets and repeats, compares each with a
// QString made the ordinary way, then drops the list to see whether the texts live on.
void checkLongReplyTexts() {
    // The cases are an empty text, plain ASCII, accents, a leading byte order mark, a zero
    // character inside, a character outside the 16-bit range, an accent after a long ASCII run,
    // and a very long text. Later checks use samples 1 and 2 by position.
    const std::vector<std::string> samples = {
        "", "Carton", "Vêtements et chaussures", "\\uFEFFavec marque", "nul\\u0000au milieu",
        "Koffi 😀", std::string(60, 'x') + "é", std::string(40000, 'L')};
    auto utf8 = [](std::string s) { // the JSON escapes above, as the parse gives them
        for (const auto &[from, to] : {std::pair<std::string, std::string>{"\\uFEFF", "\xEF\xBB\xBF"},
                                {"\\u0000", std::string(1, '\0')}}) {
            // Replaces until no escape is left. The loop ends because the replacement does not
            // contain the escape it looks for.
            for (size_t at; (at = s.find(from)) != std::string::npos;)
                s.replace(at, from.size(), to);
        }
        // The length is passed explicitly, otherwise the text would stop at the zero character.
        // Going through fromUtf8 also means that the reader must treat a leading byte order mark
        // as Qt does.
        return QString::fromUtf8(s.data(), qsizetype(s.size()));
    };
    const int n = 3000;
    std::string text = R"({"colis":[)";
    for (int i = 0; i < n; ++i) {
        if (i) text += ',';
        // Samples repeat every 8 items and values every 5, so each pairing of the two comes up
        // once in 40 items.
        const std::string &nature = samples[size_t(i) % samples.size()];
        // 5 and 5.0 have the same value, 5.0 and 4617315517961601024 the same bits.
        const char *valeurs[] = {"-1", "4617315517961601024", "5", "5.0", "\"5\""};
        text += R"({"id":)" + std::to_string(i) + R"(,"nature":")" + nature +
                R"(","reference":"R)" + std::to_string(i) + R"(","valeur":)" +
                valeurs[i % 5] + R"(,"expediteur":{"name":"Client )" + std::to_string(i) +
                R"(","city":"Bouaké"}})";
    }
    text += "]}";
    QList<Colis> list = json::replyList<Colis>(parse(text), "colis");
    QCOMPARE(list.size(), n);
    // What the five values must read as. The number 5 and the text "5" give the same text, while
    // 5.0 keeps its fraction, so a reader that remembers texts already made must tell integers
    // from doubles: neither value nor bits alone will do.
    const char *valeurTexts[] = {"-1", "4617315517961601024", "5", "5.0", "5"};
    for (int i = 0; i < n; ++i) {
        const Colis &c = list[i];
        const QString expected = utf8(samples[size_t(i) % samples.size()]);
        QCOMPARE(*c.nature, expected);
        // A null QString compares equal to an empty one, so the comparison above would not notice
        // the difference.
        QCOMPARE(c.nature->isNull(), false); // "" is a text, not an absent one
        QCOMPARE(*c.reference, QStringLiteral("R%1").arg(i));
        QCOMPARE(c.valeur, QString::fromLatin1(valeurTexts[i % 5]));
        QCOMPARE(*c.expediteur->name, QStringLiteral("Client %1").arg(i));
        QCOMPARE(*c.expediteur->city, QStringLiteral("Bouaké"));
    }
    // Repeated short texts are shared, not copied.
    QCOMPARE(list[n - 1].expediteur->city->constData(), list[n - 2].expediteur->city->constData());

    // Texts outlive their list, and a change to one copy touches nothing else.
    QString kept = *list[1].nature, keptNeighbour = *list[2].nature;
    // Item 9 uses sample 1, since 9 % 8 = 1, so this has the same text as the one kept from item 1
    // and may share its storage.
    QString changed = *list[9].nature;
    // The list goes before the texts are looked at again, so they have to keep their storage alive
    // by themselves.
    list = {};
    changed.append(QStringLiteral(" (abîmé)"));
    QCOMPARE(kept, utf8(samples[1]));
    QCOMPARE(keptNeighbour, utf8(samples[2]));
    QCOMPARE(changed, utf8(samples[1]) + QStringLiteral(" (abîmé)"));
    // Growing a text that sits beside others in one block must not write over its neighbour, so
    // the neighbour is compared again next.
    kept.append(u'!');
    QCOMPARE(keptNeighbour, utf8(samples[2]));
    QCOMPARE(kept, utf8(samples[1]) + u'!');
}

// A list long enough to be read in two halves: parcels with ids 0..n-1, both
// agencies, and the item at each of the given places replaced.
std::string longParcelList(int n, const std::map<int, std::string> &replaced) {
    // Builds the reply as text. For item 4 the destination is agency 2, "Gare 2", and for item 5
    // it is agency 3; the departure agency is the same throughout, which gives the reader
    // something to share.
    std::string text = R"({"colis":[)";
    for (int i = 0; i < n; ++i) {
        if (i) text += ',';
        if (auto it = replaced.find(i); it != replaced.end()) {
            // The replacement goes in as it stands and need not be an object. A place outside 0 to
            // n-1 has no effect.
            text += it->second;
            continue;
        }
        text += R"({"id":)" + std::to_string(i) +
                R"(,"agence_depart":{"id":1,"name":"Adjamé","societe":{"id":5,"name":"Élan"}},)"
                R"("agence_destination":{"id":)" +
                std::to_string(2 + i % 2) + R"(,"name":"Gare )" + std::to_string(2 + i % 2) +
                R"("},"envoies":[{"id":)" + std::to_string(i) + R"(,"send_date":"14/12/2026"}]})";
    }
    return text + "]}";
}

} // namespace
#endif

// Tests of the readers and writers with no shared fixture: each one builds its JSON, reads it and
// checks the record, so they can run in any order.
class TestModels : public QObject {
    Q_OBJECT
private slots:
    // The type as written decides, not the value: 5.0 and 5e2 are whole amounts but JSON doubles,
    // and are refused.
    void wholeNumber_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<qint64>("expected"); // -1: null
        QTest::newRow("integer") << "5" << true << qint64(5);
        QTest::newRow("negative") << "-12" << true << qint64(-12);
        QTest::newRow("null") << "null" << true << qint64(-1);
        QTest::newRow("fraction zero") << "5.0" << false << qint64(0);
        QTest::newRow("exponent") << "5e2" << false << qint64(0);
        QTest::newRow("string") << "\"5\"" << false << qint64(0);
        QTest::newRow("boolean") << "true" << false << qint64(0);
        QTest::newRow("object") << "{}" << false << qint64(0);
    }
    // Checks one value twice: whether it is accepted at all, and then what it reads as.
    void wholeNumber() {
        QFETCH(QString, value);
        QFETCH(bool, ok);
        QFETCH(qint64, expected);
        const std::string text = "{\"id\":" + value.toStdString() + "}";
        QCOMPARE(reads<Citie>(text), ok);
        if (ok) {
            auto c = Citie::fromJson(parse(text));
            // As -1 stands for null in the table, no row can use it as a real number.
            QCOMPARE(c.id.has_value(), expected != -1);
            if (c.id) QCOMPARE(*c.id, expected);
        }
        QVERIFY(Citie::fromJson(parse("{}")).id == std::nullopt); // absent reads as null
    }

    // Plain text members take a text or null and nothing is converted, in contrast to the amounts
    // of textForm_data(), which also take numbers.
    void text_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("ok");
        QTest::newRow("string") << "\"Abidjan\"" << true;
        QTest::newRow("null") << "null" << true;
        QTest::newRow("number") << "12" << false;
        QTest::newRow("boolean") << "false" << false;
        QTest::newRow("list") << "[\"a\"]" << false;
    }
    void text() {
        QFETCH(QString, value);
        QFETCH(bool, ok);
        QCOMPARE(reads<Citie>("{\"id\":1,\"name\":" + value.toStdString() + "}"), ok);
    }

    // Amounts are held as text whatever their JSON type. Numbers are written out again from their
    // value, and texts are kept as they came.
    void textForm_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("integer") << "15000"
                                 << "15000";
        // The fraction stays, so 2500 and 2500.0 give different texts.
        QTest::newRow("fraction zero") << "2500.0"
                                       << "2500.0";
        QTest::newRow("fraction") << "2500.5"
                                  << "2500.5";
        // The exponent is lost in the parse: the value is a double of 2500 and is written like the
        // row above.
        QTest::newRow("exponent") << "2.5e3"
                                  << "2500.0";
        QTest::newRow("huge") << "1e21"
                              << "1e+21";
        // The trailing zero survives because a text is not turned into a number on the way.
        QTest::newRow("string two decimals") << "\"2500.50\""
                                             << "2500.50";
        // A missing amount reads as the word null, not as an empty text. Code that tests an amount
        // for absence has to compare with that word.
        QTest::newRow("null") << "null"
                              << "null";
        QTest::newRow("absent") << ""
                                << "null";
    }
    void textForm() {
        QFETCH(QString, value);
        QFETCH(QString, expected);
        // An empty value stands for a record without the member.
        const std::string text = value.isEmpty() ? "{}" : "{\"tarif\":" + value.toStdString() + "}";
        QCOMPARE(Colis::fromJson(parse(text)).tarif, expected);
    }

    // Doubles are written in full with at least one decimal below 1e21 and with an exponent from
    // there on, so 1e20 has 21 digits before its point and 1e21 is five characters long.
    void floatText_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("whole") << 5000.0 << "5000.0";
        QTest::newRow("zero") << 0.0 << "0.0";
        QTest::newRow("fraction") << 1500.5 << "1500.5";
        QTest::newRow("tenth") << 0.1 << "0.1";
        QTest::newRow("below 1e21") << 1e20 << "100000000000000000000.0";
        QTest::newRow("1e21") << 1e21 << "1e+21";
        QTest::newRow("1.5e22") << 1.5e22 << "1.5e+22";
        QTest::newRow("negative") << -42.25 << "-42.25";
    }
    void floatText() {
        QFETCH(double, value);
        QFETCH(QString, expected);
        QCOMPARE(json::floatText(value), expected);
    }

    void parcelEdgeCases() {
        auto noEnvoies = Colis::fromJson(parse(R"({"id":1})"));
        QVERIFY(noEnvoies.envoies.isEmpty());
        // Absent, null and empty all give an empty list, so callers need not tell them apart.
        QVERIFY(Colis::fromJson(parse(R"({"envoies":null})")).envoies.isEmpty());
        QVERIFY(Colis::fromJson(parse(R"({"envoies":[]})")).envoies.isEmpty());
        auto c = Colis::fromJson(parse(
            R"({"valeur":15000,"envoies":[{"id":4,"quantite_envoyee":2,"send_date":"01/12/2026"}],
                "expediteur":{"id":1,"name":"Kofi"},"agence_destination":{"id":5,"name":"Korhogo"}})"));
        QCOMPARE(c.valeur, QStringLiteral("15000"));
        QCOMPARE(c.tarif, QStringLiteral("null"));
        QCOMPARE(c.envoies.size(), 1);
        QCOMPARE(*c.envoies[0].quantiteEnvoyee, 2);
        QCOMPARE(*c.expediteur->name, QStringLiteral("Kofi"));
        QCOMPARE(*c.agenceDestination->name, QStringLiteral("Korhogo"));
        // An agency that was not sent stays empty; no blank record is made up for it.
        QVERIFY(!c.agenceDepart);

        // The count is strict, although an amount such as "valeur" may come as a text.
        QVERIFY(!reads<Colis>(R"({"nombre":"3"})"));
        // One bad element anywhere fails the whole record.
        QVERIFY(!reads<Colis>(R"({"envoies":[{"id":1},{"id":"2"}]})"));
        QVERIFY(!reads<Colis>(R"({"envoies":[1]})"));
        // An empty object is not taken for an empty list.
        QVERIFY(!reads<Colis>(R"({"envoies":{}})"));
        QVERIFY(!reads<Colis>(R"({"expediteur":"Kofi"})"));
        // The bad value lies two records down and still fails the parcel. The flag is expected as
        // a number, as in kUser, where it is 1.
        QVERIFY(!reads<Colis>(R"({"agence_depart":{"societe":{"is_activated":true}}})"));
    }

    void busAndRoute() {
        // The bus number must be a text, whereas the capacity below may be a number or a text and
        // reads the same either way.
        QVERIFY(!reads<Bus>(R"({"bus_number":12})"));
        QCOMPARE(Bus::fromJson(parse(R"({"capacity":70})")).capacity, QStringLiteral("70"));
        QCOMPARE(Bus::fromJson(parse(R"({"capacity":"70"})")).capacity, QStringLiteral("70"));
        // Route is the small helper at the end of the class.
        auto r = Route(parse(
            R"({"id":1,"horaires":null,"arrets":[{"id":4,"ville":{"id":2,"name":"Yamoussoukro"}}]})"));
        QVERIFY(r.horaires.isEmpty());
        QCOMPARE(*r.arrets[0].ville->name, QStringLiteral("Yamoussoukro"));
    }

    // What toJson() writes must read back as an equal user, with the nested records and nulls
    // intact.
    void userRoundTrip() {
        const User u = User::fromJson(parse(kUser));
        QCOMPARE(*u.service, QStringLiteral("tous"));
        // The member is called title on the record but job_title in the JSON.
        QCOMPARE(*u.title, QStringLiteral("Cheffe de gare"));
        QCOMPARE(*u.agence->societeId, 2);
        QCOMPARE(*u.agence->citie->name, QStringLiteral("Bouaké"));
        QCOMPARE(*u.agence->societe->noteVoyageur, QStringLiteral("N2"));
        QVERIFY(!u.fcmtoken && !u.agence->address && !u.agence->societe->cachet);
        QCOMPARE(*u.timeZone, QStringLiteral("Africa/Abidjan"));

        // The text is kept because it is used twice: read back for equality, then checked for its
        // first keys.
        const std::string written = u.toJson().dump();
        const User back = User::fromJson(parse(written));
        QVERIFY(back == u);
        // Keys keep the order of the record.
        QVERIFY(written.rfind(R"({"id":7,"username":"awa","email")", 0) == 0);

        User noAgency = User::fromJson(parse(R"({"id":1})"));
        QVERIFY(!noAgency.agence);
        QVERIFY(User::fromJson(parse(noAgency.toJson().dump())) == noAgency);
        // Absent members are written as explicit nulls, agency included, so the written record has
        // the same keys whatever it holds.
        QCOMPARE(
            noAgency.toJson().dump(),
            std::string(
                R"({"id":1,"username":null,"email":null,"telephone":null,"name":null,)"
                R"("role":null,"service":null,"job_title":null,"fcmtoken":null,"agence":null,)"
                R"("fuseau_horaire":null})"));
    }

    // Parcels of one reply share an agency whose JSON is the same, and only then.
    void agenciesSharedWithinAReply() {
        // Four agencies to tell apart: this one, one with the same id and another name, one with
        // the same members in another order, and a different one. All name the same company.
        const std::string a1 = R"({"id":1,"name":"Adjamé","societe":{"id":5,"name":"Élan"}})";
        const std::string a1Renamed =
            R"({"id":1,"name":"Adjamé Nord","societe":{"id":5,"name":"Élan"}})";
        const std::string a1Reordered =
            R"({"name":"Adjamé","id":1,"societe":{"id":5,"name":"Élan"}})";
        const std::string a2 = R"({"id":2,"name":"Bouaké","societe":{"id":5,"name":"Élan"}})";
        auto parcel = [](int id, const std::string &from, const std::string &to) {
            return R"({"id":)" + std::to_string(id) + R"(,"agence_depart":)" + from +
                   R"(,"agence_destination":)" + to + "}";
        };
        // Parcels 1 and 2 are alike; 3 changes the content of its departure agency and 4 only the
        // order of its members.
        const std::string text = R"({"colis":[)" + parcel(1, a1, a2) + "," + parcel(2, a1, a2) +
                                 "," + parcel(3, a1Renamed, a2) + "," + parcel(4, a1Reordered, a2) +
                                 "]}";
        const QList<Colis> list = json::replyList<Colis>(parse(text), "colis");
        QCOMPARE(list.size(), 4);
        // Taking the address of the record shows that both parcels point at one object, not at two
        // equal ones.
        QCOMPARE(&*list[0].agenceDepart, &*list[1].agenceDepart);
        QCOMPARE(&*list[0].agenceDestination, &*list[3].agenceDestination);
        // Same id, other content: a record of its own, with its own values.
        QVERIFY(&*list[2].agenceDepart != &*list[0].agenceDepart);
        // Sharing by id alone would have given parcel 3 the name Adjamé.
        QCOMPARE(*list[2].agenceDepart->name, QStringLiteral("Adjamé Nord"));
        QCOMPARE(*list[1].agenceDepart->name, QStringLiteral("Adjamé"));
        // Same members in another order read the same.
        QVERIFY(*list[3].agenceDepart == *list[0].agenceDepart);

        // A change to one parcel's agency leaves the others alone.
        QList<Colis> copy = list;
        // Copying the list leaves the agencies shared, so edit() has to give this parcel a record
        // of its own before the name changes.
        copy[0].agenceDepart.edit().name = QStringLiteral("Changée");
        QCOMPARE(*list[1].agenceDepart->name, QStringLiteral("Adjamé"));
        QCOMPARE(*copy[0].agenceDepart->name, QStringLiteral("Changée"));
    }

    // Texts of a long reply sit side by side in shared blocks and are shared when
    // they repeat: each must read as its own QString would, and live on its own.
    void textsOfALongReply() { checkLongReplyTexts(); }

    // A long list is read in two halves at once: every record lands in its place,
    // whichever half read it, and nested records are shared within the list.
    void longListReadInHalves() {
        // Just above twice the split size, and odd, so the two halves cannot be equally long.
        const int n = int(json::kSplitItems) * 2 + 3;
        const QList<Colis> list = json::replyList<Colis>(parse(longParcelList(n, {})), "colis");
        QCOMPARE(list.size(), n);
        for (int i = 0; i < n; ++i) {
            // Each id equals its place, so a record stored at the wrong index by either half shows
            // up here.
            QCOMPARE(*list[i].id, qint64(i));
            QCOMPARE(*list[i].agenceDestination->name, QStringLiteral("Gare %1").arg(2 + i % 2));
            QCOMPARE(list[i].envoies.size(), 1);
            QCOMPARE(*list[i].envoies[0].id, qint64(i));
            QCOMPARE(*list[i].envoies[0].sendDate, QStringLiteral("14/12/2026"));
        }
        // First and last are compared by value only, because each half may have made its own copy
        // of the agency. The address checks that follow compare neighbours near one end.
        QCOMPARE(*list[0].agenceDepart, *list[n - 1].agenceDepart);
        QCOMPARE(&*list[1].agenceDepart, &*list[2].agenceDepart);
        QCOMPARE(&*list[n - 2].agenceDepart, &*list[n - 1].agenceDepart);
        // Items n-3 and n-1 have the same parity and so the same destination; n-2 goes to the
        // other one.
        QCOMPARE(&*list[n - 3].agenceDestination, &*list[n - 1].agenceDestination);
    }

    // A bad item fails the whole read, in either half, at either end, in both.
    void longListFailures_data() {
        QTest::addColumn<QList<int>>("places");
        QTest::addColumn<QString>("item");
        // Must be the same length as the list built in longListFailures(), or the places no longer
        // fall on the borders of the halves.
        const int n = int(json::kSplitItems) * 2;
        const QString wrongType = QStringLiteral(R"({"id":"7"})");
        // The parcel itself is fine; the error lies in its shipment, where 1.5 is not a whole
        // number.
        const QString deepWrongType = QStringLiteral(R"({"id":7,"envoies":[{"id":1.5}]})");
        const QString notAnObject = QStringLiteral("42");
        QTest::newRow("first item") << QList<int>{0} << wrongType;
        QTest::newRow("end of the first half") << QList<int>{n / 2 - 1} << deepWrongType;
        QTest::newRow("start of the second half") << QList<int>{n / 2} << deepWrongType;
        QTest::newRow("last item") << QList<int>{n - 1} << wrongType;
        // Both halves meet an error in the same read, and the caller must still receive a single
        // JsonReadError.
        QTest::newRow("both halves") << QList<int>{3, n - 3} << wrongType;
        QTest::newRow("a number in the first half") << QList<int>{10} << notAnObject;
        QTest::newRow("a number in the second half") << QList<int>{n - 10} << notAnObject;
        // A null is accepted for many members but not as an item of the list.
        QTest::newRow("null last") << QList<int>{n - 1} << QStringLiteral("null");
    }
    void longListFailures() {
        QFETCH(QList<int>, places);
        QFETCH(QString, item);
        std::map<int, std::string> replaced;
        // Puts the same bad item at each of the places.
        for (int at : places) replaced[at] = item.toStdString();
        const std::string text = longParcelList(int(json::kSplitItems) * 2, replaced);
        // The error has to reach the caller whichever half met it; a shortened list would hide the
        // loss.
        QVERIFY_THROWS_EXCEPTION(json::JsonReadError, json::replyList<Colis>(parse(text), "colis"));
        // The same read without the bad items goes through.
        QCOMPARE(json::replyList<Colis>(parse(longParcelList(int(json::kSplitItems) * 2, {})),
                                        "colis")
                     .size(),
                 json::kSplitItems * 2);
    }

    // Large blocks are sized to fill whole huge pages, headers included, and
    // never hold fewer items than asked.
    void hugeFriendlyCapacity() {
        const size_t page = json::kHugePage;
        // From a 16-bit character to a large record. The largest, 2048 bytes, bears on the
        // tolerance below.
        for (size_t itemSize : {size_t(2), size_t(128), size_t(616), size_t(2048)}) {
            // The counts cover tiny blocks, the neighbourhood of the size where blocks become
            // huge, and far beyond it.
            for (size_t count : {size_t(1), size_t(1000), json::kHugeBlock / itemSize - 50,
                                 json::kHugeBlock / itemSize, size_t(100000), size_t(3000000)}) {
                const size_t cap = json::hugeFriendlyCapacity(count, itemSize);
                QVERIFY(cap >= count);
                const size_t block = cap * itemSize + json::kBlockOverhead;
                // Below the threshold the capacity is exactly what was asked for, with no
                // rounding.
                if (count * itemSize + json::kBlockOverhead < json::kHugeBlock) {
                    QCOMPARE(cap, count);
                } else {
                    // Capacity is a whole number of items, so the end of the block may miss the
                    // page border by less than one item. With items of at most 2048 bytes, a slack
                    // below 4096 is enough.
                    QVERIFY2(block % page == 0 || block % page > page - 4096,
                             qPrintable(QStringLiteral("%1 x %2").arg(count).arg(itemSize)));
                    // Rounding goes to the next page border and no further: if the items and the
                    // header need 2.3 pages, the block may take 3 but not 4.
                    QVERIFY(block <= (count * itemSize + json::kBlockOverhead + page - 1) / page * page);
                }
            }
        }
    }

    // This equality is stricter than equality of meaning: a false "same" would give a parcel
    // another's agency, while a false "different" merely costs a record of its own.
    void sameJson_data() {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("same");
        QTest::newRow("equal") << R"({"x":[1,"a",null,true]})"
                               << R"({"x":[1,"a",null,true]})" << true;
        QTest::newRow("integer and float") << R"({"x":2500})"
                                           << R"({"x":2500.0})" << false;
        // The two zeros are equal as numbers, so comparing with == would not separate them.
        QTest::newRow("zero signs") << R"({"x":0.0})"
                                    << R"({"x":-0.0})" << false;
        // Differs from equality of the records read: agenciesSharedWithinAReply() reads such a
        // pair into equal agencies.
        QTest::newRow("member order") << R"({"x":1,"y":2})"
                                      << R"({"y":2,"x":1})" << false;
        QTest::newRow("extra member") << R"({"x":1})"
                                      << R"({"x":1,"y":2})" << false;
        QTest::newRow("longer list") << R"({"x":[1]})"
                                     << R"({"x":[1,1]})" << false;
        QTest::newRow("text and null") << R"({"x":"null"})"
                                       << R"({"x":null})" << false;
        QTest::newRow("nested text") << R"({"x":{"n":"Abidjan"}})"
                                     << R"({"x":{"n":"Abidjän"}})" << false;
        // The characters run together are the same, abc, so the borders between texts must be
        // compared too.
        QTest::newRow("texts split otherwise") << R"(["ab","c"])" << R"(["a","bc"])" << false;
        QTest::newRow("key and value swapped") << R"({"a":"b"})" << R"({"b":"a"})" << false;
        QTest::newRow("nesting") << R"([[1],2])" << R"([[1,2]])" << false;
        QTest::newRow("empty object and list") << R"({})" << R"([])" << false;
        QTest::newRow("true and false") << R"([true])" << R"([false])" << false;
        // The largest signed 64-bit number and the one after it, which fits only an unsigned one.
        QTest::newRow("signed and unsigned") << R"(9223372036854775807)"
                                             << R"(9223372036854775808)" << false;
        // Texts are compared after decoding, so an escaped accent equals a written one.
        QTest::newRow("escapes") << R"(["\u00e9t\u00e9"])" << R"(["été"])" << true;
        QTest::newRow("texts only") << R"("Yamoussoukro")" << R"("Yamoussoukro")" << true;
        QTest::newRow("deep equal")
            << R"({"a":[{"b":null,"c":[1.5,-2,"x"]},{}],"d":"é"})"
            << R"({"a":[{"b":null,"c":[1.5,-2,"x"]},{}],"d":"é"})" << true;
    }
    void sameJson() {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, same);
        // Wraps the value in an object because parse() accepts nothing else at the top, then takes
        // it out again. The element stays valid after the lambda returns since parse() keeps its
        // parser.
        auto element = [](const QString &text) {
            return *json::member(parse(R"({"v":)" + text.toStdString() + "}"), "v");
        };
        QCOMPARE(json::sameJson(element(a), element(b)), same);
        // The answer must not depend on which side comes first; with the longer list or the extra
        // member, a one-way walk could miss what the other side has left over.
        QCOMPARE(json::sameJson(element(b), element(a)), same);
        // Both in one document, as in a reply: positions differ, after other values.
        const auto doc = parse(R"({"p":)" + a.toStdString() + R"(,"pad":["z",[0]],"q":)" +
                               b.toStdString() + "}");
        QCOMPARE(json::sameJson(*json::member(doc, "p"), *json::member(doc, "q")), same);
        QCOMPARE(json::sameJson(*json::member(doc, "q"), *json::member(doc, "p")), same);
    }

    // A ticket is identified by its id alone: a and b differ in seat and price and are still
    // equal.
    void ticketEquality() {
        auto a = TicketVoyage::fromJson(parse(R"({"id":42,"seat_number":"07"})"));
        auto b = TicketVoyage::fromJson(parse(R"({"id":42,"seat_number":"12","price":1})"));
        auto c = TicketVoyage::fromJson(parse(R"({"id":43,"seat_number":"07"})"));
        QVERIFY(a == b);
        // Equal tickets need equal hashes, otherwise the set below could keep both.
        QCOMPARE(qHash(a), qHash(b));
        QVERIFY(!(a == c));
        QSet<TicketVoyage> set{a, b, c};
        // Three tickets go in, and two ids remain.
        QCOMPARE(set.size(), 2);
    }

private:
    // Lies outside the test slots, so Qt Test does not run it as a test.
    static RouteVoyage Route(json::Object o) { return RouteVoyage::fromJson(o); }
};

QTEST_GUILESS_MAIN(TestModels)
#include "tst_models.moc"
