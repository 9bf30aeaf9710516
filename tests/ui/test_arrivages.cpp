// The parcel's journey on the screens against a scripted backend: the arrivals tab
// (sections, trips, search, receiving a trip with counts), the details' reception,
// handover, cancel and history, and the departure on the link sheet screen; with the
// refusals the real server gives only rarely.
#include "ui_support.h"

#include "figures/stats_figures.h"
#include "platform/widgets/async_page.h"
#include "platform/widgets/bottom_sheet.h"
#include "platform/widgets/choice_chip.h"
#include "platform/widgets/form.h"
#include "platform/widgets/message_bar.h"
#include "platform/widgets/modal_hooks.h"
#include "platform/widgets/refresh_banner.h"
#include "platform/widgets/screen_stack.h"
#include "providers/arrivages_provider.h"
#include "providers/trip_provider.h"
#include "screens/colis/arrivages.h"
#include "screens/colis/details_envoi.h"
#include "screens/colis/filtre_fiche_liaison.h"

#include <QAbstractItemModelTester>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <algorithm>

using namespace uitest;
using Reply = ScriptedServer::Reply;

namespace {

// A parcel coming to the signed-in clerk's agency (3) from Abidjan (1).
QJsonObject arrival(int id, const QString &statut, std::optional<int> trip, int sent, QJsonObject extra = {}) {
    // The count given as sent fills both "nombre" and "envoye"; a parcel not sent yet passes 0 and
    // overrides "nombre". The telephones end in the id, so parcel 2 has 05002 and 07002 and can be
    // found alone by a search. Without a trip the key stays, with a null value.
    QJsonObject c{{"id", id},
                  {"reference", QStringLiteral("ARR%1").arg(id)},
                  {"nombre", sent},
                  {"envoye", sent},
                  {"valeur", 10000},
                  {"tarif", 2500},
                  {"statut", statut},
                  {"created_at", "2026-12-15T08:30:00Z"},
                  {"trip_id", trip ? QJsonValue(*trip) : QJsonValue()},
                  {"expediteur", QJsonObject{{"id", 1}, {"name", "Kofi"}, {"telephone", QStringLiteral("0500%1").arg(id)}}},
                  {"destinataire", QJsonObject{{"id", 2}, {"name", "Ama"}, {"telephone", QStringLiteral("0700%1").arg(id)}}},
                  {"agence_depart", QJsonObject{{"id", 1}, {"name", "Abidjan Adjamé"}, {"city", "Abidjan"}}},
                  {"agence_destination", QJsonObject{{"id", 3}, {"name", "Bouaké Centre"}, {"city", "Bouaké"}}}};
    // Merged last, so an extra replaces a default of the same name as well as adding a new key.
    for (auto it = extra.begin(); it != extra.end(); ++it) c[it.key()] = it.value();
    return c;
}

QByteArray body(const QJsonObject &o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }
QByteArray colisList(const QJsonArray &a) { return body(QJsonObject{{"colis", a}}); }

// ARR1 to ARR3 are on their way, ARR4 has arrived with one piece missing of three, and ARR5 has
// been waiting since November without a trip. Trip 8 is used here but is absent from the trips
// below. Tests take entries by position, such as index 3 for ARR4, so new parcels go at the end.
const QJsonArray kArrivals{
    arrival(1, "in_transit", 7, 2),
    arrival(2, "sent", 7, 1),
    arrival(3, "in_transit", 8, 3),
    arrival(4, "arrived", 7, 3, {{"recu", 2}, {"ecart", 1}, {"arrive_le", "2026-12-16 09:12:00"}}),
    arrival(5, "arrived", std::nullopt, 1, {{"arrive_le", "2026-11-20 10:00:00"}, {"en_attente", true}}),
};

// Only trip 7 is described. The parcels of trip 8 therefore get a heading made from the number
// alone.
const QByteArray kTrips = R"({"trips":[{"id":7,"departure_date":"16/12/2026","route":{"id":1,"name":"Abidjan - Bouaké"},)"
                          R"("schedule":{"id":2,"departure_time":"07:30"},"bus":{"id":3,"registration_no":"AB-123-CI"}}]})";

// Answers by path; the writes with the replies queued for them (200 {} once they run out).
struct Backend {
    // The handler reads these members at each request, so a test changes the next answer by
    // assigning one of them, with no need to install the backend again.
    QByteArray arrivals = colisList(kArrivals);
    QByteArray colis = colisList({});
    QByteArray trips = kTrips;
    QByteArray historique = R"({"historique":[]})";
    QByteArray depart = R"({"parti":false,"parti_le":null})";
    int arrivalsStatus = 200;
    // One queue for every POST, whatever its path, used up from the front. A test queues the
    // replies in the order of its writes, and a write it did not expect would take a reply meant
    // for another.
    QList<Reply> writes;
    QByteArray userBody;

