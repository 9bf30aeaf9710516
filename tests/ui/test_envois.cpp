// The parcel list, its dispatch sheet and the link sheet screen against a scripted
// backend; the rows' rules as tables.
#include "envois_fixture.h"
#include "ui_support.h"

#include "figures/ticket_lists.h"
#include "platform/pdf/pdf_preview.h"
#include "platform/widgets/async_page.h"
#include "platform/widgets/bottom_sheet.h"
#include "platform/widgets/choice_chip.h"
#include "platform/widgets/fields.h"
#include "platform/widgets/form.h"
#include "platform/widgets/message_bar.h"
#include "platform/widgets/modal_hooks.h"
#include "platform/widgets/pull_to_refresh.h"
#include "platform/widgets/record_table.h"
#include "platform/widgets/refresh_banner.h"
#include "platform/widgets/scanner.h"
#include "platform/widgets/screen_stack.h"
#include "platform/widgets/theme.h"
#include "providers/bus_provider.h"
#include "providers/colis_provider.h"
#include "screens/colis/details_envoi.h"
#include "screens/colis/filtre_fiche_liaison.h"
#include "screens/colis/liste_envois.h"
#include "screens/fonctions-base/routes.h"
#include "screens/scan_open.h"
#include "services/api_client.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPdfDocument>
#include <QPdfSelection>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include <atomic>

using namespace uitest;
using namespace envois;

namespace {

// Only the sender gets the phone passed in. The receiver's number is fixed, so a search on the
// sender's digits is not met by the receiver by accident. The id and the number of pieces stay
// unset.
Colis parcel(const QString &statut, const QString &phone, const QString &ref) {
    Colis c;
    c.statut = statut;
    c.reference = ref;
    Clients s;
    s.phoneNumber = phone;
    c.expediteur = s;
    Clients r;
    r.phoneNumber = QStringLiteral("0999999999");
    c.destinataire = r;
    return c;
}

// Serves the fixture; the colis list can be delayed and the dispatch answered at will.
struct Backend {
    // The settings are shared pointers because install() copies the pointers into the handler.
    // Writing through one after install() changes the next answers; putting a new pointer in the
    // member would leave the handler reading the old one.
    std::shared_ptr<std::atomic<int>> colisDelay = std::make_shared<std::atomic<int>>(0);
    // The message in this body is the text the message bar is expected to show after a successful
    // dispatch.
    std::shared_ptr<ScriptedServer::Reply> sendReply =
        std::make_shared<ScriptedServer::Reply>(ScriptedServer::Reply{200, "application/json", R"({"message":"Colis envoyé"})"});
    // Checked before the mode, so a 500 wins whatever colisMode holds.
    std::shared_ptr<std::atomic<bool>> failColis = std::make_shared<std::atomic<bool>>(false);
    // With validators the list is answered 304 when asked with its own ETag. A mode
    // answers the list otherwise: "503", "closed" (the connection closed unanswered),
    // "stall" (never answered), "added" (one more parcel, a new ETag).
    std::shared_ptr<bool> validators = std::make_shared<bool>(false);
    // Empty means the ordinary answer: the fixture's list with status 200.
    std::shared_ptr<QString> colisMode = std::make_shared<QString>();
    // The user is turned into JSON once, here, so a later change to it does not reach /api/user.
    // Pass the same user as the one signed in, as Counter::open() does.
    void install(Env &env, const TestUser &user = {}) {
        const QByteArray me = userJson(user);
        auto delay = colisDelay;
        auto send = sendReply;
        auto fail = failColis;
        auto etags = validators;
        auto mode = colisMode;
        // The lambda captures the local copies made above, not the Backend itself, so the handler
        // does not depend on the Backend staying alive. Paths are matched by their beginning,
        // which lets queries and ids follow them.
        env.server().setHandler([=](const ScriptedServer::Request &r) -> ScriptedServer::Reply {
            if (r.path == "/api/user") return {200, "application/json", me};
            if (r.path.startsWith("/api/colis/agence")) {
                if (*fail) return {500, "application/json", R"({"message":"panne"})"};
                ScriptedServer::Reply reply{200, "application/json", envoisfx::colis()};
                reply.delayMs = *delay;
                // The body still holds the parcels under the 503, so a client that ignored the
                // status would show a good list. A Retry-After of 0 asks for no wait and adds no
                // delay to the test.
                if (*mode == "503") {
                    reply.status = 503;
                    reply.headers = {{"Retry-After", "0"}};
                }
                reply.closeAbruptly = *mode == "closed";
                reply.stall = *mode == "stall";
                const bool added = *mode == "added";
                if (added) {
                    // This relies on the fixture ending in exactly these two characters, with no
                    // line break after them, and on it holding at least one parcel, since the
                    // added text starts with a comma. The new parcel has the status "record", so
                    // it shows under the chip selected at opening.
                    reply.body.chop(2); // "]}"
                    reply.body += R"(,{"id":9,"reference":"OVR-N9001","statut":"record","nombre":1}]})";
                }
                // The tag follows the content: a client that holds "v1" gets a 304 for the plain
                // list and a full 200 once a parcel is added. The inner quotes are part of an
                // ETag's syntax.
                const QByteArray etag = added ? "\"v2\"" : "\"v1\"";
                // Only a plain 200 carries a tag. The headers are assigned as a whole, so doing
                // this for a 503 would also drop its Retry-After.
                if (*etags && reply.status == 200 && !reply.closeAbruptly && !reply.stall) {
                    reply.headers = {{"ETag", etag}};
                    // The whole reply is replaced, so a 304 has no body and also loses the delay
                    // set above.
                    if (r.header("If-None-Match") == etag) reply = {304, "application/json", {}};
                }
                return reply;
            }
            // The reply is read at each request, so a test can change it at any time, and a
            // refusal set once is given to every later send.
            if (r.path.startsWith("/api/colis/send")) return *send;
            if (r.path.startsWith("/api/buses")) return {200, "application/json", envoisfx::buses()};
            if (r.path.startsWith("/api/routes")) return {200, "application/json", envoisfx::routes()};
            if (r.path.startsWith("/api/trips")) return {200, "application/json", envoisfx::trips()};
            // A path not listed above gets an immediate answer, so an unexpected request fails at
            // once and does not wait for a time-out.
            return {404, "application/json", "{}"};
        });
    }
};

// Returns null when no model appears within ten seconds, so callers must check the result. The
// model is the sign that the list has loaded. A test that starts from a failed load cannot use
// this and pushes the screen itself.
ListeEnvoisScreen *openList(Env &env) {
    auto *s = new ListeEnvoisScreen;
    env.stack().push(s);
    if (!QTest::qWaitFor([&] { return s->model() != nullptr; }, 10000)) return nullptr;
    return s;
}

// A clerk on the parcel list over the fixture backend, the buses loaded.
struct Counter {
    // Declared first, so it is destroyed last, after the backend. The screen pointer stays null
    // until open() has run, and Counter does not delete it.
    Env env;
    Backend backend;
    ListeEnvoisScreen *s = nullptr;
    // The handler is installed before the screen is pushed, because the screen asks for its list
    // on opening. Settings meant for that first load, such as validators, must be written before
    // this call. The buses are awaited because the dispatch tests hand busProvider().value()
    // straight to the sheet.
    bool open(const TestUser &user = {}) {
        env.signIn(user);
        backend.install(env, user);
        s = openList(env);
        return s && QTest::qWaitFor([] { return busProvider().value().hasData(); }, 10000);
    }
};

// Reads the rows after chip and search, in the order shown. A parcel without a reference gives an
// empty string and is not skipped, so the length equals the row count.
QStringList shownRefs(ListeEnvoisScreen *s) {
    QStringList out;
    for (int i = 0; i < s->model()->rowCount(); ++i) out << s->model()->record(i).reference.value_or(QString());
    return out;
}

} // namespace

