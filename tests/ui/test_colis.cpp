// The parcel counter's screens against a scripted backend: what the clerk types that
// must not go out, replies the real server does not give, and the details' tables.
#include "ui_support.h"

#include "platform/formats.h"
#include "platform/pdf/dialog_hooks.h"
#include "platform/settings.h"
#include "platform/widgets/fields.h"
#include "platform/widgets/form.h"
#include "platform/widgets/message_bar.h"
#include "platform/widgets/modal_hooks.h"
#include "platform/widgets/record_list.h"
#include "platform/widgets/screen_stack.h"
#include "providers/colis_provider.h"
#include "screens/colis/details_envoi.h"
#include "screens/colis/home-colis/client_selector_sheet.h"
#include "screens/colis/home-colis/enregistrement_colis.h"
#include "screens/master_app.h"
#include "services/api_client.h"

#include <QAbstractItemModelTester>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPdfDocument>
#include <QPrinter>
#include <QTemporaryDir>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QApplication>
#include <QTest>
#include <QToolButton>

using namespace uitest;
using Input = EnregistrementScreen::Input;

namespace {

// Reply to an accepted save. Its message is what saveUnderWaySurvivesATabChange expects in the
// message bar once the clerk is back on the form.
const QByteArray kStored =
    R"({"message":"Colis enregistré avec succès.","colis":{"id":77,"reference":"R77"}})";

// Fills the form so that a save is accepted, leaving Nature and Contenu alone. The amounts are
// typed the way a clerk might type them, "1 500" with a blank and "1500,5" with a comma, so each
// save that goes out also exercises their reading. The agency's id 5 is what tests look for in
// destinationId() to tell a kept form from an emptied one.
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
    s->input(Input::Tarif)->setText("1500,5");
}

// Answers every request by path; the parcel store with the given reply.
void route(Env &env, const ScriptedServer::Reply &store,
           const QByteArray &colisList = R"({"colis":[]})",
           const ScriptedServer::Reply &clients = {200, "application/json", R"({"clients":[]})"}) {
    // The handler captures by value because it runs later, from the event loop, when the default
    // arguments and the braced replies passed by callers no longer exist. Calling route() again
    // puts new answers in place, which pressAgainSendsTheSameKeyUntilTheFormChanges uses to turn a
    // silent server into one that answers.
    env.server().setHandler([=](const ScriptedServer::Request &r) -> ScriptedServer::Reply {
        // The exact path keeps this reply for the registration itself; a POST to a longer path
        // under /api/colis falls through to the tests below.
        if (r.method == "POST" && r.path == "/api/colis") return store;
        if (r.method == "POST" && r.path.endsWith("/impressions"))
            return {200, "application/json", R"({"numero":1})"};
        if (r.path.startsWith("/api/clients")) return clients;
        if (r.path.startsWith("/api/colis/agence")) return {200, "application/json", colisList};
        // Requests that no test here cares about still get a valid empty object, so they raise no
        // error that could overwrite the message under test.
        return {200, "application/json", "{}"};
    });
}

// Gives an empty string while no bar is up, so a QTRY comparison can poll it before the message
// appears.
QString barText(Env &env) {
    return bar(env.window()) ? bar(env.window())->message() : QString();
}

// Builds a list holding the single parcel with id 9. The agencies carry a name but no city, which
// lets the details test check what stands in for a missing city, and the value "1234.6" has a
// fraction so that its rounding shows.
QByteArray colisJson(const QString &statut, const QString &createdAt, int nombre, int envoye) {
    QJsonObject c{{"id", 9},
                  {"reference", "REF9"},
                  {"nombre", nombre},
                  {"envoye", envoye},
                  {"valeur", "1234.6"},
                  {"tarif", "2500"},
                  {"agence_depart", QJsonObject{{"id", 1}, {"name", "Adjamé"}}},
                  {"agence_destination", QJsonObject{{"id", 5}, {"name", "Gare Nord"}}}};
    // An empty argument leaves the key out altogether instead of sending an empty string: this is
    // how the rows "no status" and the unreadable date are made.
    if (!statut.isEmpty()) c["statut"] = statut;
    if (!createdAt.isEmpty()) c["created_at"] = createdAt;
    return QJsonDocument(QJsonObject{{"colis", QJsonArray{c}}}).toJson(QJsonDocument::Compact);
}

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data fills the table for the
// slot of the same name. The tests build their own Env, so screens and scripted replies do not
// pass from one test to the next.
class TestColis : public QObject {
    Q_OBJECT
private slots:
    void refusedInputKeepsTheForm_data();
    void refusedInputKeepsTheForm();
    void oneSaveForADoubleClickWithAmountsRead();
    void wideWindowPutsCardsSideBySide();
    void closedDuringSaveGoesNoFurther();
    void refusalWithoutNameIsShownInRed();
    void clientSearch();
    void initials_data();
    void initials();
    void detailsOfOneParcel_data();
    void detailsOfOneParcel();
    void unreadableDateGivesAMessageNotADocument();
    void printsOnTheChosenPaper_data();
    void printsOnTheChosenPaper();
    void pressAgainSendsTheSameKeyUntilTheFormChanges();
    void saveUnderWaySurvivesATabChange_data();
    void saveUnderWaySurvivesATabChange();
};

