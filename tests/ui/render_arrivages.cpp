// The arrivals tab, its reception sheet, the handover form and the history card, for
// render_screens.
#include "render_support.h"
#include "ui_support.h"

#include "platform/widgets/async_page.h"
#include "platform/widgets/bottom_sheet.h"
#include "platform/widgets/choice_chip.h"
#include "platform/widgets/form.h"
#include "platform/widgets/screen_stack.h"
#include "providers/arrivages_provider.h"
#include "providers/trip_provider.h"
#include "screens/colis/arrivages.h"
#include "screens/colis/details_envoi.h"
#include "screens/colis/filtre_fiche_liaison.h"

#include <QDate>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

using namespace uitest;

namespace {

using render::settle;
using render::shoot;

// Builds one parcel as JSON text by filling eight numbered markers. The trip goes in unquoted, so
// it must be JSON itself: "7" or "null". The extra text lands after the last member and before the
// closing brace, so it is either empty or starts with a comma. The sent count fills both nombre
// and envoye, so these parcels have no pieces left to send.
QString parcel(int id, const char *statut, const char *trip, int sent, const char *extra, const char *name,
               const char *phone, const char *from) {
    // Each single-argument call fills the lowest marker left, %1 to %4 in turn: id 11 gives both
    // "id":11 and OVR-11K2Q. The last call fills %5 to %8 in one pass, so a percent sign inside a
    // name or the extra text would not be taken for a marker. Those four go through fromUtf8
    // because they may hold accents.
    return QStringLiteral(R"({"id":%1,"reference":"OVR-%1K2Q","statut":"%2","trip_id":%3,"nombre":%4,"envoye":%4,)"
                          R"("nature":"Carton","contenu":"Vêtements","valeur":"150000","tarif":"2500",)"
                          R"("created_at":"2026-12-15T08:30:00Z","expediteur":{"id":1,"name":"Awa Koné","telephone":"0790012345"},)"
                          R"("destinataire":{"id":2,"name":"%6","telephone":"%7"},)"
                          R"("agence_depart":{"id":1,"name":"Adjamé Gare","city":"%8"},)"
                          R"("agence_destination":{"id":3,"name":"Bouaké Centre","city":"Bouaké"}%5})")
        .arg(id)
        .arg(QLatin1StringView(statut))
        .arg(QLatin1StringView(trip))
        .arg(sent)
        .arg(QString::fromUtf8(extra), QString::fromUtf8(name), QString::fromUtf8(phone), QString::fromUtf8(from));
}

// The ids matter to the states below: 11 and 12 are on trip 7, whose reception is opened, and 11
// is the one scanned. 14 is opened for the handover, with 3 sent, 2 received and therefore an
// ecart of 1. 16 has a null trip and carries en_attente.
QByteArray arrivals() {
    const QStringList items{
        parcel(11, "in_transit", "7", 3, "", "Yao Kouassi", "0102900333", "Abidjan"),
        parcel(12, "in_transit", "7", 1, "", "Mariam Traoré", "0707554411", "Abidjan"),
        parcel(13, "sent", "8", 2, "", "Koffi N'Guessan", "0505223344", "Yamoussoukro"),
        parcel(14, "arrived", "7", 3, R"(,"recu":2,"ecart":1,"arrive_le":"2026-12-16 09:12:00")", "Aya Bamba",
               "0789001122", "Abidjan"),
        parcel(15, "arrived", "7", 1, R"(,"recu":1,"arrive_le":"2026-12-16 09:12:00")", "Jean Kouamé", "0141516171",
               "Abidjan"),
        parcel(16, "arrived", "null", 2, R"(,"recu":2,"arrive_le":"2026-11-20 10:00:00","en_attente":true)",
               "Fatou Diallo", "0566778899", "San-Pédro"),
    };
    return ("{\"colis\":[" + items.join(',') + "]}").toUtf8();
}

// Newest entry first, and in step with parcel 14: 3 pieces dispatched and departed, 2 received,
// ecart 1. The correction from 2000 to 2500 explains why the parcel's tarif differs from the one
// registered. serve() returns this history for whichever parcel is asked.
const QByteArray kHistorique = R"({"historique":[
 {"id":5,"at":"2026-12-16 09:12:00","action":"arrived","user":{"id":5,"name":"Démo agent.bouake","username":"agent.bouake"},"agence":{"id":3,"name":"Bouaké Centre"},"details":{"recu":2,"envoye":3,"ecart":1}},
 {"id":4,"at":"2026-12-16 06:05:00","action":"departed","user":{"id":3,"name":"Démo agent.colis","username":"agent.colis"},"agence":{"id":1,"name":"Adjamé Gare"},"details":{"trip_id":7,"pieces":3}},
 {"id":3,"at":"2026-12-15 18:40:00","action":"dispatched","user":{"id":3,"name":"Démo agent.colis","username":"agent.colis"},"agence":{"id":1,"name":"Adjamé Gare"},"details":{"trip_id":7,"quantite":3,"numero":1}},
 {"id":2,"at":"2026-12-15 08:45:00","action":"corrected","user":{"id":4,"name":"Démo manager.colis","username":"manager.colis"},"agence":{"id":1,"name":"Adjamé Gare"},"details":{"avant":{"tarif":2000.0},"apres":{"tarif":2500.0}}},
 {"id":1,"at":"2026-12-15 08:30:00","action":"registered","user":{"id":3,"name":"Démo agent.colis","username":"agent.colis"},"agence":{"id":1,"name":"Adjamé Gare"},"details":{"nombre":3,"tarif":2000.0}}]})";

