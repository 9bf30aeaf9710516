// The parcel counter's screens in each of their states, for render_screens.
#include "render_support.h"
#include "ui_support.h"

#include "documents/pdf_impression.h"
#include "documents/pdf_numerique.h"
#include "models/agence.h"
#include "platform/widgets/bottom_sheet.h"
#include "platform/widgets/dialogs.h"
#include "platform/widgets/form.h"
#include "platform/widgets/screen_stack.h"
#include "envois_fixture.h"
#include "platform/widgets/choice_chip.h"
#include "platform/widgets/record_list.h"
#include "screens/colis/details_envoi.h"
#include "screens/colis/filtre_fiche_liaison.h"
#include "screens/colis/liste_envois.h"
#include "providers/bus_provider.h"
#include "providers/colis_provider.h"
#include "providers/user_provider.h"
#include "platform/pdf/pdf_preview.h"
#include "screens/colis/home-colis/client_selector_sheet.h"
#include "screens/colis/home-colis/enregistrement_colis.h"
#include "screens/my_app.h"
#include "services/api_client.h"

#include <QApplication>
#include <QCoroTimer>
#include <QDate>
#include <QDialog>
#include <QDir>
#include <QPushButton>
#include <QTextStream>
#include <QTimer>

using namespace uitest;
using Input = EnregistrementScreen::Input;

namespace {

using render::settle;
using render::shoot;

// The entries cover the awkward cases: a client with no name, a name in small letters, and a
// client with no telephone.
const QByteArray kClients = R"({"clients":[
  {"id":1,"name":"Awa Koné","telephone":"0790012345"},{"id":2,"name":null,"telephone":"0590011122"},
  {"id":3,"name":"yao kouassi","telephone":"0102900333"},{"id":4,"name":"Ali","telephone":null}]})";

// One parcel registered today at 09:41, so that it counts as recent whenever the pictures are
// made. With 1 piece of 3 sent, it still has two to go. The line breaks in the text fall between
// JSON members, where they are harmless.
QByteArray colisList() {
    const QString t =
        QDate::currentDate().toString(Qt::ISODate) + QStringLiteral("T09:41:00.000000Z");
    return QStringLiteral(
               R"({"colis":[{"id":9,"reference":"OVR-8K2Q1","statut":"record","nombre":3,"envoye":1,
      "nature":"Carton","contenu":"Vêtements et chaussures pour enfants, deux paires","valeur":"150000","tarif":"2500",
      "created_at":"%1","expediteur":{"id":1,"name":"Awa Koné","telephone":"0790012345"},
      "destinataire":{"id":3,"name":"Yao Kouassi","telephone":"0102900333"},
      "agence_depart":{"id":1,"name":"Adjamé Gare","city":"Abidjan"},
      "agence_destination":{"id":5,"name":"Bouaké Centre","city":"Bouaké"}}]})")
        .arg(t)
        .toUtf8();
}

// Clients and the parcel list are answered; the rest stalls. This is what keeps a save pending
// long enough for its picture, and what lets the time-out state below happen. /api/user stalls
// too, so the screens work with the user given to signIn().
void serve(Env &env) {
    env.server().setHandler([](const ScriptedServer::Request &r) -> ScriptedServer::Reply {
        if (r.path.startsWith("/api/clients")) return {200, "application/json", kClients};
        if (r.path.startsWith("/api/colis/agence")) return {200, "application/json", colisList()};
        ScriptedServer::Reply stalled{200, "application/json", {}};
        stalled.stall = true;
        return stalled;
    });
}

// Fills the form well enough to be submitted. The destination is set directly, because serve() has
// no reply to choose one from. Fields filled earlier are overwritten, which is how the wrong
// entries of the errors state are replaced.
void fill(EnregistrementScreen *s) {
    Agence a;
    a.id = 5;
    a.city = QStringLiteral("Bouaké");
    s->setDestination(a);
    s->input(Input::ExpediteurTelephone)->setText("0790012345");
    s->input(Input::ExpediteurName)->setText("Awa Koné");
    s->input(Input::DestinataireTelephone)->setText("0102900333");
    s->input(Input::DestinataireName)->setText("Yao Kouassi");
    s->input(Input::Nature)->setText("Carton");
    s->input(Input::Nombre)->setText("3");
    s->input(Input::Valeur)->setText("150 000");
    s->input(Input::Tarif)->setText("2500");
}