// Each row spoils one field of the form that fill() has made valid, so the expected message can
// only come from that field.
void TestColis::refusedInputKeepsTheForm_data() {
    QTest::addColumn<int>("field"); // -1: the destination
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");
    QTest::newRow("no destination") << -1 << ""
                                    << "Sélectionnez une destination";
    QTest::newRow("no sender telephone") << int(Input::ExpediteurTelephone) << ""
                                         << "Numéro de téléphone requis";
    QTest::newRow("no sender name") << int(Input::ExpediteurName) << ""
                                    << "Nom de l'expéditeur requis";
    QTest::newRow("no receiver name") << int(Input::DestinataireName) << ""
                                      << "Nom du destinataire requis";
    QTest::newRow("no count") << int(Input::Nombre) << ""
                              << "Indiquez le nombre";
    QTest::newRow("count in letters") << int(Input::Nombre) << "deux"
                                      << "Nombre invalide";
    // Zero is a readable number and still refused: a parcel registration needs at least one piece.
    QTest::newRow("zero pieces") << int(Input::Nombre) << "0"
                                 << "Nombre invalide";
    // An empty fee is refused although a free parcel is allowed: the clerk has to type the 0, so a
    // forgotten fee cannot pass for a free one.
    QTest::newRow("no fee") << int(Input::Tarif) << ""
                            << "Tarif requis (0 si gratuit)";
    QTest::newRow("fee in letters") << int(Input::Tarif) << "mille"
                                    << "Montant invalide";
    // Blanks alone count as something typed, hence the message for a bad amount and not the one
    // for a missing fee.
    QTest::newRow("fee of blanks") << int(Input::Tarif) << "   "
                                   << "Montant invalide";
    QTest::newRow("value with letters") << int(Input::Valeur) << "15a0"
                                        << "Montant invalide";
    // Forty nines are all digits, so a check of the characters alone would let them through; the
    // size of the amount has to be looked at too.
    QTest::newRow("huge value") << int(Input::Valeur) << QString(40, '9') << "Montant invalide";
    // One comma is a decimal mark, as in the "1500,5" of fill(); a second one makes the amount
    // unreadable.
    QTest::newRow("two decimal marks") << int(Input::Valeur) << "1,5,0"
                                       << "Montant invalide";
}

// Spoils one field, presses save, then checks three things: the message stands on that very field,
// no POST reached the server, and what was typed is still there.
void TestColis::refusedInputKeepsTheForm() {
    QFETCH(int, field);
    QFETCH(QString, text);
    QFETCH(QString, message);
    Env env;
    env.signIn();
    route(env, {200, "application/json", kStored});
    auto *s = new EnregistrementScreen;
    env.stack().push(s);
    fill(s);
    // The destination is a picker and not a text input, so it is emptied through its own value;
    // the other rows carry an Input cast to int, which is cast back here.
    if (field < 0)
        s->destinationField()->setValue({});
    else
        s->input(Input(field))->setText(text);
    click(s->saveButton());
    QTest::qWait(50); // nothing may be sent: the wait is the check
    const QString shown =
        field < 0 ? s->destinationField()->errorText() : s->input(Input(field))->errorText();
    QCOMPARE(shown, message);
    QVERIFY(requestsTo(env.server(), "POST", "/api/colis").isEmpty());
    // No row touches the receiver's telephone, so it serves as the witness that the rest of the
    // form was not cleared.
    QCOMPARE(s->input(Input::DestinataireTelephone)->text(), QStringLiteral("0700000002"));
    // The refused text must stay exactly as typed, "15a0" or three blanks included, so the clerk
    // can correct it. The destination row has no text to compare.
    if (field >= 0) QCOMPARE(s->input(Input(field))->text(), text);
}

