// The destination picker, the route and schedule picker and the seat sheet.
#include "ui_support.h"

#include "models/api_response.h"

#include "platform/widgets/async_page.h"
#include "platform/widgets/bottom_sheet.h"
#include "platform/widgets/fields.h"
#include "platform/widgets/pull_to_refresh.h"
#include "platform/widgets/record_list.h"
#include "platform/widgets/screen_stack.h"
#include "screens/composants/seat_grid.h"
#include "screens/constants.h"
#include "screens/destination.h"
#include "screens/fonctions-base/routes.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace uitest;

namespace {

// Agency 3 is the signed-in user's own, so pickers are expected to show two rows from these three.
// Agency 6 has no "city" text, just a nested "citie" record, which covers the second way a row can
// get its title.
const QByteArray kAgences = R"({"agences":[
  {"id":3,"name":"Abidjan Adjamé","city":"Abidjan"},
  {"id":5,"name":"Bouaké Centre","city":"Bouaké"},
  {"id":6,"name":"San-Pédro Port","citie":{"id":9,"name":"San-Pédro"}}]})";

// Route 1 carries an active schedule, an inactive one and one with neither time nor activity.
// Route 2 has no name and no schedules. The gaps are deliberate: the tests below expect the
// placeholder texts for them.
const QByteArray kRoutes = R"({"routes":[
  {"id":1,"name":"Abidjan - Bouaké","horaires":[
     {"id":11,"departure_time":"08:00","is_active":1},
     {"id":12,"departure_time":"14:30","is_active":0},
     {"id":13}]},
  {"id":2,"horaires":[]}]})";

// Answers one path with the given replies in turn (the last one repeats).
void servePath(Env &env, const QByteArray &prefix, QList<ScriptedServer::Reply> replies) {
    // The handler runs long after this function has returned, and a lambda's captures are const by
    // default. Holding the queue through a shared pointer keeps it alive and still lets
    // takeFirst() shorten it between requests.
    auto shared = std::make_shared<QList<ScriptedServer::Reply>>(std::move(replies));
    env.server().setHandler([shared, prefix](const ScriptedServer::Request &r) {
        // The signed-in user stays known: a user fetch that found nobody would drop the lists.
        if (r.path == "/api/user") return ScriptedServer::Reply{200, "application/json", userJson()};
        // A prefix match, so "/api/agences" also answers "/api/agences/societe/11" and anything
        // with a query string. Other paths get a 404 with an empty object.
        if (!r.path.startsWith(prefix)) return ScriptedServer::Reply{404, "application/json", "{}"};
        // With {500, ok} the first request gets the 500 and each later one the ok. The list must
        // hold at least one reply, because first() needs an element.
        return shared->size() > 1 ? shared->takeFirst() : shared->first();
    });
}

ScriptedServer::Reply ok(const QByteArray &body) { return {200, "application/json", body}; }

// Collects the texts of the labels with this object name, skipping those hidden inside w.
// isVisibleTo() judges visibility relative to w, so the window itself need not be on screen, while
// a label in a collapsed entry is left out.
QStringList texts(QWidget *w, const QString &name) {
    QStringList out;
    for (auto *l : w->findChildren<QLabel *>(name))
        if (l->isVisibleTo(w)) out << l->text();
    return out;
}

} // namespace

// Each test builds its own Env. Where a test awaits a picker or sheet, start() gives it a handle
// to watch: "done" turns true once the screen has closed, and "value" stays empty if nothing was
// chosen. Checking both tells a dismissal from a screen that is still open.
class TestPickers : public QObject {
    Q_OBJECT
private slots:
    void destinationLeavesOutOwnAgencyAndReturnsChoice();
    // Qt Test pairs this with destinationStates() by its name and runs that test once per row, so
    // the "_data" suffix must stay.
    void destinationStates_data();
    void destinationStates();
    void destinationErrorReloadsOnF5();
    void routesExpandAndReturnSelection();
    void routesUnderAnotherTitleReturnNothing();
    void routesEmptyAndError();
    void seatSheetChoosesFreeSeats();
    void seatSheetKeyboard();
    void seatSheetShowsEveryRowOnWideWindows();
    void seatSheetDismissed();
};

