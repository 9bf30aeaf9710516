// Pictures of the tills and of the payment means: render_caisse <folder>
#include "render_support.h"
#include "ui_support.h"

#include "models/agence.h"
#include "platform/widgets/choice_chip.h"
#include "platform/widgets/fields.h"
#include "platform/widgets/form.h"
#include "platform/widgets/modal_hooks.h"
#include "platform/widgets/screen_stack.h"
#include "screens/caisse/caisse_requise.h"
#include "screens/caisse/caisses_agence.h"
#include "screens/caisse/ma_caisse.h"
#include "screens/caisse/paiement_choice.h"
#include "screens/colis/home-colis/enregistrement_colis.h"
#include "screens/my_app.h"
#include "screens/voyage/enregistrement_ticket.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextStream>
#include <QTimer>

#include <QCoroTask>

using namespace uitest;
using Reply = ScriptedServer::Reply;

namespace {

// Replies are sent as bytes on one line, in UTF-8, which keeps the accented names intact.
QByteArray compact(const QJsonObject &o) {
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// One till whose figures add up: fond 10000 and especes 52000 make attendu 62000, as mobile money
// does not enter the drawer. The total of 67000 is 52000 + 15000 by means of payment and 40000 +
// 27000 by service. An open till has null for numero, fermee_le, compte and ecart, and the ecart
// argument is then ignored. A closed one gets compte = 62000 + ecart, so the default -500 gives
// 61500.
QJsonObject till(qint64 id, qint64 userId, const QString &name, bool open, qint64 ecart = -500) {
    return {{"id", id},
            {"numero", open ? QJsonValue() : QJsonValue(3)},
            {"statut", open ? "ouverte" : "fermee"},
            {"agence", QJsonObject{{"id", 3}, {"name", "Adjamé Gare"}}},
            {"user", QJsonObject{{"id", userId}, {"name", name}, {"username", "u"}}},
            {"ouverte_le", "2026-12-16T08:01:00"},
            {"fermee_le", open ? QJsonValue() : QJsonValue("2026-12-16T18:30:00")},
            {"fond", 10000},
            {"operations", 12},
            {"totaux", QJsonObject{{"especes", 52000},
                                   {"mobile_money", 15000},
                                   {"colis", 40000},
                                   {"voyage", 27000},
                                   {"total", 67000}}},
            {"attendu", 62000},
            {"compte", open ? QJsonValue() : QJsonValue(62000 + ecart)},
            {"ecart", open ? QJsonValue() : QJsonValue(ecart)},
            {"fermee_par", QJsonValue()},
            {"fermee_par_gerant", false}};
}

// Saves the state at both widths, as name_460 and name_1280. Both parameters are references held
// across the pauses, so co_await the call in the expression that makes the name, or the temporary
// string is gone when the coroutine resumes.
QCoro::Task<void> shoot(Env &env, const QString &name) {
    for (const QSize size : {QSize(460, 820), QSize(1280, 800)}) {
        env.window().resize(size);
        // The new size needs a pass through the event loop before the widgets have their final
        // places.
        co_await render::settle(300);
        render::save(env.window(), QStringLiteral("%1_%2").arg(name).arg(size.width()));
    }
    // Once more after the narrow layout is built: the wide one held the window wider.
    env.window().resize(460, 820);
    // The pause lets the narrow layout replace the wide one, after which the window can really
    // shrink to 460. The next state then starts from the narrow layout.
    co_await render::settle(300);
    env.window().resize(460, 820);
}

// Walks one till through its day: none open, open, being counted, closed. The steps depend on each
// other, since the count needs the open till and the result needs the count.
QCoro::Task<void> maCaisseStates() {
    Env env;
    env.signIn();
    // Shared with the handler, so that changing it here changes the next reply to /api/caisse
    // without setting a new handler.
    auto open = std::make_shared<bool>(false);
    env.server().setHandler([open](const ScriptedServer::Request &r) -> Reply {
        if (r.path == "/api/user") return {200, "application/json", userJson()};
        if (r.path == "/api/caisse")
            return {200, "application/json",
                    *open ? compact({{"caisse", till(7, 7, "Awa Koné", true)}})
                          : R"({"caisse":null})"};
        // The closing reply is fixed and does not read the count sent. It matches the 61 500 typed
        // below: 61500 counted against 62000 expected gives -500. Change one and the other must
        // follow.
        if (r.path == "/api/caisses/7/fermer")
            return {200, "application/json", compact({{"caisse", till(7, 7, "Awa Koné", false)}})};
        return {404, "application/json", "{}"};
    });
    // A blank screen goes underneath, so the till screen is not the bottom one of the stack.
    env.stack().push(new QWidget);
    auto *s = new MaCaisseScreen;
    env.stack().push(s);
    co_await render::settle(500);
    co_await shoot(env, QStringLiteral("caisse_fermee"));
    *open = true;
    // The flag alone changes nothing on the screen; the reload is what fetches the open till.
    s->reload();
    co_await render::settle(500);
    co_await shoot(env, QStringLiteral("caisse_ouverte"));
    s->_commencerComptage();
    co_await render::settle(300);
    // Typed with a space between the thousands, so the field's reading of grouped digits is used
    // too.
    s->compteField()->setText(QStringLiteral("61 500"));
    co_await shoot(env, QStringLiteral("caisse_comptage"));
    s->_validerComptage();
    co_await render::settle(800);
    co_await shoot(env, QStringLiteral("caisse_resultat"));
}

// The managers' view of four tills, two open and two closed, one of the closed ones with no ecart.
QCoro::Task<void> agenceStates() {
    Env env;
    TestUser manager;
    manager.role = QStringLiteral("manager");
    manager.service = QStringLiteral("tous");
    env.signIn(manager);
    env.server().setHandler([manager](const ScriptedServer::Request &r) -> Reply {
        if (r.path == "/api/user") return {200, "application/json", userJson(manager)};
        // The totals are those of the four tills together, and till() gives each the same amounts:
        // 4 × 52000 = 208000 in cash, 4 × 67000 = 268000 in all. Adding or removing a till means
        // changing them by hand. The query string is not read, so another date gets the same
        // tills.
        if (r.path.startsWith("/api/caisses/agence"))
            return {200, "application/json",
                    compact({{"caisses", QJsonArray{till(6, 7, "Mariam Traoré", true),
                                                    till(8, 4, "Awa Koné", true),
                                                    till(9, 5, "Yao Kouassi", false),
                                                    till(10, 6, "Ali Bamba", false, 0)}},
                             {"totaux", QJsonObject{{"especes", 208000},
                                                    {"mobile_money", 60000},
                                                    {"colis", 160000},
                                                    {"voyage", 108000},
                                                    {"total", 268000}}}})};
        return {404, "application/json", "{}"};
    });
    env.stack().push(new QWidget);
    auto *s = new CaissesAgenceScreen;
    env.stack().push(s);
    co_await render::settle(600);
    co_await shoot(env, QStringLiteral("caisses_agence"));
    // 8 is the id of the second till in the reply, not a row number.
    s->select(8);
    co_await shoot(env, QStringLiteral("caisses_agence_autre"));
}

QCoro::Task<void> formStates() {
    {
        Env env;
        env.signIn();
        env.server().setHandler([](const ScriptedServer::Request &) -> Reply {
            // No request gets an answer here, so the form has to be filled entirely by hand,
            // destination included.
            Reply stalled{200, "application/json", {}};
            stalled.stall = true;
            return stalled;
        });
        auto *s = new EnregistrementScreen;
        env.stack().push(s);
        Agence a;
        a.id = 5;
        a.city = QStringLiteral("Bouaké");
        s->setDestination(a);
        using Input = EnregistrementScreen::Input;
        s->input(Input::ExpediteurTelephone)->setText("0790012345");
        s->input(Input::ExpediteurName)->setText("Awa Koné");
        s->input(Input::DestinataireTelephone)->setText("0102900333");
        s->input(Input::DestinataireName)->setText("Yao Kouassi");
        s->input(Input::Nombre)->setText("3");
        s->input(Input::Valeur)->setText("150 000");
        s->input(Input::Tarif)->setText("2500");
        // The means is chosen before the operator's field is filled, in the order a user would
        // follow.
        s->paiementChoice()->setMobileMoney(true);
        s->paiementChoice()->operateurField()->setText("Orange Money");
        // The scroll bars have their full range once the filled form is laid out; scrolling before
        // the pause could stop short of the end.
        co_await render::settle(300);
        // The finance card in view.
        for (QScrollArea *area : s->findChildren<QScrollArea *>())
            area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
        co_await shoot(env, QStringLiteral("colis_mobile_money"));
        // The refusal for want of a till, as the dialog shows it.
        env.window().show();
        // The call is not awaited: the dialog is answered by the reject() below, so the code has
        // to go on while it is up.
        askFondDeCaisse(
            s, QStringLiteral("Aucune caisse ouverte : ouvrez votre caisse avant d'encaisser."));
        co_await render::settle(400);
        // The dialog is found by its object name and saved by itself, as it is a window of its own
        // and would not be in a picture of the main one. If it is not found, the picture is
        // skipped.
        if (auto *dlg = env.window().findChild<QDialog *>(QStringLiteral("caisseRequiseDialog"))) {
            render::save(*dlg, QStringLiteral("caisse_requise_dialog"));
            dlg->reject();
        }
        // Lets the dialog finish closing before its parent window is hidden and Env goes away.
        co_await render::settle(200);
        env.window().hide();
    }
    {
        Env env;
        TestUser agent;
        // The ticket form is shown to an agent of the voyage service, and the handler returns this
        // same user so that both sides agree.
        agent.service = QStringLiteral("voyage");
        env.signIn(agent);
        env.server().setHandler([agent](const ScriptedServer::Request &r) -> Reply {
            if (r.path == "/api/user") return {200, "application/json", userJson(agent)};
            if (r.path.startsWith("/api/buses"))
                return {200, "application/json",
                        R"({"bus":[{"id":3,"registration_no":"AB-5002-CI"}]})"};
            return {404, "application/json", "{}"};
        });
        auto *s = new EnregistrementTicketScreen;
        env.stack().push(s);
        co_await render::settle(400);
        using Input = EnregistrementTicketScreen::Input;
        s->input(Input::Telephone)->setText("0701234567");
        s->input(Input::Name)->setText("Awa Koné");
        s->input(Input::Price)->setText("8 000");
        s->paiementChoice()->setMobileMoney(true);
        s->paiementChoice()->operateurField()->setText("Wave");
        // The ticket picture also has a payment reference; the parcel one above leaves that field
        // empty.
        s->paiementChoice()->referenceField()->setText("TX-88120");
        co_await render::settle(300);
        for (QScrollArea *area : s->findChildren<QScrollArea *>())
            area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
        co_await shoot(env, QStringLiteral("ticket_mobile_money"));
    }
}

// One after the other: the Env of a step is destroyed before the next step makes its own.
QCoro::Task<void> renderAll() {
    co_await maCaisseStates();
    co_await agenceStates();
    co_await formStates();
}

} // namespace

// render::run drives the coroutine, and its result is the exit code.
int main(int argc, char *argv[]) {
    return render::run(argc, argv, "render_caisse", renderAll);
}