// A desktop window: sender beside receiver, parcel beside finance; Tab still goes card
// by card, narrow again stacks them, and the save still sends.
void TestColis::wideWindowPutsCardsSideBySide() {
    Env env;
    env.signIn();
    route(env, {200, "application/json", kStored});
    auto *s = new EnregistrementScreen;
    env.stack().push(s);
    // The fields sit in different cards, and a widget's own position is relative to its parent.
    // Mapping to the screen puts them all in one coordinate system.
    const auto at = [s](Input i) { return s->input(i)->mapTo(s, QPoint()); };
    env.window().resize(1280, 800);
    // The layout follows the resize through the event loop, so the first comparison has to be
    // retried; once it holds, the positions below can be read directly.
    QTRY_COMPARE(at(Input::DestinataireTelephone).y(), at(Input::ExpediteurTelephone).y());
    // The 300 pixels rule out a receiver field that is merely indented or overlaps the sender's:
    // it has to stand in a column of its own.
    QVERIFY(at(Input::DestinataireTelephone).x() > at(Input::ExpediteurTelephone).x() + 300);
    QCOMPARE(at(Input::Valeur).y(), at(Input::Nature).y());
    s->input(Input::ExpediteurName)->edit()->setFocus();
    // From the sender's name, Tab must reach the first field of the receiver's card. An order
    // going row by row across the two columns would end up elsewhere.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTRY_COMPARE(QApplication::focusWidget(), s->input(Input::DestinataireTelephone)->edit());
    env.window().resize(460, 820);
    QTRY_VERIFY(at(Input::DestinataireTelephone).y() > at(Input::ExpediteurName).y());
    // Wide once more before saving, so the save button is pressed after the cards have moved
    // apart, together and apart again.
    env.window().resize(1280, 800);
    fill(s);
    click(s->saveButton());
    QTRY_COMPARE(requestsTo(env.server(), "POST", "/api/colis").size(), 1);
}

// Checks that a second submit during a save sends nothing, then reads the one request body to see
// how the typed texts were converted, and last that success empties the form.
void TestColis::oneSaveForADoubleClickWithAmountsRead() {
    Env env;
    env.signIn();
    ScriptedServer::Reply slow{200, "application/json", kStored};
    // The delay keeps the first save under way long enough for the checks of isSaving() and for
    // the second submit below.
    slow.delayMs = 300;
    route(env, slow);
    auto *s = new EnregistrementScreen;
    env.stack().push(s);
    fill(s);
    s->input(Input::Nature)->setText("");
    s->input(Input::ExpediteurName)->setText(QString(300, QChar(u'é'))); // long texts go as typed
    click(s->saveButton());
    QVERIFY(s->isSaving());
    QVERIFY(!s->saveButton()->isVisible()); // the progress takes its place
    // The button is hidden by now and cannot be clicked, so the second attempt calls submit()
    // directly; the guard must therefore be in the screen and not only in the button.
    s->submit();
    QTRY_VERIFY(qobject_cast<DetailsEnvoiScreen *>(env.stack().top()));
    const auto posts = requestsTo(env.server(), "POST", "/api/colis");
    QCOMPARE(posts.size(), 1);
    const QJsonObject body = QJsonDocument::fromJson(posts.first().body).object();
    // Amounts travel as strings with a point: "1 500" loses its blank and becomes "1500.0", and
    // "1500,5" becomes "1500.5". The count goes as a plain "2".
    QCOMPARE(body["valeur"].toString(), QStringLiteral("1500.0"));
    QCOMPARE(body["tarif"].toString(), QStringLiteral("1500.5"));
    QCOMPARE(body["nombre"].toString(), QStringLiteral("2"));
    QCOMPARE(body["nature"].toString(), QString());
    QCOMPARE(body["expediteur_name"].toString(), QString(300, QChar(u'é')));
    // toInteger() gives 0 for a JSON string, so this also requires the agency's id to be sent as a
    // number, unlike the amounts.
    QCOMPARE(body["agence_arrivee_id"].toInteger(), 5);
    // The form is still alive under the details screen and must be ready for the next parcel: no
    // save pending, no destination (id 0), no fee.
    QVERIFY(!s->isSaving());
    QCOMPARE(s->destinationId(), 0);
    QVERIFY(s->input(Input::Tarif)->text().isEmpty());
}

