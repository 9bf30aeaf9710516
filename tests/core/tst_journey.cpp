// The parcel's journey after dispatch on the application's side: the new members of a
// parcel and the history rows as read, the endpoint functions over real HTTP against a
// scripted server (exact requests, refusals with their fields), and what the arrivals
// list and the day's figures make of a list.
#include "figures/arrivages_rows.h"
#include "figures/historique_texts.h"
#include "figures/stats_figures.h"
#include "models/colis.h"
#include "models/colis_historique.h"
#include "platform/formats.h"
#include "services/colis_depart_partiel_service.h"
#include "services/colis_service.h"
#include "services/voyage/trip_service.h"
#include "test_backend.h"

#include <QCoroTask>
#include <QtTest>

using Call = std::function<QCoro::Task<ApiResponse>()>;
Q_DECLARE_METATYPE(Call)

namespace {

// Runs an event loop until the coroutine finishes and hands back its reply, so a test reads as
// plain sequential code. The task is moved because QCoro tasks cannot be copied.
ApiResponse wait(QCoro::Task<ApiResponse> t) { return QCoro::waitFor(std::move(t)); }

// The one parser behind the fixtures here. A simdjson DOM parser owns the document it returns, and
// its next parse overwrites it, so an object from parse() must be turned into a record before
// parse() is called again.
simdjson::dom::parser &parser() {
    static simdjson::dom::parser p;
    return p;
}

json::Object parse(const QByteArray &text) {
    // Growing the list moves the QByteArray handles but not the bytes they point to, so an address
    // taken from constData() stays good after later appends.
    static QList<QByteArray> kept; // the parser's document lives as long as its source
    kept.append(text);
    // Malformed text makes value() throw simdjson's own error rather than JsonReadError, so a
    // typing mistake in a fixture cannot pass for an expected refusal.
    return json::asObject(parser().parse(kept.last().constData(), size_t(kept.last().size())).value());
}

// The record is complete when this returns, which is what lets list() call it repeatedly although
// all the calls share one parser.
Colis colis(const QByteArray &text) { return Colis::fromJson(parse(text)); }

// Maps a name to a ready call, so that data rows can carry a plain string. The fixed arguments,
// parcel 42 and trip 7, reappear in the paths and bodies of exactRequests_data(). Reads are in
// here too, not only writes. A name missing from the map would yield an empty function, which
// throws when called.
QMap<QString, Call> writes() {
    return {
        {"arriverColis", [] { return arriverColis(42, 2); }},
        {"remettreColis", [] { return remettreColis(42, "Ama", RemisePreuve::Code, "123456"); }},
        {"annulerColis", [] { return annulerColis(42, "Erreur de saisie"); }},
        {"departTrip", [] { return departTrip(7); }},
        {"arriverTrip", [] { return arriverTrip(7, {{42, 2}}); }},
        {"getArrivages", [] { return getArrivages(); }},
        {"getHistorique", [] { return getHistorique(42); }},
        {"getTripDepart", [] { return getTripDepart(7); }},
    };
}

// A parcel of the arrivals list.
QByteArray parcel(int id, const char *statut, const char *trip, int envoye, const char *extra = "") {
    // The id is also woven into the search keys: id 3 gives REF3, receiver 07003 and sender 05003.
    // The trip goes in unquoted, so "null" becomes a JSON null, and extra has to begin with its
    // own comma. The arg() calls must stay in this order, because each fills the lowest marker
    // left.
    return QStringLiteral(R"({"id":%1,"reference":"REF%1","nombre":%4,"envoye":%4,"statut":"%2","trip_id":%3,)"
                          R"("destinataire":{"id":1,"name":"Ama","telephone":"0700%1"},)"
                          R"("expediteur":{"id":2,"name":"Kofi","telephone":"0500%1"}%5})")
        .arg(id)
        .arg(QLatin1StringView(statut))
        .arg(QLatin1StringView(trip))
        .arg(envoye)
        .arg(QLatin1StringView(extra))
        .toUtf8();
}

// A parcel's position in the result is its place in the argument, counted from 0. The arrivals
// tests refer to parcels by that position and not by id.
QList<Colis> list(const QList<QByteArray> &items) {
    QList<Colis> out;
    for (const QByteArray &i : items) out.append(colis(i));
    return out;
}

} // namespace

