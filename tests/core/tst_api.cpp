// The endpoint functions over real HTTP against a scripted server: exact requests, the
// status mapping of each call, body decoding and transport failures.
#include "models/colis.h"
#include "models/user.h"
#include "models/ticket.h"
#include "models/client.h"
#include "platform/preferences.h"
#include "services/agence_service.h"
#include "services/api_client.h"
#include "services/auth_service.h"
#include "services/base_service.h"
#include "services/bus_service.h"
#include "services/client_service.h"
#include "services/colis_depart_partiel_service.h"
#include "services/colis_service.h"
#include "services/logo_service.h"
#include "services/user_service.h"
#include "services/voyage/route_service.h"
#include "services/voyage/ticket_action_service.h"
#include "services/voyage/ticket_service.h"
#include "services/voyage/trip_seat_service.h"
#include "services/voyage/trip_service.h"
#include "test_backend.h"

#include <QCoroTask>
#include <QTemporaryDir>
#include <QTimeZone>

#include <zlib.h>
#include <QtTest>

using Call = std::function<QCoro::Task<ApiResponse>()>;
Q_DECLARE_METATYPE(Call)
using F = ApiResponse::Failure;
// Registered with the meta-type system so that a failure kind can be a test column and be fetched
// back from it.
Q_DECLARE_METATYPE(F)

namespace {

// Blocks the test body while an event loop runs, so network events and timers are still handled
// until the coroutine has its result.
ApiResponse wait(QCoro::Task<ApiResponse> t) { return QCoro::waitFor(std::move(t)); }

// Compresses in one step. The output is sized by deflateBound, the worst case for this input, so a
// single deflate with Z_FINISH has room to end the stream; the buffer is then cut to the bytes
// really written.
QByteArray gzip(const QByteArray &in) {
    z_stream z{};
    // 15 is the largest window and the added 16 asks zlib for a gzip header and trailer instead of
    // its own, which is what "Content-Encoding: gzip" announces.
    deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    QByteArray out(int(deflateBound(&z, uLong(in.size()))), Qt::Uninitialized);
    // zlib declares its input pointer without const but does not write through it, so casting the
    // const away leaves the caller's bytes as they were.
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.constData()));
    z.avail_in = uInt(in.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(qsizetype(z.total_out));
    deflateEnd(&z);
    return out;
}

// The expected texts are taken from the client's own constants, so a new wording needs no change
// here; what the tests pin is which of the three a failure gets.
const QString kConn = messages::connectionFailure;
const QString kAuth = messages::authorization;
const QString kGen = messages::genericFailure;

const QByteArray kUserJson =
    R"({"id":7,"username":"awa","role":"agent","service":"colis","agence":{"id":3,"societe_id":2,"name":"Bouaké"}})";
// The amounts are JSON numbers on purpose, one whole and one with a decimal part. successReads
// expects the whole one back as the text "15000", without a decimal added.
const QByteArray kColisJson = R"({"id":42,"reference":"AB12","nombre":3,"valeur":15000,"tarif":2500.0})";
const QByteArray kTicketJson = R"({"id":9,"seat_number":"07","price":5000,"statut":"paid"})";

// The calls by name, with the arguments used throughout.
QMap<QString, Call> calls() {
    // Each entry is a lambda, so building the map sends nothing; a request leaves when the entry
    // is invoked. Tests look calls up by these names, and a name that is not here yields an empty
    // function, which throws when called. The arguments are mirrored in the expected bodies of
    // exactRequests_data, so both change together.
    return {
        {"login", [] { return login("awa", "secret"); }},
        {"logoutUser", [] { return logoutUser(); }},
        {"getUserDetails", [] { return getUserDetails(); }},
        {"changePassword", [] { return changePassword("old", "newpass", "newpass"); }},
        {"getColis", [] { return getColis(); }},
        {"storeColis", [] {
             // After the destination agency 5 and the nature come the value 0, the price 2500, the
             // contents and the count 3. They are sent as "valeur":"0.0", "tarif":"2500.0" and
             // "nombre":"3", which shows that a zero value is written out and not left out.
             return storeColis("Kofi", "0701", "Ama", "0502", 5, "Carton", 0, 2500, "Habits", 3);
         }},
        {"updateColis", [] { return updateColis(42, 5, "Sac", 2, 1500.5, 3000); }},
        {"getClients", [] { return getClients(); }},
        {"updateClient", [] { return updateClient(11, "Ama K", "0502"); }},
        {"addSentColis", [] { return addSentColis(42, 1, 2, 3, 2, "15/12/2026"); }},
        {"getAgences", [] { return getAgences(); }},
        {"getBus", [] { return getBus(); }},
        {"getRoutes", [] { return getRoutes(); }},
        {"getTrips", [] { return getTrips(); }},
        {"getTicketsVoyageur", [] { return getTicketsVoyageur(); }},
        {"getTripSeats", [] { return getTripSeats(1, 2, 3, "15/12/2026"); }},
        {"storeTicketVoyageur", [] {
             // Route 1, bus 2 and schedule 3 are followed by the day, the stops 10 and 12 and the
             // price. The distinct numbers make a swap of two arguments visible in the request
             // body.
             return storeTicketVoyageur(1, 2, 3, "15/12/2026", 10, 12, 5000, "Yao Koffi", "0709",
                                        "07");
         }},
        {"storeRescheduleTicketVoyageur",
         [] { return storeRescheduleTicketVoyageur(9, 1, 2, 3, "16/12/2026", "12"); }},
    };
}

} // namespace

// Drives the client's service functions against a scripted HTTP server. Most tests come in pairs:
// the _data function lists rows naming an entry of calls(), and the test scripts a reply, awaits
// the call, then checks the result, the recorded requests or both.
class TestApi : public QObject {
    Q_OBJECT
    std::unique_ptr<TestBackend> env;

private slots:
    // Qt Test runs this before each test function and again before each data row, so request
    // counts start from a new backend every time.
    void init() {
        // Validated lists are kept outside the backend. Left over from an earlier row, they would
        // add If-None-Match to a request and allow an answer from old records.
        api::forgetValidatedLists();
        env = std::make_unique<TestBackend>();
        env->storeSession();
    }