// Closing the form must not take back a save already pressed, yet its reply must have no effect on
// whatever screen is shown by then.
void TestColis::closedDuringSaveGoesNoFurther() {
    Env env;
    env.signIn();
    ScriptedServer::Reply slow{200, "application/json", kStored};
    slow.delayMs = 300;
    route(env, slow);
    // QPointer turns null when the screen is destroyed, so the test can wait for the destruction
    // without touching a dangling pointer.
    QPointer<EnregistrementScreen> s = new EnregistrementScreen;
    env.stack().push(s);
    fill(s);
    click(s->saveButton());
    auto *other = new QWidget;
    env.stack().replaceAll(other); // the form goes while its save is under way
    QTRY_VERIFY(!s);
    QTRY_COMPARE(requestsTo(env.server(), "POST", "/api/colis").size(), 1);
    // The 500 ms outlast the 300 ms delay of the reply, so it has had time to arrive before the
    // stack is checked.
    QTest::qWait(500); // the late reply must not navigate: the wait is the check
    QCOMPARE(env.stack().top(), other);
    QCOMPARE(env.stack().depth(), 1);
}

// A refusal whose reply carries only a message goes to the message bar, with no dialog. The form
// keeps the text as typed, "1500,5" and not the converted "1500.5", and its destination.
void TestColis::refusalWithoutNameIsShownInRed() {
    Env env;
    env.signIn();
    route(env, {400, "application/json", R"({"message":"Agence inconnue."})"});
    auto *s = new EnregistrementScreen;
    env.stack().push(s);
    fill(s);
    click(s->saveButton());
    QTRY_COMPARE(barText(env), QStringLiteral("Agence inconnue."));
    QCOMPARE(bar(env.window())->params().textColor, palette::red);
    QVERIFY(modal::shown().isEmpty());
    QCOMPARE(s->input(Input::Tarif)->text(), QStringLiteral("1500,5"));
    QCOMPARE(s->destinationId(), 5);
}

