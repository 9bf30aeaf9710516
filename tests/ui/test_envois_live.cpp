// The parcel list against a real ovra-server: the server's parcels under their chips,
// the search, dispatching a parcel in two goes with a refused excess between them, and
// the link sheet of the trip read back from its PDF; a refresh while the server is down.
#include "live_server.h"
#include "live_session.h"
#include "ui_support.h"

#include "platform/pdf/pdf_preview.h"
#include "platform/widgets/async_page.h"
#include "platform/widgets/bottom_sheet.h"
#include "platform/widgets/choice_chip.h"
#include "platform/widgets/fields.h"
#include "platform/widgets/form.h"
#include "platform/widgets/message_bar.h"
#include "platform/widgets/record_table.h"
#include "platform/widgets/refresh_banner.h"
#include "platform/widgets/screen_stack.h"
#include "providers/bus_provider.h"
#include "providers/route_provider.h"
#include "screens/colis/details_envoi.h"
#include "screens/colis/filtre_fiche_liaison.h"
#include "screens/colis/liste_envois.h"
#include "screens/fonctions-base/routes.h"
#include "screens/master_app.h"
#include "services/api_client.h"
#include "services/base_service.h"

#include <QBuffer>
#include <QComboBox>
#include <QJsonArray>
#include <QLineEdit>
#include <QPdfDocument>
#include <QPdfSelection>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include <algorithm>

using namespace uitest;

namespace {

// Asks the server directly, without going through the screen's providers, so the expected values
// stay independent of the code under test. A reply without a "colis" array gives an empty one.
QJsonArray serverColis(const QString &base, const QString &token) {
    return send("GET", base + "/api/colis/agence", token).body["colis"].toArray();
}

// An unknown id gives an empty object, so the comparisons that follow fail on an empty status or a
// zero count.
QJsonObject byId(const QJsonArray &list, qint64 id) {
    for (const QJsonValue v : list)
        if (v.toObject()["id"].toInteger() == id) return v.toObject();
    return {};
}

// Adds up the pieces over all the dispatches of a parcel: a missing "envoies" array counts as 0,
// and goes of 2 and 1 give 3.
qint64 sentSoFar(const QJsonObject &c) {
    qint64 n = 0;
    for (const QJsonValue e : c["envoies"].toArray()) n += e.toObject()["quantite_envoyee"].toInteger();
    return n;
}

// The position in this list is the row in the model; openSheetFor and the table's choose() rely on
// that. A parcel without a reference still takes its place, as an empty string.
QStringList shownRefs(ListeEnvoisScreen *s) {
    QStringList out;
    for (int i = 0; i < s->model()->rowCount(); ++i) out << s->model()->record(i).reference.value_or(QString());
    return out;
}

// Opens the dispatch sheet of the parcel from the keyboard: its row, then Space.
bool openSheetFor(ListeEnvoisScreen *s, const QString &ref) {
    // The row is looked up among the rows now shown, so the caller must first select a chip, and a
    // search, that lets the parcel through.
    const int row = int(shownRefs(s).indexOf(ref));
    if (row < 0) return false;
    s->listView()->setFocus();
    s->listView()->setCurrentIndex(s->model()->index(row));
    QTest::keyClick(s->listView(), Qt::Key_Space);
    // The sheet's pointer is null until it opens, hence the test before isVisible(). On a timeout
    // the result is false and the caller's QVERIFY fails.
    return QTest::qWaitFor([&] { return s->dispatchSheet() && s->dispatchSheet()->isVisible(); }, 5000);
}

} // namespace

// Each slot starts its own server and environment, so the parcels dispatched by one test never
// reach the other.
class TestEnvoisLive : public QObject {
    Q_OBJECT
private slots:
    void listSearchDispatchAndLinkSheet();
    void refreshWithTheServerDownKeepsTheList();
};

