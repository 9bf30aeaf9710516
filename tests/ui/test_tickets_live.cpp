// The ticket counter against a real ovra-server: a sale held with every field as
// chosen, the seat then taken, a second sale of that seat refused, the ticket moved to
// tomorrow, its details and receipt, and the passenger list of its new trip.
#include "platform/company_clock.h"
#include "live_server.h"
#include "live_session.h"
#include "ui_support.h"

#include "platform/pdf/dialog_hooks.h"
#include "platform/pdf/pdf_preview.h"
#include "platform/widgets/bottom_sheet.h"
#include "platform/widgets/choice_chip.h"
#include "platform/widgets/fields.h"
#include "platform/widgets/form.h"
#include "platform/widgets/message_bar.h"
#include "platform/widgets/modal_hooks.h"
#include "platform/widgets/record_list.h"
#include "platform/widgets/screen_stack.h"
#include "providers/route_provider.h"
#include "screens/composants/seat_grid.h"
#include "screens/login.h"
#include "screens/master_app.h"
#include "platform/widgets/scanner.h"
#include "screens/scan_open.h"
#include "screens/voyage/details_tickets.h"
#include "screens/voyage/embarquement.h"
#include "screens/voyage/enregistrement_ticket.h"
#include "screens/voyage/liste_tickets.h"
#include "screens/voyage/ticket_form_parts.h"
#include "screens/voyage/ticket_rows.h"
#include "screens/voyage/tickets_pdf_preview.h"
#include "services/api_client.h"
#include "services/base_service.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVariantAnimation>

using namespace uitest;
using Input = EnregistrementTicketScreen::Input;

namespace {

// The test finds the route, time and bus by their displayed text, so the served data must hold a
// departure that matches all three exactly, for today and for tomorrow.
const QString kRoute = QStringLiteral("Abidjan - Bouaké");
const QString kTime = QStringLiteral("06:00");
const QString kBus = QStringLiteral("AB-5002-CI");
const QString kName = QStringLiteral("Passager Essai");
const QString kPhone = QStringLiteral("0709080706");

// Asks the server directly with its own network manager, so the checks compare what is stored with
// what was chosen, whatever the screens show. Blocks for up to 30 seconds. A timeout, or a body
// without a "tickets" array, gives an empty array, and the HTTP status is not looked at.
QJsonArray serverTickets(const QString &base, const QString &token) {
    QNetworkAccessManager nam;
    QNetworkRequest req{QUrl(base + "/api/tickets/" + QString::number(getSocieteId()))};
    req.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    req.setRawHeader("Accept", "application/json");
    QNetworkReply *reply = nam.get(req);
    QSignalSpy done(reply, &QNetworkReply::finished);
    if (!done.wait(30000)) return {};
    const QJsonArray out = QJsonDocument::fromJson(reply->readAll()).object()["tickets"].toArray();
    reply->deleteLater();
    return out;
}

// Returns the first ticket with that id, or an empty object. The values of an empty object read as
// empty strings, so a ticket that is absent fails the text comparisons and does not crash them.
QJsonObject byId(const QJsonArray &tickets, qint64 id) {
    for (const QJsonValue v : tickets)
        if (v.toObject()["id"].toInteger() == id) return v.toObject();
    return {};
}

// The town's name sits two levels down, under "ville" and then "name". If either level is absent
// the result is an empty string.
QString cityOf(const QJsonObject &stop) {
    return stop["ville"].toObject()["name"].toString();
}

// Gives an empty string when no bar is up, so callers need no null check of their own.
QString barText(Env &env) {
    return bar(env.window()) ? bar(env.window())->message() : QString();
}

// The seat sheet as drawn: the highest free seat is tapped; its label, or empty.
QString tapFreeSeat(Env &env, const std::function<void()> &open, int *capacity = nullptr,
                    int *mustBeTaken = nullptr) {
    // The opener only starts the sheet. The grid may appear later, so it is looked up again on
    // each poll until it is visible.
    open();
    SeatGrid *grid = nullptr;
    if (!QTest::qWaitFor(
            [&] { return (grid = env.window().findChild<SeatGrid *>()) && grid->isVisible(); },
            30000))
        return {};
    // The sheet has risen once its animation has stopped.
    if (!QTest::qWaitFor(
            [&] {
                const BottomSheet *sheet = BottomSheet::top(&env.window());
                const auto *rise = sheet ? sheet->findChild<QVariantAnimation *>() : nullptr;
                // No sheet or no animation yet counts as not ready, so the wait goes on instead of
                // tapping too early.
                return rise && rise->state() == QAbstractAnimation::Stopped;
            },
            10000))
        return {};
    if (capacity) *capacity = grid->capacity();
    // An in and out value: the caller passes the seat it expects to be taken. Passing 12 leaves 12
    // when the map shows that seat taken, and turns it into -1 when the seat is free, which then
    // fails the caller's comparison.
    if (mustBeTaken && grid->isFree(*mustBeTaken)) *mustBeTaken = -1;
    // The grid has more cells than seats: one extra for every four seats, rounded up. With 50
    // seats that is 50 + 53 / 4 = 63 cells, so the walk starts at cell 62 and goes down. Cells
    // that hold no seat give 0 or less and are skipped.
    for (int cell = grid->capacity() + (grid->capacity() + 3) / 4 - 1; cell >= 0; --cell) {
        const int seat = grid->seatOfCell(cell);
        if (seat <= 0 || !grid->isFree(seat)) continue;
        QTest::mouseClick(grid, Qt::LeftButton, {}, grid->cellRect(cell).center());
        // Padded to two digits, so seat 7 gives "07". The callers compare this text with the seat
        // field, which has to show the same form.
        return QStringLiteral("%1").arg(seat, 2, 10, QLatin1Char('0'));
    }
    return {};
}

// Clicks the chip whose text is exactly the city, looking from the last one to the first. A chip
// with a suffix, such as the departure's " (Départ)", does not match the bare name. Without a chip
// group the index starts at -1, so the loop is skipped and the answer is false.
bool chooseDestination(EnregistrementTicketScreen *s, const QString &city) {
    ChoiceChipGroup *chips = s->destinationChips();
    for (int i = chips ? chips->count() - 1 : -1; i >= 0; --i)
        if (chips->chip(i)->text() == city) {
            chips->chip(i)->click();
            return true;
        }
    return false;
}

} // namespace