// Covers the search in three stages: too few digits, a sheet opened before the clients have
// arrived, and the matching itself on a list made by hand.
void TestColis::clientSearch() {
    Env env;
    env.signIn();
    ScriptedServer::Reply stalled{200, "application/json", {}};
    // A stalled reply keeps the client list loading for the whole test, which is the state the
    // second stage needs.
    stalled.stall = true;
    route(env, {200, "application/json", kStored}, R"({"colis":[]})", stalled);
    auto *s = new EnregistrementScreen;
    env.stack().push(s);
    // Four characters but only two digits: the surrounding blanks must not count towards the
    // minimum of three.
    s->input(Input::ExpediteurTelephone)->setText(" 90 ");
    click(s->input(Input::ExpediteurTelephone)->findChild<QToolButton *>("searchClientButton"));
    QTRY_COMPARE(barText(env), QStringLiteral("Entrez au moins 3 chiffres"));
    QCOMPARE(bar(env.window())->params().textColor, palette::orange);
    QVERIFY(!env.window().findChild<ClientSelectorSheet *>());

    // While the list loads the sheet opens empty.
    s->input(Input::ExpediteurTelephone)->setText("900");
    // Return in the telephone field has to do the same as the search button clicked above.
    QTest::keyClick(s->input(Input::ExpediteurTelephone)->edit(), Qt::Key_Return);
    ClientSelectorSheet *sheet = nullptr;
    // The assignment sits inside the macro because QTRY_VERIFY evaluates its expression again on
    // each try; the pointer is set by the try that finds the sheet. The extra parentheses show
    // that an assignment is meant.
    QTRY_VERIFY((sheet = env.window().findChild<ClientSelectorSheet *>()));
    QCOMPARE(sheet->matchCount(), 0);
    QCOMPARE(sheet->findChild<QLabel *>("countBadge")->text(), QStringLiteral("0"));
    QVERIFY(sheet->findChild<QWidget *>("noClient"));

    // Matches anywhere in the number, in list order; a client without a name fills an empty one.
    auto make = [](std::optional<QString> name, std::optional<QString> phone) {
        Clients c;
        c.name = std::move(name);
        c.phoneNumber = std::move(phone);
        return c;
    };
    // With "900" the matches are 0790012 (in the middle), 9001 (at the start) and 12900 (at the
    // end). 0102 does not contain it and a client without a number cannot match, which leaves
    // source indexes 0, 1 and 4.
    const QList<Clients> all{make("Awa Kone", "0790012"), make(std::nullopt, "9001"),
                             make("Yao", "0102"), make("Sans tel", std::nullopt),
                             make("Ali", "12900")};
    ClientSelectorSheet direct(all, "900", 400);
    // Checks the model's consistency for as long as it lives. Declared after the sheet, it is
    // destroyed first and never outlives the model it watches.
    QAbstractItemModelTester tester(direct.model());
    QCOMPARE(direct.matchCount(), 3);
    QCOMPARE(direct.model()->sourceIndex(0), 0);
    QCOMPARE(direct.model()->sourceIndex(1), 1);
    QCOMPARE(direct.model()->sourceIndex(2), 4);
    // The answer is queued before the sheet is shown, since the hook takes the place of the
    // clerk's choice. Row 1 is the client with number 9001 and no name.
    modal::queueAnswer(1);
    auto out = start(showClientSelectorSheet(s, all, "900"));
    QTRY_VERIFY(out->done);
    // The choice comes back as a client whose name is absent, so a caller has to tell "client
    // without a name" from "nothing chosen".
    QVERIFY(out->value && !out->value->name);
}

// A separate column says whether the name is present, because a QString cell cannot express an
// absent optional; "empty" and "absent" must both give "?".
void TestColis::initials_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("present");
    QTest::addColumn<QString>("initials");
    QTest::newRow("two words") << "awa kone" << true << "AK";
    QTest::newRow("one word") << "yao" << true << "Y";
    QTest::newRow("empty") << "" << true << "?";
    QTest::newRow("absent") << "" << false << "?";
    QTest::newRow("blanks around") << "  awa kone  " << true << "AK";
    // Only the blanks around the name are disregarded. After a doubled blank inside it the second
    // word is not picked up, so "awa  kone" gives "A" and not "AK".
    QTest::newRow("two blanks in a row") << "awa  kone" << true << "A";
}

void TestColis::initials() {
    QFETCH(QString, name);
    QFETCH(bool, present);
    QFETCH(QString, initials);
    QCOMPARE(clientInitials(present ? std::optional<QString>(name) : std::nullopt), initials);
}

// The column chips says whether the sender and receiver can be corrected from the details. Among
// these rows only a parcel with status "record" created today has them; changing either the day or
// the status takes them away.
void TestColis::detailsOfOneParcel_data() {
    QTest::addColumn<QString>("statut");
    QTest::addColumn<bool>("today");
    QTest::addColumn<int>("nombre");
    QTest::addColumn<int>("envoye");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QColor>("color");
    QTest::addColumn<bool>("chips");
    QTest::addColumn<bool>("sentGreen");
    QTest::newRow("today, waiting")
        << "record" << true << 5 << 2 << "Enregistré" << QColor(0xE8, 0x77, 0x22) << true << false;
    // A parcel without a status is labelled like a recorded one but gets no chips. Its 0 of 0
    // pieces are equal and still not green, so equality alone does not make a parcel fully sent.
    QTest::newRow("no status") << "" << true << 0 << 0 << "Enregistré" << QColor(0xE8, 0x77, 0x22)
                               << false << false;
    QTest::newRow("partly sent") << "partially_sent" << true << 5 << 2 << "Part. envoyé"
                                 << QColor(0x44, 0x8A, 0xFF) << false << false;
    QTest::newRow("all sent") << "sent" << true << 5 << 5 << "Envoyé" << QColor(0x00, 0x96, 0x88)
                              << false << true;
    QTest::newRow("yesterday") << "record" << false << 1 << 0 << "Enregistré"
                               << QColor(0xE8, 0x77, 0x22) << false << false;
    // A status code the screen does not know is shown as received, in grey, instead of being
    // hidden or mapped to a known label.
    QTest::newRow("unknown code") << "lost" << true << 1 << 0 << "lost" << QColor(0x6B, 0x72, 0x80)
                                  << false << false;
}