void TestPickers::destinationLeavesOutOwnAgencyAndReturnsChoice() {
    Env env;
    env.signIn(); // own agency 3
    servePath(env, "/api/agences/societe/11", {ok(kAgences)});
    // A plain widget goes underneath, so that the picker has something to return to and the depth
    // can be checked once it closes.
    env.stack().push(new QWidget);
    auto *picker = new DestinationScreen;
    auto out = start(env.stack().pushForResult(picker));
    QTRY_VERIFY(picker->listView());
    RecordListView *list = picker->listView();
    // Three agencies less the user's own, number 3, leave two rows.
    QCOMPARE(list->model()->rowCount(), 2);
    QCOMPARE(list->model()->index(0, 0).data(Qt::AccessibleTextRole).toString(), QStringLiteral("Bouaké, Bouaké Centre"));
    // A city given only as the city record still titles the row.
    QCOMPARE(list->model()->index(1, 0).data(Qt::AccessibleTextRole).toString(),
             QStringLiteral("San-Pédro, San-Pédro Port"));
    // The keyboard path: one Down is expected to go from Bouaké in row 0 to San-Pédro in row 1, so
    // Return must give agency 6.
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Return);
    QTRY_VERIFY(out->done);
    QVERIFY(out->value.has_value());
    const Agence chosen = out->value->value<Agence>();
    QCOMPARE(chosen.id.value_or(0), 6);
    // The picker has left the stack by itself after the choice; the placeholder widget alone
    // remains.
    QCOMPARE(env.stack().depth(), 1);

    // Back returns nothing; the list is not fetched again (the holder lives on).
    auto *again = new DestinationScreen;
    auto back = start(env.stack().pushForResult(again));
    QTRY_VERIFY(again->listView());
    // One request in total over both pickers: the second had its list without asking the server.
    QCOMPARE(requestsTo(env.server(), "GET", "/api/agences/societe/11").size(), 1);
    QTest::keyClick(again, Qt::Key_Escape);
    QTRY_VERIFY(back->done);
    // Closed without a choice: the result is done but holds no value, which a caller must check
    // before reading it.
    QVERIFY(!back->value.has_value());
}

void TestPickers::destinationStates_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    // A stalled reply keeps the page waiting, which is how the loading view can be observed.
    QTest::addColumn<bool>("stall");
    QTest::addColumn<QString>("view");
    QTest::addColumn<QString>("text");
    QTest::newRow("loading") << QByteArray() << 200 << true << "loadingView" << QString();
    // The body carries no message of its own, so the general failure text is expected after
    // "Erreur: ".
    QTest::newRow("error") << QByteArray("{}") << 500 << false << "errorView"
                           << "Erreur: Une erreur s'est produite, assurez-vous des informations saisies et réessayez!";
    QTest::newRow("empty") << QByteArray(R"({"agences":[]})") << 200 << false << "emptyView"
                           << "Aucune agence déjà enregistré.";
    // Only the own agency: an empty list area, without the empty text.
    QTest::newRow("own only") << QByteArray(R"({"agences":[{"id":3,"name":"Abidjan Adjamé"}]})") << 200 << false
                              << "agenceList" << QString();
}

void TestPickers::destinationStates() {
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(bool, stall);
    QFETCH(QString, view);
    QFETCH(QString, text);
    Env env;
    env.signIn();
    ScriptedServer::Reply r{status, "application/json", body};
    r.stall = stall;
    servePath(env, "/api/agences", {r});
    auto *picker = new DestinationScreen;
    env.stack().push(picker);
    // The "view" column is the object name of the widget that must appear. For the "loading" row
    // this is the whole check, as none of the branches below applies to it.
    QTRY_VERIFY(picker->findChild<QWidget *>(view));
    if (view == "agenceList") {
        QCOMPARE(picker->listView()->model()->rowCount(), 0);
        QVERIFY(picker->findChildren<QLabel *>(QStringLiteral("centredText")).isEmpty());
    }
    // Comparing whole lists also proves that the text is shown exactly once.
    if (view == "errorView") QTRY_COMPARE(texts(picker, QStringLiteral("errorText")), QStringList{text});
    if (view == "emptyView") QTRY_COMPARE(texts(picker, QStringLiteral("centredText")), QStringList{text});
}

void TestPickers::destinationErrorReloadsOnF5() {
    // One network blip at start no longer disables the picker for the whole run.
    Env env;
    env.signIn();
    // The first fetch fails and the next succeeds, so a filled list can come only from a second
    // request.
    servePath(env, "/api/agences", {ScriptedServer::Reply{500, "application/json", "{}"}, ok(kAgences)});
    auto *picker = new DestinationScreen;
    env.stack().push(picker);
    QTRY_VERIFY(picker->findChild<QWidget *>(QStringLiteral("errorView")));
    // The keys go where the page put the focus: inside its reloading part (a view being
    // replaced is hidden first, so wait for the one shown).
    QTRY_VERIFY(picker->isAncestorOf(QApplication::focusWidget()) && QApplication::focusWidget()->isVisible());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F5);
    QTRY_VERIFY(picker->listView());
    QCOMPARE(picker->listView()->model()->rowCount(), 2);
}

