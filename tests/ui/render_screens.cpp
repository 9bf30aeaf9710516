// Renders every screen of the application shell in each of its states, with fixture
// data, to PNG files: render_screens <folder>
#include "render_support.h"
#include "ui_support.h"

#include "documents/pdf_impression.h"
#include "models/colis.h"
#include "platform/platform_services.h"
#include "platform/settings.h"
#include "platform/widgets/bottom_sheet.h"
#include "platform/widgets/choice_chip.h"
#include "platform/widgets/date_picker.h"
#include "platform/widgets/dialogs.h"
#include "platform/widgets/form.h"
#include "platform/widgets/message_bar.h"
#include "platform/widgets/screen_stack.h"
#include "providers/user_provider.h"
#include "platform/widgets/async_page.h"
#include "platform/widgets/fields.h"
#include "screens/compte/change_password.h"
#include "screens/compte/compte.h"
#include "screens/compte/menu_compte.h"
#include "screens/constants.h"
#include "screens/destination.h"
#include "screens/fonctions-base/routes.h"
#include "screens/stats.h"
#include "screens/login.h"
#include "screens/master_app.h"
#include "screens/my_app.h"
#include "screens/splash_screen.h"
#include "services/api_client.h"

#include <QApplication>
#include <QBuffer>
#include <QCoroTimer>
#include <QDialog>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextStream>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <simdjson.h>

#include <chrono>

using namespace uitest;
using namespace std::chrono_literals;

namespace {

using render::save;
using render::settle;
using render::shoot;

// Replies by path prefix; a missing prefix answers 404, a null body stalls.
void serveByPath(Env &env, const QList<QPair<QByteArray, ScriptedServer::Reply>> &routes) {
    // The handler keeps its own copy of the routes, because callers pass temporary lists and
    // requests arrive later, while the calling coroutine is waiting.
    env.server().setHandler([routes](const ScriptedServer::Request &r) {
        // The first matching prefix wins, so a longer path must be listed before a shorter one
        // that it begins with. Matching by prefix also lets one entry answer a path with a query
        // string or an id behind it.
        for (const auto &[prefix, reply] : routes)
            if (r.path.startsWith(prefix)) return reply;
        return ScriptedServer::Reply{404, "application/json", "{}"};
    });
}

ScriptedServer::Reply okBody(const QByteArray &b) { return {200, "application/json", b}; }
// Used for the loading pictures: the request gets no answer while the picture is taken, so the
// screen cannot leave its waiting state.
ScriptedServer::Reply stalled() {
    ScriptedServer::Reply r;
    r.stall = true;
    return r;
}

// The last agency has no city on purpose, so the screens also have to lay out an entry where that
// field is missing.
const QByteArray kAgences = R"({"agences":[
  {"id":3,"name":"Abidjan Adjamé","city":"Abidjan"},{"id":5,"name":"Bouaké Centre","city":"Bouaké"},
  {"id":6,"name":"San-Pédro Port","city":"San-Pédro"},{"id":7,"name":"Yamoussoukro Gare","city":"Yamoussoukro"},
  {"id":8,"name":"Korhogo Nord"}]})";

// Covers the uneven cases next to the ordinary ones: a schedule with is_active 0, a schedule with
// only an id, and a third route with neither a name nor any schedule.
const QByteArray kRoutes = R"({"routes":[
  {"id":1,"name":"Abidjan - Bouaké","horaires":[{"id":11,"departure_time":"06:30","is_active":1},
     {"id":12,"departure_time":"14:30","is_active":0},{"id":13}]},
  {"id":2,"name":"Abidjan - San-Pédro","horaires":[{"id":21,"departure_time":"07:00","is_active":1}]},
  {"id":3,"horaires":[]}]})";

// Parcels dated on the day of the run, so they count as today's whenever the program is started.
// 08:00 UTC falls on that same date in local time from UTC-8 to UTC+14.
QByteArray statsColis() {
    const QString t = QDate::currentDate().toString(Qt::ISODate) + QStringLiteral("T08:00:00.000000Z");
    // The one arg() call fills each %1. The tariffs are strings and add up to 1500 + 125000 + 7500
    // + 1101234.6 = 1235234.6 for 21 items. Parcels 1 and 3 share agency 5, which gives it 9000,
    // and the last one tries a fraction, a seven-digit amount and a long agency name.
    return QStringLiteral(R"({"colis":[
      {"id":1,"nombre":3,"tarif":"1500","statut":"record","created_at":"%1","agence_destination":{"id":5,"name":"Bouaké Centre"}},
      {"id":2,"nombre":12,"tarif":"125000","statut":"sent","created_at":"%1","agence_destination":{"id":6,"name":"San-Pédro Port"}},
      {"id":3,"nombre":5,"tarif":"7500","statut":"partially_sent","created_at":"%1","agence_destination":{"id":5,"name":"Bouaké Centre"}},
      {"id":4,"nombre":1,"tarif":"1101234.6","statut":"sent","created_at":"%1","agence_destination":{"id":8,"name":"Agence de Korhogo Nord, quartier Résidentiel"}}]})")
        .arg(t)
        .toUtf8();
}