// The parcel list's backend: failColis answers the list with a 500, stallColis never.
void serveEnvois(Env &env, bool failColis = false, bool stallColis = false) {
    // Both flags are copied into the handler. Failure is tested first, so it wins if both are set.
    // Calling the function again replaces the handler, which is how a list that loaded well is
    // later made to fail.
    env.server().setHandler([=](const ScriptedServer::Request &r) -> ScriptedServer::Reply {
        if (r.path.startsWith("/api/colis/agence")) {
            if (failColis) return {500, "application/json", R"({"message":"Erreur interne"})"};
            ScriptedServer::Reply reply{200, "application/json", envoisfx::colis()};
            reply.stall = stallColis;
            return reply;
        }
        if (r.path.startsWith("/api/buses")) return {200, "application/json", envoisfx::buses()};
        if (r.path.startsWith("/api/routes")) return {200, "application/json", envoisfx::routes()};
        if (r.path.startsWith("/api/trips")) return {200, "application/json", envoisfx::trips()};
        ScriptedServer::Reply stalled{200, "application/json", {}};
        stalled.stall = true;
        return stalled;
    });
}

QCoro::Task<void> envoisStates() {
    // In the order of the chips, as the loop below uses one index for both.
    const char *chipNames[] = {"envois_enregistre", "envois_partiel", "envois_envoye"};
    {
        Env env;
        env.signIn();
        serveEnvois(env);
        auto *s = new ListeEnvoisScreen;
        env.stack().push(s);
        co_await settle(600);
        for (int i = 0; i < 3; ++i) {
            s->chips()->setSelected(i);
            co_await shoot(env, chipNames[i]);
        }
        // The search pictures start from the first chip again. The text has spaces around it and a
        // small letter, while the references are like OVR-A1002, so trimming and case both come
        // into play.
        s->chips()->setSelected(0);
        s->searchField()->setText(QStringLiteral(" a100 "));
        co_await shoot(env, "envois_search");
        s->searchField()->setText(QStringLiteral("zzz"));
        co_await shoot(env, "envois_search_none");
        // The search is emptied and the list given time to fill again, because record(0) is read
        // next and "zzz" was chosen to match nothing.
        s->searchField()->clear();
        co_await settle();
        // The sheet is given the buses the provider holds now, which serveEnvois() has answered by
        // this time.
        s->_openBottomSheet(s->model()->record(0), busProvider().value());
        co_await shoot(env, "envois_dispatch_sheet");
        BottomSheet::closeAll(&env.window());
        co_await settle(300);
    }
    {
        Env env;
        TestUser manager;
        // The same list and replies as above, so the differences in this picture come from the
        // role.
        manager.role = QStringLiteral("manager");
        env.signIn(manager);
        serveEnvois(env);
        env.stack().push(new ListeEnvoisScreen);
        co_await settle(600);
        co_await shoot(env, "envois_manager");
    }
    {
        Env env;
        env.signIn();
        // The list's reply is held back, so the loading state lasts and no pause is needed to
        // catch it.
        serveEnvois(env, false, true);
        env.stack().push(new ListeEnvoisScreen);
        co_await shoot(env, "envois_loading");
    }
    {
        Env env;
        env.signIn();
        // The very first load fails here, so there are no earlier rows to keep, unlike in the next
        // state.
        serveEnvois(env, true);
        env.stack().push(new ListeEnvoisScreen);
        co_await settle(600);
        co_await shoot(env, "envois_error");
    }
    {
        // A refresh refused: the list stays, under the failure and "Réessayer".
        Env env;
        env.signIn();
        serveEnvois(env);
        env.stack().push(new ListeEnvoisScreen);
        co_await settle(600);
        // The handler is changed after the first load has settled; sooner, that load could fail as
        // well and leave no list to keep.
        serveEnvois(env, true);
        // Awaited to its end, so the failure has arrived when the picture is taken.
        co_await colisProvider().getAllColis();
        co_await shoot(env, "envois_refresh_failed");
    }
    {
        Env env;
        env.signIn();
        serveEnvois(env);
        auto *f = new FiltreFicheLiaisonScreen;
        env.stack().push(f);
        // A longer pause than for the lists, as the preview's document has to be built after the
        // data is loaded.
        co_await settle(1200);
        co_await shoot(env, "fiche_liaison");
        // Saves the very bytes on display in the preview, and skips the file when there is no
        // preview to read.
        if (f->showsPreview()) render::savePdf(QStringLiteral("link_sheet"), f->preview()->bytes());
        f->openNamesSheet();
        co_await shoot(env, "fiche_liaison_names");
        // The names sheet is closed first, so that the scans below start from the sheet's own
        // screen.
        BottomSheet::closeAll(&env.window());
        co_await settle(300);
        // Loading the car: one parcel scanned, then one of another trip.
        f->takeScan(QStringLiteral("OVR-A1002"));
        co_await shoot(env, "fiche_liaison_controle");
        // Nothing is closed between the two scans, so the refusal comes on top of a control that
        // already has one parcel checked.
        f->takeScan(QStringLiteral("OVR-B2002"));
        co_await shoot(env, "fiche_liaison_controle_refus");
    }
}

} // namespace

