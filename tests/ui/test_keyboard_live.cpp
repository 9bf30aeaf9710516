// A clerk's day from the keyboard alone against a real ovra-server: signed in, a parcel
// registered for a client found by telephone, dispatched, its link sheet opened; then at
// the ticket counter a seat sold from the seat map, the ticket moved, the figures read,
// signed out. Every action is a key sent to the widget holding the focus.
#include "live_server.h"
#include "live_session.h"
#include "ui_support.h"

#include "platform/pdf/pdf_preview.h"
#include "platform/widgets/bottom_sheet.h"
#include "platform/widgets/choice_chip.h"
#include "platform/widgets/fields.h"
#include "platform/widgets/form.h"
#include "platform/widgets/nav_bar.h"
#include "platform/widgets/record_list.h"
#include "platform/widgets/screen_stack.h"
#include "providers/bus_provider.h"
#include "providers/clients_provider.h"
#include "screens/colis/details_envoi.h"
#include "screens/colis/filtre_fiche_liaison.h"
#include "screens/colis/home-colis/client_selector_sheet.h"
#include "screens/colis/home-colis/enregistrement_colis.h"
#include "screens/colis/liste_envois.h"
#include "screens/composants/seat_grid.h"
#include "screens/destination.h"
#include "screens/fonctions-base/routes.h"
#include "screens/login.h"
#include "screens/master_app.h"
#include "screens/stats.h"
#include "screens/voyage/details_tickets.h"
#include "screens/voyage/enregistrement_ticket.h"
#include "screens/voyage/liste_tickets.h"
#include "screens/voyage/ticket_form_parts.h"
#include "screens/voyage/ticket_rows.h"
#include "services/api_client.h"
#include "services/base_service.h"

#include <QApplication>
#include <QComboBox>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

using namespace uitest;
using Input = EnregistrementScreen::Input;