// Tickets for trips leaving on the day of the run. The date is written day first here, unlike the
// ISO form in statsColis, so the two fixtures cannot share one date string.
QByteArray statsTickets() {
    const QString d = QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy"));
    // The three paid tickets make 8000 + 8000 + 12000 = 28000. The third has no to_stop, and the
    // fourth is reported and has neither a route nor a stop, so missing nested objects are drawn
    // too.
    return QStringLiteral(R"({"tickets":[
      {"id":1,"price":"8000","statut":"paid","trip":{"departure_date":"%1","route":{"name":"Abidjan - Bouaké"}},"to_stop":{"ville":{"name":"Bouaké"}}},
      {"id":2,"price":"8000","statut":"paid","trip":{"departure_date":"%1","route":{"name":"Abidjan - Bouaké"}},"to_stop":{"ville":{"name":"Bouaké"}}},
      {"id":3,"price":"12000","statut":"paid","trip":{"departure_date":"%1","route":{"name":"Abidjan - San-Pédro"}}},
      {"id":4,"price":"8000","statut":"reported","trip":{"departure_date":"%1"}}]})")
        .arg(d)
        .toUtf8();
}

// Draws the company logo in memory, so the program needs no image file. It paints text, so it may
// only be called once the QApplication exists.
QByteArray logoPng() {
    QImage img(96, 96, QImage::Format_ARGB32);
    img.fill(QColor(0x0D, 0x47, 0xA1));
    QPainter p(&img);
    p.setPen(Qt::white);
    QFont f;
    f.setPixelSize(40);
    f.setBold(true);
    p.setFont(f);
    p.drawText(img.rect(), Qt::AlignCenter, QStringLiteral("OT"));
    // Painting is finished before the image is encoded. The buffer below writes straight into png,
    // which is declared first and so outlives it.
    p.end();
    QByteArray png;
    QBuffer buf(&png);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return png;
}

// The usual server for a signed-in screen: the given user, one logo for any path under /storage/,
// and 404 for other paths. Login is refused every time, which is what the login_refused picture
// relies on.
void serve(Env &env, const TestUser &u) {
    const QByteArray user = userJson(u), png = logoPng();
    // Captured by value: user and png are locals of this function, while the handler runs long
    // after it has returned.
    env.server().setHandler([=](const ScriptedServer::Request &r) {
        ScriptedServer::Reply rep;
        if (r.path == "/api/user") rep.body = user;
        else if (r.path.startsWith("/storage/")) {
            rep.contentType = "image/png";
            rep.body = png;
        } else if (r.path == "/api/login") {
            rep.status = 401;
            rep.body = R"({"error":"Nom d'utilisateur ou mot de passe incorrect"})";
        } else rep.status = 404;
        return rep;
    });
}

// Draws the splash screen once for each connection result. Each case has its own Env and its own
// fake services, so nothing carries over from the case before.
QCoro::Task<void> splashStates() {
    const QList<QPair<QString, QList<ConnectionKind>>> cases{
        {"checking", {ConnectionKind::Wifi}},     {"wifi", {ConnectionKind::Wifi}},
        {"cellular", {ConnectionKind::Mobile}},   {"publicWifi", {ConnectionKind::Wifi}},
        {"none", {ConnectionKind::None}},
    };
    // The references stay valid across co_await because the list is a local of the coroutine and
    // lives in its frame until the loop ends.
    for (const auto &[name, kinds] : cases) {
        Env env;
        HostLookup h;
        // publicWifi has the same Wifi connection as the wifi case and differs only in the failed
        // lookup, so the lookup result alone separates the two pictures.
        if (name == "publicWifi") h.failure = HostLookup::Failure::Network;
        else h.addresses = {QHostAddress(QStringLiteral("142.250.1.1"))};
        platformServices().setConnectivity(std::make_unique<FakeConnectivity>(kinds));
        // The checking case gives the resolver 60000 where the others give 10. Against the 400 ms
        // wait below, its lookup is still pending when the picture is taken and the others are
        // done.
        platformServices().setResolver(std::make_unique<FakeResolver>(h, name == "checking" ? 60000 : 10));
        // The fake services have to be in place before the screen is pushed, since it may start
        // its checks at once. The long timings keep it from moving on before the picture.
        env.stack().push(new SplashScreen(SplashTimings{60000, 60000, 60000}));
        co_await settle(400);
        save(env.window(), "splash_" + name);
    }
}

