// The day's figures of the statistics screen: which parcels and tickets count, how they
// are grouped and added, the day indexes against the one-pass reading, and who sees what.
#include "figures/stats_figures.h"

#include <QRandomGenerator>
#include <QtTest>

using stats::ColisStats;
using stats::TicketStats;

// Feeds hand-made parcels and tickets to the day's figures and compares complete results. Each
// list goes through two paths, a single pass over the list and an index asked for a day, and both
// must give the same figures. Two tables state the expected figures by hand; a long random list
// then compares the paths with each other over a whole month. These declarations let lists,
// results and rights travel as table columns.
Q_DECLARE_METATYPE(QList<Colis>)
Q_DECLARE_METATYPE(QList<TicketVoyage>)
Q_DECLARE_METATYPE(ColisStats)
Q_DECLARE_METATYPE(TicketStats)
Q_DECLARE_METATYPE(RightsMap)

namespace stats {
// Readable failures.
char *toString(const ColisStats &s) {
    QString t = QStringLiteral("attente %1, envoyés %2, partiels %3;")
                    .arg(s.enAttente)
                    .arg(s.envoyes)
                    .arg(s.partiels);
    // Seventeen significant digits tell any two doubles apart, so amounts that differ only in
    // their last bit also print differently.
    for (const auto &[label, d] : s.statsParDestination)
        t += QStringLiteral(" %1: %2 colis %3;")
                 .arg(label)
                 .arg(d.nombreColis)
                 .arg(d.chiffreAffaire, 0, 'g', 17);
    // QtTest releases the returned text with delete[], which fits the new[] inside qstrdup; a
    // pointer into the local string would dangle.
    return qstrdup(t.toUtf8().constData());
}
char *toString(const TicketStats &s) {
    QString t = QStringLiteral("payés %1, reportés %2, CA %3;")
                    .arg(s.totalPaid)
                    .arg(s.totalReported)
                    .arg(s.totalCA, 0, 'g', 17);
    for (const auto &[label, d] : s.statsParDestination)
        t += QStringLiteral(" %1: %2 voyageurs %3;")
                 .arg(label)
                 .arg(d.voyageurs)
                 .arg(d.ca, 0, 'g', 17);
    return qstrdup(t.toUtf8().constData());
}
} // namespace stats

namespace {

// kOnDay is a moment of this day, so the two must change together.
const QDate kDay(2026, 12, 15);
const char *const kOnDay = "2026-12-15T08:30:00.000000Z";

// A parcel; a null agency name makes an agency without a name.
Colis parcel(const char *created, const char *agency, std::optional<qint64> nombre,
             const char *tarif, const char *statut) {
    Colis c;
    if (created) c.createdAt = QString::fromUtf8(created);
    Agence a;
    if (agency) a.name = QString::fromUtf8(agency);
    // The agency is set even when it has no name. Such a parcel counts under "Inconnue", while one
    // passed through withoutAgency() is not counted.
    c.agenceDestination = Shared<Agence>(std::move(a));
    c.nombre = nombre;
    c.tarif = QString::fromUtf8(tarif);
    if (statut) c.statut = QString::fromUtf8(statut);
    return c;
}

// Takes the parcel by value, so the agency is removed only from the copy it returns.
Colis withoutAgency(Colis c) {
    c.agenceDestination.reset();
    return c;
}

// A ticket on a trip leaving on `departure`; null texts are absent members.
TicketVoyage ticket(const char *departure, const char *statut, const char *price,
                    const char *toCity, const char *route) {
    TicketVoyage t;
    // A trip exists even without a date or a route; tests that need a ticket without one reset it
    // afterwards.
    Trip &trip = t.trip.emplace();
    if (departure) trip.departureDate = QString::fromUtf8(departure);
    if (route) trip.route.emplace().name = QString::fromUtf8(route);
    if (statut) t.statut = QString::fromUtf8(statut);
    t.price = QString::fromUtf8(price);
    // Creates the stop, its town and the name together. A stop whose town has no name has to be
    // built by hand.
    if (toCity) t.toStop.emplace().ville.emplace().name = QString::fromUtf8(toCity);
    return t;
}

// Each entry is a destination with its pieces and its fees. The three counts that follow are also
// pieces, not parcels: one parcel of 3 recorded pieces gives {3, 1500.0} and 3 waiting.
ColisStats colisStats(QList<QPair<QString, stats::ColisDestination>> entries, qint64 enAttente = 0,
                      qint64 envoyes = 0, qint64 partiels = 0) {
    return ColisStats{std::move(entries), enAttente, envoyes, partiels};
}

// Entries hold travellers and turnover. The day's turnover is given separately and not derived
// from them, so a row must state both.
TicketStats ticketStats(QList<QPair<QString, stats::TicketDestination>> entries, qint64 paid = 0,
                        qint64 reported = 0, double ca = 0) {
    return TicketStats{std::move(entries), paid, reported, ca};
}

// A null role or service stays unset in the user, and the rights come from RightsMap::forUser()
// itself, so the rows also depend on its rules.
RightsMap rightsOf(const char *role, const char *service) {
    User u;
    if (role) u.role = QString::fromUtf8(role);
    if (service) u.service = QString::fromUtf8(service);
    return RightsMap::forUser(u);
}

} // namespace

