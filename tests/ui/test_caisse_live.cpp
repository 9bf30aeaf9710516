// A clerk's till against a real ovra-server: opened with a float, two parcels (cash and
// mobile money) and a ticket taken into it, closed with a count short of what it holds,
// and its closing report read back from the printed PDF.
#include "live_server.h"
#include "live_session.h"
#include "ui_support.h"

#include "models/caisse.h"
#include "platform/pdf/dialog_hooks.h"
#include "platform/widgets/async_page.h"
#include "platform/widgets/bottom_sheet.h"
#include "platform/widgets/choice_chip.h"
#include "platform/widgets/fields.h"
#include "platform/widgets/form.h"
#include "platform/widgets/record_list.h"
#include "platform/widgets/screen_stack.h"
#include "screens/caisse/ma_caisse.h"
#include "screens/caisse/paiement_choice.h"
#include "screens/colis/details_envoi.h"
#include "screens/colis/home-colis/enregistrement_colis.h"
#include "screens/composants/seat_grid.h"
#include "screens/destination.h"
#include "screens/master_app.h"
#include "screens/voyage/details_tickets.h"
#include "screens/voyage/enregistrement_ticket.h"
#include "screens/voyage/ticket_form_parts.h"
#include "services/api_client.h"
#include "services/base_service.h"

#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QLabel>
#include <QPrinter>
#include <QTemporaryDir>
#include <QTest>
#include <QVariantAnimation>

using namespace uitest;
using View = MaCaisseScreen::View;

