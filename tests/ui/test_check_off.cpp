// Parcels checked off by scanning them, against a scripted backend: on the link sheet
// while the car is loaded, and on the reception sheet of the arrivals tab as the car is
// unloaded; the scanner's keys never change the fields they land in.
#include "envois_fixture.h"
#include "ui_support.h"

#include "platform/widgets/fields.h"
#include "platform/widgets/form.h"
#include "platform/widgets/message_bar.h"
#include "platform/widgets/modal_hooks.h"
#include "platform/widgets/scan_undo.h"
#include "platform/widgets/scanner.h"
#include "platform/widgets/screen_stack.h"
#include "screens/colis/arrivages.h"
#include "screens/colis/details_envoi.h"
#include "screens/colis/filtre_fiche_liaison.h"
#include "screens/scan_open.h"

#include <QApplication>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace uitest;

namespace {

constexpr int kGap = 50;

// A scanner wired as the application wires it, typing where the keyboard focus is.
struct Scanner {
    ScanListener listener{kGap};
    explicit Scanner(Env &env) {
        qApp->installEventFilter(&listener);
        QObject::connect(&listener, &ScanListener::scanned, &env.stack(),
                         [&env](const QString &code) { openScanned(&env.stack(), code); });
    }
    ~Scanner() { qApp->removeEventFilter(&listener); }
    // The code's keys without a pause between them, the first one `afterMs` after the
    // last key, then Enter; false when no widget has the focus.
    bool scan(const QString &code, int afterMs = 0) {
        QWidget *w = QApplication::focusWidget();
        if (!w) return false;
        typeAfter(w, code, afterMs);
        QTest::keyClick(w, Qt::Key_Return);
        return true;
    }
    static void typeAfter(QWidget *w, const QString &text, int afterMs) {
        const char first = text.at(0).toLatin1();
        QTest::keyPress(w, first, Qt::NoModifier, afterMs);
        QTest::keyRelease(w, first);
        QTest::keyClicks(w, text.mid(1));
    }
};

QString barText(Env &env) { return bar(env.window()) ? bar(env.window())->message() : QString(); }

void serveEnvois(Env &env) {
    const QByteArray me = userJson({});
    env.server().setHandler([me](const ScriptedServer::Request &r) -> ScriptedServer::Reply {
        const QByteArray path = r.path.split('?').first();
        if (path == "/api/user") return {200, "application/json", me};
        if (path.startsWith("/api/colis/agence")) return {200, "application/json", envoisfx::colis()};
        if (path.endsWith("/depart")) return {200, "application/json", R"({"parti":false,"parti_le":null})"};
        if (path.startsWith("/api/trips")) return {200, "application/json", envoisfx::trips()};
        return {200, "application/json", "{}"};
    });
}

// Parcels coming to the clerk's agency: ARR1 (2 pieces) and ARR2 (1) on trip 7, ARR3 on
// trip 8, ARR4 arrived already.
QJsonObject arrival(int id, const char *statut, int trip, int sent) {
    return {{"id", id},
            {"reference", QStringLiteral("ARR%1").arg(id)},
            {"nombre", sent},
            {"envoye", sent},
            {"statut", statut},
            {"trip_id", trip},
            {"destinataire", QJsonObject{{"id", 2}, {"name", "Ama"}, {"telephone", QStringLiteral("0700%1").arg(id)}}},
            {"agence_destination", QJsonObject{{"id", 3}, {"name", "Bouaké Centre"}}}};
}

void serveArrivals(Env &env) {
    const QByteArray me = userJson({});
    const QByteArray arrivals = QJsonDocument(QJsonObject{{"colis", QJsonArray{arrival(1, "in_transit", 7, 2),
                                                                               arrival(2, "sent", 7, 1),
                                                                               arrival(3, "in_transit", 8, 3),
                                                                               arrival(4, "arrived", 7, 3)}}})
                                    .toJson(QJsonDocument::Compact);
    env.server().setHandler([me, arrivals](const ScriptedServer::Request &r) -> ScriptedServer::Reply {
        const QByteArray path = r.path.split('?').first();
        if (path == "/api/user") return {200, "application/json", me};
        if (path == "/api/colis/arrivages") return {200, "application/json", arrivals};
        if (r.method == "POST")
            return {200, "application/json", R"({"message":"2 colis réceptionnés.","arrives":2,"ecarts":0})"};
        if (path.startsWith("/api/trips")) return {200, "application/json", R"({"trips":[]})"};
        return {200, "application/json", R"({"colis":[]})"};
    });
}

QStringList countTexts(ArrivagesScreen *s) {
    QStringList out;
    for (FormField *f : s->receptionCounts()) out << f->text();
    return out;
}

QList<bool> checkMarks(ArrivagesScreen *s) {
    QList<bool> out;
    for (FormField *f : s->receptionCounts())
        out << f->parentWidget()->findChild<QLabel *>(QStringLiteral("checkMark"))->isVisible();
    return out;
}

ArrivagesScreen *openArrivals(Env &env) {
    env.signIn();
    serveArrivals(env);
    auto *s = new ArrivagesScreen;
    env.stack().push(s);
    if (!QTest::qWaitFor([s] { return s->model() && s->model()->rowCount() == 5; }, 10000)) return nullptr;
    return s;
}

} // namespace

