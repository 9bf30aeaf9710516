// The ticket counter's screens against a scripted backend: what must not go out, seat
// replies the real server never gives, an expired session, a stalled sale, and the
// ticket list's days, statuses and reschedule sheet.
#include "tickets_fixture.h"
#include "ui_support.h"

#include "platform/pdf/dialog_hooks.h"
#include "platform/settings.h"
#include "platform/widgets/record_table.h"
#include "platform/pdf/pdf_preview.h"
#include "platform/widgets/bottom_sheet.h"
#include "platform/widgets/choice_chip.h"
#include "platform/widgets/fields.h"
#include "platform/widgets/form.h"
#include "platform/widgets/message_bar.h"
#include "platform/widgets/modal_hooks.h"
#include "platform/widgets/record_list.h"
#include "platform/widgets/refresh_banner.h"
#include "platform/widgets/screen_stack.h"
#include "providers/clients_provider.h"
#include "providers/ticket_provider.h"
#include "providers/trip_provider.h"
#include "providers/user_provider.h"
#include "screens/colis/home-colis/client_selector_sheet.h"
#include "screens/compte/compte.h"
#include "screens/login.h"
#include "screens/master_app.h"
#include "screens/voyage/details_tickets.h"
#include "screens/voyage/enregistrement_ticket.h"
#include "screens/voyage/liste_tickets.h"
#include "screens/voyage/ticket_form_parts.h"
#include "screens/voyage/ticket_rows.h"
#include "screens/voyage/tickets_pdf_preview.h"
#include "services/api_client.h"
#include "services/base_service.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPdfDocument>
#include <QPrinter>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace uitest;
using Input = EnregistrementTicketScreen::Input;
using Reply = ScriptedServer::Reply;