void TestPickers::routesExpandAndReturnSelection() {
    Env env;
    env.signIn();
    servePath(env, "/api/routes", {ok(kRoutes)});
    env.stack().push(new QWidget);
    auto *picker = new RoutesScreen(QStringLiteral("Sélectionnez l'horaire"), RoutesScreen::Mode::ChooseSchedule);
    auto out = start(env.stack().pushForResult(picker));
    // Entries are built once the reply is in, hence the wait before they are collected.
    QTRY_COMPARE(picker->findChildren<ExpandableEntry *>().size(), 2);
    const auto entries = picker->findChildren<ExpandableEntry *>();
    QTRY_COMPARE(texts(picker, QStringLiteral("routeName")),
             (QStringList{QStringLiteral("Abidjan - Bouaké"), QStringLiteral("Nom inconnu")}));
    // Collapsed at first; Enter on the second opens "Aucun horaire", with nothing to press.
    QVERIFY(picker->findChildren<QPushButton *>(QStringLiteral("scheduleRow")).first()->isHidden() ||
            !picker->findChildren<QPushButton *>(QStringLiteral("scheduleRow")).first()->isVisible());
    entries[1]->headerButton()->setFocus();
    QTest::keyClick(entries[1]->headerButton(), Qt::Key_Return);
    // texts() skips hidden labels, so finding this one proves that the entry has opened.
    QTRY_COMPARE(texts(picker, QStringLiteral("noSchedule")), QStringList{QStringLiteral("Aucun horaire")});
    QTest::mouseClick(entries[0]->headerButton(), Qt::LeftButton);
    // The times keep the server's order, and the schedule without a departure time gets the
    // placeholder in its row.
    QTRY_COMPARE(texts(picker, QStringLiteral("departureTime")),
                 (QStringList{QStringLiteral("08:00"), QStringLiteral("14:30"), QStringLiteral("Heure de depart inconnue")}));
    const auto rows = picker->findChildren<QPushButton *>(QStringLiteral("scheduleRow"));
    QCOMPARE(rows.size(), 3);
    QCOMPARE(rows[0]->findChild<QLabel *>(QStringLiteral("activityMark"))->property("active").toBool(), true);
    QCOMPARE(rows[1]->findChild<QLabel *>(QStringLiteral("activityMark"))->property("active").toBool(), false);
    // An inactive schedule is still chosen, from the keyboard.
    rows[1]->setFocus();
    QTest::keyClick(rows[1], Qt::Key_Return);
    QTRY_VERIFY(out->done);
    QVERIFY(out->value.has_value());
    // The result carries the route together with the schedule, so both are checked: schedule 12
    // must come back with its parent, route 1.
    const auto sel = out->value->value<RouteSelection>();
    QCOMPARE(sel.route.id.value_or(0), 1);
    QCOMPARE(sel.schedule.id.value_or(0), 12);
    QCOMPARE(sel.schedule.departureTime.value_or(QString()), QStringLiteral("14:30"));

    // A schedule without a time comes back with the time absent.
    auto *again = new RoutesScreen(QStringLiteral("Sélectionnez l'horaire"), RoutesScreen::Mode::ChooseSchedule);
    auto second = start(env.stack().pushForResult(again));
    // findChildren() also returns hidden widgets, so the three rows count even while collapsed.
    // The entry is expanded next so that its row is on view for the click.
    QTRY_COMPARE(again->findChildren<QPushButton *>(QStringLiteral("scheduleRow")).size(), 3);
    again->findChildren<ExpandableEntry *>().first()->setExpanded(true);
    click(again->findChildren<QPushButton *>(QStringLiteral("scheduleRow")).at(2));
    QTRY_VERIFY(second->done);
    // The placeholder shown in the row must not leak into the result: for schedule 13 the time
    // stays an empty optional.
    QVERIFY(!second->value->value<RouteSelection>().schedule.departureTime.has_value());
}

