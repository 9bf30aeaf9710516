// The managers' journal against a scripted backend: the day and the filters travel in
// the query, the rows fill the table, a failed refresh keeps them under the banner, and
// the export writes the rows shown as a spreadsheet file.
#include "ui_support.h"

#include "figures/journal_csv.h"
#include "platform/company_clock.h"
#include "platform/pdf/dialog_hooks.h"
#include "platform/widgets/fields.h"
#include "platform/widgets/message_bar.h"
#include "platform/widgets/refresh_banner.h"
#include "platform/widgets/screen_stack.h"
#include "providers/colis_provider.h"
#include "screens/colis/details_envoi.h"
#include "screens/journal/journal.h"

#include <QAbstractItemModelTester>
#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

using namespace uitest;

#ifndef Q_MOC_RUN // moc misreads the raw-string fixtures
namespace {

const QByteArray kEntries =
    R"({"journal":[)"
    R"({"id":3,"at":"2026-12-16T10:05:00","kind":"impression","user":{"id":4,"name":"Awa Koné","username":"akone"},)"
    R"("agence":{"id":1,"name":"Adjamé"},"objet":"Colis ABC123","details":{"numero":2,"support":"impression"}},)"
    R"({"id":2,"at":"2026-12-16T09:12:00","kind":"paiement","user":{"id":5,"name":"Yao; \u0022le grand\u0022","username":"yao"},)"
    R"("agence":{"id":1,"name":"Adjamé"},"objet":"Ticket 12","details":{"montant":2500,"moyen":"mobile_money",)"
    R"("operateur":"Orange","reference":"TX1"}},)"
    R"({"id":1,"at":"2026-12-16T08:01:00","kind":"caisse_ouverte","user":{"id":4,"name":"Awa Koné","username":"akone"},)"
    R"("agence":{"id":1,"name":"Adjamé"},"objet":"Caisse de akone","details":{"caisse_id":7,"fond":10000}}]})";

// Shared between the test and the handler: a test changes the status or the body here and the next
// request gets the new reply.
struct Journal {
    int status = 200;
    QByteArray body = kEntries;
};

// The handler holds its own shared pointer, so the state outlives a caller that passes a
// temporary. The user is a manager of all services, fixed when the handler is set.
void serve(Env &env, const std::shared_ptr<Journal> &j) {
    TestUser manager;
    manager.role = QStringLiteral("manager");
    manager.service = QStringLiteral("tous");
    const QByteArray user = userJson(manager);
    env.server().setHandler([j, user](const ScriptedServer::Request &r) -> ScriptedServer::Reply {
        // The query is cut off before the comparison, since the date and the filters change from
        // one request to the next.
        const QByteArray path = r.path.split('?').first();
        if (path == "/api/user") return {200, "application/json", user};
        if (path == "/api/journal") return {j->status, "application/json", j->body};
        // The reference is the one named by the first journal entry; id 9 is what the details
        // screen must show when that entry is opened.
        if (path == "/api/colis/agence")
            return {200, "application/json",
                    R"({"colis":[{"id":9,"reference":"ABC123","statut":"record",)"
                    R"("created_at":"2026-12-16T08:30:00"}]})"};
        // Other requests of the application get an empty success, so they don't raise errors of
        // their own.
        return {200, "application/json", "{}"};
    });
}

// Reads the latest request only. With no request yet, or a path without "?", the query is empty.
QUrlQuery lastQuery(Env &env) {
    const auto asked = requestsTo(env.server(), "GET", "/api/journal");
    return asked.isEmpty() ? QUrlQuery()
                           : QUrlQuery(QString::fromUtf8(asked.last().path.split('?').value(1)));
}

QString cell(QTableView *t, int row, int column) {
    return t->model()->index(row, column).data().toString();
}

// The backend must be set before this call, so that the first load finds its reply. Screen and
// window belong to the environment; the callers only borrow the pointer.
JournalScreen *open(Env &env) {
    auto *s = new JournalScreen;
    env.stack().push(s);
    // Both models, the list's and the table's, are watched for the whole test: a wrong row signal
    // or index fails it. The testers are children of the screen and go with it.
    new QAbstractItemModelTester(s->model(), QAbstractItemModelTester::FailureReportingMode::QtTest,
                                 s);
    new QAbstractItemModelTester(s->table()->model(),
                                 QAbstractItemModelTester::FailureReportingMode::QtTest, s);
    return s;
}

// Tests take this count before an action and wait for it to grow, because the screen may show
// "list" both before and after a reload.
int journalRequests(Env &env) {
    return int(requestsTo(env.server(), "GET", "/api/journal").size());
}

} // namespace
#endif

