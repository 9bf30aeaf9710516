// The parcel counter against a real ovra-server: registration with a client found by
// telephone and a telephone conflict, the new parcel's details, its corrections, print
// and share, and the later-day rule of corrections.
#include "platform/company_clock.h"
#include "live_server.h"
#include "live_session.h"
#include "ui_support.h"

#include "platform/formats.h"
#include "platform/pdf/dialog_hooks.h"
#include "platform/widgets/bottom_sheet.h"
#include "platform/widgets/fields.h"
#include "platform/widgets/form.h"
#include "platform/widgets/message_bar.h"
#include "platform/widgets/modal_hooks.h"
#include "platform/widgets/record_list.h"
#include "platform/widgets/screen_stack.h"
#include "providers/clients_provider.h"
#include "providers/colis_provider.h"
#include "screens/colis/details_envoi.h"
#include "screens/colis/home-colis/client_selector_sheet.h"
#include "screens/colis/home-colis/enregistrement_colis.h"
#include "screens/destination.h"
#include "screens/login.h"
#include "screens/master_app.h"
#include "services/api_client.h"
#include "services/base_service.h"

#include <QApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPrinter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace uitest;
using Input = EnregistrementScreen::Input;

namespace {

// Reads the parcel from the server itself, past anything the client keeps in memory, to check what
// was really stored. An unknown id gives an empty object, on which later comparisons fail instead
// of crashing.
QJsonObject findColis(const QString &base, const QString &token, qint64 id) {
    for (const QJsonValue v : send("GET", base + "/api/colis/agence", token).body["colis"].toArray())
        if (v.toObject()["id"].toInteger() == id) return v.toObject();
    return {};
}

QString barText(Env &env) {
    MessageBar *b = bar(env.window());
    return b ? b->message() : QString();
}

// Without a bar this is an invalid QColor, which equals none of the expected colours, so polling
// can start before the bar appears.
QColor barColor(Env &env) {
    MessageBar *b = bar(env.window());
    return b ? b->params().textColor : QColor();
}

double number(const QJsonValue &v) {
    return v.isString() ? v.toString().toDouble() : v.toDouble();
}

} // namespace

class TestColisLive : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void registerCorrectPrintShare();
    void laterDayCorrectionRefusedToAnAgent();

private:
    // Lives as long as the test object and is deleted with it, taking the receipts and the
    // settings written by the tests along.
    QTemporaryDir m_home;
};

// Runs before the first test, so the new home is in place before any screen looks up a folder.
void TestColisLive::initTestCase() {
    // Receipts land in this home's Downloads folder.
    qputenv("HOME", m_home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (m_home.path() + "/config").toLocal8Bit());
    // The temporary home starts empty, and the share step expects to find its receipt in this
    // folder.
    QVERIFY(QDir().mkpath(m_home.path() + "/Downloads"));
}