// Takes one login screen through empty, invalid and loading, then a second one through a refused
// login.
QCoro::Task<void> loginStates() {
    Env env;
    serve(env, {});
    auto *login = new LoginScreen;
    env.stack().push(login);
    co_await settle();
    save(env.window(), "login_empty");
    // The username stays empty and the password has three characters, so the click brings up the
    // form's own messages and both fields are drawn in error.
    login->passwordField()->edit()->setText(QStringLiteral("abc"));
    login->loginButton()->click();
    co_await settle();
    save(env.window(), "login_invalid");
    login->usernameField()->edit()->setText(QStringLiteral("kone"));
    login->passwordField()->edit()->setText(QStringLiteral("secret1"));
    ScriptedServer::Reply stall;
    stall.stall = true;
    // The handler is swapped before the click. With the one from serve, the login would be
    // answered with 401 at once and the loading state would be gone before the picture.
    env.server().setHandler([stall](const ScriptedServer::Request &) { return stall; });
    login->loginButton()->click();
    co_await settle();
    save(env.window(), "login_loading");
    // A fresh window and server, because the first screen is still waiting for its stalled login
    // and cannot be submitted again.
    Env env2;
    serve(env2, {});
    auto *login2 = new LoginScreen;
    env2.stack().push(login2);
    login2->usernameField()->edit()->setText(QStringLiteral("kone"));
    login2->passwordField()->edit()->setText(QStringLiteral("secret1"));
    // The password toggle is pressed too, so this picture also shows the field in its other
    // display state.
    login2->passwordField()->toggleButton()->click();
    login2->loginButton()->click();
    co_await settle(400);
    save(env2.window(), "login_refused");
}

// Draws the main screen for three kinds of user, with its last tab, and then while loading, after
// an expired session and after a server error.
QCoro::Task<void> masterStates() {
    // Each entry is a picture name followed by the role and service given to the user.
    const QList<QPair<QString, QPair<QString, QString>>> sets{
        {"colis", {"agent", "colis"}}, {"ticket", {"agent", "voyage"}}, {"tous", {"manager", "tous"}}};
    for (const auto &[name, rs] : sets) {
        Env env;
        TestUser u;
        u.role = rs.first;
        u.service = rs.second;
        u.logo = QStringLiteral("/storage/logos/ovra.png");
        // The same user goes to the server and to signIn, so a later fetch of /api/user cannot
        // change the role under the screen.
        serve(env, u);
        env.signIn(u);
        auto *m = new MasterScreen;
        env.stack().push(m);
        co_await settle(300);
        co_await shoot(env, "master_" + name);
        // The shortcuts sheet is drawn for one user only. It is closed again before the tab
        // changes, otherwise it would still cover the window in the account picture.
        if (name == "colis") {
            m->showShortcuts();
            co_await settle(400);
            co_await shoot(env, "master_shortcuts");
            BottomSheet::closeAll(&env.window());
            co_await settle();
        }
        // The account tab is taken as the last one rather than by a fixed index, since the number
        // of tabs can differ by user: with four labels the index is 3.
        m->selectTab(int(m->tabLabels().size()) - 1);
        co_await settle(700);
        co_await shoot(env, "master_" + name + "_compte");
    }
    {
        Env env;
        ScriptedServer::Reply stall;
        // No user is signed in here and no request is answered, so the screen has nothing to show
        // but its loading state.
        stall.stall = true;
        env.server().setHandler([stall](const ScriptedServer::Request &) { return stall; });
        env.stack().push(new MasterScreen);
        co_await settle();
        save(env.window(), "master_loading");
    }
    {
        Env env;
        env.signIn();
        // Here signing in succeeds locally and the server then rejects the session, so the screen
        // meets the 401 on its first load.
        env.server().reply(401, R"({"message":"Unauthenticated."})");
        env.stack().push(new MasterScreen);
        co_await settle(300);
        co_await shoot(env, "master_expired");
    }
    {
        Env env;
        serve(env, {});
        env.signIn();
        env.stack().push(new MasterScreen);
        co_await settle(300);
        // The reply changes only after the screen has loaded a user. The direct fetchUser then
        // fails with 500, so the picture shows an error that follows good data, not a failed first
        // load.
        env.server().reply(500, "{}");
        co_await userProvider().fetchUser();
        co_await settle();
        save(env.window(), "master_error");
    }
}