    void install(Env &env) {
        env.server().setHandler([this](const ScriptedServer::Request &r) -> Reply {
            const QByteArray path = r.path.split('?').first();
            // Tested before the paths, because a departure is posted to the same address from
            // which its state is read.
            if (r.method == "POST") return writes.isEmpty() ? Reply{200, "application/json", "{}"} : writes.takeFirst();
            if (path == "/api/user") return {200, "application/json", userBody};
            // The only read whose status can be changed, for the test of a failed refresh. The
            // body is still the list of parcels, so a failure carries no message of its own.
            if (path == "/api/colis/arrivages") return {arrivalsStatus, "application/json", arrivals};
            if (path == "/api/colis/agence") return {200, "application/json", colis};
            if (path.endsWith("/historique")) return {200, "application/json", historique};
            // Has to precede the /api/trips prefix test, or the state of a departure would be
            // answered with the list of trips.
            if (path.endsWith("/depart")) return {200, "application/json", depart};
            if (path.startsWith("/api/trips")) return {200, "application/json", trips};
            return {200, "application/json", "{}"};
        });
    }
};

TestUser clerk(const QString &role = QStringLiteral("agent"), const QString &service = QStringLiteral("colis")) {
    TestUser u;
    u.role = role;
    u.service = service;
    return u;
}

// The user's body and the handler are in place before the sign-in, so a request that follows it
// already finds its answer.
void start(Env &env, Backend &b, const TestUser &u = clerk()) {
    b.userBody = userJson(u);
    b.install(env);
    env.signIn(u);
}

// The list as the clerk reads it, one string a row, with "# " before a heading. One comparison
// then checks the parcels, their grouping and their order together.
QStringList rows(ArrivagesScreen *s) {
    QStringList out;
    for (int i = 0; i < s->model()->rowCount(); ++i)
        out << (s->model()->isHeading(i) ? QStringLiteral("# ") + s->model()->tripLabel(s->model()->group(i).tripId)
                                         : s->model()->record(i).reference.value_or(QString()));
    return out;
}

// Empty while there is no bar, so a test can poll the text before the message has appeared.
QString barText(Env &env) { return bar(env.window()) ? bar(env.window())->message() : QString(); }

// The details of a parcel of the arrivals list.
DetailsEnvoiScreen *openDetails(Env &env, qint64 id) {
    arrivagesProvider();
    // Returns null on a timeout, and each caller checks it with QVERIFY. The QTRY macros cannot be
    // used here, as they return without a value and this function returns a pointer.
    if (!QTest::qWaitFor([] { return arrivagesProvider().value().hasData(); }, 10000)) return nullptr;
    auto *d = new DetailsEnvoiScreen(id);
    env.stack().push(d);
    // Waits for the history as well as the parcel, so a test that counts the history requests
    // starts from a load that is finished.
    if (!QTest::qWaitFor([d] { return d->shownColis().has_value() && d->historiqueLoaded(); }, 10000)) return nullptr;
    return d;
}

// Finds a descendant by its object name, at any depth, and gives null when there is none. The
// tests use that null to check that a card or button was not built.
template <class W> W *child(QWidget *w, const char *name) { return w->findChild<W *>(QLatin1StringView(name)); }

QJsonObject jsonOf(const QByteArray &b) { return QJsonDocument::fromJson(b).object(); }

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data first fills the table of
// rows for the slot of the same name. Every test makes its own Env and Backend, so none relies on
// what another did.
class TestArrivages : public QObject {
    Q_OBJECT
private slots:
    void sectionsTripsAndSearch();
    void receiveATripWithCounts();
    void receiveOneParcel();
    void handoverRefusalsKeepTheForm_data();
    void handoverRefusalsKeepTheForm();
    void handoverDoneShowsTheDeliveredParcel();
    void identityDocumentForManagersOnly_data();
    void identityDocumentForManagersOnly();
    void historyNewestFirst();
    void cancelWithAReason_data();
    void cancelWithAReason();
    void departureOfATrip();
    void failedRefreshKeepsTheArrivals();
};

void TestArrivages::failedRefreshKeepsTheArrivals() {
    Env env;
    Backend b;
    start(env, b);
    // The headings take their labels from the trips, and not from the parcels, so the trips are
    // asked for ahead of the screen.
    tripProvider();
    auto *s = new ArrivagesScreen;
    env.stack().push(s);
    QTRY_VERIFY(s->model() && s->model()->rowCount() > 0);
    QTRY_VERIFY(s->listView()->isVisible()); // shown by a queued call
    const QStringList shown = rows(s);
    RefreshBanner *banner = s->page()->refreshBanner();
    // isHidden looks at the banner's own state, where isVisible would also be false because of a
    // hidden parent.
    QVERIFY(banner->isHidden());

    // F5 in the list: refused, the arrivals stay under the failure.
    b.arrivalsStatus = 500;
    env.window().activateWindow(); // keys reach shortcuts in the active window only
    QVERIFY(QTest::qWaitForWindowActive(&env.window()));
    s->listView()->setFocus();
    QVERIFY(press(Qt::Key_F5));
    QTRY_VERIFY(banner->isVisible());
    // The refused reply has no message in its body, so the banner ends with the generic text.
    QCOMPARE(banner->text(),
             QStringLiteral("Actualisation impossible : ") + messages::genericFailure);
    // The page must go on showing its content; a change to another kind would take away the
    // arrivals the clerk is working from.
    QCOMPARE(s->page()->kind(), AsyncPage::Kind::Content);
    QCOMPARE(rows(s), shown);

    // Parcel ARR3 was handed over meanwhile: "Réessayer" shows the list without it.
    b.arrivalsStatus = 200;
    // Index 2, ARR3, is left out.
    b.arrivals =
        colisList({kArrivals.at(0), kArrivals.at(1), kArrivals.at(3), kArrivals.at(4)});
    click(banner->retryButton());
    QTRY_VERIFY(banner->isHidden());
    QTRY_VERIFY(!rows(s).contains(QStringLiteral("ARR3")));
    // ARR1 is checked too, so that an emptied list does not pass for a refreshed one.
    QVERIFY(rows(s).contains(QStringLiteral("ARR1")));
}

void TestArrivages::sectionsTripsAndSearch() {
    Env env;
    Backend b;
    start(env, b);
    tripProvider();
    auto *s = new ArrivagesScreen;
    env.stack().push(s);
    QTRY_VERIFY(s->model());
    // Watches the model from here to the end of the test, so each change of section and each
    // search below also checks that the model announces its rows correctly.
    QAbstractItemModelTester tester(s->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    // Polled, because the parcels and the trips arrive in separate replies. Trip 7 is named by
    // route, time and bus, while trip 8 is unknown and shows its number.
    QTRY_COMPARE(rows(s), (QStringList{"# Abidjan - Bouaké / 07:30 / AB-123-CI", "ARR1", "ARR2",
                                       "# Voyage n° 8", "ARR3"}));
    QCOMPARE(s->model()->tripDay(7), QStringLiteral("16/12/2026"));
    // The visible label has no date, so the accessible text has to give it.
    QVERIFY(s->model()->data(s->model()->index(0), Qt::AccessibleTextRole).toString().contains("16/12/2026"));
    // Section 1 holds the parcels that arrived with a trip; section 2, below, holds ARR5, which
    // has been waiting and has no trip.
    s->chips()->setSelected(1);
    QCOMPARE(rows(s), (QStringList{"# Abidjan - Bouaké / 07:30 / AB-123-CI", "ARR4"}));
    s->chips()->setSelected(2);
    QCOMPARE(rows(s), (QStringList{"# Sans voyage", "ARR5"}));

    // By the receiver's telephone, by the sender's, by reference; nothing found.
    s->chips()->setSelected(0);
    // Only the receiver of ARR3 has these digits, 0700 followed by the id 3. The heading of trip 7
    // goes as well, since none of its parcels match.
    QTest::keyClicks(s->searchField()->edit(), QStringLiteral("07003"));
    QCOMPARE(rows(s), (QStringList{"# Voyage n° 8", "ARR3"}));
    s->searchField()->clear();
    QTest::keyClicks(s->searchField()->edit(), QStringLiteral("05002"));
    QCOMPARE(rows(s), (QStringList{"# Abidjan - Bouaké / 07:30 / AB-123-CI", "ARR2"}));
    s->searchField()->clear();
    // No parcel has the number 9, so the search finds nothing and the empty view takes the place
    // of the list.
    QTest::keyClicks(s->searchField()->edit(), QStringLiteral("arr9"));
    QVERIFY(s->showsEmptyView());
    s->searchField()->clear();

    // A reference scanned with its Enter opens the parcel.
    QTest::keyClicks(s->searchField()->edit(), QStringLiteral("ARR3"));
    // A scanner types the reference and ends with Enter, so the key has to open the parcel found,
    // with no click on a row.
    QTest::keyClick(s->searchField()->edit(), Qt::Key_Return);
    QTRY_VERIFY(qobject_cast<DetailsEnvoiScreen *>(env.stack().top()));
    auto *d = qobject_cast<DetailsEnvoiScreen *>(env.stack().top());
    QTRY_COMPARE(d->shownColis()->reference, QStringLiteral("ARR3"));
}

void TestArrivages::receiveATripWithCounts() {
    Env env;
    Backend b;
    start(env, b);
    auto *s = new ArrivagesScreen;
    env.stack().push(s);
    // Five rows: the headings of trips 7 and 8, with two parcels and one under them.
    QTRY_VERIFY(s->model() && s->model()->rowCount() == 5);
    // From the keyboard: the trip's heading, then Space presses its button.
    s->listView()->setFocus();
    // Row 0 is the heading of trip 7, so the sheet must hold ARR1 and ARR2 only.
    s->listView()->setCurrentIndex(s->model()->index(0));
    QTest::keyClick(s->listView(), Qt::Key_Space);
    QTRY_VERIFY(s->receptionSheet() && s->receptionSheet()->isVisible());
    QList<FormField *> counts = s->receptionCounts();
    QCOMPARE(counts.size(), 2);
    QCOMPARE(counts[0]->text(), QStringLiteral("2")); // the pieces sent
    QCOMPARE(counts[1]->text(), QStringLiteral("1"));
    // The first gap label belongs to ARR1. It stays hidden as long as the count equals the two
    // pieces sent.
    auto *gap = s->receptionSheet()->findChildren<QLabel *>(QStringLiteral("ecartLabel")).first();
    QVERIFY(gap->isHidden());
    counts[0]->edit()->selectAll();
    QTest::keyClicks(counts[0]->edit(), QStringLiteral("1"));
    QVERIFY(gap->isVisible());
    QCOMPARE(gap->text(), QStringLiteral("Écart : 1 manquant(s)"));
    // More than was sent never goes out.
    counts[1]->edit()->selectAll();
    QTest::keyClicks(counts[1]->edit(), QStringLiteral("4"));
    QTest::keyClick(counts[1]->edit(), Qt::Key_Return);
    // ARR2 was sent as one piece, so 4 is above its range of 0 to 1. The field refuses it on the
    // screen, and the next line checks that no request was made.
    QCOMPARE(counts[1]->errorText(), QStringLiteral("0 à 1"));
    QVERIFY(requestsTo(env.server(), "POST", "/api/trips/7/arrive").isEmpty());
    counts[1]->edit()->selectAll();
    QTest::keyClicks(counts[1]->edit(), QStringLiteral("1"));

    // A refusal: in red, the sheet and its counts kept.
    b.writes = {{409, "application/json", R"({"message":"ARR2 : Ce colis est déjà arrivé."})"},
                {200, "application/json", R"({"message":"2 colis réceptionnés.","arrives":2,"ecarts":1})"}};
    QTest::keyClick(counts[1]->edit(), Qt::Key_Return);
    auto *error = child<QLabel>(s->receptionSheet(), "receptionError");
    QTRY_VERIFY(error->isVisible());
    QCOMPARE(error->text(), QStringLiteral("ARR2 : Ce colis est déjà arrivé."));
    QCOMPARE(counts[0]->text(), QStringLiteral("1"));
    // Counted before the second attempt, so that the comparison further down shows a new read of
    // the list and not an earlier one.
    const int loads = int(requestsTo(env.server(), "GET", "/api/colis/arrivages").size());

    // Again with the same counts: the same key; done, the list is read again.
    click(s->receptionButton());
    // The accessor gives null once the sheet is closed, which is how the test knows that the
    // reception went through.
    QTRY_VERIFY(!s->receptionSheet());
    const auto posts = requestsTo(env.server(), "POST", "/api/trips/7/arrive");
    QCOMPARE(posts.size(), 2);
    // The key has to survive the refusal. With it a server can recognise a repeated reception as
    // the same one and not record it twice.
    QCOMPARE(posts[0].header("Idempotency-Key"), posts[1].header("Idempotency-Key"));
    // Compared byte for byte: each parcel goes out with its id and the count typed. ARR1 has 1 of
    // 2 and ARR2 has 1 of 1, hence the single discrepancy in the reply.
    QCOMPARE(posts[1].body, QByteArray(R"({"colis":[{"id":1,"recu":1},{"id":2,"recu":1}]})"));
    QTRY_VERIFY(barText(env).startsWith(QStringLiteral("2 colis réceptionnés.")));
    QCOMPARE(bar(env.window())->params().textColor, QColor(0xE8, 0x77, 0x22)); // a discrepancy: orange
    QVERIFY(barText(env).contains(QStringLiteral("Écarts : 1.")));
    QTRY_VERIFY(requestsTo(env.server(), "GET", "/api/colis/arrivages").size() > loads);
    // Esc closes a sheet opened again.
    QTRY_VERIFY(s->model() && s->model()->rowCount() == 5);
    // The scripted list has not changed, so row 0 is again the heading of trip 7 and opens the
    // same sheet.
    s->openRow(0);
    QTRY_VERIFY(s->receptionSheet() && s->receptionSheet()->isVisible());
    // Pressed inside a count field, as that is where the clerk is typing: the field must not keep
    // the key to itself.
    QTest::keyClick(s->receptionCounts().first()->edit(), Qt::Key_Escape);
    QTRY_VERIFY(!s->receptionSheet());
}

void TestArrivages::receiveOneParcel() {
    Env env;
    Backend b;
    start(env, b);
    // Parcel 3 is in transit with three pieces sent, so its details offer the reception.
    DetailsEnvoiScreen *d = openDetails(env, 3);
    QVERIFY(d);
    QTRY_VERIFY(child<QWidget>(d, "receptionCard"));
    QVERIFY(!child<QWidget>(d, "remiseCard")); // not arrived yet
    auto *count = child<FormField>(d, "recuInput");
    QCOMPARE(count->text(), QStringLiteral("3"));
    count->edit()->selectAll();
    QTest::keyClicks(count->edit(), QStringLiteral("2"));
    // The gap follows the typing: three sent less two counted leaves one missing.
    QCOMPARE(child<QLabel>(d, "recuEcart")->text(), QStringLiteral("Écart : 1 colis manquant(s)"));
    b.writes = {{403, "application/json", R"({"message":"Seule l'agence de destination peut réceptionner ce colis."})"}};
    QTest::keyClick(count->edit(), Qt::Key_Return);
    QTRY_VERIFY(child<QLabel>(d, "receptionError")->isVisible());
    QCOMPARE(child<QLabel>(d, "receptionError")->text(),
             QStringLiteral("Seule l'agence de destination peut réceptionner ce colis."));
    // After a refusal the count typed has to stay, and not go back to the 3 that were sent.
    QCOMPARE(count->text(), QStringLiteral("2"));
    QCOMPARE(jsonOf(requestsTo(env.server(), "POST", "/api/colis/3/arrive").last().body)["recu"].toInt(), 2);
}

void TestArrivages::handoverRefusalsKeepTheForm_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("codeError");
    // The error expected under the code field. Only the wrong code fills it, as its reply alone
    // has an "errors" entry for the code; the other refusals leave the field clean and speak
    // through the card's message.
    QTest::newRow("wrong code") << 422
                                << QByteArray(R"({"message":"Code de retrait incorrect.","errors":{"code":["Code de retrait incorrect."]}})")
                                << "Code de retrait incorrect." << "Code de retrait incorrect.";
    QTest::newRow("locked") << 429 << QByteArray(R"({"message":"Trop d'essais. Réessayez dans 15 minutes."})")
                            << "Trop d'essais. Réessayez dans 15 minutes." << "";
    QTest::newRow("handed over already") << 409 << QByteArray(R"({"message":"Ce colis a déjà été remis."})")
                                         << "Ce colis a déjà été remis." << "";
    QTest::newRow("another agency") << 403
                                    << QByteArray(R"({"message":"Seule l'agence de destination peut remettre ce colis."})")
                                    << "Seule l'agence de destination peut remettre ce colis." << "";
}

void TestArrivages::handoverRefusalsKeepTheForm() {
    QFETCH(int, status);
    QFETCH(QByteArray, reply);
    QFETCH(QString, message);
    QFETCH(QString, codeError);
    Env env;
    Backend b;
    start(env, b);
    // Parcel 4 has arrived with two pieces of three, so the card for the handover is shown with a
    // discrepancy and the card for the reception is not.
    DetailsEnvoiScreen *d = openDetails(env, 4);
    QVERIFY(d);
    QTRY_VERIFY(child<QWidget>(d, "remiseCard"));
    // The receiver's telephone, to call him; the discrepancy in orange.
    QCOMPARE(child<QLabel>(d, "remiseDestinataire")->text(), QStringLiteral("Destinataire : Ama  ·  07004"));
    QCOMPARE(child<QLabel>(d, "ecartValue")->property("color").value<QColor>(), QColor(0xE8, 0x77, 0x22));
    QVERIFY(!child<QWidget>(d, "receptionCard"));
    QVERIFY(!child<QPushButton>(d, "remisePieceToggle")); // agents hand over with the code only

    // Nothing typed: the fields say so, nothing goes out.
    auto *code = child<FormField>(d, "remiseCode");
    auto *nom = child<FormField>(d, "remiseNom");
    // Enter in one field submits the whole form, so both fields report at once.
    QTest::keyClick(code->edit(), Qt::Key_Return);
    QCOMPARE(code->errorText(), QStringLiteral("Saisissez le code de retrait"));
    QCOMPARE(nom->errorText(), QStringLiteral("Saisissez le nom de la personne qui retire"));
    QVERIFY(requestsTo(env.server(), "POST", "/api/colis/4/remise").isEmpty());

    // Queued only after the empty form was tried: had that attempt sent anything, the check above
    // would have seen the request.
    b.writes = {{status, "application/json", reply}};
    QTest::keyClicks(code->edit(), QStringLiteral("111111"));
    QTest::keyClicks(nom->edit(), QStringLiteral("Ama Kouassi"));
    QTest::keyClick(nom->edit(), Qt::Key_Return);
    auto *error = child<QLabel>(d, "remiseError");
    QTRY_VERIFY(error->isVisible());
    QCOMPARE(error->text(), message);
    QCOMPARE(error->styleSheet().contains(palette::red.name()), true);
    QCOMPARE(code->errorText(), codeError);
    QCOMPARE(code->text(), QStringLiteral("111111"));
    QCOMPARE(nom->text(), QStringLiteral("Ama Kouassi"));
    // The whole object is compared, so an extra key, such as one for an identity document, would
    // fail the test.
    QCOMPARE(jsonOf(requestsTo(env.server(), "POST", "/api/colis/4/remise").last().body),
             (QJsonObject{{"code", "111111"}, {"nom", "Ama Kouassi"}}));
    // No refusal may leave the form blocked, not even the one for too many attempts: the button is
    // ready for the next try.
    QVERIFY(child<QPushButton>(d, "remiseButton")->isEnabled());
    // A new code clears the field's refusal, and may be sent.
    code->edit()->selectAll();
    QTest::keyClicks(code->edit(), QStringLiteral("482913"));
    // The name was kept, so a new code is all that is needed. The queue is empty by now, and the
    // second post gets the plain 200.
    QTest::keyClick(code->edit(), Qt::Key_Return);
    QTRY_COMPARE(requestsTo(env.server(), "POST", "/api/colis/4/remise").size(), 2);
}

void TestArrivages::handoverDoneShowsTheDeliveredParcel() {
    Env env;
    Backend b;
    start(env, b);
    DetailsEnvoiScreen *d = openDetails(env, 4);
    QVERIFY(d);
    QTRY_VERIFY(child<QWidget>(d, "remiseCard"));
    // Handed over, it stays in the list for the day's figures.
    QJsonArray after = kArrivals;
    // Index 3 is ARR4. The copy is changed and not the shared list, which the other tests go on
    // using.
    after[3] = arrival(4, "delivered", 7, 3,
                       {{"recu", 2},
                        {"ecart", 1},
                        {"arrive_le", "2026-12-16 09:12:00"},
                        {"remis_a", "Ama Kouassi"},
                        {"remis_le", "2026-12-16 10:00:00"}});
    // Set before the handover is sent, so the read that follows it already finds the parcel
    // delivered. The history is changed here for the same reason.
    b.arrivals = colisList(after);
    b.historique = R"({"historique":[{"id":2,"at":"2026-12-16 10:00:00","action":"delivered","user":{"id":7,"name":"awa kone","username":"kone"},"agence":{"id":3,"name":"Bouaké Centre"},"details":{"nom":"Ama Kouassi","par":"code"}}]})";
    // The reply to the handover has no dates. The figures checked below for the day therefore
    // depend on the list being read again.
    QJsonObject delivered = arrival(4, "delivered", 7, 3, {{"recu", 2}, {"ecart", 1}, {"remis_a", "Ama Kouassi"}});
    b.writes = {{200, "application/json", body(QJsonObject{{"message", "Colis remis à Ama Kouassi."}, {"colis", delivered}})}};
    QTest::keyClicks(child<FormField>(d, "remiseCode")->edit(), QStringLiteral("482913"));
    QTest::keyClicks(child<FormField>(d, "remiseNom")->edit(), QStringLiteral("Ama Kouassi"));
    click(child<QPushButton>(d, "remiseButton"));
    QTRY_COMPARE(barText(env), QStringLiteral("Colis remis à Ama Kouassi."));
    QTRY_COMPARE(child<QLabel>(d, "statusBadge")->text(), QStringLiteral("Livré"));
    QTRY_VERIFY(!child<QWidget>(d, "remiseCard"));
    QTRY_COMPARE(child<QLabel>(d, "remisValue")->text(), QStringLiteral("Ama Kouassi"));
    QTRY_VERIFY(d->historiqueLoaded() && d->historique().size() == 1);
    // One request from opening the details and one after the handover, no more.
    QCOMPARE(requestsTo(env.server(), "GET", "/api/colis/4/historique").size(), 2);

    // The list read again: the day counts the arrival and the handover...
    auto handedOver = [] {
        // The value is a pointer, null when there is no list, so the lambda gives false until one
        // is there.
        const auto *l = arrivagesProvider().value().value();
        return l && std::any_of(l->begin(), l->end(), [](const Colis &c) {
                   return c.id == 4 && c.statut == QStringLiteral("delivered");
               });
    };
    QTRY_VERIFY(handedOver());
    // On 16 December only ARR4 counts, for its arrival, its handover and its missing piece. ARR5
    // arrived on 20 November, and the other three have no arrival date.
    const stats::ArrivageStats day =
        stats::ArrivagesDayIndex(*arrivagesProvider().value().value()).forDay(QDate(2026, 12, 16));
    QCOMPARE(day.arrives, 1);
    QCOMPARE(day.remis, 1);
    QCOMPARE(day.ecarts, 1);
    // ...while the tab shows it in no section, nor under a search for it.
    auto *s = new ArrivagesScreen;
    env.stack().push(s);
    QTRY_VERIFY(s->model());
    // Leaves the headings out, so the checks are about the parcels alone and do not depend on the
    // trips' labels.
    auto parcels = [s] {
        QStringList out;
        for (const QString &r : rows(s))
            if (!r.startsWith(QStringLiteral("# "))) out << r;
        return out;
    };
    QCOMPARE(parcels(), (QStringList{"ARR1", "ARR2", "ARR3"}));
    s->chips()->setSelected(1);
    // ARR4 was the only parcel of this section, so nothing is left in it.
    QVERIFY(s->showsEmptyView());
    s->chips()->setSelected(2);
    QCOMPARE(parcels(), QStringList{"ARR5"});
    // The search must not bring the parcel back either, so it is tried in every section. The field
    // is cleared each time, or the reference would be typed after the previous one, and a failure
    // names the section.
    for (int section = 0; section < 3; ++section) {
        s->chips()->setSelected(section);
        s->searchField()->clear();
        QTest::keyClicks(s->searchField()->edit(), QStringLiteral("ARR4"));
        QVERIFY2(s->showsEmptyView(), qPrintable(QString::number(section)));
    }
}

void TestArrivages::identityDocumentForManagersOnly_data() {
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("service");
    QTest::addColumn<bool>("document");
    QTest::newRow("manager colis") << "manager" << "colis" << true;
    QTest::newRow("manager tous") << "manager" << "tous" << true;
    // The agent has the widest service of the table and still gets no document button, which shows
    // that the role decides and not the service.
    QTest::newRow("agent tous") << "agent" << "tous" << false;
}

void TestArrivages::identityDocumentForManagersOnly() {
    QFETCH(QString, role);
    QFETCH(QString, service);
    QFETCH(bool, document);
    Env env;
    Backend b;
    start(env, b, clerk(role, service));
    DetailsEnvoiScreen *d = openDetails(env, 4);
    QVERIFY(d);
    QTRY_VERIFY(child<QWidget>(d, "remiseCard"));
    auto *toggle = child<QPushButton>(d, "remisePieceToggle");
    // Checked both ways: the button must be there for a manager and must not exist for an agent.
    // The agent's row ends just below, as there is nothing more to press.
    QCOMPARE(toggle != nullptr, document);
    if (!document) return;
    QTest::keyClicks(child<FormField>(d, "remiseNom")->edit(), QStringLiteral("Ama Kouassi"));
    click(toggle);
    // The fields are looked up by name each time and not kept in variables, since pressing the
    // toggle replaces the code field with the one for the document.
    QTRY_VERIFY(child<FormField>(d, "remisePiece"));
    QVERIFY(!child<FormField>(d, "remiseCode"));
    QCOMPARE(child<FormField>(d, "remiseNom")->text(), QStringLiteral("Ama Kouassi")); // kept
    QTRY_VERIFY(child<FormField>(d, "remisePiece")->edit()->hasFocus());
    QTest::keyClicks(child<FormField>(d, "remisePiece")->edit(), QStringLiteral("CI0042"));
    QTest::keyClick(child<FormField>(d, "remisePiece")->edit(), Qt::Key_Return);
    QTRY_COMPARE(requestsTo(env.server(), "POST", "/api/colis/4/remise").size(), 1);
    // The document takes the place of the code: the body has "piece" and "nom", and no "code" key
    // at all.
    QCOMPARE(jsonOf(requestsTo(env.server(), "POST", "/api/colis/4/remise").first().body),
             (QJsonObject{{"piece", "CI0042"}, {"nom", "Ama Kouassi"}}));
}

void TestArrivages::historyNewestFirst() {
    Env env;
    Backend b;
    start(env, b);
    // Set before the details are opened, as the screen reads the history when it loads. The
    // entries are served with the latest first, and the card has to keep that order.
    b.historique = R"({"historique":[)"
                   R"({"id":3,"at":"2026-12-16 09:12:00","action":"arrived","user":{"id":5,"name":"Démo agent.bouake","username":"agent.bouake"},"agence":{"id":3,"name":"Bouaké Centre"},"details":{"recu":2,"envoye":3,"ecart":1}},)"
                   R"({"id":2,"at":"2026-12-15 20:00:00","action":"dispatched","user":{"id":3,"name":"Démo agent.colis","username":"agent.colis"},"agence":{"id":1,"name":"Abidjan Adjamé"},"details":{"trip_id":7,"quantite":3,"numero":1}},)"
                   R"({"id":1,"at":"2026-12-15 08:30:00","action":"registered","user":{"id":3,"name":"Démo agent.colis","username":"agent.colis"},"agence":{"id":1,"name":"Abidjan Adjamé"},"details":{"nombre":3,"tarif":2500}}]})";
    DetailsEnvoiScreen *d = openDetails(env, 4);
    QVERIFY(d);
    auto *card = child<QWidget>(d, "historiqueCard");
    QTRY_COMPARE(card->findChildren<QFrame *>(QStringLiteral("historiqueRow")).size(), 3);
    QStringList actions, users, values;
    for (auto *l : card->findChildren<QLabel *>(QStringLiteral("historiqueAction"))) actions << l->text();
    for (auto *l : card->findChildren<QLabel *>(QStringLiteral("historiqueUser"))) users << l->text();
    for (auto *l : card->findChildren<QLabel *>(QStringLiteral("historiqueValues"))) values << l->text();
    QCOMPARE(actions, (QStringList{"Arrivée", "Expédition", "Enregistrement"}));
    // Each line is made of the name, the username in brackets and the agency, so it shows who
    // acted and where.
    QCOMPARE(users, (QStringList{"Démo agent.bouake (agent.bouake)  ·  Bouaké Centre",
                                 "Démo agent.colis (agent.colis)  ·  Abidjan Adjamé",
                                 "Démo agent.colis (agent.colis)  ·  Abidjan Adjamé"}));
    // Taken from the entry's details: two received of three sent, and a gap of one, which also
    // turns the line orange.
    QCOMPARE(values.first(), QStringLiteral("Reçus : 2 / 3  ·  Écart : 1"));
    QVERIFY(card->findChildren<QLabel *>(QStringLiteral("historiqueValues")).first()->styleSheet().contains(
        QColor(0xE8, 0x77, 0x22).name()));

    // Refused: the card says why.
    env.server().setHandler([](const ScriptedServer::Request &) {
        return Reply{404, "application/json", R"({"message":"Colis introuvable."})"};
    });
    d->_loadHistorique();
    QTRY_VERIFY(child<QLabel>(d, "historiqueError"));
    QCOMPARE(child<QLabel>(d, "historiqueError")->text(), QStringLiteral("Erreur : Colis introuvable."));
}

void TestArrivages::cancelWithAReason_data() {
    QTest::addColumn<QString>("role");
    QTest::newRow("agent") << "agent";
    QTest::newRow("manager") << "manager";
}

void TestArrivages::cancelWithAReason() {
    QFETCH(QString, role);
    Env env;
    Backend b;
    // A parcel registered here (agency 3), nothing sent yet.
    const QJsonObject mine = arrival(9, "record", std::nullopt, 0,
                                     {{"nombre", 2},
                                      {"agence_depart", QJsonObject{{"id", 3}, {"name", "Bouaké Centre"}, {"city", "Bouaké"}}},
                                      {"agence_destination", QJsonObject{{"id", 1}, {"name", "Abidjan Adjamé"}}}});
    b.colis = colisList({mine});
    start(env, b, clerk(role));
    auto *d = new DetailsEnvoiScreen(9);
    env.stack().push(d);
    QTRY_VERIFY(d->shownColis().has_value());
    // Waits until the screen's cards are built. Otherwise the agent's row could pass simply
    // because no button had been made yet.
    QTRY_VERIFY(child<QWidget>(d, "historiqueCard"));
    auto *cancel = child<QPushButton>(d, "annulerButton");
    // Only a manager gets the button; for an agent the test ends here.
    QCOMPARE(cancel != nullptr, role == QStringLiteral("manager"));
    if (!cancel) return;
    click(cancel);
    QTRY_VERIFY(d->openSheet() && d->openSheet()->isVisible());
    QWidget *sheet = d->openSheet();
    auto *motif = child<FormField>(sheet, "motifInput");
    QTRY_VERIFY(motif->edit()->hasFocus());
    // The reason is required, so an empty one is refused on the screen and nothing reaches the
    // server.
    QTest::keyClick(motif->edit(), Qt::Key_Return);
    QCOMPARE(motif->errorText(), QStringLiteral("Indiquez le motif"));
    QVERIFY(requestsTo(env.server(), "POST", "/api/colis/9/annuler").isEmpty());
    // A refusal and then a success, so the same sheet is sent twice without typing the reason
    // again.
    b.writes = {{409, "application/json", R"({"message":"Ce colis ne peut plus être annulé."})"},
                {200, "application/json",
                 body(QJsonObject{{"message", "Colis annulé."},
                                  {"colis", QJsonObject{{"id", 9}, {"statut", "canceled"}, {"motif_annulation", "Doublon"}}}})}};
    QTest::keyClicks(motif->edit(), QStringLiteral("Doublon"));
    QTest::keyClick(motif->edit(), Qt::Key_Return);
    auto *error = child<QLabel>(sheet, "annulationError");
    QTRY_VERIFY(error->isVisible());
    QCOMPARE(error->text(), QStringLiteral("Ce colis ne peut plus être annulé."));
    QCOMPARE(motif->text(), QStringLiteral("Doublon"));
    // Taken after the refusal, so the larger number expected at the end can only come from the
    // cancellation that went through.
    const int loads = int(requestsTo(env.server(), "GET", "/api/colis/agence").size());
    QTest::keyClick(motif->edit(), Qt::Key_Return);
    QTRY_VERIFY(!d->openSheet());
    QCOMPARE(jsonOf(requestsTo(env.server(), "POST", "/api/colis/9/annuler").last().body),
             (QJsonObject{{"motif", "Doublon"}}));
    QTRY_COMPARE(barText(env), QStringLiteral("Colis annulé."));
    QTRY_VERIFY(requestsTo(env.server(), "GET", "/api/colis/agence").size() > loads);
}

void TestArrivages::departureOfATrip() {
    Env env;
    Backend b;
    // Dated today, since the screen is expected to select the trip by itself, and the fixed date
    // of the shared trips would not do on other days.
    b.trips = QByteArray(kTrips).replace("16/12/2026", QDate::currentDate().toString("dd/MM/yyyy").toUtf8());
    start(env, b);
    auto *s = new FiltreFicheLiaisonScreen;
    env.stack().push(s);
    QTRY_VERIFY(s->selectedTrip().has_value());
    QTRY_VERIFY(s->departButton()->isEnabled());
    // From the backend's first state, in which the bus has not left.
    QCOMPARE(s->departStatus()->text(), QStringLiteral("Pas encore parti."));

    // "non": nothing is sent.
    modal::queueAnswer(QStringLiteral("non"));
    click(s->departButton());
    QTRY_COMPARE(modal::shown().size(), 1);
    QCOMPARE(modal::shown().last().title, QStringLiteral("Départ du car"));
    QCOMPARE(modal::shown().last().buttons, (QStringList{"non", "oui"}));
    QVERIFY(requestsTo(env.server(), "POST", "/api/trips/7/depart").isEmpty());

    // A refusal in red; the button stays.
    b.writes = {{403, "application/json", R"({"message":"Action non autorisée."})"},
                {200, "application/json", R"({"message":"Départ du car enregistré.","en_transit":2})"}};
    modal::queueAnswer(QStringLiteral("oui"));
    click(s->departButton());
    QTRY_COMPARE(barText(env), QStringLiteral("Action non autorisée."));
    QCOMPARE(bar(env.window())->params().textColor, palette::red);
    QTRY_VERIFY(s->departButton()->isEnabled());

    // "oui": departed, the button says so and stays off; the parcels are read again.
    const int loads = int(requestsTo(env.server(), "GET", "/api/colis/agence").size());
    // Set before the click, because the reply to the departure has no time in it. The "16/12/2026"
    // and "07:42" expected below can only come from reading the state again.
    b.depart = R"({"parti":true,"parti_le":"2026-12-16 07:42:00"})";
    modal::queueAnswer(QStringLiteral("oui"));
    click(s->departButton());
    QTRY_COMPARE(barText(env), QStringLiteral("Départ du car enregistré."));
    QCOMPARE(requestsTo(env.server(), "POST", "/api/trips/7/depart").last().body, QByteArray("{}"));
    QTRY_COMPARE(s->departStatus()->text(), QStringLiteral("Parti le 16/12/2026  ·  07:42"));
    // A departure is recorded once, so the button must not come back after it.
    QVERIFY(!s->departButton()->isEnabled());
    QCOMPARE(s->departButton()->text(), QStringLiteral("Car parti"));
    QTRY_VERIFY(requestsTo(env.server(), "GET", "/api/colis/agence").size() > loads);

    // Opened again: the trip is known to have left.
    auto *again = new FiltreFicheLiaisonScreen;
    env.stack().push(again);
    QTRY_COMPARE(again->departButton()->text(), QStringLiteral("Car parti"));
    QVERIFY(!again->departButton()->isEnabled());
}

// Supplies main() and runs the slots of the class. The .moc file has to be included after it,
// because a class with Q_OBJECT is declared here in a .cpp file and not in a header.
QTEST_MAIN(TestArrivages)
#include "test_arrivages.moc"
