// The statistics screen: sections by rights, the day chip, loading and error cards, and
// the figures drawn from the lists the backend returns.
#include "ui_support.h"

#include "models/api_response.h"

#include "platform/widgets/modal_hooks.h"
#include "platform/widgets/screen_stack.h"
#include "providers/user_provider.h"
#include "screens/stats.h"

#include <QLabel>
#include <QLocale>
#include <QTest>

using namespace uitest;

namespace {

// Qt::ISODate on a QDate gives the date alone, so the time is appended: 5 March 2024 becomes
// 2024-03-05T09:15:00.000000Z.
QString iso(QDate d, const char *time = "T09:15:00.000000Z") { return d.toString(Qt::ISODate) + QLatin1String(time); }
// Trips carry their departure date in this form, 05/03/2024 for 5 March 2024, unlike the ISO dates
// of the parcels.
QString ddmm(QDate d) { return d.toString(QStringLiteral("dd/MM/yyyy")); }

// Today's counted parcels are 1, 2 and 3: 3 + 2 + 5 = 10 pieces for 1500 + 2500.5 + 1000 = 5000.5.
// Parcel 4 belongs to yesterday, and parcel 5 has no destination agency, so it is left out
// although it is dated today. One price is a string with decimals, so both JSON forms get parsed.
QByteArray colisJson(QDate today) {
    const QString t = iso(today), y = iso(today.addDays(-1));
    return QStringLiteral(R"({"colis":[
      {"id":1,"nombre":3,"tarif":1500,"statut":"record","created_at":"%1","agence_destination":{"id":5,"name":"Bouaké Centre"}},
      {"id":2,"nombre":2,"tarif":"2500.5","statut":"sent","created_at":"%1","agence_destination":{"id":6,"name":"San-Pédro Port"}},
      {"id":3,"nombre":5,"tarif":1000,"statut":"partially_sent","created_at":"%1","agence_destination":{"id":5,"name":"Bouaké Centre"}},
      {"id":4,"nombre":9,"tarif":9000,"statut":"sent","created_at":"%2","agence_destination":{"id":5,"name":"Bouaké Centre"}},
      {"id":5,"nombre":4,"tarif":700,"statut":"record","created_at":"%1"}]})")
        .arg(t, y)
        .toUtf8();
}

// Parcels coming to the agency: arrived today (one short of a piece), handed over today
// after arriving yesterday short of two, still on the way.
QByteArray arrivalsJson(QDate today) {
    // Arrivals and gaps count on the day of arrive_le, handovers on the day of remis_le. Parcel 13
    // therefore adds one handover today, but its arrival and its two missing pieces belong to
    // yesterday. Parcel 14 has no arrival date and counts nowhere.
    const QString t = today.toString(Qt::ISODate), y = today.addDays(-1).toString(Qt::ISODate);
    return QStringLiteral(R"({"colis":[
      {"id":11,"nombre":3,"envoye":3,"recu":2,"ecart":1,"statut":"arrived","arrive_le":"%1 09:00:00"},
      {"id":12,"nombre":1,"envoye":1,"recu":1,"ecart":0,"statut":"arrived","arrive_le":"%1 10:30:00"},
      {"id":13,"nombre":4,"envoye":4,"recu":2,"ecart":2,"statut":"delivered","arrive_le":"%2 16:00:00","remis_le":"%1 08:10:00"},
      {"id":14,"nombre":2,"envoye":2,"statut":"in_transit"}]})")
        .arg(t, y)
        .toUtf8();
}

// Tickets 1 and 2 are sold, whatever the case of "paid": 5000 + 3000 = 8000. Ticket 3 counts as
// postponed, ticket 4 in no figure, and ticket 5 is paid but leaves on another day.
QByteArray ticketsJson(QDate today) {
    const QString d = ddmm(today);
    return QStringLiteral(R"({"tickets":[
      {"id":1,"price":"5000","statut":"PAID","trip":{"id":1,"departure_date":"%1","route":{"id":1,"name":"Abidjan - Bouaké"}},"to_stop":{"id":2,"ville":{"id":2,"name":"Bouaké"}}},
      {"id":2,"price":"3000","statut":"paid","trip":{"id":1,"departure_date":"%1","route":{"id":1,"name":"Abidjan - Korhogo"}}},
      {"id":3,"price":"4000","statut":"reported","trip":{"id":1,"departure_date":"%1"}},
      {"id":4,"price":"4000","statut":"canceled","trip":{"id":1,"departure_date":"%1"}},
      {"id":5,"price":"4000","statut":"paid","trip":{"id":1,"departure_date":"01/01/2020"}}]})")
        .arg(d)
        .toUtf8();
}