void TestColis::detailsOfOneParcel() {
    QFETCH(QString, statut);
    QFETCH(bool, today);
    QFETCH(int, nombre);
    QFETCH(int, envoye);
    QFETCH(QString, label);
    QFETCH(QColor, color);
    QFETCH(bool, chips);
    QFETCH(bool, sentGreen);
    Env env;
    env.signIn();
    // The date is worked out at run time because the chips depend on whether the parcel was
    // created today.
    const QDate day = today ? QDate::currentDate() : QDate::currentDate().addDays(-1);
    route(env, {}, colisJson(statut, day.toString(Qt::ISODate) + "T08:30:00", nombre, envoye));
    auto *d = new DetailsEnvoiScreen(9);
    env.stack().push(d);
    QTRY_VERIFY(d->shownColis().has_value());
    // The data can be there before the labels are built, so the test waits for a label as well
    // before reading the others without retries.
    QTRY_VERIFY(d->findChild<QLabel *>("dateValue"));
    QCOMPARE(d->findChild<QLabel *>("statusBadge")->text(), label);
    QCOMPARE(d->findChild<QLabel *>("statusBadge")->property("statusColor").value<QColor>(), color);
    // The chips share one object name and come in a pair, one for the sender and one for the
    // receiver.
    QCOMPARE(d->findChildren<QPushButton *>("clientModifyChip").size(), chips ? 2 : 0);
    QCOMPARE(d->findChild<QWidget *>("tileEnvoyes")->property("valueColor").value<QColor>(),
             sentGreen ? palette::green : QColor(0x6B, 0x72, 0x80));
    QCOMPARE(d->findChild<QWidget *>("tileEnvoyes")->findChild<QLabel *>("tileValue")->text(),
             QStringLiteral("%1 / %2").arg(envoye).arg(nombre));
    QCOMPARE(d->findChild<QLabel *>("arriveeCity")->text(),
             QStringLiteral("Gare Nord")); // no city: the name
    QCOMPARE(d->findChild<QLabel *>("departCity")->text(), QStringLiteral("—")); // no fallback
    // The value "1234.6" is shown without decimals, rounded to 1235 and not cut to 1234.
    QCOMPARE(d->findChild<QLabel *>("valeurValue")->text(), formats::fcfa(1235));
    QCOMPARE(d->findChild<QLabel *>("dateValue")->text(),
             formats::dayTimeMedium(QDateTime(day, QTime(8, 30))));
}

// With created_at left out the details still open and show a dash, but a receipt is refused, by
// print and share alike.
void TestColis::unreadableDateGivesAMessageNotADocument() {
    Env env;
    env.signIn();
    route(env, {}, colisJson("record", "", 1, 0));
    auto *d = new DetailsEnvoiScreen(9);
    env.stack().push(d);
    QTRY_VERIFY(d->shownColis().has_value());
    QTRY_VERIFY(d->findChild<QLabel *>("dateValue"));
    QCOMPARE(d->findChild<QLabel *>("dateValue")->text(), QStringLiteral("—"));
    // The hook's record is emptied first, so that the check after the loop speaks only of the two
    // clicks made here.
    docui::OpenerHook::clear();
    for (QPushButton *b : {d->printButton(), d->shareButton()}) {
        // The message of the print button is taken away before the share button is clicked;
        // otherwise the second pass could succeed on the first one's text.
        if (bar(env.window())) bar(env.window())->dismiss();
        click(b);
        QTRY_VERIFY(barText(env).startsWith(QStringLiteral("Reçu impossible")));
        QCOMPARE(bar(env.window())->params().textColor, palette::red);
    }
    QVERIFY(docui::OpenerHook::requested().isEmpty());

    // A parcel that is not in the list: nothing to print.
    auto *missing = new DetailsEnvoiScreen(404);
    // The list holds only parcel 9, so looking up 404 ends in the "not found" label and
    // shownColis() stays empty.
    env.stack().push(missing);
    QTRY_VERIFY(missing->findChild<QLabel *>("notFound"));
    QCOMPARE(missing->findChild<QLabel *>("notFound")->text(),
             QStringLiteral("Aucun colis trouvé"));
    QVERIFY(!missing->shownColis());
}

