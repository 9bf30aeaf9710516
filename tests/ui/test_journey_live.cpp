// One parcel's whole journey against a real ovra-server: registered at Abidjan through
// the counter form (its pickup code on its receipt), dispatched, its car sent off from
// the link sheet screen, received at Bouaké from the arrivals tab a piece short, handed
// over with its code; the history card lists each step with the clerk who took it.
#include "platform/company_clock.h"
#include "live_server.h"
#include "live_session.h"
#include "ui_support.h"

#include "models/bus.h"
#include "models/route.h"
#include "platform/widgets/choice_chip.h"
#include "platform/widgets/fields.h"
#include "platform/widgets/form.h"
#include "platform/widgets/message_bar.h"
#include "platform/widgets/modal_hooks.h"
#include "platform/widgets/screen_stack.h"
#include "providers/user_provider.h"
#include "screens/colis/arrivages.h"
#include "screens/colis/details_envoi.h"
#include "screens/colis/filtre_fiche_liaison.h"
#include "screens/colis/home-colis/enregistrement_colis.h"
#include "screens/master_app.h"
#include "screens/receipts.h"
#include "screens/stats.h"
#include "services/agence_service.h"
#include "services/api_client.h"
#include "services/base_service.h"
#include "services/bus_service.h"
#include "services/colis_depart_partiel_service.h"
#include "services/voyage/route_service.h"

#include <QComboBox>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace uitest;
using Input = EnregistrementScreen::Input;

namespace {

// Spins the event loop until the coroutine finishes, so a service call reads as a plain blocking
// call. The task is moved in because a QCoro task cannot be copied.
ApiResponse wait(QCoro::Task<ApiResponse> t) { return QCoro::waitFor(std::move(t)); }

// Asks the server directly over HTTP, so a step is judged by what was stored and not by what a
// screen shows. The path picks the list searched, the agency's parcels or its arrivals. An id that
// is not in the list gives an empty object, whose fields read as "" and 0, so the comparison on it
// fails instead of crashing.
QJsonObject serverColis(const QString &base, const QString &token, const QString &path, qint64 id) {
    for (const QJsonValue v : send("GET", base + path, token).body["colis"].toArray())
        if (v.toObject()["id"].toInteger() == id) return v.toObject();
    return {};
}

// Gives an empty string while no message bar is shown, so it can be polled from the QTRY macros.
QString barText(Env &env) { return bar(env.window()) ? bar(env.window())->message() : QString(); }

} // namespace

class TestJourneyLive : public QObject {
    Q_OBJECT
private slots:
    void registeredDispatchedDepartedReceivedShortHandedOver();
};

