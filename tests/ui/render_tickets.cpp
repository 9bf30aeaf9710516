// The ticket counter's screens in each of their states, for render_screens; the
// passenger list and a receipt are also written as PDF files beside the pictures.
#include "render_support.h"
#include "tickets_fixture.h"
#include "ui_support.h"

#include "documents/passenger_list_pdf.h"
#include "platform/pdf/pdf_preview.h"
#include "platform/widgets/bottom_sheet.h"
#include "platform/widgets/choice_chip.h"
#include "platform/widgets/fields.h"
#include "platform/widgets/form.h"
#include "platform/widgets/modal_hooks.h"
#include "platform/widgets/record_list.h"
#include "platform/widgets/screen_stack.h"
#include "providers/bus_provider.h"
#include "providers/route_provider.h"
#include "providers/ticket_provider.h"
#include "providers/user_provider.h"
#include "screens/constants.h"
#include "screens/fonctions-base/routes.h"
#include "screens/receipts.h"
#include "screens/voyage/details_tickets.h"
#include "screens/voyage/embarquement.h"
#include "screens/voyage/enregistrement_ticket.h"
#include "screens/voyage/liste_tickets.h"
#include "screens/voyage/ticket_form_parts.h"
#include "screens/voyage/ticket_rows.h"
#include "screens/voyage/tickets_pdf_preview.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDate>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>

using namespace uitest;
using Input = EnregistrementTicketScreen::Input;
using Reply = ScriptedServer::Reply;

namespace {

using ticketsfx::city;
using ticketsfx::compact;
using ticketsfx::voyageAgent;

using render::settle;
using render::shoot;


// Three buses, because the rescheduling state selects index 1 of its bus choice and the sale form
// selects index 0. An added bus goes at the end, so that both picks keep their meaning.
const QByteArray kBuses = R"({"bus":[{"id":1,"registration_no":"AB-5002-CI","model":"Coaster"},
  {"id":2,"registration_no":"AB-7003-CI","model":"Yutong"},{"id":3,"registration_no":"AB-1501-CI","model":"Higer"}]})";

// pickRoute takes the first route and its first entry in "horaires", here route 4 and the 07:00
// departure with id 9. Reordering either array changes the departure that is seen in the filled
// forms.
const QByteArray kRoutes = R"({"routes":[{"id":4,"name":"Abidjan - Korhogo",
  "depart":{"id":1,"name":"Abidjan"},"destination":{"id":5,"name":"Korhogo"},
  "arrets":[{"id":41,"ville":{"id":1,"name":"Abidjan"}},{"id":42,"ville":{"id":2,"name":"Yamoussoukro"}},
            {"id":43,"ville":{"id":3,"name":"Bouaké"}},{"id":44,"ville":{"id":4,"name":"Katiola"}},
            {"id":45,"ville":{"id":6,"name":"Niakaramandougou"}},{"id":46,"ville":{"id":7,"name":"Ferkessédougou"}}],
  "horaires":[{"id":9,"departure_time":"07:00","is_active":1},{"id":10,"departure_time":"19:00","is_active":1}]}]})";

// Computed once when the program starts, so the trips are dated on the day of the run. A run that
// passes midnight keeps the earlier date.
const QString kToday = QDate::currentDate().toString("dd/MM/yyyy");

// Only the id, route name, time and registration vary. The route, schedule and bus ids are the
// same for every trip, so the trip id is what tells two trips apart.
QJsonObject trip(int id, const QString &route, const QString &time, const QString &bus) {
    return {{"id", id},
            {"departure_date", kToday},
            {"driver", "Koffi Yao"},
            {"route", QJsonObject{{"id", 4}, {"name", route}}},
            {"schedule", QJsonObject{{"id", 9}, {"departure_time", time}}},
            {"bus", QJsonObject{{"id", 1}, {"registration_no", bus}, {"model", "Coaster"}}}};
}