// Draws the account screens: the manager's menu, the account page with its dialogs and failures,
// the password form, and the menu with and without a company logo. Each block has its own Env, so
// a logout or a changed base URL stays with its own pictures.
QCoro::Task<void> compteStates() {
    {
        // The account tab of a manager: the till entries above the staff and trips.
        Env env;
        TestUser manager;
        manager.role = QStringLiteral("manager");
        manager.service = QStringLiteral("tous");
        serve(env, manager);
        env.signIn(manager);
        env.stack().push(new MenuCompteScreen);
        co_await settle(700);
        co_await shoot(env, "compte_menu_manager");
    }
    {
        Env env;
        serve(env, {});
        env.signIn();
        auto *s = new CompteScreen;
        env.stack().push(s);
        co_await settle(700);
        co_await shoot(env, "compte_account");
        // shoot has put the window back to its narrow size, so the scrolled pictures that follow
        // are 460 wide.
        auto *scroll = s->findChild<QScrollArea *>();
        // The scroll bar clamps the value to its range, so a page with less than 260 pixels to
        // scroll simply ends at the bottom.
        scroll->verticalScrollBar()->setValue(260);
        co_await settle();
        save(env.window(), "compte_account_scrolled");
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        co_await settle();
        save(env.window(), "compte_account_bottom");
        scroll->verticalScrollBar()->setValue(0);
        // The two dialogs as the account screen opens them.
        s->confirmLogout();
        co_await settle(200);
        // If the dialog did not open, its picture is skipped and the run goes on. The sign is a
        // missing file and a lower count at the end.
        if (auto *d = env.window().findChild<QDialog *>(QStringLiteral("choiceDialog"))) {
            save(*d, "compte_dialog_logout");
            d->reject();
        }
        // Both dialogs have the same object name, so the first must be closed and given time to go
        // away. Otherwise the next findChild could return it again.
        co_await settle(200);
        s->_deleteAccount();
        co_await settle(200);
        if (auto *d = env.window().findChild<QDialog *>(QStringLiteral("choiceDialog"))) {
            save(*d, "compte_dialog_delete");
            // This dialog is accepted, not dismissed like the others, because the next picture
            // shows the message that follows the answer.
            d->findChild<QPushButton *>(QStringLiteral("dialogButton_oui"))->click();
        }
        co_await settle(200);
        save(env.window(), "compte_deletion_message");
    }
    {
        Env env;
        TestUser u;
        // Only the server's answer describes this user without an agency or a name; signIn is
        // called with its defaults. The picture therefore depends on the user fetched from
        // /api/user.
        u.withAgence = false;
        u.name = std::nullopt;
        serve(env, u);
        env.signIn();
        env.stack().push(new CompteScreen);
        co_await settle(700);
        save(env.window(), "compte_no_agency");
    }
    {
        Env env;
        serve(env, {});
        env.signIn();
        auto *s = new CompteScreen;
        env.stack().push(s);
        co_await settle(600);
        // Three states follow in one window: a rejected session, a server that cannot be reached,
        // and no user. The order matters, because the logout removes the user that the two
        // failures are shown for.
        env.server().reply(401, R"({"message":"Unauthenticated."})");
        co_await userProvider().fetchUser();
        co_await settle(200);
        save(env.window(), "compte_error_token");
        // Port 1 on the local machine normally has no listener, so the connection fails quickly
        // and nothing leaves the computer.
        api::setBaseUrl(QStringLiteral("http://127.0.0.1:1"));
        co_await userProvider().fetchUser();
        co_await settle(200);
        save(env.window(), "compte_error_unreachable");
        co_await userProvider().logoutUser();
        co_await settle(200);
        save(env.window(), "compte_no_user");
    }
    {
        Env env;
        serve(env, {});
        env.signIn();
        auto *s = new ChangePasswordScreen;
        // An empty page goes underneath, so the password screen is not the first on the stack and
        // has a page to return to.
        env.stack().push(new QWidget);
        env.stack().push(s);
        co_await settle();
        save(env.window(), "password_empty");
        // The new password and its confirmation differ in the last character, nouveau1 against
        // nouveau2, and the current one is short, so one click shows several messages together.
        s->currentField()->edit()->setText(QStringLiteral("abc"));
        s->newField()->edit()->setText(QStringLiteral("nouveau1"));
        s->confirmField()->edit()->setText(QStringLiteral("nouveau2"));
        s->confirmField()->toggleButton()->click();
        s->saveButton()->click();
        co_await settle();
        save(env.window(), "password_invalid");
        // The new password still holds nouveau1 from the step above, so correcting the other two
        // fields is enough for the form to pass and ask for confirmation.
        s->currentField()->edit()->setText(QStringLiteral("ancien12"));
        s->confirmField()->edit()->setText(QStringLiteral("nouveau1"));
        s->saveButton()->click();
        co_await settle(200);
        if (auto *d = env.window().findChild<QDialog *>(QStringLiteral("choiceDialog"))) {
            save(*d, "password_dialog");
            d->reject();
        }
    }
    for (const bool withLogo : {true, false}) {
        Env env;
        TestUser u;
        u.role = QStringLiteral("manager");
        u.service = QStringLiteral("tous");
        // Without this line the user keeps the default logo value, which gives the menu_app_logo
        // picture.
        if (withLogo) u.logo = QStringLiteral("/storage/logos/ovra.png");
        serve(env, u);
        env.signIn(u);
        auto *s = new MenuCompteScreen;
        env.stack().push(s);
        co_await settle(500);
        save(env.window(), withLogo ? "menu_company_logo" : "menu_app_logo");
        // The logout dialog does not depend on the logo, so one of the two passes is enough to
        // draw it.
        if (withLogo) {
            s->_confirmLogout();
            co_await settle(200);
            if (auto *d = env.window().findChild<QDialog *>(QStringLiteral("choiceDialog"))) {
                save(*d, "menu_dialog_logout");
                d->reject();
            }
        }
    }
}