class TestTicketsLive : public QObject {
    Q_OBJECT
private slots:
    // One long slot and not several, because each step uses what the one before left on the
    // server: the sold ticket is refused a double, then moved, printed and boarded.
    void saleMoveDetailsAndPassengerList();
};

void TestTicketsLive::saleMoveDetailsAndPassengerList() {
    LiveServer server;
    // The server's own output is the failure message, since a start that fails shows nothing in
    // the window.
    QVERIFY2(server.serve(true), qPrintable(server.output()));
    Env env;
    env.window().resize(460, 820);
    // Set before signing in, because the login itself is a request to this server.
    api::setBaseUrl(server.baseUrl());
    MasterScreen *master = signInThroughLogin(env, QStringLiteral("agent.voyage"));
    QVERIFY(master);
    // The order matters further down: the ticket list is reached by its index, 1.
    QCOMPARE(master->tabLabels(), QStringList({"Ticket", "Tickets", "Stats", "Compte"}));
    EnregistrementTicketScreen *sale = nullptr;
    QTRY_VERIFY((sale = master->findChild<EnregistrementTicketScreen *>()));
    QVERIFY(!sale->accountButton()->isVisible());
    // The buses come from the server, so this wait is far longer than the default of QTRY_VERIFY.
    QTRY_VERIFY_WITH_TIMEOUT(sale->busChoice()->entries().contains(kBus), 30000);
    const QString token = getToken();
    // The company's day, not the machine's: the trip date held by the server is compared with this
    // text.
    const QString today = formats::companyToday().toString("dd/MM/yyyy");

    // Picks bus, then route and time, then destination, and is used again for the second sale. It
    // returns a bool and prints warnings because the QVERIFY macros leave by a plain return, which
    // does not fit a lambda with a result. The caller does the verifying.
    const auto fillDeparture = [&] {
        QComboBox *buses = sale->busChoice()->field()->combo();
        buses->setCurrentIndex(buses->findText(kBus));
        if (!pickSchedule(env, kRoute, kTime, [&] { sale->_selectRouteHoraire(); })) return false;
        if (!QTest::qWaitFor([&] { return sale->destinationChips() != nullptr; }, 30000)) {
            qWarning() << "no chips; stops:" << sale->stops().size();
            return false;
        }
        if (chooseDestination(sale, QStringLiteral("Bouaké"))) return true;
        for (int i = 0; i < sale->destinationChips()->count(); ++i)
            qWarning() << "chip" << sale->destinationChips()->chip(i)->text();
        return false;
    };

    // A sale: the seat tapped on the map, the passenger typed.
    QVERIFY(fillDeparture());
    // The first chip is the departure stop and carries the suffix that keeps it from being taken
    // for a destination.
    QVERIFY(sale->destinationChips()->chip(0)->text().endsWith(" (Départ)"));
    int capacity = 0;
    const QString seat = tapFreeSeat(
        env, [&] { sale->_chooseSeat(); }, &capacity);
    QVERIFY(!seat.isEmpty());
    QTRY_COMPARE(sale->seatField()->value(), seat);
    sale->input(Input::Telephone)->setText(kPhone);
    // The leading space is deliberate: the server must hold the name without it, as the comparison
    // with the bare name shows below.
    sale->input(Input::Name)->setText(QStringLiteral(" ") + kName);
    // Typed with a space between the thousands. The stored price must still read 6500.
    sale->input(Input::Price)->setText(QStringLiteral("6 500"));
    click(sale->saveButton());
    DetailsTicketsScreen *details = nullptr;
    // A sale that succeeds opens the details of the new ticket on top of the stack, which is how
    // the test learns its id.
    QTRY_VERIFY_WITH_TIMEOUT((details = qobject_cast<DetailsTicketsScreen *>(env.stack().top())),
                             30000);
    QCOMPARE(bar(env.window())->params().textColor, palette::green);
    const qint64 soldId = details->ticketId();
    QVERIFY(soldId > 0);

    // The server holds it as chosen.
    const QJsonObject held = byId(serverTickets(server.baseUrl(), token), soldId);
    QCOMPARE(held["seat_number"].toString(), seat);
    QCOMPARE(held["customer"].toObject()["name"].toString(), kName);
    QCOMPARE(held["customer"].toObject()["telephone"].toString(), kPhone);
    // Going through a variant accepts the price as a JSON number or as text, so 6500 and "6500.00"
    // both compare equal to 6500.0.
    QCOMPARE(held["price"].toVariant().toDouble(), 6500.0);
    QCOMPARE(cityOf(held["from_stop"].toObject()), QStringLiteral("Abidjan"));
    QCOMPARE(cityOf(held["to_stop"].toObject()), QStringLiteral("Bouaké"));
    const QJsonObject trip = held["trip"].toObject();
    QCOMPARE(trip["departure_date"].toString(), today);
    QCOMPARE(trip["bus"].toObject()["registration_no"].toString(), kBus);
    QCOMPARE(trip["schedule"].toObject()["departure_time"].toString(), kTime);
    // The detail labels are waited for, since the screen can be on top before they exist. The ones
    // after it are then read without a wait.
    QTRY_VERIFY_WITH_TIMEOUT(details->findChild<QLabel *>("nameValue"), 30000);
    QCOMPARE(details->findChild<QLabel *>("nameValue")->text(), kName);
    QCOMPARE(details->findChild<QLabel *>("toValue")->text(), QStringLiteral("Bouaké"));
    QVERIFY(env.stack().pop());

    // The next opening of the map shows the seat taken.
    QVERIFY(fillDeparture());
    // Goes in as the seat just sold and must come back unchanged. A value of -1 would mean the map
    // still offers it.
    int taken = seat.toInt();
    const QString other = tapFreeSeat(
        env, [&] { sale->_chooseSeat(); }, nullptr, &taken);
    QCOMPARE(taken, seat.toInt());
    QVERIFY(!other.isEmpty() && other != seat);

    // The same seat sold twice: the server's refusal, the form as it was.
    modal::queueAnswer(seat);
    // The queued answer stands in for the seat map, so the form can hold a seat that the map shows
    // as taken. That leaves the refusal to the server.
    sale->_chooseSeat();
    QTRY_COMPARE(sale->seatField()->value(), seat);
    sale->input(Input::Telephone)->setText(QStringLiteral("0501010101"));
    sale->input(Input::Name)->setText(QStringLiteral("Second Passager"));
    sale->input(Input::Price)->setText(QStringLiteral("6500"));
    click(sale->saveButton());
    // All three conditions are needed. The green bar of the first sale may still be up, so the
    // colour tells the refusal from it, and the null check must come before the colour is read.
    QTRY_VERIFY_WITH_TIMEOUT(!sale->isSaving() && bar(env.window()) &&
                                 bar(env.window())->params().textColor == palette::red,
                             30000);
    QVERIFY(!barText(env).isEmpty());
    // The top is still the root screen, so no details were opened, and the form keeps its seat,
    // name and destination for another try.
    QCOMPARE(env.stack().top(), env.stack().screens().first());
    QCOMPARE(sale->seatField()->value(), seat);
    QCOMPARE(sale->input(Input::Name)->text(), QStringLiteral("Second Passager"));
    QCOMPARE(sale->destinationStop()->ville->name, QStringLiteral("Bouaké"));

    // Moved to tomorrow's morning departure, on another seat.
    master->selectTab(1);
    ListeTicketsScreen *list = nullptr;
    QTRY_VERIFY((list = master->findChild<ListeTicketsScreen *>()));
    // Must match the text of the trip choice exactly, separators included, because findText looks
    // for the whole entry.
    const QString label = kRoute + " / " + kTime + " / " + kBus;
    QTRY_VERIFY_WITH_TIMEOUT(list->tripChoice()->combo()->findText(label) >= 0, 30000);
    list->tripChoice()->combo()->setCurrentIndex(list->tripChoice()->combo()->findText(label));
    // The rows are read only once the list view is showing. Before that the model may not hold
    // this trip's tickets.
    QTRY_VERIFY_WITH_TIMEOUT(list->ticketsView() == ListeTicketsScreen::TicketsView::List, 30000);
    int row = -1;
    for (int i = 0; i < list->ticketModel()->rowCount(); ++i)
        if (list->ticketModel()->ticket(i).id == soldId) row = i;
    QVERIFY(row >= 0);
    // The delegate's signal is emitted directly with the row and the button, so the test does not
    // depend on where the button is drawn in the row.
    emit list->ticketList()->rowDelegate()->buttonClicked(row, TicketRowDelegate::kReportButton);
    QTRY_VERIFY(list->openSheet());
    QWidget *sheet = list->openSheet();
    const QDate tomorrow = formats::companyToday().addDays(1);
    // Queued before the field is activated, because the hook answers the next modal that is asked
    // for.
    modal::queueAnswer(tomorrow);
    emit sheet->findChild<PickerField *>("dateField")->activated();
    QTRY_COMPARE(sheet->findChild<PickerField *>("dateField")->value(),
                 tomorrow.toString("dd/MM/yyyy"));
    QComboBox *buses = sheet->findChild<BusChoice *>()->field()->combo();
    buses->setCurrentIndex(buses->findText(kBus));
    QVERIFY(pickSchedule(env, kRoute, kTime,
                         [&] { emit sheet->findChild<PickerField *>("hourField")->activated(); }));
    const QString newSeat =
        tapFreeSeat(env, [&] { emit sheet->findChild<PickerField *>("seatField")->activated(); });
    QVERIFY(!newSeat.isEmpty());
    QTRY_COMPARE(sheet->findChild<PickerField *>("seatField")->value(), newSeat);
    click(sheet->findChild<QPushButton *>("sheetSaveButton"));
    // The closed sheet is the sign that the move went through. The bar's colour is read only after
    // that.
    QTRY_VERIFY_WITH_TIMEOUT(!list->openSheet(), 30000);
    QCOMPARE(bar(env.window())->params().textColor, palette::green);
    // The list reloads after a move. Reading its rows while it is loading could pass the next
    // check for the wrong reason.
    QTRY_VERIFY_WITH_TIMEOUT(list->ticketsView() != ListeTicketsScreen::TicketsView::Loading,
                             30000);
    for (int i = 0; i < list->ticketModel()->rowCount(); ++i)
        QVERIFY(list->ticketModel()->ticket(i).id != soldId);

    modal::queueAnswer(tomorrow);
    list->_pickFilterDate();
    // Tomorrow's trips replace today's in the choice (the same label) when they arrive:
    // the departure is chosen again until its list holds the moved ticket.
    const auto rowNamed = [&] {
        // Called again and again by the wait below, so it must bear repeating: it changes the
        // choice only when it differs, and gives -1 for any state that is not ready yet. The row
        // it returns is an index into the list as it stands now.
        QComboBox *trips = list->tripChoice()->combo();
        const int i = trips->findText(label);
        if (i < 0) return -1;
        if (trips->currentIndex() != i) trips->setCurrentIndex(i);
        if (list->ticketsView() != ListeTicketsScreen::TicketsView::List) return -1;
        for (int r = 0; r < list->ticketModel()->rowCount(); ++r)
            if (list->ticketModel()->ticket(r).customer->name == kName) return r;
        return -1;
    };
    QTRY_VERIFY_WITH_TIMEOUT((row = rowNamed()) >= 0, 30000);
    const TicketVoyage moved = list->ticketModel()->ticket(row);
    // A move makes a new ticket with its own id. The old one stays on the server, where its code
    // is refused at boarding further down.
    QVERIFY(moved.id != soldId);
    QCOMPARE(moved.seatNumber, newSeat);
    QCOMPARE(moved.trip->departureDate, tomorrow.toString("dd/MM/yyyy"));

    // Its details and its receipt.
    list->openDetails(row);
    QTRY_VERIFY((details = qobject_cast<DetailsTicketsScreen *>(env.stack().top())));
    QTRY_VERIFY(details->findChild<QLabel *>("phoneValue"));
    QCOMPARE(details->findChild<QLabel *>("phoneValue")->text(), kPhone);
    // Only the start is compared, as the label may carry more text after the registration number.
    QCOMPARE(details->findChild<QLabel *>("busValue")->text().left(kBus.size()), kBus);
    QCOMPARE(details->findChild<QLabel *>("timeValue")->text(), kTime);
    QVERIFY(details->findChild<QLabel *>("travelDate")
                ->text()
                .contains(tomorrow.toString("dd/MM/yyyy")));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("receipt.pdf"));
    // The save dialog is answered by this path, so it must be set before the click that opens the
    // dialog.
    docui::SaveDialogHook::setNextAnswer(path);
    click(details->shareButton());
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(path), 30000);
    // The proposed name is built from the id of the moved ticket: id 42 would end in
    // "ticket_42.pdf".
    QVERIFY(docui::SaveDialogHook::lastProposal().endsWith(
        QStringLiteral("ticket_%1.pdf").arg(*moved.id)));
    QFile receipt(path);
    QVERIFY(receipt.open(QIODevice::ReadOnly));
    const QString receiptText = pdfText(receipt.readAll());
    QVERIFY2(receiptText.contains(kName + " - " + kPhone), qPrintable(receiptText));
    QVERIFY(receiptText.contains(tomorrow.toString("dd/MM/yyyy") + " - " + kTime));
    QVERIFY(env.stack().pop());

    // The passenger list of that trip reads back with its travellers.
    QStringList travellers;
    for (int i = 0; i < list->ticketModel()->rowCount(); ++i)
        travellers << *list->ticketModel()->ticket(i).customer->name;
    // At least one traveller besides the moved ticket must be on tomorrow's trip, so that the
    // printed list and the boarding counts are tested with someone still missing.
    QVERIFY(travellers.size() >= 2);
    click(list->printButton());
    TicketsPdfPreviewScreen *preview = nullptr;
    QTRY_VERIFY((preview = qobject_cast<TicketsPdfPreviewScreen *>(env.stack().top())));
    // The PDF header shows that the document has been produced, so its text can be read.
    QTRY_VERIFY(preview->preview()->bytes().startsWith("%PDF"));
    const QString listText = pdfText(preview->preview()->bytes());
    QVERIFY2(listText.contains("Liste des voyageurs"), qPrintable(listText));
    QVERIFY(listText.contains("Bus : " + kBus));
    for (const QString &name : std::as_const(travellers))
        QVERIFY2(listText.contains(name), qPrintable(name));
    // Nobody is on board yet. This gives meaning to the same words appearing after the scans.
    QVERIFY(!listText.contains(QStringLiteral("À bord")));

    // Boarding: tickets scanned one after another, each checked by the server.
    ScanListener scanner(50);
    // Installed on the application, so the keys are seen whichever widget has the focus.
    qApp->installEventFilter(&scanner);
    QObject::connect(&scanner, &ScanListener::scanned, &env.stack(),
                     [&env](const QString &code) { openScanned(&env.stack(), code); });
    // Types the code as key presses 2 ms apart and ends with Return, into the focused widget or,
    // when nothing has the focus, into the window.
    const auto scan = [&env](const QString &code) {
        QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : &env.window();
        QTest::keyClicks(target, code, Qt::NoModifier, 2);
        QTest::keyClick(target, Qt::Key_Return, Qt::NoModifier, 2);
    };
    click(preview->findChild<QPushButton *>("boardingButton"));
    EmbarquementScreen *boarding = nullptr;
    QTRY_VERIFY((boarding = qobject_cast<EmbarquementScreen *>(env.stack().top())));
    auto *count = boarding->findChild<QLabel *>("boardedCount");
    auto *result = boarding->findChild<QLabel *>("boardingResult");
    QCOMPARE(count->text(), QStringLiteral("À bord : 0 / %1").arg(travellers.size()));
    // The code field must have the focus before the first scan, since the keys go to the focused
    // widget.
    QTRY_COMPARE(QApplication::focusWidget(), boarding->findChild<QLineEdit *>("boardingCode"));
    const QJsonArray before = serverTickets(server.baseUrl(), token);
    const QString code = byId(before, *moved.id)["code_billet"].toString();
    const QString movedAway = byId(before, soldId)["code_billet"].toString();
    QVERIFY(code.startsWith(QStringLiteral("OVRA-T-")));
    // Only the last character changes, A to B and anything else to A, so the code differs from the
    // real one but keeps its prefix and length.
    QString forged = code;
    forged[forged.size() - 1] = forged.endsWith(QLatin1Char('A')) ? QLatin1Char('B') : QLatin1Char('A');
    // The order is part of the test. The false code comes first and boards nobody, the real one
    // boards the passenger, the same code again is then refused, and the ticket that was moved
    // away is refused for its own reason.
    const struct {
        QString code;
        bool good;
        QString says;
    } scans[] = {
        {forged, false, QStringLiteral("Ce code ne correspond à aucun billet.")},
        {code, true, QStringLiteral("À bord : ") + kName + QStringLiteral(", siège ") + newSeat},
        {code, false, QStringLiteral("Ce passager est déjà à bord : son billet a déjà été scanné.")},
        {movedAway, false, QStringLiteral("Ce billet a été reporté sur un autre voyage : il ne vaut plus.")},
    };
    for (const auto &s : scans) {
        // Cleared first, so that the wait sees the answer to this scan and not the text left by
        // the one before.
        result->clear();
        scan(s.code);
        QTRY_VERIFY_WITH_TIMEOUT(!result->text().isEmpty(), 30000);
        QCOMPARE(result->text(), s.says);
        QCOMPARE(result->property("good").toBool(), s.good);
        QCOMPARE(env.stack().top(), boarding); // a scan here never opens the ticket
        QVERIFY(boarding->findChild<QLineEdit *>("boardingCode")->text().isEmpty());
    }
    // Four scans, one passenger: the three refusals must leave the count, the boarded list and the
    // missing list alone.
    QCOMPARE(count->text(), QStringLiteral("À bord : 1 / %1").arg(travellers.size()));
    QCOMPARE(boarding->findChild<QListWidget *>("boardedList")->count(), 1);
    QVERIFY(boarding->findChild<QListWidget *>("boardedList")->item(0)->text().startsWith(newSeat));
    QCOMPARE(boarding->findChild<QListWidget *>("missingList")->count(), travellers.size() - 1);
    // The boarding is stored by the server too, not only shown on the screen.
    QVERIFY(!byId(serverTickets(server.baseUrl(), token), *moved.id)["embarque_le"].toString().isEmpty());
    QVERIFY(byId(serverTickets(server.baseUrl(), token), soldId)["embarque_le"].isNull());

    // Back on the list: the printed list marks who is on board.
    QVERIFY(env.stack().pop());
    // The preview is polled because its document is produced again after the return from boarding.
    QTRY_VERIFY(pdfText(preview->preview()->bytes()).contains(QStringLiteral("À bord")));
    // Exactly one mark for the one passenger scanned, so the words are not printed for the others
    // or in a heading.
    QCOMPARE(pdfText(preview->preview()->bytes()).count(QStringLiteral("À bord")), 1);

    // Anywhere else, a ticket's code opens its details.
    QVERIFY(env.stack().pop());
    // The same code that was refused as already used at boarding: on the list it opens the ticket,
    // because what a scan does depends on the screen on top.
    scan(code);
    QTRY_VERIFY_WITH_TIMEOUT((details = qobject_cast<DetailsTicketsScreen *>(env.stack().top())), 30000);
    QCOMPARE(details->ticketId(), *moved.id);
    qApp->removeEventFilter(&scanner);
}

// The class is declared in this .cpp, so the generated .moc has to be included after it for
// Q_OBJECT to link.
QTEST_MAIN(TestTicketsLive)
#include "test_tickets_live.moc"