// Qt Test runs a slot once for each row of the slot with the same name ending in _data.
class TestJournal : public QObject {
    Q_OBJECT
private slots:
    void listsTheDayWithItsFilters();
    void filtersTravelInTheQuery_data();
    void filtersTravelInTheQuery();
    void failedRefreshKeepsTheRows();
    void firstLoadFailureShowsTheError();
    void exportWritesTheRowsShown();
    void tabGoesInReadingOrder();
    void enterOpensTheParcelOfAnEntry_data();
    void enterOpensTheParcelOfAnEntry();
};

#ifndef Q_MOC_RUN
void TestJournal::listsTheDayWithItsFilters() {
    Env env;
    env.signIn();
    auto j = std::make_shared<Journal>();
    serve(env, j);
    JournalScreen *s = open(env);
    QTRY_COMPARE(s->bodyState(), QStringLiteral("list"));
    // Today of the company, no filter.
    const QUrlQuery q = lastQuery(env);
    // The company's day and not the machine's date, which may differ near midnight in another time
    // zone.
    QCOMPARE(q.queryItemValue("date"), formats::companyToday().toString("dd/MM/yyyy"));
    // A filter not chosen must be absent from the query, not sent empty.
    QVERIFY(!q.hasQueryItem("user_id"));
    QVERIFY(!q.hasQueryItem("kind"));

    QTableView *t = s->table();
    QCOMPARE(t->model()->rowCount(), 3);
    QStringList headers;
    for (int c = 0; c < t->model()->columnCount(); ++c)
        headers << t->model()->headerData(c, Qt::Horizontal).toString();
    QCOMPARE(headers, (QStringList{"Heure", "Utilisateur", "Action", "Objet", "Détails"}));
    QCOMPARE(cell(t, 0, 0), QStringLiteral("10:05"));
    QCOMPARE(cell(t, 0, 1), QStringLiteral("Awa Koné"));
    QCOMPARE(cell(t, 0, 2), QStringLiteral("Impression"));
    QCOMPARE(cell(t, 0, 3), QStringLiteral("Colis ABC123"));
    QCOMPARE(cell(t, 0, 4), QStringLiteral("Duplicata n° 2 — imprimé"));
    QCOMPARE(cell(t, 1, 2), QStringLiteral("Paiement"));
    // Only the end is compared, which leaves the format of the amount in front of it out of this
    // test.
    QVERIFY(cell(t, 1, 4).endsWith(QStringLiteral(" — Mobile money (Orange, réf. TX1)")));
    QCOMPARE(cell(t, 2, 2), QStringLiteral("Caisse ouverte"));

    // The users of the day are offered, each once.
    QComboBox *users = s->userField()->combo();
    QStringList offered;
    for (int i = 0; i < users->count(); ++i)
        offered << users->itemText(i);
    // Three entries but two users: the two lines of user 4 give one item, after the one that
    // removes the filter.
    QCOMPARE(offered, (QStringList{"Tous les utilisateurs", "Awa Koné", "Yao; \"le grand\""}));
    // The kinds in French, the till's first.
    QComboBox *kinds = s->kindField()->combo();
    QCOMPARE(kinds->itemText(0), QStringLiteral("Toutes les actions"));
    QCOMPARE(kinds->itemText(2), QStringLiteral("Caisse fermée"));
    // findText gives -1 for a missing text, and 0 is the item for all the actions, so a real kind
    // must be above 0.
    QVERIFY(kinds->findText(QStringLiteral("Utilisateur verrouillé")) > 0);
    QVERIFY(kinds->findText(QStringLiteral("Remise au destinataire")) > 0);

    // An empty day shows the empty view, and nothing to export.
    j->body = R"({"journal":[]})";
    s->setSelectedDate(QDate(2026, 12, 1));
    QTRY_COMPARE(s->bodyState(), QStringLiteral("empty"));
    QCOMPARE(lastQuery(env).queryItemValue("date"), QStringLiteral("01/12/2026"));
    QVERIFY(!s->exportButton()->isEnabled());
}