// The slots before the blank line check rules and models directly, with no server or window. Those
// after it drive the real screens over the scripted backend, mostly through Counter. Qt Test runs
// a slot once for each row made by the slot of the same name ending in _data.
class TestEnvois : public QObject {
    Q_OBJECT
private slots:
    void statusTable_data();
    void statusTable();
    void dates();
    void filterAndSearch();
    void narrowingMatchesAFullFilter();
    void dispatchHelpers();
    void tripsAndDestinations();

    void listChipsSearchAndRights();
    void keyboardOpensAndDispatches();
    void wideWindowShowsTableBesideDetails();
    void scannedReferenceOpensTheParcel();
    void errorViewReloads();
    void failedRefreshKeepsTheList_data();
    void failedRefreshKeepsTheList();
    void unchangedRefreshPublishesNothing();
    void dispatchSendsOnceAndStaysBusyThroughTheReload();
    void dispatchValidationFailureAndKeptChoices();
    void ficheLiaisonScreen();
};

// One row for each status code, plus two that match none. Only "record" and "partially_sent" can
// be dispatched; from "sent" on, the parcel has left.
void TestEnvois::statusTable_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("icon");
    QTest::addColumn<QColor>("color");
    QTest::addColumn<bool>("envoyable");
    QTest::newRow("record") << "record" << "Enregistré" << "inbox" << QColor(0xFF9500) << true;
    QTest::newRow("partial") << "partially_sent" << "Partiellement envoyé" << "move_to_inbox" << QColor(0x448AFF) << true;
    QTest::newRow("sent") << "sent" << "Envoyé" << "send" << QColor(0x009688) << false;
    QTest::newRow("transit") << "in_transit" << "En transit" << "local_shipping" << QColor(0x3F51B5) << false;
    QTest::newRow("arrived") << "arrived" << "Arrivé" << "where_to_vote" << QColor(0x4CAF50) << false;
    QTest::newRow("delivered") << "delivered" << "Livré" << "check_circle" << QColor(0x388E3C) << false;
    QTest::newRow("canceled") << "canceled" << "Annulé" << "cancel" << QColor(0xF44336) << false;
    // The lookup is exact: "Sent" is not "sent". An unknown code becomes its own label, with the
    // help icon and the grey, and cannot be dispatched.
    QTest::newRow("case matters") << "Sent" << "Sent" << "help" << QColor(0x6B7280) << false;
    QTest::newRow("empty") << "" << "" << "help" << QColor(0x6B7280) << false;
}

void TestEnvois::statusTable() {
    QFETCH(QString, code);
    QFETCH(QString, label);
    QFETCH(QString, icon);
    QFETCH(QColor, color);
    QFETCH(bool, envoyable);
    QCOMPARE(_mapStatusToFr(code), label);
    QCOMPARE(_statusIcon(code), icon);
    QCOMPARE(_statusColor(code), color);
    QCOMPARE(_isEnvoyable(code), envoyable);
    // A missing status gives an empty label. A null and an empty QString compare equal, so either
    // would pass here.
    QCOMPARE(_mapStatusToFr(std::nullopt), QString());
}

void TestEnvois::dates() {
    QCOMPARE(_formatDate(QStringLiteral("2024-03-05T14:07:00.000000Z")), QStringLiteral("05/03/2024  ·  14:07"));
    // The offset is ignored and the time shown as written. Converted to UTC, this would read
    // 12:07.
    QCOMPARE(_formatDate(QStringLiteral("2024-03-05T14:07:00+02:00")), QStringLiteral("05/03/2024  ·  14:07"));
    // Text that is not a date is shown unchanged, so the clerk still sees what was recorded.
    QCOMPARE(_formatDate(QStringLiteral("hier soir")), QStringLiteral("hier soir"));
    // An empty date and a missing one both give the dash.
    QCOMPARE(_formatDate(QString()), QStringLiteral("—"));
    QCOMPARE(_formatDate(std::nullopt), QStringLiteral("—"));
}

void TestEnvois::filterAndSearch() {
    QList<Colis> list{parcel("record", "0707112233", "OVR-AB12"), parcel("sent", "0505223344", "OVR-CD34"),
                      parcel("sent", "0101 22 33", "ovr-ef56"), parcel("partially_sent", "0707445566", "X-1"),
                      parcel("delivered", "0707112233", "OVR-ZZ"), parcel("Envoyé", "0", "LITERAL"),
                      parcel("sent", "", "ÉCO-9")};
    // This parcel is under chip 2, so the search for 0707000000 below would find it if receivers
    // were searched. It must be set before setList() reads the list.
    list[1].destinataire->phoneNumber = QStringLiteral("0707000000");
    ColisIndex index;
    index.setList(list);
    // filter() returns positions in the list, not parcels; they are turned into references to make
    // failures readable. What is typed goes through searchText() first, as filter() is given text
    // that is already normalised.
    auto refs = [&](int chip, const QString &typed) {
        QStringList out;
        for (int i : index.filter(chip, searchText(typed))) out << *list[i].reference;
        return out;
    };
    // Chip 0 holds "record", chip 1 "partially_sent" and chip 2 "sent".
    QCOMPARE(refs(0, ""), QStringList{"OVR-AB12"});
    QCOMPARE(refs(1, ""), QStringList{"X-1"});
    // An unknown status written as a chip's label falls under that chip.
    QCOMPARE(refs(2, ""), (QStringList{"OVR-CD34", "ovr-ef56", "LITERAL", "ÉCO-9"}));
    QCOMPARE(refs(2, "Éco-"), QStringList{"ÉCO-9"}); // beyond ASCII too
    QCOMPARE(refs(2, " 1122 "), QStringList{}); // the record one is under chip 0
    // If the blanks were kept, only the number "0101 22 33" would match, and OVR-CD34, with
    // 0505223344, would be lost.
    QCOMPARE(refs(2, " 22 "), (QStringList{"OVR-CD34", "ovr-ef56"})); // blanks around do not matter
    QCOMPARE(refs(2, "OVR-EF"), QStringList{"ovr-ef56"});          // the reference in any case
    QCOMPARE(refs(2, "cd34"), QStringList{"OVR-CD34"});
    QCOMPARE(refs(2, "0707000000"), QStringList{});                // the receiver is not searched
    QCOMPARE(refs(0, "ZZ"), QStringList{});                        // delivered never shows
}