class TestCheckOff : public QObject {
    Q_OBJECT
private slots:
    void scanUndoPutsFieldsBack();
    void linkSheetChecksScannedParcels_data();
    void linkSheetChecksScannedParcels();
    void linkSheetCheckOffStartsAgainOnAnotherSheet();
    void linkSheetScanLeavesFieldsAlone();
    void arrivalScanOpensItsTripAndChecksItOff();
    void arrivalScansKeepTypedCounts();
    void arrivalScanWithoutSheet();
};

void TestCheckOff::scanUndoPutsFieldsBack() {
    QWidget w;
    auto *edit = new QLineEdit(QStringLiteral("3"), &w);
    auto *combo = new QComboBox(&w);
    combo->addItems({QStringLiteral("Abidjan"), QStringLiteral("Bouaké"), QStringLiteral("Korhogo")});
    auto *other = new QLineEdit(&w);
    ScanUndo undo(kGap);
    undo.watch(edit);
    undo.watch(combo);
    QSignalSpy started(&undo, &ScanUndo::burstStarted);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));

    // A count selected whole: the burst replaced it; undone, it is back, still selected.
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, QStringLiteral("ARR1"));
    QCOMPARE(edit->text(), QStringLiteral("ARR1"));
    QCOMPARE(started.size(), 1);
    QVERIFY(undo.undo());
    QCOMPARE(edit->text(), QStringLiteral("3"));
    QCOMPARE(edit->selectedText(), QStringLiteral("3"));
    QVERIFY(!undo.undo()); // once

    // Typed by hand, then a scan after a pause: only the scan's characters go.
    edit->clear();
    QTest::keyClicks(edit, QStringLiteral("12"), Qt::NoModifier, 2 * kGap);
    Scanner::typeAfter(edit, QStringLiteral("ARR1"), 2 * kGap);
    QCOMPARE(edit->text(), QStringLiteral("12ARR1"));
    QVERIFY(undo.undo());
    QCOMPARE(edit->text(), QStringLiteral("12"));

    // A drop-down's type-ahead follows the code; undone, it shows its entry again.
    combo->setFocus();
    QTest::keyClicks(combo, QStringLiteral("KOR-1"));
    QCOMPARE(combo->currentIndex(), 2);
    QVERIFY(undo.undo());
    QCOMPARE(combo->currentIndex(), 0);

    // A burst elsewhere leaves the watched fields alone.
    other->setFocus();
    QTest::keyClicks(other, QStringLiteral("ARR2"));
    QVERIFY(!undo.undo());
    QCOMPARE(other->text(), QStringLiteral("ARR2"));
}