// An empty choice leaves that filter alone, and an empty expected value means its parameter must
// be missing.
void TestJournal::filtersTravelInTheQuery_data() {
    QTest::addColumn<QString>("user"); // the item chosen
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("userId");
    QTest::addColumn<QString>("kindCode");
    QTest::newRow("one user") << "Yao; \"le grand\""
                              << ""
                              << "5"
                              << "";
    QTest::newRow("one kind") << ""
                              << "Caisse fermée"
                              << ""
                              << "caisse_fermee";
    QTest::newRow("both") << "Awa Koné"
                          << "Annulation"
                          << "4"
                          << "canceled";
}
void TestJournal::filtersTravelInTheQuery() {
    QFETCH(QString, user);
    QFETCH(QString, kind);
    QFETCH(QString, userId);
    QFETCH(QString, kindCode);
    Env env;
    env.signIn();
    auto j = std::make_shared<Journal>();
    serve(env, j);
    JournalScreen *s = open(env);
    QTRY_COMPARE(s->bodyState(), QStringLiteral("list"));
    // Taken before the choices, as the first load has already been counted.
    const int before = journalRequests(env);
    if (!user.isEmpty()) {
        QComboBox *c = s->userField()->combo();
        c->setCurrentIndex(c->findText(user));
    }
    if (!kind.isEmpty()) {
        QComboBox *c = s->kindField()->combo();
        c->setCurrentIndex(c->findText(kind));
    }
    // With both filters, one new request is enough to pass this wait; the loading flag must also
    // clear before the last query is read.
    QTRY_VERIFY(journalRequests(env) > before);
    QTRY_VERIFY(!s->isLoading());
    const QUrlQuery q = lastQuery(env);
    QCOMPARE(q.queryItemValue("user_id"), userId);
    // queryItemValue gives an empty string for a missing parameter as for an empty one; this check
    // tells them apart.
    QCOMPARE(q.hasQueryItem("user_id"), !userId.isEmpty());
    QCOMPARE(q.queryItemValue("kind"), kindCode);
    QCOMPARE(q.hasQueryItem("kind"), !kindCode.isEmpty());
    QCOMPARE(q.queryItemValue("date"), formats::companyToday().toString("dd/MM/yyyy"));
    // The user chosen stays chosen once his day is read again.
    if (!user.isEmpty()) QCOMPARE(s->userField()->combo()->currentText(), user);
}