    // One row per entry of calls(), compared byte for byte, so the order of the fields and the way
    // numbers are written are part of what is checked. An empty content type means that header is
    // not looked at.
    void exactRequests_data() {
        QTest::addColumn<QString>("call");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("accept");
        QTest::addColumn<QByteArray>("authorization");
        const QByteArray form = "application/x-www-form-urlencoded; charset=utf-8";
        // The token must be the one storeSession() stores when called without an argument, as
        // init() does.
        const QByteArray bearer = "Bearer tok-1";
        // The authorization column is empty although init() has stored a session: signing in must
        // not send the token of the previous one.
        QTest::newRow("login") << "login" << QByteArray("POST") << QByteArray("/api/login") << form
                               << QByteArray("username=awa&password=secret") << true << QByteArray();
        QTest::newRow("logoutUser") << "logoutUser" << QByteArray("POST") << QByteArray("/api/logout")
                                    << QByteArray() << QByteArray() << true << bearer;
        QTest::newRow("getUserDetails") << "getUserDetails" << QByteArray("GET") << QByteArray("/api/user")
                                        << QByteArray() << QByteArray() << true << bearer;
        // In form encoding a plus stands for a space, in names as in values, so the plus in the
        // last field's name is part of the expected bytes.
        QTest::newRow("changePassword")
            << "changePassword" << QByteArray("POST") << QByteArray("/api/user/change-password") << form
            << QByteArray("current_password=old&new_password=newpass&new_password+confirmation=newpass")
            << true << bearer;
        QTest::newRow("getColis") << "getColis" << QByteArray("GET") << QByteArray("/api/colis/agence")
                                  << QByteArray() << QByteArray() << true << bearer;
        // The agency is a JSON number here while the count and amounts are strings, and no Accept
        // header is expected. The row fixes this mix as it goes over the wire.
        QTest::newRow("storeColis")
            << "storeColis" << QByteArray("POST") << QByteArray("/api/colis") << QByteArray("application/json")
            << QByteArray(R"({"societe_id":"2","expediteur_name":"Kofi","expediteur_telephone":"0701",)"
                          R"("destinataire_name":"Ama","destinataire_telephone":"0502","agence_arrivee_id":5,)"
                          R"("nature":"Carton","contenu":"Habits","nombre":"3","valeur":"0.0","tarif":"2500.0"})")
            << false << bearer;
        // Unlike in storeColis, the agency id is a string here. The whole price 3000 gains a
        // decimal and becomes "3000.0", while 1500.5 stays as it is.
        QTest::newRow("updateColis")
            << "updateColis" << QByteArray("PUT") << QByteArray("/api/colis/42/update")
            << QByteArray("application/json")
            << QByteArray(R"({"societe_id":"2","agence_arrivee_id":"5","nature":"Sac","nombre":"2",)"
                          R"("valeur":"1500.5","tarif":"3000.0"})")
            << false << bearer;
        QTest::newRow("getClients") << "getClients" << QByteArray("GET") << QByteArray("/api/clients/societe/2")
                                    << QByteArray() << QByteArray() << true << bearer;
        QTest::newRow("updateClient")
            << "updateClient" << QByteArray("PUT") << QByteArray("/api/clients/11/update")
            << QByteArray("application/json")
            << QByteArray(R"({"societe_id":"2","name":"Ama K","telephone":"0502"})") << false << bearer;
        // The single date argument fills both send_date and departure_date, with its slashes
        // escaped as %2F. The count 2 travels as quantite_envoyee.
        QTest::newRow("addSentColis")
            << "addSentColis" << QByteArray("POST") << QByteArray("/api/colis/send") << form
            << QByteArray("societe_id=2&colis_id=42&route_id=1&bus_id=2&schedule_id=3&quantite_envoyee=2"
                          "&send_date=15%2F12%2F2026&departure_date=15%2F12%2F2026")
            << true << bearer;
        QTest::newRow("getAgences") << "getAgences" << QByteArray("GET") << QByteArray("/api/agences/societe/2")
                                    << QByteArray() << QByteArray() << true << bearer;
        QTest::newRow("getBus") << "getBus" << QByteArray("GET") << QByteArray("/api/buses/societe/2")
                                << QByteArray() << QByteArray() << true << bearer;
        QTest::newRow("getRoutes") << "getRoutes" << QByteArray("GET") << QByteArray("/api/routes/societe/2")
                                   << QByteArray() << QByteArray() << true << bearer;
        QTest::newRow("getTrips") << "getTrips" << QByteArray("GET") << QByteArray("/api/trips/2")
                                  << QByteArray() << QByteArray() << true << bearer;
        QTest::newRow("getTicketsVoyageur") << "getTicketsVoyageur" << QByteArray("GET")
                                            << QByteArray("/api/tickets/2") << QByteArray() << QByteArray()
                                            << true << bearer;
        QTest::newRow("getTripSeats")
            << "getTripSeats" << QByteArray("POST") << QByteArray("/api/trips/available-seats") << form
            << QByteArray("societe_id=2&route_id=1&bus_id=2&schedule_id=3&departure_date=15%2F12%2F2026")
            << true << bearer;
        // The company id comes from the session, not from an argument. The space in the customer's
        // name becomes a plus and the price 5000 is sent as 5000.0, while the seat keeps its
        // leading zero because it is text.
        QTest::newRow("storeTicketVoyageur")
            << "storeTicketVoyageur" << QByteArray("POST") << QByteArray("/api/tickets") << form
            << QByteArray("societe_id=2&route_id=1&bus_id=2&schedule_id=3&departure_date=15%2F12%2F2026"
                          "&from_stop_id=10&to_stop_id=12&customer_name=Yao+Koffi&customer_telephone=0709"
                          "&price=5000.0&seat_number=07")
            << true << bearer;
        // The ticket id 9 goes into the path, and no company id is sent. The reason field is
        // present even though the call has no argument for it, with an empty value.
        QTest::newRow("storeRescheduleTicketVoyageur")
            << "storeRescheduleTicketVoyageur" << QByteArray("POST") << QByteArray("/api/tickets/9/report")
            << form
            << QByteArray("route_id=1&bus_id=2&schedule_id=3&departure_date=16%2F12%2F2026"
                          "&new_seat_number=12&reason=")
            << true << bearer;
    }
    void exactRequests() {
        QFETCH(QString, call);
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(bool, accept);
        QFETCH(QByteArray, authorization);
        // The result is dropped: this test is about what was sent, and no reply was scripted for
        // it.
        wait(calls()[call]());
        // An exact count also catches a call that sends something extra, such as a repeat or a
        // preliminary request, which looking at the last one alone would miss.
        QCOMPARE(env->server->requests().size(), 1);
        const auto &r = env->server->last();
        QCOMPARE(r.method, method);
        QCOMPARE(r.path, path);
        QCOMPARE(r.body, body);
        if (!contentType.isEmpty()) QCOMPARE(r.header("content-type"), contentType);
        QCOMPARE(r.hasHeader("accept"), accept);
        if (accept) QCOMPARE(r.header("accept"), QByteArray("application/json"));
        QCOMPARE(r.header("authorization"), authorization);
    }

    // Without a session the calls still go out: the company id falls back to 0 and the
    // authorization header keeps its "Bearer " prefix with nothing after it. The company is
    // checked in a path and in a JSON body, since the two are built differently.
    void noSessionSendsEmptyBearerAndCompanyZero() {
        logout();
        wait(getTrips());
        QCOMPARE(env->server->last().path, QByteArray("/api/trips/0"));
        QCOMPARE(env->server->last().header("authorization"), QByteArray("Bearer "));
        wait(storeColis("a", "1", "b", "2", 1, "n", 1, 1, "c", 1));
        QVERIFY(env->server->last().body.startsWith(R"({"societe_id":"0",)"));
    }

