// Receipts counted before they are handed out: the first print of a record is the
// original, the next ones carry "DUPLICATA n° N" read back from the PDF bytes; a server
// without the counter prints the original, a counter that fails hands nothing out.
#include "ui_support.h"

#include "platform/pdf/dialog_hooks.h"
#include "platform/settings.h"
#include "platform/widgets/message_bar.h"
#include "platform/widgets/screen_stack.h"
#include "platform/widgets/theme.h"
#include "screens/colis/details_envoi.h"
#include "screens/voyage/details_tickets.h"
#include "services/api_client.h"

#include <QFile>
#include <QFileInfo>
#include <QPrinter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace uitest;

#ifndef Q_MOC_RUN // moc misreads the raw-string fixtures
namespace {

// Drives the parcel and ticket detail screens against a scripted server and judges them by the PDF
// text, the message bar and the requests received. serve() installs a handler that shares a
// Counter with the test: the test sets its status, the handler records each POST to a path ending
// in /impressions, and the test then compares the counts and bodies. Answers for the print and
// save dialogs must be queued in their hooks before the click that asks for them.
const QByteArray kColis =
    R"({"colis":[{"id":9,"reference":"REF9","nombre":2,"envoye":0,"valeur":"1500","tarif":"2500",)"
    R"("statut":"record","created_at":"2026-12-16T08:30:00",)"
    R"("expediteur":{"id":1,"name":"Awa","telephone":"0700000001"},)"
    R"("destinataire":{"id":2,"name":"Yao","telephone":"0700000002"},)"
    R"("agence_depart":{"id":1,"name":"Adjamé","city":"Abidjan"},"agence_destination":{"id":5,"name":"Gare Nord"}}]})";

const QByteArray kTickets =
    R"({"tickets":[{"id":7,"statut":"paid","seat_number":"03","customer":{"name":"Awa Koné","telephone":"0700000007"},)"
    R"("trip":{"id":21,"departure_date":"16/12/2026","route":{"id":4,"name":"Abidjan - Bouaké"},)"
    R"("schedule":{"id":9,"departure_time":"06:00"},"bus":{"id":3,"registration_no":"AB-1","model":"Coaster"}},)"
    R"("from_stop":{"id":41,"ville":{"id":1,"name":"Abidjan"}},"to_stop":{"id":3,"ville":{"id":3,"name":"Bouaké"}}}]})";

// The backend of one parcel and one ticket; the counter answers `counter` (status), and
// with 200 counts each record's hand-outs from 1.
struct Counter {
    // Read again on each counter request, so a test can change it between two clicks. With a value
    // other than 200 the counts stay put while supports still grows.
    int status = 200;
    // Keyed by the path without its query, so parcel 9 and ticket 7 are counted apart. An unknown
    // key starts at 0 and is incremented before use, which makes the first answer 1.
    QHash<QByteArray, int> counts;
    // Raw request bodies in order of arrival, refused ones included, because the handler appends
    // before it looks at the status.
    QList<QByteArray> supports;
};

// The handler holds its own shared_ptr, so the Counter lives at least as long as it does. The user
// is turned into JSON once, here; changing it afterwards does not change the answers.
void serve(Env &env, const std::shared_ptr<Counter> &counter, const TestUser &user) {
    const QByteArray userBody = userJson(user);
    env.server().setHandler(
        [counter, userBody](const ScriptedServer::Request &r) -> ScriptedServer::Reply {
            const QByteArray path = r.path.split('?').first();
            if (path == "/api/user") return {200, "application/json", userBody};
            // Has to stay ahead of the prefix tests below: "/api/tickets/7/impressions" also
            // starts with "/api/tickets/" and would get the ticket list back, uncounted.
            if (r.method == "POST" && path.endsWith("/impressions")) {
                counter->supports.append(r.body);
                if (counter->status != 200)
                    return {counter->status, "application/json", R"({"message":"Indisponible"})"};
                const int n = ++counter->counts[path];
                return {200, "application/json",
                        QByteArray(R"({"numero":)") + QByteArray::number(n) + "}"};
            }
            if (path.startsWith("/api/colis/agence")) return {200, "application/json", kColis};
            if (path.startsWith("/api/tickets/")) return {200, "application/json", kTickets};
            // Other requests get an empty object with 200, so they do not show up as server errors
            // in the middle of a test.
            return {200, "application/json", "{}"};
        });
}

// A file that cannot be opened reads as empty, just like an empty file, so callers cannot tell the
// two apart.
QByteArray readAll(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Prints from the screen's "Imprimer" to a file; its bytes, or nothing when nothing was
// printed within the wait.
QByteArray printVia(QPushButton *button, const QString &file) {
    docui::PrintDialogHook::setNextAnswer(true, [file](QPrinter &p) {
        p.setOutputFormat(QPrinter::PdfFormat);
        p.setOutputFileName(file);
    });
    click(button);
    // Give each call a file name not used before: an older file already has a size above 0, which
    // would end the wait at once and return the old bytes. QFileInfo caches what it reads, so a
    // new one is built at each poll.
    if (!QTest::qWaitFor([&] { return QFileInfo(file).size() > 0; }, 30000)) return {};
    return readAll(file);
}

// With no bar on the window this gives an empty string, so it can be polled before a message
// appears.
QString barText(Env &env) {
    return bar(env.window()) ? bar(env.window())->message() : QString();
}

} // namespace
#endif

class TestReprint : public QObject {
    Q_OBJECT
private slots:
    void init() { settings::setReceiptFormat(ReceiptFormat::A5); }
    // Runs after a failed test too. An answer left in a hook would otherwise go to the next test's
    // dialog.
    void cleanup() {
        docui::PrintDialogHook::take();
        docui::SaveDialogHook::take();
    }
    void parcelPrintedThenPrintedAndSharedAgain();
    void serverWithoutCounterPrintsTheOriginal();
    void failedCounterHandsNothingOut_data();
    void failedCounterHandsNothingOut();
    void ticketSharedTwice();
    void cancelledDialogCountsNothing();
};

void TestReprint::parcelPrintedThenPrintedAndSharedAgain() {
    Env env;
    env.signIn();
    auto counter = std::make_shared<Counter>();
    serve(env, counter, {});
    auto *d = new DetailsEnvoiScreen(9);
    env.stack().push(d);
    QTRY_VERIFY(d->shownColis().has_value());
    QTemporaryDir dir;

    const QByteArray first = printVia(d->printButton(), dir.filePath("first.pdf"));
    QVERIFY(first.startsWith("%PDF"));
    const QString firstText = pdfText(first);
    QVERIFY(firstText.contains(QStringLiteral("REF9")));
    QVERIFY2(!firstText.contains(QStringLiteral("DUPLICATA")), qPrintable(firstText));

    // Same path as the first print, so its count goes from 1 to 2 and the reply {"numero":2}
    // supplies the number in the mark.
    const QByteArray second = printVia(d->printButton(), dir.filePath("second.pdf"));
    QVERIFY(pdfText(second).contains(QStringLiteral("DUPLICATA n° 2")));

    // The shared file is the third hand-out of the same receipt.
    docui::OpenerHook::clear();
    docui::OpenerHook::setNextAnswer(true);
    click(d->shareButton());
    QTRY_VERIFY(barText(env).startsWith(QStringLiteral("Reçu enregistré : ")));
    // No dialog asks for a path here; the screen picks it, and the text after the prefix is the
    // only place the test learns it from.
    const QString shared = barText(env).mid(QStringLiteral("Reçu enregistré : ").size());
    QVERIFY(pdfText(readAll(shared)).contains(QStringLiteral("DUPLICATA n° 3")));
    // The file lies outside the QTemporaryDir, which therefore will not remove it.
    QFile::remove(shared);

    // Prints and shares post to the same path, giving 1, 2 and 3; only the bodies below tell them
    // apart.
    QCOMPARE(counter->counts.value("/api/colis/9/impressions"), 3);
    QCOMPARE(counter->supports,
             (QList<QByteArray>{R"({"support":"impression"})", R"({"support":"impression"})",
                                R"({"support":"partage"})"}));
}

void TestReprint::serverWithoutCounterPrintsTheOriginal() {
    Env env;
    env.signIn();
    auto counter = std::make_shared<Counter>();
    counter->status = 404;
    serve(env, counter, {});
    auto *d = new DetailsEnvoiScreen(9);
    env.stack().push(d);
    QTRY_VERIFY(d->shownColis().has_value());
    QTemporaryDir dir;
    // Two prints, because the second is the one that would be marked if the client kept a count of
    // its own.
    for (const char *name : {"a.pdf", "b.pdf"}) {
        const QByteArray pdf = printVia(d->printButton(), dir.filePath(name));
        QVERIFY(pdf.startsWith("%PDF"));
        QVERIFY(!pdfText(pdf).contains(QStringLiteral("DUPLICATA")));
    }
    // The first 404 does not stop the client from asking: the second print posts again, so there
    // are two bodies.
    QCOMPARE(counter->supports.size(), 2);
}

void TestReprint::failedCounterHandsNothingOut_data() {
    QTest::addColumn<int>("status"); // 0: the server is gone
    QTest::addColumn<QString>("message");
    QTest::newRow("unavailable") << 503 << messages::genericFailure;
    QTest::newRow("server error") << 500 << messages::genericFailure;
    QTest::newRow("offline") << 0 << messages::connectionFailure;
}
void TestReprint::failedCounterHandsNothingOut() {
    QFETCH(int, status);
    QFETCH(QString, message);
    Env env;
    env.signIn();
    auto counter = std::make_shared<Counter>();
    // The offline row leaves the counter at 200, so its failure can come only from the address
    // change below.
    counter->status = status ? status : 200;
    serve(env, counter, {});
    auto *d = new DetailsEnvoiScreen(9);
    env.stack().push(d);
    QTRY_VERIFY(d->shownColis().has_value());
    // Changed only once the record is shown, since loading it needs the server as well.
    if (!status) api::setBaseUrl(QStringLiteral("http://127.0.0.1:1")); // nobody listens there

    QTemporaryDir dir;
    const QString file = dir.filePath("none.pdf");
    // printVia() is not used here, as it would wait 30 seconds for a file that must not appear.
    docui::PrintDialogHook::setNextAnswer(true, [file](QPrinter &p) {
        p.setOutputFormat(QPrinter::PdfFormat);
        p.setOutputFileName(file);
    });
    click(d->printButton());
    QTRY_COMPARE(barText(env), message);
    QCOMPARE(bar(env.window())->params().textColor, palette::red);
    // The place was chosen first, and nothing was written there.
    QVERIFY(!docui::PrintDialogHook::take().has_value());
    QVERIFY(!QFileInfo::exists(file));

    // Both failures show the same message, so a bar left from the print would satisfy the check
    // below before the share had answered.
    if (bar(env.window())) bar(env.window())->dismiss();
    docui::OpenerHook::clear();
    click(d->shareButton());
    QTRY_COMPARE(barText(env), message);
    // The list was emptied just before the click, so an entry here would come from this share.
    QVERIFY(docui::OpenerHook::requested().isEmpty());
}

void TestReprint::ticketSharedTwice() {
    Env env;
    TestUser agent;
    agent.service = QStringLiteral("voyage");
    env.signIn(agent);
    auto counter = std::make_shared<Counter>();
    // The user given to signIn() is passed here as well, so /api/user answers with the same
    // account.
    serve(env, counter, agent);
    auto *d = new DetailsTicketsScreen(7);
    env.stack().push(d);
    QTRY_VERIFY(d->shareButton());
    QTemporaryDir dir;
    QStringList texts;
    for (const char *name : {"ticket_7.pdf", "ticket_7_bis.pdf"}) {
        const QString path = dir.filePath(name);
        docui::SaveDialogHook::setNextAnswer(path);
        click(d->shareButton());
        QTRY_VERIFY(QFileInfo(path).size() > 0);
        texts << pdfText(readAll(path));
    }
    QVERIFY(texts[0].contains(QStringLiteral("Awa Koné")));
    QVERIFY(!texts[0].contains(QStringLiteral("DUPLICATA")));
    QVERIFY(texts[1].contains(QStringLiteral("DUPLICATA n° 2")));
    QCOMPARE(counter->counts.value("/api/tickets/7/impressions"), 2);
    QCOMPARE(counter->supports.last(), QByteArray(R"({"support":"partage"})"));

    // Refused by the counter: nothing to save, and the clerk is told.
    counter->status = 503;
    const QString refused = dir.filePath("refused.pdf");
    docui::SaveDialogHook::setNextAnswer(refused);
    click(d->shareButton());
    // The message shows that the refusal has arrived; checking for the missing file before that
    // would prove nothing.
    QTRY_COMPARE(barText(env), messages::genericFailure);
    QVERIFY(!QFileInfo::exists(refused));
}

void TestReprint::cancelledDialogCountsNothing() {
    Env env;
    TestUser agent;
    agent.service = QStringLiteral("tous");
    env.signIn(agent);
    auto counter = std::make_shared<Counter>();
    serve(env, counter, agent);
    auto *d = new DetailsEnvoiScreen(9);
    env.stack().push(d);
    QTRY_VERIFY(d->shownColis().has_value());

    // The print dialog and the ticket's save dialog cancelled: no receipt left the counter.
    docui::PrintDialogHook::setNextAnswer(false);
    click(d->printButton());
    // The answer leaves the queue when the dialog asks for it, so this shows that the click did
    // get as far as the dialog.
    QTRY_VERIFY(!docui::PrintDialogHook::queued());
    auto *t = new DetailsTicketsScreen(7);
    env.stack().push(t);
    QTRY_VERIFY(t->shareButton());
    // An empty path is what Qt's save dialog returns when it is cancelled.
    docui::SaveDialogHook::setNextAnswer(QString());
    click(t->shareButton());
    QTRY_VERIFY(!docui::SaveDialogHook::queued());

    // So the parcel's next print is the original.
    env.stack().pop();
    QTemporaryDir dir;
    const QByteArray first = printVia(d->printButton(), dir.filePath("first.pdf"));
    QVERIFY(first.startsWith("%PDF"));
    QVERIFY(!pdfText(first).contains(QStringLiteral("DUPLICATA")));
    // Had the cancelled click been counted, this print would be number 2 and carry the mark.
    QCOMPARE(counter->counts.value("/api/colis/9/impressions"), 1);
    // The bodies of both records go to this one list, so a size of 1 also shows that the cancelled
    // ticket share posted nothing.
    QCOMPARE(counter->supports.size(), 1);
}

QTEST_MAIN(TestReprint)
#include "test_reprint.moc"