namespace {

using ticketsfx::city;
using ticketsfx::compact;
using ticketsfx::userWithCity;
using ticketsfx::voyageAgent;


// The stop's id and its city's id are kept different, so that a sale sending 41 as from_stop_id
// cannot be confused with one sending city 1.
RouteStop stop(qint64 id, qint64 cityId, const QString &name) {
    RouteStop s;
    s.id = id;
    Citie c;
    c.id = cityId;
    c.name = name;
    s.ville = c;
    return s;
}

// Abidjan (the agency's city) and Yamoussoukro, ending in Bouaké.
RouteVoyage routeFromAgency() {
    // The end of the route is a city and not one of the stops. The form offers it as a third chip
    // after stops 41 and 42, and choosing it sends the city's id, 3, as to_stop_id.
    RouteVoyage r;
    r.id = 4;
    r.name = QStringLiteral("Abidjan - Bouaké");
    r.arrets = {stop(41, 1, "Abidjan"), stop(42, 2, "Yamoussoukro")};
    Citie end;
    end.id = 3;
    end.name = QStringLiteral("Bouaké");
    r.destination = end;
    return r;
}

// A route that does not pass through the agency's city.
RouteVoyage routeElsewhere() {
    // With no stop in the agency's city, the form has to fall back on stop 51, the first one, as
    // the departure.
    RouteVoyage r;
    r.id = 5;
    r.name = QStringLiteral("Bouaké - Korhogo");
    r.arrets = {stop(51, 3, "Bouaké")};
    Citie end;
    end.id = 5;
    end.name = QStringLiteral("Korhogo");
    r.destination = end;
    return r;
}

Schedule schedule(qint64 id, const QString &time) {
    Schedule s;
    s.id = id;
    s.departureTime = time;
    return s;
}

// The replies that serve hands out. The defaults let a sale through: seats 01 and 07 are free out
// of 15, the sold ticket is number 88, and the trip and ticket lists are empty. A test changes the
// fields it cares about, before or after the server starts answering.
struct Backend {
    Reply seats{200, "application/json", R"({"available_seats":["01","07"],"capacity":15})"};
    Reply sale{200, "application/json",
               R"({"message":"Ticket vendu","ticket":{"id":88,"seat_number":"07"}})"};
    Reply report{200, "application/json", R"({"message":"Ticket reporté","ticket":{"id":90}})"};
    QByteArray trips = R"({"trips":[]})";
    QByteArray tickets = R"({"tickets":[]})";
    int tripsStatus = 200;
    int ticketsStatus = 200;
};

// The handler keeps its own share of the backend and reads it at each request, so a test can
// change a reply halfway through and the next request gets the new one. The user's record is
// copied once, when the handler is set.
void serve(Env &env, const std::shared_ptr<Backend> &b) {
    const QByteArray user = userWithCity();
    env.server().setHandler([b, user](const ScriptedServer::Request &r) -> Reply {
        const QByteArray path = r.path.split('?').first();
        if (path == "/api/user") return {200, "application/json", user};
        if (path.startsWith("/api/buses"))
            return {
                // Three buses that make two entries in the choice: both AB-1 buses share one,
                // which ends up with id 3, and the bus without a registration number shows as
                // "Inconnu". That last one has no id, which the "Bus invalide" case needs.
                200, "application/json",
                R"({"bus":[{"id":2,"registration_no":"AB-1","model":"Old"},{"model":"Sans plaque"},)"
                R"({"id":3,"registration_no":"AB-1","model":"Coaster"}]})"};
        // Has to come before the "/api/trips/" prefix below, which would otherwise answer a seat
        // request with the trip list.
        if (path == "/api/trips/available-seats") return b->seats;
        if (path.startsWith("/api/trips/")) return {b->tripsStatus, "application/json", b->trips};
        // The sale is matched on the whole path, while a reschedule and a print record are told by
        // their endings. All three come before the "/api/tickets/" prefix, which does not look at
        // the method and would answer them with the list.
        if (r.method == "POST" && path == "/api/tickets") return b->sale;
        if (r.method == "POST" && path.endsWith("/report")) return b->report;
        if (r.method == "POST" && path.endsWith("/impressions"))
            return {200, "application/json", R"({"numero":1})"};
        if (path.startsWith("/api/tickets/"))
            return {b->ticketsStatus, "application/json", b->tickets};
        // The digits 123 occur in the telephones of clients 1 and 2 and in no other, so the
        // look-up has two matches. Client 2 has no name and client 3 no telephone, to cover both
        // gaps.
        if (path.startsWith("/api/clients"))
            return {200, "application/json",
                    R"({"clients":[{"id":1,"name":"Awa Koné","telephone":"0701234567"},)"
                    R"({"id":2,"name":null,"telephone":"0551239999"},{"id":3,"name":"Sans tel"},)"
                    R"({"id":4,"name":"Yao","telephone":"0700000000"}]})"};
        // Whatever else a screen asks for succeeds with an empty object, so an unrelated request
        // does not bring up an error.
        return {200, "application/json", "{}"};
    });
}

// Gives an empty text while no bar is shown, so a test can poll it until the message comes.
QString barText(Env &env) {
    return bar(env.window()) ? bar(env.window())->message() : QString();
}

// A null group gives an empty list, which lets fillSale print the labels even when the form has no
// chips yet.
QStringList chipLabels(ChoiceChipGroup *g) {
    QStringList out;
    for (int i = 0; g && i < g->count(); ++i)
        out << g->chip(i)->text();
    return out;
}

// Opens the route picker from the screen and answers it.
bool pickHour(Env &env, QWidget *screen, const std::function<void()> &open, const RouteVoyage &r,
              const Schedule &s) {
    // The picker is a screen pushed on the stack, so it is reached as the stack's top once it has
    // opened. The choice is handed to it directly, and the routes it may have loaded play no part.
    open();
    if (!QTest::qWaitFor([&] { return qobject_cast<RoutesScreen *>(env.stack().top()); }, 5000))
        return false;
    qobject_cast<RoutesScreen *>(env.stack().top())->chooseSchedule(r, s);
    // The picker must have left and the caller's screen be on top again before the test goes on,
    // or its next step would meet the picker instead of the form.
    if (!QTest::qWaitFor([&] { return env.stack().top() == screen; }, 5000)) return false;
    // The caller goes on once the picker's result, a queued call, has come back to it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    return true;
}

// The sale form has its buses and the agency's city.
bool saleReady(EnregistrementTicketScreen *s) {
    // The same two conditions as in saleScreen, for a form that is already shown inside another
    // screen and so must not be pushed again.
    if (!QTest::qWaitFor([&] { return s->busChoice()->entries().size() == 2; }, 5000)) return false;
    const auto hasCity = [] {
        // Each level is tested before the next is read: the provider may have no data yet, the
        // data may hold no user, the user no agency, and the agency no city.
        const auto &v = userProvider().value();
        return v.hasData() && *v.value() && (*v.value())->agence && (*v.value())->agence->citie;
    };
    return QTest::qWaitFor(hasCity, 5000);
}

// Returns null when the buses or the user's city have not come after 5 seconds each, which callers
// check with QVERIFY. Waiting for the city matters because the form takes its departure stop from
// it: a route picked too early could start from the wrong stop.
EnregistrementTicketScreen *saleScreen(Env &env) {
    auto *s = new EnregistrementTicketScreen;
    env.stack().push(s);
    if (!QTest::qWaitFor([&] { return s->busChoice()->entries().size() == 2; }, 5000))
        return nullptr;
    // The stored user first, then the fresh one with its agency's city.
    const auto hasCity = [] {
        const auto &v = userProvider().value();
        return v.hasData() && *v.value() && (*v.value())->agence && (*v.value())->agence->citie;
    };
    if (!QTest::qWaitFor(hasCity, 5000)) return nullptr;
    return s;
}

// Bus, departure, destination Bouaké and seat 07, then the passenger. The form is on
// the stack itself, or in the screen given.
bool fillSale(Env &env, EnregistrementTicketScreen *s, QWidget *shownIn = nullptr) {
    // Entry 0 is AB-1, which stands for bus 3. The bus and the departure time both have to be set
    // before the seat, because without them _chooseSeat shows a reminder and sends no request.
    s->busChoice()->field()->combo()->setCurrentIndex(0);
    if (!pickHour(
            env, shownIn ? shownIn : s, [s] { s->_selectRouteHoraire(); }, routeFromAgency(),
            schedule(9, "06:00")))
        return false;
    if (!s->destinationChips() || s->destinationChips()->count() != 3) {
        qWarning() << "chips" << chipLabels(s->destinationChips());
        return false;
    }
    // Chip 2 is Bouaké, the end of the route. It is clicked after the departure time is picked,
    // since picking a time clears the destination.
    s->destinationChips()->chip(2)->click();
    // The answer is queued before the call that opens the seat map, so that it is there when the
    // map asks for it. The field changes later, once the seats have been fetched, hence the wait.
    modal::queueAnswer(QStringLiteral("07"));
    s->_chooseSeat();
    if (!QTest::qWaitFor([&] { return s->seatField()->value() == "07"; }, 5000)) return false;
    // The spaces are deliberate: the sale must send "0701234567", "Awa Koné" and "2500.0" from
    // these three texts, while the fields themselves keep what was typed.
    s->input(Input::Telephone)->setText(QStringLiteral("  0701234567 "));
    s->input(Input::Name)->setText(QStringLiteral(" Awa Koné "));
    s->input(Input::Price)->setText(QStringLiteral("2 500"));
    return true;
}

// Route 4, schedule 9 and bus 3 are the same in every trip built here, so trips differ by id, date
// and the texts shown, and a selected trip has to be told by its id.
QJsonObject tripJson(int id, const QString &date, const QString &route, const QString &time,
                     const QString &bus) {
    return {{"id", id},
            {"departure_date", date},
            {"driver", "Koffi"},
            {"route", QJsonObject{{"id", 4}, {"name", route}}},
            {"schedule", QJsonObject{{"id", 9}, {"departure_time", time}}},
            {"bus", QJsonObject{{"id", 3}, {"registration_no", bus}, {"model", "Coaster"}}}};
}

// The seat and the telephone follow from the id: ticket 7 has seat "07" and telephone "070000007".
// Beyond 9 the seat repeats, so ids 5 and 15 would both get "05".
QJsonObject ticketJson(int id, const QJsonObject &trip, const QString &statut,
                       const QString &name) {
    return {
        {"id", id},
        {"seat_number", "0" + QString::number(id % 10)},
        {"statut", statut},
        {"customer", QJsonObject{{"name", name}, {"telephone", "07000000" + QString::number(id)}}},
        {"trip", trip},
        {"from_stop", QJsonObject{{"id", 41}, {"ville", city(1, "Abidjan")}}},
        {"to_stop", QJsonObject{{"id", 3}, {"ville", city(3, "Bouaké")}}}};
}

// Both days are taken once, when the program starts, in the day-first form that the screens show
// and the requests carry. Some tests ask for the current date again later and expect it to be the
// same day.
const QString kToday = QDate::currentDate().toString("dd/MM/yyyy");
const QString kTomorrow = QDate::currentDate().addDays(1).toString("dd/MM/yyyy");

// Today: trip 21 (a paid, a moved and a pending ticket) and trip 22 (a cancelled
// one); tomorrow: trip 23.
std::shared_ptr<Backend> listBackend() {
    // The statuses decide what each trip shows. Trip 21 lists tickets 1 and 4, because the moved
    // ticket 2 is left out. Trip 22 has just a cancelled ticket and so looks empty. Trip 23 shows
    // ticket 5 once tomorrow is chosen.
    auto b = std::make_shared<Backend>();
    const QJsonObject t21 = tripJson(21, kToday, "Abidjan - Bouaké", "06:00", "AB-1");
    const QJsonObject t22 = tripJson(22, kToday, "Abidjan - Korhogo", "07:00", "AB-2");
    const QJsonObject t23 = tripJson(23, kTomorrow, "Abidjan - Bouaké", "06:00", "AB-1");
    b->trips = compact({{"trips", QJsonArray{t21, t22, t23}}});
    b->tickets = compact(
        {{"tickets",
          QJsonArray{ticketJson(1, t21, "paid", "Awa"), ticketJson(2, t21, "reported", "Moved"),
                     ticketJson(3, t22, "canceled", "Gone"), ticketJson(4, t21, "pending", "Yao"),
                     ticketJson(5, t23, "paid", "Demain")}}});
    return b;
}

// The tickets and the trips are two separate requests, so both signs are awaited: the ticket view
// has left its loading state and the trip choice is visible. Returns null if that takes longer
// than 5 seconds.
ListeTicketsScreen *listScreen(Env &env) {
    auto *s = new ListeTicketsScreen;
    env.stack().push(s);
    if (!QTest::qWaitFor(
            [&] {
                return s->ticketsView() != ListeTicketsScreen::TicketsView::Loading &&
                       s->tripChoice()->isVisible();
            },
            5000))
        return nullptr;
    return s;
}

} // namespace

// The tests call the screens' own entry points and queue the answers to dialogs and sheets before
// the action that opens them. Each test sets up its own Env and scripted replies, so no form
// contents pass from one to the next. What a screen sent is then read back from the server's
// record of requests.
class TestTickets : public QObject {
    Q_OBJECT
private slots:
    void refusedInputSendsNothing_data();
    void refusedInputSendsNothing();
    void saleSendsTheChoicesOnceAndResets();
    void refusedSaleKeepsTheForm();
    void anotherRouteMovesTheDeparture();
    void seatFetchFailures_data();
    void seatFetchFailures();
    void expiredSessionAtTheSeatsLeadsToSignIn();
    void stalledSaleKeepsTheScreenAlive();
    void passengerLookUp();
    void accountButtonOnlyWithoutRights();
    void ticketListDaysAndStatuses();
    void wideWindowShowsTicketTable();
    void rescheduleSheetKeepsItsChoicesUntilASuccess();
    void listLoadErrors();
    void failedRefreshKeepsTheTickets();
    void details();
    void printsOnTheChosenPaper_data();
    void printsOnTheChosenPaper();
    void saleFormSideBySideOnWideWindows();
    void saleAgainAfterATimeOutKeepsItsKey();
    void saleUnderWaySurvivesATabChange();
};