// One long working day of a clerk, in which the steps build on each other: the parcel registered
// first is the one corrected, printed and shared afterwards. What the screen shows is compared
// with what the server returns to direct requests.
void TestColisLive::registerCorrectPrintShare() {
    LiveServer server;
    Env env;
    MasterScreen *master = serveDemoAndSignIn(server, env, QStringLiteral("agent.colis"));
    QVERIFY(master);
    const QString base = server.baseUrl();
    QCOMPARE(master->tabLabels().at(0), QStringLiteral("Enregistrer"));
    EnregistrementScreen *form = nullptr;
    QTRY_VERIFY((form = qobject_cast<EnregistrementScreen *>(master->body())));
    // The signed-in clerk's own token, so the direct requests see the same agency and have the
    // same rights as the screens.
    const QString token = getToken();

    // The clients of the company, as the server lists them.
    const QJsonArray clients = companyClients(base, token);
    // Two clients are needed: one becomes the sender, the other lends its telephone to provoke the
    // conflict on the receiver.
    QVERIFY(clients.size() >= 2);
    const QJsonObject known = clients.at(0).toObject();
    const QJsonObject other = clients.at(1).toObject();
    const QString knownPhone = known["telephone"].toString();
    const QString needle =
        knownPhone.mid(knownPhone.size() - 4); // a tail: matches anywhere, not only at the start
    // Other clients may share the same last four digits, so the expected number of matches is
    // counted from the server's list and not assumed to be one.
    int expected = 0;
    for (const QJsonValue v : clients)
        expected += v.toObject()["telephone"].toString().contains(needle);
    // A sheet opened while the clients are loading is empty, so the search must not start before
    // the provider has them.
    QTRY_VERIFY_WITH_TIMEOUT(clientProvider().value().hasData(), 30000);

    // Enter in the telephone field searches; arrows and Enter pick the client.
    form->input(Input::ExpediteurTelephone)->setText(needle);
    form->input(Input::ExpediteurTelephone)->edit()->setFocus();
    QTest::keyClick(form->input(Input::ExpediteurTelephone)->edit(), Qt::Key_Return);
    ClientSelectorSheet *sheet = nullptr;
    QTRY_VERIFY((sheet = env.window().findChild<ClientSelectorSheet *>()));
    QCOMPARE(sheet->matchCount(), expected);
    // Finds the row to walk to. The loop ends because the needle was cut from this very number, so
    // the client is among the matches.
    int row = 0;
    while (sheet->model()->record(row).phoneNumber != knownPhone)
        ++row;
    // Starting from a known row, exactly that many presses of Down lead to the client, and Return
    // picks it.
    sheet->listView()->setCurrentIndex(sheet->model()->index(0));
    for (int i = 0; i < row; ++i)
        QTest::keyClick(sheet->listView(), Qt::Key_Down);
    QTest::keyClick(sheet->listView(), Qt::Key_Return);
    QTRY_COMPARE(form->input(Input::ExpediteurName)->text(), known["name"].toString());
    // The four digits typed for the search are replaced by the client's full number.
    QCOMPARE(form->input(Input::ExpediteurTelephone)->text(), knownPhone);
    // The keyboard goes on to the field after the telephone, not to the top of the form.
    QTRY_COMPARE(QApplication::focusWidget(), form->input(Input::ExpediteurName)->edit());

    // The destination through the picker.
    form->destinationField()->setFocus();
    QTest::keyClick(form->destinationField(), Qt::Key_Space);
    DestinationScreen *picker = nullptr;
    QTRY_VERIFY((picker = qobject_cast<DestinationScreen *>(env.stack().top())));
    // The list view may not exist yet, hence the test of the pointer before its model is asked for
    // rows.
    QTRY_VERIFY_WITH_TIMEOUT(picker->listView() && picker->listView()->model()->rowCount() > 0,
                             30000);
    picker->choose(0);
    QTRY_VERIFY(form->destinationId() > 0);
    const qint64 destinationId = form->destinationId();
    QTRY_COMPARE(QApplication::focusWidget(), form->input(Input::ExpediteurTelephone)->edit());

    // The receiver's telephone belongs to another client: the dialog offers its name.
    const QString otherPhone = other["telephone"].toString();
    // A known number with a different name: the server will not register it as it stands.
    form->input(Input::DestinataireTelephone)->setText(otherPhone);
    form->input(Input::DestinataireName)->setText(QStringLiteral("Quelqu'un d'autre"));
    form->input(Input::Nature)->setText(QStringLiteral("  Carton  "));
    form->input(Input::Contenu)->setText(QStringLiteral("Vêtements d'enfant"));
    form->input(Input::Nombre)->setText(QStringLiteral(" 2 "));
    form->input(Input::Valeur)->setText(QStringLiteral("1 500"));
    form->input(Input::Tarif)->setText(QStringLiteral("1500,5"));
    // Queued before the click because the dialog opens in the middle of the save. "use" stands for
    // the second button, the one that takes over the registered name.
    modal::queueAnswer(QStringLiteral("use"));
    click(form->saveButton());
    // Both conditions matter: the dialog has been answered, and the form has finished the attempt,
    // so the fields can be read and saved again.
    QTRY_VERIFY_WITH_TIMEOUT(!modal::shown().isEmpty() && !form->isSaving(), 30000);
    QCOMPARE(modal::shown().last().title, QStringLiteral("Numéro existant"));
    QVERIFY(modal::shown().last().text.endsWith(
        "\n\nUtilisez ce nom ou changez le numéro de téléphone."));
    QCOMPARE(modal::shown().last().buttons,
             (QStringList{"OK", QStringLiteral("Utiliser : ") + other["name"].toString()}));
    // Only the receiver's name is replaced; the sender's, which had no conflict, stays. Nothing is
    // resent by itself, so the clerk presses save again below.
    QCOMPARE(form->input(Input::DestinataireName)->text(), other["name"].toString());
    QCOMPARE(form->input(Input::ExpediteurName)->text(), known["name"].toString());

    // Saved: the details of the new parcel on top, the form emptied under it.
    click(form->saveButton());
    DetailsEnvoiScreen *details = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((details = qobject_cast<DetailsEnvoiScreen *>(env.stack().top())),
                             30000);
    QCOMPARE(barColor(env), palette::green);
    for (FormField *f : form->findChildren<FormField *>())
        QVERIFY(f->text().isEmpty());
    QCOMPARE(form->destinationId(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(details->shownColis().has_value(), 30000);
    // The optional may be dereferenced only after the wait above has seen a parcel.
    const qint64 id = *details->shownColis()->id;

    // Stored with every field as typed.
    QJsonObject stored = findColis(base, token, id);
    QCOMPARE(stored["expediteur"].toObject()["name"].toString(), known["name"].toString());
    QCOMPARE(stored["expediteur"].toObject()["telephone"].toString(), knownPhone);
    QCOMPARE(stored["destinataire"].toObject()["name"].toString(), other["name"].toString());
    QCOMPARE(stored["destinataire"].toObject()["telephone"].toString(), otherPhone);
    QCOMPARE(stored["agence_destination"].toObject()["id"].toInteger(), destinationId);
    // Typed as "  Carton  " and stored without the blanks around it; the count " 2 " is read the
    // same way, and "1500,5" arrives as 1500.5.
    QCOMPARE(stored["nature"].toString(), QStringLiteral("Carton"));
    QCOMPARE(stored["contenu"].toString(), QStringLiteral("Vêtements d'enfant"));
    QCOMPARE(stored["nombre"].toInteger(), 2);
    QCOMPARE(number(stored["valeur"]), 1500.0);
    QCOMPARE(number(stored["tarif"]), 1500.5);

    // The details show it.
    QCOMPARE(details->findChild<QLabel *>("reference")->text(), stored["reference"].toString());
    QCOMPARE(details->findChild<QLabel *>("statusBadge")->text(), QStringLiteral("Enregistré"));
    QCOMPARE(details->findChild<QLabel *>("tarifValue")->text(), formats::fcfa(1500.5));
    QCOMPARE(details->findChildren<QPushButton *>("clientModifyChip").size(),
             2); // today, still "record"

    // The clerk's till closed before the correction: the changed fee asks for one, opened
    // from the sheet with its float, and the same correction goes once more.
    const Http current = send("GET", base + "/api/caisse", token);
    QCOMPARE(current.status, 200);
    // Kept to show later that the correction opened a new till and did not revive this one.
    const qint64 tillId = current.body["caisse"].toObject()["id"].toInteger();
    QVERIFY(tillId > 0);
    QCOMPARE(send("POST", base + "/api/caisses/" + QString::number(tillId) + "/fermer", token,
                  R"({"compte":4001.5})")
                 .status,
             200);

    // Parcel correction through its sheet.
    click(details->modifyButton());
    QTRY_VERIFY(details->openSheet());
    QWidget *edit = details->openSheet();
    // The sheet opens filled with the parcel's present data, so fields left alone are sent back
    // unchanged.
    QCOMPARE(edit->findChild<PickerField *>("destinationInput")->value(),
             stored["agence_destination"].toObject()["name"].toString());
    // Only the count and the fee are changed; the value and the destination are checked afterwards
    // for having survived.
    edit->findChild<FormField *>("countInput")->setText("3");
    edit->findChild<FormField *>("feeInput")->setText("2 000");
    modal::queueAnswer(QStringLiteral("5000")); // the float of the till opened on the way
    click(edit->findChild<QPushButton *>("sheetSaveButton"));
    // The bar may still be green from the registration, so the closed sheet is required as well.
    QTRY_VERIFY_WITH_TIMEOUT(barColor(env) == palette::green && !details->openSheet(), 30000);
    // The details have to load the parcel again after the correction; the new count shows that
    // they did.
    QTRY_VERIFY_WITH_TIMEOUT(details->shownColis() && details->shownColis()->nombre == 3, 30000);
    stored = findColis(base, token, id);
    QCOMPARE(stored["nombre"].toInteger(), 3);
    QCOMPARE(number(stored["tarif"]), 2000.0);
    QCOMPARE(number(stored["valeur"]), 1500.0); // kept, not overwritten
    QCOMPARE(stored["agence_destination"].toObject()["id"].toInteger(), destinationId);
    QCOMPARE(modal::shown().last().title, QStringLiteral("Aucune caisse ouverte"));
    const QJsonObject reopened = send("GET", base + "/api/caisse", token).body["caisse"].toObject();
    // A larger id than the closed till's means that another one was opened, with the float typed
    // in the dialog.
    QVERIFY(reopened["id"].toInteger() > tillId);
    QCOMPARE(number(reopened["fond"]), 5000.0);

    // Client correction through the receiver's chip.
    QPushButton *receiverChip = nullptr;
    // QTRY_VERIFY runs the lambda again on each try, so the chip is looked up among the buttons
    // present at that moment. Both chips have the same object name and are told apart by their
    // role property.
    QTRY_VERIFY([&] {
        for (QPushButton *b : details->findChildren<QPushButton *>("clientModifyChip"))
            if (b->property("role") == QStringLiteral("destinataire")) receiverChip = b;
        return receiverChip != nullptr;
    }());
    click(receiverChip);
    QTRY_VERIFY(details->openSheet());
    QCOMPARE(details->openSheet()->findChild<QLabel *>("sheetTitle")->text(),
             QStringLiteral("Modifier : destinataire"));
    details->openSheet()
        ->findChild<FormField *>("nameInput")
        ->setText(QStringLiteral("  Nom corrigé  "));
    click(details->openSheet()->findChild<QPushButton *>("sheetSaveButton"));
    QTRY_VERIFY_WITH_TIMEOUT(!details->openSheet(), 30000);
    // Each optional is tested before it is read, since the parcel may be absent while it is
    // loading again.
    QTRY_VERIFY_WITH_TIMEOUT(details->shownColis() && details->shownColis()->destinataire &&
                                 details->shownColis()->destinataire->name ==
                                     QStringLiteral("Nom corrigé"),
                             30000);
    QCOMPARE(findColis(base, token, id)["destinataire"].toObject()["name"].toString(),
             QStringLiteral("Nom corrigé"));

    // Print: the dialog's answer prints to a file under the job name.
    const QString printed = m_home.path() + "/printed.pdf";
    QString jobName;
    // The callback runs when the dialog would be accepted, which is also the moment to read the
    // job name the screen has given the printer.
    docui::PrintDialogHook::setNextAnswer(true, [&](QPrinter &p) {
        jobName = p.docName();
        p.setOutputFormat(QPrinter::PdfFormat);
        p.setOutputFileName(printed);
    });
    click(details->printButton());
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(printed).size() > 0, 30000);
    QCOMPARE(jobName, "envoi_" + stored["reference"].toString());

    // Share: written in Downloads, opened, reported with its path.
    const QString path =
        m_home.path() + "/Downloads/recu_" + stored["reference"].toString() + ".pdf";
    docui::OpenerHook::clear();
    // True tells the screen that the file was opened, without starting a real viewer.
    docui::OpenerHook::setNextAnswer(true);
    click(details->shareButton());
    QTRY_COMPARE_WITH_TIMEOUT(barText(env), QStringLiteral("Reçu enregistré : ") + path, 30000);
    QCOMPARE(barColor(env), palette::green);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.read(5) == "%PDF-");
    // Exactly one request to open, and for the same path that the message names.
    QCOMPARE(docui::OpenerHook::requested(), QStringList{path});

    // A receipt that cannot be written is not reported as saved, nor opened.
    file.close();
    QVERIFY(QFile::remove(path));
    // A file cannot be written where a folder has the same name, which makes the saving fail
    // without touching permissions.
    QVERIFY(QDir().mkpath(path)); // a folder in the file's place
    docui::OpenerHook::clear();
    click(details->shareButton());
    QTRY_COMPARE_WITH_TIMEOUT(barText(env), QStringLiteral("Le reçu n'a pas pu être enregistré."),
                              30000);
    QCOMPARE(barColor(env), palette::red);
    QVERIFY(docui::OpenerHook::requested().isEmpty());
}

