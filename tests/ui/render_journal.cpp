// Pictures of the managers' journal (with rows, filtered, kept under a failed refresh)
// and of receipts handed out a second time: render_journal <folder>
#include "render_support.h"
#include "ui_support.h"

#include "platform/widgets/fields.h"
#include "platform/widgets/screen_stack.h"
#include "screens/journal/journal.h"
#include "screens/my_app.h"
#include "screens/receipts.h"
#include "services/api_client.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QTextStream>
#include <QTimer>

#include <QCoroTask>

using namespace uitest;

namespace {

// A day's entries, newest first, that agree with each other: till 7 is opened with 10000 at 08:01
// and closed with 61500 against 62000, hence the ecart of -500. The details differ with the kind,
// and for the changed password they are an empty object, so the rows also have to cope with
// nothing to tell.
const QByteArray kDay =
    R"({"journal":[
 {"id":9,"at":"2026-12-16T17:42:00","kind":"caisse_fermee","user":{"id":2,"name":"Mariam Traoré","username":"mtraore"},
  "objet":"Caisse n° 3","details":{"caisse_id":7,"numero":3,"fond":10000,"compte":61500,"attendu":62000,"ecart":-500,"par_gerant":true,"titulaire":"akone"}},
 {"id":8,"at":"2026-12-16T15:20:00","kind":"impression","user":{"id":4,"name":"Awa Koné","username":"akone"},
  "objet":"Colis ABC123","details":{"numero":2,"support":"impression"}},
 {"id":7,"at":"2026-12-16T14:03:00","kind":"paiement","user":{"id":5,"name":"Yao Kouassi","username":"ykouassi"},
  "objet":"Ticket 12","details":{"caisse_id":8,"montant":8000,"moyen":"mobile_money","operateur":"Orange","reference":"TX-88120","service":"voyage"}},
 {"id":6,"at":"2026-12-16T11:47:00","kind":"canceled","user":{"id":4,"name":"Awa Koné","username":"akone"},
  "objet":"Colis ABC120","details":{"motif":"Erreur de destination"}},
 {"id":5,"at":"2026-12-16T10:15:00","kind":"paiement","user":{"id":4,"name":"Awa Koné","username":"akone"},
  "objet":"Colis ABC123","details":{"caisse_id":7,"montant":2500,"moyen":"especes","service":"colis"}},
 {"id":4,"at":"2026-12-16T10:14:00","kind":"registered","user":{"id":4,"name":"Awa Koné","username":"akone"},
  "objet":"Colis ABC123","details":{"nombre":2,"tarif":2500}},
 {"id":3,"at":"2026-12-16T09:02:00","kind":"mot_de_passe_modifie","user":{"id":5,"name":"Yao Kouassi","username":"ykouassi"},
  "objet":"Utilisateur ykouassi","details":{}},
 {"id":2,"at":"2026-12-16T08:05:00","kind":"caisse_ouverte","user":{"id":5,"name":"Yao Kouassi","username":"ykouassi"},
  "objet":"Caisse de ykouassi","details":{"caisse_id":8,"fond":15000}},
 {"id":1,"at":"2026-12-16T08:01:00","kind":"caisse_ouverte","user":{"id":4,"name":"Awa Koné","username":"akone"},
  "objet":"Caisse de akone","details":{"caisse_id":7,"fond":10000}}]})";

// Entries 7 and 5 of kDay, repeated word for word, because the server is the one that filters. A
// change to either payment has to be made in both texts, or the filtered picture contradicts the
// full one.
const QByteArray kPayments =
    R"({"journal":[
 {"id":7,"at":"2026-12-16T14:03:00","kind":"paiement","user":{"id":5,"name":"Yao Kouassi","username":"ykouassi"},
  "objet":"Ticket 12","details":{"caisse_id":8,"montant":8000,"moyen":"mobile_money","operateur":"Orange","reference":"TX-88120","service":"voyage"}},
 {"id":5,"at":"2026-12-16T10:15:00","kind":"paiement","user":{"id":4,"name":"Awa Koné","username":"akone"},
  "objet":"Colis ABC123","details":{"caisse_id":7,"montant":2500,"moyen":"especes","service":"colis"}}]})";

