// A clerk's whole day through the application's own endpoint functions and record
// readers, against a live ovra-server holding the demo company.
#include "models/agence.h"
#include "models/bus.h"
#include "models/client.h"
#include "models/colis.h"
#include "models/route.h"
#include "models/ticket.h"
#include "models/trip.h"
#include "models/user.h"
#include "platform/preferences.h"
#include "services/agence_service.h"
#include "services/api_client.h"
#include "services/auth_service.h"
#include "services/base_service.h"
#include "services/bus_service.h"
#include "services/client_service.h"
#include "services/colis_depart_partiel_service.h"
#include "services/colis_service.h"
#include "services/user_service.h"
#include "services/voyage/route_service.h"
#include "services/voyage/ticket_action_service.h"
#include "services/voyage/ticket_service.h"
#include "services/voyage/trip_seat_service.h"
#include "services/voyage/trip_service.h"

#include <QCoroTask>
#include <QDate>
#include <QTemporaryDir>
#include <QtTest>

#include "clock.hpp"
#include "demo_seed.hpp"
#include "http_server.hpp"
#include "store.hpp"
#include "test_server.hpp"
#include "tills.hpp"

using namespace ovra::server;

namespace {
// Runs an event loop until the coroutine has finished, so the network replies it awaits can arrive
// while the test reads as plain sequential code. The task is moved in because it cannot be copied.
ApiResponse wait(QCoro::Task<ApiResponse> t) {
    return QCoro::waitFor(std::move(t));
}

// Written with the server's own date helper, so the text can be sent as a travel date and compared
// as it stands with the departure date read back from a ticket.
QString today() {
    return QString::fromStdString(frenchDate(dayOf(systemClock()())));
}
// 86400 is one day in seconds, added to the clock before the day is taken from it.
QString tomorrow() {
    return QString::fromStdString(frenchDate(dayOf(systemClock()() + 86400)));
}
} // namespace

// Qt Test calls init before the test slot and cleanup after it. The members are declared so that
// the server, which works on the store, is destroyed before the store, and the store before the
// folder that holds its database file.
class TestServerStory : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<Store> store;
    std::unique_ptr<ovra::testsupport::TestServer> server;

