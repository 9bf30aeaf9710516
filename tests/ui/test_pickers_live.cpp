// The destination and the route pickers against ovra-server's demo company, from the
// keyboard.
#include "live_server.h"
#include "live_session.h"
#include "ui_support.h"

#include "platform/widgets/fields.h"
#include "platform/widgets/form.h"
#include "platform/widgets/record_list.h"
#include "platform/widgets/screen_stack.h"
#include "screens/destination.h"
#include "screens/fonctions-base/routes.h"
#include "screens/login.h"
#include "screens/master_app.h"
#include "services/api_client.h"
#include "services/base_service.h"

#include <QPushButton>
#include <QTest>

using namespace uitest;

// A single slot signs in to a live server, then pushes two pickers in turn on the Env's stack and
// waits for each one's result. Key events alone make the choice. Each picker has to close before
// its result is read, and the slot ends by checking that the stack is back where it started.
class TestPickersLive : public QObject {
    Q_OBJECT
private slots:
    void pickAgencyAndDeparture();
};

void TestPickersLive::pickAgencyAndDeparture() {
    LiveServer server;
    Env env;
    QVERIFY(serveDemoAndSignIn(server, env, QStringLiteral("agent.colis")));
    const qint64 own = getAgenceId();
    // The loop below compares each row with this id, so an id of 0 would let it pass for a list
    // that does contain the clerk's own agency.
    QVERIFY(own > 0);

    // The company's agencies but the clerk's own; Down and Enter take the second row.
    auto *picker = new DestinationScreen;
    auto agency = start(env.stack().pushForResult(picker));
    // Row 1 is read below, hence at least two rows. The && keeps a view that is still null from
    // being dereferenced while polling.
    QTRY_VERIFY_WITH_TIMEOUT(picker->listView() && picker->listView()->model()->rowCount() >= 2, 30000);
    RecordListView *list = picker->listView();
    for (int row = 0; row < list->model()->rowCount(); ++row)
        QVERIFY(static_cast<RecordListModel<Agence> *>(list->model())->record(row).id != own);
    // Copied before any key is sent, so the comparison at the end does not need the picker or its
    // model to be alive.
    const Agence second = static_cast<RecordListModel<Agence> *>(list->model())->record(1);
    // The test never sets this focus, so the wait checks that the picker gives it to the list by
    // itself.
    QTRY_VERIFY(list->hasFocus());
    // One Down lands on row 1 only if row 0 was current, so the id check below covers the starting
    // row as well.
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Return);
    QTRY_VERIFY(agency->done);
    QVERIFY(agency->value.has_value());
    QCOMPARE(agency->value->value<Agence>().id, second.id);

    // A route's first departure, opened and chosen with Enter.
    auto *routes = new RoutesScreen(QStringLiteral("Sélectionnez l'horaire"), RoutesScreen::Mode::ChooseSchedule);
    auto departure = start(env.stack().pushForResult(routes));
    QTRY_VERIFY_WITH_TIMEOUT(!routes->findChildren<ExpandableEntry *>().isEmpty(), 30000);
    ExpandableEntry *entry = routes->findChildren<ExpandableEntry *>().first();
    entry->headerButton()->setFocus();
    QTest::keyClick(entry->headerButton(), Qt::Key_Return);
    QTRY_VERIFY(entry->isExpanded());
    // Looked up by object name under the opened entry; findChild gives null when there is none, so
    // it is checked before setFocus().
    auto *schedule = entry->findChild<QPushButton *>(QStringLiteral("scheduleRow"));
    QVERIFY2(schedule, "the demo routes have departure times");
    schedule->setFocus();
    QTest::keyClick(schedule, Qt::Key_Return);
    QTRY_VERIFY(departure->done);
    QVERIFY(departure->value.has_value());
    const auto sel = departure->value->value<RouteSelection>();
    QVERIFY(sel.route.id.has_value());
    QVERIFY(sel.schedule.departureTime.has_value());
    // The top screen is the bottom one again, so neither picker was left on the stack.
    QCOMPARE(env.stack().top(), env.stack().screens().first());
}

QTEST_MAIN(TestPickersLive)
#include "test_pickers_live.moc"