// The first column selects both the field to spoil and the place where the message is expected, so
// a new row needs a branch in each of the two chains of the test.
void TestTickets::refusedInputSendsNothing_data() {
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("message");
    QTest::newRow("no bus") << "bus"
                            << "Veuillez sélectionner un bus";
    QTest::newRow("bus without id") << "busNoId"
                                    << "Bus invalide";
    QTest::newRow("no departure time") << "hour"
                                       << "Seléctionnez l'horaire";
    QTest::newRow("no destination") << "destination"
                                    << "Choisissez la destination";
    QTest::newRow("no seat") << "seat"
                             << "Choisissez un siège pour le passager";
    QTest::newRow("no telephone") << "telephone"
                                  << "Téléphone du voyageur";
    QTest::newRow("no name") << "name"
                             << "Nom du voyageur";
    QTest::newRow("no price") << "price"
                              << "Prix du voyageur";
    QTest::newRow("price in letters") << "priceText"
                                      << "Montant invalide";
}

// The form is filled completely first and then one thing is spoiled. A message can then come from
// that field alone, and a sale that went out anyway would show as a request.
void TestTickets::refusedInputSendsNothing() {
    QFETCH(QString, what);
    QFETCH(QString, message);
    Env env;
    env.signIn(voyageAgent());
    serve(env, std::make_shared<Backend>());
    EnregistrementTicketScreen *s = saleScreen(env);
    QVERIFY(s);
    QVERIFY(fillSale(env, s));
    QString shown;
    if (what == "bus" || what == "busNoId") {
        // Clearing the bus covers the "bus" case. The "busNoId" case goes on to entry 1,
        // "Inconnu", whose bus has no id: something is selected, yet it cannot be sold on.
        s->busChoice()->setBus(std::nullopt);
        if (what == "busNoId") s->busChoice()->field()->combo()->setCurrentIndex(1);
    } else if (what == "hour") {
        s->hourField()->setValue({});
    } else if (what == "destination") {
        // A new departure time clears the destination.
        QVERIFY(pickHour(
            env, s, [s] { s->_selectRouteHoraire(); }, routeFromAgency(), schedule(9, "06:00")));
    } else if (what == "seat") {
        s->seatField()->setValue({});
    } else if (what == "telephone") {
        s->input(Input::Telephone)->setText({});
    } else if (what == "name") {
        s->input(Input::Name)->setText({});
    } else if (what == "price") {
        s->input(Input::Price)->setText({});
    } else if (what == "priceText") {
        s->input(Input::Price)->setText(QStringLiteral("deux mille"));
    }
    click(s->saveButton());
    QTest::qWait(50); // nothing may be sent: the wait is the check
    // Both bus cases show their message under the same choice, so the prefix takes "bus" and
    // "busNoId" together.
    if (what.startsWith("bus"))
        shown = s->busChoice()->errorText();
    else if (what == "hour")
        shown = s->hourField()->errorText();
    else if (what == "destination")
        shown = s->destinationError()->text();
    else if (what == "seat")
        shown = s->seatField()->errorText();
    else if (what == "telephone")
        shown = s->input(Input::Telephone)->errorText();
    else if (what == "name")
        shown = s->input(Input::Name)->errorText();
    else
        shown = s->input(Input::Price)->errorText();
    QCOMPARE(shown, message);
    QVERIFY(requestsTo(env.server(), "POST", "/api/tickets").isEmpty());
}

// Follows one sale from end to end: the choices in the form, a second press while the first is
// under way, the fields sent, the details screen on top and the cleared form beneath it.
void TestTickets::saleSendsTheChoicesOnceAndResets() {
    Env env;
    env.signIn(voyageAgent());
    auto b = std::make_shared<Backend>();
    // The delay keeps the first sale unanswered long enough for the second press to land while it
    // is being saved.
    b->sale.delayMs = 300;
    serve(env, b);
    EnregistrementTicketScreen *s = saleScreen(env);
    QVERIFY(s);
    // The later bus of one registration number takes the entry.
    QCOMPARE(s->busChoice()->entries(), QStringList({"AB-1", "Inconnu"}));
    // Kept because the form must come back to this date after the sale, whatever day was sold.
    const QDate opening = s->travelDate();
    // Travel days reach a year ahead: from mid-December, early January is on sale.
    const QDate yearAhead = QDate::currentDate().addYears(1);
    // A year ahead is picked to show that the limit allows it. The date that is sold is the next
    // one, three days after the opening date.
    modal::queueAnswer(yearAhead);
    s->_pickDate();
    QTRY_COMPARE(s->dateField()->value(), yearAhead.toString("dd/MM/yyyy"));
    modal::queueAnswer(opening.addDays(3));
    s->_pickDate();
    QTRY_COMPARE(s->dateField()->value(), opening.addDays(3).toString("dd/MM/yyyy"));
    QVERIFY(fillSale(env, s));
    QCOMPARE(s->hourField()->value(), QStringLiteral("Abidjan - Bouaké - 06:00"));
    QCOMPARE(chipLabels(s->destinationChips()),
             QStringList({"Abidjan (Départ)", "Yamoussoukro", "Bouaké"}));
    // The departure stop stays visible among the chips but cannot be chosen as the destination.
    QVERIFY(!s->destinationChips()->chip(0)->isEnabled());

    click(s->saveButton());
    QVERIFY(s->isSaving());
    // The saving state is already set when the first click returns, so this press is ignored and
    // one request goes out.
    click(s->saveButton());
    QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<DetailsTicketsScreen *>(env.stack().top()), 5000);
    const auto posts = requestsTo(env.server(), "POST", "/api/tickets");
    QCOMPARE(posts.size(), 1);
    const QByteArray body = posts.first().body;
    // These values show which id each choice turns into: bus 3 is the later of the two AB-1 buses,
    // 41 is the stop in the agency's city, 3 is the end city of the route. The price typed as "2
    // 500" goes out as "2500.0".
    const QList<QPair<QString, QString>> expected{
        {"societe_id", "11"},
        {"route_id", "4"},
        {"bus_id", "3"},
        {"schedule_id", "9"},
        {"departure_date", opening.addDays(3).toString("dd/MM/yyyy")},
        {"from_stop_id", "41"},
        {"to_stop_id", "3"},
        {"customer_name", "Awa Koné"},
        {"customer_telephone", "0701234567"},
        {"price", "2500.0"},
        {"seat_number", "07"}};
    for (const auto &[key, value] : expected)
        QCOMPARE(formValue(body, key), value);
    QCOMPARE(qobject_cast<DetailsTicketsScreen *>(env.stack().top())->ticketId(), 88);
    QCOMPARE(barText(env), QStringLiteral("Ticket vendu"));
    // A success is written in green and a refusal in red, so the colour is checked along with the
    // text.
    QCOMPARE(bar(env.window())->params().textColor, palette::green);
    // The ticket list was reloaded before the details opened.
    QVERIFY(requestsTo(env.server(), "GET", "/api/tickets/11").size() >= 1);

    QVERIFY(!s->isSaving());
    // The date goes back to the opening day while the other choices are emptied, which leaves the
    // form ready for the next passenger.
    QCOMPARE(s->dateField()->value(), opening.toString("dd/MM/yyyy"));
    QVERIFY(s->hourField()->value().isEmpty());
    QVERIFY(s->seatField()->value().isEmpty());
    QVERIFY(!s->busChoice()->bus());
    // The stops stay on offer, so the grid takes the agency's stop again as departure.
    QVERIFY(!s->destinationStop());
    QCOMPARE(s->departureStop()->id, 41);
    QVERIFY(s->input(Input::Price)->text().isEmpty());
}