// The journey has two halves, each with its own Env and its own clerk. The server is declared
// outside both, so the Bouaké half finds what the Abidjan half stored; id, tripId and code carry
// the parcel from one to the other.
void TestJourneyLive::registeredDispatchedDepartedReceivedShortHandedOver() {
    LiveServer server;
    qint64 id = 0;
    qint64 tripId = 0;
    QString code;
    // The first half is a lambda so that its Env is destroyed before the second one is built.
    // QVERIFY cannot be used inside, since it expands to a bare return and this lambda returns a
    // QString. Each failed step returns an empty string instead, and the check after the lambda
    // reports it.
    const QString base = [&] {
        // ---- Abidjan: register, dispatch, send the car off.
        Env env;
        MasterScreen *master = serveDemoAndSignIn(server, env, QStringLiteral("agent.colis"));
        if (!master) return QString();
        EnregistrementScreen *form = nullptr;
        // The predicate also assigns form, so the pointer is set as soon as the wait succeeds. The
        // same pattern is used for the screens waited for further down.
        if (!QTest::qWaitFor([&] { return (form = qobject_cast<EnregistrementScreen *>(master->body())); }))
            return QString();
        const ApiResponse agences = wait(getAgences());
        Agence bouake;
        for (const Agence &a : *agences.dataAs<QList<Agence>>())
            if (a.name == QStringLiteral("Bouaké Centre")) bouake = a;
        // When no agency has that name, bouake is still the default-built value without an id, and
        // the half stops here rather than registering a parcel with no destination.
        if (!bouake.id) return QString();
        form->setDestination(bouake);
        form->input(Input::ExpediteurTelephone)->setText(QStringLiteral("0701020304"));
        form->input(Input::ExpediteurName)->setText(QStringLiteral("Kofi Parcours"));
        form->input(Input::DestinataireTelephone)->setText(QStringLiteral("0509080706"));
        form->input(Input::DestinataireName)->setText(QStringLiteral("Ama Parcours"));
        form->input(Input::Nature)->setText(QStringLiteral("Carton"));
        form->input(Input::Contenu)->setText(QStringLiteral("Pagnes"));
        // Three pieces are registered and all three dispatched; Bouaké then counts two, which
        // gives the gap of 3 - 2 = 1 checked there and in the figures.
        form->input(Input::Nombre)->setText(QStringLiteral("3"));
        form->input(Input::Valeur)->setText(QStringLiteral("30000"));
        form->input(Input::Tarif)->setText(QStringLiteral("3000"));
        click(form->saveButton());
        DetailsEnvoiScreen *details = nullptr;
        // Two waits in a row: the details screen comes on top first, and its parcel may arrive
        // later. The optional is dereferenced just below, so it must hold a value by then.
        if (!QTest::qWaitFor([&] { return (details = qobject_cast<DetailsEnvoiScreen *>(env.stack().top())); }, 30000) ||
            !QTest::qWaitFor([&] { return details->shownColis().has_value(); }, 30000))
            return QString();
        id = *details->shownColis()->id;
        // A missing code becomes an empty string, which cannot pass the check for six characters
        // after the lambda.
        code = details->codeRetrait().value_or(QString());
        // The code goes on the sender's receipt.
        const auto &u = userProvider().value();
        const std::optional<QByteArray> receipt =
            QCoro::waitFor(generateSharePDF(*details->shownColis(), u.value() ? *u.value() : std::nullopt, code));
        if (!receipt || !pdfText(*receipt).contains(QStringLiteral("Code de retrait : ") + code)) return QString();

        // Dispatched whole onto today's 14:00 car to Bouaké.
        const QList<RouteVoyage> routes = *wait(getRoutes()).dataAs<QList<RouteVoyage>>();
        const QList<Bus> buses = *wait(getBus()).dataAs<QList<Bus>>();
        // Zero stands for "not found". Both ids are set together, so testing routeId alone is
        // enough for the pair.
        qint64 routeId = 0, scheduleId = 0;
        for (const RouteVoyage &r : routes)
            if (r.name == QStringLiteral("Abidjan - Bouaké"))
                for (const Schedule &s : r.horaires)
                    if (s.departureTime && s.departureTime->startsWith(QStringLiteral("14:00"))) {
                        routeId = *r.id;
                        scheduleId = *s.id;
                    }
        if (!routeId || buses.isEmpty()) return QString();
        const QString today = formats::companyToday().toString(QStringLiteral("dd/MM/yyyy"));
        // The count of 3 equals the number typed in the form, so nothing of the parcel stays
        // behind in Abidjan.
        const ApiResponse sent = wait(addSentColis(id, routeId, *buses.first().id, scheduleId, 3, today));
        if (!sent.ok()) return QString();
        // The trip is read back from the stored parcel. Its id then identifies the car twice: on
        // the link sheet screen and among the headings of the arrivals tab. A parcel without a
        // trip would give 0.
        tripId = serverColis(server.baseUrl(), getToken(), "/api/colis/agence", id)["trip_id"].toInteger();

        // The link sheet screen of that car: "Départ du car", confirmed.
        auto *fiche = new FiltreFicheLiaisonScreen;
        env.stack().push(fiche);
        int index = -1;
        if (!QTest::qWaitFor([&] {
                // The index is reset at each poll because the combo may have been refilled since
                // the last one, which would make an earlier index point at another trip. Both the
                // hour and the plate must match, as either alone could belong to a different car.
                index = -1;
                for (int i = 0; i < fiche->tripField()->combo()->count(); ++i)
                    if (fiche->tripField()->combo()->itemText(i).contains(QStringLiteral("14:00")) &&
                        fiche->tripField()->combo()->itemText(i).contains(*buses.first().registrationNo))
                        index = i;
                return index >= 0;
            }, 30000))
            return QString();
        fiche->chooseTrip(index);
        // The entry was picked by its text; comparing ids proves that it is the parcel's own trip
        // before the car is sent off.
        if (fiche->selectedTrip()->id != tripId ||
            !QTest::qWaitFor([&] { return fiche->departButton()->isEnabled(); }, 30000))
            return QString();
        // The answer has to be queued before the click, because the click is what brings up the
        // confirmation.
        modal::queueAnswer(QStringLiteral("oui"));
        click(fiche->departButton());
        // The button's new text shows that the departure went through, so the message bar is read
        // only after it.
        if (!QTest::qWaitFor([&] { return fiche->departButton()->text() == QStringLiteral("Car parti"); }, 30000))
            return QString();
        if (barText(env) != QStringLiteral("Départ du car enregistré.")) return QString();
        return server.baseUrl();
    }();
    // An empty base means that some step of the first half gave up. The last 2000 characters of
    // the server's output go into the failure message, being the closest clue to which one.
    QVERIFY2(!base.isEmpty(), qPrintable(server.output().right(2000)));
    QVERIFY(id > 0 && tripId > 0);
    QCOMPARE(code.size(), 6);
    // The first Env is gone, so the Abidjan clerk gets a token by a direct login for this one look
    // at the server.
    const QString colisToken = loginToken(base, QStringLiteral("agent.colis"));
    QCOMPARE(serverColis(base, colisToken, "/api/colis/agence", id)["statut"].toString(), QStringLiteral("in_transit"));

    // ---- Bouaké: the car comes in a piece short; the receiver comes with the code.
    Env env;
    // Set before signing in, since the login request itself must reach the server used in the
    // first half.
    api::setBaseUrl(base);
    MasterScreen *master = signInThroughLogin(env, QStringLiteral("agent.bouake"));
    QVERIFY(master);
    const int tab = int(master->tabLabels().indexOf(QStringLiteral("Arrivages")));
    QVERIFY(tab >= 0);
    master->selectTab(tab);
    QTRY_VERIFY(qobject_cast<ArrivagesScreen *>(master->body()));
    auto *arrivals = qobject_cast<ArrivagesScreen *>(master->body());
    QTRY_VERIFY_WITH_TIMEOUT(arrivals->model(), 30000);
    int heading = -1;
    // Headings and parcels share one flat list of rows, so the car is found by looking for the
    // heading whose group carries the trip id.
    for (int row = 0; row < arrivals->model()->rowCount(); ++row)
        if (arrivals->model()->isHeading(row) && arrivals->model()->group(row).tripId == tripId) heading = row;
    QVERIFY(heading >= 0);
    arrivals->listView()->setFocus();
    // Space acts on the current row, so the heading is made current before the key is sent.
    arrivals->listView()->setCurrentIndex(arrivals->model()->index(heading));
    QTest::keyClick(arrivals->listView(), Qt::Key_Space);
    QTRY_VERIFY(arrivals->receptionSheet() && arrivals->receptionSheet()->isVisible());
    FormField *ours = nullptr;
    // Each count field carries its parcel's id in a dynamic property. Matching on it picks the
    // right field even if the car brought other parcels too.
    for (FormField *f : arrivals->receptionCounts())
        if (f->property("colisId").toLongLong() == id) ours = f;
    QVERIFY(ours);
    QCOMPARE(ours->text(), QStringLiteral("3"));
    // The field already holds 3. Selecting it first makes the typed 2 replace that digit instead
    // of being added to it.
    ours->edit()->selectAll();
    QTest::keyClicks(ours->edit(), QStringLiteral("2"));
    QTest::keyClick(ours->edit(), Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(!arrivals->receptionSheet(), 30000);
    QTRY_VERIFY(barText(env).contains(QStringLiteral("colis réceptionnés.")));
    const QString bouakeToken = getToken();
    const QJsonObject received = serverColis(base, bouakeToken, "/api/colis/arrivages", id);
    QCOMPARE(received["statut"].toString(), QStringLiteral("arrived"));
    // Two pieces received out of three sent leave a gap of one, while the parcel as a whole still
    // counts as arrived.
    QCOMPARE(received["recu"].toInteger(), 2);
    QCOMPARE(received["ecart"].toInteger(), 1);

    // Under "Arrivés", opened, handed over with its code.
    QTRY_VERIFY_WITH_TIMEOUT(arrivals->model() && arrivals->model()->rowCount() > 0, 30000);
    arrivals->chips()->setSelected(1);
    QTest::keyClicks(arrivals->searchField()->edit(), received["reference"].toString());
    // Headings count as rows, so the one parcel left by the search makes two: its heading and
    // itself.
    QTRY_COMPARE(arrivals->model()->rowCount(), 2);
    QTest::keyClick(arrivals->searchField()->edit(), Qt::Key_Return);
    QTRY_VERIFY(qobject_cast<DetailsEnvoiScreen *>(env.stack().top()));
    auto *details = qobject_cast<DetailsEnvoiScreen *>(env.stack().top());
    QTRY_VERIFY_WITH_TIMEOUT(details->findChild<QWidget *>(QStringLiteral("remiseCard")), 30000);
    QCOMPARE(details->findChild<QLabel *>(QStringLiteral("ecartValue"))->text(),
             QStringLiteral("Écart : 1 colis manquant(s) à l'arrivée"));
    auto *codeField = details->findChild<FormField *>(QStringLiteral("remiseCode"));
    auto *nameField = details->findChild<FormField *>(QStringLiteral("remiseNom"));
    // A wrong code first: refused in red, the form kept.
    QTest::keyClicks(codeField->edit(), code == QStringLiteral("000000") ? QStringLiteral("111111") : QStringLiteral("000000"));
    QTest::keyClicks(nameField->edit(), QStringLiteral("Ama Parcours"));
    QTest::keyClick(nameField->edit(), Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(details->findChild<QLabel *>(QStringLiteral("remiseError"))->text(),
                              QStringLiteral("Code de retrait incorrect."), 30000);
    // The content may have been drawn again meanwhile: the fields are looked up afresh.
    codeField = details->findChild<FormField *>(QStringLiteral("remiseCode"));
    nameField = details->findChild<FormField *>(QStringLiteral("remiseNom"));
    QCOMPARE(nameField->text(), QStringLiteral("Ama Parcours"));
    // The refused code is still in the field, so it is selected and overwritten by the right one.
    codeField->edit()->selectAll();
    QTest::keyClicks(codeField->edit(), code);
    QTest::keyClick(codeField->edit(), Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(barText(env), QStringLiteral("Colis remis à Ama Parcours."), 30000);
    QTRY_COMPARE(details->findChild<QLabel *>(QStringLiteral("statusBadge"))->text(), QStringLiteral("Livré"));

    // The history, newest first, each step with its clerk.
    QTRY_VERIFY_WITH_TIMEOUT(details->historiqueLoaded() && details->historique().size() >= 5 &&
                                 details->historique().first().action == QStringLiteral("delivered"),
                             30000);
    QStringList steps;
    for (const ColisHistorique &h : details->historique())
        steps << h.action.value_or(QString()) + QStringLiteral(" by ") + h.userUsername.value_or(QString());
    QCOMPARE(steps, (QStringList{"delivered by agent.bouake", "arrived by agent.bouake", "departed by agent.colis",
                                 "dispatched by agent.colis", "registered by agent.colis"}));
    auto *card = details->findChild<QWidget *>(QStringLiteral("historiqueCard"));
    // The rows are waited for separately, because the data can be loaded before the card has drawn
    // it.
    QTRY_COMPARE(card->findChildren<QFrame *>(QStringLiteral("historiqueRow")).size(), 5);
    QStringList actions, values;
    // findChildren walks the widgets in child order, so the texts come out in the order of the
    // rows and can be compared as whole lists.
    for (auto *l : card->findChildren<QLabel *>(QStringLiteral("historiqueAction"))) actions << l->text();
    for (auto *l : card->findChildren<QLabel *>(QStringLiteral("historiqueValues"))) values << l->text();
    QCOMPARE(actions, (QStringList{"Remise au destinataire", "Arrivée", "Départ du car", "Expédition", "Enregistrement"}));
    QCOMPARE(values.at(0), QStringLiteral("Remis à Ama Parcours  ·  avec le code de retrait"));
    QCOMPARE(values.at(1), QStringLiteral("Reçus : 2 / 3  ·  Écart : 1"));
    QVERIFY(card->findChildren<QLabel *>(QStringLiteral("historiqueUser")).at(0)->text().contains(
        QStringLiteral("(agent.bouake)  ·  Bouaké Centre")));

    // Handed over, it stays in Bouaké's arrivals, out of the tab's sections, and its
    // day's figures count both the arrival and the handover.
    QCOMPARE(serverColis(base, bouakeToken, "/api/colis/arrivages", id)["statut"].toString(),
             QStringLiteral("delivered"));
    QVERIFY(env.stack().pop());
    QTRY_VERIFY_WITH_TIMEOUT(arrivals->isVisible() && arrivals->model() && arrivals->model()->rowCount() == 0,
                             30000);
    // The parcel is delivered now, so it must be missing under each of the three chips and not
    // only under the one it was opened from.
    for (int section = 0; section < 3; ++section) {
        arrivals->chips()->setSelected(section);
        QCOMPARE(arrivals->model()->rowCount(), 0);
    }
    const int statsTab = int(master->tabLabels().indexOf(QStringLiteral("Stats")));
    QVERIFY(statsTab >= 0);
    master->selectTab(statsTab);
    QTRY_VERIFY(qobject_cast<StatistiqueScreen *>(master->body()));
    auto *stats = qobject_cast<StatistiqueScreen *>(master->body());
    // Turns the figures into "label=value" strings, so one comparison checks labels, values and
    // order. While the block is not drawn yet the list is empty, and the polling comparison simply
    // tries again.
    auto dayArrivals = [stats] {
        QStringList out;
        if (auto *block = stats->findChild<QWidget *>(QStringLiteral("arrivagesFigures")))
            for (auto *c : block->findChildren<QWidget *>(QStringLiteral("metricCard")))
                out << c->property("label").toString() + "=" +
                           c->findChild<QLabel *>(QStringLiteral("metricValue"))->text();
        return out;
    };
    // One parcel arrived, one was handed over, one had a gap, and 3 - 2 = 1 piece is missing.
    QTRY_COMPARE_WITH_TIMEOUT(dayArrivals(), (QStringList{"Arrivés=1", "Remis=1", "Écarts=1", "Pièces manquantes=1"}),
                              30000);
}

// The class with Q_OBJECT is declared in a .cpp, so its moc output has to be included here by
// hand.
QTEST_MAIN(TestJourneyLive)
#include "test_journey_live.moc"