// Widths are in PDF points, 72 to the inch of 25.4 mm: 80 mm gives 80 * 72 / 25.4 = 226.77 and 58
// mm gives 164.41. The A5 figure is 148 mm converted the same way.
void TestColis::printsOnTheChosenPaper_data() {
    QTest::addColumn<int>("format");
    QTest::addColumn<double>("width"); // points
    QTest::newRow("A5") << int(ReceiptFormat::A5) << 419.53;
    QTest::newRow("80 mm") << int(ReceiptFormat::Roll80) << 80 * 72 / 25.4;
    QTest::newRow("58 mm") << int(ReceiptFormat::Roll58) << 58 * 72 / 25.4;
}

// "Imprimer" prints the receipt on the paper chosen in the account screen.
void TestColis::printsOnTheChosenPaper() {
    QFETCH(int, format);
    QFETCH(double, width);
    Env env;
    env.signIn();
    route(env, {}, colisJson("record", QDate::currentDate().toString(Qt::ISODate) + "T08:30:00", 2, 0));
    settings::setReceiptFormat(ReceiptFormat(format));
    auto *d = new DetailsEnvoiScreen(9);
    env.stack().push(d);
    QTRY_VERIFY(d->shownColis().has_value());
    QTRY_VERIFY(d->printButton());
    QTemporaryDir dir;
    const QString printed = dir.filePath(QStringLiteral("printed.pdf"));
    // Stands in for the print dialog: true accepts it, and the callback sends the output to a PDF
    // file. It refers to the local path, which stays alive until the wait below has ended.
    docui::PrintDialogHook::setNextAnswer(true, [&](QPrinter &p) {
        p.setOutputFormat(QPrinter::PdfFormat);
        p.setOutputFileName(printed);
    });
    click(d->printButton());
    // A new QFileInfo is made on each try because a kept one may answer from its cache and go on
    // reporting an empty file.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(printed).size() > 0, 30000);
    QPdfDocument pdf;
    pdf.load(printed);
    QCOMPARE(pdf.pageCount(), 1);
    // Compared in whole tenths of a point, since the width passes through rounding on its way into
    // the file: 419.53 becomes 4195 on both sides.
    QCOMPARE(qRound(pdf.pagePointSize(0).width() * 10), qRound(width * 10));
}

static QByteArray keyOf(const ScriptedServer::Request &r) {
    return r.header("Idempotency-Key");
}