// Draws the shared widgets outside any real screen: chips, a field in error, the message bars, a
// bottom sheet and the date picker, one after another on a single page.
QCoro::Task<void> kitStates() {
    Env env;
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("kitPage"));
    // The selector names the page, so the white background applies to it alone and the child
    // widgets keep their own styles.
    page->setStyleSheet(QStringLiteral("#kitPage { background: white; }"));
    auto *col = new QVBoxLayout(page);
    col->addWidget(buildSectionTitle(QStringLiteral("Titre de section")));
    col->addWidget(new TextTitleWidget(QStringLiteral("Petit titre")));
    auto *chips = new ChoiceChipGroup({QStringLiteral("Tous"), QStringLiteral("Enregistré"), QStringLiteral("Envoyé")});
    chips->setSelected(1);
    col->addWidget(chips);
    auto *field = new FormField(inputDecorationMethod(QStringLiteral("Nom du client")));
    // This validator refuses any text, so validate() puts the field in its error state without
    // input from a user.
    field->setValidator([](const QString &) { return std::optional<QString>(QStringLiteral("Champ requis")); });
    field->validate();
    col->addWidget(field);
    col->addStretch();
    env.stack().push(page);
    showSnackBar(page, simpleSnackBarMethod(QStringLiteral("Colis enregistré"), palette::green, palette::white));
    co_await settle();
    save(env.window(), "kit_page_snackbar");
    showSnackBar(page, snackBarMethod(page));
    co_await settle();
    save(env.window(), "kit_reminder_bar");
    auto *content = new QWidget;
    auto *cc = new QVBoxLayout(content);
    cc->addWidget(buildSectionTitle(QStringLiteral("Choisir un siège")));
    for (int i = 0; i < 4; ++i) cc->addWidget(new QLabel(QStringLiteral("Ligne %1").arg(i + 1)));
    showBottomSheet(page, content, SheetOptions{64, {0.5, 0.9}, true, QStringLiteral("demo")});
    co_await settle(400);
    save(env.window(), "kit_bottom_sheet");
    // The sheet is closed before the picker opens, so the two are not on screen together.
    BottomSheet::closeAll(&env.window());
    // The dates are fixed, not taken from the clock, so the picker opens on the same month in
    // every run, with the 15th inside a range from the 1st to the 31st.
    showFrenchDatePicker(page, QDate(2026, 12, 15), QDate(2026, 12, 1), QDate(2026, 12, 31));
    co_await settle(200);
    if (auto *d = env.window().findChild<QDialog *>(QStringLiteral("datePicker"))) {
        save(*d, "kit_date_picker");
        d->reject();
    }
    // Gives the rejected dialog time to close before Env and its window are destroyed at the end
    // of the function.
    co_await settle();
}