    // Each row is a failure: the text the clerk sees and its kind depend on the call as well as on
    // the status. The same 401 gives the authorization text for getColis, the server's own text
    // for changePassword and the generic one for logoutUser.
    void statusMapping_data() {
        QTest::addColumn<QString>("call");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("error"); // empty: success
        QTest::addColumn<F>("failure");
        // Both keys are filled with different texts so that a row shows which one was read. For
        // addSentColis, 422 gives the "message" text and 500 the "error" text.
        const QByteArray msg = R"({"message":"Refusé par le serveur","error":"Échec"})";
        // Two fields with two texts show which is picked: the first text of the first field as
        // written in the reply. "current_password" would come first by alphabet, yet "Trop court"
        // is expected, so a parser that sorts the keys would break these rows.
        const QByteArray errs = R"({"errors":{"new_password":["Trop court","Autre"],"current_password":["Faux"]}})";
        // Holds a row in plain form so that the table stays compact and one loop can feed it to Qt
        // Test.
        struct Row {
            const char *call;
            int status;
            QByteArray body;
            QString error;
            F failure;
        };
        // Besides refusals the table has 201 and 204 rows: these calls take 200 alone as success,
        // and any other status without a meaning of its own ends in the generic text.
        const QList<Row> rows = {
            {"login", 401, R"({"error":"Identifiants invalides"})", "Identifiants invalides",
             F::Unauthorized},
            {"login", 403, R"({"error":"Compte désactivé"})", "Compte désactivé", F::Unauthorized},
            {"login", 422,
             R"({"errors":{"password":["Mot de passe requis","x"],"username":["Nom requis"]}})",
             "Mot de passe requis", F::Refused},
            {"login", 500, msg, kGen, F::Refused},
            {"login", 201, "{\"user\":" + kUserJson + ",\"token\":\"t\"}", kGen, F::Refused},
            {"login", 422, R"({"message":"no errors member"})", kConn, F::Unreadable},
            {"logoutUser", 401, msg, kGen, F::Refused},
            {"logoutUser", 422, errs, "Trop court", F::Refused},
            {"getUserDetails", 401, msg, kAuth, F::Unauthorized},
            {"getUserDetails", 403, msg, kGen, F::Refused},
            {"changePassword", 401, msg, "Refusé par le serveur", F::Refused},
            {"changePassword", 403, msg, "Refusé par le serveur", F::Refused},
            {"changePassword", 422, errs, "Trop court", F::Refused},
            {"getColis", 401, msg, kAuth, F::Unauthorized},
            {"getColis", 404, msg, kGen, F::Refused},
            {"storeColis", 400, msg, "Refusé par le serveur", F::Refused},
            {"storeColis", 404, msg, kGen, F::Refused},
            {"storeColis", 201, msg, kGen, F::Refused},
            {"storeColis", 401, msg, kAuth, F::Unauthorized},
            {"updateColis", 400, msg, "Refusé par le serveur", F::Refused},
            {"updateColis", 404, msg, "Refusé par le serveur", F::Refused},
            {"updateClient", 404, msg, "Refusé par le serveur", F::Refused},
            {"updateClient", 409, msg, kGen, F::Refused},
            {"addSentColis", 401, msg, kGen, F::Refused},
            {"addSentColis", 422, msg, "Refusé par le serveur", F::Refused},
            {"addSentColis", 500, msg, "Échec", F::Refused},
            {"getTripSeats", 409, msg, kGen, F::Refused},
            {"getTripSeats", 401, msg, kAuth, F::Unauthorized},
            {"storeTicketVoyageur", 409, msg, "Refusé par le serveur", F::Refused},
            {"storeTicketVoyageur", 401, msg, kAuth, F::Unauthorized},
            {"storeTicketVoyageur", 204, "", kGen, F::Refused},
            {"storeRescheduleTicketVoyageur", 409, msg, "Refusé par le serveur", F::Refused},
            {"getBus", 401, msg, kAuth, F::Unauthorized},
            {"getRoutes", 500, msg, kGen, F::Refused},
            {"getTicketsVoyageur", 201, R"({"tickets":[]})", kGen, F::Refused},
            // A named refusal without its text must not pass for a success.
            {"storeColis", 400, R"({"name":"Ama"})", kGen, F::Refused},
            {"storeTicketVoyageur", 409, R"({"message":null})", kGen, F::Refused},
            {"updateColis", 404, R"({"message":""})", kGen, F::Refused},
            {"login", 401, R"({})", kGen, F::Unauthorized},
            // A named key of the wrong type is a reply of the wrong shape.
            {"storeTicketVoyageur", 409, R"({"message":12})", kConn, F::Unreadable},
            {"storeTicketVoyageur", 409, "[]", kConn, F::Unreadable},
            {"login", 401, "<html>Refusé</html>", kConn, F::Unreadable},
        };
        // The start of the body is part of the row's name because call and status repeat: login
        // with 401 occurs three times, with an error text, an empty object and an HTML page.
        for (const auto &r : rows)
            QTest::addRow("%s %d %s", r.call, r.status, r.body.left(24).constData())
                << QString(r.call) << r.status << r.body << r.error << r.failure;
    }
    void statusMapping() {
        QFETCH(QString, call);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        QFETCH(F, failure);
        env->server->reply(status, body);
        const ApiResponse r = wait(calls()[call]());
        // An absent error is read as an empty text, so a reply wrongly taken for a success shows
        // up as a difference here instead of a dereferenced empty optional.
        QCOMPARE(r.error.value_or(QString()), error);
        QCOMPARE(r.failure, failure);
        // Holds for every row, including the 201 answer to login, whose body has a complete user:
        // a refused status must not hand over records.
        QVERIFY(!r.data.has_value());
    }