void TestEnvoisLive::refreshWithTheServerDownKeepsTheList() {
    // Declared before the environment, so it is destroyed after it: the window goes while the
    // server object still exists.
    LiveServer server;
    Env env;
    MasterScreen *master = serveDemoAndSignIn(server, env, QStringLiteral("agent.colis"));
    QVERIFY(master);
    master->selectTab(1);
    ListeEnvoisScreen *s = nullptr;
    // The cast gives null while the tab's body is another widget, so it is tried again until the
    // list is there. The inner parentheses keep the assignment a single condition for the macro.
    QTRY_VERIFY((s = qobject_cast<ListeEnvoisScreen *>(master->body())));
    // At least one row is required, or the later comparisons could pass on two empty lists.
    QTRY_VERIFY_WITH_TIMEOUT(s->model() && s->model()->rowCount() > 0, 30000);
    const QStringList rows = shownRefs(s);
    RefreshBanner *banner = s->page()->refreshBanner();
    QVERIFY(banner->isHidden());

    // The server stops: F5 keeps the list, under the failure.
    server.stop();
    QTRY_VERIFY(s->listView()->isVisible());
    env.window().activateWindow(); // keys reach shortcuts in the active window only
    QVERIFY(QTest::qWaitForWindowActive(&env.window()));
    s->listView()->setFocus();
    QVERIFY(press(Qt::Key_F5));
    QTRY_VERIFY_WITH_TIMEOUT(banner->isVisible(), 30000);
    QCOMPARE(banner->text(),
             QStringLiteral("Actualisation impossible : ") + messages::connectionFailure);
    // A page that already has rows must stay on its content and not turn to an error view.
    QCOMPARE(s->page()->kind(), AsyncPage::Kind::Content);
    QCOMPARE(shownRefs(s), rows);

    // Back on the same database and port: "Réessayer" brings the list, the banner goes.
    QVERIFY2(server.serveAgain(), qPrintable(server.output()));
    click(banner->retryButton());
    QTRY_VERIFY_WITH_TIMEOUT(banner->isHidden(), 30000);
    QCOMPARE(shownRefs(s), rows);
}