// Draws the destination and route screens in four states each, then the seat sheet for a small and
// a large vehicle.
QCoro::Task<void> pickerStates() {
    // One empty body carries both keys, so it can answer either path. The data entry has a default
    // reply that is never sent: the loops below replace it with the fixture for each path.
    const QList<QPair<QString, ScriptedServer::Reply>> states{
        {"loading", stalled()},
        {"error", {500, "application/json", "{}"}},
        {"empty", okBody(R"({"agences":[],"routes":[]})")},
        {"data", {}}};
    for (const auto &[name, reply] : states) {
        Env env;
        env.signIn();
        const bool data = name == "data";
        // Both paths share a state, so the agencies and the routes load, fail or come back empty
        // together.
        serveByPath(env, {{"/api/agences", data ? okBody(kAgences) : reply}, {"/api/routes", data ? okBody(kRoutes) : reply}});
        env.stack().push(new QWidget);
        env.stack().push(new DestinationScreen);
        co_await settle(300);
        co_await shoot(env, "destination_" + name);
    }
    for (const auto &[name, reply] : states) {
        Env env;
        env.signIn();
        const bool data = name == "data";
        serveByPath(env, {{"/api/routes", data ? okBody(kRoutes) : reply}});
        env.stack().push(new QWidget);
        auto *routes = new RoutesScreen(QStringLiteral("Sélectionnez l'horaire"), RoutesScreen::Mode::ChooseSchedule);
        env.stack().push(routes);
        co_await settle(300);
        // Opens every route except the second, so one picture has open and closed entries. With
        // the three routes of kRoutes, entries 0 and 2 open, and entry 2 has no schedule to list.
        // Reading at(1) needs at least two entries.
        if (data)
            for (auto *e : routes->findChildren<ExpandableEntry *>()) e->setExpanded(e != routes->findChildren<ExpandableEntry *>().at(1));
        co_await shoot(env, "routes_" + name);
    }
    // Seat numbers are two-digit strings. The first case lists 7 of 15 seats as free and the
    // second 9 of 70, including the last seat in both, so the end of the plan is drawn as
    // selectable.
    for (const auto &[capacity, free] :
         QList<QPair<int, QStringList>>{{15, {"01", "02", "05", "06", "09", "13", "15"}},
                                        {70, {"03", "04", "10", "11", "12", "33", "34", "69", "70"}}}) {
        Env env;
        env.stack().push(new QWidget);
        showSeatSelectionBottomSheet(&env.stack(), free, capacity);
        co_await settle(400);
        co_await shoot(env, QStringLiteral("seats_%1").arg(capacity));
        BottomSheet::closeAll(&env.window());
        co_await settle();
    }
}

// Draws the statistics tab for four kinds of user inside the main screen, then the statistics
// screen alone while loading, with errors and with no sales.
QCoro::Task<void> statsStates() {
    const QList<QPair<QString, QPair<QString, QString>>> roles{{"agent_colis", {"agent", "colis"}},
                                                               {"agent_voyage", {"agent", "voyage"}},
                                                               {"manager_tous", {"manager", "tous"}},
                                                               {"admin", {"admin", "tous"}}};
    for (const auto &[name, rs] : roles) {
        Env env;
        TestUser u;
        u.role = rs.first;
        u.service = rs.second;
        env.signIn(u);
        serveByPath(env, {{"/api/user", okBody(userJson(u))}, {"/api/colis", okBody(statsColis())},
                          {"/api/tickets", okBody(statsTickets())}, {"/api/agences", okBody(kAgences)}});
        auto *m = new MasterScreen;
        env.stack().push(m);
        co_await settle(300);
        // indexOf gives -1 when a user has no Stats tab, and qMax turns that into 0, so the first
        // tab is drawn instead. The explicit qsizetype gives both arguments of qMax the same type.
        m->selectTab(int(qMax(qsizetype(0), m->tabLabels().indexOf(QStringLiteral("Stats")))));
        co_await settle(400);
        co_await shoot(env, "stats_" + name);
    }
    // The errors case mixes results: parcels arrive, agencies fail with 500 and tickets with 401.
    // The picture shows how the screen treats data and two different failures side by side.
    const QList<QPair<QString, QList<QPair<QByteArray, ScriptedServer::Reply>>>> states{
        {"loading", {{"/api/colis", stalled()}, {"/api/tickets", stalled()}, {"/api/agences", stalled()}}},
        {"errors", {{"/api/colis", okBody(statsColis())}, {"/api/agences", {500, "application/json", "{}"}},
                    {"/api/tickets", {401, "application/json", R"({"message":"Unauthenticated."})"}}}},
        {"empty_day", {{"/api/colis", okBody(R"({"colis":[]})")}, {"/api/tickets", okBody(R"({"tickets":[]})")},
                       {"/api/agences", okBody(kAgences)}}}};
    for (const auto &[name, routes] : states) {
        Env env;
        TestUser u;
        u.role = QStringLiteral("manager");
        u.service = QStringLiteral("tous");
        env.signIn(u);
        // A copy, because the list in states is const. The user's path has to be added, otherwise
        // serveByPath would answer it with 404 and the role would be missing.
        auto all = routes;
        all.prepend({"/api/user", okBody(userJson(u))});
        serveByPath(env, all);
        env.stack().push(new StatistiqueScreen);
        co_await settle(400);
        co_await shoot(env, "stats_" + name);
    }
}

