// The payment means of the two counters against a scripted backend: the parcel's and the
// ticket's bodies with cash and with mobile money, the fields mobile money requires, the
// keyboard's way through them, and a payment refused for want of an open till.
#include "caisse_fixture.h"
#include "ui_support.h"

#include "models/caisse.h"
#include "platform/widgets/choice_chip.h"
#include "platform/widgets/fields.h"
#include "platform/widgets/form.h"
#include "platform/widgets/modal_hooks.h"
#include "platform/widgets/screen_stack.h"
#include "providers/user_provider.h"
#include "screens/caisse/caisse_parts.h"
#include "screens/caisse/paiement_choice.h"
#include "screens/colis/details_envoi.h"
#include "screens/colis/home-colis/enregistrement_colis.h"
#include "screens/fonctions-base/routes.h"
#include "screens/voyage/details_tickets.h"
#include "screens/voyage/enregistrement_ticket.h"
#include "screens/voyage/ticket_form_parts.h"

#include <QApplication>
#include <QComboBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <functional>

using namespace uitest;
using namespace caissefx;
using Input = EnregistrementScreen::Input;

namespace {

const QByteArray kStored =
    R"({"message":"Colis enregistré avec succès.","colis":{"id":77,"reference":"R77"}})";

void fill(EnregistrementScreen *s) {
    Agence a;
    a.id = 5;
    a.city = QStringLiteral("Bouaké");
    s->setDestination(a);
    s->input(Input::ExpediteurTelephone)->setText("0700000001");
    s->input(Input::ExpediteurName)->setText("Awa");
    s->input(Input::DestinataireTelephone)->setText("0700000002");
    s->input(Input::DestinataireName)->setText("Yao");
    s->input(Input::Nombre)->setText("2");
    s->input(Input::Valeur)->setText("1 500");
    s->input(Input::Tarif)->setText("2500");
}

// The parcel of fill() as the form has always sent it.
const QByteArray kCashBody =
    R"({"societe_id":"11","expediteur_name":"Awa","expediteur_telephone":"0700000001",)"
    R"("destinataire_name":"Yao","destinataire_telephone":"0700000002","agence_arrivee_id":5,)"
    R"("nature":"","contenu":"","nombre":"2","valeur":"1500.0","tarif":"2500.0"})";

// The ticket counter: an agent of the "voyage" service in Abidjan (city 1).
TestUser ticketAgent() {
    TestUser u;
    u.service = QStringLiteral("voyage");
    return u;
}

QByteArray ticketAgentJson() {
    QJsonObject u = QJsonDocument::fromJson(userJson(ticketAgent())).object();
    QJsonObject a = u["agence"].toObject();
    a["citie"] = QJsonObject{{"id", 1}, {"name", "Abidjan"}};
    u["agence"] = a;
    return compact(u);
}

// The ticket counter's backend; sales answered by the test.
void serveTickets(Env &env, const std::function<Reply(const ScriptedServer::Request &)> &sale) {
    const QByteArray user = ticketAgentJson();
    serve(env, ticketAgent(),
          [user, sale](const ScriptedServer::Request &r) -> std::optional<Reply> {
              const QByteArray path = r.path.split('?').first();
              if (path == "/api/user") return Reply{200, "application/json", user};
              if (path.startsWith("/api/buses"))
                  return Reply{200, "application/json",
                               R"({"bus":[{"id":3,"registration_no":"AB-1"}]})"};
              if (path == "/api/trips/available-seats")
                  return Reply{200, "application/json",
                               R"({"available_seats":["07"],"capacity":15})"};
              if (path.startsWith("/api/trips/"))
                  return Reply{200, "application/json", R"({"trips":[]})"};
              if (path.startsWith("/api/tickets/"))
                  return Reply{200, "application/json", R"({"tickets":[]})"};
              if (r.method == "POST") return sale(r);
              return std::nullopt;
          });
}

RouteStop routeStop(qint64 id, qint64 cityId, const QString &name) {
    RouteStop s;
    s.id = id;
    Citie c;
    c.id = cityId;
    c.name = name;
    s.ville = c;
    return s;
}

// Bus AB-1, the 06:00 of Abidjan - Bouaké, to Bouaké, seat 07, Awa at 2 500.
bool fillTicket(Env &env, EnregistrementTicketScreen *s) {
    const auto ready = [s] {
        const auto &v = userProvider().value();
        return s->busChoice()->entries().size() == 1 && v.hasData() && *v.value() &&
               (*v.value())->agence && (*v.value())->agence->citie;
    };
    if (!QTest::qWaitFor(ready, 5000)) return false;
    s->busChoice()->field()->combo()->setCurrentIndex(0);
    s->_selectRouteHoraire();
    RoutesScreen *routes = nullptr;
    if (!QTest::qWaitFor([&] { return (routes = qobject_cast<RoutesScreen *>(env.stack().top())); },
                         5000))
        return false;
    RouteVoyage r;
    r.id = 4;
    r.name = QStringLiteral("Abidjan - Bouaké");
    r.arrets = {routeStop(41, 1, "Abidjan")};
    Citie end;
    end.id = 3;
    end.name = QStringLiteral("Bouaké");
    r.destination = end;
    Schedule sch;
    sch.id = 9;
    sch.departureTime = QStringLiteral("06:00");
    routes->chooseSchedule(r, sch);
    if (!QTest::qWaitFor(
            [&] { return s->destinationChips() && s->destinationChips()->count() == 2; }, 5000))
        return false;
    s->destinationChips()->chip(1)->click();
    modal::queueAnswer(QStringLiteral("07"));
    s->_chooseSeat();
    if (!QTest::qWaitFor([&] { return s->seatField()->value() == "07"; }, 5000)) return false;
    s->input(EnregistrementTicketScreen::Input::Telephone)->setText(QStringLiteral("0701234567"));
    s->input(EnregistrementTicketScreen::Input::Name)->setText(QStringLiteral("Awa"));
    s->input(EnregistrementTicketScreen::Input::Price)->setText(QStringLiteral("2 500"));
    return true;
}

const QByteArray kTicketSold =
    R"({"message":"Ticket vendu","ticket":{"id":88,"seat_number":"07"}})";

} // namespace