void TestCheckOff::linkSheetChecksScannedParcels_data() {
    QTest::addColumn<QStringList>("scans");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("progress");
    QTest::addColumn<QString>("missing");
    // Today's first trip (31) carries OVR-A1002 and ovr-b2001; OVR-B2002 is on trip 32.
    QTest::newRow("one") << QStringList{"OVR-A1002"} << "Colis contrôlé : OVR-A1002" << "Contrôlés : 1 / 2"
                         << "À contrôler : ovr-b2001";
    QTest::newRow("any case") << QStringList{"OVR-B2001"} << "Colis contrôlé : ovr-b2001" << "Contrôlés : 1 / 2"
                              << "À contrôler : OVR-A1002";
    QTest::newRow("twice") << QStringList{"OVR-A1002", "ovr-a1002"} << "Colis déjà contrôlé : OVR-A1002"
                           << "Contrôlés : 1 / 2" << "À contrôler : ovr-b2001";
    QTest::newRow("another trip") << QStringList{"OVR-B2002"} << "Ce colis n'est pas sur cette fiche : OVR-B2002"
                                  << "Contrôlés : 0 / 2" << "À contrôler : ovr-b2001, OVR-A1002"; // oldest first, as listed
    QTest::newRow("all") << QStringList{"ovr-b2001", "OVR-A1002"} << "Colis contrôlé : OVR-A1002"
                         << "Contrôlés : 2 / 2" << "Tous les colis de la fiche sont contrôlés";
}

void TestCheckOff::linkSheetChecksScannedParcels() {
    QFETCH(QStringList, scans);
    QFETCH(QString, message);
    QFETCH(QString, progress);
    QFETCH(QString, missing);
    Env env;
    env.signIn();
    serveEnvois(env);
    Scanner scanner(env);
    auto *f = new FiltreFicheLiaisonScreen;
    env.stack().push(f);
    QTRY_VERIFY(f->showsPreview());
    QVERIFY(f->checkStrip()->isVisible());
    QCOMPARE(f->checkProgress()->text(), QStringLiteral("Contrôlés : 0 / 2"));
    QTRY_VERIFY(QApplication::focusWidget());
    for (const QString &code : scans) QVERIFY(scanner.scan(code));
    QCOMPARE(f->checkMessage()->text(), message);
    QVERIFY(f->checkMessage()->isVisible());
    QCOMPARE(f->checkProgress()->text(), progress);
    QCOMPARE(f->checkMissing()->text(), missing);
    // Taken by the screen: nothing opened, no other message.
    QCOMPARE(env.stack().top(), f);
    QVERIFY(barText(env).isEmpty());
}

void TestCheckOff::linkSheetCheckOffStartsAgainOnAnotherSheet() {
    Env env;
    env.signIn();
    serveEnvois(env);
    Scanner scanner(env);
    auto *f = new FiltreFicheLiaisonScreen;
    env.stack().push(f);
    // Nothing shown yet: the scan is not the screen's.
    QVERIFY(!f->showsPreview());
    QVERIFY(!f->takeScan(QStringLiteral("OVR-A1002")));
    QTRY_VERIFY(f->showsPreview());
    QTRY_VERIFY(QApplication::focusWidget());
    const auto scanned = [&](const QString &code, const QString &progress) {
        return scanner.scan(code) && f->checkProgress()->text() == progress;
    };
    QVERIFY(scanned(QStringLiteral("OVR-A1002"), QStringLiteral("Contrôlés : 1 / 2")));

    // One destination: a sheet of its own, checked from none; the other's parcel is not on it.
    f->chooseDestination(1);
    QCOMPARE(f->selectedDestination()->name, QStringLiteral("Bouaké Centre"));
    QCOMPARE(f->checkProgress()->text(), QStringLiteral("Contrôlés : 0 / 1"));
    QVERIFY(f->checkMessage()->isHidden());
    QVERIFY(scanned(QStringLiteral("OVR-A1002"), QStringLiteral("Contrôlés : 0 / 1")));
    QCOMPARE(f->checkMessage()->text(), QStringLiteral("Ce colis n'est pas sur cette fiche : OVR-A1002"));
    QVERIFY(scanned(QStringLiteral("OVR-B2001"), QStringLiteral("Contrôlés : 1 / 1")));
    QCOMPARE(f->checkMissing()->text(), QStringLiteral("Tous les colis de la fiche sont contrôlés"));

    // Another trip.
    f->chooseTrip(1);
    QCOMPARE(f->checkProgress()->text(), QStringLiteral("Contrôlés : 0 / 1"));
    QCOMPARE(f->checkMissing()->text(), QStringLiteral("À contrôler : OVR-B2002"));
    QVERIFY(scanned(QStringLiteral("OVR-B2002"), QStringLiteral("Contrôlés : 1 / 1")));

    // Another day, then today again: the first trip from none.
    modal::queueAnswer(QDate::currentDate().addDays(-1));
    f->pickDate();
    QTRY_VERIFY(!f->showsPreview());
    QVERIFY(!f->takeScan(QStringLiteral("OVR-A1002")));
    modal::queueAnswer(QDate::currentDate());
    f->pickDate();
    QTRY_VERIFY(f->showsPreview());
    QCOMPARE(f->selectedTrip()->id, 31);
    QCOMPARE(f->checkProgress()->text(), QStringLiteral("Contrôlés : 0 / 2"));
}