private slots:
    // The order matters: the folder must exist before the preferences and the database point into
    // it, the demo is seeded before the server starts, and the base URL is known only once the
    // server has its port.
    void init() {
        dir = std::make_unique<QTemporaryDir>();
        preferences::setDirectory(dir->path() + "/prefs");
        StoreOptions options;
        options.passwordCost = PasswordCost::Minimal;
        store = std::make_unique<Store>((dir->path() + "/ovra.db").toStdString(), options);
        seedDemo(*store);
        server = std::make_unique<ovra::testsupport::TestServer>(*store);
        // When this fails, Qt Test does not run the slot, and the message carries the reason with
        // the server's log.
        QVERIFY2(server->started(), server->failure().c_str());
        api::setBaseUrl(QString::fromStdString(server->baseUrl()));
    }

    // The server goes first because its thread still uses the store. Resetting it stops and joins
    // that thread, after which the store can close.
    void cleanup() {
        server.reset();
        store.reset();
        api::setBaseUrl({});
    }

    void wholeDay() {
        // Sign in; the session store keeps the token and the company.
        ApiResponse r = wait(login("agent.tous", "demo1234"));
        // A failed check returns from the slot, so the reply is unpacked below only after ok() has
        // held.
        QVERIFY2(r.ok(), qPrintable(r.error.value_or("")));
        const User user = *r.dataAs<User>();
        QCOMPARE(*user.role, QStringLiteral("agent"));
        QCOMPARE(*user.agence->citie->name, QStringLiteral("Abidjan"));
        QVERIFY(user.agence->societe->logo.has_value());
        // The calls that follow take the token and the company from this saved session, so it must
        // be written before them.
        QVERIFY(saveSignIn(*r.token, user));
        // The demo leaves every till closed: the clerk opens his before taking money.
        QCOMPARE(store->write([&](Db &db) {
                          // This goes directly to the store and not over HTTP. The function given
                          // to write must hand back a Reply, whose status is what the comparison
                          // looks at.
                          openTillFor(db, *user.id, 0, store->now());
                          return Reply{201, "{}"};
                      }).status,
                 201);

        r = wait(getUserDetails());
        QVERIFY(r.ok());
        // The user read by token must equal the one the sign-in returned, so both replies have to
        // carry the same record.
        QCOMPARE(*r.dataAs<User>(), user);

        r = wait(getAgences());
        QVERIFY(r.ok());
        const auto agences = *r.dataAs<QList<Agence>>();
        QVERIFY(agences.size() >= 4);
        // Ends as the last agency in the list that is not the clerk's own. The size check above
        // makes sure there are others to choose from.
        qint64 destination = 0;
        for (const auto &a : agences)
            if (*a.id != *user.agence->id) destination = *a.id;

        r = wait(getClients());
        QVERIFY(r.ok());
        QVERIFY(!r.dataAs<QList<Clients>>()->isEmpty());

        // Register a parcel; a known telephone under another name is a conflict.
        r = wait(storeColis("Kouassi Yao", "0707112233", "Nouveau Client", "0708999999",
                            destination, "Carton", 25000, 2500, "Pagnes", 4));
        QVERIFY2(r.ok(), qPrintable(r.error.value_or("")));
        const Colis colis = *r.dataAs<Colis>();
        QCOMPARE(*colis.statut, QStringLiteral("record"));
        // Amounts go out as numbers and come back as text with one decimal: 25000 returns as
        // "25000.0".
        QCOMPARE(colis.valeur, QStringLiteral("25000.0"));
        QCOMPARE(colis.tarif, QStringLiteral("2500.0"));
        QCOMPARE(*colis.agenceDestination->id, destination);
        QVERIFY(colis.agenceDepart->societe.has_value());

        // The sender's telephone is already held by Kouassi Yao. The refusal has to say which
        // party clashes, here the sender, and the name on record.
        r = wait(storeColis("Autre Personne", "0707112233", "Nouveau Client", "0708999999",
                            destination, "Sac", 0, 1000, "Riz", 1));
        QVERIFY(!r.ok());
        QCOMPARE(*r.client, QStringLiteral("expediteur"));
        QCOMPARE(*r.name, QStringLiteral("Kouassi Yao"));

        // The count stays at 4 while nature, value and price change, and the dispatches below rely
        // on those four pieces.
        r = wait(updateColis(*colis.id, destination, "Carton renforcé", 4, 30000, 3000));
        QVERIFY2(r.ok(), qPrintable(r.error.value_or("")));
        QCOMPARE(*r.dataAs<Colis>()->nature, QStringLiteral("Carton renforcé"));

        r = wait(updateClient(*colis.destinataire->id, "Nouveau Client", "0708999998"));
        QVERIFY2(r.ok(), qPrintable(r.error.value_or("")));

        // Dispatch part of it on today's first departure.
        r = wait(getRoutes());
        QVERIFY(r.ok());
        const RouteVoyage route = r.dataAs<QList<RouteVoyage>>()->first();
        QVERIFY(!route.arrets.isEmpty());
        QVERIFY(!route.horaires.isEmpty());
        r = wait(getBus());
        QVERIFY(r.ok());
        const Bus bus = r.dataAs<QList<Bus>>()->first();
        // Route, bus, schedule and date together pick the departure. The same ones serve the
        // parcel, the seat list and the ticket.
        const qint64 schedule = *route.horaires.first().id;

        // Three of the four pieces leave. The identical call after it asks for three again when
        // one remains, and its refusal must leave no second dispatch behind, as the size of
        // envoies shows further down.
        r = wait(addSentColis(*colis.id, *route.id, *bus.id, schedule, 3, today()));
        QVERIFY2(r.ok(), qPrintable(r.error.value_or("")));
        r = wait(addSentColis(*colis.id, *route.id, *bus.id, schedule, 3, today()));
        QVERIFY(!r.ok()); // one piece left
        r = wait(getColis());
        QVERIFY(r.ok());
        // Without this flag a list that lacks the parcel would pass, since the loop would compare
        // nothing.
        bool found = false;
        for (const auto &c : *r.dataAs<QList<Colis>>()) {
            if (c.id != colis.id) continue;
            found = true;
            QCOMPARE(*c.statut, QStringLiteral("partially_sent"));
            QCOMPARE(c.envoies.size(), 1);
            QCOMPARE(*c.envoies.first().quantiteEnvoyee, 3);
        }
        QVERIFY(found);

        // Sell a seat, refuse it twice, then move the ticket to tomorrow.
        r = wait(getTripSeats(*route.id, *bus.id, schedule, today()));
        QVERIFY2(r.ok(), qPrintable(r.error.value_or("")));
        const QStringList free = availableSeatLabels(r);
        // The bus holds its capacity as text. A reply without a capacity becomes "-1" and fails
        // the comparison, where reading an empty optional would be undefined.
        QCOMPARE(QString::number(seatCapacity(r).value_or(-1)), bus.capacity);
        QVERIFY(!free.isEmpty());
        const qint64 from = *route.arrets.first().id;
        const qint64 to = *route.destination->id;
        r = wait(storeTicketVoyageur(*route.id, *bus.id, schedule, today(), from, to, 7000,
                                     "Yao Koffi", "0709000001", free.first()));
        QVERIFY2(r.ok(), qPrintable(r.error.value_or("")));
        const TicketVoyage ticket = *r.dataAs<TicketVoyage>();
        QCOMPARE(ticket.price, QStringLiteral("7000.0"));
        QCOMPARE(*ticket.toStop->ville->id, to);
        QCOMPARE(*ticket.trip->departureDate, today());

        // Same seat on the same departure for another passenger, so the sale must be refused.
        r = wait(storeTicketVoyageur(*route.id, *bus.id, schedule, today(), from, to, 7000, "Autre",
                                     "0709000002", free.first()));
        QVERIFY(!r.ok());
        // The error must be neither of the two general messages. Otherwise a lost connection would
        // pass for a refused seat.
        QVERIFY(*r.error != messages::genericFailure && *r.error != messages::connectionFailure);

        // Moving a ticket yields a new one that points back to the old by previousTicketId. The
        // seat label is the one sold today, now taken on tomorrow's departure.
        r = wait(storeRescheduleTicketVoyageur(*ticket.id, *route.id, *bus.id, schedule, tomorrow(),
                                               free.first()));
        QVERIFY2(r.ok(), qPrintable(r.error.value_or("")));
        QCOMPARE(*r.dataAs<TicketVoyage>()->previousTicketId, *ticket.id);

        r = wait(getTicketsVoyageur());
        QVERIFY(r.ok());
        // Stays false if the sold ticket is absent from the list, so its absence fails the test as
        // well as a wrong status.
        bool reported = false;
        for (const auto &t : *r.dataAs<QList<TicketVoyage>>())
            if (t == ticket)
                reported = *t.statut == QStringLiteral("reported") && t.ticketActions.size() == 1;
        QVERIFY(reported);
        r = wait(getTrips());
        QVERIFY(r.ok());
        QVERIFY(!r.dataAs<QList<Trip>>()->isEmpty());

        // Change the password, then sign out: the session in use survives the change.
        r = wait(changePassword("demo1234", "nouveau123", "nouveau123"));
        QVERIFY2(r.ok(), qPrintable(r.error.value_or("")));
        r = wait(logoutUser());
        QVERIFY2(r.ok(), qPrintable(r.error.value_or("")));
        r = wait(getUserDetails());
        // The call that succeeded after sign-in now gives the authorization message, because
        // signing out ended the session.
        QCOMPARE(*r.error, messages::authorization);
    }
};

// Runs the test with a QCoreApplication, which gives wait() its event loop without needing a
// display. The moc file is included below because the Q_OBJECT class is defined in this source
// file.
QTEST_GUILESS_MAIN(TestServerStory)
#include "tst_server_story.moc"