class TestPaiement : public QObject {
    Q_OBJECT
private slots:
    void parcelPayment_data();
    void parcelPayment();
    void paymentFieldsInTabOrder();
    void tillRequired_data();
    void tillRequired();
    void ticketPayment_data();
    void ticketPayment();
};

void TestPaiement::parcelPayment_data() {
    QTest::addColumn<bool>("mobileMoney");
    QTest::addColumn<QString>("operateur");
    QTest::addColumn<QString>("reference");
    QTest::addColumn<QByteArray>("body"); // empty: nothing may be sent
    QTest::addColumn<QString>("operateurError");
    QTest::addColumn<QString>("referenceError");
    // Texts left in the hidden fields go nowhere with cash.
    QTest::newRow("cash") << false << "Orange"
                          << "X1" << kCashBody << ""
                          << "";
    QByteArray mobile = kCashBody;
    mobile.chop(1);
    mobile +=
        R"(,"moyen_paiement":"mobile_money","operateur":"Orange Money","reference_paiement":"OM-4521"})";
    QTest::newRow("mobile money") << true << " Orange Money "
                                  << "OM-4521 " << mobile << ""
                                  << "";
    QTest::newRow("no operator") << true << ""
                                 << "OM-4521" << QByteArray() << "Opérateur requis"
                                 << "";
    QTest::newRow("blank reference") << true << "Wave"
                                     << "   " << QByteArray() << ""
                                     << "Référence requise";
    QTest::newRow("neither") << true << ""
                             << "" << QByteArray() << "Opérateur requis"
                             << "Référence requise";
}