// Each test drives the real service functions against env, a scripted backend: a test sets the
// next reply, runs a call through wait(), then looks at the ApiResponse or at the request that the
// server recorded. The tests of records and lists leave the backend alone.
class TestJourney : public QObject {
    Q_OBJECT
    std::unique_ptr<TestBackend> env;

private slots:
    // Qt Test runs this before each test function and each data row, so a row starts with no
    // recorded requests. exactRequests() depends on that when it expects exactly one. The new
    // backend is built before the assignment destroys the previous one.
    void init() {
        env = std::make_unique<TestBackend>();
        // The stored session supplies the token that exactRequests() expects in the Authorization
        // header.
        env->storeSession();
    }

    // ---- records ----------------------------------------------------------------------

    void colisJourneyMembers() {
        const Colis c = colis(R"({"id":1,"recu":2,"ecart":1,"arrive_le":"2026-12-16 09:12:00","remis_a":"Ama",)"
                              R"("remis_le":"2026-12-16 10:00:00","motif_annulation":null,"en_attente":true,"trip_id":7})");
        QCOMPARE(c.recu, 2);
        QCOMPARE(c.ecart, 1);
        QCOMPARE(c.arriveLe, QStringLiteral("2026-12-16 09:12:00"));
        QCOMPARE(c.remisA, QStringLiteral("Ama"));
        QCOMPARE(c.remisLe, QStringLiteral("2026-12-16 10:00:00"));
        // An explicit null reads the same as a missing member.
        QVERIFY(!c.motifAnnulation);
        QVERIFY(c.enAttente);
        QCOMPARE(c.tripId, 7);
        // Absent members: nothing, 0, false.
        const Colis bare = colis(R"({"id":2})");
        // The count received stays empty when it is not given, so "not counted yet" can be told
        // from a count of 0, whereas the gap falls back to 0.
        QVERIFY(!bare.recu && !bare.arriveLe && !bare.remisA && !bare.tripId);
        QCOMPARE(bare.ecart, 0);
        QVERIFY(!bare.enAttente);
    }

