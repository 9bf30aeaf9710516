// A car unloaded at Bouaké against a real ovra-server: every parcel of one of the demo
// trips on its way is scanned off the arrivals tab, the reception confirmed, and the
// server holds each parcel arrived with all its pieces.
#include "live_server.h"
#include "live_session.h"
#include "ui_support.h"

#include "figures/arrivages_rows.h"
#include "platform/widgets/form.h"
#include "platform/widgets/message_bar.h"
#include "platform/widgets/scanner.h"
#include "platform/widgets/screen_stack.h"
#include "screens/colis/arrivages.h"
#include "screens/master_app.h"
#include "screens/scan_open.h"
#include "services/base_service.h"

#include <QApplication>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace uitest;

namespace {

// Fetches the arrivals list afresh on each call and picks the parcel by id. When the id is not
// listed the result is an empty object, whose "statut" reads as an empty string, so the caller's
// comparison with "arrived" fails.
QJsonObject serverColis(const QString &base, const QString &token, qint64 id) {
    for (const QJsonValue v : send("GET", base + "/api/colis/arrivages", token).body["colis"].toArray())
        if (v.toObject()["id"].toInteger() == id) return v.toObject();
    return {};
}

} // namespace

class TestCheckOffLive : public QObject {
    Q_OBJECT
private slots:
    void everyParcelScannedThenReceived();
};

// The parcels to scan come from the screen's own model, but the final checks ask the server
// directly, so they don't rest on what the application shows.
void TestCheckOffLive::everyParcelScannedThenReceived() {
    LiveServer server;
    Env env;
    MasterScreen *master = serveDemoAndSignIn(server, env, QStringLiteral("agent.bouake"));
    QVERIFY2(master, qPrintable(server.output().right(2000)));
    // indexOf gives -1 when no tab has this label, hence the check before the tab is selected.
    const int tab = int(master->tabLabels().indexOf(QStringLiteral("Arrivages")));
    QVERIFY(tab >= 0);
    master->selectTab(tab);
    QTRY_VERIFY(qobject_cast<ArrivagesScreen *>(master->body()));
    auto *arrivals = qobject_cast<ArrivagesScreen *>(master->body());
    QTRY_VERIFY_WITH_TIMEOUT(arrivals->model() && arrivals->model()->rowCount() > 0, 30000);

    // The demo's cars of yesterday are on their way: the first with several parcels.
    qint64 trip = 0;
    QList<Colis> parcels;
    // Stops at the first heading whose trip has two receivable parcels or more. `parcels` is
    // overwritten for each trip tried, so it matches `trip` only once `trip` is non-zero; zero
    // means none was found.
    for (int row = 0; row < arrivals->model()->rowCount() && !trip; ++row)
        if (arrivals->model()->isHeading(row))
            if (const auto id = arrivals->model()->group(row).tripId) {
                parcels = arrivals->model()->arrivals().receivableOnTrip(*id);
                if (parcels.size() >= 2) trip = *id;
            }
    QVERIFY2(trip, "no trip on its way with two parcels or more");

    ScanListener scanner(50);
    qApp->installEventFilter(&scanner);
    QObject::connect(&scanner, &ScanListener::scanned, &env.stack(),
                     [&env](const QString &code) { openScanned(&env.stack(), code); });
    arrivals->listView()->setFocus();
    QTRY_VERIFY(QApplication::focusWidget());
    // The focus is looked up on every call because the first scan opens the sheet, which can move
    // it. The keys follow each other without a delay, to stay within the listener's gap.
    const auto scan = [](const QString &code) {
        QTest::keyClicks(QApplication::focusWidget(), code);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    };
    // The first in lower case, as some scanners send it; each one twice.
    scan(parcels.first().reference->toLower());
    // The sheet must be up before the loop, whose scans are checked against it at once.
    QTRY_VERIFY(arrivals->receptionSheet() && arrivals->receptionSheet()->isVisible());
    QCOMPARE(arrivals->receptionCounts().size(), parcels.size());
    // Only the second scan's message is compared. The first parcel was already checked in lower
    // case, so it is scanned three times in all: with two parcels, five scans still end at
    // "Contrôlés : 2 / 2".
    for (const Colis &c : parcels) {
        scan(*c.reference);
        scan(*c.reference);
        QCOMPARE(arrivals->receptionScanMessage()->text(), QStringLiteral("Colis déjà contrôlé : ") + *c.reference);
    }
    QCOMPARE(arrivals->receptionProgress()->text(),
             QStringLiteral("Contrôlés : %1 / %1").arg(parcels.size()));
    QCOMPARE(arrivals->receptionCheck().missing(), QStringList());

    click(arrivals->receptionButton());
    // The sheet closes once the reception has gone through, so the server is queried only after
    // this wait and the message.
    QTRY_VERIFY_WITH_TIMEOUT(!arrivals->receptionSheet(), 30000);
    QTRY_VERIFY(bar(env.window()) && bar(env.window())->message().contains(QStringLiteral("colis réceptionnés.")));
    const QString token = getToken();
    for (const Colis &c : parcels) {
        const QJsonObject onServer = serverColis(server.baseUrl(), token, *c.id);
        QCOMPARE(onServer["statut"].toString(), QStringLiteral("arrived"));
        // No count was typed: the received figure comes from the scans alone, which must equal the
        // pieces sent and leave no gap.
        QCOMPARE(onServer["recu"].toInteger(), arrivages::piecesSent(c));
        QCOMPARE(onServer["ecart"].toInteger(), 0);
    }
    qApp->removeEventFilter(&scanner);
}

QTEST_MAIN(TestCheckOffLive)
#include "test_check_off_live.moc"