// Draws the form widgets on one page at each window size of shoot, with a filled and an unfilled
// picker field next to each other.
QCoro::Task<void> kitFieldStates() {
    Env env;
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("kitPage"));
    page->setStyleSheet(QStringLiteral("#kitPage { background: white; }"));
    auto *col = new QVBoxLayout(page);
    auto *date = new PickerField(QStringLiteral("Date de départ"), QStringLiteral("calendar_today"));
    date->setPlaceholder(QStringLiteral("Choisir une date"));
    col->addWidget(date);
    auto *seat = new PickerField(QStringLiteral("Siège"), QStringLiteral("event_seat"));
    seat->setValue(QStringLiteral("12"));
    col->addWidget(seat);
    auto *phone = new FormField(inputDecorationMethod(QStringLiteral("Téléphone de l'expéditeur")));
    phone->addTrailingAction(QStringLiteral("search"), palette::blue, QStringLiteral("Rechercher"));
    col->addWidget(phone);
    auto *drop = new DropDownField(QStringLiteral("Nature"), {QStringLiteral("Carton"), QStringLiteral("Sac")});
    // As in kitStates, the validator refuses everything, here to draw the drop-down in error.
    drop->setValidator([](const QString &) { return std::optional<QString>(QStringLiteral("Champ requis")); });
    drop->validate();
    col->addWidget(drop);
    QStringList labels{"Tous", "Enregistré", "Envoi partiel", "Envoyé", "En transit", "Arrivé", "Livré", "Annulé"};
    auto *chips = new ChoiceChipGroup(labels);
    chips->setSelected(1);
    // Index 7 is the last of the eight labels, so the row holds a selected, a disabled and several
    // plain chips, enough of them to test wrapping at the narrow width.
    chips->setChipEnabled(7, false);
    col->addWidget(chips);
    auto *head = new QLabel(QStringLiteral("Abidjan - Bouaké"));
    head->setStyleSheet(QStringLiteral("color: white; font-weight: 600;"));
    auto *entry = new ExpandableEntry(head);
    entry->setObjectName(QStringLiteral("demoEntry"));
    // A subclass of QWidget does not paint a style sheet background by itself. Without this
    // attribute the grey box would be missing and the white title would lie on a white page.
    entry->setAttribute(Qt::WA_StyledBackground, true);
    entry->setStyleSheet(QStringLiteral("#demoEntry { background: #757575; border-radius: 10px; }"));
    entry->body()->addWidget(new QLabel(QStringLiteral("  06:30")));
    entry->setExpanded(true);
    col->addWidget(entry);
    col->addStretch();
    // The page is wrapped in readableColumn, so the wide pictures show the fields as they look
    // inside that column.
    env.stack().push(readableColumn(page));
    co_await settle();
    co_await shoot(env, "kit_fields");
}