namespace {

// This one account sells both parcels and tickets here, so every sale of the test lands in a
// single till.
const QString kUser = QStringLiteral("agent.tous");

// Null when no label below the widget has that object name. The test waits on this with
// QTRY_VERIFY after a view change before it reads a text.
QLabel *labelIn(QWidget *w, const char *name) {
    return w->findChild<QLabel *>(QString::fromLatin1(name));
}

// Waits for the view and for the page's content together, since a view value alone does not mean
// the page is filled. On a timeout it logs the view reached and returns null, so callers must
// check the result. The screen stays on the stack until the caller pops it.
MaCaisseScreen *tillScreen(Env &env, View expected) {
    auto *s = new MaCaisseScreen;
    env.stack().push(s);
    if (!QTest::qWaitFor(
            [&] { return s->view() == expected && s->page()->kind() == AsyncPage::Kind::Content; },
            30000)) {
        qWarning() << "till screen in view" << int(s->view());
        return nullptr;
    }
    return s;
}

// One parcel registered through the form; true once its details are shown.
bool registerParcel(Env &env, EnregistrementScreen *form, const QString &tarif,
                    const MoyenPaiement &paiement) {
    using Input = EnregistrementScreen::Input;
    form->destinationField()->setFocus();
    QTest::keyClick(form->destinationField(), Qt::Key_Space);
    // Filled by the first wait below and read by the second. The || stops at a failed first wait,
    // so the second never runs with a null picker. Opening the picker gets 5 seconds, its rows get
    // 30 because they need data.
    DestinationScreen *picker = nullptr;
    if (!QTest::qWaitFor(
            [&] { return (picker = qobject_cast<DestinationScreen *>(env.stack().top())); },
            5000) ||
        !QTest::qWaitFor(
            [&] { return picker->listView() && picker->listView()->model()->rowCount() > 0; },
            30000))
        return false;
    picker->choose(0);
    // A positive id shows that the choice has reached the form, which must hold before the rest is
    // filled and saved.
    if (!QTest::qWaitFor([&] { return form->destinationId() > 0; }, 5000)) return false;
    form->input(Input::ExpediteurTelephone)->setText(QStringLiteral("0707070701"));
    form->input(Input::ExpediteurName)->setText(QStringLiteral("Awa Caisse"));
    form->input(Input::DestinataireTelephone)->setText(QStringLiteral("0707070702"));
    form->input(Input::DestinataireName)->setText(QStringLiteral("Yao Caisse"));
    form->input(Input::Nombre)->setText(QStringLiteral("1"));
    form->input(Input::Tarif)->setText(tarif);
    PaiementChoice *p = form->paiementChoice();
    // Payment is written on every call, cash included: an empty MoyenPaiement overwrites the
    // operator and reference left by the previous parcel, as the same form serves for both.
    p->setMobileMoney(paiement.mobileMoney);
    p->operateurField()->setText(paiement.operateur);
    p->referenceField()->setText(paiement.reference);
    click(form->saveButton());
    if (!QTest::qWaitFor([&] { return qobject_cast<DetailsEnvoiScreen *>(env.stack().top()); },
                         30000))
        return false;
    // Leaves the details and puts the form back on top, ready for the next parcel.
    return env.stack().pop();
}

// The seat sheet as drawn: the highest free seat tapped; its label, or empty.
QString tapFreeSeat(Env &env, EnregistrementTicketScreen *sale) {
    sale->_chooseSeat();
    SeatGrid *grid = nullptr;
    if (!QTest::qWaitFor(
            [&] { return (grid = env.window().findChild<SeatGrid *>()) && grid->isVisible(); },
            30000))
        return {};
    // The sheet's animation has to stop before the tap, or the grid could still be moving under
    // the computed point. A sheet without such an animation never satisfies this wait and gives an
    // empty label.
    if (!QTest::qWaitFor(
            [&] {
                const BottomSheet *sheet = BottomSheet::top(&env.window());
                const auto *rise = sheet ? sheet->findChild<QVariantAnimation *>() : nullptr;
                return rise && rise->state() == QAbstractAnimation::Stopped;
            },
            10000))
        return {};
    // The grid has more cells than seats: one extra for each group of four seats, a started group
    // included. With 50 seats that is 50 + 13, so the scan goes from cell 62 down to 0. Cells that
    // hold no seat give 0 or less and are skipped, as are taken seats.
    for (int cell = grid->capacity() + (grid->capacity() + 3) / 4 - 1; cell >= 0; --cell) {
        const int seat = grid->seatOfCell(cell);
        if (seat <= 0 || !grid->isFree(seat)) continue;
        QTest::mouseClick(grid, Qt::LeftButton, {}, grid->cellRect(cell).center());
        // Two digits with a leading zero, so seat 7 gives "07", the form the sale's seat field is
        // compared with.
        return QStringLiteral("%1").arg(seat, 2, 10, QLatin1Char('0'));
    }
    return {};
}

// The PDF's text with its no-break spaces as plain ones.
QString plain(QString text) {
    // The text is taken by value, so the caller's string is untouched. Both the no-break space and
    // the narrow one are replaced, letting amounts such as "10 500 FCFA" be searched with ordinary
    // spaces.
    text.replace(QChar(0x00A0), QLatin1Char(' '));
    text.replace(QChar(0x202F), QLatin1Char(' '));
    return text;
}

} // namespace

// One slot holds the whole day because each step relies on the till left by the one before: the
// float, then the sales, then the count and the report.
class TestCaisseLive : public QObject {
    Q_OBJECT
private slots:
    void clerkDayInOneTill();
};