class TestStats : public QObject {
    Q_OBJECT

private slots:
    void rights_data() {
        QTest::addColumn<RightsMap>("rights");
        QTest::addColumn<bool>("colis");
        QTest::addColumn<bool>("tickets");
        QTest::addColumn<bool>("changeDay");
        // Without a service neither kind of figure is shown, even to an administrator, but the day
        // can still be changed.
        QTest::newRow("administrator") << rightsOf("admin", nullptr) << false << false << true;
        QTest::newRow("manager of all") << rightsOf("manager", "tous") << true << true << true;
        QTest::newRow("manager of parcels")
            << rightsOf("manager", "colis") << true << false << true;
        QTest::newRow("manager of trips") << rightsOf("manager", "voyage") << false << true << true;
        QTest::newRow("parcel agent") << rightsOf("agent", "colis") << true << false << false;
        QTest::newRow("ticket agent") << rightsOf("agent", "voyage") << false << true << false;
        // An agent is held to the current choice of day only when a service is set; without one
        // the result equals that of nobody signed in.
        QTest::newRow("agent without service")
            << rightsOf("agent", nullptr) << false << false << true;
        QTest::newRow("nobody signed in") << RightsMap() << false << false << true;
    }
    void rights() {
        QFETCH(RightsMap, rights);
        QFETCH(bool, colis);
        QFETCH(bool, tickets);
        QFETCH(bool, changeDay);
        QCOMPARE(stats::canSeeColis(rights), colis);
        QCOMPARE(stats::canSeeTickets(rights), tickets);
        QCOMPARE(stats::canChangerDate(rights), changeDay);
    }