// The title differs from the choosing one by a single accent, while the mode is Browse. The mode
// alone must decide whether a press returns a schedule.
void TestPickers::routesUnderAnotherTitleReturnNothing() {
    Env env;
    env.signIn();
    servePath(env, "/api/routes", {ok(kRoutes)});
    env.stack().push(new QWidget);
    // Opened to browse, whatever its title: a pressed schedule returns nothing.
    auto *picker = new RoutesScreen(QStringLiteral("Selectionnez l'horaire"), RoutesScreen::Mode::Browse);
    auto out = start(env.stack().pushForResult(picker));
    QTRY_COMPARE(picker->findChildren<QPushButton *>(QStringLiteral("scheduleRow")).size(), 3);
    picker->findChildren<ExpandableEntry *>().first()->setExpanded(true);
    click(picker->findChildren<QPushButton *>(QStringLiteral("scheduleRow")).first());
    QTest::qWait(50); // no result may come: the wait is the check
    QVERIFY(!out->done);
    QCOMPARE(env.stack().top(), picker);
    env.stack().pop();
    // Popping the screen completes the pending result, without a value, so a caller waiting on a
    // browsing screen is still released.
    QTRY_VERIFY(out->done);
    QVERIFY(!out->value.has_value());
}

void TestPickers::routesEmptyAndError() {
    Env env;
    env.signIn();
    // The 500 serves the first load and the empty list serves the refresh, so one screen passes
    // through both states.
    servePath(env, "/api/routes", {ScriptedServer::Reply{500, "application/json", "{}"}, ok(R"({"routes":[]})")});
    auto *picker = new RoutesScreen(QStringLiteral("Sélectionnez l'horaire"), RoutesScreen::Mode::ChooseSchedule);
    env.stack().push(picker);
    QTRY_COMPARE(texts(picker, QStringLiteral("errorText")),
                 QStringList{QStringLiteral("Erreur: ") + messages::genericFailure});
    // The pull gesture has to exist in the error state too, or a failed load could not be retried
    // that way.
    QVERIFY(picker->page()->pullToRefresh());
    picker->page()->pullToRefresh()->refresh();
    QTRY_COMPARE(texts(picker, QStringLiteral("emptyText")), QStringList{QStringLiteral("Aucune route déjà enregistré.")});
}

void TestPickers::seatSheetChoosesFreeSeats() {
    Env env;
    env.stack().push(new QWidget);
    // The sheet gets the free seat labels and the capacity directly, so this test needs neither
    // sign-in nor scripted replies.
    auto out = start(showSeatSelectionBottomSheet(&env.stack(), {QStringLiteral("01"), QStringLiteral("02"),
                                                                 QStringLiteral("12"), QStringLiteral("7")}, 12));
    BottomSheet *sheet = nullptr;
    // The assignment sits inside the condition on purpose: QTRY_VERIFY evaluates it again until
    // the sheet exists, and leaves the pointer set for the lines below.
    QTRY_VERIFY((sheet = BottomSheet::top(&env.window())));
    auto *grid = sheet->findChild<SeatGrid *>();
    QVERIFY(grid);
    QCOMPARE(texts(sheet, QStringLiteral("seatTitle")), QStringList{QStringLiteral("Choisissez un siège")});
    // Four seats to a row: 12 seats fill three rows.
    QCOMPARE(grid->rows(), 3);
    int free = 0, taken = 0;
    // The parentheses pick the counter first and then increment it. Seats 01, 02 and 12 are free;
    // the label "7" matches no seat, which leaves 9 taken.
    for (int seat = 1; seat <= 12; ++seat) (grid->isFree(seat) ? free : taken)++;
    QCOMPARE(free, 3);
    QCOMPARE(taken, 9);
    QVERIFY(!grid->isFree(7)); // "7" is not "07"
    // Cell rectangles depend on the laid-out size, so the clicks must wait for the grid to have a
    // width.
    QTRY_VERIFY(grid->width() > 0);
    // A taken seat does nothing; a free one closes the sheet with its label.
    QTest::mouseClick(grid, Qt::LeftButton, {}, grid->cellRect(3).center()); // seat 03
    QTest::qWait(20); // no result may come: the wait is the check
    QVERIFY(!out->done);
    QTest::mouseClick(grid, Qt::LeftButton, {}, grid->cellRect(1).center()); // seat 02
    QTRY_VERIFY(out->done);
    // The result is the seat's label as text, leading zero included, not its number.
    QCOMPARE(out->value, std::optional<QString>(QStringLiteral("02")));
}