void TestJournal::failedRefreshKeepsTheRows() {
    Env env;
    env.signIn();
    auto j = std::make_shared<Journal>();
    serve(env, j);
    JournalScreen *s = open(env);
    QTRY_COMPARE(s->bodyState(), QStringLiteral("list"));
    // isHidden() reads the banner's own state and doesn't depend on the window being visible.
    QVERIFY(s->refreshBanner()->isHidden());

    // Only the status changes; the reply to a failure with no message of its own is reported with
    // the generic text.
    j->status = 500;
    const int before = journalRequests(env);
    s->rowsView()->setFocus();
    QVERIFY(press(Qt::Key_F5));
    QTRY_VERIFY(journalRequests(env) > before);
    QTRY_VERIFY(!s->refreshBanner()->isHidden());
    QCOMPARE(s->refreshBanner()->text(),
             QStringLiteral("Actualisation impossible : ") + messages::genericFailure);
    QCOMPARE(s->bodyState(), QStringLiteral("list"));
    QCOMPARE(s->table()->model()->rowCount(), 3);
    // The kept rows can still be exported, even though they are no longer fresh.
    QVERIFY(s->exportButton()->isEnabled());

    // "Réessayer" with the server back: the banner goes.
    j->status = 200;
    // The changed minute proves that the rows come from the new reply and aren't the ones kept
    // from before. The constant itself is copied and stays intact.
    j->body = QByteArray(kEntries).replace("10:05", "10:06");
    click(s->refreshBanner()->retryButton());
    QTRY_VERIFY(s->refreshBanner()->isHidden());
    QTRY_COMPARE(cell(s->table(), 0, 0), QStringLiteral("10:06"));
}

// With no rows to keep, a failure takes the whole body instead of the banner.
void TestJournal::firstLoadFailureShowsTheError() {
    Env env;
    env.signIn();
    auto j = std::make_shared<Journal>();
    j->status = 403;
    j->body = R"({"message":"Réservé aux gérants."})";
    serve(env, j);
    JournalScreen *s = open(env);
    QTRY_COMPARE(s->bodyState(), QStringLiteral("error"));
    // The refusal's own words.
    QCOMPARE(s->errorText(), QStringLiteral("Erreur : Réservé aux gérants."));
    QVERIFY(!s->exportButton()->isEnabled());
}

void TestJournal::exportWritesTheRowsShown() {
    Env env;
    env.signIn();
    auto j = std::make_shared<Journal>();
    serve(env, j);
    JournalScreen *s = open(env);
    // A fixed day makes the proposed file name predictable; the scripted backend gives the same
    // three entries for any date.
    s->setSelectedDate(QDate(2026, 12, 16));
    QTRY_COMPARE(s->bodyState(), QStringLiteral("list"));
    // The state may already be "list" from the first load, so the end of the reload is awaited as
    // well.
    QTRY_VERIFY(!s->isLoading());
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("journal-2026-12-16.csv"));
    // The answer has to be in place before the click, which would otherwise open the dialog
    // without one.
    docui::SaveDialogHook::setNextAnswer(path);
    click(s->exportButton());
    // QFileInfo is built anew at each try because an existing one may keep the size it read first.
    QTRY_VERIFY(QFileInfo(path).size() > 0);
    QVERIFY(
        docui::SaveDialogHook::lastProposal().endsWith(QStringLiteral("/journal-2026-12-16.csv")));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // The file opens with the UTF-8 byte order mark, three bytes that mid(3) skips before the
    // lines are cut.
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
    const QList<QByteArray> lines = bytes.mid(3).split('\n');
    QCOMPARE(lines.size(), 5); // header, three rows, and nothing after the last CRLF
    QVERIFY(lines.last().isEmpty());
    // The split on the line feed leaves the carriage return at the end of each line, which proves
    // the CRLF endings.
    for (int i = 0; i < 4; ++i)
        QVERIFY(lines[i].endsWith('\r'));
    QCOMPARE(lines[0], QByteArray("Heure;Utilisateur;Action;Objet;D\xC3\xA9tails\r"));
    QCOMPARE(lines[1], QByteArray("10:05;Awa Kon\xC3\xA9;Impression;Colis ABC123;Duplicata "
                                  "n\xC2\xB0 2 \xE2\x80\x94 imprim\xC3\xA9\r"));
    // A field with a semicolon or quotes is put in quotes and its own are doubled: Yao; "le grand"
    // ends with three quotes, two for the inner one and one that closes the field.
    QVERIFY(lines[2].startsWith("09:12;\"Yao; \"\"le grand\"\"\";Paiement;Ticket 12;"));
    QVERIFY(lines[3].startsWith("08:01;Awa Kon\xC3\xA9;Caisse ouverte;Caisse de akone;Fond : "));
    QTRY_VERIFY(bar(env.window()));
    QCOMPARE(bar(env.window())->message(), QStringLiteral("Journal enregistré : ") + path);
}