void TestCheckOff::linkSheetScanLeavesFieldsAlone() {
    Env env;
    env.signIn();
    serveEnvois(env);
    Scanner scanner(env);
    auto *f = new FiltreFicheLiaisonScreen;
    env.stack().push(f);
    QTRY_VERIFY(f->showsPreview());
    f->openNamesSheet();
    QTRY_VERIFY(f->namesSheet());
    auto *driver = f->namesSheet()->findChild<FormField *>(QStringLiteral("driverInput"));
    QTRY_COMPARE(QApplication::focusWidget(), driver->edit());
    QTest::keyClicks(driver->edit(), QStringLiteral("Konan"));
    // The scan's keys land in the name being typed: the name stays, the parcel is checked.
    QVERIFY(scanner.scan(QStringLiteral("OVR-A1002"), 2 * kGap));
    QCOMPARE(driver->text(), QStringLiteral("Konan"));
    QCOMPARE(f->checkProgress()->text(), QStringLiteral("Contrôlés : 1 / 2"));
    QVERIFY(f->namesSheet());
    QVERIFY(press(Qt::Key_Escape));
    QTRY_VERIFY(!f->namesSheet());

    // In the trip drop-down, "AA" types ahead to the second trip: the sheet being
    // checked stays, with its ticks.
    f->tripField()->combo()->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), f->tripField()->combo());
    QVERIFY(scanner.scan(QStringLiteral("AA-0001"), 2 * kGap));
    QCOMPARE(f->selectedTrip()->id, 31);
    QCOMPARE(f->tripField()->combo()->currentIndex(), 0);
    QCOMPARE(f->checkProgress()->text(), QStringLiteral("Contrôlés : 1 / 2"));
    QCOMPARE(f->checkMessage()->text(), QStringLiteral("Ce colis n'est pas sur cette fiche : AA-0001"));
}