// Trip 21 carries all the tickets of the fixture. Trip 22 has none, which gives the states without
// tickets and with nothing to print, and its long name makes the trip choice wrap.
QByteArray trips() {
    return compact({{"trips", QJsonArray{trip(21, "Abidjan - Korhogo", "07:00", "AB-5002-CI"),
                                         trip(22,
                                              "Abidjan - San-Pédro par Grand-Lahou, Fresco et "
                                              "Sassandra, la route côtière du sud-ouest",
                                              "08:00", "AB-1501-CI")}}});
}

QByteArray tickets() {
    const QStringList names{"Kouassi Yao",   "Aya Koné",         "Koffi N'Guessan",
                            "Mariam Traoré", "Adjoua Kouamé",    "Seydou Ouattara",
                            "Fatou Bamba",   "Jean-Marc Kouadio"};
    // Runs parallel to the names: the loop below is bounded by names.size() and reads to[i], so
    // both lists need the same length.
    const QStringList to{"Bouaké",  "Korhogo",        "Yamoussoukro", "Niakaramandougou",
                         "Korhogo", "Ferkessédougou", "Bouaké",       "Korhogo"};
    QJsonArray list;
    const QJsonObject t = trip(21, "Abidjan - Korhogo", "07:00", "AB-5002-CI");
    // The index drives every varying field. For i = 2 the ticket has id 102, seat "03", telephone
    // 0707112202, a stop with id 52 in Yamoussoukro, and the one "pending" status; the other seven
    // are "paid".
    for (int i = 0; i < names.size(); ++i)
        list.append(QJsonObject{
            {"id", 100 + i},
            {"seat_number", QStringLiteral("%1").arg(i + 1, 2, 10, QChar('0'))},
            {"statut", i == 2 ? "pending" : "paid"},
            {"customer",
             QJsonObject{{"name", names[i]},
                         {"telephone", QStringLiteral("07071122%1").arg(i, 2, 10, QChar('0'))}}},
            {"trip", t},
            {"from_stop", QJsonObject{{"id", 41}, {"ville", city(1, "Abidjan")}}},
            {"to_stop", QJsonObject{{"id", 50 + i}, {"ville", city(50 + i, to[i])}}}});
    return compact({{"tickets", list}});
}

// The replies that the pictures vary, each a success by default, so a state overrides only the one
// it is about. The leading :: is needed because the members hide the functions of the same name.
struct States {
    Reply tickets{200, "application/json", ::tickets()};
    Reply trips{200, "application/json", ::trips()};
    Reply sale{200, "application/json", R"({"message":"Ticket vendu","ticket":{"id":100}})"};
};

// Installs one handler for all requests. It copies the states and the user into the lambda,
// because callers pass a temporary or a local. The tests run from special to general, so a new
// path under /api/trips/ has to be placed before the plain prefix test.
void serve(Env &env, const States &s) {
    const QByteArray u = ticketsfx::userWithCity();
    env.server().setHandler([s, u](const ScriptedServer::Request &r) -> Reply {
        // The query is dropped, so the exact comparisons below also match requests that carry
        // filters.
        const QByteArray path = r.path.split('?').first();
        if (path == "/api/user") return {200, "application/json", u};
        if (path.startsWith("/api/buses")) return {200, "application/json", kBuses};
        if (path.startsWith("/api/routes")) return {200, "application/json", kRoutes};
        // Has to come before the /api/trips/ prefix test, which would otherwise answer a seat
        // request with the list of trips.
        if (path == "/api/trips/available-seats")
            return {
                // The seats queued as answers further down, "09" for the sale and "12" for the
                // rescheduling, are both in this list. Keep them here if the list changes.
                200, "application/json",
                R"({"available_seats":["03","04","09","10","11","12","17","18"],"capacity":50})"};
        if (r.method == "POST" && path.endsWith("/boarding")) {
            // The first scan boards the list's first passenger; any other is a second scan.
            static int scans = 0;
            // The counter is static, so it lasts for the whole process and not for one Env. A
            // later state that scans would get the 409 from its first scan on.
            if (scans++ > 0)
                return {409, "application/json",
                        R"({"message":"Ce passager est déjà à bord : son billet a déjà été scanné."})"};
            // The boarded passenger is taken from the same body that answers the ticket list, so
            // its id, 100, matches a row already shown. This needs a list with at least one
            // ticket.
            QJsonObject first = QJsonDocument::fromJson(s.tickets.body).object()["tickets"].toArray().first().toObject();
            first["embarque_le"] = QStringLiteral("2026-03-05T06:42:00Z");
            return {200, "application/json",
                    QJsonDocument(QJsonObject{{"message", "Passager à bord."}, {"ticket", first}}).toJson(QJsonDocument::Compact)};
        }
        if (path.startsWith("/api/trips/")) return s.trips;
        // Compared exactly and without a final slash, so a sale is never caught by the ticket
        // list's prefix test on the next line.
        if (r.method == "POST" && path == "/api/tickets") return s.sale;
        if (path.startsWith("/api/tickets/")) return s.tickets;
        if (path.startsWith("/api/clients")) return {200, "application/json", R"({"clients":[]})"};
        // A path that is not scripted gets a stalled reply and not an error, so a forgotten
        // endpoint shows up as a screen that goes on waiting.
        Reply stalled;
        stalled.stall = true;
        return stalled;
    });
}

