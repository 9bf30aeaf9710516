// The till against a scripted backend: the payment means of a parcel, a payment refused
// for want of an open till, the clerk's blind count and its result, a refused close, and
// the manager's tills of the day.
#include "ui_support.h"

#include "models/caisse.h"
#include "platform/pdf/dialog_hooks.h"
#include "platform/widgets/async_page.h"
#include "platform/widgets/choice_chip.h"
#include "platform/widgets/fields.h"
#include "platform/widgets/form.h"
#include "platform/widgets/message_bar.h"
#include "platform/widgets/modal_hooks.h"
#include "platform/widgets/screen_stack.h"
#include "providers/user_provider.h"
#include "screens/caisse/caisse_parts.h"
#include "screens/caisse/caisses_agence.h"
#include "screens/caisse/ma_caisse.h"
#include "screens/caisse/paiement_choice.h"
#include "screens/colis/details_envoi.h"
#include "screens/colis/home-colis/enregistrement_colis.h"
#include "screens/fonctions-base/routes.h"
#include "screens/voyage/details_tickets.h"
#include "screens/voyage/enregistrement_ticket.h"
#include "screens/voyage/ticket_form_parts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPrinter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

using namespace uitest;
using Input = EnregistrementScreen::Input;
using Reply = ScriptedServer::Reply;
using View = MaCaisseScreen::View;