// Changes the query of one model step by step and compares its rows each time with a direct call
// to ColisIndex::filter(). A model that reused earlier rows wrongly would differ after a shorter
// text, a change of chip or a cleared search.
void TestEnvois::narrowingMatchesAFullFilter() {
    QList<Colis> list;
    // A hundred parcels for each status, interleaved, so that the rows of a chip are never next to
    // each other in the list. Parcel 1 has the number 0710000037 and the reference REF-1.
    for (int i = 0; i < 300; ++i)
        list << parcel(i % 3 == 0 ? "record" : i % 3 == 1 ? "partially_sent" : "sent",
                       QStringLiteral("07%1").arg(10000000 + i * 37), QStringLiteral("REF-%1").arg(i));
    ColisListModel model;
    // Attached before the records are set, so that it also checks the signals of the first fill.
    // It reports any inconsistent row change as a test failure.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setRecords(list);
    ColisIndex full;
    full.setList(list);
    // The texts are already in lower case and without blanks around them, so the same string can
    // go to the model and to the index. "ref-12" under chip 1 gives parcels 121, 124 and 127,
    // under chip 2 it gives 122, 125 and 128: no row in common, so narrowing the previous rows
    // would leave nothing.
    const QList<QPair<int, QString>> steps{{0, "1"}, {0, "10"}, {0, "100"}, {0, "10"}, {1, "10"},
                                           {1, "ref-1"}, {1, "ref-12"}, {2, "ref-12"}, {2, ""}, {0, "7"}};
    for (const auto &[chip, text] : steps) {
        model.setQuery(chip, text);
        const std::vector<int> expected = full.filter(chip, text);
        QCOMPARE(model.rowCount(), int(expected.size()));
        // sourceIndex() maps a shown row back to its position in the full list, so this checks the
        // order as well as the content.
        for (int r = 0; r < model.rowCount(); ++r) QCOMPARE(model.sourceIndex(r), expected[size_t(r)]);
    }
}

void TestEnvois::dispatchHelpers() {
    Colis c;
    c.nombre = 10;
    // With no dispatch yet, all the pieces are left.
    QCOMPARE(piecesLeft(c), 10);
    ColisDepartPartiel a, b;
    a.quantiteEnvoyee = 3;
    b.quantiteEnvoyee = 2;
    // The third dispatch has no quantity and counts as zero: 10 less 3 less 2 leaves 5.
    c.envoies = {a, b, ColisDepartPartiel{}};
    QCOMPARE(piecesLeft(c), 5);

    auto bus = [](qint64 id, std::optional<QString> reg) {
        Bus b;
        b.id = id;
        b.registrationNo = std::move(reg);
        return b;
    };
    // Buses are grouped by registration. The last one of a group is kept, but at the place of the
    // first, so ids 1 and 3 give 3 in front of 2. Buses without a registration form one group,
    // where 5 replaces 4.
    const QList<Bus> entries = distinctBuses({bus(1, "A"), bus(2, "B"), bus(3, "A"), bus(4, std::nullopt), bus(5, std::nullopt)});
    QCOMPARE(entries.size(), 3);
    QCOMPARE(entries[0].id, 3); // the later "A" in the earlier one's place
    QCOMPARE(entries[1].id, 2);
    QCOMPARE(entries[2].id, 5);
}

void TestEnvois::tripsAndDestinations() {
    auto trip = [](qint64 id, const QString &date) {
        Trip t;
        t.id = id;
        t.departureDate = date;
        return t;
    };
    const QDate day(2025, 3, 5);
    // ISO dates, day/month/year dates and ISO timestamps are understood. A date in words, another
    // day and a trip without a date are left out.
    const QList<Trip> offered =
        envois::tripsOfDay({trip(1, "2025-03-05"), trip(2, "05/03/2025"), trip(3, "5 mars 2025"), trip(4, "2025-03-05T06:00:00Z"),
                    trip(5, "2025-03-06"), Trip{}},
                   day);
    QList<qint64> ids;
    // The id can be read without a check because the only trip without one, Trip{}, has no date
    // and is gone by now.
    for (const Trip &t : offered) ids << *t.id;
    QCOMPARE(ids, (QList<qint64>{1, 2, 4}));

    auto dest = [](qint64 id, const QString &name) {
        Agence a;
        a.id = id;
        a.name = name;
        return a;
    };
    // A parcel with a single dispatch, on the given trip; without a destination, the field stays
    // unset.
    auto on = [](qint64 tripId, std::optional<Agence> to) {
        Colis c;
        ColisDepartPartiel e;
        e.tripId = tripId;
        c.envoies = {e};
        if (to) c.agenceDestination = *to;
        return c;
    };
    const Trip t = trip(9, "2025-03-05");
    // Only parcels dispatched on trip 9 count, and those without a destination add nothing. Agency
    // 1 comes twice and the first is kept, so the name stays "A" and not "A bis". This is the
    // reverse of distinctBuses(), where the later one wins.
    const QList<Agence> got = _extractDestinationsForTrip(
        {on(9, dest(1, "A")), on(8, dest(7, "Autre")), on(9, dest(2, "B")), on(9, std::nullopt), on(9, dest(1, "A bis")),
         Colis{}},
        t);
    QCOMPARE(got.size(), 2);
    QCOMPARE(*got[0].name, QStringLiteral("A"));
    QCOMPARE(*got[1].name, QStringLiteral("B"));
}