// The receipt format on the account screen, chosen and set for the machine, and the
// parcel's print receipt on each paper: parcel_print_receipt_80mm.pdf and so on.
QCoro::Task<void> receiptFormatStates() {
    {
        Env env;
        serve(env, {});
        env.signIn();
        // Set before the screen is built, so the choice already shows Roll80 when it first
        // appears.
        settings::setReceiptFormat(ReceiptFormat::Roll80);
        auto *s = new CompteScreen;
        env.stack().push(s);
        co_await settle(700);
        auto *scroll = s->findChild<QScrollArea *>();
        for (const QSize size : {QSize(460, 820), QSize(1280, 800)}) {
            env.window().resize(size);
            co_await settle(250);
            // Without the chips the window is still saved, just not scrolled to them.
            if (auto *chips = s->findChild<ChoiceChipGroup *>(QStringLiteral("receiptFormatChoice"))) {
                // The 200 pixels of vertical margin keep the surroundings of the chips in view.
                // Focus is then given as if by the Tab key, so the picture shows how the chip
                // looks to a keyboard user.
                scroll->ensureWidgetVisible(chips, 0, 200);
                chips->chip(1)->setFocus(Qt::TabFocusReason);
            }
            co_await settle();
            save(env.window(), QStringLiteral("compte_receipt_format_%1").arg(size.width()));
        }

        // There are two layers here: whether the provider holds a value, and whether that value is
        // a user. Both absences end as nullopt, and the copy no longer depends on the provider.
        const std::optional<User> user = userProvider().value().value() ? *userProvider().value().value() : std::nullopt;
        // The parsed elements point into the parser's memory, so the parser must live at least as
        // long as they are read. Parsing again with it would invalidate the earlier result.
        static simdjson::dom::parser parser;
        const Colis colis = Colis::fromJson(json::asObject(parser.parse(std::string_view(
            R"({"id":9,"reference":"K7XQ2M9RB4","nature":"Carton","contenu":"Vêtements et chaussures","nombre":3,
               "valeur":25000,"tarif":2000,"statut":"partially_sent","created_at":"2025-03-05T14:30:00.000000Z",
               "expediteur":{"name":"Kofi Mensah","telephone":"+225 01 02 03 04"},
               "destinataire":{"name":"Aïcha Traoré","telephone":"+223 76 00 00 00"},
               "agence_depart":{"name":"Agence Adjamé","city":"Abidjan"},
               "agence_destination":{"name":"Agence Bouaké","telephone":"+225 31 00 00 00"}})"))));
        // Roll formats take their file name from the key plus mm, so Roll80 gives
        // parcel_print_receipt_80mm. A5 is not a roll width and is named separately.
        for (const ReceiptFormat format : {ReceiptFormat::A5, ReceiptFormat::Roll80, ReceiptFormat::Roll58})
            render::savePdf(QStringLiteral("parcel_print_receipt_%1").arg(format == ReceiptFormat::A5
                                                                             ? QStringLiteral("a5")
                                                                             : receiptFormatKey(format) + "mm"),
                            buildPrintPdf(colis, user, std::nullopt, QStringLiteral("482913"), format));
        // Puts the setting back to A5, so the pictures drawn after this do not depend on the roll
        // format chosen above.
        settings::setReceiptFormat(ReceiptFormat::A5);
    }
    {
        Env env;
        serve(env, {});
        env.signIn();
        // The variable is set before the screen is built, while the stored setting is A5. A 58 mm
        // choice in the picture can therefore only come from the environment.
        qputenv("OVRA_RECEIPT_FORMAT", "58");
        auto *s = new CompteScreen;
        env.stack().push(s);
        co_await settle(700);
        env.window().resize(460, 820);
        co_await settle(250);
        if (auto *chips = s->findChild<ChoiceChipGroup *>(QStringLiteral("receiptFormatChoice")))
            s->findChild<QScrollArea *>()->ensureWidgetVisible(chips, 0, 200);
        co_await settle();
        save(env.window(), QStringLiteral("compte_receipt_format_forced_460"));
        // Environment variables belong to the whole process, so this one is removed before the
        // next states are drawn.
        qunsetenv("OVRA_RECEIPT_FORMAT");
    }
}

// Runs the groups strictly one after another. They change process-wide things such as environment
// variables and platform services, so two of them must not overlap.
QCoro::Task<void> renderAll() {
    co_await render::serverAddressStates();
    co_await splashStates();
    co_await loginStates();
    co_await masterStates();
    co_await compteStates();
    co_await receiptFormatStates();
    co_await kitStates();
    co_await kitFieldStates();
    co_await pickerStates();
    co_await statsStates();
    co_await render::colisStates();
    co_await render::ticketStates();
    co_await render::arrivagesStates();
}

} // namespace

int main(int argc, char *argv[]) {
    return render::run(argc, argv, "render_screens", renderAll);
}