// Used in place of a success when the picture is of the waiting itself: the sale being sent, and
// the list while its tickets load.
Reply stall() {
    Reply r;
    r.stall = true;
    return r;
}

// Opens the route picker and answers it with the route's morning departure.
QCoro::Task<void> pickRoute(Env &env, std::function<void()> open) {
    // The caller says how the picker is opened, since the sale form calls a method and the
    // rescheduling sheet emits a field's signal. The wait that follows gives the picker time to
    // reach the top of the stack.
    open();
    co_await settle(400);
    auto *routes = qobject_cast<RoutesScreen *>(env.stack().top());
    const auto &v = routeProvider().value();
    // Leaves without choosing anything when another screen is on top or the routes have not
    // loaded. The caller gets no error, and its next picture shows the form without a departure.
    if (!routes || !v.hasData() || v.value()->isEmpty()) co_return;
    const RouteVoyage r = v.value()->first();
    routes->chooseSchedule(r, r.horaires.first());
    co_await settle(300);
}

} // namespace

// Each block builds its own Env, so no screen, scripted reply or sign-in passes from one state to
// the next. Within a block the order matters, as each picture starts from what the steps before it
// left on the screen.
QCoro::Task<void> render::ticketStates() {
    {
        Env env;
        env.signIn(voyageAgent());
        States st;
        // The sale is never answered, so the form is still sending when the last picture of this
        // block is taken.
        st.sale = stall();
        serve(env, st);
        auto *s = new EnregistrementTicketScreen;
        env.stack().push(s);
        co_await settle(600);
        co_await shoot(env, "ticket_empty");
        // A price in letters, with all the other fields still empty, so that one submit brings out
        // the errors of the whole form.
        s->input(Input::Price)->setText(QStringLiteral("deux mille"));
        s->submit();
        co_await shoot(env, "ticket_errors");
        s->busChoice()->field()->combo()->setCurrentIndex(0);
        co_await pickRoute(env, [s] { s->_selectRouteHoraire(); });
        // The chips are tested first because they can be null, for instance when pickRoute left
        // without a departure.
        if (s->destinationChips()) s->destinationChips()->chip(2)->click();
        // The answer is queued before the chooser opens, since the chooser takes it in place of a
        // click by the user.
        modal::queueAnswer(QStringLiteral("09"));
        s->_chooseSeat();
        co_await settle(300);
        s->input(Input::Telephone)->setText(QStringLiteral("0707112233"));
        s->input(Input::Name)->setText(QStringLiteral("Kouassi Yao"));
        // Typed with a space between the thousands, so the picture has a price in the form people
        // write it.
        s->input(Input::Price)->setText(QStringLiteral("12 000"));
        co_await shoot(env, "ticket_filled");
        s->submit();
        co_await shoot(env, "ticket_selling");
    }
    // One picture for each size of bus, named after the capacity, such as ticket_seats_15. Every
    // free seat lies within its capacity: the highest are 15 of 15, 49 of 50 and 70 of 70.
    for (const auto &[capacity, free] : QList<QPair<int, QStringList>>{
             {15, {"01", "02", "05", "06", "09", "13", "15"}},
             {50, {"03", "04", "09", "10", "11", "12", "17", "18", "31", "32", "49"}},
             {70, {"03", "04", "10", "11", "12", "33", "34", "69", "70"}}}) {
        Env env;
        // The seats are passed in directly, so neither a server nor a sign-in is needed; an empty
        // widget is enough of a screen under the sheet.
        env.stack().push(new QWidget);
        showSeatSelectionBottomSheet(&env.stack(), free, capacity);
        co_await settle(400);
        co_await shoot(env, QStringLiteral("ticket_seats_%1").arg(capacity));
        // Closed and settled before the Env goes out of scope at the end of the loop body.
        BottomSheet::closeAll(&env.window());
        co_await settle();
    }
    {
        Env env;
        env.signIn(voyageAgent());
        serve(env, States());
        auto *s = new ListeTicketsScreen;
        env.stack().push(s);
        co_await settle(600);
        co_await shoot(env, "tickets_list");
        // The day's trips, a long route on two lines.
        s->tripChoice()->combo()->showPopup();
        co_await settle(300);
        // The popup of a combo box is a window of its own, so it is saved through the view's
        // window; a picture of the main window would not hold it.
        render::save(*s->tripChoice()->combo()->view()->window(), "tickets_trip_choice_460");
        s->tripChoice()->combo()->hidePopup();
        co_await settle();
        s->_openBottomSheet(s->ticketModel()->ticket(0), busProvider().value());
        co_await settle(300);
        co_await shoot(env, "tickets_reschedule_empty");
        // Without a sheet the choices are skipped but the picture is still taken, so a sheet that
        // fails to open shows in the result.
        if (QWidget *sheet = s->openSheet()) {
            sheet->findChild<BusChoice *>()->field()->combo()->setCurrentIndex(1);
            // Emitting activated stands for the user pressing the field. The route screen then
            // opens over the list, and pickRoute answers it.
            co_await pickRoute(
                env, [sheet] { emit sheet->findChild<PickerField *>("hourField")->activated(); });
            modal::queueAnswer(QStringLiteral("12"));
            emit sheet->findChild<PickerField *>("seatField")->activated();
            co_await settle(300);
        }
        co_await shoot(env, "tickets_reschedule");
        BottomSheet::closeAll(&env.window());
        co_await settle(300);
        // The second entry is trip 22, which no ticket belongs to, so the list empties and
        // printing has nothing to work on.
        s->tripChoice()->combo()->setCurrentIndex(1);
        co_await shoot(env, "tickets_trip_without_tickets");
        s->_printList();
        co_await shoot(env, "tickets_nothing_to_print");
        s->tripChoice()->combo()->setCurrentIndex(0);
        s->_printList();
        co_await settle(600);
        co_await shoot(env, "tickets_passenger_list");
        if (auto *preview = qobject_cast<TicketsPdfPreviewScreen *>(env.stack().top())) {
            QFile f(render::folder() + "/passenger_list_a4.pdf");
            if (f.open(QIODevice::WriteOnly)) f.write(preview->preview()->bytes());
            // The same passengers laid out again on another paper, built directly and not through
            // the preview. The result is empty when no document could be made, and then no file is
            // written.
            const std::optional<QByteArray> letter =
                generatePassengerListPdf(s->ticketModel()->ticket(0).trip.value_or(Trip()),
                                         preview->tickets(), pdf::PageFormat::letter().landscape());
            QFile g(render::folder() + "/passenger_list_letter_landscape.pdf");
            if (letter && g.open(QIODevice::WriteOnly)) g.write(*letter);
        }
        if (auto *preview = qobject_cast<TicketsPdfPreviewScreen *>(env.stack().top())) {
            preview->findChild<QPushButton *>("boardingButton")->click();
            co_await settle(300);
            if (auto *boarding = qobject_cast<EmbarquementScreen *>(env.stack().top())) {
                co_await shoot(env, "tickets_boarding_empty");
                // The same code is taken twice on purpose. The scripted server does not look at
                // the code but counts the scans, so the first gives the boarded passenger and the
                // second the refusal.
                boarding->takeScan(QStringLiteral("OVRA-T-1-ABCDEFGHJKMN"));
                co_await settle(400);
                co_await shoot(env, "tickets_boarding");
                boarding->takeScan(QStringLiteral("OVRA-T-1-ABCDEFGHJKMN"));
                co_await settle(400);
                co_await shoot(env, "tickets_boarding_refused");
                // Back on the passenger list, whose bytes are read again after the wait and
                // written to a separate file, so the list can be compared before and after
                // boarding.
                env.stack().pop();
                co_await settle(600);
                if (auto *marked = qobject_cast<TicketsPdfPreviewScreen *>(env.stack().top())) {
                    QFile f(render::folder() + "/passenger_list_boarded.pdf");
                    if (f.open(QIODevice::WriteOnly)) f.write(marked->preview()->bytes());
                }
            }
        }
        // Takes the preview off, so that the ticket list is on top again before it opens the
        // details.
        env.stack().pop();
        co_await settle(300);
        s->openDetails(0);
        co_await settle(400);
        co_await shoot(env, "ticket_details");
        const auto &u = userProvider().value();
        std::optional<User> signedIn;
        // The provider's value is a pointer that may be null, so it is tested before it is
        // followed; without it the receipt is made with no user.
        if (u.value()) signedIn = *u.value();
        // A copy, because it is moved into the coroutine, while the model's own ticket is still
        // needed for the rolls below.
        TicketVoyage first = s->ticketModel()->ticket(0);
        const std::optional<QByteArray> receipt =
            co_await generateTicketPdf(std::move(first), std::move(signedIn));
        QFile f(render::folder() + "/ticket_receipt.pdf");
        if (receipt && f.open(QIODevice::WriteOnly)) f.write(*receipt);
        // The same receipt on thermal rolls, ticket_receipt_80mm.pdf and ticket_receipt_58mm.pdf,
        // with a signed code as the server gives one (the fixture's tickets carry none).
        TicketVoyage coded = s->ticketModel()->ticket(0);
        // The ticket's own id goes into the code: ticket 100 gives a code that starts with
        // OVRA-T-100.
        coded.codeBillet = QStringLiteral("OVRA-T-%1-QLAE6Q8N6TR9").arg(coded.id.value_or(0));
        for (const ReceiptFormat format : {ReceiptFormat::Roll80, ReceiptFormat::Roll58})
            render::savePdf(QStringLiteral("ticket_receipt_%1mm").arg(receiptFormatKey(format)),
                            co_await generateTicketPdf(coded, u.value() ? *u.value() : std::nullopt, format));
    }
    {
        Env env;
        env.signIn(voyageAgent());
        States st;
        // The tickets are still served, so what this picture shows comes from the missing trips
        // alone.
        st.trips = {200, "application/json", R"({"trips":[]})"};
        serve(env, st);
        env.stack().push(new ListeTicketsScreen);
        co_await settle(600);
        co_await shoot(env, "tickets_day_without_trips");
    }
    {
        Env env;
        env.signIn(voyageAgent());
        States st;
        st.tickets = stall();
        serve(env, st);
        env.stack().push(new ListeTicketsScreen);
        co_await settle(600);
        co_await shoot(env, "tickets_loading");
    }
    {
        Env env;
        env.signIn(voyageAgent());
        States st;
        // Both requests fail, with different statuses. The bodies hold no message, so the error
        // text in the picture cannot come from the server.
        st.tickets = {500, "application/json", "{}"};
        st.trips = {401, "application/json", "{}"};
        serve(env, st);
        env.stack().push(new ListeTicketsScreen);
        co_await settle(600);
        co_await shoot(env, "tickets_error");
    }
}