// The scripted replies for one test. A test sets only what it needs and open() completes the rest,
// always replacing user with the signed-in one.
struct Backend {
    QByteArray user;
    QByteArray colis;
    QByteArray tickets = R"({"tickets":[]})";
    // Left empty, this gets the sample list from open(). A test that wants a failing reply must
    // therefore give some body, such as "{}".
    QByteArray arrivals;
    int arrivalsStatus = 200;
    QByteArray agences = R"({"agences":[]})";
    int agencesStatus = 200;
};

void serve(Env &env, const Backend &b) {
    // The reply set is captured by value, because the handler goes on answering after serve() has
    // returned.
    env.server().setHandler([b](const ScriptedServer::Request &r) {
        ScriptedServer::Reply rep;
        // Matched by prefix, since real paths go on with an id, as in /api/tickets/11. None of
        // these prefixes begins another, so their order is free.
        if (r.path.startsWith("/api/user")) rep.body = b.user;
        else if (r.path.startsWith("/api/colis/agence")) rep.body = b.colis;
        else if (r.path.startsWith("/api/colis/arrivages")) {
            rep.status = b.arrivalsStatus;
            rep.body = b.arrivals;
        }
        else if (r.path.startsWith("/api/tickets")) rep.body = b.tickets;
        else if (r.path.startsWith("/api/agences")) {
            rep.status = b.agencesStatus;
            rep.body = b.agences;
        } else rep.status = 404;
        return rep;
    });
}

// Completes the backend, signs the user in and sets the handler before the screen is created, so
// that its first requests already find their answers. It doesn't wait for them: callers use
// settled() or a QTRY macro. The backend is taken by value, so the caller's copy stays as it was.
StatistiqueScreen *open(Env &env, const TestUser &u, Backend b) {
    b.user = userJson(u);
    if (b.colis.isEmpty()) b.colis = colisJson(QDate::currentDate());
    if (b.arrivals.isEmpty()) b.arrivals = arrivalsJson(QDate::currentDate());
    env.signIn(u);
    serve(env, b);
    auto *s = new StatistiqueScreen;
    env.stack().push(s);
    return s;
}

// isVisibleTo(w) ignores whether the window itself is shown and leaves out labels hidden inside
// the screen. The texts come in the order of the object tree, which the expected lists follow.
QStringList visibleTexts(QWidget *w, const QString &name) {
    QStringList out;
    for (auto *l : w->findChildren<QLabel *>(name))
        if (l->isVisibleTo(w)) out << l->text();
    return out;
}

// "label=value" for every metric card shown.
QStringList metrics(QWidget *w) {
    // The name comes from the card's "label" property and the figure from its child label, giving
    // entries such as "Total colis=10".
    QStringList out;
    for (auto *card : w->findChildren<QWidget *>(QStringLiteral("metricCard")))
        if (card->isVisibleTo(w))
            out << card->property("label").toString() + "=" +
                       card->findChild<QLabel *>(QStringLiteral("metricValue"))->text();
    return out;
}

// Turns "5 001" into the text the screen shows. The separator is read from QLocale because French
// grouping uses a special space that a plain one would not match. The suffix is five characters
// long, which is what chopped(5) removes for the amounts in the destination table.
QString fcfa(const char *digits) {
    // The locale's own group separator between the groups of three.
    return QString::fromLatin1(digits).replace(QLatin1Char(' '), QLocale(QLocale::French, QLocale::France).groupSeparator()) +
           QStringLiteral(" FCFA");
}

// The header condition keeps this from being true before any section is built. A user without
// sections never satisfies it, so sectionsFollowRights() skips the call for the administrator.
bool settled(StatistiqueScreen *s) {
    return s->findChildren<QWidget *>(QStringLiteral("loadingCard")).isEmpty() &&
           !s->findChildren<QWidget *>(QStringLiteral("sectionHeader")).isEmpty();
}

} // namespace