// The user is turned into JSON before the handler is stored, so the handler keeps no reference to
// u, which may be the default temporary. The first matching test wins, and a path that matches
// none gets a 200 with an empty object.
void serve(Env &env, const TestUser &u = {}) {
    env.server().setHandler([user = userJson(u)](const ScriptedServer::Request &r) -> ScriptedServer::Reply {
        // The query string is cut off so that the equality and endsWith tests below also match
        // calls with parameters.
        const QByteArray path = r.path.split('?').first();
        if (path == "/api/user") return {200, "application/json", user};
        // The handover is refused whatever code is sent; the message comes twice, once for the
        // whole form and once under "code" for that field.
        if (r.method == "POST" && path.endsWith("/remise"))
            return {422, "application/json",
                    R"({"message":"Code de retrait incorrect.","errors":{"code":["Code de retrait incorrect."]}})"};
        if (path == "/api/colis/arrivages") return {200, "application/json", arrivals()};
        if (path.endsWith("/historique")) return {200, "application/json", kHistorique};
        if (path.endsWith("/depart")) return {200, "application/json", R"({"parti":false,"parti_le":null})"};
        // The trip is dated the day of the request, so it stays a trip of today whenever the
        // pictures are made.
        if (path.startsWith("/api/trips"))
            return {200, "application/json",
                    QStringLiteral(R"({"trips":[{"id":7,"departure_date":"%1","route":{"id":1,"name":"Abidjan - Bouaké"},)"
                                   R"("schedule":{"id":2,"departure_time":"06:00"},"bus":{"id":3,"registration_no":"AB-5002-CI"}}]})")
                        .arg(QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy")))
                        .toUtf8()};
        if (path.startsWith("/api/colis/agence")) return {200, "application/json", R"({"colis":[]})"};
        return {200, "application/json", "{}"};
    });
}

// The scroll bar's maximum is known once the content is laid out, so call this after a settle.
void scrollToEnd(DetailsEnvoiScreen *d) {
    if (QScrollArea *area = d->page()->scrollArea()) area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
}

} // namespace

namespace render {

QCoro::Task<void> arrivagesStates() {
    {
        Env env;
        env.signIn();
        serve(env);
        // The result is dropped: the call is made for its effect, after serve() so that a request
        // it starts finds its answer.
        tripProvider();
        auto *s = new ArrivagesScreen;
        env.stack().push(s);
        co_await settle(600);
        const char *names[] = {"arrivages_transit", "arrivages_arrives", "arrivages_attente"};
        // The chip index picks the file name, so the names must keep the order of the chips.
        for (int i = 0; i < 3; ++i) {
            s->chips()->setSelected(i);
            co_await shoot(env, QString::fromLatin1(names[i]));
        }
        // Back to the first chip before trip 7's reception is opened, since the loop ended on the
        // third.
        s->chips()->setSelected(0);
        co_await settle();
        s->_openReception(7);
        co_await settle(400);
        // Without count fields the picture is still taken, just with nothing typed.
        if (!s->receptionCounts().isEmpty()) {
            s->receptionCounts().first()->edit()->setText(QStringLiteral("2"));
        }
        co_await shoot(env, "arrivages_reception");
        // The sheet is closed and given time to go, so the scan starts from the bare list.
        BottomSheet::closeAll(&env.window());
        co_await settle(300);
        // The car unloaded by scanning: its first parcel checked off.
        s->takeScan(QStringLiteral("ovr-11k2q"));
        // The scanned text is parcel 11's reference in small letters, OVR-11K2Q in the list, so
        // this state also depends on the case being ignored.
        co_await settle(400);
        co_await shoot(env, "arrivages_controle");
        BottomSheet::closeAll(&env.window());
        co_await settle(300);
    }
    // Two passes over the same parcel: the agent sends a code and is refused, then the manager
    // fills in an identity document without sending it.
    for (const bool manager : {false, true}) {
        Env env;
        TestUser u;
        if (manager) u.role = QStringLiteral("manager");
        env.signIn(u);
        serve(env, u);
        // The details screen gets an id and nothing else, and parcel 14 appears in no reply but
        // the arrivals list. The list is therefore asked for and given time before the screen
        // opens.
        arrivagesProvider();
        co_await settle(300);
        auto *d = new DetailsEnvoiScreen(14);
        env.stack().push(d);
        co_await settle(900);
        if (manager) {
            // The toggle comes first, with a pause, because the remisePiece field is looked up
            // right after it.
            if (auto *toggle = d->findChild<QPushButton *>(QStringLiteral("remisePieceToggle"))) toggle->click();
            co_await settle(300);
        }
        const char *proof = manager ? "remisePiece" : "remiseCode";
        if (auto *f = d->findChild<FormField *>(QLatin1StringView(proof)))
            f->setText(QLatin1StringView(manager ? "CI-0042-1988" : "111111"));
        if (auto *f = d->findChild<FormField *>(QStringLiteral("remiseNom"))) f->setText(QStringLiteral("Aya Bamba"));
        if (!manager)
            if (auto *b = d->findChild<QPushButton *>(QStringLiteral("remiseButton"))) b->click();
        // Leaves the agent's refused request time to come back and be shown.
        co_await settle(400);
        co_await shoot(env, manager ? QStringLiteral("remise_piece") : QStringLiteral("remise_refus"));
        // The history is taken from the agent's pass alone; a second one would overwrite the same
        // picture name.
        if (!manager) {
            scrollToEnd(d);
            co_await shoot(env, "historique");
        }
    }
    {
        Env env;
        env.signIn();
        serve(env);
        auto *s = new FiltreFicheLiaisonScreen;
        env.stack().push(s);
        // The sheet has a trip of today to work with, and /depart says that it has not left.
        co_await settle(600);
        co_await shoot(env, "fiche_depart");
    }
}

} // namespace render