    void colisFigures_data() {
        QTest::addColumn<QList<Colis>>("list");
        QTest::addColumn<ColisStats>("expected");
        QTest::newRow("recorded parcel is waiting")
            << QList{parcel(kOnDay, "A", 3, "1500", "record")}
            << colisStats({{"A", {3, 1500.0}}}, 3);
        QTest::newRow("pending is waiting too")
            << QList{parcel(kOnDay, "A", 4, "2500.0", "pending")}
            << colisStats({{"A", {4, 2500.0}}}, 4);
        // Pieces and fees of both statuses join in one entry, 2 + 5 = 7 and 1000 + 2500.5 =
        // 3500.5, while the counters keep 2 and 5 apart.
        QTest::newRow("sent and partially sent")
            << QList{parcel(kOnDay, "A", 2, "1000", "sent"),
                     parcel(kOnDay, "A", 5, "2500.5", "partially_sent")}
            << colisStats({{"A", {7, 3500.5}}}, 0, 2, 5);
        // Pieces of 1, 2, 4 and 8 make the sum show which parcels were counted. All four reach the
        // destination, 15 in total, but none of these statuses raises a counter.
        QTest::newRow("statuses compared exactly")
            << QList{parcel(kOnDay, "A", 1, "100", "Sent"), parcel(kOnDay, "A", 2, "100", "RECORD"),
                     parcel(kOnDay, "A", 4, "100", "delivered"),
                     parcel(kOnDay, "A", 8, "100", nullptr)}
            << colisStats({{"A", {15, 400.0}}});
        // Only the third parcel counts, its 4 pieces: a date without a time is readable, and the
        // seconds around midnight belong to the neighbouring days.
        QTest::newRow("other days") << QList{parcel("2026-12-14T23:59:59Z", "A", 1, "100", "sent"),
                                             parcel("2026-12-16T00:00:00Z", "A", 2, "100", "sent"),
                                             parcel("2026-12-15", "B", 4, "100", "sent")}
                                    << colisStats({{"B", {4, 100.0}}}, 0, 4);
        // In UTC the second parcel would fall on the 15th and the third on the 16th. The written
        // day decides instead, so the first and third count: 1 + 4 = 5 pieces.
        QTest::newRow("date as written, zone ignored")
            << QList{parcel("2026-12-15T23:30:00Z", "A", 1, "100", "sent"),
                     parcel("2026-12-16T01:00:00+02:00", "A", 2, "100", "sent"),
                     parcel("2026-12-15T22:00:00-05:00", "A", 4, "100", "sent")}
            << colisStats({{"A", {5, 200.0}}}, 0, 5);
        // The last text begins with the right day but is unreadable as a whole, so its first ten
        // characters alone are not enough.
        QTest::newRow("not counted without agency or readable date")
            << QList{withoutAgency(parcel(kOnDay, "A", 1, "100", "sent")),
                     parcel(nullptr, "A", 2, "100", "sent"), parcel("hier", "A", 4, "100", "sent"),
                     parcel("2026-12-15Tsoon", "A", 8, "100", "sent")}
            << colisStats({});
        QTest::newRow("agency without a name") << QList{parcel(kOnDay, nullptr, 2, "300", "sent")}
                                               << colisStats({{"Inconnue", {2, 300.0}}}, 0, 2);
        // The third parcel joins the first entry, 1 + 4 = 5 pieces and 100 + 400 = 500, without
        // moving it behind Abidjan.
        QTest::newRow("same name one entry, first appearance first")
            << QList{parcel(kOnDay, "Bouaké", 1, "100", "record"),
                     parcel(kOnDay, "Abidjan", 2, "200", "record"),
                     parcel(kOnDay, "Bouaké", 4, "400", "record")}
            << colisStats({{"Bouaké", {5, 500.0}}, {"Abidjan", {2, 200.0}}}, 7);
        // A bad amount does not drop the parcel: the pieces are 0 + 3 + 4 + 1 = 8 while only the
        // 2000 is added. "1 500" with its blank is unreadable, not 1500.
        QTest::newRow("unreadable amounts and pieces count 0")
            << QList{parcel(kOnDay, "A", std::nullopt, "2000", "record"),
                     parcel(kOnDay, "A", 3, "null", "record"),
                     parcel(kOnDay, "A", 4, "1 500", "record"),
                     parcel(kOnDay, "A", 1, "abc", "record")}
            << colisStats({{"A", {8, 2000.0}}}, 8);
        // 0.1 + 0.2 + 0.3 differs from 0.3 + 0.2 + 0.1: the fees are added in list order.
        QTest::newRow("fees added in list order")
            << QList{parcel(kOnDay, "A", 1, "0.1", "sent"), parcel(kOnDay, "A", 1, "0.2", "sent"),
                     parcel(kOnDay, "A", 1, "0.3", "sent")}
            << colisStats({{"A", {3, 0.1 + 0.2 + 0.3}}}, 0, 3);
    }
    void colisFigures() {
        QFETCH(QList<Colis>, list);
        QFETCH(ColisStats, expected);
        QCOMPARE(stats::calculerStatistiquesColis(list, kDay), expected);
        // The index must reproduce the same expected figures, so a rule changed in one path only
        // fails here or on the line above.
        QCOMPARE(stats::ColisDayIndex(list).forDay(kDay), expected);
    }

    void derivedTotals() {
        // Neither total is passed in: both come from the entries, 3 + 4 + 0 = 7 pieces and the
        // three fees added in entry order.
        const ColisStats s = colisStats({{"A", {3, 0.1}}, {"B", {4, 0.2}}, {"C", {0, 0.3}}});
        QCOMPARE(s.totalColis(), qint64(7));
        QCOMPARE(s.chiffreAffaire(), 0.1 + 0.2 + 0.3);
        QCOMPARE(ColisStats().totalColis(), qint64(0));
        QCOMPARE(ColisStats().chiffreAffaire(), 0.0);
    }