// The key belongs to the filled form: a save that timed out is pressed again with the
// same key (the server would answer it with its first reply), a changed form or the
// save after a success gets a new one.
void TestColis::pressAgainSendsTheSameKeyUntilTheFormChanges() {
    Env env;
    env.signIn();
    ScriptedServer::Reply stalled{200, "application/json", {}};
    stalled.stall = true;
    route(env, stalled);
    api::setTransferTimeout(300);
    // The timeout is shared by the whole program. The guard puts it back even when a failed check
    // returns early, so later tests do not run with 300 ms.
    const auto restore = qScopeGuard([] { api::setTransferTimeout(60'000); });
    auto *s = new EnregistrementScreen;
    env.stack().push(s);
    fill(s);
    // Presses save and waits until the server has seen that many saves in total and the form is
    // idle again. The count alone would be reached while the reply is still awaited, and the next
    // press would then be ignored.
    const auto press = [&](int sent) {
        click(s->saveButton());
        return QTest::qWaitFor([&] {
            return requestsTo(env.server(), "POST", "/api/colis").size() == sent && !s->isSaving();
        });
    };
    QVERIFY(press(1));
    QTRY_COMPARE(barText(env), messages::writeTimedOut);
    QCOMPARE(bar(env.window())->params().textColor, palette::red);
    QCOMPARE(s->input(Input::Tarif)->text(), QStringLiteral("1500,5")); // the form is kept
    QVERIFY(press(2));
    s->input(Input::Tarif)->setText(QStringLiteral("2000"));
    QVERIFY(press(3));
    route(env, {200, "application/json", kStored});
    // The fourth press repeats the changed form of the third, so it must carry the third's key;
    // this time the server answers and the save succeeds.
    QVERIFY(press(4));
    QTRY_VERIFY(qobject_cast<DetailsEnvoiScreen *>(env.stack().top()));
    env.stack().pop();
    // The same parcel once more is another parcel.
    fill(s);
    // Brings the form back to the text of the fourth save, so the fifth differs from it in nothing
    // but the key.
    s->input(Input::Tarif)->setText(QStringLiteral("2000"));
    QVERIFY(press(5));
    const auto posts = requestsTo(env.server(), "POST", "/api/colis");
    QVERIFY(!keyOf(posts[0]).isEmpty());
    QCOMPARE(keyOf(posts[1]), keyOf(posts[0]));
    QVERIFY(keyOf(posts[2]) != keyOf(posts[1]));
    QCOMPARE(keyOf(posts[3]), keyOf(posts[2]));
    // Equal bodies with different keys show that the key is not worked out from the content. In
    // order, the five saves use keys A, A, B, B, C.
    QCOMPARE(posts[4].body, posts[3].body);
    QVERIFY(keyOf(posts[4]) != keyOf(posts[3]));
}

void TestColis::saveUnderWaySurvivesATabChange_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("message");
    QTest::newRow("stored") << 200 << kStored << "Colis enregistré avec succès.";
    QTest::newRow("refused") << 400 << QByteArray(R"({"message":"Agence inconnue."})")
                             << "Agence inconnue.";
}

// The clerk goes to another tab while "Enregistrer" is under way: the outcome waits for
// him on the form he left, and nothing opens over the tab he is on.
void TestColis::saveUnderWaySurvivesATabChange() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, message);
    Env env;
    env.signIn();
    ScriptedServer::Reply held{status, "application/json", body};
    // A held reply waits for releaseHeld(), so the test and not a timer decides that the outcome
    // arrives after the tab change.
    held.hold = true;
    const QByteArray user = userJson();
    env.server().setHandler([=](const ScriptedServer::Request &r) -> ScriptedServer::Reply {
        if (r.method == "POST" && r.path == "/api/colis") return held;
        if (r.path == "/api/user") return {200, "application/json", user};
        if (r.path.startsWith("/api/clients"))
            return {200, "application/json", R"({"clients":[]})"};
        if (r.path.startsWith("/api/colis/agence"))
            return {200, "application/json", R"({"colis":[]})"};
        return {200, "application/json", "{}"};
    });
    auto *m = new MasterScreen;
    env.stack().push(m);
    // QPointer lets the check after the tab change notice a form that was destroyed instead of
    // kept.
    QPointer<EnregistrementScreen> s;
    QTRY_VERIFY((s = qobject_cast<EnregistrementScreen *>(m->body())));
    fill(s);
    click(s->saveButton());
    // The save has to have reached the server before the tab changes; until then there would be no
    // held reply to release.
    QTRY_COMPARE(env.server().heldCount(), 1);
    m->selectTab(1);
    QVERIFY(s && s->isSaving());
    QVERIFY(env.server().releaseHeld());
    QTRY_VERIFY(!s->isSaving());
    // The save has ended by now, yet the master screen is still on top and the bar does not show
    // the outcome.
    QCOMPARE(env.stack().top(), m);
    QVERIFY(barText(env) != message);

    m->selectTab(0);
    // The same form object must come back, since it holds both the typed fields and the outcome
    // still to be reported.
    QCOMPARE(m->body(), s.data());
    QTRY_COMPARE(barText(env), message);
    if (status == 200) {
        QTRY_VERIFY(qobject_cast<DetailsEnvoiScreen *>(env.stack().top()));
        QCOMPARE(s->destinationId(), 0);
        QVERIFY(s->input(Input::ExpediteurName)->text().isEmpty());
    } else {
        QCOMPARE(env.stack().top(), m);
        QCOMPARE(s->destinationId(), 5);
        QCOMPARE(s->input(Input::ExpediteurName)->text(), QStringLiteral("Awa"));
    }
    // Coming back to the tab reports the earlier save and must not send it a second time.
    QCOMPARE(requestsTo(env.server(), "POST", "/api/colis").size(), 1);
}

QTEST_MAIN(TestColis)
#include "test_colis.moc"