namespace {

// Shared by both counters. The trip label looked for in the ticket list is also put together from
// these two, as "Abidjan - Bouaké / 06:00 / AB-5002-CI".
const QString kRoute = QStringLiteral("Abidjan - Bouaké");
const QString kBus = QStringLiteral("AB-5002-CI");

// Where the keys go now, for failure messages.
QString focusPath() {
    QStringList parts;
    // Climbs from the focused widget to its window, so the innermost widget comes first, as in
    // "QLineEdit#name < FormField#field < ...".
    for (QWidget *w = QApplication::focusWidget(); w; w = w->parentWidget())
        parts << QString::fromLatin1(w->metaObject()->className()) + QLatin1Char('#') + w->objectName();
    return parts.isEmpty() ? QStringLiteral("(nothing)") : parts.join(QStringLiteral(" < "));
}

// Also true when a descendant has the focus, since in a composite field it is the inner line edit
// that takes the keys. A null widget or no focus at all gives false, so it can be polled on
// pointers that are not set yet. isAncestorOf stops at window borders, so focus in a dialog does
// not count for the window below it.
bool focusIn(const QWidget *w) {
    const QWidget *f = QApplication::focusWidget();
    return w && f && (f == w || w->isAncestorOf(f));
}

// Arrow presses on the focused widget until the condition holds; false after limit.
bool arrowUntil(int key, const std::function<bool()> &done, int limit = 60) {
    // The condition is tested before each press, so an entry that is already current costs no key
    // and is not stepped over. The events processed after a press let the selection settle before
    // the next test.
    for (int i = 0; i < limit; ++i) {
        if (done()) return true;
        if (!press(key)) return false;
        QCoreApplication::processEvents();
    }
    // The loop ends on a press, so the effect of the last one still has to be tested.
    return done();
}

// In the route picker on top: Tab to the route's card, Enter opens it, Tab to the
// departure, Enter chooses it.
bool chooseScheduleByKeys(Env &env, const QString &route, const QString &time) {
    RoutesScreen *routes = nullptr;
    if (!QTest::qWaitFor([&] { return (routes = qobject_cast<RoutesScreen *>(env.stack().top())); }, 5000))
        return false;
    QWidget *card = nullptr;
    // The card is recognised by the text of its name label. It must also be visible before Tab is
    // tried, because Tab skips hidden widgets.
    if (!QTest::qWaitFor([&] {
            for (QWidget *c : routes->findChildren<QWidget *>(QStringLiteral("routeCard"))) {
                const auto *name = c->findChild<QLabel *>(QStringLiteral("routeName"));
                if (name && name->text() == route) card = c;
            }
            return card != nullptr && card->isVisible();
        }, 30000))
        return false;
    // Tabbing starts from the current focus, so the picker must have taken the keyboard by itself;
    // a picker that opens without it is a failure here.
    if (!QTest::qWaitFor([&] { return focusIn(routes); }, 5000)) {
        qWarning() << "the route picker opened with the keyboard on" << focusPath();
        return false;
    }
    if (!tabTo(card->findChild<QWidget *>(QStringLiteral("entryHeader")))) {
        qWarning() << "Tab never reaches the card of" << route << "from" << focusPath();
        return false;
    }
    press(Qt::Key_Return);
    QWidget *row = nullptr;
    // The departures are looked up once, right after Enter, and only their visibility is waited
    // for. They must therefore exist in the card by the time the press returns.
    for (QWidget *r : card->findChildren<QWidget *>(QStringLiteral("scheduleRow")))
        if (r->accessibleName() == time) row = r;
    if (!row || !QTest::qWaitFor([&] { return row->isVisible(); }, 5000) || !tabTo(row)) {
        qWarning() << "no way with Tab to the departure" << time << "from" << focusPath();
        return false;
    }
    press(Qt::Key_Return);
    // The choice counts as made once another screen is on top. Only the address of the picker is
    // compared, so it does not matter if the picker has been deleted by then.
    return QTest::qWaitFor([&] { return env.stack().top() != routes; }, 5000);
}

// In the seat sheet just opened: the keyboard is on the map; one arrow press, then Enter
// takes the seat marked. False when the map or its keyboard did not come.
bool takeSeatByKeys(Env &env, int arrow) {
    SeatGrid *grid = nullptr;
    if (!QTest::qWaitFor([&] { return (grid = env.window().findChild<SeatGrid *>()) && grid->isVisible(); }, 30000))
        return false;
    // The grid itself must hold the focus, not merely contain it, because the arrows and Enter
    // that follow are meant for its own key handling.
    if (!QTest::qWaitFor([&] { return QApplication::focusWidget() == grid; }, 5000)) {
        qWarning() << "the seat map opened with the keyboard on" << focusPath();
        return false;
    }
    press(arrow);
    press(Qt::Key_Return);
    const QPointer<SeatGrid> shown = grid;
    // A deleted grid and a hidden one both count as closed.
    return QTest::qWaitFor([&] { return !shown || !shown->isVisible(); }, 5000);
}

// From the tabs: the account tab (the last), Tab to "Se déconnecter", Enter, and Tab and
// Enter on the dialog's "Déconnecter"; true once the login screen is on top.
bool signOutByKeys(Env &env, MasterScreen *master) {
    // The tabs answer to Ctrl+1, Ctrl+2 and so on, so the last one is Key_1 + count - 1. With the
    // ticket clerk's four tabs that is Key_4. This works for up to nine tabs.
    press(Qt::Key_1 + int(master->tabLabels().size()) - 1, Qt::ControlModifier);
    QWidget *row = nullptr;
    if (!QTest::qWaitFor([&] {
            // The entries share one object name and are told apart by their label property.
            for (QWidget *r : master->findChildren<QWidget *>(QStringLiteral("actionItem")))
                if (r->property("label") == QStringLiteral("Se déconnecter") && r->isVisible()) row = r;
            return row != nullptr;
        }, 30000))
        return false;
    if (!QApplication::focusWidget()) {
        qWarning() << "the account tab opened without the keyboard";
        return false;
    }
    if (!tabTo(row)) {
        qWarning() << "Tab never reaches" << row << "from" << focusPath();
        return false;
    }
    press(Qt::Key_Return);
    QPointer<QWidget> confirm;
    // The dialog must be the window that holds the focus. Without that test the keys could still
    // go to the account tab underneath, where Enter has just been pressed.
    if (!QTest::qWaitFor([&] {
            return (confirm = env.window().findChild<QWidget *>(QStringLiteral("dialogButton_oui"))) != nullptr &&
                   confirm->isVisible() && QApplication::focusWidget() &&
                   QApplication::focusWidget()->window() == confirm->window();
        }, 5000)) {
        qWarning() << "no confirmation with the keyboard in it:" << focusPath();
        return false;
    }
    if (!tabTo(confirm)) return false;
    press(Qt::Key_Return);
    // The confirmation may be deleted on closing, which sets the QPointer to null; a null or
    // hidden button both mean that it is gone.
    if (!QTest::qWaitFor([&] { return !confirm || !confirm->isVisible(); }, 5000)) return false;
    // A window manager gives the window back its activation when a dialog over it closes;
    // the offscreen platform does not.
    if (!QApplication::activeWindow()) {
        // With no active window there is no focus widget either, and the keys of the next sign-in
        // would have nowhere to go.
        env.window().activateWindow();
        if (!QTest::qWaitForWindowActive(&env.window())) return false;
    }
    return QTest::qWaitFor([&] { return qobject_cast<LoginScreen *>(env.stack().top()) != nullptr; }, 30000);
}

// An unknown id gives an empty object. Its fields read as "" or 0, so the comparisons made on it
// fail with a readable message.
QJsonObject byId(const QJsonArray &list, qint64 id) {
    for (const QJsonValue v : list)
        if (v.toObject()["id"].toInteger() == id) return v.toObject();
    return {};
}

} // namespace