void TestPickers::seatSheetKeyboard() {
    Env env;
    env.stack().push(new QWidget);
    auto out = start(showSeatSelectionBottomSheet(&env.stack(), {QStringLiteral("02"), QStringLiteral("06"),
                                                                 QStringLiteral("15")}, 15));
    BottomSheet *sheet = nullptr;
    QTRY_VERIFY((sheet = BottomSheet::top(&env.window())));
    auto *grid = sheet->findChild<SeatGrid *>();
    // Fifteen seats at four to a row need a fourth, partly filled row.
    QCOMPARE(grid->rows(), 4);
    // The test never sets the focus: the sheet must hand it to the grid itself, starting on the
    // first free seat.
    QTRY_VERIFY(grid->hasFocus());
    QCOMPARE(grid->focusedSeat(), 2);
    QTest::keyClick(grid, Qt::Key_Down); // seat 06, right under 02
    QCOMPARE(grid->focusedSeat(), 6);
    QTest::keyClick(grid, Qt::Key_Right); // skips the taken seats up to 15
    QCOMPARE(grid->focusedSeat(), 15);
    QTest::keyClick(grid, Qt::Key_Right); // nothing further: stays
    QCOMPARE(grid->focusedSeat(), 15);
    QTest::keyClick(grid, Qt::Key_Return);
    QTRY_VERIFY(out->done);
    QCOMPARE(out->value, std::optional<QString>(QStringLiteral("15")));
}

// On a desktop window the sheet is a dialog and every row of a 70-seat coach shows at
// once, in the window and unscrolled; narrow, the rows keep their size and scroll.
void TestPickers::seatSheetShowsEveryRowOnWideWindows() {
    Env env;
    env.window().resize(1280, 800);
    env.stack().push(new QWidget);
    QStringList free;
    // Every third seat from 1 to 70 is free, 24 in all. The labels are padded to two digits, so 1
    // becomes "01", the form the grid compares with.
    for (int seat = 1; seat <= 70; seat += 3) free << QStringLiteral("%1").arg(seat, 2, 10, QLatin1Char('0'));
    auto out = start(showSeatSelectionBottomSheet(&env.stack(), free, 70));
    BottomSheet *sheet = nullptr;
    QTRY_VERIFY((sheet = BottomSheet::top(&env.window())));
    QVERIFY(sheet->isDialog());
    auto *grid = sheet->findChild<SeatGrid *>();
    QTRY_VERIFY(grid->height() > 0);
    // Tests the bottom right cell against the window, the grid and the sheet's content, since a
    // scrolled or clipped cell can lie within one and outside another. It reads the geometry
    // afresh on each call, so it also serves after the resize.
    const auto lastCellInView = [&] {
        // Cells are counted five to a row, one more than the seats, because the gap between them
        // has an index too. With three rows the last index would be 14.
        const QRect last = grid->cellRect(grid->rows() * 5 - 1);
        const QRect inWindow(grid->mapTo(&env.window(), last.topLeft()), last.size());
        return env.window().rect().contains(inWindow) && grid->rect().contains(last) &&
               sheet->content()->rect().contains(QRect(grid->mapTo(sheet->content(), last.topLeft()), last.size()));
    };
    QTRY_VERIFY(lastCellInView());
    // Fitting all the rows must not squeeze them: a cell keeps at least 20 pixels of height.
    QVERIFY(grid->cellRect(0).height() >= 20);
    // The last free seat is reached from the keyboard and chosen.
    for (int i = 0; i < 30; ++i) QTest::keyClick(grid, Qt::Key_Right);
    // From 01 to 70 there are 23 steps between free seats; the 30 presses overshoot on purpose, as
    // Right stays put on the last one.
    QCOMPARE(grid->focusedSeat(), 70);
    // The open sheet must switch from dialog to narrow form in place. The same grid is used
    // afterwards, so the focused seat has to survive the change for Return to give 70.
    env.window().resize(460, 820);
    QTRY_VERIFY(!sheet->isDialog());
    QTRY_VERIFY(!lastCellInView());
    QTest::keyClick(grid, Qt::Key_Return);
    QTRY_VERIFY(out->done);
    QCOMPARE(out->value, std::optional<QString>(QStringLiteral("70")));
}

void TestPickers::seatSheetDismissed() {
    Env env;
    env.stack().push(new QWidget);
    // No free seats and a capacity of zero: the sheet still opens, with a grid of no rows that can
    // receive Escape.
    auto out = start(showSeatSelectionBottomSheet(&env.stack(), {}, 0));
    BottomSheet *sheet = nullptr;
    QTRY_VERIFY((sheet = BottomSheet::top(&env.window())));
    QCOMPARE(sheet->findChild<SeatGrid *>()->rows(), 0);
    QTest::keyClick(sheet->findChild<SeatGrid *>(), Qt::Key_Escape);
    QTRY_VERIFY(out->done);
    QVERIFY(!out->value.has_value());
}

// Supplies main() with a QApplication and runs the slots. The moc include after it is needed
// because the Q_OBJECT class is defined in a source file, not a header.
QTEST_MAIN(TestPickers)
#include "test_pickers.moc"