// The agent cannot correct a parcel of an earlier day: first the screen refuses without opening a
// sheet, then the server refuses the same change sent directly, and last a manager's identical
// request succeeds.
void TestColisLive::laterDayCorrectionRefusedToAnAgent() {
    LiveServer server;
    Env env;
    QVERIFY(serveDemoAndSignIn(server, env, QStringLiteral("agent.colis")));
    const QString base = server.baseUrl();
    const QString token = getToken();

    // A parcel of an earlier day, still waiting.
    const QString today = formats::companyToday().toString(Qt::ISODate);
    QJsonObject old;
    for (const QJsonValue v : send("GET", base + "/api/colis/agence", token).body["colis"].toArray()) {
        const QJsonObject c = v.toObject();
        // ISO dates sort as text in the order of the calendar, so "2024-03-09" < "2024-03-10"
        // holds as a string comparison. left(10) cuts the time off.
        if (c["statut"].toString() == "record" && c["created_at"].toString().left(10) < today) {
            old = c;
            break;
        }
    }
    // The test depends on the demo data; without such a parcel it stops here with a clear reason.
    QVERIFY2(!old.isEmpty(), "the demo agency has a waiting parcel of an earlier day");
    const qint64 id = old["id"].toInteger();

    auto *details = new DetailsEnvoiScreen(id);
    env.stack().push(details);
    QTRY_VERIFY_WITH_TIMEOUT(details->shownColis().has_value(), 30000);
    QVERIFY(details->findChildren<QPushButton *>("clientModifyChip").isEmpty());
    // Earlier dialogs are forgotten, so the empty list checked below speaks only for this click.
    modal::clearShown();
    click(details->modifyButton());
    QTRY_COMPARE(barText(env),
                 QStringLiteral("Vous ne pouvez pas modifier ce colis.\nDemandez au manager."));
    QCOMPARE(barColor(env), QColor(0xE8, 0x77, 0x22));
    QVERIFY(!details->openSheet());
    QVERIFY(modal::shown().isEmpty());

    // The server holds the same line when asked directly.
    const QJsonObject body{
        {"societe_id", QString::number(getSocieteId())},
        {"agence_arrivee_id",
         QString::number(old["agence_destination"].toObject()["id"].toInteger())},
        {"nature", "Autre"},
        {"nombre", "1"},
        {"valeur", "0.0"},
        {"tarif", "0.0"}};
    // The same bytes go out under both tokens, so the different answers can only come from who is
    // asking.
    const QByteArray json = QJsonDocument(body).toJson(QJsonDocument::Compact);
    const QString path = base + QStringLiteral("/api/colis/%1/update").arg(id);
    const Http refused = send("PUT", path, token, json);
    QCOMPARE(refused.status, 400);
    QVERIFY(refused.body["message"].toString().contains("seul un manager"));
    // Refused means unchanged: the parcel is read again to show that nothing was stored along with
    // the 400.
    QCOMPARE(findColis(base, token, id)["nature"], old["nature"]);
    // A manager of the parcels may.
    const Http managed = send("PUT", path, loginToken(base, "manager.colis"), json);
    QCOMPARE(managed.status, 200);
    QCOMPARE(managed.body["colis"].toObject()["nature"].toString(), QStringLiteral("Autre"));
}

QTEST_MAIN(TestColisLive)
#include "test_colis_live.moc"