    void ticketFigures_data() {
        QTest::addColumn<QList<TicketVoyage>>("list");
        QTest::addColumn<QDate>("day");
        QTest::addColumn<TicketStats>("expected");
        // The day of "05/03/2024" read day first; month first it would be 3 May.
        const QDate march5(2024, 3, 5);
        QTest::newRow("day first date")
            << QList{ticket("05/03/2024", "paid", "5000", "Bouaké", "R")} << march5
            << ticketStats({{"Bouaké", {1, 5000.0}}}, 1, 0, 5000.0);
        QTest::newRow("blanks and single digits")
            << QList{ticket(" 5 / 3 / 2024 ", "paid", "5000", "Bouaké", "R")} << march5
            << ticketStats({{"Bouaké", {1, 5000.0}}}, 1, 0, 5000.0);
        QTest::newRow("dashes never count")
            << QList{ticket("05-03-2024", "paid", "5000", "Bouaké", "R")} << march5
            << ticketStats({});
        // April has 30 days, so day 31 runs over by one into May.
        QTest::newRow("31 April counts on 1 May")
            << QList{ticket("31/04/2024", "paid", "100", "A", nullptr)} << QDate(2024, 5, 1)
            << ticketStats({{"A", {1, 100.0}}}, 1, 0, 100.0);
        // Day 0 of March 2024 is 29 February, a leap day. Both tickets therefore join in one
        // entry, with 2 travellers and 100 + 200 = 300.
        QTest::newRow("day 0 counts on the last of the month before")
            << QList{ticket("00/03/2024", "paid", "100", "A", nullptr),
                     ticket("29/02/2024", "paid", "200", "A", nullptr)}
            << QDate(2024, 2, 29) << ticketStats({{"A", {2, 300.0}}}, 2, 0, 300.0);
        // The extra month carries into the year: month 13 of 2024 is January 2025.
        QTest::newRow("month 13 counts in January")
            << QList{ticket("05/13/2024", "paid", "100", "A", nullptr)} << QDate(2025, 1, 5)
            << ticketStats({{"A", {1, 100.0}}}, 1, 0, 100.0);
        // Either spelling raises the reported count, giving 2, but no destination entry is made
        // and the price is left out of the turnover.
        QTest::newRow("reported: no traveller")
            << QList{ticket("05/03/2024", "reported", "5000", "A", "R"),
                     ticket("05/03/2024", "Reported", "5000", "A", "R")}
            << march5 << ticketStats({}, 0, 2);
        QTest::newRow("canceled counts nowhere")
            << QList{ticket("05/03/2024", "canceled", "5000", "A", "R")} << march5
            << ticketStats({});
        // Ticket statuses ignore case, unlike parcel statuses, where "Sent" is not "sent".
        QTest::newRow("paid in capitals")
            << QList{ticket("05/03/2024", "PAID", "5000", "A", "R")} << march5
            << ticketStats({{"A", {1, 5000.0}}}, 1, 0, 5000.0);
        QTest::newRow("no arrival stop: the route")
            << QList{ticket("05/03/2024", "paid", "5000", nullptr, "R")} << march5
            << ticketStats({{"R", {1, 5000.0}}}, 1, 0, 5000.0);
        TicketVoyage unnamedStop = ticket("05/03/2024", "paid", "100", nullptr, "R");
        // The stop and its town exist but the name does not. The label falls back from town to
        // route, and from there to "Inconnue".
        unnamedStop.toStop.emplace().ville.emplace();
        QTest::newRow("stop without a city name: the route")
            << QList{unnamedStop} << march5 << ticketStats({{"R", {1, 100.0}}}, 1, 0, 100.0);
        QTest::newRow("nothing named")
            << QList{ticket("05/03/2024", "paid", "100", nullptr, nullptr)} << march5
            << ticketStats({{"Inconnue", {1, 100.0}}}, 1, 0, 100.0);
        // Both travellers count at the destination, yet turnover and the paid count stay 0 because
        // neither ticket is paid.
        QTest::newRow("no status: traveller without turnover")
            << QList{ticket("05/03/2024", nullptr, "3000", "A", "R"),
                     ticket("05/03/2024", "pending", "3000", "A", "R")}
            << march5 << ticketStats({{"A", {2, 0.0}}});
        // The tickets still count as paid, 2 of them; only their amount becomes 0.
        QTest::newRow("unreadable price counts 0")
            << QList{ticket("05/03/2024", "paid", "abc", "A", "R"),
                     ticket("05/03/2024", "paid", "null", "A", "R")}
            << march5 << ticketStats({{"A", {2, 0.0}}}, 2);
        TicketVoyage noTrip = ticket("05/03/2024", "paid", "100", "A", "R");
        // Takes the date and the route away with the trip. The arrival town stays, so a named
        // destination alone does not make a ticket count.
        noTrip.trip.reset();
        QTest::newRow("no trip, no date, other day")
            << QList{noTrip, ticket(nullptr, "paid", "100", "A", "R"),
                     ticket("06/03/2024", "paid", "100", "A", "R")}
            << march5 << ticketStats({});
        // B takes the first and third price, 0.1 + 0.3. The day's turnover is expected as all
        // three prices added in list order.
        QTest::newRow("destinations in order of first appearance")
            << QList{ticket("05/03/2024", "paid", "0.1", "B", nullptr),
                     ticket("05/03/2024", "paid", "0.2", "A", nullptr),
                     ticket("05/03/2024", "paid", "0.3", "B", nullptr)}
            << march5
            << ticketStats({{"B", {2, 0.1 + 0.3}}, {"A", {1, 0.2}}}, 3, 0, 0.1 + 0.2 + 0.3);
    }
    void ticketFigures() {
        QFETCH(QList<TicketVoyage>, list);
        QFETCH(QDate, day);
        QFETCH(TicketStats, expected);
        QCOMPARE(stats::calculerStatistiquesTickets(list, day), expected);
        QCOMPARE(stats::TicketDayIndex(list).forDay(day), expected);
    }