void TestCaisseLive::clerkDayInOneTill() {
    // Declared before the window's environment, so it is destroyed after it and outlives the
    // screens that talk to it.
    LiveServer server;
    Env env;
    env.window().resize(460, 820);
    MasterScreen *master = serveDemoAndSignIn(server, env, kUser);
    QVERIFY(master);
    const QString base = server.baseUrl();
    // Direct requests carry the session's own token, so they see the same clerk's till as the
    // screens do.
    const QString token = getToken();

    // A till the sign-in may have opened is closed first: this day starts from none.
    const Http before = send("GET", base + "/api/caisse", token);
    QCOMPARE(before.status, 200);
    // With no open till the value is not an object and there is nothing to close.
    if (before.body["caisse"].isObject()) {
        const qint64 id = before.body["caisse"].toObject()["id"].toInteger();
        QCOMPARE(send("POST", base + QStringLiteral("/api/caisses/%1/fermer").arg(id), token,
                      R"({"compte":0})")
                     .status,
                 200);
    }

    // Opened from "Ma caisse" with a float of 10 000.
    MaCaisseScreen *mine = tillScreen(env, View::Fermee);
    QVERIFY(mine);
    mine->fondField()->setText(QStringLiteral("10 000"));
    click(mine->actionButton());
    QTRY_COMPARE_WITH_TIMEOUT(mine->view(), View::Ouverte, 30000);
    const Http opened = send("GET", base + "/api/caisse", token);
    const QJsonObject till = opened.body["caisse"].toObject();
    // The server speaks in whole francs while the screen formats centimes: 10000 here is 1000000
    // in the label check below.
    QCOMPARE(till["fond"].toInteger(), 10000);
    // The owner's open till comes blind, and the screen shows only its float.
    QVERIFY(!till.contains("attendu"));
    QTRY_VERIFY(labelIn(mine, "fondText"));
    QCOMPARE(labelIn(mine, "fondText")->text(),
             QStringLiteral("Fond de caisse : ") + formatCentimesFcfa(1000000));
    // Kept to read this same till by its id once it is closed.
    const qint64 tillId = till["id"].toInteger();
    QVERIFY(env.stack().pop());

    // Two parcels: 2 500 in cash, 3 000 by mobile money.
    auto *form = new EnregistrementScreen;
    env.stack().push(form);
    QVERIFY(registerParcel(env, form, QStringLiteral("2 500"), {}));
    QVERIFY(registerParcel(env, form, QStringLiteral("3000"),
                           {true, QStringLiteral("Orange Money"), QStringLiteral("OM-2612-01")}));
    QVERIFY(env.stack().pop());

    // A ticket at 8 000, in cash.
    auto *sale = new EnregistrementTicketScreen;
    env.stack().push(sale);
    // The bus must be listed before it is looked up, since findText gives -1 for a missing entry
    // and would select nothing.
    QTRY_VERIFY_WITH_TIMEOUT(sale->busChoice()->entries().contains(QStringLiteral("AB-5002-CI")),
                             30000);
    QComboBox *buses = sale->busChoice()->field()->combo();
    buses->setCurrentIndex(buses->findText(QStringLiteral("AB-5002-CI")));
    QVERIFY(pickSchedule(env, QStringLiteral("Abidjan - Bouaké"), QStringLiteral("06:00"),
                         [&] { sale->_selectRouteHoraire(); }));
    // The chips are null until the schedule is chosen and its stops are known.
    QTRY_VERIFY_WITH_TIMEOUT(sale->destinationChips(), 30000);
    ChoiceChipGroup *chips = sale->destinationChips();
    chips->chip(chips->count() - 1)->click();
    const QString seat = tapFreeSeat(env, sale);
    QVERIFY(!seat.isEmpty());
    QTRY_COMPARE(sale->seatField()->value(), seat);
    sale->input(EnregistrementTicketScreen::Input::Telephone)
        ->setText(QStringLiteral("0707070703"));
    sale->input(EnregistrementTicketScreen::Input::Name)
        ->setText(QStringLiteral("Passager Caisse"));
    sale->input(EnregistrementTicketScreen::Input::Price)->setText(QStringLiteral("8 000"));
    click(sale->saveButton());
    QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<DetailsTicketsScreen *>(env.stack().top()), 30000);
    // Two screens to leave: the ticket's details, then the sale form.
    QVERIFY(env.stack().pop());
    QVERIFY(env.stack().pop());

    // Closed with 20 000 counted where 20 500 is expected.
    mine = tillScreen(env, View::Ouverte);
    QVERIFY(mine);
    click(mine->actionButton());
    QTRY_VERIFY(mine->view() == View::Comptage && mine->compteField());
    mine->compteField()->setText(QStringLiteral("20 000"));
    click(mine->actionButton());
    QTRY_COMPARE_WITH_TIMEOUT(mine->view(), View::Resultat, 30000);
    const Http closed = send("GET", base + QStringLiteral("/api/caisses/%1").arg(tillId), token);
    const QJsonObject held = closed.body["caisse"].toObject();
    QCOMPARE(held["statut"].toString(), QStringLiteral("fermee"));
    // 20 000 counted less 20 500 expected; a shortage is negative.
    QCOMPARE(held["ecart"].toInteger(), -500);
    // The number is given by the server, so only its sign is checked here, and the screen and the
    // report are then compared with it.
    const qint64 numero = held["numero"].toInteger();
    QVERIFY(numero > 0);
    QTRY_VERIFY(labelIn(mine, "caisseNumero"));
    QCOMPARE(labelIn(mine, "caisseNumero")->text(), QStringLiteral("Caisse n° %1").arg(numero));
    // Float 10 000 + parcel 2 500 + ticket 8 000 = 20 500. The 3 000 by mobile money is left out,
    // as it is not in the drawer.
    QCOMPARE(labelIn(mine, "attendu")->text(), formatCentimesFcfa(2050000));
    QCOMPARE(labelIn(mine, "compte")->text(), formatCentimesFcfa(2000000));
    QCOMPARE(labelIn(mine, "ecart")->text(), formatCentimesFcfa(-50000));
    // The totals cover sales without the float: cash 2 500 + 8 000 = 10 500, parcels 2 500 + 3 000
    // = 5 500, and 13 500 overall, whether split by payment or by service.
    QCOMPARE(labelIn(mine, "totalEspeces")->text(), formatCentimesFcfa(1050000));
    QCOMPARE(labelIn(mine, "totalMobileMoney")->text(), formatCentimesFcfa(300000));
    QCOMPARE(labelIn(mine, "totalColis")->text(), formatCentimesFcfa(550000));
    QCOMPARE(labelIn(mine, "totalVoyage")->text(), formatCentimesFcfa(800000));
    QCOMPARE(labelIn(mine, "totalCaisse")->text(), formatCentimesFcfa(1350000));

    // The closing report, printed, read back.
    QTemporaryDir dir;
    const QString printed = dir.filePath(QStringLiteral("rapport.pdf"));
    // Queued before the click, because the print dialog takes its answer from here; the callback
    // turns the print into a PDF file.
    docui::PrintDialogHook::setNextAnswer(true, [&](QPrinter &p) {
        p.setOutputFormat(QPrinter::PdfFormat);
        p.setOutputFileName(printed);
    });
    click(mine->printButton());
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(printed).size() > 0, 30000);
    QFile f(printed);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QString text = plain(pdfText(f.readAll()));
    const QString agency = held["agence"].toObject()["name"].toString();
    const QString clerk = held["user"].toObject()["name"].toString();
    // An empty string is contained in any text, so empty names would make the search below pass
    // without proving anything.
    QVERIFY(!agency.isEmpty() && !clerk.isEmpty());
    for (const QString &expected :
         {agency, clerk, QStringLiteral("Caisse n° %1").arg(numero), QStringLiteral("Espèces"),
          QStringLiteral("10 500 FCFA"), QStringLiteral("Mobile money"),
          QStringLiteral("3 000 FCFA"), QStringLiteral("Compté"), QStringLiteral("20 000 FCFA"),
          QStringLiteral("Écart"), QStringLiteral("-500 FCFA")})
        QVERIFY2(text.contains(expected),
                 qPrintable(expected + QStringLiteral(" not in:\n") + text));
}

QTEST_MAIN(TestCaisseLive)
#include "test_caisse_live.moc"