// Each test opens the screen through open() with its own Env and reads it back by object name, so
// renaming a label or card in the screen breaks the lookups here.
class TestStats : public QObject {
    Q_OBJECT
private slots:
    void sectionsFollowRights_data();
    void sectionsFollowRights();
    void parcelFigures();
    void ticketFigures();
    void otherDayAndEmptyDay();
    void agencyErrorInParcelSection();
    void bigTurnoverIsGrouped();
    void arrivalsFailAlone();
};

// The service decides the sections, and parcels bring the arrivals section with them. The role
// decides whether the day can be changed. The administrator row has every service but no section,
// yet may change the day.
void TestStats::sectionsFollowRights_data() {
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("service");
    QTest::addColumn<QStringList>("sections");
    QTest::addColumn<bool>("canChangeDay");
    const QString arrivals = QStringLiteral("Arrivages à l'agence");
    QTest::newRow("agent colis") << "agent" << "colis" << QStringList{"Colis", arrivals} << false;
    QTest::newRow("agent voyage") << "agent" << "voyage" << QStringList{"Tickets voyageurs"} << false;
    QTest::newRow("manager tous") << "manager" << "tous" << QStringList{"Colis", arrivals, "Tickets voyageurs"} << true;
    QTest::newRow("manager voyage") << "manager" << "voyage" << QStringList{"Tickets voyageurs"} << true;
    QTest::newRow("admin") << "admin" << "tous" << QStringList{} << true;
}

void TestStats::sectionsFollowRights() {
    QFETCH(QString, role);
    QFETCH(QString, service);
    QFETCH(QStringList, sections);
    QFETCH(bool, canChangeDay);
    Env env;
    TestUser u;
    u.role = role;
    u.service = service;
    auto *s = open(env, u, {});
    QTRY_COMPARE(visibleTexts(s, QStringLiteral("sectionTitle")), sections);
    // The separator stands between parcels and tickets only; parcels with their arrivals don't get
    // one.
    QCOMPARE(s->findChildren<QWidget *>(QStringLiteral("sectionSeparator")).size(),
             sections.contains("Colis") && sections.contains("Tickets voyageurs") ? 1 : 0);
    QCOMPARE(visibleTexts(s, QStringLiteral("dayText")),
             QStringList{QLocale(QLocale::French, QLocale::France).toString(QDate::currentDate(), QStringLiteral("dddd dd MMMM yyyy"))});
    QCOMPARE(s->findChild<QLabel *>(QStringLiteral("dayChevron"))->isVisibleTo(s), canChangeDay);
    // Only the lists of the sections shown are asked for.
    QTRY_VERIFY(sections.isEmpty() || settled(s));
    QCOMPARE(!requestsTo(env.server(), "GET", "/api/colis/agence").isEmpty(), sections.contains("Colis"));
    QCOMPARE(!requestsTo(env.server(), "GET", "/api/colis/arrivages").isEmpty(), sections.contains("Colis"));
    QCOMPARE(!requestsTo(env.server(), "GET", "/api/tickets/11").isEmpty(), sections.contains("Tickets voyageurs"));

    // The answer is queued first, since the key press on the chip is what asks for a date. For an
    // agent the date must stay as it was.
    modal::queueAnswer(QDate(2024, 3, 5));
    s->dayChip()->setFocus();
    QTest::keyClick(s->dayChip(), Qt::Key_Return);
    QTRY_COMPARE(s->selectedDate() == QDate(2024, 3, 5), canChangeDay);
    // Drops the answer an agent's key press left unused, so that it can't reach the next row.
    modal::clearAnswers();

    // A desktop window puts the parcel and ticket sections side by side.
    const bool both = sections.contains("Colis") && sections.contains("Tickets voyageurs");
    env.window().resize(1280, 800);
    const auto title = [s](const QString &text) -> QLabel * {
        // Looked up at each use instead of being kept, because a change of layout may rebuild the
        // labels.
        for (auto *l : s->findChildren<QLabel *>(QStringLiteral("sectionTitle")))
            if (l->text() == text && l->isVisibleTo(s)) return l;
        return nullptr;
    };
    // Positions are taken relative to the screen, so titles in different containers can be
    // compared.
    const auto at = [s](QWidget *w) { return w->mapTo(s, QPoint()); };
    if (both) {
        // The missing separator is the sign that the wide layout is in place; only then are
        // positions compared.
        QTRY_VERIFY(s->findChildren<QWidget *>(QStringLiteral("sectionSeparator")).isEmpty());
        QTRY_VERIFY(title("Colis") && title("Tickets voyageurs"));
        QCOMPARE(at(title("Tickets voyageurs")).y(), at(title("Colis")).y());
        QVERIFY(at(title("Tickets voyageurs")).x() > at(title("Colis")).x() + 300);
    }
    QCOMPARE(visibleTexts(s, QStringLiteral("sectionTitle")), sections);
    // Back to the narrow width: the separator returns and tickets lie below parcels again.
    env.window().resize(460, 820);
    QTRY_COMPARE(s->findChildren<QWidget *>(QStringLiteral("sectionSeparator")).size(), both ? 1 : 0);
    if (both) QTRY_VERIFY(at(title("Tickets voyageurs")).y() > at(title("Colis")).y());
}