void TestPaiement::parcelPayment() {
    QFETCH(bool, mobileMoney);
    QFETCH(QString, operateur);
    QFETCH(QString, reference);
    QFETCH(QByteArray, body);
    QFETCH(QString, operateurError);
    QFETCH(QString, referenceError);
    Env env;
    env.signIn();
    serve(env, {}, [](const ScriptedServer::Request &r) -> std::optional<Reply> {
        if (r.method == "POST" && r.path == "/api/colis")
            return Reply{200, "application/json", kStored};
        return std::nullopt;
    });
    auto *s = new EnregistrementScreen;
    env.stack().push(s);
    fill(s);
    PaiementChoice *p = s->paiementChoice();
    QCOMPARE(p->chips()->selected(), 0); // cash at first
    QVERIFY(!p->operateurField()->isVisible());
    if (mobileMoney) click(p->chips()->chip(1));
    QCOMPARE(p->operateurField()->isVisible(), mobileMoney);
    QCOMPARE(p->referenceField()->isVisible(), mobileMoney);
    p->operateurField()->setText(operateur);
    p->referenceField()->setText(reference);
    click(s->saveButton());
    if (body.isEmpty()) {
        QTest::qWait(50); // nothing may be sent: the wait is the check
        QVERIFY(requestsTo(env.server(), "POST", "/api/colis").isEmpty());
        QCOMPARE(p->operateurField()->errorText(), operateurError);
        QCOMPARE(p->referenceField()->errorText(), referenceError);
        QCOMPARE(s->input(Input::Tarif)->text(), QStringLiteral("2500"));
        return;
    }
    QTRY_VERIFY(qobject_cast<DetailsEnvoiScreen *>(env.stack().top()));
    const auto posts = requestsTo(env.server(), "POST", "/api/colis");
    QCOMPARE(posts.size(), 1);
    QCOMPARE(posts.first().body, body);
    // The next parcel starts from cash with empty fields.
    QCOMPARE(p->chips()->selected(), 0);
    QVERIFY(p->operateurField()->text().isEmpty());
    QVERIFY(p->referenceField()->text().isEmpty());
}

// From the fee, Tab reaches the chips, Space picks mobile money, Tab its two fields, and
// Enter in the reference sends the parcel.

// From the fee, Tab reaches the chips, Space picks mobile money, Tab its two fields, and
// Enter in the reference sends the parcel.
void TestPaiement::paymentFieldsInTabOrder() {
    Env env;
    env.signIn();
    serve(env, {}, [](const ScriptedServer::Request &r) -> std::optional<Reply> {
        if (r.method == "POST" && r.path == "/api/colis")
            return Reply{200, "application/json", kStored};
        return std::nullopt;
    });
    env.window().show();
    QVERIFY(QTest::qWaitForWindowActive(&env.window()));
    auto *s = new EnregistrementScreen;
    env.stack().push(s);
    fill(s);
    PaiementChoice *p = s->paiementChoice();
    s->input(Input::Tarif)->edit()->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), s->input(Input::Tarif)->edit());
    QVERIFY(press(Qt::Key_Tab));
    QCOMPARE(QApplication::focusWidget(), p->chips()->chip(0));
    QVERIFY(press(Qt::Key_Tab));
    QCOMPARE(QApplication::focusWidget(), p->chips()->chip(1));
    // With cash, the next stop is the save button.
    QVERIFY(press(Qt::Key_Tab));
    QCOMPARE(QApplication::focusWidget(), s->saveButton());
    QVERIFY(press(Qt::Key_Tab, Qt::ShiftModifier));
    QCOMPARE(QApplication::focusWidget(), p->chips()->chip(1));
    QVERIFY(press(Qt::Key_Space));
    QVERIFY(p->isMobileMoney());
    QVERIFY(press(Qt::Key_Tab));
    QCOMPARE(QApplication::focusWidget(), p->operateurField()->edit());
    QVERIFY(typeText(QStringLiteral("MTN")));
    QVERIFY(press(Qt::Key_Tab));
    QCOMPARE(QApplication::focusWidget(), p->referenceField()->edit());
    QVERIFY(typeText(QStringLiteral("MP2612")));
    QVERIFY(press(Qt::Key_Return));
    QTRY_COMPARE(requestsTo(env.server(), "POST", "/api/colis").size(), 1);
    const QJsonObject sent =
        QJsonDocument::fromJson(requestsTo(env.server(), "POST", "/api/colis").first().body)
            .object();
    QCOMPARE(sent["operateur"].toString(), QStringLiteral("MTN"));
    QCOMPARE(sent["reference_paiement"].toString(), QStringLiteral("MP2612"));
}