// A 409 carries a message meant for the clerk, so it is shown as the server wrote it. Every choice
// must stay, so that another seat can be taken without typing the passenger again.
void TestTickets::refusedSaleKeepsTheForm() {
    Env env;
    env.signIn(voyageAgent());
    auto b = std::make_shared<Backend>();
    b->sale = {409, "application/json", R"({"message":"Ce siège est déjà occupé."})"};
    serve(env, b);
    EnregistrementTicketScreen *s = saleScreen(env);
    QVERIFY(s);
    QVERIFY(fillSale(env, s));
    click(s->saveButton());
    QTRY_COMPARE(barText(env), QStringLiteral("Ce siège est déjà occupé."));
    QCOMPARE(bar(env.window())->params().textColor, palette::red);
    QCOMPARE(bar(env.window())->params().background, palette::black);
    QVERIFY(!s->isSaving());
    QCOMPARE(env.stack().top(), s);
    QCOMPARE(s->seatField()->value(), QStringLiteral("07"));
    // The name still has its outer spaces: trimming is done on the values sent and does not touch
    // the field.
    QCOMPARE(s->input(Input::Name)->text(), QStringLiteral(" Awa Koné "));
    QCOMPARE(s->destinationStop()->id, 3);
    QCOMPARE(s->busChoice()->bus()->id, 3);
}

// The second route has neither of the first one's stops. If the departure stayed at 41, the sale
// would send a stop that is not on the chosen route.
void TestTickets::anotherRouteMovesTheDeparture() {
    Env env;
    env.signIn(voyageAgent());
    serve(env, std::make_shared<Backend>());
    EnregistrementTicketScreen *s = saleScreen(env);
    QVERIFY(s);
    const auto open = [s] { s->_selectRouteHoraire(); };
    QVERIFY(pickHour(env, s, open, routeFromAgency(), schedule(9, "06:00")));
    QCOMPARE(s->departureStop()->id, 41);
    QVERIFY(pickHour(env, s, open, routeElsewhere(), schedule(10, "07:00")));
    // Without the agency's city on the route, its first stop is the departure.
    QCOMPARE(chipLabels(s->destinationChips()), QStringList({"Bouaké", "Korhogo"}));
    QCOMPARE(s->departureStop()->id, 51);
    QVERIFY(!s->destinationStop());
}

void TestTickets::seatFetchFailures_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("message");
    // Replies with status 200 but the wrong shape all lead to this one message, and so do a
    // capacity of 600 and one of -1: a number outside the accepted range is treated like a reply
    // that cannot be read.
    const QString broken = QStringLiteral("Erreur de connexion/communication avec server");
    QTest::newRow("seats not a list")
        << 200 << QByteArray(R"({"available_seats":"01","capacity":15})") << broken;
    QTest::newRow("capacity as text")
        << 200 << QByteArray(R"({"available_seats":[],"capacity":"15"})") << broken;
    QTest::newRow("capacity too large")
        << 200 << QByteArray(R"({"available_seats":[],"capacity":600})") << broken;
    QTest::newRow("negative capacity")
        << 200 << QByteArray(R"({"available_seats":[],"capacity":-1})") << broken;
    QTest::newRow("not json") << 200 << QByteArray("<html>") << broken;
    // A refused seat request gives the general message and not the server's own "x", unlike a
    // refused sale, whose text is shown.
    QTest::newRow("conflict") << 409 << QByteArray(R"({"message":"x"})")
                              << QStringLiteral("Une erreur s'est produite, assurez-vous des "
                                                "informations saisies et réessayez!");
}

// Three seat requests are attempted: one without a bus and a time, which must not go out, one that
// succeeds, and one that gets the broken reply. The last must leave the seat and the seat map from
// the good one usable.
void TestTickets::seatFetchFailures() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, message);
    Env env;
    env.signIn(voyageAgent());
    auto b = std::make_shared<Backend>();
    serve(env, b);
    EnregistrementTicketScreen *s = saleScreen(env);
    QVERIFY(s);
    // Before a bus and a departure time: the reminder, and no request.
    s->_chooseSeat();
    QTRY_COMPARE(barText(env), QStringLiteral("Veillez selectionner le bus et l'heure de voyage"));
    QVERIFY(requestsTo(env.server(), "POST", "/api/trips/available-seats").isEmpty());

    s->busChoice()->field()->combo()->setCurrentIndex(0);
    QVERIFY(pickHour(
        env, s, [s] { s->_selectRouteHoraire(); }, routeFromAgency(), schedule(9, "06:00")));
    // A good fetch first, then the broken one: the sheet opens on the good one's seats.
    modal::queueAnswer(QStringLiteral("07"));
    s->_chooseSeat();
    QTRY_COMPARE(s->seatField()->value(), QStringLiteral("07"));
    // The handler shares this object, so the next seat request gets the broken reply while the
    // form keeps what it has already loaded.
    b->seats = {status, "application/json", body};
    // The good fetch has opened a sheet too. Forgetting it here makes the count of 1 below stand
    // for the second opening.
    modal::clearShown();
    // An invalid QVariant stands for closing the seat map without a choice, which must leave seat
    // 07 in the field.
    modal::queueAnswer(QVariant());
    s->_chooseSeat();
    QTRY_COMPARE(barText(env), message);
    QTRY_COMPARE(modal::shown().size(), 1);
    QCOMPARE(modal::shown().first().title, QStringLiteral("Choisissez un siège"));
    QCOMPARE(s->seatField()->value(), QStringLiteral("07"));
    // The travel date was not touched in this test, so the request has to carry today, the form's
    // starting day.
    QCOMPARE(formValue(requestsTo(env.server(), "POST", "/api/trips/available-seats").last().body,
                       "departure_date"),
             QDate::currentDate().toString("dd/MM/yyyy"));
}

// A 401 from the seat request ends the session: the token is wiped and the sign-in screen takes
// over instead of an error message over the form.
void TestTickets::expiredSessionAtTheSeatsLeadsToSignIn() {
    Env env;
    env.signIn(voyageAgent());
    auto b = std::make_shared<Backend>();
    b->seats = {401, "application/json", R"({"message":"Unauthenticated."})"};
    serve(env, b);
    EnregistrementTicketScreen *s = saleScreen(env);
    QVERIFY(s);
    s->busChoice()->field()->combo()->setCurrentIndex(0);
    QVERIFY(pickHour(
        env, s, [s] { s->_selectRouteHoraire(); }, routeFromAgency(), schedule(9, "06:00")));
    // Emptied just before the seat request, so that the check at the end is about the seat map
    // alone.
    modal::clearShown();
    s->_chooseSeat();
    QTRY_VERIFY(qobject_cast<LoginScreen *>(env.stack().top()));
    // A depth of 1 means the sale form has been removed and is not waiting under the sign-in
    // screen, where going back could reach it.
    QCOMPARE(env.stack().depth(), 1);
    QVERIFY(getToken().isEmpty());
    QVERIFY(modal::shown().isEmpty());
}

void TestTickets::stalledSaleKeepsTheScreenAlive() {
    Env env;
    env.signIn(voyageAgent());
    auto b = std::make_shared<Backend>();
    // The reply never comes, so the form stays in its saving state for the rest of the test.
    b->sale.stall = true;
    serve(env, b);
    EnregistrementTicketScreen *s = saleScreen(env);
    QVERIFY(s);
    QVERIFY(fillSale(env, s));
    click(s->saveButton());
    QTRY_COMPARE(requestsTo(env.server(), "POST", "/api/tickets").size(), 1);
    // The window still answers: timers run and another press sends nothing.
    QElapsedTimer t;
    t.start();
    QTest::qWait(300); // timers must run during the save: the wait is the check
    // If saving held up the event loop, the 300 ms wait could not end on time and the elapsed time
    // would pass this limit.
    QVERIFY(t.elapsed() < 2000);
    QVERIFY(s->isSaving());
    click(s->saveButton());
    QTest::qWait(50); // nothing more may be sent: the wait is the check
    QCOMPARE(requestsTo(env.server(), "POST", "/api/tickets").size(), 1);
    // Leaving the screen while the sale hangs leaves nothing behind.
    QPointer<EnregistrementTicketScreen> gone(s);
    // The form is removed while its request is still open. The QPointer turns null when the form
    // is destroyed, and since that may happen a little later, the check polls.
    env.stack().replaceAll(new QWidget);
    QTRY_VERIFY(!gone);
}