void TestStats::parcelFigures() {
    Env env;
    auto *s = open(env, TestUser{}, {}); // agent colis
    QTRY_VERIFY(settled(s));
    // A "record" parcel waits at the counter; yesterday's parcel and the one without a
    // destination count nowhere.
    QCOMPARE(metrics(s), (QStringList{"Total colis=10", "En attente=3", "Envoyés=2", "Partiels=5", "Arrivés=2",
                                      "Remis=1", "Écarts=1", "Pièces manquantes=1"}));
    QCOMPARE(visibleTexts(s, QStringLiteral("caValue")), QStringList{fcfa("5 001")}); // 5000.5 rounded
    // Bouaké Centre gathers parcels 1 and 3, 3 + 5 = 8 pieces for 2500; San-Pédro Port has parcel
    // 2, two pieces for 2500.5, shown as 2 501.
    QCOMPARE(visibleTexts(s, QStringLiteral("destinationCount")), (QStringList{"8", "2"}));
    QCOMPARE(visibleTexts(s, QStringLiteral("destinationAmount")), (QStringList{fcfa("2 500").chopped(5), fcfa("2 501").chopped(5)}));
    QStringList labels;
    // The tooltip is read because it carries the agency's full name, whatever the label itself
    // displays.
    for (auto *l : s->findChildren<QLabel *>(QStringLiteral("destinationLabel"))) labels << l->toolTip();
    QCOMPARE(labels, (QStringList{"Bouaké Centre", "San-Pédro Port"}));
}

void TestStats::ticketFigures() {
    Env env;
    TestUser u;
    u.service = QStringLiteral("voyage");
    Backend b;
    b.tickets = ticketsJson(QDate::currentDate());
    auto *s = open(env, u, b);
    QTRY_VERIFY(settled(s));
    QCOMPARE(metrics(s), (QStringList{"Tickets vendus=2", "Reportés=1"}));
    QCOMPARE(visibleTexts(s, QStringLiteral("caValue")), QStringList{fcfa("8 000")});
    QStringList labels;
    for (auto *l : s->findChildren<QLabel *>(QStringLiteral("destinationLabel"))) labels << l->toolTip();
    // The arrival stop's city, else the route's name.
    QCOMPARE(labels, (QStringList{"Bouaké", "Abidjan - Korhogo"}));
}

void TestStats::otherDayAndEmptyDay() {
    Env env;
    TestUser u;
    u.role = QStringLiteral("manager");
    u.service = QStringLiteral("colis");
    auto *s = open(env, u, {});
    QTRY_VERIFY(settled(s));
    QCOMPARE(metrics(s).first(), QStringLiteral("Total colis=10"));
    // Yesterday holds parcel 4 alone, 9 pieces sent, and the arrival of parcel 13 with its two
    // missing pieces. Its handover was today, so "Remis" is 0.
    s->setSelectedDate(QDate::currentDate().addDays(-1));
    QTRY_COMPARE(metrics(s), (QStringList{"Total colis=9", "En attente=0", "Envoyés=9", "Partiels=0", "Arrivés=1",
                                          "Remis=0", "Écarts=1", "Pièces manquantes=2"}));
    s->setSelectedDate(QDate::currentDate().addDays(-30)); // nothing that day
    QTRY_COMPARE(metrics(s), (QStringList{"Total colis=0", "En attente=0", "Envoyés=0", "Partiels=0", "Arrivés=0",
                                          "Remis=0", "Écarts=0", "Pièces manquantes=0"}));
    QCOMPARE(visibleTexts(s, QStringLiteral("caValue")), QStringList{QStringLiteral("0 FCFA")});
    // A day without parcels has no destination table at all, not an empty one.
    QVERIFY(s->findChildren<QWidget *>(QStringLiteral("destinationTable")).isEmpty());
}