void TestCheckOff::arrivalScanOpensItsTripAndChecksItOff() {
    Env env;
    ArrivagesScreen *s = openArrivals(env);
    QVERIFY(s);
    Scanner scanner(env);
    // From the search field: the trip's sheet opens, the field keeps nothing of the scan.
    s->searchField()->edit()->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), s->searchField()->edit());
    QVERIFY(scanner.scan(QStringLiteral("arr1")));
    QTRY_VERIFY(s->receptionSheet() && s->receptionSheet()->isVisible());
    QCOMPARE(s->searchField()->text(), QString());
    QCOMPARE(s->model()->rowCount(), 5);
    // Checked: its count is what was sent; the other, not scanned, counts none yet.
    QCOMPARE(countTexts(s), (QStringList{"2", "0"}));
    QCOMPARE(checkMarks(s), (QList<bool>{true, false}));
    QCOMPARE(s->receptionProgress()->text(), QStringLiteral("Contrôlés : 1 / 2"));
    QCOMPARE(s->receptionScanMessage()->text(), QStringLiteral("Colis contrôlé : ARR1"));

    // The keyboard is in the first count now: refused scans change nothing there.
    FormField *first = s->receptionCounts().first();
    QTRY_COMPARE(QApplication::focusWidget(), first->edit());
    struct Refused {
        QString code, message;
    };
    for (const Refused &r : {Refused{"ARR1", "Colis déjà contrôlé : ARR1"},
                             Refused{"ARR3", "Ce colis n'est pas sur ce car : ARR3"},
                             Refused{"ARR4", "Ce colis n'est pas sur ce car : ARR4"},
                             Refused{"XYZ-404", "Ce colis n'est pas sur ce car : XYZ-404"}}) {
        QVERIFY(scanner.scan(r.code));
        QCOMPARE(s->receptionScanMessage()->text(), r.message);
        QCOMPARE(countTexts(s), (QStringList{"2", "0"}));
        QCOMPARE(s->receptionProgress()->text(), QStringLiteral("Contrôlés : 1 / 2"));
    }
    QVERIFY(barText(env).isEmpty());
    QVERIFY(first->parentWidget()->findChild<QLabel *>(QStringLiteral("ecartLabel"))->isHidden());

    QVERIFY(scanner.scan(QStringLiteral("ARR2")));
    QCOMPARE(countTexts(s), (QStringList{"2", "1"}));
    QCOMPARE(checkMarks(s), (QList<bool>{true, true}));
    QCOMPARE(s->receptionProgress()->text(), QStringLiteral("Contrôlés : 2 / 2"));
    // Nothing is recorded before the clerk confirms.
    QVERIFY(requestsTo(env.server(), "POST", "/api/trips/7/arrive").isEmpty());
    click(s->receptionButton());
    QTRY_VERIFY(!s->receptionSheet());
    QCOMPARE(requestsTo(env.server(), "POST", "/api/trips/7/arrive").value(0).body,
             QByteArray(R"({"colis":[{"id":1,"recu":2},{"id":2,"recu":1}]})"));

    // The next car's sheet is checked from none.
    QTRY_VERIFY(s->model() && s->model()->rowCount() == 5);
    s->listView()->setFocus();
    QVERIFY(scanner.scan(QStringLiteral("ARR3")));
    QTRY_VERIFY(s->receptionSheet() && s->receptionSheet()->isVisible());
    QCOMPARE(countTexts(s), (QStringList{"3"}));
    QCOMPARE(s->receptionProgress()->text(), QStringLiteral("Contrôlés : 1 / 1"));
}

void TestCheckOff::arrivalScansKeepTypedCounts() {
    Env env;
    ArrivagesScreen *s = openArrivals(env);
    QVERIFY(s);
    Scanner scanner(env);
    // Opened by hand: the counts say what was sent, and no check-off shows until a scan.
    s->openRow(0);
    QTRY_VERIFY(s->receptionSheet() && s->receptionSheet()->isVisible());
    QVERIFY(s->receptionProgress()->isHidden());
    FormField *first = s->receptionCounts().first();
    QTRY_COMPARE(QApplication::focusWidget(), first->edit());
    // One piece of ARR1 counted by hand, then ARR2 scanned with the keyboard still there.
    QTest::keyClicks(first->edit(), QStringLiteral("1"));
    QVERIFY(scanner.scan(QStringLiteral("ARR2"), 2 * kGap));
    QCOMPARE(countTexts(s), (QStringList{"1", "1"}));
    QCOMPARE(checkMarks(s), (QList<bool>{false, true}));
    QCOMPARE(s->receptionProgress()->text(), QStringLiteral("Contrôlés : 1 / 2"));
    QCOMPARE(first->parentWidget()->findChild<QLabel *>(QStringLiteral("ecartLabel"))->text(),
             QStringLiteral("Écart : 1 manquant(s)"));
}

void TestCheckOff::arrivalScanWithoutSheet() {
    Env env;
    ArrivagesScreen *s = openArrivals(env);
    QVERIFY(s);
    // Not on its way, or no parcel at all: not the tab's; nothing opens here.
    QVERIFY(!s->takeScan(QStringLiteral("ARR4")));
    QVERIFY(!s->takeScan(QStringLiteral("XYZ-404")));
    QVERIFY(!s->receptionSheet());
    // Through the scanner: the parcel's details, as anywhere else.
    Scanner scanner(env);
    s->listView()->setFocus();
    QVERIFY(scanner.scan(QStringLiteral("ARR4")));
    QTRY_VERIFY(qobject_cast<DetailsEnvoiScreen *>(env.stack().top()));
    QCOMPARE(qobject_cast<DetailsEnvoiScreen *>(env.stack().top())->colisId(), 4);
    QVERIFY(!s->receptionSheet());
}

QTEST_MAIN(TestCheckOff)
#include "test_check_off.moc"