void TestEnvois::listChipsSearchAndRights() {
    Counter c;
    QVERIFY(c.open());
    Env &env = c.env;
    ListeEnvoisScreen *s = c.s;
    QAbstractItemModelTester tester(s->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(s->chips()->selected(), 0);
    QCOMPARE(shownRefs(s), (QStringList{"OVR-A1001", "OVR-A1003"}));
    QLabel *date = s->findChild<QLabel *>(QStringLiteral("openingDate"));
    // The locale is named here, so the expected text does not depend on the machine's language.
    QCOMPARE(date->text(), QLocale(QStringLiteral("fr_FR")).toString(QDate::currentDate(), QStringLiteral("dddd dd MMMM yyyy")));

    s->chips()->setSelected(2);
    QCOMPARE(shownRefs(s), (QStringList{"ovr-b2001", "OVR-B2002"}));
    // Typing filters as you type; the clear button shows only with a search.
    QLineEdit *edit = s->searchField()->edit();
    QVERIFY(s->findChild<QToolButton *>(QStringLiteral("clearSearch"))->isHidden());
    // The leading blank stays in the field but does not count in the search, so the next keys make
    // " OVR-B2002" and still find the parcel.
    QTest::keyClicks(edit, QStringLiteral(" OVR-B"));
    QCOMPARE(shownRefs(s), (QStringList{"ovr-b2001", "OVR-B2002"}));
    QTest::keyClicks(edit, QStringLiteral("2002"));
    QCOMPARE(shownRefs(s), QStringList{"OVR-B2002"});
    // A shorter text must bring rows back: " OVR-B200" matches both references again.
    QTest::keyClick(edit, Qt::Key_Backspace);
    QCOMPARE(shownRefs(s), (QStringList{"ovr-b2001", "OVR-B2002"}));
    // These digits are not in the reference, so the match has to come from another searched field.
    edit->setText(QStringLiteral("6677"));
    QCOMPARE(shownRefs(s), QStringList{"ovr-b2001"});
    edit->setText(QStringLiteral("nothing"));
    QVERIFY(s->showsEmptyView());
    click(s->findChild<QToolButton *>(QStringLiteral("clearSearch")));
    QCOMPARE(edit->text(), QString());
    QVERIFY(!s->showsEmptyView());

    // Rows and their action: an agent dispatches waiting parcels only.
    auto *delegate = static_cast<ColisCardDelegate *>(s->listView()->rowDelegate());
    QStyleOptionViewItem opt;
    // The areas are worked out from this rectangle without painting anything, so it needs a real
    // size. The same option serves for the manager below.
    opt.rect = QRect(0, 0, 400, 200);
    QVERIFY(delegate->hitAreas(opt, s->model()->index(0)).isEmpty()); // "sent"
    s->chips()->setSelected(1);
    QCOMPARE(shownRefs(s), QStringList{"OVR-A1002"});
    // A partly sent parcel still has pieces to send, so its row has one area to press.
    QCOMPARE(delegate->hitAreas(opt, s->model()->index(0)).size(), 1);
    env.stack().pop();

    // A manager of the parcel service sees no action.
    Counter managers;
    TestUser manager;
    manager.role = QStringLiteral("manager");
    QVERIFY(managers.open(manager));
    ListeEnvoisScreen *m = managers.s;
    // The same chip gave the agent an action above, so having none here comes from the role and
    // not from the parcel.
    m->chips()->setSelected(1);
    auto *md = static_cast<ColisCardDelegate *>(m->listView()->rowDelegate());
    QVERIFY(md->hitAreas(opt, m->model()->index(0)).isEmpty());
}

void TestEnvois::keyboardOpensAndDispatches() {
    Counter c;
    QVERIFY(c.open());
    Env &env = c.env;
    ListeEnvoisScreen *s = c.s;
    // A scanned reference and Enter open the one parcel found.
    QTest::keyClicks(s->searchField()->edit(), QStringLiteral("ovr-a1003"));
    QTest::keyClick(s->searchField()->edit(), Qt::Key_Return);
    // The assertion is tried again until it holds, as the details may open after the key press has
    // been handled.
    QTRY_VERIFY(qobject_cast<DetailsEnvoiScreen *>(env.stack().top()));
    env.stack().pop();
    // Without this the search would still hold the reference, and the list would show that single
    // parcel.
    s->searchField()->clear();
    // Down goes to the list; Space presses the row's action.
    s->searchField()->edit()->setFocus();
    QTest::keyClick(s->searchField()->edit(), Qt::Key_Down);
    QTRY_VERIFY(s->listView()->hasFocus());
    // Space acts on the current row, here the first parcel. It has 4 pieces and none sent, so both
    // fields below read 4.
    QTest::keyClick(s->listView(), Qt::Key_Space);
    QTRY_VERIFY(s->dispatchSheet());
    QCOMPARE(s->registeredField()->text(), QStringLiteral("4"));
    QCOMPARE(s->countField()->text(), QStringLiteral("4"));
    BottomSheet::closeAll(&env.window());
    // Closing is not assumed to be immediate: the test waits until the screen no longer has a
    // sheet.
    QTRY_VERIFY(!s->dispatchSheet());
}

namespace {

// Reads the text displayed, in the order the table shows after sorting, so numbers come back as
// strings.
QStringList tableColumn(MasterDetailView *v, int column) {
    QStringList out;
    const QAbstractItemModel *m = v->table()->model();
    for (int r = 0; r < m->rowCount(); ++r) out << m->index(r, column).data().toString();
    return out;
}

// Gives -1 when the pane is empty or shows something other than a parcel, so a comparison with a
// real id fails cleanly.
qint64 shownColis(MasterDetailView *v) {
    auto *d = v->details() ? v->details()->findChild<DetailsEnvoiScreen *>() : nullptr;
    return d ? d->colisId() : -1;
}

} // namespace

void TestEnvois::wideWindowShowsTableBesideDetails() {
    Counter c;
    QVERIFY(c.open());
    Env &env = c.env;
    ListeEnvoisScreen *s = c.s;
    env.window().resize(1280, 800);
    // The pointer is tested first because there may be no table before the window is wide.
    QTRY_VERIFY(s->tableView() && s->tableView()->isVisible());
    QVERIFY(!s->listView()->isVisible());
    MasterDetailView *t = s->tableView();
    QAbstractItemModelTester tester(t->table()->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    // The list's order and filter; the first row's details beside it.
    QCOMPARE(tableColumn(t, 0), QStringList({"OVR-A1001", "OVR-A1003"}));
    QTRY_COMPARE(shownColis(t), 1);
    // Sorted by a header: reference descending, then pieces ascending (4 and 1).
    t->table()->sortByColumn(0, Qt::DescendingOrder);
    QCOMPARE(tableColumn(t, 0), QStringList({"OVR-A1003", "OVR-A1001"}));
    // Column 6 holds the pieces. OVR-A1003, id 6, has one and comes first; OVR-A1001, id 1, has
    // four and comes second. The keyboard steps below depend on this order.
    t->table()->sortByColumn(6, Qt::AscendingOrder);
    QCOMPARE(tableColumn(t, 6), QStringList({"1", "4"}));
    // The chosen parcel stays chosen through the new order and a search that keeps it.
    QCOMPARE(shownColis(t), 1);
    // Both references contain "ovr-a", so no row goes away and the selection has no reason to
    // move.
    s->searchField()->edit()->setText(QStringLiteral("ovr-a"));
    QTRY_COMPARE(t->table()->model()->rowCount(), 2);
    QCOMPARE(shownColis(t), 1);

    // Keyboard: Down from the search to the table, Down to the next row, Enter into the
    // details, Space on a row for its dispatch.
    s->searchField()->edit()->setFocus();
    QTest::keyClick(s->searchField()->edit(), Qt::Key_Down);
    QTRY_VERIFY(t->table()->hasFocus());
    // Starts from row 0, which is id 6 under the sort by pieces. Down must then show id 1, and Up
    // id 6 again.
    t->table()->setCurrentIndex(t->table()->model()->index(0, 0));
    QTest::keyClick(t->table(), Qt::Key_Down);
    QTRY_COMPARE(shownColis(t), 1);
    QTest::keyClick(t->table(), Qt::Key_Up);
    QTRY_COMPARE(shownColis(t), 6);
    QTest::keyClick(t->table(), Qt::Key_Return);
    // Any widget inside the pane will do; what matters is that the focus has left the table.
    QTRY_VERIFY(t->details()->isAncestorOf(QApplication::focusWidget()));
    QVERIFY(t->details()->findChild<QPushButton *>(QStringLiteral("dispatchButton")));
    t->table()->setFocus();
    QTest::keyClick(t->table(), Qt::Key_Space);
    QTRY_VERIFY(s->dispatchSheet());
    QCOMPARE(s->registeredField()->text(), QStringLiteral("1"));
    // A sheet on a wide window is a dialog of the column's width.
    BottomSheet *sheet = BottomSheet::of(s->dispatchSheet());
    QVERIFY(sheet && sheet->isDialog());
    QVERIFY(sheet->content()->width() <= theme::readableWidth);
    BottomSheet::closeAll(&env.window());
    QTRY_VERIFY(!s->dispatchSheet());

    // Narrow again: the cards, with the same rows.
    env.window().resize(460, 820);
    QTRY_VERIFY(s->listView()->isVisible());
    // The pointer taken on the wide window is still used here, so the table must be hidden by the
    // narrowing and not deleted.
    QVERIFY(!t->isVisible());
    // The search "ovr-a" is still in the field and keeps both parcels.
    QCOMPARE(s->model()->rowCount(), 2);
}

// A scanner's burst anywhere opens the parcel it names; the same keys typed by hand are
// typing; a code naming nothing is said so and changes nothing.
void TestEnvois::scannedReferenceOpensTheParcel() {
    Counter c;
    QVERIFY(c.open());
    Env &env = c.env;
    // Below, keys sent 120 ms apart count as typing, and keys sent without a pause count as a
    // scan.
    ScanListener scanner(50);
    // Installed on the application, it sees the keys whichever widget receives them. As a local
    // declared after Counter, it is destroyed first, and Qt then drops the filter by itself.
    qApp->installEventFilter(&scanner);
    QObject::connect(&scanner, &ScanListener::scanned, &env.stack(),
                     [&env](const QString &code) { openScanned(&env.stack(), code); });
    // A bare screen with one field, not the parcel list, shows that a scan works from anywhere.
    auto *screen = new QWidget;
    auto *field = new QLineEdit(screen);
    env.stack().push(screen);
    field->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), field);
    // Keys where the keyboard is: the field, then the details over it.
    QWidget *target = field;
    // The target is captured by reference, so assigning it later sends the next keys to the
    // details. Each text ends with Return, as a scanner's code does here.
    const auto type = [&target](const QString &text, int delayMs) {
        QTest::keyClicks(target, text, Qt::NoModifier, delayMs);
        QTest::keyClick(target, Qt::Key_Return, Qt::NoModifier, delayMs);
    };

    // By hand (120 ms a key), then too short to be a code: nothing opens.
    type(QStringLiteral("OVR-A1003"), 120);
    QCOMPARE(env.stack().top(), screen);
    // The field keeps everything typed, so the listener has not taken any of the keys for itself.
    QCOMPARE(field->text(), QStringLiteral("OVR-A1003"));
    field->clear();
    // Sent at a scanner's speed, so only the length keeps these three characters from being a
    // code.
    type(QStringLiteral("OVR"), 0);
    QCOMPARE(env.stack().top(), screen);

    // A scan, in lower case: the parcel's details; scanned again, nothing more.
    field->clear();
    type(QStringLiteral("ovr-a1003"), 0);
    DetailsEnvoiScreen *details = nullptr;
    // The assignment is inside the assertion because the macro evaluates it again at each try. The
    // extra parentheses show that it is not a mistaken comparison.
    QTRY_VERIFY((details = qobject_cast<DetailsEnvoiScreen *>(env.stack().top())));
    QCOMPARE(details->colisId(), 6);
    // The parcel is already on top, so the second scan must not stack another copy of its details.
    const int depth = env.stack().depth();
    target = details;
    type(QStringLiteral("OVR-A1003"), 0);
    QCOMPARE(env.stack().depth(), depth);

    // A code of nothing: a message, the same screen.
    type(QStringLiteral("XYZ-0000"), 0);
    QTRY_VERIFY(bar(env.window()));
    QCOMPARE(bar(env.window())->message(), QStringLiteral("Aucun colis ne correspond au code scanné : XYZ-0000"));
    // Checked after waiting for the message, so a second details screen pushed late by the earlier
    // scan would also be caught here.
    QCOMPARE(env.stack().top(), details);
}