// Defined with its render:: qualifier outside the namespace, which lets the body call savePdf()
// unqualified. The blocks are independent: each has its own Env, and so its own window and server.
QCoro::Task<void> render::colisStates() {
    co_await envoisStates();
    {
        Env env;
        env.signIn();
        serve(env);
        auto *s = new EnregistrementScreen;
        env.stack().push(s);
        co_await shoot(env, "enregistrement_empty");
        // Letters in both number fields, and the others left empty, so the submit meets bad
        // entries and absent ones together.
        s->input(Input::Nombre)->setText("deux");
        s->input(Input::Valeur)->setText("15a0");
        s->submit();
        co_await shoot(env, "enregistrement_errors");
        fill(s);
        // This submit has valid entries and its request stalls, so the form is caught while
        // saving.
        s->submit();
        co_await shoot(env, "enregistrement_saving");
    }
    {
        // The save stalls until the transfer time-out: the form stays, with the message
        // that the parcel may have been stored.
        Env env;
        env.signIn();
        serve(env);
        // Set before the submit so that it applies to that request. With 300 ms allowed and a
        // pause of 900 below, the time-out has passed when the picture is taken.
        api::setTransferTimeout(300);
        auto *s = new EnregistrementScreen;
        env.stack().push(s);
        fill(s);
        s->submit();
        co_await settle(900);
        co_await shoot(env, "enregistrement_timed_out");
        // The limit is not tied to this Env, so it is put back; otherwise the stalled requests of
        // the blocks below would time out after 300 ms too.
        api::setTransferTimeout(60'000);
    }
    {
        Env env;
        env.signIn();
        serve(env);
        auto *s = new EnregistrementScreen;
        env.stack().push(s);
        // The dialog is built by hand rather than reached through the form, so its text has to be
        // kept like the form's own.
        DialogParams params;
        params.title = QStringLiteral("Numéro existant");
        params.titleIcon = QStringLiteral("info");
        params.titleIconColor = palette::orange;
        params.text = QStringLiteral(
            "Le numéro 0790012345 est déjà enregistré au nom de Awa Koné.\n\nUtilisez ce nom ou "
            "changez le numéro de téléphone.");
        params.buttons = {
            {QStringLiteral("OK"), QStringLiteral("ok"), palette::grey600},
            {QStringLiteral("Utiliser : Awa Koné"), QStringLiteral("use"), palette::blue, true}};
        // Not awaited, since the dialog stays up until the loop below rejects it.
        showChoiceDialog(s, params);
        co_await settle(300);
        // The dialog is a window of its own.
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *dialog = qobject_cast<QDialog *>(w); dialog && dialog->isVisible()) {
                render::save(*dialog, QStringLiteral("enregistrement_conflict_dialog"));
                dialog->reject();
            }
        BottomSheet::closeAll(&env.window());
    }
    {
        Env env;
        env.signIn();
        serve(env);
        auto *s = new EnregistrementScreen;
        env.stack().push(s);
        co_await settle(300);
        // The server ignores what is searched and sends the same four clients for "900" and for
        // "123", so a difference between the two pictures comes from the screen's own filtering.
        s->input(Input::ExpediteurTelephone)->setText("900");
        s->_searchClient(true);
        co_await shoot(env, "enregistrement_clients");
        BottomSheet::closeAll(&env.window());
        // The first sheet has to be gone before the second search opens another, or both would be
        // in the picture.
        co_await settle();
        s->input(Input::ExpediteurTelephone)->setText("123");
        s->_searchClient(true);
        co_await shoot(env, "enregistrement_no_client");
        BottomSheet::closeAll(&env.window());
    }
    {
        Env env;
        TestUser manager;
        manager.role = QStringLiteral("manager");
        env.signIn(manager);
        serve(env);
        // 9 is the id of the parcel in colisList(), the one reply of serve() that holds it.
        auto *d = new DetailsEnvoiScreen(9);
        env.stack().push(d);
        co_await settle(900);
        co_await shoot(env, "details");
        // The receipts are made from the parcel the screen really shows, and skipped if it has
        // none.
        if (const std::optional<Colis> &c = d->shownColis()) {
            const auto &u = userProvider().value();
            // A user that is not loaded becomes an empty optional, and the receipts are still
            // built.
            const std::optional<User> user = u.value() ? *u.value() : std::nullopt;
            savePdf(QStringLiteral("parcel_print_receipt"), buildPrintPdf(*c, user, std::nullopt));
            savePdf(QStringLiteral("parcel_share_receipt"), buildSharePdf(*c, user, std::nullopt));
        }
        d->_tryModify();
        co_await shoot(env, "details_sheet_colis");
        // Closed before the client's sheet is opened, so each picture shows one sheet.
        BottomSheet::closeAll(&env.window());
        co_await settle(300);
        d->_openBottomSheetClient(*d->shownColis()->expediteur, QStringLiteral("expediteur"));
        co_await shoot(env, "details_sheet_client");
        BottomSheet::closeAll(&env.window());
    }
}