void TestPaiement::tillRequired_data() {
    QTest::addColumn<QVariant>("answer"); // the float typed in the dialog; null: "Annuler"
    QTest::addColumn<int>("openingStatus");
    QTest::addColumn<int>("parcelPosts");
    QTest::addColumn<bool>("stored");
    QTest::addColumn<QString>("message");
    QTest::newRow("opened, then sent again") << QVariant(QStringLiteral("10 000")) << 201 << 2
                                             << true << "Colis enregistré avec succès.";
    QTest::newRow("cancelled") << QVariant() << 201 << 1 << false << "";
    QTest::newRow("opening refused") << QVariant(QStringLiteral("5000")) << 409 << 1 << false
                                     << "Votre caisse est déjà ouverte.";
}

// A parcel refused for want of a till: the dialog with the server's message, the till
// opened with the float typed, and the same parcel sent once more with the same key.

// A parcel refused for want of a till: the dialog with the server's message, the till
// opened with the float typed, and the same parcel sent once more with the same key.
void TestPaiement::tillRequired() {
    QFETCH(QVariant, answer);
    QFETCH(int, openingStatus);
    QFETCH(int, parcelPosts);
    QFETCH(bool, stored);
    QFETCH(QString, message);
    Env env;
    env.signIn();
    auto opened = std::make_shared<bool>(false);
    serve(env, {},
          [opened, openingStatus](const ScriptedServer::Request &r) -> std::optional<Reply> {
              if (r.method == "POST" && r.path == "/api/colis")
                  return *opened ? Reply{200, "application/json", kStored}
                                 : Reply{409, "application/json", kNoTill};
              if (r.method == "POST" && r.path == "/api/caisse/ouvrir") {
                  if (openingStatus != 201)
                      return Reply{openingStatus, "application/json",
                                   R"({"message":"Votre caisse est déjà ouverte."})"};
                  *opened = true;
                  return Reply{
                      201, "application/json",
                      reply("caisse", till(7, 7, "awa kone", true, false), "Caisse ouverte.")};
              }
              return std::nullopt;
          });
    auto *s = new EnregistrementScreen;
    env.stack().push(s);
    fill(s);
    click(s->paiementChoice()->chips()->chip(1));
    s->paiementChoice()->operateurField()->setText("Wave");
    s->paiementChoice()->referenceField()->setText("W-77");
    modal::queueAnswer(answer);
    click(s->saveButton());
    QTRY_VERIFY(!s->isSaving());
    QTRY_COMPARE(requestsTo(env.server(), "POST", "/api/colis").size(), parcelPosts);
    QTest::qWait(100); // no third send: the wait is the check
    const auto posts = requestsTo(env.server(), "POST", "/api/colis");
    QCOMPARE(posts.size(), parcelPosts);
    QCOMPARE(modal::shown().size(), 1);
    QCOMPARE(modal::shown().first().title, QStringLiteral("Aucune caisse ouverte"));
    QCOMPARE(modal::shown().first().text,
             QStringLiteral("Aucune caisse ouverte : ouvrez votre caisse avant d'encaisser."));
    QCOMPARE(modal::shown().first().buttons, QStringList({"Annuler", "Ouvrir la caisse"}));
    const auto openings = requestsTo(env.server(), "POST", "/api/caisse/ouvrir");
    QCOMPARE(openings.size(), answer.isNull() ? 0 : 1);
    if (!answer.isNull()) {
        const QJsonObject o = QJsonDocument::fromJson(openings.first().body).object();
        QCOMPARE(o["fond"].toVariant().toString().toDouble() * 100,
                 double(*caisseui::typedCentimes(answer.toString())));
    }
    // The same parcel, with the same key: the server stores it once.
    for (const auto &post : posts) {
        QCOMPARE(post.body, posts.first().body);
        QCOMPARE(post.header("Idempotency-Key"), posts.first().header("Idempotency-Key"));
    }
    QCOMPARE(QJsonDocument::fromJson(posts.last().body).object()["operateur"].toString(),
             QStringLiteral("Wave"));
    if (stored) {
        QTRY_VERIFY(qobject_cast<DetailsEnvoiScreen *>(env.stack().top()));
        QTRY_COMPARE(barText(env), message);
    } else {
        QCOMPARE(env.stack().top(), s);
        QCOMPARE(s->input(Input::Tarif)->text(), QStringLiteral("2500"));
        QCOMPARE(s->paiementChoice()->referenceField()->text(), QStringLiteral("W-77"));
        if (!message.isEmpty()) QTRY_COMPARE(barText(env), message);
    }
}