// The look-up runs in three steps: too short a text gives a reminder, the client list is loaded,
// and a match chosen in the sheet fills both passenger fields.
void TestTickets::passengerLookUp() {
    Env env;
    env.signIn(voyageAgent());
    serve(env, std::make_shared<Backend>());
    EnregistrementTicketScreen *s = saleScreen(env);
    QVERIFY(s);
    // Without its spaces the text has 2 characters, one short of the 3 required, so no sheet may
    // open.
    s->_showClientSelector(QStringLiteral("  12 "));
    QTRY_COMPARE(barText(env), QStringLiteral("Veuillez entrer au moins 3 chiffres"));
    QCOMPARE(bar(env.window())->params().textColor, palette::white);
    QCOMPARE(bar(env.window())->params().background, palette::black);
    QVERIFY(modal::shown().isEmpty());
    QTRY_VERIFY(requestsTo(env.server(), "GET", "/api/clients/societe/11").size() == 1);
    // The searches below go through the loaded list, so they would find nobody if they ran before
    // it came.
    QTRY_VERIFY(clientProvider().value().hasData());
    // "123" is in two telephones; the second client has no name.
    ClientSheetLook look;
    look.emptyText = QStringLiteral("Aucun client trouvé.");
    // Built by hand with no clients, because the scripted ones always match 123 and would never
    // bring up the empty text.
    ClientSelectorSheet sheet(QList<Clients>(), QStringLiteral("123"), 300, nullptr, look);
    QVERIFY(sheet.findChild<QLabel *>() != nullptr);
    bool emptyShown = false;
    for (QLabel *l : sheet.findChildren<QLabel *>())
        emptyShown |= l->text() == look.emptyText;
    QVERIFY(emptyShown);
    // The answer is a position among the matches and not a client's id: 0 is Awa Koné and 1 is the
    // client without a name.
    modal::queueAnswer(1);
    s->_showClientSelector(QStringLiteral(" 123"));
    QTRY_COMPARE(s->input(Input::Telephone)->text(), QStringLiteral("0551239999"));
    // A client without a name clears the field, so a name left from an earlier passenger cannot go
    // out with this telephone.
    QCOMPARE(s->input(Input::Name)->text(), QString());
    modal::queueAnswer(0);
    s->_showClientSelector(QStringLiteral("123"));
    QTRY_COMPARE(s->input(Input::Name)->text(), QStringLiteral("Awa Koné"));
}

// Each service gets a fresh Env, because the button depends on the signed-in user's rights and the
// first user must not carry over to the second.
void TestTickets::accountButtonOnlyWithoutRights() {
    for (const QString &service : {QStringLiteral("voyage"), QStringLiteral("tous")}) {
        Env env;
        TestUser u;
        u.service = service;
        env.signIn(u);
        env.serveUser(u);
        auto *s = new EnregistrementTicketScreen;
        env.stack().push(s);
        // The user has to be known before the visibility is judged, or the button's state before
        // loading could pass for the answer.
        QTRY_VERIFY(userProvider().value().hasData());
        // An agent of every service holds none of the four rights.
        const bool shown = service == QLatin1String("tous");
        QTRY_COMPARE(s->accountButton()->isVisible(), shown);
        if (!shown) continue;
        click(qobject_cast<QAbstractButton *>(s->accountButton()));
        QTRY_VERIFY(qobject_cast<CompteScreen *>(env.stack().top()));
    }
}

// Goes through the days and trips in an order that covers a filled list, a trip with nothing to
// show, a day without trips, and the way back to today, with the print button tried in each kind
// of state.
void TestTickets::ticketListDaysAndStatuses() {
    Env env;
    env.signIn(voyageAgent());
    serve(env, listBackend());
    ListeTicketsScreen *s = listScreen(env);
    QVERIFY(s);
    // Watches the model through all the changes below and reports any that breaks the rules views
    // rely on, such as rows changed without notice.
    QAbstractItemModelTester tester(s->ticketModel());
    QComboBox *trips = s->tripChoice()->combo();
    QTRY_COMPARE(trips->count(), 2);
    QCOMPARE(trips->currentIndex(), 0);
    QCOMPARE(trips->itemText(0), QStringLiteral("Abidjan - Bouaké / 06:00 / AB-1"));
    QCOMPARE(s->selectedTrip(), 21);
    QTRY_COMPARE(s->ticketsView(), ListeTicketsScreen::TicketsView::List);
    // The moved ticket is left out; a ticket of an unknown status stays.
    QCOMPARE(s->ticketModel()->rowCount(), 2);
    QCOMPARE(s->ticketModel()->ticket(0).id, 1);
    QCOMPARE(s->ticketModel()->ticket(1).id, 4);

    // Trip 22 has one ticket, a cancelled one, so the list is empty although the trip itself
    // exists.
    trips->setCurrentIndex(1);
    QCOMPARE(s->selectedTrip(), 22);
    QCOMPARE(s->ticketsView(), ListeTicketsScreen::TicketsView::Empty);
    QCOMPARE(s->ticketsMessage()->text(), QStringLiteral("Aucun ticket trouvé"));
    // With a trip selected but no ticket, printing explains why nothing happens. With no trip at
    // all, further down, it stays silent.
    click(s->printButton());
    QTRY_COMPARE(
        barText(env),
        QStringLiteral("Aucun ticket trouvé pour ce voyage !! \nOn ne peut rien imprimer."));
    QCOMPARE(bar(env.window())->params().textColor, QColor(0xFF, 0x95, 0x00));
    QCOMPARE(env.stack().top(), s);

    // A day without trips: no entry, no ticket, and the printer does nothing.
    modal::queueAnswer(QDate::currentDate().addDays(5));
    s->_pickFilterDate();
    QTRY_COMPARE(trips->count(), 0);
    QVERIFY(!s->selectedTrip());
    QCOMPARE(s->ticketsView(), ListeTicketsScreen::TicketsView::Empty);
    // The warning from the previous print must be gone first, or it could not be told from a new
    // one.
    bar(env.window())->dismiss();
    QTRY_VERIFY(!bar(env.window()));
    click(s->printButton());
    QTest::qWait(50); // nothing may be printed: the wait is the check
    QVERIFY(!bar(env.window()));
    QCOMPARE(env.stack().top(), s);

    // Another day selects its first trip.
    modal::queueAnswer(QDate::currentDate().addDays(1));
    s->_pickFilterDate();
    QTRY_COMPARE(s->selectedTrip(), 23);
    QCOMPARE(s->ticketModel()->rowCount(), 1);
    modal::queueAnswer(QDate::currentDate());
    s->_pickFilterDate();
    QTRY_COMPARE(s->selectedTrip(), 21);

    click(s->printButton());
    QTRY_VERIFY(qobject_cast<TicketsPdfPreviewScreen *>(env.stack().top()));
    auto *preview = qobject_cast<TicketsPdfPreviewScreen *>(env.stack().top());
    // What is printed follows what is listed: tickets 1 and 4 of trip 21, without the moved one.
    QCOMPARE(preview->tickets().size(), 2);
    QCOMPARE(preview->tickets().at(1).customer->name, QStringLiteral("Yao"));
    QVERIFY(preview->preview()->bytes().startsWith("%PDF"));
    QVERIFY(env.stack().pop());
    // The argument is a row, not a ticket id: row 1 holds ticket 4.
    s->openDetails(1);
    QTRY_VERIFY(qobject_cast<DetailsTicketsScreen *>(env.stack().top()));
    QCOMPARE(qobject_cast<DetailsTicketsScreen *>(env.stack().top())->ticketId(), 4);
}

namespace {

// Looks the field up again at each call, because the sheet is built anew each time it opens. Gives
// null when no sheet is open.
PickerField *sheetField(ListeTicketsScreen *s, const char *name) {
    return s->openSheet() ? s->openSheet()->findChild<PickerField *>(QString::fromLatin1(name))
                          : nullptr;
}

// Sends the signal a press on the row's reschedule button would send, so the test does not depend
// on where that button is drawn.
bool openSheetFor(ListeTicketsScreen *s, int row) {
    emit s->ticketList()->rowDelegate()->buttonClicked(row, TicketRowDelegate::kReportButton);
    return QTest::qWaitFor([&] { return s->openSheet() != nullptr; }, 3000);
}

} // namespace