void TestEnvois::errorViewReloads() {
    Env env;
    env.signIn();
    Backend backend;
    *backend.failColis = true;
    backend.install(env);
    // Pushed by hand, as openList() waits for a list and the first answer here is a 500.
    auto *s = new ListeEnvoisScreen;
    env.stack().push(s);
    QTRY_COMPARE(s->page()->kind(), AsyncPage::Kind::Error);
    // Only the beginning is compared, as the rest of the text depends on the failure.
    QVERIFY(s->page()->findChild<QLabel *>(QStringLiteral("errorText"))->text().startsWith(QStringLiteral("Erreur : ")));
    QVERIFY(s->page()->refreshBanner()->isHidden()); // nothing kept: no banner
    *backend.failColis = false;
    s->page()->setFocus();
    // A page may pass its focus on to a child, and keyClick() sends to exactly the widget it is
    // given, so the key goes to the one that would really have the focus.
    QTest::keyClick(s->page()->focusProxy() ? s->page()->focusProxy() : s->page(), Qt::Key_F5);
    QTRY_VERIFY(s->model() && s->model()->rowCount() == 2);
}

// Each row pairs a way to fail with a way to retry. A 503 is an answer and has the general
// message; a closed connection and a time-out bring no answer and share the connection message.
void TestEnvois::failedRefreshKeepsTheList_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("retry");
    QTest::newRow("503, Réessayer") << "503" << messages::genericFailure << "button";
    QTest::newRow("closed unanswered, F5 in the list")
        << "closed" << messages::connectionFailure << "F5 list";
    QTest::newRow("time-out, F5 on the banner")
        << "stall" << messages::connectionFailure << "F5 banner";
}