class TestKeyboardLive : public QObject {
    Q_OBJECT
private slots:
    void clerkDayFromTheKeyboard();
};

// Both shifts run in one Env, so the second clerk signs in at the window the first one left.
// Screen pointers serve to find targets and read state; the actions themselves go through press,
// typeText and tabTo. Results are then compared with what the server returns to a direct request.
// The helpers return false instead of using QVERIFY, which would only leave the helper and let the
// test run on.
void TestKeyboardLive::clerkDayFromTheKeyboard() {
    LiveServer server;
    QVERIFY2(server.serve(true), qPrintable(server.output()));
    const QString base = server.baseUrl();
    Env env;
    env.window().resize(460, 820);
    // Must come before the sign-in, whose request already goes to this address.
    api::setBaseUrl(base);

    // ---- The parcel counter.
    MasterScreen *master = signInByKeys(env, QStringLiteral("agent.colis"));
    QVERIFY2(master, qPrintable(focusPath()));
    QCOMPARE(master->tabLabels().first(), QStringLiteral("Enregistrer"));
    EnregistrementScreen *form = nullptr;
    QTRY_VERIFY((form = qobject_cast<EnregistrementScreen *>(master->body())));
    // A copy of the token is kept for the direct requests, which do not go through the screens.
    const QString token = getToken();

    // A client of the company, to be found by the tail of his telephone.
    const QJsonArray clients = companyClients(base, token);
    QVERIFY(!clients.isEmpty());
    const QJsonObject known = clients.at(0).toObject();
    const QString knownPhone = known["telephone"].toString();
    // The clients must be loaded before the telephone is typed, because the sender is then looked
    // up among them.
    QTRY_VERIFY_WITH_TIMEOUT(clientProvider().value().hasData(), 30000);

    // The destination first, through its picker.
    QTRY_VERIFY2(QApplication::focusWidget(), "the form opened without the keyboard");
    QVERIFY2(tabTo(form->destinationField()), qPrintable(focusPath()));
    QVERIFY(press(Qt::Key_Return));
    DestinationScreen *picker = nullptr;
    QTRY_VERIFY((picker = qobject_cast<DestinationScreen *>(env.stack().top())));
    // The list view pointer can still be null while the destinations load, so it is tested before
    // the focus.
    QTRY_VERIFY_WITH_TIMEOUT(picker->listView() && focusIn(picker->listView()), 30000);
    QVERIFY(arrowUntil(Qt::Key_Down, [&] {
        // Rows are matched on their accessible text, the one a screen reader would speak.
        return picker->listView()->currentIndex().data(Qt::AccessibleTextRole).toString().contains(QStringLiteral("Bouaké"));
    }));
    QVERIFY(press(Qt::Key_Return));
    QTRY_VERIFY(form->destinationId() > 0);
    // No Tab is pressed here: after the choice the form itself has to move the keyboard on to the
    // sender's telephone.
    QTRY_VERIFY2(focusIn(form->input(Input::ExpediteurTelephone)), qPrintable(focusPath()));

    // The sender found by telephone in the client sheet.
    QVERIFY(typeText(knownPhone.right(4)));
    QVERIFY(press(Qt::Key_Return));
    ClientSelectorSheet *sheet = nullptr;
    QTRY_VERIFY((sheet = env.window().findChild<ClientSelectorSheet *>()));
    QTRY_VERIFY2(focusIn(sheet->listView()), qPrintable(focusPath()));
    QVERIFY(arrowUntil(Qt::Key_Down, [&] {
        const QModelIndex i = sheet->listView()->currentIndex();
        // The view may have no current row at first; the index is checked before its row is used
        // to read the model.
        return i.isValid() && sheet->model()->record(i.row()).phoneNumber == knownPhone;
    }));
    QVERIFY(press(Qt::Key_Return));
    QTRY_COMPARE(form->input(Input::ExpediteurName)->text(), known["name"].toString());
    QTRY_VERIFY2(focusIn(form->input(Input::ExpediteurName)), qPrintable(focusPath()));

    // The rest typed field after field.
    const QStringList rest{QStringLiteral("0509080706"), QStringLiteral("Ama Clavier"), QStringLiteral("Carton"),
                           QStringLiteral("Pagnes"), QStringLiteral("3"), QStringLiteral("30000"),
                           QStringLiteral("3000")};
    const QList<Input> fields{Input::DestinataireTelephone, Input::DestinataireName, Input::Nature, Input::Contenu,
                              Input::Nombre, Input::Valeur, Input::Tarif};
    for (int i = 0; i < fields.size(); ++i) {
        QVERIFY2(tabTo(form->input(fields[i])), qPrintable(focusPath()));
        QVERIFY(typeText(rest[i]));
    }
    QVERIFY2(tabTo(form->saveButton()), qPrintable(focusPath()));
    QVERIFY(press(Qt::Key_Return));
    DetailsEnvoiScreen *details = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((details = qobject_cast<DetailsEnvoiScreen *>(env.stack().top())), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(details->shownColis().has_value(), 30000);
    const qint64 colisId = *details->shownColis()->id;
    // Fetches the list anew on each call, so the same lambda shows the parcel as registered now
    // and as dispatched later.
    const auto serverColis = [&] { return byId(send("GET", base + "/api/colis/agence", token).body["colis"].toArray(), colisId); };
    QJsonObject stored = serverColis();
    // The whole number is stored although four digits were typed, which proves that the client was
    // really picked and not just the typed text saved.
    QCOMPARE(stored["expediteur"].toObject()["telephone"].toString(), knownPhone);
    QCOMPARE(stored["expediteur"].toObject()["name"].toString(), known["name"].toString());
    QCOMPARE(stored["destinataire"].toObject()["name"].toString(), QStringLiteral("Ama Clavier"));
    QCOMPARE(stored["agence_destination"].toObject()["name"].toString(), QStringLiteral("Bouaké Centre"));
    QCOMPARE(stored["nombre"].toInteger(), 3);
    QCOMPARE(stored["statut"].toString(), QStringLiteral("record"));
    const QString reference = stored["reference"].toString();

    // Esc goes back to the tabs; Ctrl+2 to the parcel list, Ctrl+F to its search.
    QVERIFY(press(Qt::Key_Escape));
    QTRY_COMPARE(env.stack().top(), master);
    QVERIFY(press(Qt::Key_2, Qt::ControlModifier));
    ListeEnvoisScreen *list = nullptr;
    QTRY_VERIFY((list = qobject_cast<ListeEnvoisScreen *>(master->body())));
    QTRY_VERIFY_WITH_TIMEOUT(list->model(), 30000);
    QVERIFY(press(Qt::Key_F, Qt::ControlModifier));
    QTRY_VERIFY2(focusIn(list->searchField()), qPrintable(focusPath()));
    QVERIFY(typeText(reference));
    // The reference belongs to one parcel, so a single row shows that the search has been applied
    // and that Down can only lead to that parcel.
    QTRY_COMPARE(list->model()->rowCount(), 1);

    // Down to its row, Space for the dispatch sheet: the whole parcel on the morning car.
    QVERIFY(press(Qt::Key_Down));
    QTRY_VERIFY2(focusIn(list->listView()), qPrintable(focusPath()));
    // The sheet offers the buses known when it opens.
    QTRY_VERIFY_WITH_TIMEOUT(busProvider().value().hasData(), 30000);
    QVERIFY(press(Qt::Key_Space));
    QTRY_VERIFY(list->dispatchSheet() && list->dispatchSheet()->isVisible());
    QTRY_VERIFY2(focusIn(list->dispatchSheet()), qPrintable(focusPath()));
    // The sheet proposes all three pieces, so the whole parcel goes without the count being typed.
    QCOMPARE(list->countField()->text(), QStringLiteral("3"));
    QVERIFY(list->busField());
    QVERIFY2(tabTo(list->busField()->combo()), qPrintable(focusPath()));
    // The entry is matched by the plate it contains, as its text may hold more than that. At the
    // ticket counter the entry is the plate alone, and equality is used there.
    QVERIFY(arrowUntil(Qt::Key_Down, [&] { return list->busField()->combo()->currentText().contains(kBus); }));
    QVERIFY2(tabTo(list->hourField()), qPrintable(focusPath()));
    QVERIFY(press(Qt::Key_Return));
    QVERIFY(chooseScheduleByKeys(env, kRoute, QStringLiteral("06:00")));
    QTRY_COMPARE(list->hourField()->value(), kRoute + QStringLiteral(" – 06:00"));
    // The route picker covered the sheet; once it closes, the keyboard has to be back in the sheet
    // for Tab to reach the send button.
    QTRY_VERIFY2(focusIn(list->dispatchSheet()), qPrintable(focusPath()));
    QVERIFY2(tabTo(list->sendButton()), qPrintable(focusPath()));
    QVERIFY(press(Qt::Key_Return));
    QTRY_VERIFY_WITH_TIMEOUT(!list->dispatchSheet(), 30000);
    stored = serverColis();
    QCOMPARE(stored["statut"].toString(), QStringLiteral("sent"));
    // A single dispatch of three pieces shows that the parcel was not split. Its trip id is used
    // below to recognise the car on the link sheet screen.
    const QJsonArray envois = stored["envoies"].toArray();
    QCOMPARE(envois.size(), 1);
    QCOMPARE(envois.first().toObject()["quantite_envoyee"].toInteger(), 3);
    const qint64 tripId = envois.first().toObject()["trip_id"].toInteger();

    // The link sheet of its trip, chosen with the arrows.
    QTRY_VERIFY2(QApplication::focusWidget(), "the keyboard was lost when the sheet closed");
    QVERIFY2(tabTo(list->ficheButton()), qPrintable(focusPath()));
    QVERIFY(press(Qt::Key_Return));
    FiltreFicheLiaisonScreen *fiche = nullptr;
    QTRY_VERIFY((fiche = qobject_cast<FiltreFicheLiaisonScreen *>(env.stack().top())));
    QTRY_VERIFY_WITH_TIMEOUT(fiche->selectedTrip(), 30000);
    QTRY_VERIFY2(focusIn(fiche), qPrintable(focusPath()));
    QVERIFY2(tabTo(fiche->tripField()->combo()), qPrintable(focusPath()));
    // The trip chosen at opening may lie above or below the one wanted. Down is tried first; if
    // the end of the list is reached without it, Up walks back over the entries passed and those
    // above the start.
    QVERIFY(arrowUntil(Qt::Key_Down, [&] { return fiche->selectedTrip() && fiche->selectedTrip()->id == tripId; }) ||
            arrowUntil(Qt::Key_Up, [&] { return fiche->selectedTrip() && fiche->selectedTrip()->id == tripId; }));
    // The preview pointer is used only once showsPreview() holds. Waiting for the reference in the
    // PDF text keeps the preview of a trip passed on the way from being accepted.
    QTRY_VERIFY_WITH_TIMEOUT(fiche->showsPreview() && pdfText(fiche->preview()->bytes()).contains(reference), 30000);
    QVERIFY(press(Qt::Key_Escape));
    QTRY_COMPARE(env.stack().top(), master);

    // F1 lists the shortcuts, Esc puts them away.
    QTRY_VERIFY2(focusIn(master), qPrintable(focusPath()));
    QVERIFY(press(Qt::Key_F1));
    // The sheet is tested before findChild is called on it, since top() gives null while none is
    // open.
    QTRY_VERIFY(BottomSheet::top(&env.window()) &&
                BottomSheet::top(&env.window())->findChild<QWidget *>(QStringLiteral("shortcutsSheet")));
    QVERIFY(press(Qt::Key_Escape));
    QTRY_VERIFY(!BottomSheet::top(&env.window()));
    // Elsewhere Esc goes back a screen; with the sheet open it must close the sheet and leave the
    // tabs where they were.
    QCOMPARE(env.stack().top(), master);

    // Signed out from the account tab.
    QVERIFY(signOutByKeys(env, master));

    // ---- The ticket counter, the next clerk at the same window.
    master = signInByKeys(env, QStringLiteral("agent.voyage"));
    QVERIFY2(master, qPrintable(focusPath()));
    // The order matters for the keys below: Ctrl+2 opens the tickets, Ctrl+3 the figures, and
    // signOutByKeys takes the last tab for the account.
    QCOMPARE(master->tabLabels(), QStringList({"Ticket", "Tickets", "Stats", "Compte"}));
    EnregistrementTicketScreen *sale = nullptr;
    QTRY_VERIFY((sale = qobject_cast<EnregistrementTicketScreen *>(master->body())));
    QTRY_VERIFY_WITH_TIMEOUT(sale->busChoice()->entries().contains(kBus), 30000);
    const QString voyageToken = getToken();
    QTRY_VERIFY2(focusIn(sale), qPrintable(focusPath()));

    // The bus, the morning departure, the destination chip.
    QVERIFY2(tabTo(sale->busChoice()->field()->combo()), qPrintable(focusPath()));
    QVERIFY(arrowUntil(Qt::Key_Down, [&] { return sale->busChoice()->field()->combo()->currentText() == kBus; }));
    QVERIFY2(tabTo(sale->hourField()), qPrintable(focusPath()));
    QVERIFY(press(Qt::Key_Return));
    QVERIFY(chooseScheduleByKeys(env, kRoute, QStringLiteral("06:00")));
    // The chips depend on the departure chosen, so their container can be null or empty for a
    // while after the picker closes.
    QTRY_VERIFY_WITH_TIMEOUT(sale->destinationChips() && sale->destinationChips()->count() > 0, 30000);
    QTRY_VERIFY2(focusIn(sale), qPrintable(focusPath()));
    QWidget *bouake = nullptr;
    for (int i = 0; i < sale->destinationChips()->count(); ++i)
        if (sale->destinationChips()->chip(i)->text() == QStringLiteral("Bouaké")) bouake = sale->destinationChips()->chip(i);
    QVERIFY(bouake);
    QTRY_VERIFY(bouake->isVisible());
    QVERIFY2(tabTo(bouake), qPrintable(focusPath()));
    QVERIFY(press(Qt::Key_Space));
    // Both the stop and its town are pointers that may be null, so each is tested before the name
    // is read.
    QTRY_VERIFY(sale->destinationStop() && sale->destinationStop()->ville &&
                sale->destinationStop()->ville->name == QStringLiteral("Bouaké"));

    // The seat from the map: the keyboard is on it, Enter takes the seat it marks.
    QVERIFY2(tabTo(sale->seatField()), qPrintable(focusPath()));
    QVERIFY(press(Qt::Key_Return));
    QVERIFY(takeSeatByKeys(env, Qt::Key_Right));
    QTRY_VERIFY(!sale->seatField()->value().isEmpty());
    // Which seat the arrow leads to is not fixed in advance. The value is taken from the field and
    // compared with the seat number the server stored.
    const QString seat = sale->seatField()->value();
    QTRY_VERIFY2(focusIn(sale), qPrintable(focusPath()));

    // The passenger, then Enregistrer.
    const QString passenger = QStringLiteral("Voyageur Clavier");
    QVERIFY2(tabTo(sale->input(EnregistrementTicketScreen::Input::Telephone)), qPrintable(focusPath()));
    QVERIFY(typeText(QStringLiteral("0708091011")));
    QVERIFY2(tabTo(sale->input(EnregistrementTicketScreen::Input::Name)), qPrintable(focusPath()));
    QVERIFY(typeText(passenger));
    QVERIFY2(tabTo(sale->input(EnregistrementTicketScreen::Input::Price)), qPrintable(focusPath()));
    QVERIFY(typeText(QStringLiteral("6500")));
    QVERIFY2(tabTo(sale->saveButton()), qPrintable(focusPath()));
    QVERIFY(press(Qt::Key_Return));
    DetailsTicketsScreen *ticket = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((ticket = qobject_cast<DetailsTicketsScreen *>(env.stack().top())), 30000);
    const qint64 soldId = ticket->ticketId();
    QVERIFY(soldId > 0);
    // Reads the company's whole ticket list again on each call, once after the sale and once after
    // the move.
    const auto serverTickets = [&] {
        return send("GET", base + "/api/tickets/" + QString::number(getSocieteId()), voyageToken).body["tickets"].toArray();
    };
    const QJsonObject sold = byId(serverTickets(), soldId);
    QCOMPARE(sold["seat_number"].toString(), seat);
    QCOMPARE(sold["customer"].toObject()["name"].toString(), passenger);
    QCOMPARE(sold["to_stop"].toObject()["ville"].toObject()["name"].toString(), QStringLiteral("Bouaké"));
    QCOMPARE(sold["trip"].toObject()["schedule"].toObject()["departure_time"].toString(), QStringLiteral("06:00"));
    QCOMPARE(sold["trip"].toObject()["bus"].toObject()["registration_no"].toString(), kBus);

    // Moved to the afternoon car: its row in the list of its trip, Space for the sheet.
    QVERIFY(press(Qt::Key_Escape));
    QTRY_COMPARE(env.stack().top(), master);
    QVERIFY(press(Qt::Key_2, Qt::ControlModifier));
    ListeTicketsScreen *tickets = nullptr;
    QTRY_VERIFY((tickets = qobject_cast<ListeTicketsScreen *>(master->body())));
    const QString label = kRoute + QStringLiteral(" / 06:00 / ") + kBus;
    QTRY_VERIFY_WITH_TIMEOUT(tickets->tripChoice()->combo()->findText(label) >= 0, 30000);
    QTRY_VERIFY2(focusIn(tickets), qPrintable(focusPath()));
    QVERIFY2(tabTo(tickets->tripChoice()->combo()), qPrintable(focusPath()));
    // Down, then Up, because the trip shown at opening may be on either side. Nothing is pressed
    // if it is already the right one.
    QVERIFY(arrowUntil(Qt::Key_Down, [&] { return tickets->tripChoice()->combo()->currentText() == label; }) ||
            arrowUntil(Qt::Key_Up, [&] { return tickets->tripChoice()->combo()->currentText() == label; }));
    QTRY_VERIFY_WITH_TIMEOUT(tickets->ticketsView() == ListeTicketsScreen::TicketsView::List, 30000);
    QVERIFY2(tabTo(tickets->ticketList()), qPrintable(focusPath()));
    QVERIFY(arrowUntil(Qt::Key_Down, [&] {
        const QModelIndex i = tickets->ticketList()->currentIndex();
        // The ticket is recognised by its id, since the rows before it may belong to other
        // passengers on the same car.
        return i.isValid() && tickets->ticketModel()->ticket(i.row()).id == soldId;
    }));
    QVERIFY(press(Qt::Key_Space));
    QTRY_VERIFY(tickets->openSheet() && tickets->openSheet()->isVisible());
    QTRY_VERIFY2(focusIn(tickets->openSheet()), qPrintable(focusPath()));
    // This pointer is good only while the sheet is open. Once the save key is pressed,
    // tickets->openSheet() is asked instead.
    QWidget *moveSheet = tickets->openSheet();
    QComboBox *buses = moveSheet->findChild<BusChoice *>()->field()->combo();
    QVERIFY2(tabTo(buses), qPrintable(focusPath()));
    // The bus stays the same and only the hour changes. If the sheet opens on this bus already,
    // the first test succeeds without a key.
    QVERIFY(arrowUntil(Qt::Key_Down, [&] { return buses->currentText() == kBus; }) ||
            arrowUntil(Qt::Key_Up, [&] { return buses->currentText() == kBus; }));
    QVERIFY2(tabTo(moveSheet->findChild<PickerField *>(QStringLiteral("hourField"))), qPrintable(focusPath()));
    QVERIFY(press(Qt::Key_Return));
    QVERIFY(chooseScheduleByKeys(env, kRoute, QStringLiteral("14:00")));
    QTRY_VERIFY2(focusIn(moveSheet), qPrintable(focusPath()));
    QVERIFY2(tabTo(moveSheet->findChild<PickerField *>(QStringLiteral("seatField"))), qPrintable(focusPath()));
    QVERIFY(press(Qt::Key_Return));
    QVERIFY(takeSeatByKeys(env, Qt::Key_Down));
    QTRY_VERIFY(!moveSheet->findChild<PickerField *>(QStringLiteral("seatField"))->value().isEmpty());
    const QString newSeat = moveSheet->findChild<PickerField *>(QStringLiteral("seatField"))->value();
    QTRY_VERIFY2(focusIn(moveSheet), qPrintable(focusPath()));
    QVERIFY2(tabTo(moveSheet->findChild<QPushButton *>(QStringLiteral("sheetSaveButton"))), qPrintable(focusPath()));
    QVERIFY(press(Qt::Key_Return));
    QTRY_VERIFY_WITH_TIMEOUT(!tickets->openSheet(), 30000);
    const QJsonArray after = serverTickets();
    // A move does not alter the sold ticket's trip: the old ticket stays with the status
    // "reported" and a second one is created for the new car.
    QCOMPARE(byId(after, soldId)["statut"].toString(), QStringLiteral("reported"));
    QJsonObject moved;
    // The new ticket has an id not known here, so it is found as the passenger's other ticket, the
    // one whose id differs from the ticket sold.
    for (const QJsonValue v : after)
        if (v.toObject()["customer"].toObject()["name"] == passenger && v.toObject()["id"].toInteger() != soldId)
            moved = v.toObject();
    QVERIFY(!moved.isEmpty());
    QCOMPARE(moved["statut"].toString(), QStringLiteral("paid"));
    QCOMPARE(moved["seat_number"].toString(), newSeat);
    QCOMPARE(moved["trip"].toObject()["schedule"].toObject()["departure_time"].toString(), QStringLiteral("14:00"));

    // The keyboard is back on the list it came from.
    QTRY_VERIFY2(focusIn(tickets->ticketList()), qPrintable(focusPath()));

    // The figures of the day, then the end of the shift.
    QVERIFY(press(Qt::Key_3, Qt::ControlModifier));
    StatistiqueScreen *stats = nullptr;
    QTRY_VERIFY((stats = qobject_cast<StatistiqueScreen *>(master->body())));
    QTRY_VERIFY_WITH_TIMEOUT(!stats->findChildren<QWidget *>(QStringLiteral("metricCard")).isEmpty(), 30000);
    // The keyboard may rest in the figures or on the navigation bar, as a page of figures need not
    // have a field to take it. It must only not be lost.
    QTRY_VERIFY2(focusIn(stats) || focusIn(master->navigationBar()), qPrintable(focusPath()));
    QVERIFY(signOutByKeys(env, master));
    // Two separate effects of signing out: the application has forgotten its token, and the server
    // refuses the copy kept earlier with 401, so the session was ended there as well.
    QVERIFY(getToken().isEmpty());
    QCOMPARE(send("GET", base + "/api/user", voyageToken).status, 401);
}

QTEST_MAIN(TestKeyboardLive)
#include "test_keyboard_live.moc"