    // One index, asked for one day after another as the clerk picks them.
    void changeOfDay() {
        const QList<Colis> parcels{parcel("2026-12-14T10:00:00Z", "A", 1, "100", "sent"),
                                   parcel("2026-12-15T10:00:00Z", "B", 2, "200", "record"),
                                   parcel("2026-12-14T11:00:00Z", "C", 4, "400", "partially_sent")};
        const QList<TicketVoyage> tickets{ticket("14/12/2026", "paid", "100", "A", nullptr),
                                          ticket("15/12/2026", "reported", "200", "B", nullptr),
                                          ticket("14/12/2026", "paid", "400", "C", nullptr)};
        const stats::ColisDayIndex colis(parcels);
        const stats::TicketDayIndex voyages(tickets);
        // The index keeps the published list itself.
        QCOMPARE(colis.list().constData(), parcels.constData());
        // Equal data pointers mean that the QList is shared and not copied. Both lists are const,
        // so reading them here does not detach them.
        QCOMPARE(voyages.list().constData(), tickets.constData());

        const QDate day14(2026, 12, 14);
        const ColisStats first = colis.forDay(day14);
        QCOMPARE(first, colisStats({{"A", {1, 100.0}}, {"C", {4, 400.0}}}, 0, 1, 4));
        QCOMPARE(colis.forDay(kDay), colisStats({{"B", {2, 200.0}}}, 2));
        // Asking for the 14th again after the 15th must give the first answer: a result may not
        // depend on the days asked for before.
        QCOMPARE(colis.forDay(day14), first);
        QCOMPARE(colis.forDay(QDate(2026, 12, 16)), ColisStats());
        // An invalid date gives empty figures, not a failure.
        QCOMPARE(colis.forDay(QDate()), ColisStats());

        QCOMPARE(voyages.forDay(day14),
                 ticketStats({{"A", {1, 100.0}}, {"C", {1, 400.0}}}, 2, 0, 500.0));
        // A day with only a reported ticket has its count of 1 but no destination entry.
        QCOMPARE(voyages.forDay(kDay), ticketStats({}, 0, 1));
        QCOMPARE(voyages.forDay(QDate(2026, 12, 16)), TicketStats());
        QCOMPARE(stats::ColisDayIndex().forDay(kDay), ColisStats());
    }