// A desktop window: the trip's tickets in a table beside the chosen ticket's details,
// sorted by seat on demand; Space or the pane's button moves the ticket.
void TestTickets::wideWindowShowsTicketTable() {
    Env env;
    env.signIn(voyageAgent());
    serve(env, listBackend());
    env.window().resize(1280, 800);
    ListeTicketsScreen *s = listScreen(env);
    QVERIFY(s);
    QTRY_VERIFY(s->tableView() && s->tableView()->isVisible());
    QVERIFY(!s->ticketList()->isVisible());
    QTableView *table = s->tableView()->table();
    QCOMPARE(table->model()->rowCount(), s->ticketModel()->rowCount());
    // Gives -1 while the pane shows no ticket, a value no ticket here has, so the polling goes on
    // until the details are there.
    const auto shown = [s] {
        auto *d = s->tableView()->details() ? s->tableView()->details()->findChild<DetailsTicketsScreen *>() : nullptr;
        return d ? d->ticketId() : -1;
    };
    QTRY_COMPARE(shown(), s->ticketModel()->ticket(0).id.value_or(0));
    table->sortByColumn(2, Qt::DescendingOrder); // by seat
    const int seat0 = table->model()->index(0, 2).data().toInt();
    const int seat1 = table->model()->index(1, 2).data().toInt();
    QVERIFY(seat0 >= seat1);
    table->setFocus();
    // The table is sorted and its rows no longer follow the model's. With seats 04 and 01 in
    // descending order, table row 1 is ticket 1, which is row 0 in the model, and currentRow has
    // to give the model's row for the next check to hold.
    table->setCurrentIndex(table->model()->index(1, 0));
    QTRY_COMPARE(shown(), s->ticketModel()->ticket(s->tableView()->currentRow()).id.value_or(0));
    QVERIFY(s->tableView()->details()->findChild<QPushButton *>(QStringLiteral("reportButton")));
    // Pressed with the focus in the table, this must open the same sheet as the button in the
    // details pane, which is tried next.
    QTest::keyClick(table, Qt::Key_Space);
    QTRY_VERIFY(s->openSheet());
    BottomSheet::closeAll(&env.window());
    QTRY_VERIFY(!s->openSheet());
    click(s->tableView()->details()->findChild<QPushButton *>(QStringLiteral("reportButton")));
    QTRY_VERIFY(s->openSheet());
    BottomSheet::closeAll(&env.window());
    // Narrowing the window brings the list back in place of the table, with the screen still open.
    env.window().resize(460, 820);
    QTRY_VERIFY(s->ticketList()->isVisible());
}

// Makes the choices on one ticket, sends them for another, has them refused and then accepted. The
// bus, the time and the seat belong to the screen and survive closing the sheet, while the date is
// taken from each ticket.
void TestTickets::rescheduleSheetKeepsItsChoicesUntilASuccess() {
    Env env;
    env.signIn(voyageAgent());
    auto b = listBackend();
    b->report = {409, "application/json", R"({"message":"Siège déjà pris"})"};
    serve(env, b);
    ListeTicketsScreen *s = listScreen(env);
    QVERIFY(s);
    QTRY_COMPARE(s->ticketModel()->rowCount(), 2);
    QVERIFY(openSheetFor(s, 0));
    QCOMPARE(s->openSheet()->findChild<QLabel *>("sheetTitle")->text(),
             QStringLiteral("Voyage : ") + kToday + QStringLiteral(" - 06:00"));
    QCOMPARE(sheetField(s, "dateField")->value(), kToday);
    auto *bus = s->openSheet()->findChild<BusChoice *>();
    QTRY_COMPARE(bus->entries(), QStringList({"AB-1", "Inconnu"}));
    bus->field()->combo()->setCurrentIndex(0);
    QVERIFY(pickHour(
        env, s, [s] { emit sheetField(s, "hourField")->activated(); }, routeFromAgency(),
        schedule(9, "06:00")));
    modal::queueAnswer(QDate::currentDate().addDays(1));
    emit sheetField(s, "dateField")->activated();
    QTRY_COMPARE(sheetField(s, "dateField")->value(), kTomorrow);
    // Seat 05 is not among the free seats of the scripted reply. The queued answer takes the place
    // of the seat map, so it is accepted as given.
    modal::queueAnswer(QStringLiteral("05"));
    emit sheetField(s, "seatField")->activated();
    QTRY_COMPARE(sheetField(s, "seatField")->value(), QStringLiteral("05"));
    // The seats must be asked for the date just picked in the sheet, not for the ticket's own
    // date.
    QCOMPARE(formValue(requestsTo(env.server(), "POST", "/api/trips/available-seats").last().body,
                       "departure_date"),
             kTomorrow);
    BottomSheet::closeTop(&env.window());
    QTRY_VERIFY(!s->openSheet());

    // Another ticket: the bus, departure time and seat stay; the date is the ticket's.
    QVERIFY(openSheetFor(s, 1));
    QCOMPARE(sheetField(s, "dateField")->value(), kToday);
    QCOMPARE(sheetField(s, "hourField")->value(), QStringLiteral("Abidjan - Bouaké - 06:00"));
    QCOMPARE(sheetField(s, "seatField")->value(), QStringLiteral("05"));
    QCOMPARE(s->openSheet()->findChild<BusChoice *>()->bus()->id, 3);
    click(s->openSheet()->findChild<QPushButton *>("sheetSaveButton"));
    QTRY_COMPARE(barText(env), QStringLiteral("Siège déjà pris"));
    QCOMPARE(bar(env.window())->params().textColor, palette::red);
    // A refusal closes the sheet as well. The choices are kept, as the second attempt below shows
    // by sending them without entering anything again.
    QTRY_VERIFY(!s->openSheet());
    const auto posts = requestsTo(env.server(), "POST", "/api/tickets/4/report");
    QCOMPARE(posts.size(), 1);
    // The date is today's although tomorrow was picked earlier: that choice belonged to ticket 1
    // and must not move to ticket 4.
    const QList<QPair<QString, QString>> expected{
        {"route_id", "4"},          {"bus_id", "3"},           {"schedule_id", "9"},
        {"departure_date", kToday}, {"new_seat_number", "05"}, {"reason", ""}};
    for (const auto &[key, value] : expected)
        QCOMPARE(formValue(posts.first().body, key), value);
    // The field goes out even with nothing in it, which is seen here in the raw body.
    QVERIFY(posts.first().body.contains("reason="));

    // A success: the list is reloaded, the moved ticket leaves it, the choices go.
    b->report = {200, "application/json", R"({"message":"Ticket reporté","ticket":{"id":6}})"};
    // Works on the text of the reply. QJsonObject writes its keys in alphabetical order, so id,
    // seat_number and statut stand side by side and this run of characters is found in ticket 4
    // alone.
    b->tickets.replace(R"("id":4,"seat_number":"04","statut":"pending")",
                       R"("id":4,"seat_number":"04","statut":"reported")");
    QVERIFY(b->tickets.contains(R"("statut":"reported")"));
    QVERIFY(openSheetFor(s, 1));
    click(s->openSheet()->findChild<QPushButton *>("sheetSaveButton"));
    QTRY_COMPARE(barText(env), QStringLiteral("Ticket reporté"));
    QCOMPARE(bar(env.window())->params().textColor, palette::green);
    QTRY_VERIFY(!s->openSheet());
    // Ticket 4 now counts as moved and drops out after the reload, leaving ticket 1 of the two.
    QTRY_COMPARE(s->ticketModel()->rowCount(), 1);
    QVERIFY(openSheetFor(s, 0));
    QVERIFY(sheetField(s, "hourField")->value().isEmpty());
    QVERIFY(sheetField(s, "seatField")->value().isEmpty());
    QVERIFY(!s->openSheet()->findChild<BusChoice *>()->bus());
}