namespace {

const QByteArray kStored =
    R"({"message":"Colis enregistré avec succès.","colis":{"id":77,"reference":"R77"}})";
const QByteArray kNoTill =
    R"({"message":"Aucune caisse ouverte : ouvrez votre caisse avant d'encaisser.","code":"caisse_requise"})";

QByteArray compact(const QJsonObject &o) {
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// A till as the server writes it; full adds what only a closed till or a manager sees.
QJsonObject till(qint64 id, qint64 userId, const QString &name, bool open, bool full) {
    QJsonObject t{
        {"id", id},
        {"numero", open ? QJsonValue() : QJsonValue(3)},
        {"statut", open ? "ouverte" : "fermee"},
        {"agence", QJsonObject{{"id", 3}, {"name", "Adjamé"}}},
        {"user",
         QJsonObject{{"id", userId}, {"name", name}, {"username", "u" + QString::number(userId)}}},
        {"ouverte_le", "2026-12-16T08:01:00"},
        {"fermee_le", open ? QJsonValue() : QJsonValue("2026-12-16T18:30:00")},
        {"fond", 10000}};
    if (!full) return t;
    t["operations"] = 12;
    t["totaux"] = QJsonObject{{"especes", 52000},
                              {"mobile_money", 15000},
                              {"colis", 40000},
                              {"voyage", 27000},
                              {"total", 67000}};
    t["attendu"] = 62000;
    t["compte"] = open ? QJsonValue() : QJsonValue(61500);
    t["ecart"] = open ? QJsonValue() : QJsonValue(-500);
    t["fermee_par"] = QJsonValue();
    t["fermee_par_gerant"] = false;
    return t;
}

QByteArray reply(const QString &member, const QJsonValue &v, const QString &message = {}) {
    QJsonObject o{{member, v}};
    if (!message.isEmpty()) o["message"] = message;
    return compact(o);
}

using Route = std::function<std::optional<Reply>(const ScriptedServer::Request &)>;
// The test's own answers, then the signed-in user, the empty lists, an empty object.
void serve(Env &env, const TestUser &u, Route route) {
    const QByteArray user = userJson(u);
    env.server().setHandler([user, route](const ScriptedServer::Request &r) -> Reply {
        if (auto answer = route(r)) return *answer;
        if (r.path.split('?').first() == "/api/user") return {200, "application/json", user};
        if (r.path.startsWith("/api/clients"))
            return {200, "application/json", R"({"clients":[]})"};
        if (r.path.startsWith("/api/colis/agence"))
            return {200, "application/json", R"({"colis":[]})"};
        return {200, "application/json", "{}"};
    });
}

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

QString barText(Env &env) {
    return bar(env.window()) ? bar(env.window())->message() : QString();
}

// Every text the window shows or tells a screen reader, visible or not.
QString allTexts(QWidget &root) {
    QStringList out;
    for (QWidget *w : root.findChildren<QWidget *>()) {
        if (auto *l = qobject_cast<QLabel *>(w)) out << l->text();
        if (auto *b = qobject_cast<QAbstractButton *>(w)) out << b->text();
        if (auto *e = qobject_cast<QLineEdit *>(w)) out << e->text() << e->placeholderText();
        out << w->toolTip() << w->accessibleName() << w->accessibleDescription()
            << w->windowTitle();
    }
    return out.join(QLatin1Char('\n'));
}

MaCaisseScreen *tillScreen(Env &env, View expected) {
    auto *s = new MaCaisseScreen;
    env.stack().push(s);
    if (!QTest::qWaitFor(
            [&] { return s->view() == expected && s->page()->kind() == AsyncPage::Kind::Content; },
            5000))
        return nullptr;
    return s;
}

QLabel *labelIn(QWidget *w, const char *name) {
    return w->findChild<QLabel *>(QString::fromLatin1(name));
}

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
void serveTickets(Env &env, std::function<Reply(const ScriptedServer::Request &)> sale) {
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

class TestCaisse : public QObject {
    Q_OBJECT
private slots:
    void parcelPayment_data();
    void parcelPayment();
    void paymentFieldsInTabOrder();
    void tillRequired_data();
    void tillRequired();
    void openingTheTill();
    void blindCountThenResult_data();
    void blindCountThenResult();
    void refusedCloseKeepsTheCount();
    void managerListAndClose();
    void managerDayAndLayout();
    void ticketPayment_data();
    void ticketPayment();
};

void TestCaisse::parcelPayment_data() {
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

void TestCaisse::parcelPayment() {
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
void TestCaisse::paymentFieldsInTabOrder() {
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

void TestCaisse::tillRequired_data() {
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
void TestCaisse::tillRequired() {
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

void TestCaisse::openingTheTill() {
    Env env;
    env.signIn();
    serve(env, {}, [](const ScriptedServer::Request &r) -> std::optional<Reply> {
        if (r.path == "/api/caisse") return Reply{200, "application/json", R"({"caisse":null})"};
        if (r.method == "POST" && r.path == "/api/caisse/ouvrir")
            return Reply{201, "application/json",
                         reply("caisse", till(7, 7, "awa kone", true, false), "Caisse ouverte.")};
        return std::nullopt;
    });
    MaCaisseScreen *s = tillScreen(env, View::Fermee);
    QVERIFY(s);
    click(s->actionButton());
    QCOMPARE(s->fondField()->errorText(), QStringLiteral("Fond de caisse requis (0 si vide)"));
    s->fondField()->setText(QStringLiteral("dix mille"));
    click(s->actionButton());
    QCOMPARE(s->fondField()->errorText(), QStringLiteral("Montant invalide"));
    QVERIFY(requestsTo(env.server(), "POST", "/api/caisse/ouvrir").isEmpty());
    s->fondField()->setText(QStringLiteral("10 000"));
    QTest::keyClick(s->fondField()->edit(), Qt::Key_Return);
    QTRY_COMPARE(s->view(), View::Ouverte);
    QCOMPARE(requestsTo(env.server(), "POST", "/api/caisse/ouvrir").first().body,
             QByteArray(R"({"fond":"10000"})"));
    QTRY_VERIFY(labelIn(s, "fondText"));
    QCOMPARE(labelIn(s, "fondText")->text(),
             QStringLiteral("Fond de caisse : ") + formatCentimesFcfa(1000000));
    QCOMPARE(labelIn(s, "ouverteLe")->text(),
             QStringLiteral("Caisse ouverte le 16/12/2026 à 08:01"));
    QCOMPARE(barText(env), QStringLiteral("Caisse ouverte."));
}

void TestCaisse::blindCountThenResult_data() {
    QTest::addColumn<int>("counted");
    QTest::addColumn<int>("ecart");
    QTest::addColumn<QColor>("color");
    QTest::newRow("short") << 61500 << -500 << palette::red;
    QTest::newRow("exact") << 62000 << 0 << palette::green;
}

// The till of the clerk comes back in full (as a manager's own would): still, neither
// the open view nor the count shows what it expects; the result after the count does.
void TestCaisse::blindCountThenResult() {
    QFETCH(int, counted);
    QFETCH(int, ecart);
    QFETCH(QColor, color);
    Env env;
    env.signIn();
    serve(env, {}, [counted, ecart](const ScriptedServer::Request &r) -> std::optional<Reply> {
        if (r.path == "/api/caisse")
            return Reply{200, "application/json",
                         reply("caisse", till(7, 7, "awa kone", true, true))};
        if (r.method == "POST" && r.path == "/api/caisses/7/fermer") {
            QJsonObject closed = till(7, 7, "awa kone", false, true);
            closed["compte"] = counted;
            closed["ecart"] = ecart;
            return Reply{200, "application/json", reply("caisse", closed, "Caisse fermée.")};
        }
        return std::nullopt;
    });
    MaCaisseScreen *s = tillScreen(env, View::Ouverte);
    QVERIFY(s);
    const QStringList secrets{formatCentimesFcfa(6200000),
                              "62000",
                              "62 000",
                              formatCentimesFcfa(5200000),
                              formatCentimesFcfa(6700000),
                              formatCentimesFcfa(1500000),
                              "Attendu",
                              "Écart"};
    const auto revealed = [&] {
        const QString texts = allTexts(env.window());
        QStringList found;
        for (const QString &secret : secrets)
            if (texts.contains(secret)) found << secret;
        return found.join(QStringLiteral(", "));
    };
    QCOMPARE(revealed(), QString());
    QCOMPARE(labelIn(s, "fondText")->text(),
             QStringLiteral("Fond de caisse : ") + formatCentimesFcfa(1000000));
    click(s->actionButton());
    QTRY_COMPARE(s->view(), View::Comptage);
    QTRY_VERIFY(s->compteField());
    QCOMPARE(revealed(), QString());
    QVERIFY(requestsTo(env.server(), "POST", "/api/caisses/7/fermer").isEmpty());
    s->compteField()->setText(QString::number(counted));
    QTest::keyClick(s->compteField()->edit(), Qt::Key_Return);
    QTRY_COMPARE(s->view(), View::Resultat);
    QCOMPARE(requestsTo(env.server(), "POST", "/api/caisses/7/fermer").first().body,
             QStringLiteral(R"({"compte":"%1"})").arg(counted).toUtf8());
    QTRY_VERIFY(labelIn(s, "caisseNumero"));
    QCOMPARE(labelIn(s, "caisseNumero")->text(), QStringLiteral("Caisse n° 3"));
    QCOMPARE(labelIn(s, "attendu")->text(), formatCentimesFcfa(6200000));
    QCOMPARE(labelIn(s, "compte")->text(), formatCentimesFcfa(qint64(counted) * 100));
    QCOMPARE(labelIn(s, "ecart")->text(), formatCentimesFcfa(qint64(ecart) * 100));
    QVERIFY(labelIn(s, "ecart")->styleSheet().contains(color.name()));
    QCOMPARE(labelIn(s, "totalEspeces")->text(), formatCentimesFcfa(5200000));
    QCOMPARE(labelIn(s, "totalMobileMoney")->text(), formatCentimesFcfa(1500000));
    QCOMPARE(labelIn(s, "totalColis")->text(), formatCentimesFcfa(4000000));
    QCOMPARE(labelIn(s, "totalVoyage")->text(), formatCentimesFcfa(2700000));
    QCOMPARE(labelIn(s, "totalCaisse")->text(), formatCentimesFcfa(6700000));
    QCOMPARE(barText(env), QStringLiteral("Caisse fermée."));

    // The report goes to the printer as the receipts do.
    QTemporaryDir dir;
    const QString printed = dir.filePath("rapport.pdf");
    docui::PrintDialogHook::setNextAnswer(true, [&](QPrinter &p) {
        p.setOutputFormat(QPrinter::PdfFormat);
        p.setOutputFileName(printed);
    });
    click(s->printButton());
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(printed).size() > 0, 30000);
    QFile f(printed);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QString text = pdfText(f.readAll());
    QVERIFY2(text.contains(QStringLiteral("awa kone"), Qt::CaseInsensitive), qPrintable(text));
}

// A close refused by the server leaves the count typed and the button usable; the next
// press closes the till.
void TestCaisse::refusedCloseKeepsTheCount() {
    Env env;
    env.signIn();
    auto refusals = std::make_shared<int>(1);
    serve(env, {}, [refusals](const ScriptedServer::Request &r) -> std::optional<Reply> {
        if (r.path == "/api/caisse")
            return Reply{200, "application/json",
                         reply("caisse", till(7, 7, "awa kone", true, false))};
        if (r.method == "POST" && r.path == "/api/caisses/7/fermer") {
            if ((*refusals)-- > 0)
                return Reply{409, "application/json",
                             R"({"message":"Clôture impossible pour le moment."})"};
            return Reply{200, "application/json",
                         reply("caisse", till(7, 7, "awa kone", false, true), "Caisse fermée.")};
        }
        return std::nullopt;
    });
    MaCaisseScreen *s = tillScreen(env, View::Ouverte);
    QVERIFY(s);
    click(s->actionButton());
    QTRY_VERIFY(s->compteField());
    s->compteField()->setText(QStringLiteral("61 500"));
    click(s->actionButton());
    QTRY_COMPARE(barText(env), QStringLiteral("Clôture impossible pour le moment."));
    QCOMPARE(bar(env.window())->params().textColor, palette::red);
    // The till read again is still open: the count stays where it was.
    QTRY_COMPARE(requestsTo(env.server(), "GET", "/api/caisse").size(), 2);
    QTRY_VERIFY(s->compteField() && s->actionButton() && s->actionButton()->isEnabled());
    QCOMPARE(s->view(), View::Comptage);
    QCOMPARE(s->compteField()->text(), QStringLiteral("61 500"));
    click(s->actionButton());
    QTRY_COMPARE(s->view(), View::Resultat);
    QCOMPARE(requestsTo(env.server(), "POST", "/api/caisses/7/fermer").size(), 2);
}

// The manager's tills: his own open till, another clerk's open till he may close, and a
// closed one.
void TestCaisse::managerListAndClose() {
    Env env;
    TestUser manager;
    manager.role = QStringLiteral("manager");
    manager.service = QStringLiteral("tous");
    env.signIn(manager);
    auto closed = std::make_shared<bool>(false);
    serve(env, manager, [closed](const ScriptedServer::Request &r) -> std::optional<Reply> {
        if (r.path.startsWith("/api/caisses/agence")) {
            QJsonObject awa = till(8, 4, "Awa Koné", !*closed, true);
            if (*closed) awa["numero"] = 4;
            QJsonObject yao = till(9, 5, "Yao", false, true);
            const QJsonArray list{till(6, 7, "awa kone", true, true), awa, yao};
            return Reply{200, "application/json",
                         compact({{"caisses", list},
                                  {"totaux", QJsonObject{{"especes", 156000},
                                                         {"mobile_money", 45000},
                                                         {"colis", 120000},
                                                         {"voyage", 81000},
                                                         {"total", 201000}}}})};
        }
        if (r.method == "POST" && r.path == "/api/caisses/8/fermer") {
            *closed = true;
            return Reply{200, "application/json",
                         reply("caisse", till(8, 4, "Awa Koné", false, true), "Caisse fermée.")};
        }
        return std::nullopt;
    });
    auto *s = new CaissesAgenceScreen;
    env.stack().push(s);
    QTRY_COMPARE(s->rows().size(), 3);
    QVERIFY(requestsTo(env.server(), "GET", "/api/caisses/agence")
                .first()
                .path.endsWith("date=" + s->day().toString("dd/MM/yyyy").toUtf8()));
    const auto rowText = [&](int i, const char *name) {
        QLabel *l = s->rows().at(i)->findChild<QLabel *>(QString::fromLatin1(name));
        return l ? l->text() : QString();
    };
    QCOMPARE(rowText(1, "rowClerk"), QStringLiteral("Awa Koné"));
    QCOMPARE(rowText(1, "rowStatut"), QStringLiteral("Ouverte"));
    QCOMPARE(rowText(1, "rowTotal"), formatCentimesFcfa(6700000));
    QCOMPARE(rowText(1, "rowEcart"), QString());
    QCOMPARE(rowText(2, "rowStatut"), QStringLiteral("Fermée n° 3"));
    QCOMPARE(rowText(2, "rowEcart"), QStringLiteral("Écart : ") + formatCentimesFcfa(-50000));
    QCOMPARE(labelIn(s, "jourTotal")->text(), formatCentimesFcfa(20100000));
    // His own till is closed from "Ma caisse", not from here.
    QCOMPARE(s->selectedId(), 6);
    QVERIFY(!s->closeButton());
    // A closed till has nothing to close either.
    s->rows().at(2)->setFocus();
    QTest::keyClick(s->rows().at(2), Qt::Key_Space);
    QCOMPARE(s->selectedId(), 9);
    QVERIFY(!s->closeButton());
    QTest::mouseClick(s->rows().at(1), Qt::LeftButton);
    QCOMPARE(s->selectedId(), 8);
    QVERIFY(s->closeButton() && s->compteField());
    QCOMPARE(labelIn(s, "attendu")->text(), formatCentimesFcfa(6200000));

    // "Non" sends nothing; "Oui" closes with the count typed.
    s->compteField()->setText(QStringLiteral("15000"));
    modal::queueAnswer(QStringLiteral("non"));
    click(s->closeButton());
    QTRY_COMPARE(modal::shown().size(), 1);
    QCOMPARE(modal::shown().first().title, QStringLiteral("Fermer la caisse de Awa Koné ?"));
    QTest::qWait(50); // nothing may be sent: the wait is the check
    QVERIFY(requestsTo(env.server(), "POST", "/api/caisses/8/fermer").isEmpty());
    modal::queueAnswer(QStringLiteral("oui"));
    click(s->closeButton());
    QTRY_COMPARE(requestsTo(env.server(), "POST", "/api/caisses/8/fermer").size(), 1);
    QCOMPARE(requestsTo(env.server(), "POST", "/api/caisses/8/fermer").first().body,
             QByteArray(R"({"compte":"15000"})"));
    // The list read again shows it closed, still chosen, with nothing left to close.
    QTRY_COMPARE(rowText(1, "rowStatut"), QStringLiteral("Fermée n° 4"));
    QCOMPARE(s->selectedId(), 8);
    QVERIFY(!s->closeButton());
    QCOMPARE(barText(env), QStringLiteral("Caisse fermée."));
}

// The day chip asks for another day; a refusal shows the error view; wide windows put the
// details beside the list.
void TestCaisse::managerDayAndLayout() {
    Env env;
    TestUser manager;
    manager.role = QStringLiteral("manager");
    env.signIn(manager);
    serve(env, manager, [](const ScriptedServer::Request &r) -> std::optional<Reply> {
        if (r.path.contains("date=01/12/2026"))
            return Reply{403, "application/json", R"({"message":"Réservé aux gérants."})"};
        if (r.path.startsWith("/api/caisses/agence"))
            return Reply{200, "application/json",
                         compact({{"caisses", QJsonArray{till(9, 5, "Yao", false, true)}}})};
        return std::nullopt;
    });
    auto *s = new CaissesAgenceScreen;
    env.stack().push(s);
    QTRY_COMPARE(s->rows().size(), 1);
    QWidget *details = s->findChild<QWidget *>(QStringLiteral("caisseDetails"));
    QWidget *list = s->findChild<QWidget *>(QStringLiteral("caissesList"));
    QVERIFY(details && list);
    QTRY_VERIFY(details->mapTo(s, QPoint()).y() > list->mapTo(s, QPoint()).y());
    env.window().resize(1280, 800);
    QTRY_VERIFY((details = s->findChild<QWidget *>(QStringLiteral("caisseDetails"))) &&
                (list = s->findChild<QWidget *>(QStringLiteral("caissesList"))) &&
                details->mapTo(s, QPoint()).x() > list->mapTo(s, QPoint()).x() + 200);
    QCOMPARE(details->mapTo(s, QPoint()).y(), list->mapTo(s, QPoint()).y());

    modal::queueAnswer(QDate(2026, 12, 1));
    QTest::keyClick(s->dayChip(), Qt::Key_Return);
    QTRY_COMPARE(s->page()->kind(), AsyncPage::Kind::Error);
    QCOMPARE(s->page()->view()->findChild<QLabel *>("errorText")->text(),
             QStringLiteral("Réservé aux gérants."));
    QVERIFY(requestsTo(env.server(), "GET", "/api/caisses/agence")
                .last()
                .path.endsWith("date=01/12/2026"));
    QVERIFY(s->rows().isEmpty() || !s->rows().first()->isVisible());
}

void TestCaisse::ticketPayment_data() {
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
void TestCaisse::ticketPayment() {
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

QTEST_MAIN(TestCaisse)
#include "test_caisse.moc"