// The part of the server that a state can change while it runs. It is held by shared_ptr, so the
// handler sees a new status at the next request.
struct Backend {
    int status = 200;
};

// The user's JSON is copied into the handler, while the backend is shared with the caller. A
// failing status touches the journal alone; /api/user goes on answering.
void serve(Env &env, const std::shared_ptr<Backend> &b, const TestUser &u) {
    const QByteArray user = userJson(u);
    env.server().setHandler([b, user](const ScriptedServer::Request &r) -> ScriptedServer::Reply {
        if (r.path == "/api/user") return {200, "application/json", user};
        if (r.path.startsWith("/api/journal")) {
            if (b->status != 200) return {b->status, "application/json", "{}"};
            // The path still has its query string here, and that is where the filter is read. The
            // date is not looked at: whichever day is asked, the rows are those of 16 December.
            return {200, "application/json", r.path.contains("kind=paiement") ? kPayments : kDay};
        }
        return {404, "application/json", "{}"};
    });
}

// The states follow each other on one screen, as the last needs the rows loaded before it.
QCoro::Task<void> journalStates() {
    TestUser manager;
    manager.role = QStringLiteral("manager");
    manager.service = QStringLiteral("tous");
    Env env;
    env.signIn(manager);
    auto b = std::make_shared<Backend>();
    serve(env, b, manager);
    auto *s = new JournalScreen;
    env.stack().push(new QWidget);
    env.stack().push(s);
    // The day of the entries above, set explicitly so the date on the screen agrees with the rows
    // whatever day the pictures are made.
    s->setSelectedDate(QDate(2026, 12, 16));
    co_await render::settle(500);
    co_await render::shoot(env, QStringLiteral("journal_rows"));
    QComboBox *kinds = s->kindField()->combo();
    // Chosen by its label, so a change in the list's order does no harm. The label must match
    // exactly: findText() gives -1 otherwise, and the combo is left with no selection.
    kinds->setCurrentIndex(kinds->findText(QStringLiteral("Paiement")));
    co_await render::settle(500);
    co_await render::shoot(env, QStringLiteral("journal_filtre"));
    // Back to the first entry, and a pause for its rows, so that the failure below has a full day
    // to keep on the screen.
    kinds->setCurrentIndex(0);
    co_await render::settle(500);
    // Set after the rows have arrived, so the reload on the next line is what meets the 500.
    b->status = 500;
    s->reload();
    co_await render::settle(500);
    co_await render::shoot(env, QStringLiteral("journal_refresh_failed"));
}

// The parcel is filled in here and passed straight to the generators, so no reply has to be
// scripted. It lives in this coroutine's frame until the three documents are done. Fields not set
// keep their defaults, so the receipts show no sender or recipient.
QCoro::Task<void> duplicataReceipts() {
    Env env;
    env.signIn();
    const User user = makeUser();
    Colis c;
    c.id = 9;
    c.reference = QStringLiteral("ABC123");
    c.createdAt = QStringLiteral("2026-12-16T10:14:00");
    c.nombre = 2;
    c.nature = QStringLiteral("Carton");
    c.contenu = QStringLiteral("Vêtements");
    // The last argument is the copy's number: 2 here and 3 for the shared receipt, both saved as
    // duplicates, then 1 for a first issue to compare them with.
    render::savePdf(QStringLiteral("recu_impression_duplicata"),
                    co_await generatePrintPDF(c, user, std::nullopt, ReceiptFormat::A5, 2));
    render::savePdf(QStringLiteral("recu_partage_duplicata"),
                    co_await generateSharePDF(c, user, std::nullopt, 3));
    render::savePdf(QStringLiteral("recu_impression_original"),
                    co_await generatePrintPDF(c, user, std::nullopt, ReceiptFormat::A5, 1));
}

// The journal's Env is gone before the receipts make theirs.
QCoro::Task<void> renderAll() {
    co_await journalStates();
    co_await duplicataReceipts();
}

} // namespace

int main(int argc, char *argv[]) {
    return render::run(argc, argv, "render_journal", renderAll);
}