// The two requests fail in different ways, to show that each part of the screen reports its own
// error and neither hides the other.
void TestTickets::listLoadErrors() {
    Env env;
    env.signIn(voyageAgent());
    auto b = listBackend();
    b->tripsStatus = 500;
    // Here a 401 is shown in place of the tickets and the list stays on top, whereas the same
    // status from the seat request leads to the sign-in screen.
    b->ticketsStatus = 401;
    serve(env, b);
    auto *s = new ListeTicketsScreen;
    env.stack().push(s);
    QTRY_COMPARE(s->ticketsView(), ListeTicketsScreen::TicketsView::Error);
    QCOMPARE(s->ticketsMessage()->text(), QStringLiteral("Erreur: Autorisation requière"));
    QTRY_COMPARE(s->tripError()->text(),
                 QStringLiteral("Erreur : Une erreur s'est produite, assurez-vous des informations "
                                "saisies et réessayez!"));
    // The printer stops on the error.
    click(s->printButton());
    QTest::qWait(50); // nothing may be printed: the wait is the check
    QCOMPARE(env.stack().top(), s);
}

// A first load has nothing to keep, but a refresh does: its failure goes into a banner above the
// tickets, and the retry button in that banner has to work with the mouse and be reached by Tab.
void TestTickets::failedRefreshKeepsTheTickets() {
    Env env;
    env.signIn(voyageAgent());
    auto b = listBackend();
    serve(env, b);
    ListeTicketsScreen *s = listScreen(env);
    QVERIFY(s);
    QTRY_COMPARE(s->ticketsView(), ListeTicketsScreen::TicketsView::List);
    const int shown = s->ticketModel()->rowCount();
    QVERIFY(shown > 0);
    RefreshBanner *banner = s->refreshBanner();
    QVERIFY(banner->isHidden());
    // Counts the times the model is emptied and refilled. A count of 0 shows that the tickets were
    // never taken away, not even for a moment between two checks.
    QSignalSpy resets(s->ticketModel(), &QAbstractItemModel::modelAboutToBeReset);

    // F5 in the list: refused, the tickets stay all along, under the failure.
    b->ticketsStatus = 500;
    env.window().activateWindow(); // keys reach shortcuts in the active window only
    QVERIFY(QTest::qWaitForWindowActive(&env.window()));
    s->ticketList()->setFocus();
    QVERIFY(press(Qt::Key_F5));
    // Checked straight after the key, while the request may still be under way: the view must not
    // fall back to its loading state.
    QCOMPARE(s->ticketsView(), ListeTicketsScreen::TicketsView::List);
    QTRY_VERIFY(banner->isVisible());
    QCOMPARE(banner->text(),
             QStringLiteral("Actualisation impossible : ") + messages::genericFailure);
    QCOMPARE(s->ticketsView(), ListeTicketsScreen::TicketsView::List);
    QCOMPARE(s->ticketModel()->rowCount(), shown);
    QCOMPARE(resets.count(), 0);

    // Tab: from the trip choice to "Réessayer", then to the tickets.
    env.window().activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&env.window()));
    s->tripChoice()->combo()->setFocus();
    const QList<QWidget *> cycle = tabCycle();
    // Position 0 is the trip choice, where the cycle starts. The next stop has to be the retry
    // button and the one after it the tickets.
    QCOMPARE(cycle.value(1), banner->retryButton());
    QVERIFY(cycle.value(2) == s->ticketList() || s->ticketList()->isAncestorOf(cycle.value(2)));

    // A ticket sold meanwhile: "Réessayer" shows it, and the banner goes.
    b->ticketsStatus = 200;
    // The new ticket is on trip 21, the one selected, so the list grows from 2 to 3 and the retry
    // is seen to have loaded fresh data.
    QJsonObject doc = QJsonDocument::fromJson(b->tickets).object();
    QJsonArray list = doc["tickets"].toArray();
    list.append(ticketJson(6, tripJson(21, kToday, "Abidjan - Bouaké", "06:00", "AB-1"), "paid",
                           "Nouveau"));
    doc["tickets"] = list;
    b->tickets = compact(doc);
    click(banner->retryButton());
    QTRY_VERIFY(banner->isHidden());
    QCOMPARE(s->ticketModel()->rowCount(), shown + 1);
}

// Opens an unknown ticket and one with gaps in its trip, then shares and prints the second. The
// file dialogs are answered by hooks, and both outputs go to a temporary folder that is removed at
// the end.
void TestTickets::details() {
    Env env;
    env.signIn(voyageAgent());
    auto b = listBackend();
    // Ticket 7: a trip without driver nor convoy attendant.
    QJsonObject bare = tripJson(24, kToday, "Abidjan - Bouaké", "06:00", "AB-1");
    bare.remove("driver");
    QJsonObject doc = QJsonDocument::fromJson(b->tickets).object();
    QJsonArray list = doc["tickets"].toArray();
    list.append(ticketJson(7, bare, "paid", "Awa Koné"));
    doc["tickets"] = list;
    b->tickets = compact(doc);
    serve(env, b);

    auto *missing = new DetailsTicketsScreen(999);
    env.stack().push(missing);
    QTRY_VERIFY(missing->findChild<QLabel *>("noTicket"));
    QCOMPARE(missing->findChild<QLabel *>("noTicket")->text(),
             QStringLiteral("Aucun ticket trouvé"));

    auto *d = new DetailsTicketsScreen(7);
    env.stack().push(d);
    QTRY_VERIFY(d->shareButton());
    // The last two rows are the gaps: the driver was taken out above and the scripted trips have
    // no attendant at all, and each shows as "N/D".
    const QList<QPair<const char *, QString>> rows{
        {"nameValue", "Awa Koné"}, {"phoneValue", "070000007"}, {"busValue", "AB-1 - Coaster"},
        {"timeValue", "06:00"},    {"fromValue", "Abidjan"},    {"toValue", "Bouaké"},
        {"driverValue", "N/D"},    {"convoyorValue", "N/D"}};
    for (const auto &[name, value] : rows)
        QCOMPARE(d->findChild<QLabel *>(QString::fromLatin1(name))->text(), value);
    QVERIFY(d->findChild<QLabel *>("travelDate")->text().contains(kToday));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ticket_7.pdf"));
    // Set before the click because the save dialog opens during it. The name proposed to the user
    // is checked separately, since the hook's answer replaces it.
    docui::SaveDialogHook::setNextAnswer(path);
    click(d->shareButton());
    QTRY_VERIFY(QFile::exists(path));
    QVERIFY(docui::SaveDialogHook::lastProposal().endsWith(QStringLiteral("/ticket_7.pdf")));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY(f.readAll().startsWith("%PDF"));

    // Ctrl+P from anywhere in the screen prints, as the button does.
    QVERIFY(d->printButton()->toolTip().contains(QStringLiteral("Ctrl+P")));
    const QString printed = dir.filePath(QStringLiteral("printed.pdf"));
    QString jobName;
    // Runs with the printer already set up, so the job's name can be read, and then turns the
    // output into a PDF file. No real printer is needed.
    docui::PrintDialogHook::setNextAnswer(true, [&](QPrinter &p) {
        jobName = p.docName();
        p.setOutputFormat(QPrinter::PdfFormat);
        p.setOutputFileName(printed);
    });
    d->activateWindow();
    d->setFocus();
    // Sent to whichever widget has the focus, as a real key press would be, so the shortcut has to
    // work from inside the screen.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_P, Qt::ControlModifier);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(printed).size() > 0, 30000);
    QCOMPARE(jobName, QStringLiteral("ticket_7"));
}

void TestTickets::printsOnTheChosenPaper_data() {
    QTest::addColumn<int>("format");
    QTest::addColumn<double>("printedWidth"); // points
    // Widths are in points, 72 to an inch of 25.4 mm. 595.28 is 210 mm, the long side of A5, so
    // that page lies on its side. An 80 mm roll gives about 226.77 and a 58 mm roll about 164.41.
    QTest::newRow("A5") << int(ReceiptFormat::A5) << 595.28;
    QTest::newRow("80 mm") << int(ReceiptFormat::Roll80) << 80 * 72 / 25.4;
    QTest::newRow("58 mm") << int(ReceiptFormat::Roll58) << 58 * 72 / 25.4;
}