    // One accepted reply per shape of body: a bare record, a record under a key, a list under a
    // key, a message alone and the seat list. The reply is scripted before each call, and r is
    // overwritten each time, so pointers from dataAs are not kept across steps.
    void successReads() {
        env->server->reply(200, "{\"user\":" + kUserJson + ",\"token\":\"tok-9\"}");
        ApiResponse r = wait(login("awa", "secret"));
        QVERIFY(r.ok());
        QCOMPARE(r.failure, F::None);
        QCOMPARE(*r.token, QStringLiteral("tok-9"));
        QCOMPARE(*r.dataAs<User>()->agence->name, QStringLiteral("Bouaké"));

        // Here the user is the whole body, whereas login reads it from under "user" with the token
        // beside it.
        env->server->reply(200, kUserJson);
        r = wait(getUserDetails());
        QCOMPARE(*r.dataAs<User>()->username, QStringLiteral("awa"));

        env->server->reply(200, "{\"colis\":[" + kColisJson + "," + kColisJson + "]}");
        r = wait(getColis());
        // Both records have id 42 and both are expected: the list is not reduced by id.
        QCOMPARE(r.dataAs<QList<Colis>>()->size(), 2);
        QCOMPARE(r.dataAs<QList<Colis>>()->at(0).valeur, QStringLiteral("15000"));

        env->server->reply(200, "{\"message\":\"Colis enregistré\",\"colis\":" + kColisJson + "}");
        r = wait(calls()["storeColis"]());
        QCOMPARE(*r.message, QStringLiteral("Colis enregistré"));
        QCOMPARE(*r.dataAs<Colis>()->id, 42);

        env->server->reply(200, R"({"message":"ok","client":{"id":11,"name":"Ama K"}})");
        r = wait(calls()["updateClient"]());
        QCOMPARE(*r.dataAs<Clients>()->name, QStringLiteral("Ama K"));

        env->server->reply(200, R"({"message":"Envoyé"})");
        r = wait(calls()["addSentColis"]());
        QCOMPARE(*r.message, QStringLiteral("Envoyé"));
        // A dispatch answers with a message only, so success does not imply that data is present.
        QVERIFY(!r.data.has_value());

        // Labels may come as text or as numbers. The number 2 is expected as "2", with no zero put
        // in front, and the order of the reply is kept.
        env->server->reply(200, R"({"available_seats":["01",2,"03"],"capacity":15,"message":"ok"})");
        r = wait(calls()["getTripSeats"]());
        QCOMPARE(availableSeatLabels(r), QStringList({"01", "2", "03"}));
        // The fallback -1 cannot be a capacity, so a missing one fails the comparison instead of
        // being dereferenced.
        QCOMPARE(seatCapacity(r).value_or(-1), 15);

        env->server->reply(200, "{\"message\":\"Reporté\",\"ticket\":" + kTicketJson + "}");
        r = wait(calls()["storeRescheduleTicketVoyageur"]());
        QCOMPARE(*r.dataAs<TicketVoyage>()->seatNumber, QStringLiteral("07"));
        QCOMPARE(r.dataAs<TicketVoyage>()->price, QStringLiteral("5000"));

        env->server->reply(200, "{\"tickets\":[" + kTicketJson + "]}");
        r = wait(getTicketsVoyageur());
        QCOMPARE(r.dataAs<QList<TicketVoyage>>()->size(), 1);
    }

    // A refused parcel may name the client already registered and which side of the parcel it is,
    // for the caller to act on. The second reply has only a message, and both members must then be
    // empty rather than blank texts.
    void registrationConflict() {
        env->server->reply(400, R"({"message":"Ce numéro existe déjà","name":"Ama Kouassi","client":"destinataire"})");
        ApiResponse r = wait(calls()["storeColis"]());
        QCOMPARE(*r.error, QStringLiteral("Ce numéro existe déjà"));
        QCOMPARE(*r.name, QStringLiteral("Ama Kouassi"));
        QCOMPARE(*r.client, QStringLiteral("destinataire"));
        env->server->reply(400, R"({"message":"Agence inconnue"})");
        r = wait(calls()["storeColis"]());
        QVERIFY(!r.name && !r.client);
    }

    // These bodies come with status 200, so the body alone makes the call fail. They range from
    // text that is not JSON, through members that are missing or of the wrong type, to numbers out
    // of range and repeated keys.
    void badBodies_data() {
        QTest::addColumn<QString>("call");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("html page") << "getColis" << QByteArray("text/html")
                                   << QByteArray("<html><body>Maintenance</body></html>");
        // The text stops inside the list, as a reply cut short would.
        QTest::newRow("not json") << "getBus" << QByteArray("application/json") << QByteArray("{\"bus\":[");
        QTest::newRow("list missing") << "getTrips" << QByteArray("application/json") << QByteArray("{}");
        QTest::newRow("list is object") << "getRoutes" << QByteArray("application/json")
                                        << QByteArray(R"({"routes":{}})");
        QTest::newRow("array body") << "getUserDetails" << QByteArray("application/json") << QByteArray("[]");
        // The first record is sound and the trouble sits in a list nested in the second. The whole
        // reply is refused; the first record alone is not returned as a shorter list.
        QTest::newRow("wrong type deep in list")
            << "getColis" << QByteArray("application/json")
            << QByteArray(R"({"colis":[{"id":1},{"id":2,"envoies":[{"id":3,"numero":"1"}]}]})");
        QTest::newRow("user missing") << "login" << QByteArray("application/json")
                                      << QByteArray(R"({"token":"t"})");
        QTest::newRow("token not text") << "login" << QByteArray("application/json")
                                        << QByteArray("{\"user\":" + kUserJson + ",\"token\":5}");
        QTest::newRow("ticket missing") << "storeTicketVoyageur" << QByteArray("application/json")
                                        << QByteArray(R"({"message":"ok"})");
        // The byte 0xff cannot occur in UTF-8. The reply is refused instead of showing a name with
        // a replacement character.
        QTest::newRow("bad utf-8") << "getClients" << QByteArray("application/json")
                                   << QByteArray("{\"clients\":[{\"name\":\"\xff\"}]}");
        // Read up to the failure: none of it may reach the caller.
        QTest::newRow("message not text after record")
            << "storeColis" << QByteArray("application/json")
            << QByteArray("{\"colis\":" + kColisJson + ",\"message\":[]}");
        // This is 2^64 - 1, while a signed 64-bit integer ends at 2^63 - 1. It must be refused,
        // not wrapped round to -1.
        QTest::newRow("capacity beyond int64")
            << "getTripSeats" << QByteArray("application/json")
            << QByteArray(R"({"available_seats":["01"],"capacity":18446744073709551615})");
        // This is 2^63, exactly one above the largest signed 64-bit value, so the row sits right
        // on the limit.
        QTest::newRow("seat beyond int64") << "getTripSeats" << QByteArray("application/json")
                                           << QByteArray(R"({"available_seats":[9223372036854775808],"capacity":2})");
        QTest::newRow("amount beyond int64") << "getColis" << QByteArray("application/json")
                                             << QByteArray(R"({"colis":[{"id":1,"tarif":18446744073709551615}]})");
        // Two tokens leave it open which one counts. The reply is refused instead of the first or
        // the last being taken.
        QTest::newRow("repeated reply key")
            << "login" << QByteArray("application/json")
            << QByteArray("{\"user\":" + kUserJson + ",\"token\":\"a\",\"token\":\"b\"}");
        QTest::newRow("repeated record key") << "getColis" << QByteArray("application/json")
                                             << QByteArray(R"({"colis":[{"id":1,"id":2}]})");
        QTest::newRow("repeated nested key")
            << "getAgences" << QByteArray("application/json")
            << QByteArray(R"({"agences":[{"id":1,"societe":{"id":2,"name":"A","name":"B"}}]})");
        // The repeated "a" comes after 33 different keys, so a check that compares only neighbours
        // or the first few members would miss it.
        QTest::newRow("repeated key among many")
            << "getUserDetails" << QByteArray("application/json")
            << QByteArray(R"({"a":1,"b":1,"c":1,"d":1,"e":1,"f":1,"g":1,"h":1,"i":1,"j":1,"k":1,"l":1,"m":1,"n":1,"o":1,"p":1,"q":1,"r":1,"s":1,"t":1,"u":1,"v":1,"w":1,"x":1,"y":1,"z":1,"A":1,"B":1,"C":1,"D":1,"E":1,"F":1,"G":1,"a":2})");
        // A million empty records in 3 MB: refused before any is made.
        QByteArray empties = "{\"tickets\":[{}";
        while (empties.size() < 3'000'000) empties += ",{}";
        // With its closing brackets added the body is valid JSON of the right shape; what is
        // refused is the number of records for its size, each taking only three bytes.
        QTest::newRow("records out of proportion")
            << "getTicketsVoyageur" << QByteArray("application/json") << empties + "]}";
    }
    void badBodies() {
        QFETCH(QString, call);
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        env->server->reply(200, body, contentType);
        const ApiResponse r = wait(calls()[call]());
        // The fallback word makes a wrongly accepted reply show as "success" in the failure
        // output.
        QCOMPARE(r.error.value_or("success"), kConn);
        QCOMPARE(r.failure, F::Unreadable);
        // A reader fills the response member by member, so a late failure could leave earlier ones
        // set. These two lines demand that a failed read gives back nothing but its error.
        QVERIFY(!r.data.has_value() && !r.capacity.has_value());
        QVERIFY(!r.message && !r.token && !r.name && !r.client);
    }