void TestStats::agencyErrorInParcelSection() {
    Env env;
    TestUser u;
    u.role = QStringLiteral("manager");
    u.service = QStringLiteral("tous");
    Backend b;
    // A failed agency list takes the place of the parcel figures: the four parcel cards are
    // missing from the metrics below, while arrivals and tickets keep theirs.
    b.agencesStatus = 500;
    b.agences = "{}";
    b.tickets = ticketsJson(QDate::currentDate());
    auto *s = open(env, u, b);
    QTRY_COMPARE(visibleTexts(s, QStringLiteral("errorMessage")),
                 QStringList{QStringLiteral("Erreur agences : ") + messages::genericFailure});
    // The other sections are unaffected.
    QTRY_COMPARE(metrics(s), (QStringList{"Arrivés=2", "Remis=1", "Écarts=1", "Pièces manquantes=1",
                                          "Tickets vendus=2", "Reportés=1"}));
}

void TestStats::bigTurnoverIsGrouped() {
    Env env;
    Backend b;
    b.colis = QStringLiteral(R"({"colis":[{"id":1,"nombre":1,"tarif":"1234567.6","statut":"sent","created_at":"%1",
        "agence_destination":{"id":5,"name":"Bouaké Centre"}}]})")
                  .arg(iso(QDate::currentDate()))
                  .toUtf8();
    auto *s = open(env, TestUser{}, b);
    QTRY_VERIFY(settled(s));
    // 1234567.6 is rounded to 1234568 and then grouped in threes.
    QCOMPARE(visibleTexts(s, QStringLiteral("caValue")), QStringList{fcfa("1 234 568")});
}

// A failed arrivals list shows in its own section; the parcel figures stay, and the
// discrepancies are orange only when there are some.
void TestStats::arrivalsFailAlone() {
    {
        Env env;
        Backend b;
        b.arrivalsStatus = 500;
        // Not left empty, or open() would put the sample arrivals in its place.
        b.arrivals = "{}";
        auto *s = open(env, TestUser{}, b);
        QTRY_COMPARE(visibleTexts(s, QStringLiteral("errorMessage")),
                     QStringList{QStringLiteral("Erreur arrivages : ") + messages::genericFailure});
        // Only the four parcel cards remain; the four arrivals cards give way to the error.
        QCOMPARE(metrics(s), (QStringList{"Total colis=10", "En attente=3", "Envoyés=2", "Partiels=5"}));
    }
    Env env2;
    auto *t = open(env2, TestUser{}, {});
    // Eight cards are four for parcels and four for arrivals, so the "Écarts" card is there before
    // its colour is read.
    QTRY_VERIFY(settled(t) && metrics(t).size() == 8);
    // Returns an empty string when no card has that label. The "not orange" check further down
    // would pass on that too, so it first waits for "Écarts=0" to appear.
    const auto colourOf = [](QWidget *w, const QString &label) {
        for (auto *card : w->findChildren<QWidget *>(QStringLiteral("metricCard")))
            if (card->property("label").toString() == label)
                return card->findChild<QLabel *>(QStringLiteral("metricValue"))->styleSheet();
        return QString();
    };
    QVERIFY(colourOf(t, QStringLiteral("Écarts")).contains(QStringLiteral("#e87722")));
    t->setSelectedDate(QDate::currentDate().addDays(-30));
    QTRY_VERIFY(metrics(t).contains(QStringLiteral("Écarts=0")));
    QVERIFY(!colourOf(t, QStringLiteral("Écarts")).contains(QStringLiteral("#e87722")));
}

QTEST_MAIN(TestStats)
#include "test_stats.moc"