// The printed receipt is on the paper chosen in the account screen; the shared file is
// the A5 page whatever the choice.
void TestTickets::printsOnTheChosenPaper() {
    QFETCH(int, format);
    QFETCH(double, printedWidth);
    Env env;
    env.signIn(voyageAgent());
    auto b = listBackend();
    QJsonObject doc = QJsonDocument::fromJson(b->tickets).object();
    QJsonArray list = doc["tickets"].toArray();
    list.append(ticketJson(7, tripJson(24, kToday, "Abidjan - Bouaké", "06:00", "AB-1"), "paid", "Awa Koné"));
    doc["tickets"] = list;
    b->tickets = compact(doc);
    serve(env, b);
    // Set after the sign-in and before the details open, so the format is in place whenever the
    // screen reads it.
    settings::setReceiptFormat(ReceiptFormat(format));

    auto *d = new DetailsTicketsScreen(7);
    env.stack().push(d);
    QTRY_VERIFY(d->printButton());
    QTemporaryDir dir;
    const QString printed = dir.filePath(QStringLiteral("printed.pdf"));
    docui::PrintDialogHook::setNextAnswer(true, [&](QPrinter &p) {
        p.setOutputFormat(QPrinter::PdfFormat);
        p.setOutputFileName(printed);
    });
    click(d->printButton());
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(printed).size() > 0, 30000);
    const QString shared = dir.filePath(QStringLiteral("ticket_7.pdf"));
    docui::SaveDialogHook::setNextAnswer(shared);
    click(d->shareButton());
    QTRY_VERIFY(QFile::exists(shared));

    // Anything but a single page gives -1, which matches no expected width, so a receipt that runs
    // on to a second page fails too.
    const auto pageWidth = [](const QString &path) {
        QPdfDocument pdf;
        pdf.load(path);
        return pdf.pageCount() == 1 ? pdf.pagePointSize(0).width() : -1.0;
    };
    // Compared in tenths of a point, which lets small rounding in the file pass: 226.77 is
    // compared as 2268.
    QCOMPARE(qRound(pageWidth(printed) * 10), qRound(printedWidth * 10));
    QCOMPARE(qRound(pageWidth(shared) * 10), qRound(595.28 * 10));
}

// A desktop window puts the journey beside the traveller; the sale goes as before, with
// the seat still chosen on the map.
void TestTickets::saleFormSideBySideOnWideWindows() {
    Env env;
    env.signIn(voyageAgent());
    serve(env, std::make_shared<Backend>());
    env.window().resize(1280, 800);
    EnregistrementTicketScreen *s = saleScreen(env);
    QVERIFY(s);
    // Positions are taken relative to the form, because the fields may lie in different containers
    // and their own coordinates could not be compared.
    const auto at = [s](QWidget *w) { return w->mapTo(s, QPoint()); };
    // Being more than 300 pixels to the right shows two columns. Stacked fields would start at
    // about the same place.
    QTRY_VERIFY(at(s->input(Input::Telephone)).x() > at(s->busChoice()).x() + 300);
    QVERIFY(at(s->input(Input::Telephone)).y() < at(s->seatField()).y());
    QVERIFY(at(s->saveButton()).y() > at(s->seatField()).y());
    QVERIFY(fillSale(env, s));
    click(s->saveButton());
    QTRY_VERIFY(qobject_cast<DetailsTicketsScreen *>(env.stack().top()));
}

// A sale that timed out may have been stored: the clerk is told so, and pressing again
// goes with the same key; the sale after a success gets a new one.
void TestTickets::saleAgainAfterATimeOutKeepsItsKey() {
    Env env;
    env.signIn(voyageAgent());
    auto b = std::make_shared<Backend>();
    // The good reply is kept before the stall is switched on, to be put back for the second
    // attempt.
    const Reply sold = b->sale;
    b->sale.stall = true;
    serve(env, b);
    api::setTransferTimeout(300);
    // The limit holds for the whole program, and a failed check leaves the function early. The
    // guard puts 60 seconds back in either case, so later tests do not run with 300 ms.
    const auto restore = qScopeGuard([] { api::setTransferTimeout(60'000); });
    EnregistrementTicketScreen *s = saleScreen(env);
    QVERIFY(s);
    QVERIFY(fillSale(env, s));
    click(s->saveButton());
    QTRY_COMPARE(barText(env), messages::writeTimedOut);
    QTRY_VERIFY(!s->isSaving());
    // The seat is kept after the time-out, so the clerk can press again without filling in
    // anything.
    QCOMPARE(s->seatField()->value(), QStringLiteral("07"));
    b->sale = sold;
    click(s->saveButton());
    QTRY_VERIFY(qobject_cast<DetailsTicketsScreen *>(env.stack().top()));
    env.stack().pop();
    // The success has emptied the form, so the same passenger is entered again.
    QVERIFY(fillSale(env, s));
    click(s->saveButton());
    QTRY_VERIFY(qobject_cast<DetailsTicketsScreen *>(env.stack().top()));
    const auto posts = requestsTo(env.server(), "POST", "/api/tickets");
    QCOMPARE(posts.size(), 3);
    const QByteArray first = posts[0].header("Idempotency-Key");
    QVERIFY(!first.isEmpty());
    QCOMPARE(posts[1].header("Idempotency-Key"), first);
    // The two bodies are equal while the keys differ, which shows that a new key comes from
    // starting a new sale and not from a change in the contents.
    QCOMPARE(posts[2].body, posts[1].body);
    QVERIFY(posts[2].header("Idempotency-Key") != first);
}

// The clerk goes to the ticket list while the sale is under way: the sold ticket waits
// for him on the sale tab.
void TestTickets::saleUnderWaySurvivesATabChange() {
    Env env;
    env.signIn(voyageAgent());
    auto b = std::make_shared<Backend>();
    // The reply is held back until the test releases it, so the tab change is certain to happen
    // during the sale.
    b->sale.hold = true;
    serve(env, b);
    auto *m = new MasterScreen;
    env.stack().push(m);
    // Would turn null if changing tabs destroyed the form, which the check after the change looks
    // for.
    QPointer<EnregistrementTicketScreen> s;
    QTRY_VERIFY((s = qobject_cast<EnregistrementTicketScreen *>(m->body())));
    QVERIFY(saleReady(s));
    // The form sits inside the master screen, so it is that screen, not the form, that must be on
    // top again after the route picker closes.
    QVERIFY(fillSale(env, s, m));
    click(s->saveButton());
    QTRY_COMPARE(env.server().heldCount(), 1);
    m->selectTab(1);
    QVERIFY(qobject_cast<ListeTicketsScreen *>(m->body()));
    QVERIFY(s && s->isSaving());
    QCOMPARE(s->seatField()->value(), QStringLiteral("07"));
    QVERIFY(env.server().releaseHeld());
    QTRY_VERIFY(!s->isSaving());
    // The sale has ended, but the details must not open over the ticket list the clerk is looking
    // at. They come up once he is back on the sale tab.
    QCOMPARE(env.stack().top(), m);
    m->selectTab(0);
    // The same form as before and not a new one, which is how the result of the sale is still
    // there.
    QCOMPARE(m->body(), s.data());
    QTRY_VERIFY(qobject_cast<DetailsTicketsScreen *>(env.stack().top()));
    QCOMPARE(qobject_cast<DetailsTicketsScreen *>(env.stack().top())->ticketId(), 88);
    QCOMPARE(barText(env), QStringLiteral("Ticket vendu"));
    QVERIFY(s->seatField()->value().isEmpty());
    QCOMPARE(requestsTo(env.server(), "POST", "/api/tickets").size(), 1);
}

QTEST_MAIN(TestTickets)
#include "test_tickets.moc"