void TestPaiement::ticketPayment_data() {
    QTest::addColumn<bool>("mobileMoney");
    QTest::addColumn<bool>("tillOpen");
    QTest::addColumn<QByteArray>("tail"); // what follows the seat in the body
    QTest::newRow("cash") << false << true << QByteArray();
    QTest::newRow("mobile money")
        << true << true
        << QByteArray(
               "&moyen_paiement=mobile_money&operateur=Orange+Money&reference_paiement=OM-9");
    QTest::newRow("mobile money, till opened first")
        << true << false
        << QByteArray(
               "&moyen_paiement=mobile_money&operateur=Orange+Money&reference_paiement=OM-9");
}

// The sale's form body keeps its fields as they always were; mobile money adds its three
// at the end. Without a till, the clerk opens one and the same sale goes once more.

// The sale's form body keeps its fields as they always were; mobile money adds its three
// at the end. Without a till, the clerk opens one and the same sale goes once more.
void TestPaiement::ticketPayment() {
    QFETCH(bool, mobileMoney);
    QFETCH(bool, tillOpen);
    QFETCH(QByteArray, tail);
    Env env;
    env.signIn(ticketAgent());
    auto open = std::make_shared<bool>(tillOpen);
    serveTickets(env, [open](const ScriptedServer::Request &r) -> Reply {
        if (r.path == "/api/caisse/ouvrir") {
            *open = true;
            return {201, "application/json",
                    reply("caisse", till(7, 7, "awa kone", true, false), "Caisse ouverte.")};
        }
        if (r.path == "/api/tickets")
            return *open ? Reply{200, "application/json", kTicketSold}
                         : Reply{409, "application/json", kNoTill};
        return {404, "application/json", "{}"};
    });
    auto *s = new EnregistrementTicketScreen;
    env.stack().push(s);
    QVERIFY(fillTicket(env, s));
    if (mobileMoney) {
        click(s->paiementChoice()->chips()->chip(1));
        s->paiementChoice()->operateurField()->setText("Orange Money");
        s->paiementChoice()->referenceField()->setText("OM-9");
    }
    if (!tillOpen) modal::queueAnswer(QStringLiteral("0"));
    click(s->saveButton());
    QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<DetailsTicketsScreen *>(env.stack().top()), 5000);
    const auto posts = requestsTo(env.server(), "POST", "/api/tickets");
    QCOMPARE(posts.size(), tillOpen ? 1 : 2);
    const QByteArray expected =
        "societe_id=11&route_id=4&bus_id=3&schedule_id=9&departure_date=" +
        s->travelDate().toString("dd/MM/yyyy").toUtf8().toPercentEncoding() +
        "&from_stop_id=41&to_stop_id=3&customer_name=Awa&customer_telephone=0701234567"
        "&price=2500.0&seat_number=07" +
        tail;
    for (const auto &post : posts)
        QCOMPARE(post.body, expected);
    QCOMPARE(requestsTo(env.server(), "POST", "/api/caisse/ouvrir").size(), tillOpen ? 0 : 1);
    QCOMPARE(modal::shown().last().kind,
             tillOpen ? QStringLiteral("sheet") : QStringLiteral("dialog"));
    QVERIFY(!s->paiementChoice()->isMobileMoney());
}

QTEST_MAIN(TestPaiement)
#include "test_paiement.moc"