void TestJournal::tabGoesInReadingOrder() {
    Env env;
    env.signIn();
    serve(env, std::make_shared<Journal>());
    env.stack().push(new QWidget); // the account menu it is opened from
    JournalScreen *s = open(env);
    // Focus and keys need a shown, active window, so the test waits for it before looking at the
    // focus.
    env.window().show();
    QVERIFY(QTest::qWaitForWindowActive(&env.window()));
    QTRY_COMPARE(s->bodyState(), QStringLiteral("list"));
    ScreenStack::focusFirstControl(s);
    QTRY_VERIFY(s->dayChip()->hasFocus());
    const QList<QWidget *> cycle = tabCycle();
    const QList<QWidget *> expected{s->dayChip(), s->exportButton(), s->userField()->combo(),
                                    s->kindField()->combo(), s->rowsView()};
    // The cycle may pass through other widgets; only the expected ones are kept, in the order met,
    // so a wrong order, a missing one or a repeat fails.
    QList<QWidget *> seen;
    for (QWidget *w : cycle)
        if (expected.contains(w)) seen << w;
    QCOMPARE(seen, expected);
    // Esc closes the screen, as on the other pushed screens.
    const int depth = env.stack().depth();
    s->rowsView()->setFocus();
    QVERIFY(press(Qt::Key_Escape));
    QTRY_COMPARE(env.stack().depth(), depth - 1);
}

// The two widths fall on either side of the 1000 used below to tell the table from the cards.
void TestJournal::enterOpensTheParcelOfAnEntry_data() {
    QTest::addColumn<int>("width");
    QTest::newRow("cards") << 460;
    QTest::newRow("table") << 1280;
}
void TestJournal::enterOpensTheParcelOfAnEntry() {
    QFETCH(int, width);
    Env env;
    env.signIn();
    serve(env, std::make_shared<Journal>());
    env.window().resize(width, 800);
    env.stack().push(new QWidget);
    JournalScreen *s = open(env);
    env.window().show();
    QVERIFY(QTest::qWaitForWindowActive(&env.window()));
    QTRY_COMPARE(s->bodyState(), QStringLiteral("list"));
    // The entry carries only the reference of the parcel, so the parcels must be loaded before
    // Enter can lead to an id.
    QTRY_VERIFY(colisProvider().value().hasData());
    QAbstractItemView *rows = s->rowsView();
    // The view in use depends on the width; the rest of the test works on it through the common
    // base class.
    QCOMPARE(rows == s->table(), width > 1000);
    rows->setFocus();
    // The till's entry opens nothing.
    rows->setCurrentIndex(rows->model()->index(2, 0));
    QVERIFY(press(Qt::Key_Return));
    // Lets pending events run, so that a screen opened by mistake would be on the stack before it
    // is checked.
    QCoreApplication::processEvents();
    QCOMPARE(env.stack().top(), s);
    // The print of parcel ABC123 opens its details.
    rows->setCurrentIndex(rows->model()->index(0, 0));
    QVERIFY(press(Qt::Key_Return));
    DetailsEnvoiScreen *d = nullptr;
    QTRY_VERIFY((d = qobject_cast<DetailsEnvoiScreen *>(env.stack().top())));
    // The id comes from the parcel list; the journal entry itself has id 3.
    QCOMPARE(d->colisId(), 9);
}
#endif

QTEST_MAIN(TestJournal)
#include "test_journal.moc"