    // Long mixed lists: every day the indexes give exactly what one pass over the list
    // gives, whatever the date texts, shared or not.
    void indexesAgreeWithOnePass() {
        // The fixed seed makes the same draws on each run, so a failure can be repeated.
        QRandomGenerator rng(20261215);
        const auto pick = [&](auto... texts) {
            // The bound is exclusive, so the drawn index stays within the texts passed.
            const char *all[] = {texts...};
            return all[rng.bounded(int(sizeof...(texts)))];
        };
        // Parcels given this string share its character data, while the other branches build a
        // text of their own for each parcel, even for equal dates.
        const QString shared = QStringLiteral("2026-12-12T09:00:00.000000Z");
        QList<Colis> parcels;
        QList<TicketVoyage> tickets;
        for (int i = 0; i < 4000; ++i) {
            // Gives 10 to 17, two digits in each case, so the day can go into the texts without
            // padding.
            const int day = 10 + int(rng.bounded(8));
            QString created;
            switch (rng.bounded(6)) {
            case 0:
                created = shared;
                break;
            case 1:
                // Garbage, an empty text, a day that February does not have, and cut or unusual
                // forms of a plain date. Only the agreement of both paths is checked for them, not
                // a stated result.
                created = QString::fromUtf8(
                    pick("garbage", "2026-12-12T", "2026-02-30", "2026-12-12Z", ""));
                break;
            case 2:
                created = QStringLiteral("2026-12-%1").arg(day);
                break;
            // Takes the remaining three of six draws, about half of the parcels. The hour is
            // padded to two digits, 7 becoming 07.
            default:
                created = QStringLiteral("2026-12-%1T%2:15:00.000000Z")
                              .arg(day)
                              .arg(rng.bounded(24), 2, 10, QLatin1Char('0'));
            }
            Colis c = parcel(nullptr, pick("Bouaké", "Abidjan", "Korhogo", "Man"),
                             qint64(rng.bounded(6)), pick("2500", "1500.5", "null", "abc", "0.1"),
                             pick("record", "sent", "partially_sent", "delivered", "pending"));
            // Assigned directly because parcel() takes a char pointer and would build a new
            // string, losing the shared data.
            c.createdAt = created;
            if (rng.bounded(20) == 0) c.agenceDestination.reset();
            parcels << c;

            QString departure;
            switch (rng.bounded(5)) {
            case 0:
                // Three of these texts roll over: 00/12/2026 to 30 November 2026, 31/11/2026 to 1
                // December, and 15/13/2025 to 15 January 2026. The days checked after the loop
                // include these.
                departure =
                    QString::fromUtf8(pick("00/12/2026", "31/11/2026", "15/13/2025", " 12/12/2026",
                                           "12-12-2026", "1/12/2026", "xx/12/2026"));
                break;
            default:
                departure = QStringLiteral("%1/12/2026").arg(day);
            }
            TicketVoyage t =
                ticket(nullptr, pick("paid", "PAID", "reported", "canceled", "pending"),
                       pick("5000", "3000.0", "abc", "0.1"), pick("Bouaké", "Man", "Korhogo"),
                       "Abidjan - Bouaké");
            // Has to come before the resets below, since it writes through the trip that one of
            // them may remove.
            t.trip->departureDate = departure;
            // Without the stop the ticket falls back to its route name, so the lists also mix both
            // kinds of label.
            if (rng.bounded(10) == 0) t.toStop.reset();
            if (rng.bounded(50) == 0) t.trip.reset();
            tickets << t;
        }
        const stats::ColisDayIndex colis(parcels);
        const stats::TicketDayIndex voyages(tickets);
        // Two paths that both found nothing would agree as well; this total shows that there were
        // figures to compare.
        int counted = 0;
        // Goes beyond the drawn days 10 to 17, so days with few tickets or no records are compared
        // too.
        for (int d = 1; d <= 31; ++d) {
            const QDate day(2026, 12, d);
            const ColisStats c = stats::calculerStatistiquesColis(parcels, day);
            QCOMPARE(colis.forDay(day), c);
            const TicketStats t = stats::calculerStatistiquesTickets(tickets, day);
            QCOMPARE(voyages.forDay(day), t);
            counted += int(c.statsParDestination.size() + t.statsParDestination.size());
        }
        QCOMPARE(voyages.forDay(QDate(2025, 12, 31)),
                 stats::calculerStatistiquesTickets(tickets, QDate(2025, 12, 31)));
        // The day that 15/13/2025 rolls over to, with both month and year changed.
        QCOMPARE(voyages.forDay(QDate(2026, 1, 15)),
                 stats::calculerStatistiquesTickets(tickets, QDate(2026, 1, 15)));
        // 30 November can only be reached through 00/12/2026, and 1 December through 31/11/2026 or
        // 1/12/2026. A positive sum shows that such paid tickets really arrive at the index.
        QVERIFY(voyages.forDay(QDate(2026, 11, 30)).totalPaid +
                    voyages.forDay(QDate(2026, 12, 1)).totalPaid >
                0);
        QVERIFY(counted > 0);
    }
};

QTEST_GUILESS_MAIN(TestStats)
#include "tst_stats.moc"