void TestEnvois::failedRefreshKeepsTheList() {
    QFETCH(QString, mode);
    QFETCH(QString, error);
    QFETCH(QString, retry);
    // Half a second, so that the stalled request fails well within the ten seconds allowed for the
    // banner.
    api::setTransferTimeout(500);
    // The time-out is global to the API client. The guard puts it back even when a failed QVERIFY
    // returns early; otherwise later tests would run with half a second.
    const auto restore = qScopeGuard([] { api::setTransferTimeout(60'000); });
    Counter c;
    *c.backend.validators = true;
    QVERIFY(c.open());
    ListeEnvoisScreen *s = c.s;
    QTRY_VERIFY(s->listView()->isVisible()); // shown by a queued call
    ColisListModel *model = s->model();
    const QStringList rows = shownRefs(s);
    QVERIFY(!rows.isEmpty());
    // Counts from here to the end of the test, so the zero checked at the end covers both the
    // failure and the recovery.
    QSignalSpy resets(model, &QAbstractItemModel::modelAboutToBeReset);
    RefreshBanner *banner = s->page()->refreshBanner();
    QVERIFY(banner->isHidden());

    // F5 in the list refreshes it; the list stays all along.
    *c.backend.colisMode = mode;
    c.env.window().activateWindow(); // keys reach shortcuts in the active window only
    QVERIFY(QTest::qWaitForWindowActive(&c.env.window()));
    s->listView()->setFocus();
    QVERIFY(press(Qt::Key_F5));
    // Checked right after the key press, before any answer, to show that refreshing does not
    // replace the list with a loading view.
    QCOMPARE(s->page()->kind(), AsyncPage::Kind::Content);
    QTRY_VERIFY_WITH_TIMEOUT(banner->isVisible(), 10000);
    QCOMPARE(banner->text(), QStringLiteral("Actualisation impossible : ") + error);
    QCOMPARE(s->page()->kind(), AsyncPage::Kind::Content);
    // The same model object, not only equal rows: a new model would lose the selection and the
    // scroll position.
    QCOMPARE(s->model(), model);
    QCOMPARE(shownRefs(s), rows);
    QCOMPARE(resets.count(), 0);

    // Tab goes from the header to "Réessayer", then to the list, as they are laid out.
    c.env.window().activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&c.env.window()));
    s->searchField()->edit()->setFocus();
    const QList<QWidget *> cycle = tabCycle();
    const qsizetype button = cycle.indexOf(banner->retryButton());
    // Rejects -1, a button that Tab never reaches, as well as 0, where nothing would come before
    // it.
    QVERIFY(button > 0);
    for (qsizetype i = 0; i < button; ++i)
        QVERIFY(!s->page()->isAncestorOf(cycle.at(i)));
    QVERIFY(button + 1 < cycle.size());
    QWidget *next = cycle.at(button + 1);
    // The focus may land on a child of the list, which counts as the list.
    QVERIFY(next == s->listView() || s->listView()->isAncestorOf(next));

    // The server is back: the retry removes the banner, and the unchanged list is not rebuilt.
    *c.backend.colisMode = QString();
    if (retry == "button") {
        click(banner->retryButton());
    } else {
        // The cast is needed because the two branches are pointers to different widget classes,
        // and the conditional operator needs one common type.
        QWidget *target =
            retry == "F5 list" ? static_cast<QWidget *>(s->listView()) : banner->retryButton();
        c.env.window().activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&c.env.window()));
        target->setFocus();
        QVERIFY(press(Qt::Key_F5));
    }
    QTRY_VERIFY_WITH_TIMEOUT(banner->isHidden(), 10000);
    QCOMPARE(shownRefs(s), rows);
    QCOMPARE(s->model(), model);
    // The server answers the retry with a 304 because the tag is still "v1", so there are no new
    // records to rebuild from.
    QCOMPARE(resets.count(), 0);
}

void TestEnvois::unchangedRefreshPublishesNothing() {
    Counter c;
    *c.backend.validators = true;
    QVERIFY(c.open());
    ListeEnvoisScreen *s = c.s;
    // Watches the provider and not the screen: listeners must not even be told about a refresh
    // that brought nothing new.
    QSignalSpy published(&colisProvider(), &Holder::changed);
    QSignalSpy resets(s->model(), &QAbstractItemModel::modelAboutToBeReset);
    // The list sits directly inside the pull-to-refresh widget, and refresh() stands for the
    // gesture.
    auto *pull = qobject_cast<PullToRefresh *>(s->listView()->parentWidget());
    QVERIFY(pull);
    QSignalSpy pulled(pull, &PullToRefresh::refreshFinished);

    // Answered 304: the same records, nothing published, the rows not rebuilt.
    pull->refresh();
    QVERIFY(pulled.wait(10000));
    // Makes sure that the tag was really sent. Without it the server would answer 200 with the
    // same list, and the zero counts below would test something else.
    QCOMPARE(requestsTo(c.env.server(), "GET", "/api/colis/agence").last().header("If-None-Match"),
             QByteArray("\"v1\""));
    QCOMPARE(published.count(), 0);
    QCOMPARE(resets.count(), 0);

    // A parcel registered meanwhile: published once, and shown.
    *c.backend.colisMode = QStringLiteral("added");
    pull->refresh();
    QVERIFY(pulled.wait(10000));
    // The client still sends "v1" but the tag is now "v2", so it gets a full answer and publishes
    // it once.
    QCOMPARE(published.count(), 1);
    QTRY_VERIFY(shownRefs(s).contains(QStringLiteral("OVR-N9001")));
    QVERIFY(resets.count() > 0);
    QVERIFY(s->page()->refreshBanner()->isHidden());
}