    void colisJourneyMembersOfWrongType_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("recu as text") << QByteArray(R"({"recu":"2"})");
        // A whole-number member does not round: 1.5 is refused rather than read as 1 or 2.
        QTest::newRow("ecart with a fraction") << QByteArray(R"({"ecart":1.5})");
        QTest::newRow("arrive_le as number") << QByteArray(R"({"arrive_le":20261216})");
        // This flag has to be a JSON boolean, so 1 is refused.
        QTest::newRow("en_attente as number") << QByteArray(R"({"en_attente":1})");
        QTest::newRow("en_attente as text") << QByteArray(R"({"en_attente":"true"})");
        QTest::newRow("trip_id as text") << QByteArray(R"({"trip_id":"7"})");
        QTest::newRow("remis_a as object") << QByteArray(R"({"remis_a":{}})");
    }
    void colisJourneyMembersOfWrongType() {
        QFETCH(QByteArray, body);
        // The bodies are well-formed JSON, so the error can only come from the member's type and
        // not from the parse.
        QVERIFY_THROWS_EXCEPTION(json::JsonReadError, colis(body));
    }

    void historiqueRow() {
        // The fixture fills each part that linesOf() shows below: time, action, user, agency and
        // counts.
        const ColisHistorique h = ColisHistorique::fromJson(parse(
            R"({"id":8,"at":"2026-12-16 09:12:00","action":"arrived","user":{"id":5,"name":"Awa","username":"agent.bouake"},)"
            R"("agence":{"id":2,"name":"Bouaké Centre"},"details":{"recu":3,"envoye":4,"ecart":1}})"));
        QCOMPARE(h.id, 8);
        QCOMPARE(h.action, QStringLiteral("arrived"));
        QCOMPARE(h.userId, 5);
        QCOMPARE(h.userUsername, QStringLiteral("agent.bouake"));
        QCOMPARE(h.agenceName, QStringLiteral("Bouaké Centre"));
        // The details stay a JSON value on the record, since their members differ from one action
        // to the next; a reader picks what it needs by key.
        QCOMPARE(h.details["ecart"].get<qint64>(), 1);
        const historique::Lines l = historique::linesOf(h);
        QCOMPARE(l.action, QStringLiteral("Arrivée"));
        // The day is turned round and the seconds are dropped: 2026-12-16 09:12:00 shows as
        // 16/12/2026 and 09:12.
        QCOMPARE(l.date, QStringLiteral("16/12/2026  ·  09:12"));
        QCOMPARE(l.who, QStringLiteral("Awa (agent.bouake)  ·  Bouaké Centre"));
        // Received comes before sent, 3 of 4, and the gap of 1 is added because it is not 0.
        // Compare the "arrived whole" row below, where a gap of 0 adds nothing.
        QCOMPARE(l.values, QStringLiteral("Reçus : 3 / 4  ·  Écart : 1"));
        // The gap of 1 is what raises the warning. This is the one place that expects it set; the
        // rows of historiqueTexts() all expect it clear.
        QVERIFY(l.warning);
        // A row whose details are not an object does not read.
        QVERIFY_THROWS_EXCEPTION(json::JsonReadError,
                                 ColisHistorique::fromJson(parse(R"({"id":1,"details":[1]})")));
        // A user given as bare text fails the row instead of being taken for a name.
        QVERIFY_THROWS_EXCEPTION(json::JsonReadError,
                                 ColisHistorique::fromJson(parse(R"({"id":1,"user":"awa"})")));
    }

    void historiqueTexts_data() {
        // The rows carry no time, user or agency, so linesOf() must also cope with a history row
        // that lacks them.
        QTest::addColumn<QByteArray>("row");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("values");
        // The expected amount is built with formats::fcfa, so a change in how amounts are spaced
        // or suffixed does not break this table.
        QTest::newRow("registered") << QByteArray(R"({"action":"registered","details":{"nombre":3,"tarif":2500.0}})")
                                    << "Enregistrement" << QStringLiteral("Colis : 3  ·  Tarif : ") + formats::fcfa(2500);
        // A correction pairs each member of "avant" with the same one in "apres" and gives it a
        // line of its own, while the other actions put their values on one line.
        QTest::newRow("corrected")
            << QByteArray(R"({"action":"corrected","details":{"avant":{"nature":"Sac","nombre":2},"apres":{"nature":"Carton","nombre":3}}})")
            << "Correction du colis" << QStringLiteral("Nature : Sac → Carton\nColis : 2 → 3");
        // The fee before is a number and the fee after is a text, "2500". Both must come out as
        // formatted amounts.
        QTest::newRow("corrected fee")
            << QByteArray(R"({"action":"corrected","details":{"avant":{"tarif":2000.0},"apres":{"tarif":"2500"}}})")
            << "Correction du colis" << QStringLiteral("Tarif : ") + formats::fcfa(2000) + QStringLiteral(" → ") + formats::fcfa(2500);
        // The client's id is in the details but must not appear in the text.
        QTest::newRow("client_corrected")
            << QByteArray(R"({"action":"client_corrected","details":{"client_id":4,"avant":{"telephone":"0101"},"apres":{"telephone":"0202"}}})")
            << "Correction du client" << QStringLiteral("Téléphone : 0101 → 0202");
        QTest::newRow("dispatched") << QByteArray(R"({"action":"dispatched","details":{"trip_id":7,"quantite":2,"numero":1}})")
                                    << "Expédition" << QStringLiteral("Voyage n° 7  ·  2 colis  ·  envoi n° 1");
        QTest::newRow("departed") << QByteArray(R"({"action":"departed","details":{"trip_id":7,"pieces":2}})")
                                  << "Départ du car" << QStringLiteral("Voyage n° 7  ·  2 colis en route");
        QTest::newRow("arrived whole") << QByteArray(R"({"action":"arrived","details":{"recu":2,"envoye":2,"ecart":0}})")
                                       << "Arrivée" << QStringLiteral("Reçus : 2 / 2");
        // "par" decides the ending: with "code" only the means is named, and with "piece", as in
        // the next row, the document's number is shown too.
        QTest::newRow("delivered by code") << QByteArray(R"({"action":"delivered","details":{"nom":"Ama","par":"code"}})")
                                           << "Remise au destinataire"
                                           << QStringLiteral("Remis à Ama  ·  avec le code de retrait");
        QTest::newRow("delivered by document")
            << QByteArray(R"({"action":"delivered","details":{"nom":"Ama","par":"piece","piece":"CI0042"}})")
            << "Remise au destinataire" << QStringLiteral("Remis à Ama  ·  pièce n° CI0042");
        QTest::newRow("canceled") << QByteArray(R"({"action":"canceled","details":{"motif":"Doublon"}})") << "Annulation"
                                  << QStringLiteral("Motif : Doublon");
        // An action without a label of its own falls back to its raw name with no values. Null
        // details are accepted here, whereas a list is refused in historiqueRow().
        QTest::newRow("unknown") << QByteArray(R"({"action":"weighed","details":null})") << "weighed" << QString();
    }
    void historiqueTexts() {
        QFETCH(QByteArray, row);
        QFETCH(QString, action);
        QFETCH(QString, values);
        const historique::Lines l = historique::linesOf(ColisHistorique::fromJson(parse(row)));
        QCOMPARE(l.action, action);
        QCOMPARE(l.values, values);
        // No row in the table has a gap above 0, so none may warn.
        QVERIFY(!l.warning);
    }

    // ---- endpoints --------------------------------------------------------------------

    void exactRequests_data() {
        QTest::addColumn<QString>("call");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("path");
        // Bodies are compared byte for byte, so the order of the keys and the lack of spaces are
        // part of what is fixed here.
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("arriverColis") << "arriverColis" << QByteArray("POST") << QByteArray("/api/colis/42/arrive")
                                      << QByteArray(R"({"recu":2})");
        // The proof comes before the name in the body, although the call takes the name first.
        QTest::newRow("remettreColis") << "remettreColis" << QByteArray("POST") << QByteArray("/api/colis/42/remise")
                                       << QByteArray(R"({"code":"123456","nom":"Ama"})");
        QTest::newRow("annulerColis") << "annulerColis" << QByteArray("POST") << QByteArray("/api/colis/42/annuler")
                                      << QByteArray(R"({"motif":"Erreur de saisie"})");
        // A POST with nothing to say still sends an empty JSON object, not an empty body.
        QTest::newRow("departTrip") << "departTrip" << QByteArray("POST") << QByteArray("/api/trips/7/depart")
                                    << QByteArray("{}");
        QTest::newRow("arriverTrip") << "arriverTrip" << QByteArray("POST") << QByteArray("/api/trips/7/arrive")
                                     << QByteArray(R"({"colis":[{"id":42,"recu":2}]})");
        // A GET carries no body at all.
        QTest::newRow("getArrivages") << "getArrivages" << QByteArray("GET") << QByteArray("/api/colis/arrivages")
                                      << QByteArray();
        QTest::newRow("getHistorique") << "getHistorique" << QByteArray("GET")
                                       << QByteArray("/api/colis/42/historique") << QByteArray();
        QTest::newRow("getTripDepart") << "getTripDepart" << QByteArray("GET") << QByteArray("/api/trips/7/depart")
                                       << QByteArray();
    }
    // Looks the call up by name, runs it once and checks what reached the server.
    void exactRequests() {
        QFETCH(QString, call);
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, body);
        // Only the request matters here. Answering 500 to all of them saves writing a valid
        // success body for each endpoint, and the count of one below also shows that a call is not
        // repeated after a server error.
        env->server->reply(500, "{}");
        wait(writes()[call]());
        QCOMPARE(env->server->requests().size(), 1);
        const auto &req = env->server->last();
        QCOMPARE(req.method, method);
        QCOMPARE(req.path, path);
        QCOMPARE(req.header("Authorization"), QByteArray("Bearer tok-1"));
        QCOMPARE(req.body, body);
        if (method == "POST") {
            QCOMPARE(req.header("Content-Type"), QByteArray("application/json"));
            // The key's value cannot be known in advance, so only its length is checked.
            QCOMPARE(req.header("Idempotency-Key").size(), 32);
        }
    }

    void remiseByDocumentAndDefaultCount() {
        env->server->reply(500, "{}");
        // With Piece the last argument travels under "piece" in place of "code", and the rest of
        // the body keeps its form.
        wait(remettreColis(42, "Ama K", RemisePreuve::Piece, "CI0042"));
        QCOMPARE(env->server->last().body, QByteArray(R"({"piece":"CI0042","nom":"Ama K"})"));
        // No count given means no "recu" member at all. That differs from a count of 0, which
        // successReplies() expects to be sent as such.
        wait(arriverColis(42, std::nullopt));
        QCOMPARE(env->server->last().body, QByteArray("{}"));
    }

    // Every refusal gives the reply's message; a 422 its fields as well.
    void refusals_data() {
        QTest::addColumn<QString>("call");
        QTest::addColumn<int>("status");
        // Eight calls by five statuses make 40 rows, named like annulerColis403. keys() returns
        // its own list, which the loop keeps alive after the temporary map is gone.
        for (const QString &call : writes().keys())
            for (int status : {403, 404, 409, 422, 429})
                QTest::newRow(qPrintable(call + QString::number(status))) << call << status;
    }
    void refusals() {
        QFETCH(QString, call);
        QFETCH(int, status);
        const QByteArray message = "Refus " + QByteArray::number(status) + " : réessayez.";
        // The field errors are sent with each status, so the check below that they are empty shows
        // they are dropped outside 422, not that the server left them out.
        env->server->reply(status, R"({"message":")" + message + R"(","errors":{"code":["Code de retrait incorrect."],"nom":["Le nom est requis."]}})");
        const ApiResponse r = wait(writes()[call]());
        QCOMPARE(r.error, QString::fromUtf8(message));
        QCOMPARE(r.failure, ApiResponse::Failure::Refused);
        if (status == 422) {
            QCOMPARE(r.fieldErrors.size(), 2);
            // The reply holds a list of texts for each field, and fieldError() gives the text
            // itself.
            QCOMPARE(r.fieldError("code"), QStringLiteral("Code de retrait incorrect."));
            QCOMPARE(r.fieldError("nom"), QStringLiteral("Le nom est requis."));
        } else {
            QVERIFY(r.fieldErrors.isEmpty());
        }
        // Not named: the standard mapping.
        env->server->reply(401, R"({"message":"x"})");
        // For 401, and for 500 below, the server's own "x" must not reach the user; a fixed text
        // takes its place.
        QCOMPARE(wait(writes()[call]()).error, messages::authorization);
        env->server->reply(500, R"({"message":"x"})");
        QCOMPARE(wait(writes()[call]()).error, messages::genericFailure);
    }

    void successReplies() {
        // The "colis" member becomes the typed data and "message" stays beside it on the response.
        const QByteArray one = R"({"message":"Colis remis à Ama.","colis":{"id":42,"statut":"delivered","remis_a":"Ama"}})";
        env->server->reply(200, one);
        ApiResponse r = wait(remettreColis(42, "Ama", RemisePreuve::Code, "123456"));
        QVERIFY(r.ok());
        QCOMPARE(r.message, QStringLiteral("Colis remis à Ama."));
        QCOMPARE(r.dataAs<Colis>()->remisA, QStringLiteral("Ama"));

        env->server->reply(200, R"({"message":"Départ du car enregistré.","en_transit":3})");
        r = wait(departTrip(7));
        // The data of a departure is the bare count of parcels now on the road, taken from
        // "en_transit".
        QCOMPARE(*r.dataAs<qint64>(), 3);
        QCOMPARE(r.message, QStringLiteral("Départ du car enregistré."));

        env->server->reply(200, R"({"parti":true,"parti_le":"2026-12-16 07:30:00"})");
        r = wait(getTripDepart(7));
        QVERIFY(r.dataAs<TripDepart>()->parti);
        QCOMPARE(r.dataAs<TripDepart>()->partiLe, QStringLiteral("2026-12-16 07:30:00"));
        env->server->reply(200, R"({"parti":"oui"})");
        // A 200 whose body has the wrong types is reported as an ordinary failure, with the
        // connection text. No exception leaves the call.
        QCOMPARE(wait(getTripDepart(7)).error, messages::connectionFailure);

        env->server->reply(200, R"({"message":"2 colis réceptionnés.","arrives":2,"ecarts":1})");
        r = wait(arriverTrip(7, {{42, 2}, {43, 0}}));
        QCOMPARE(r.dataAs<TripArrivee>()->arrives, 2);
        QCOMPARE(r.dataAs<TripArrivee>()->ecarts, 1);
        // Parcel 43 was counted as 0, and that 0 must be sent: leaving it out would say that
        // nobody counted.
        QCOMPARE(env->server->last().body, QByteArray(R"({"colis":[{"id":42,"recu":2},{"id":43,"recu":0}]})"));

        env->server->reply(200, "{\"colis\":[" + parcel(1, "arrived", "7", 2) + "]}");
        r = wait(getArrivages());
        QCOMPARE(r.dataAs<QList<Colis>>()->size(), 1);
        // An object where the list should be must give an error, not an empty list of arrivals.
        env->server->reply(200, R"({"colis":{}})");
        QCOMPARE(wait(getArrivages()).error, messages::connectionFailure);

        env->server->reply(200, R"({"historique":[{"id":1,"action":"registered"}]})");
        r = wait(getHistorique(42));
        QCOMPARE(r.dataAs<QList<ColisHistorique>>()->first().action, QStringLiteral("registered"));
    }

    void registrationGivesThePickupCode() {
        // The pickup code stays a text, because as a number 048213 would lose its leading zero.
        env->server->reply(200, R"({"message":"ok","code_retrait":"048213","colis":{"id":42}})");
        const ApiResponse r = wait(storeColis("Kofi", "0701", "Ama", "0502", 5, "Carton", 0, 2500, "Habits", 3));
        QCOMPARE(r.codeRetrait, QStringLiteral("048213"));
        env->server->reply(200, R"({"message":"ok","colis":{"id":42}})");
        // A registration reply without a code still succeeds in being read, and the code is simply
        // empty.
        QVERIFY(!wait(storeColis("Kofi", "0701", "Ama", "0502", 5, "Carton", 0, 2500, "Habits", 3)).codeRetrait);
    }

    // A departed trip refuses the dispatch with its own message.
    void dispatchOntoADepartedTrip() {
        env->server->reply(409, R"({"message":"Ce car est déjà parti : il ne prend plus de colis."})");
        // Shows that the dispatch call, which is not in writes(), passes on the text of a 409 as
        // well.
        const ApiResponse r = wait(addSentColis(42, 1, 2, 3, 2, "15/12/2026"));
        QCOMPARE(r.error, QStringLiteral("Ce car est déjà parti : il ne prend plus de colis."));
    }

    // ---- the arrivals list ------------------------------------------------------------

    void arrivalsBySectionAndTrip() {
        using namespace arrivages;
        ArrivagesIndex index;
        // Positions run from 0, so parcel 1 is 0 and parcel 8 is 7. Parcels 1, 3, 4 and 7 belong
        // to the transit section, 2 to the arrived one and 5 to the waiting one; 6 is delivered
        // and 8 canceled, so they show nowhere.
        index.setList(list({parcel(1, "in_transit", "7", 2), parcel(2, "arrived", "7", 3, R"(,"recu":2,"ecart":1)"),
                            parcel(3, "sent", "8", 1), parcel(4, "in_transit", "7", 4),
                            parcel(5, "arrived", "null", 1, R"(,"en_attente":true)"),
                            parcel(6, "delivered", "7", 1), parcel(7, "partially_sent", "8", 1),
                            parcel(8, "canceled", "null", 1)}));
        // Trip 7 first (its first parcel comes first), each heading before its parcels.
        const std::vector<int> transit = index.filter(EnTransit, QString());
        // Two headings and four parcels, as rows: heading of trip 7, 0, 3, heading of trip 8, 2,
        // 6.
        QCOMPARE(transit.size(), size_t(6));
        QVERIFY(isHeading(transit[0]) && isHeading(transit[3]));
        QCOMPARE(index.group(groupOfHeading(transit[0])).tripId, 7);
        // Position 3 follows 0 although a parcel of trip 8 lies between them in the list: a group
        // gathers its parcels and keeps their order.
        QCOMPARE(std::vector<int>(transit.begin() + 1, transit.begin() + 3), (std::vector<int>{0, 3}));
        // 2 pieces from parcel 1 and 4 from parcel 4. The 3 pieces of parcel 2 are on the same
        // trip but have arrived, so they are not counted in this group.
        QCOMPARE(index.group(groupOfHeading(transit[0])).pieces, 6);
        QCOMPARE(index.group(groupOfHeading(transit[3])).tripId, 8);
        QCOMPARE(std::vector<int>(transit.begin() + 4, transit.end()), (std::vector<int>{2, 6}));
        // One heading and parcel 2. Parcel 5 has arrived too, but its waiting flag moves it to the
        // other section.
        QCOMPARE(index.filter(Arrives, QString()).size(), size_t(2));
        const std::vector<int> waiting = index.filter(EnAttente, QString());
        QCOMPARE(waiting.size(), size_t(2));
        // Parcels without a trip still get a heading, whose group has no trip number.
        QVERIFY(!index.group(groupOfHeading(waiting[0])).tripId);

        // The search: reference, receiver's or sender's telephone; empty groups go.
        std::vector<int> found = index.filter(EnTransit, QStringLiteral("ref4"));
        // The heading and parcel 4. The search ignores case, since the reference is written REF4,
        // and the group of trip 8 goes with its heading.
        QCOMPARE(found.size(), size_t(2));
        QCOMPARE(found[1], 3);
        // The heading row keeps the value it had in the unfiltered list, so a row means the same
        // thing whatever the search.
        QCOMPARE(index.filter(EnTransit, QStringLiteral("07003")), (std::vector<int>{transit[3], 2}));
        QCOMPARE(index.filter(EnTransit, QStringLiteral("05007")), (std::vector<int>{transit[3], 6}));
        // Parcel 2 exists but has arrived, and a search stays within its section.
        QVERIFY(index.filter(EnTransit, QStringLiteral("ref2")).empty());
        // Narrowing what a shorter search kept gives what a fresh search gives.
        const std::vector<int> wide = index.filter(EnTransit, QStringLiteral("ref"));
        QCOMPARE(index.narrow(wide, QStringLiteral("ref7")), index.filter(EnTransit, QStringLiteral("ref7")));
        // No match across the split of two keys.
        QVERIFY(index.filter(EnTransit, QStringLiteral("ref10700")).empty());
        // One character; one outside the usual ones; a pair that is in no key.
        QCOMPARE(index.filter(EnTransit, QStringLiteral("4")), (std::vector<int>{transit[0], 3}));
        QVERIFY(index.filter(EnTransit, QStringLiteral("é")).empty());
        QVERIFY(index.filter(EnTransit, QStringLiteral("9f")).empty());
        // The pair occurs only in REF7, as the telephones hold digits alone.
        QCOMPARE(index.filter(EnTransit, QStringLiteral("f7")), (std::vector<int>{transit[3], 6}));

        const QList<Colis> onTrip = index.receivableOnTrip(7);
        // Parcels 1 and 4. Parcels 2 and 6 are on trip 7 as well, but one has already arrived and
        // the other is handed over.
        QCOMPARE(onTrip.size(), 2);
        QCOMPARE(onTrip[1].id, 4);
    }

    void dayFigures() {
        const QList<Colis> l =
            list({parcel(1, "arrived", "7", 3, R"(,"recu":2,"ecart":1,"arrive_le":"2026-12-16 09:00:00")"),
                  parcel(2, "arrived", "7", 2, R"(,"recu":2,"arrive_le":"2026-12-16 11:00:00")"),
                  parcel(3, "delivered", "7", 4,
                         R"(,"recu":1,"arrive_le":"2026-12-15 09:00:00","remis_le":"2026-12-16 08:00:00")"),
                  parcel(4, "in_transit", "7", 2)});
        const stats::ArrivagesDayIndex index(l);
        // The last of the three days has no event at all, so the index must answer for a day it
        // holds nothing about.
        for (const QDate day : {QDate(2026, 12, 16), QDate(2026, 12, 15), QDate(2026, 12, 14)}) {
            const stats::ArrivageStats s = index.forDay(day);
            // The index must agree with the plain calculation over the whole list. The fixed
            // numbers below then guard against both being wrong in the same way.
            QCOMPARE(s, stats::calculerStatistiquesArrivages(l, day));
        }
        const stats::ArrivageStats today = index.forDay(QDate(2026, 12, 16));
        // Parcels 1 and 2 arrived on the 16th. Parcel 3 was handed over that day but had arrived
        // the day before, so it counts below and not here.
        QCOMPARE(today.arrives, 2);
        QCOMPARE(today.remis, 1);
        QCOMPARE(today.ecarts, 1);
        QCOMPARE(today.piecesManquantes, 1);
        // The day before: one arrival, three pieces short (recorded from the counts).
        const stats::ArrivageStats before = index.forDay(QDate(2026, 12, 15));
        QCOMPARE(before.arrives, 1);
        QCOMPARE(before.remis, 0);
        // Parcel 3 has no recorded gap, so its 4 sent less 1 received gives the 3.
        QCOMPARE(before.piecesManquantes, 3);
    }

    // The list keeps the month's handovers: they count in their days' figures, even a
    // parcel handed over the day it arrived, and show in no section nor search.
    void handedOverParcelsCountButShowNowhere() {
        using namespace arrivages;
        const QList<Colis> l =
            list({parcel(3, "arrived", "7", 1, R"(,"recu":1,"arrive_le":"2026-12-16 10:00:00")"),
                  parcel(2, "delivered", "7", 3,
                         R"(,"recu":2,"ecart":1,"arrive_le":"2026-12-16 09:00:00","remis_le":"2026-12-16 11:30:00")"),
                  parcel(1, "delivered", "null", 2,
                         R"(,"recu":2,"arrive_le":"2026-11-20 09:00:00","remis_le":"2026-12-16 08:00:00")")});
        ArrivagesIndex index;
        index.setList(l);
        // The two delivered parcels make no group, neither on trip 7 nor for the one without a
        // trip.
        QCOMPARE(index.groupCount(), 1);
        QCOMPARE(index.group(0).members, std::vector<int>{0});
        QVERIFY(index.filter(EnTransit, QString()).empty());
        QCOMPARE(index.filter(Arrives, QString()).size(), size_t(2));
        QVERIFY(index.filter(EnAttente, QString()).empty());
        // The three searches are keys of the delivered parcels 2 and 1, so a hit in any section
        // would mean that one of them had slipped into the index.
        for (int section = 0; section < kSections; ++section)
            for (const QString &search : {QStringLiteral("ref2"), QStringLiteral("07001"), QStringLiteral("05002")})
                QVERIFY2(index.filter(section, search).empty(), qPrintable(search));
        QVERIFY(index.receivableOnTrip(7).isEmpty());

        const stats::ArrivagesDayIndex days(l);
        const stats::ArrivageStats today = days.forDay(QDate(2026, 12, 16));
        QCOMPARE(today, stats::calculerStatistiquesArrivages(l, QDate(2026, 12, 16)));
        // Parcels 3 and 2 arrived that day, and parcels 2 and 1 were handed over. Parcel 2 counts
        // on both sides.
        QCOMPARE(today.arrives, 2);
        QCOMPARE(today.remis, 2);
        QCOMPARE(today.ecarts, 1);
        // From parcel 2: 3 sent, 2 received.
        QCOMPARE(today.piecesManquantes, 1);
        const stats::ArrivageStats arrivalDay = days.forDay(QDate(2026, 11, 20));
        QCOMPARE(arrivalDay.arrives, 1);
        // Parcel 1 arrived on this day but was handed over in December, so each event counts on
        // its own date.
        QCOMPARE(arrivalDay.remis, 0);
    }
};

// Starts a core application without a GUI, which gives wait() the event loop it needs.
QTEST_GUILESS_MAIN(TestJourney)
#include "tst_journey.moc"