    void namedRefusalWithBadMessageCarriesNothing() {
        // The name and the side are valid and stand before the bad message, which tempts a reader
        // to keep them. The number 7 makes the whole refusal unreadable, so they have to be
        // dropped too.
        env->server->reply(400, R"({"name":"Ama","client":"destinataire","message":7})");
        const ApiResponse r = wait(calls()["storeColis"]());
        QCOMPARE(r.error.value_or("success"), kConn);
        QVERIFY(!r.name && !r.client);
    }

    // Equal nested records are shared; a later one whose texts are shorter and end the
    // reply is a different record, and comparing must stay within its own texts.
    void nestedSharing_data() {
        // The rows pair two names for records that share the id 1, so nothing but the name can
        // tell the records apart.
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<QByteArray>("second");
        // At 600 bytes, comparing as many bytes as the earlier name has would run well past the
        // end of a reply whose last name is empty.
        const QByteArray longName(600, 'L');
        QTest::newRow("shorter later") << longName << QByteArray();
        QTest::newRow("longer later") << QByteArray() << longName;
        // Both names are six bytes long, so comparing lengths is not enough to keep them apart.
        QTest::newRow("same length") << QByteArray("Adjame") << QByteArray("Bouake");
        QTest::newRow("equal") << longName << longName;
    }
    void nestedSharing() {
        QFETCH(QByteArray, first);
        QFETCH(QByteArray, second);
        // The second name is the last text of the body, with only closing brackets after it.
        env->server->reply(200, R"({"colis":[{"id":1,"agence_depart":{"id":1,"name":")" + first +
                                    R"("}},{"id":2,"agence_depart":{"id":1,"name":")" + second +
                                    R"("}}]})");
        ApiResponse r = wait(getColis());
        const auto *colis = r.dataAs<QList<Colis>>();
        QVERIFY(colis);
        // These refer to records owned by the response, so r must not be assigned again before the
        // comparisons below are done.
        const Agence &a = *colis->at(0).agenceDepart, &b = *colis->at(1).agenceDepart;
        QCOMPARE(a.name->toUtf8(), first);
        QCOMPARE(b.name->toUtf8(), second);
        // Compares addresses, not contents: equal names must give one shared record and different
        // names two separate ones.
        QCOMPARE(&a == &b, first == second);

        // The same pair again for the company nested in an agency, another record type. Only the
        // names are checked here, not whether the record is shared.
        env->server->reply(200, R"({"agences":[{"id":1,"societe":{"id":1,"name":")" + first +
                                    R"("}},{"id":2,"societe":{"id":1,"name":")" + second +
                                    R"("}}]})");
        r = wait(getAgences());
        const auto *agences = r.dataAs<QList<Agence>>();
        QVERIFY(agences);
        QCOMPARE(agences->at(0).societe->name->toUtf8(), first);
        QCOMPARE(agences->at(1).societe->name->toUtf8(), second);
    }

    // A long reply is read on another thread; a short one where the call is.
    void longRepliesReadElsewhere() {
        // A record is about 70 bytes, so the bodies are roughly 700 bytes and 1.4 MB, far on
        // either side of the size at which reading moves to another thread. The exact limit is not
        // pinned.
        for (const int records : {10, 20'000}) {
            // The body starts with one record, so the loop counts from 1 and adds the rest, each
            // with its comma.
            QByteArray body = R"({"colis":[)" + kColisJson;
            for (int i = 1; i < records; ++i) body += ',' + kColisJson;
            env->server->reply(200, body + "]}");
            QThread *readOn = nullptr;
            // The call is put together by hand instead of using getColis, because its success
            // handler has to note the thread it runs on.
            api::Call c;
            c.request = {"GET", "/api/colis/agence", {}, std::nullopt};
            // The handler may run on another thread and writes to a local through a reference.
            // This holds because wait() returns only after the call is done, and readOn is read
            // after that.
            c.onSuccess = [&](ApiResponse &r, json::Object o) {
                readOn = QThread::currentThread();
                r.data = json::replyList<Colis>(o, "colis");
            };
            const ApiResponse r = wait(api::run(std::move(c)));
            QCOMPARE(r.dataAs<QList<Colis>>()->size(), records);
            // One comparison covers both rounds: the same thread is expected for 10 records and a
            // different one for 20,000.
            QCOMPARE(readOn == QThread::currentThread(), records == 10);
        }
    }

    // Lists travel gzipped from a server that offers it: asked for, and read as if plain.
    void gzippedReplies() {
        const QByteArray plain = R"({"colis":[)" + kColisJson + ',' + kColisJson + "]}";
        // The plain round shows that offering gzip does not oblige the server to use it: the
        // request asks for it both times, and the reader must go by the header of the reply.
        for (const bool gzipped : {false, true}) {
            ScriptedServer::Reply rep;
            rep.body = gzipped ? gzip(plain) : plain;
            if (gzipped) rep.headers = {{"Content-Encoding", "gzip"}};
            env->server->setHandler([rep](const ScriptedServer::Request &) { return rep; });
            const ApiResponse r = wait(getColis());
            QVERIFY2(r.ok(), qPrintable(r.error.value_or(QString())));
            QCOMPARE(r.dataAs<QList<Colis>>()->size(), 2);
            QVERIFY(env->server->last().header("accept-encoding").contains("gzip"));
        }
    }

    // A list read with a validator is asked for with it next time; a 304 gives the same
    // records without a body, for the session that read them only.
    void unchangedListsAreNotSentAgain() {
        const QByteArray list = R"({"colis":[)" + kColisJson + ',' + kColisJson + "]}";
        // Plays a server whose list does not change: a request that brings the validator back gets
        // a 304 without a body, any other gets the full list with the validator.
        env->server->setHandler([list](const ScriptedServer::Request &r) {
            ScriptedServer::Reply rep;
            if (r.header("if-none-match") == R"(W/"v1")") {
                rep.status = 304;
                rep.headers = {{"ETag", R"(W/"v1")"}};
                return rep;
            }
            rep.body = list;
            rep.headers = {{"ETag", R"(W/"v1")"}};
            return rep;
        });
        // Returns the number of records, -1 when the call failed or gave no list, and -2 when the
        // request did or did not carry a validator against expectation. A failing comparison thus
        // tells which of these went wrong.
        const auto fetch = [this](bool expectAsked) {
            const ApiResponse r = wait(getColis());
            if (!r.ok() || !r.dataAs<QList<Colis>>()) return -1;
            const bool asked = !env->server->last().header("if-none-match").isEmpty();
            return asked == expectAsked ? int(r.dataAs<QList<Colis>>()->size()) : -2;
        };
        QCOMPARE(fetch(false), 2);
        QCOMPARE(fetch(true), 2); // 304: the records read before
        QCOMPARE(fetch(true), 2);
        env->storeSession(QStringLiteral("tok-2")); // another clerk on this machine
        // The new token makes the client ask without a validator, so records read under the former
        // session are not reused. The next call shows that the list is then kept for the new
        // session.
        QCOMPARE(fetch(false), 2);
        QCOMPARE(fetch(true), 2);
        // Signing out drops what was kept even though the same token is stored again afterwards;
        // comparing tokens alone would not bring this about.
        QVERIFY(logout());
        env->storeSession(QStringLiteral("tok-2"));
        QCOMPARE(fetch(false), 2);
        // A server that stops sending validators is asked plainly again.
        env->server->reply(200, list);
        // The validator from before is still sent once. The answer is a full list without a new
        // one, so the call after it has none to send.
        QCOMPARE(fetch(true), 2);
        QCOMPARE(fetch(false), 2);
    }

    void charsets_data() {
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("name");
        // The same text in two encodings: é is the bytes C3 A9 in UTF-8 and the single byte E9 in
        // Latin-1, so reading with the wrong charset changes the name or fails.
        const QByteArray utf8 = QStringLiteral("{\"clients\":[{\"name\":\"Aké Ébrié\"}]}").toUtf8();
        const QByteArray latin1 = QStringLiteral("{\"clients\":[{\"name\":\"Aké Ébrié\"}]}").toLatin1();
        QTest::newRow("json without charset is utf-8") << QByteArray("application/json") << utf8 << "Aké Ébrié";
        QTest::newRow("json with utf-8") << QByteArray("application/json; charset=utf-8") << utf8 << "Aké Ébrié";
        QTest::newRow("json with latin-1") << QByteArray("application/json; charset=ISO-8859-1") << latin1
                                           << "Aké Ébrié";
        // The expected name is made by reading the UTF-8 bytes as Latin-1, so é turns into two
        // characters. Only a JSON content type implies UTF-8; other text without a charset is
        // taken as Latin-1.
        QTest::newRow("text without charset is latin-1")
            << QByteArray("text/plain") << utf8 << QString::fromLatin1(QStringLiteral("Aké Ébrié").toUtf8());
        // Here the header names the charset, in quotes and capitals, and it overrides the Latin-1
        // default of the row above.
        QTest::newRow("quoted charset") << QByteArray("text/plain; charset=\"UTF-8\"") << utf8 << "Aké Ébrié";
    }
    void charsets() {
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(QString, name);
        env->server->reply(200, body, contentType);
        const ApiResponse r = wait(getClients());
        // Checked before the list is dereferenced, so that a refused reply is reported with its
        // error text.
        QVERIFY2(r.ok(), qPrintable(r.error.value_or("")));
        QCOMPARE(*r.dataAs<QList<Clients>>()->at(0).name, name);
    }

    // Three ways of getting no answer are tried in turn. The last one destroys the server, so
    // steps that need it have to come before.
    void transportFailures() {
        // Connection closed without an answer.
        env->server->setHandler([](const ScriptedServer::Request &) {
            ScriptedServer::Reply r;
            r.closeAbruptly = true;
            return r;
        });
        ApiResponse r = wait(getColis());
        QCOMPARE(*r.error, kConn);
        QCOMPARE(r.failure, F::Transport);

        // Nothing moves on the connection: the transfer time-out ends it.
        env->server->setHandler([](const ScriptedServer::Request &) {
            ScriptedServer::Reply r;
            r.stall = true;
            return r;
        });
        // Shortened so that the stalled reply ends after 300 ms. It is set back afterwards because
        // the setting is the client's, not the request's, and later calls would keep it.
        api::setTransferTimeout(300);
        r = wait(storeTicketVoyageur(1, 2, 3, "d", 1, 2, 1, "n", "t", "01"));
        QCOMPARE(*r.error, messages::writeTimedOut); // a save: it may have been stored
        QCOMPARE(r.failure, F::Transport);
        api::setTransferTimeout(60'000);

        // Nobody listening.
        const QString url = env->server->baseUrl();
        // The address is copied before the server goes and then set again, so the calls below go
        // to a port on which nothing listens any more.
        env->server.reset();
        api::setBaseUrl(url);
        r = wait(login("a", "b"));
        QCOMPARE(*r.error, kConn);
        QCOMPARE(r.failure, F::Transport);
        // A logo has no error text to give: a failed connection comes back as no bytes.
        QVERIFY(!QCoro::waitFor(fetchLogo(QStringLiteral("/logo.png"))));
    }

    // Every write carries a key of the accepted form; reads and the session calls none.
    // Without a form's key each call is a save of its own.
    void writesCarryAKey_data() {
        QTest::addColumn<QString>("call");
        QTest::addColumn<bool>("keyed");
        // The calls expected to carry a key. A new write added to calls() has to be listed here as
        // well, or its row will demand that the key is absent.
        const QStringList writes{"changePassword",
                                 "storeColis",
                                 "updateColis",
                                 "updateClient",
                                 "addSentColis",
                                 "storeTicketVoyageur",
                                 "storeRescheduleTicketVoyageur"};
        // The rows are made from calls() itself, so a new entry is tested without a row being
        // written for it.
        for (const QString &name : calls().keys())
            QTest::newRow(qPrintable(name)) << name << writes.contains(name);
    }
    void writesCarryAKey() {
        QFETCH(QString, call);
        QFETCH(bool, keyed);
        // Called twice with the same arguments and no form key, so the two keys can be compared:
        // equal content alone must not lead to an equal key.
        wait(calls()[call]());
        wait(calls()[call]());
        QCOMPARE(env->server->requests().size(), 2);
        const QByteArray first = env->server->requests().at(0).header("Idempotency-Key");
        const QByteArray second = env->server->requests().at(1).header("Idempotency-Key");
        QCOMPARE(env->server->requests().at(0).hasHeader("Idempotency-Key"), keyed);
        // For reads and session calls the check ends with the absence of the header.
        if (!keyed) return;
        // 32 lower-case hexadecimal digits, which is 128 bits without dashes. Static, so that the
        // pattern is built once for the rows that need it.
        static const QRegularExpression form(QStringLiteral("^[0-9a-f]{32}$"));
        QVERIFY2(form.match(QString::fromLatin1(first)).hasMatch(), first.constData());
        QVERIFY(first != second);
    }

    // A form's key: kept while a save of the same content did not succeed, renewed when
    // the content changes or after a success.
    void keyFollowsTheForm_data() {
        // The first column is what becomes of the first press: "stall", "lost" or a status number.
        // The others say whether the second press differs and whether it should carry the same
        // key.
        QTest::addColumn<QString>("firstOutcome");
        QTest::addColumn<bool>("changed");
        QTest::addColumn<bool>("sameKey");
        QTest::newRow("timed out, pressed again") << "stall" << false << true;
        QTest::newRow("server error, pressed again") << "500" << false << true;
        QTest::newRow("busy, pressed again") << "503" << false << true;
        QTest::newRow("reply lost twice, pressed again") << "lost" << false << true;
        QTest::newRow("refused, then corrected") << "400" << true << false;
        QTest::newRow("timed out, then changed") << "stall" << true << false;
        // The content is the same, but the first save went through, so pressing again is a new
        // parcel. With the old key the server could take it for a repeat of the first.
        QTest::newRow("stored, same content again") << "200" << false << false;
    }
    void keyFollowsTheForm() {
        QFETCH(QString, firstOutcome);
        QFETCH(bool, changed);
        QFETCH(bool, sameKey);
        const QByteArray stored = "{\"message\":\"ok\",\"colis\":" + kColisJson + "}";
        // The handler answers the first press only, including a repeat sent by the client itself;
        // a plain success is scripted in its place before the second press.
        env->server->setHandler([&](const ScriptedServer::Request &) {
            ScriptedServer::Reply r;
            if (firstOutcome == "stall")
                r.stall = true;
            else if (firstOutcome == "lost")
                r.dropMidReply = true;
            else
                r.status = firstOutcome.toInt();
            r.body = r.status == 200 ? stored : R"({"message":"Refusé"})";
            return r;
        });
        api::setTransferTimeout(300);
        // Lives across both presses, as it would in an open form. Both calls get this same object,
        // which is how the second one knows about the first.
        api::WriteKey form;
        const ApiResponse first = wait(
            storeColis("Kofi", "0701", "Ama", "0502", 5, "Carton", 0, 2500, "Habits", 3, form));
        api::setTransferTimeout(60'000);
        QCOMPARE(first.ok(), firstOutcome == "200");
        // For a lost reply this is the key of the second sending. The rows where the key is kept
        // then compare it with the next press.
        const QByteArray firstKey = env->server->last().header("Idempotency-Key");
        env->server->reply(200, stored);
        // Only the price differs, 3000 against 2500, so a change in a single field must be enough
        // to renew the key.
        const ApiResponse second = wait(storeColis("Kofi", "0701", "Ama", "0502", 5, "Carton", 0,
                                                   changed ? 3000 : 2500, "Habits", 3, form));
        QVERIFY(second.ok());
        QCOMPARE(env->server->last().header("Idempotency-Key") == firstKey, sameKey);
        // Each press sends at most twice (once more only for a lost reply).
        QCOMPARE(env->server->requests().size(), firstOutcome == "lost" ? 3 : 2);
    }

    // A reply lost on the way (the connection cut while it came in) is sent once more
    // by the helper (a GET, or a write with its same key); a call that is neither is not.
    // A connection closed before any reply is also sent again by Qt's own HTTP layer.
    void lostReplySentOnceMore_data() {
        // Besides the way the connection breaks, a row gives how many replies are lost, how many
        // requests are expected in all and the final error.
        QTest::addColumn<QString>("call");
        QTest::addColumn<bool>("cut"); // false: closed before any reply
        QTest::addColumn<int>("lost");
        QTest::addColumn<int>("requests");
        QTest::addColumn<QString>("error"); // empty: success
        QTest::newRow("write, one reply lost") << "storeColis" << true << 1 << 2 << QString();
        QTest::newRow("write, both lost") << "storeTicketVoyageur" << true << 2 << 2 << kConn;
        // Two requests are expected whichever layer repeats the call, so this row does not tell
        // the helper's repeat from Qt's.
        QTest::newRow("write, closed before replying")
            << "storeColis" << false << 1 << 2 << QString();
        QTest::newRow("read, one reply lost") << "getColis" << true << 1 << 2 << QString();
        // The suffix is not part of a call's name: the test strips it and serves the compressed
        // body, so the cut falls inside a gzip stream.
        QTest::newRow("read, one gzipped reply lost") << "getColis gzip" << true << 1 << 2 << QString();
        QTest::newRow("read, both lost") << "getBus" << true << 2 << 2 << kConn;
        // Signing in is a POST without a key, so a repeat could not be recognised as one; the
        // first loss is final.
        QTest::newRow("sign-in is not sent again") << "login" << true << 1 << 1 << kConn;
    }
    void lostReplySentOnceMore() {
        QFETCH(QString, call);
        QFETCH(bool, cut);
        QFETCH(int, lost);
        QFETCH(int, requests);
        QFETCH(QString, error);
        const QMap<QString, QByteArray> replies{
            {"storeColis", "{\"message\":\"ok\",\"colis\":" + kColisJson + "}"},
            {"getColis", "{\"colis\":[" + kColisJson + "]}"},
            {"getColis gzip", gzip("{\"colis\":[" + kColisJson + "]}")},
        };
        const bool gzipped = call.endsWith(QLatin1String(" gzip"));
        // Removes the five characters of " gzip" so that the rest can be looked up in calls().
        if (gzipped) call.chop(5);
        int seen = 0;
        env->server->setHandler([&](const ScriptedServer::Request &) {
            ScriptedServer::Reply r;
            // Counts requests from 0. With lost = 1 the first request gives 0 < 1 and loses its
            // reply; the second gives 1 < 1 and is answered.
            const bool lose = seen++ < lost;
            r.dropMidReply = lose && cut;
            r.closeAbruptly = lose && !cut;
            // The suffix is put back to find the compressed body. Calls without an entry get a
            // bare message, enough for rows in which no reply arrives whole.
            r.body = replies.value(gzipped ? call + QStringLiteral(" gzip") : call, R"({"message":"ok"})");
            if (gzipped) r.headers = {{"Content-Encoding", "gzip"}};
            return r;
        });
        const ApiResponse r = wait(calls()[call]());
        QCOMPARE(r.error.value_or(QString()), error);
        const auto &sent = env->server->requests();
        QCOMPARE(sent.size(), requests);
        // The repeat must be the same request, body and key alike, or the server could store a
        // save twice. Where only one request was sent, it is compared with itself.
        QCOMPARE(sent.last().body, sent.first().body);
        QCOMPARE(sent.last().header("Idempotency-Key"), sent.first().header("Idempotency-Key"));
    }

    void retryAfterWait_data() {
        // The header's value and the wait expected from it, in milliseconds. A value that cannot
        // be used counts like an absent one and gives 1000; a usable one is kept within 0 to
        // 10000.
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<int>("ms");
        QTest::newRow("absent") << QByteArray() << 1000;
        QTest::newRow("seconds") << QByteArray("3") << 3000;
        QTest::newRow("zero") << QByteArray(" 0 ") << 0;
        QTest::newRow("beyond the cap") << QByteArray("3600") << 10000;
        // A negative number counts as malformed and gives the default of one second, whereas a
        // date already past is a valid answer meaning no wait.
        QTest::newRow("negative") << QByteArray("-5") << 1000;
        QTest::newRow("not a number") << QByteArray("soon") << 1000;
        // Four seconds after the fixed moment used by the test, hence 4000.
        QTest::newRow("date") << QByteArray("Mon, 02 Mar 2026 10:00:04 GMT") << 4000;
        QTest::newRow("date past") << QByteArray("Mon, 02 Mar 2026 09:00:00 GMT") << 0;
        QTest::newRow("date far") << QByteArray("Tue, 03 Mar 2026 10:00:00 GMT") << 10000;
    }
    void retryAfterWait() {
        QFETCH(QByteArray, header);
        QFETCH(int, ms);
        // The present is passed in, not read from the clock, so the rows with dates give the same
        // result on any day.
        const QDateTime now = QDateTime(QDate(2026, 3, 2), QTime(10, 0), QTimeZone::utc());
        QCOMPARE(api::retryAfterMs(header, now), ms);
    }

    // A GET answered 503 is sent once more after the wait asked for; a write is not (the
    // clerk presses again, with the same key).
    void busyServer_data() {
        // How many times the server answers 503 before it serves, how many requests are expected
        // and whether the call succeeds in the end.
        QTest::addColumn<QString>("call");
        QTest::addColumn<int>("busy");
        QTest::addColumn<int>("requests");
        QTest::addColumn<bool>("ok");
        QTest::newRow("read, busy once") << "getColis" << 1 << 2 << true;
        // The second 503 is final: two requests are the limit even though a third would have been
        // served.
        QTest::newRow("read, busy twice") << "getTicketsVoyageur" << 2 << 2 << false;
        QTest::newRow("write") << "addSentColis" << 1 << 1 << false;
    }
    void busyServer() {
        QFETCH(QString, call);
        QFETCH(int, busy);
        QFETCH(int, requests);
        QFETCH(bool, ok);
        int seen = 0;
        env->server->setHandler([&](const ScriptedServer::Request &) {
            ScriptedServer::Reply r;
            if (seen++ < busy) {
                r.status = 503;
                r.body = R"({"message":"Service indisponible"})";
                r.headers = {{"Retry-After", "1"}};
            } else {
                // One body with both lists and a message serves every row, as a reader takes the
                // member it needs.
                r.body = R"({"colis":[],"tickets":[],"message":"ok"})";
            }
            return r;
        });
        const ApiResponse r = wait(calls()[call]());
        QCOMPARE(r.ok(), ok);
        // After the repeats the clerk sees the generic text, not the "Service indisponible" the
        // server sent.
        if (!ok) QCOMPARE(*r.error, kGen);
        const auto &sent = env->server->requests();
        QCOMPARE(sent.size(), requests);
        // "Retry-After: 1" is honoured (a lower bound only: never a timed upper one).
        if (requests == 2) QVERIFY(sent.at(1).receivedMs - sent.at(0).receivedMs >= 900);
    }

    // Nothing moves on the connection: a save may have gone through and the clerk is told
    // so, and that pressing again is safe; it is not sent again by itself. A read that
    // times out is a plain connection failure.
    void timeOuts_data() {
        // The stalled replies are the same in each row; only the text differs, by whether the call
        // may have changed something on the server.
        QTest::addColumn<QString>("call");
        QTest::addColumn<QString>("error");
        QTest::newRow("parcel") << "storeColis" << messages::writeTimedOut;
        QTest::newRow("dispatch") << "addSentColis" << messages::writeTimedOut;
        QTest::newRow("password") << "changePassword" << messages::writeTimedOut;
        QTest::newRow("list") << "getColis" << kConn;
        QTest::newRow("sign-in") << "login" << kConn;
    }
    void timeOuts() {
        QFETCH(QString, call);
        QFETCH(QString, error);
        env->server->setHandler([](const ScriptedServer::Request &) {
            ScriptedServer::Reply r;
            r.stall = true;
            return r;
        });
        api::setTransferTimeout(300);
        const ApiResponse r = wait(calls()[call]());
        api::setTransferTimeout(60'000);
        QCOMPARE(r.error.value_or(QString()), error);
        QCOMPARE(r.failure, F::Transport);
        // Distinguishes a time-out from a lost reply: waiting again would double the clerk's wait,
        // so even the read is sent once only.
        QCOMPARE(env->server->requests().size(), 1);
    }

    void logoFetch() {
        // The length is given so that exactly these six bytes are served, the start of a PNG file.
        // That is enough because the fetch returns bytes and does not decode an image.
        env->server->reply(200, QByteArray("\x89PNG\r\n", 6), "image/png");
        auto bytes = QCoro::waitFor(fetchLogo(QStringLiteral("/storage/logo.png")));
        QCOMPARE(bytes.value_or(QByteArray()), QByteArray("\x89PNG\r\n", 6));
        QCOMPARE(env->server->last().path, QByteArray("/storage/logo.png"));
        // A session is stored, yet its token must not go out with a picture request.
        QVERIFY(!env->server->last().hasHeader("authorization"));

        // A 404 has a body too; its text must not be returned as if it were the picture.
        env->server->reply(404, "missing", "text/plain");
        QVERIFY(!QCoro::waitFor(fetchLogo(QStringLiteral("/storage/logo.png"))));
        // Empties the record of requests, so that the last check counts only the two calls with an
        // absent or empty path.
        env->server->clear();
        QVERIFY(!QCoro::waitFor(fetchLogo(std::nullopt)));
        QVERIFY(!QCoro::waitFor(fetchLogo(QString())));
        QVERIFY(env->server->requests().isEmpty()); // no request for an absent path
    }

    void rescheduleBodyStaysOutOfDefaultLog() {
        // Checks the default setting of the log category first: with debug output enabled the body
        // could be written to the log on purpose.
        QVERIFY(!lcReschedule().isDebugEnabled());
        env->server->reply(200, "{\"message\":\"ok\",\"ticket\":" + kTicketJson + "}");
        // Turns a warning that contains this text into a test failure. It matches the request's
        // "new_seat_number" as well as the reply's "seat_number", and must be installed before the
        // call it watches.
        QTest::failOnWarning(QRegularExpression("seat_number"));
        // The success check makes sure that the whole path has run, from building the request to
        // reading the ticket.
        QVERIFY(wait(calls()["storeRescheduleTicketVoyageur"]()).ok());
    }
};

// Creates a core application without a window system: the event loop that the network code and
// wait() need is there, and the test runs on a machine without a display.
QTEST_GUILESS_MAIN(TestApi)
#include "tst_api.moc"