void TestEnvois::dispatchSendsOnceAndStaysBusyThroughTheReload() {
    Counter c;
    QVERIFY(c.open());
    Env &env = c.env;
    ListeEnvoisScreen *s = c.s;
    s->chips()->setSelected(1);
    // Opens the sheet directly with the buses already loaded. Chip 1 has a single parcel, id 2,
    // which is the colis_id expected in the request.
    s->_openBottomSheet(s->model()->record(0), busProvider().value());
    QTRY_VERIFY(s->dispatchSheet() && s->dispatchSheet()->isVisible());
    QCOMPARE(s->registeredField()->text(), QStringLiteral("10"));
    QCOMPARE(s->countField()->text(), QStringLiteral("5")); // 10 less 3 and 2 sent
    // Two buses share "AB-5002-CI": one entry; the last one filed stands for it.
    QCOMPARE(s->busField()->combo()->count(), 3);
    // The first entry is "AB-5002-CI". The bus kept for it is the last one with that registration,
    // hence the bus_id 3 expected below.
    s->busField()->combo()->setCurrentIndex(0);
    QTest::keyClick(s->hourField(), Qt::Key_Space);
    RoutesScreen *routes = nullptr;
    QTRY_VERIFY((routes = qobject_cast<RoutesScreen *>(env.stack().top())));
    // The sheet steps aside for the picker, and a hidden sheet sends nothing.
    QVERIFY(!s->dispatchSheet()->isVisible());
    // A valid count is set first, so nothing being sent is not due to an empty field.
    s->countField()->setText(QStringLiteral("2"));
    click(s->sendButton());
    QVERIFY(requestsTo(env.server(), "POST", "/api/colis/send").isEmpty());
    RouteVoyage route;
    route.id = 11;
    route.name = QStringLiteral("Abidjan - Bouaké");
    Schedule sched;
    sched.id = 22;
    sched.departureTime = QStringLiteral("14:00");
    // Stands for a tap in the picker. The route and hour are built here, so their ids 11 and 22
    // can be recognised in the request.
    routes->chooseSchedule(route, sched);
    QTRY_COMPARE(s->hourField()->value(), QStringLiteral("Abidjan - Bouaké – 14:00"));

    // The reload after the send takes a while: the button stays busy all along.
    *c.backend.colisDelay = 800;
    // The blanks must not reach the server: the form value expected below is a plain "2".
    s->countField()->setText(QStringLiteral(" 2 "));
    click(s->sendButton());
    // Checked with no wait in between, since the button must be busy before a second press can
    // come.
    QVERIFY(s->isSending());
    click(s->sendButton()); // hidden now: a second press does nothing
    QTRY_COMPARE(requestsTo(env.server(), "POST", "/api/colis/send").size(), 1);
    // The list stays while it reloads.
    QTRY_COMPARE(requestsTo(env.server(), "GET", "/api/colis/agence").size(), 2);
    QCOMPARE(s->page()->kind(), AsyncPage::Kind::Content);
    QVERIFY(s->isSending());
    QVERIFY(s->dispatchSheet());
    // The sheet goes only once the delayed reload has ended, and the busy state ends with it.
    QTRY_VERIFY_WITH_TIMEOUT(!s->dispatchSheet(), 5000);
    QVERIFY(!s->isSending());
    QCOMPARE(requestsTo(env.server(), "POST", "/api/colis/send").size(), 1);
    const QByteArray body = requestsTo(env.server(), "POST", "/api/colis/send").first().body;
    QCOMPARE(formValue(body, "colis_id"), QStringLiteral("2"));
    QCOMPARE(formValue(body, "route_id"), QStringLiteral("11"));
    QCOMPARE(formValue(body, "bus_id"), QStringLiteral("3"));
    QCOMPARE(formValue(body, "schedule_id"), QStringLiteral("22"));
    QCOMPARE(formValue(body, "quantite_envoyee"), QStringLiteral("2"));
    const QString today = QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy"));
    // Both dates are today's, written day/month/year.
    QCOMPARE(formValue(body, "send_date"), today);
    QCOMPARE(formValue(body, "departure_date"), today);
    QTRY_VERIFY(bar(env.window()));
    QCOMPARE(bar(env.window())->message(), QStringLiteral("Colis envoyé"));
    // Green for a success; the refused dispatch in the next test shows its message in red.
    QCOMPARE(bar(env.window())->params().textColor, QColor(0x2E, 0x7D, 0x32));
    // The trips are reloaded too, without waiting for them.
    QTRY_VERIFY(std::any_of(env.server().requests().begin(), env.server().requests().end(),
                            [](const ScriptedServer::Request &r) { return r.path.startsWith("/api/trips/"); }));
}

void TestEnvois::dispatchValidationFailureAndKeptChoices() {
    Counter c;
    *c.backend.sendReply = {422, "application/json", R"({"message":"Quantité supérieure au reste"})"};
    QVERIFY(c.open());
    Env &env = c.env;
    ListeEnvoisScreen *s = c.s;
    s->_openBottomSheet(s->model()->record(0), busProvider().value());
    QTRY_VERIFY(s->dispatchSheet());
    s->countField()->setText(QString());
    click(s->sendButton());
    // All three messages appear from one press, so the check does not stop at the first field in
    // error.
    QCOMPARE(s->countField()->errorText(), QStringLiteral("Indiquez le nombre"));
    QCOMPARE(s->busField()->errorText(), QStringLiteral("Sélectionnez un bus"));
    QCOMPARE(s->hourField()->errorText(), QStringLiteral("Sélectionnez l'horaire"));
    // The bus without a registration is listed as "Inconnu".
    s->busField()->combo()->setCurrentIndex(2);
    QCOMPARE(s->busField()->combo()->currentText(), QStringLiteral("Inconnu"));
    QVERIFY(requestsTo(env.server(), "POST", "/api/colis/send").isEmpty());

    // Route through the picker, count as "2.5": sent as 0, refused, the sheet stays.
    QTest::keyClick(s->hourField(), Qt::Key_Return);
    RoutesScreen *routes = nullptr;
    QTRY_VERIFY((routes = qobject_cast<RoutesScreen *>(env.stack().top())));
    RouteVoyage route;
    route.id = 11;
    route.name = QStringLiteral("Abidjan - Bouaké");
    Schedule sched;
    sched.id = 21;
    sched.departureTime = QStringLiteral("06:00");
    routes->chooseSchedule(route, sched);
    QTRY_VERIFY(!s->hourField()->value().isEmpty());
    // The form accepts this because the field is not empty. It is not a whole number and goes out
    // as 0, which leaves the refusal to the server.
    s->countField()->setText(QStringLiteral("2.5"));
    QTest::keyClick(s->countField()->edit(), Qt::Key_Return); // Enter sends
    QTRY_VERIFY(bar(env.window()));
    QCOMPARE(bar(env.window())->message(), QStringLiteral("Quantité supérieure au reste"));
    QCOMPARE(bar(env.window())->params().textColor, palette::red);
    QCOMPARE(formValue(requestsTo(env.server(), "POST", "/api/colis/send").first().body, "quantite_envoyee"),
             QStringLiteral("0"));
    QVERIFY(s->dispatchSheet());
    QVERIFY(!s->isSending());
    // A refusal leaves the typed text alone, so the clerk can correct it.
    QCOMPARE(s->countField()->text(), QStringLiteral("2.5"));

    // Closed and opened again: bus and hour kept, the counts set afresh.
    BottomSheet::closeAll(&env.window());
    QTRY_VERIFY(!s->dispatchSheet());
    // Another parcel this time, with one piece: the bus and hour come from the last use of the
    // sheet, while the count comes from the parcel.
    s->_openBottomSheet(s->model()->record(1), busProvider().value());
    QTRY_VERIFY(s->dispatchSheet());
    QCOMPARE(s->busField()->combo()->currentText(), QStringLiteral("Inconnu"));
    QCOMPARE(s->hourField()->value(), QStringLiteral("Abidjan - Bouaké – 06:00"));
    QCOMPARE(s->countField()->text(), QStringLiteral("1"));
    // A bus without an id cannot be sent.
    Bus noId;
    // Having a registration, it can be listed and chosen; the missing id is noticed only on
    // sending. The hour is still kept and the count is filled in, so the bus is the only thing
    // wrong.
    noId.registrationNo = QStringLiteral("ZZ-0000");
    BottomSheet::closeAll(&env.window());
    QTRY_VERIFY(!s->dispatchSheet());
    s->_openBottomSheet(s->model()->record(1), AsyncValue<QList<Bus>>::data({noId}));
    QTRY_VERIFY(s->dispatchSheet());
    s->busField()->combo()->setCurrentIndex(0);
    click(s->sendButton());
    QCOMPARE(s->busField()->errorText(), QStringLiteral("Bus invalide"));
    // The one request counted is the refused dispatch from before: this press was stopped in the
    // form.
    QCOMPARE(requestsTo(env.server(), "POST", "/api/colis/send").size(), 1);
    BottomSheet::closeAll(&env.window());
    QTRY_VERIFY(!s->dispatchSheet());
    // The bus list failed: its error stands in for the drop-down and nothing can be sent.
    s->_openBottomSheet(s->model()->record(1), AsyncValue<QList<Bus>>::error(QStringLiteral("hors ligne"), ApiResponse::Failure::Transport));
    QTRY_VERIFY(s->dispatchSheet());
    QCOMPARE(s->dispatchSheet()->findChild<QLabel *>(QStringLiteral("busError"))->text(), QStringLiteral("Erreur : hors ligne"));
    click(s->sendButton());
    QCOMPARE(requestsTo(env.server(), "POST", "/api/colis/send").size(), 1);
    BottomSheet::closeAll(&env.window());
}