// The steps build on each other. For a parcel of 3 pieces: 2 are sent, a second go of 2 is refused
// because 1 is left, then that 1 completes it.
void TestEnvoisLive::listSearchDispatchAndLinkSheet() {
    LiveServer server;
    Env env;
    MasterScreen *master = serveDemoAndSignIn(server, env, QStringLiteral("agent.colis"));
    QVERIFY(master);
    const QString base = server.baseUrl();
    QCOMPARE(master->tabLabels().at(1), QStringLiteral("Envois"));
    master->selectTab(1);
    ListeEnvoisScreen *s = nullptr;
    QTRY_VERIFY((s = qobject_cast<ListeEnvoisScreen *>(master->body())));
    QTRY_VERIFY_WITH_TIMEOUT(s->model(), 30000);
    const QString token = getToken();
    QJsonArray colis = serverColis(base, token);
    QVERIFY(colis.size() > 10);

    // Each chip lists the server's parcels of its status, in the server's order.
    const char *codes[] = {"record", "partially_sent", "sent"};
    for (int chip = 0; chip < 3; ++chip) {
        QStringList expected;
        for (const QJsonValue v : colis)
            if (v.toObject()["statut"].toString() == codes[chip]) expected << v.toObject()["reference"].toString();
        s->chips()->setSelected(chip);
        // Without a parcel of this status the comparison below would hold for two empty lists and
        // prove nothing.
        QVERIFY2(!expected.isEmpty(), codes[chip]);
        QCOMPARE(shownRefs(s), expected);
    }

    // The search: a sender's telephone tail, a reference in lower case.
    s->chips()->setSelected(0);
    // Three pieces at least: after a first go of 2 something must be left, or the parcel would be
    // fully sent at once and the partial steps could not run.
    QJsonObject target;
    for (const QJsonValue v : colis)
        if (v.toObject()["statut"] == "record" && v.toObject()["nombre"].toInteger() >= 3) {
            target = v.toObject();
            break;
        }
    QVERIFY(!target.isEmpty());
    const QString ref = target["reference"].toString();
    const QString phone = target["expediteur"].toObject()["telephone"].toString();
    const QString tail = phone.right(4);
    // Other recorded parcels may share the same four digits, so the matches are counted, one for
    // each true condition, instead of expecting a single row.
    int expected = 0;
    for (const QJsonValue v : colis)
        expected += v.toObject()["statut"] == "record" &&
                    v.toObject()["expediteur"].toObject()["telephone"].toString().contains(tail);
    // The blanks typed around the digits must not count in the search, or no telephone number
    // would match.
    QTest::keyClicks(s->searchField()->edit(), QStringLiteral(" ") + tail + QStringLiteral(" "));
    QCOMPARE(s->model()->rowCount(), expected);
    QVERIFY(shownRefs(s).contains(ref));
    s->searchField()->edit()->setText(ref.toLower());
    QCOMPARE(shownRefs(s), QStringList{ref});
    // The search has to be emptied here, or it would go on narrowing the lists compared later
    // under the other chips.
    s->searchField()->clear();

    // First dispatch: 2 of its pieces on the 06:00 Abidjan - Bouaké with AB-5002-CI.
    QTRY_VERIFY_WITH_TIMEOUT(busProvider().value().hasData(), 30000);
    QVERIFY(openSheetFor(s, ref));
    const qint64 pieces = target["nombre"].toInteger();
    QCOMPARE(s->countField()->text(), QString::number(pieces));
    // findText gives -1 for an unknown plate, which would leave the field without a bus; that is
    // why the buses are awaited before the sheet opens.
    s->busField()->combo()->setCurrentIndex(s->busField()->combo()->findText(QStringLiteral("AB-5002-CI")));
    QTest::keyClick(s->hourField(), Qt::Key_Return);
    RoutesScreen *routes = nullptr;
    QTRY_VERIFY((routes = qobject_cast<RoutesScreen *>(env.stack().top())));
    QTRY_VERIFY_WITH_TIMEOUT(routeProvider().value().hasData(), 30000);
    // Set at the first match so that chooseSchedule runs once even if the same route and hour
    // appear again.
    bool chosen = false;
    for (const RouteVoyage &r : *routeProvider().value().value())
        if (r.name == QStringLiteral("Abidjan - Bouaké"))
            for (const Schedule &h : r.horaires)
                if (h.departureTime == QStringLiteral("06:00") && !chosen) {
                    routes->chooseSchedule(r, h);
                    chosen = true;
                }
    QVERIFY(chosen);
    QTRY_COMPARE(s->hourField()->value(), QStringLiteral("Abidjan - Bouaké – 06:00"));
    s->countField()->setText(QStringLiteral("2"));
    click(s->sendButton());
    // A successful dispatch closes the sheet, so its null pointer marks the end of the request.
    QTRY_VERIFY_WITH_TIMEOUT(!s->dispatchSheet(), 30000);
    QTRY_VERIFY(bar(env.window()));
    QCOMPARE(bar(env.window())->params().textColor, QColor(0x2E, 0x7D, 0x32));
    // The array read earlier is a snapshot; the new status and quantities need another request.
    colis = serverColis(base, token);
    QJsonObject now = byId(colis, target["id"].toInteger());
    QCOMPARE(now["statut"].toString(), QStringLiteral("partially_sent"));
    QCOMPARE(sentSoFar(now), 2);
    // Kept to find this same trip again on the link sheet at the end.
    const qint64 tripId = now["envoies"].toArray().first().toObject()["trip_id"].toInteger();

    // The list shows it under "Partiellement envoyé"; the sheet offers what is left.
    QTRY_VERIFY_WITH_TIMEOUT(s->model(), 30000);
    s->chips()->setSelected(1);
    QVERIFY(shownRefs(s).contains(ref));
    QVERIFY(openSheetFor(s, ref));
    QCOMPARE(s->countField()->text(), QString::number(pieces - 2));
    QCOMPARE(s->hourField()->value(), QStringLiteral("Abidjan - Bouaké – 06:00")); // kept

    // More than what is left: the server's message, the sheet open, nothing changed.
    s->countField()->setText(QString::number(pieces - 1));
    click(s->sendButton());
    // A refusal leaves the sheet open, so its closing can't tell when the reply has come; the
    // sending flag does.
    QTRY_VERIFY_WITH_TIMEOUT(!s->isSending(), 30000);
    QTRY_VERIFY(bar(env.window()));
    QCOMPARE(bar(env.window())->params().textColor, palette::red);
    QVERIFY(!bar(env.window())->message().isEmpty());
    QVERIFY(s->dispatchSheet());
    QCOMPARE(sentSoFar(byId(serverColis(base, token), target["id"].toInteger())), 2);

    // The rest: the parcel is sent.
    s->countField()->setText(QString::number(pieces - 2));
    // Return in the count field sends as the button does, which covers the second way to submit.
    QTest::keyClick(s->countField()->edit(), Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(!s->dispatchSheet(), 30000);
    now = byId(serverColis(base, token), target["id"].toInteger());
    QCOMPARE(now["statut"].toString(), QStringLiteral("sent"));
    QCOMPARE(sentSoFar(now), pieces);
    QTRY_VERIFY_WITH_TIMEOUT(s->model(), 30000);
    s->chips()->setSelected(2);
    QVERIFY(shownRefs(s).contains(ref));

    // On a desktop window the same parcels fill a table; the parcel chosen there shows
    // its details beside it, and a new sort keeps it chosen.
    env.window().resize(1280, 800);
    QTRY_VERIFY(s->tableView() && s->tableView()->isVisible());
    MasterDetailView *table = s->tableView();
    QCOMPARE(table->table()->model()->rowCount(), s->model()->rowCount());
    table->choose(int(shownRefs(s).indexOf(ref)));
    // A lambda because QTRY_COMPARE evaluates it again at each try, while the details pane may not
    // exist yet; -1 stands for no pane.
    const auto shownId = [table] {
        auto *d = table->details() ? table->details()->findChild<DetailsEnvoiScreen *>() : nullptr;
        return d ? d->colisId() : -1;
    };
    QTRY_COMPARE(shownId(), target["id"].toInteger());
    table->table()->sortByColumn(0, Qt::DescendingOrder);
    QStringList sorted;
    for (int r = 0; r < table->table()->model()->rowCount(); ++r)
        sorted << table->table()->model()->index(r, 0).data().toString();
    // The expected order ignores case and follows the locale; "> 0" puts the greater reference
    // first, as the descending sort does.
    QStringList expectedOrder = shownRefs(s);
    std::sort(expectedOrder.begin(), expectedOrder.end(),
              [](const QString &a, const QString &b) { return QString::localeAwareCompare(a.toLower(), b.toLower()) > 0; });
    QCOMPARE(sorted, expectedOrder);
    // The row may have moved with the sort, so the selection has to follow the parcel and not the
    // row number.
    QCOMPARE(shownId(), target["id"].toInteger());
    env.window().resize(460, 820);
    QTRY_VERIFY(s->listView()->isVisible());

    // The link sheet of that trip lists the parcel, with the others on the trip.
    click(s->ficheButton());
    FiltreFicheLiaisonScreen *f = nullptr;
    QTRY_VERIFY((f = qobject_cast<FiltreFicheLiaisonScreen *>(env.stack().top())));
    QTRY_VERIFY_WITH_TIMEOUT(f->selectedTrip(), 30000);
    QComboBox *trips = f->tripField()->combo();
    // Trips are chosen one by one until the id is that of the dispatch. If none matches, the last
    // one stays chosen and the comparison below fails.
    for (int i = 0; i < trips->count(); ++i) {
        f->chooseTrip(i);
        if (f->selectedTrip()->id == tripId) break;
    }
    QCOMPARE(*f->selectedTrip()->id, tripId);
    QTRY_VERIFY_WITH_TIMEOUT(f->showsPreview() && !f->preview()->bytes().isEmpty(), 30000);
    const QString text = pdfText(f->preview()->bytes());
    // The server's parcels are split in two: a parcel sent on several trips belongs to this one as
    // soon as one of its dispatches carries the trip's id.
    QStringList onTrip, elsewhere;
    for (const QJsonValue v : serverColis(base, token)) {
        bool on = false;
        for (const QJsonValue e : v.toObject()["envoies"].toArray()) on = on || e.toObject()["trip_id"].toInteger() == tripId;
        (on ? onTrip : elsewhere) << v.toObject()["reference"].toString();
    }
    QVERIFY(onTrip.contains(ref));
    for (const QString &r : onTrip) QVERIFY2(text.contains(r), qPrintable(r));
    // Checking the absent references too shows that the sheet is limited to the trip and doesn't
    // list every parcel.
    for (const QString &r : elsewhere) QVERIFY2(!text.contains(r), qPrintable(r));
    QVERIFY(text.contains(QStringLiteral("LISTE DES COLIS")));
}

QTEST_MAIN(TestEnvoisLive)
#include "test_envois_live.moc"