void TestEnvois::ficheLiaisonScreen() {
    Counter c;
    QVERIFY(c.open());
    Env &env = c.env;
    ListeEnvoisScreen *list = c.s;
    click(list->ficheButton());
    FiltreFicheLiaisonScreen *f = nullptr;
    // The screen is caught as soon as it is on top of the stack, which may be after the click
    // returns.
    QTRY_VERIFY((f = qobject_cast<FiltreFicheLiaisonScreen *>(env.stack().top())));
    // The first trip of today is chosen by itself; the 2020 trip written in words is not offered.
    QTRY_VERIFY(f->showsPreview());
    QCOMPARE(f->tripField()->combo()->count(), 2);
    QCOMPARE(f->tripField()->combo()->currentText(), QStringLiteral("Abidjan - Bouaké / 06:00 / AB-5002-CI"));
    QCOMPARE(f->destinationField()->combo()->count(), 2); // Korhogo, then Bouaké
    QCOMPARE(f->destinationField()->combo()->itemText(0), QStringLiteral("Korhogo Nord"));
    // The preview can be shown before its document is ready, so the bytes are awaited before the
    // text is read.
    QTRY_VERIFY(!f->preview()->bytes().isEmpty());
    QString text = pdfText(f->preview()->bytes());
    // On a failure the extracted text is printed, which tells a missing parcel from text that
    // could not be read.
    QVERIFY2(text.contains(QStringLiteral("OVR-A1002")) && text.contains(QStringLiteral("ovr-b2001")), qPrintable(text));
    QVERIFY(!text.contains(QStringLiteral("OVR-B2002"))); // another trip
    // The sheet can be printed before any name is entered; this text then stands in the driver's
    // place.
    QVERIFY(text.contains(QStringLiteral("Nom du chauffeur ici")));

    // With Bouaké chosen, the parcel for Korhogo must leave the document, while the trip stays the
    // same.
    f->chooseDestination(1);
    QCOMPARE(*f->selectedDestination()->name, QStringLiteral("Bouaké Centre"));
    text = pdfText(f->preview()->bytes());
    QVERIFY(text.contains(QStringLiteral("ovr-b2001")) && !text.contains(QStringLiteral("OVR-A1002")));
    f->chooseTrip(1);
    // Destinations belong to a trip, so changing the trip drops the one chosen and the sheet
    // covers all its parcels again.
    QVERIFY(!f->selectedDestination());
    QCOMPARE(f->selectedTrip()->id, 32);

    // The names: all three required, kept for the screen's life.
    f->openNamesSheet();
    QWidget *sheet = nullptr;
    QTRY_VERIFY((sheet = f->namesSheet()));
    sheet->findChild<FormField *>(QStringLiteral("driverInput"))->setText(QStringLiteral("Konan"));
    // A single blank is enough for this field: the sheet closes further down with the blank still
    // in it. Only the empty convoyeur field holds back the saving.
    sheet->findChild<FormField *>(QStringLiteral("receptionistInput"))->setText(QStringLiteral(" "));
    click(sheet->findChild<QPushButton *>(QStringLiteral("namesSave")));
    QCOMPARE(sheet->findChild<FormField *>(QStringLiteral("convoyorInput"))->errorText(),
             QStringLiteral("Saisissez le nom du convoyeur"));
    QVERIFY(f->namesSheet());
    // The sheet makes room for the message lines: no field is squeezed.
    for (const char *name : {"driverInput", "convoyorInput", "receptionistInput"}) {
        auto *box = sheet->findChild<FormField *>(QLatin1String(name))->findChild<QWidget *>(QStringLiteral("fieldBox"));
        // Tried again until the layout has settled. A box lower than its size hint would mean that
        // the error line took its room from the field.
        QTRY_COMPARE(box->height(), box->sizeHint().height());
    }
    sheet->findChild<FormField *>(QStringLiteral("convoyorInput"))->setText(QStringLiteral("Traoré"));
    // Enter in a field saves, like the button.
    QTest::keyClick(sheet->findChild<FormField *>(QStringLiteral("convoyorInput"))->edit(), Qt::Key_Return);
    QTRY_VERIFY(!f->namesSheet());
    text = pdfText(f->preview()->bytes());
    QVERIFY2(text.contains(QStringLiteral("Konan")) && text.contains(QStringLiteral("Traoré")), qPrintable(text));
    // This parcel was absent from the first trip's sheet, so the document follows the trip chosen
    // since as well as the new names.
    QVERIFY(text.contains(QStringLiteral("OVR-B2002")));

    // Another day: no trip, no preview.
    modal::queueAnswer(QDate(2021, 6, 1));
    f->pickDate();
    QTRY_COMPARE(f->selectedDate(), QDate(2021, 6, 1));
    // With no trip on that day, the old choice must go too, or the preview would still show a trip
    // of another date.
    QVERIFY(!f->selectedTrip());
    QVERIFY(!f->showsPreview());
    QCOMPARE(f->tripField()->combo()->count(), 0);
}

// Provides main() with the application object the widgets need. The moc include after it is
// required because the Q_OBJECT class is declared in this .cpp and not in a header.
QTEST_MAIN(TestEnvois)
#include "test_envois.moc"
