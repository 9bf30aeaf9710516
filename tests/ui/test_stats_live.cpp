// The statistics of the demo company, shown after a real sign-in against ovra-server,
// match the figures computed here from the same day's rows read from the server.
#include "platform/company_clock.h"
#include "live_server.h"
#include "live_session.h"
#include "ui_support.h"

#include "platform/widgets/form.h"
#include "platform/widgets/screen_stack.h"
#include "screens/login.h"
#include "screens/master_app.h"
#include "screens/stats.h"
#include "services/api_client.h"
#include "services/base_service.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <cmath>

using namespace uitest;

namespace {

// Waits on the finished signal with an event loop running, for at most 30 seconds. A timeout, a
// body that is not JSON or a JSON list gives an empty object, in which a key such as "colis" reads
// as an empty list. The checks on colis and tickets then stop the test before any totals are
// compared.
QJsonObject getJson(const QString &url, const QString &token) {
    QNetworkAccessManager nam;
    QNetworkRequest req{QUrl(url)};
    req.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    req.setRawHeader("Accept", "application/json");
    QNetworkReply *reply = nam.get(req);
    QSignalSpy done(reply, &QNetworkReply::finished);
    if (!done.wait(30000)) return {};
    const QJsonObject o = QJsonDocument::fromJson(reply->readAll()).object();
    reply->deleteLater();
    return o;
}

// Amounts may come as JSON numbers or as text, so "1500.00" and 1500 both give 1500. A null, an
// absent key or unreadable text counts as 0.
double number(const QJsonValue &v) { return v.isString() ? v.toString().toDouble() : v.toDouble(); }

// The text must equal the label's character for character, so the rounding and the French digit
// grouping matter here: 12500.4 becomes 12500 with the locale's own separator after the 12.
QString whole(double v) {
    return QLocale(QLocale::French, QLocale::France).toString(std::round(v), 'f', 0);
}

// The pairs come in the order findChildren meets the cards, and the final comparison depends on
// that order as well as on the figures.
QStringList metrics(QWidget *w) {
    QStringList out;
    for (auto *card : w->findChildren<QWidget *>(QStringLiteral("metricCard")))
        out << card->property("label").toString() + "=" +
                   card->findChild<QLabel *>(QStringLiteral("metricValue"))->text();
    return out;
}

} // namespace

class TestStatsLive : public QObject {
    Q_OBJECT
private slots:
    void managerSeesTheDemoDay();
};

// Both sides of the comparison use the session opened by the sign-in: the screen loads its figures
// first, then the test fetches the rows with the same token and applies its own sums.
void TestStatsLive::managerSeesTheDemoDay() {
    LiveServer server;
    Env env;
    MasterScreen *master = serveDemoAndSignIn(server, env, QStringLiteral("manager.tous"));
    QVERIFY(master);
    const int statsTab = int(master->tabLabels().indexOf(QStringLiteral("Stats")));
    QVERIFY(statsTab >= 0);
    master->selectTab(statsTab);
    StatistiqueScreen *stats = nullptr;
    QTRY_VERIFY((stats = qobject_cast<StatistiqueScreen *>(master->body())));
    // Ten cards with no loading card left means the figures have come. Ten is also the length of
    // the list compared below.
    QTRY_VERIFY_WITH_TIMEOUT(stats->findChildren<QWidget *>(QStringLiteral("loadingCard")).isEmpty() &&
                                 stats->findChildren<QWidget *>(QStringLiteral("metricCard")).size() == 10,
                             30000);

    // The same day's rows, read from the server here and added up plainly.
    const QDate today = formats::companyToday();
    const QString token = getToken();
    const QJsonArray colis = getJson(server.baseUrl() + "/api/colis/agence", token)["colis"].toArray();
    const QJsonArray tickets =
        getJson(server.baseUrl() + QStringLiteral("/api/tickets/%1").arg(getSocieteId()), token)["tickets"].toArray();
    QVERIFY(!colis.isEmpty());
    QVERIFY(!tickets.isEmpty());
    qint64 pieces = 0, waiting = 0, sent = 0, partial = 0;
    double fees = 0;
    for (const QJsonValue v : colis) {
        const QJsonObject c = v.toObject();
        if (!c["agence_destination"].isObject()) continue;
        if (c["created_at"].toString().left(10) != today.toString(Qt::ISODate)) continue;
        // The four parcel figures count pieces, not parcels: a sent parcel of 3 pieces adds 3 to
        // pieces and 3 to sent, while its fee is added once. A status outside those tested below
        // still counts in pieces.
        const qint64 n = c["nombre"].toInteger();
        pieces += n;
        fees += number(c["tarif"]);
        const QString st = c["statut"].toString();
        if (st == "record" || st == "pending") waiting += n;
        else if (st == "sent") sent += n;
        else if (st == "partially_sent") partial += n;
    }
    // The arrivals at the agency that day.
    const QJsonArray arrivals = getJson(server.baseUrl() + "/api/colis/arrivages", token)["colis"].toArray();
    // From here records are counted, except for missing, which sums the gaps: two arrivals short
    // by 2 and 1 give short_ 2 and missing 3.
    qint64 arrived = 0, delivered = 0, short_ = 0, missing = 0;
    const QString day = today.toString(Qt::ISODate);
    for (const QJsonValue v : arrivals) {
        const QJsonObject c = v.toObject();
        if (c["arrive_le"].toString().left(10) == day) {
            ++arrived;
            if (const qint64 gap = c["ecart"].toInteger(); gap > 0) {
                ++short_;
                missing += gap;
            }
        }
        // Tested apart from the arrival day, so a parcel that arrived yesterday and was handed
        // over today counts as delivered.
        if (c["remis_le"].toString().left(10) == day) ++delivered;
    }
    qint64 paid = 0, reported = 0;
    double turnover = 0;
    for (const QJsonValue v : tickets) {
        const QJsonObject t = v.toObject();
        // A ticket belongs to the day its trip leaves, not to the day it was sold, and this date
        // is written day first, unlike the parcels' ISO dates.
        if (t["trip"].toObject()["departure_date"].toString() != today.toString(QStringLiteral("dd/MM/yyyy"))) continue;
        const QString st = t["statut"].toString().toLower();
        if (st == "reported") ++reported;
        if (st == "paid") {
            ++paid;
            turnover += number(t["price"]);
        }
    }
    // Without this, a day with no rows would let zeros on the screen match zeros here and prove
    // nothing.
    QVERIFY2(pieces > 0 && paid > 0, "the demo company has parcels and tickets today");
    QCOMPARE(metrics(stats),
             (QStringList{QStringLiteral("Total colis=%1").arg(pieces), QStringLiteral("En attente=%1").arg(waiting),
                          QStringLiteral("Envoyés=%1").arg(sent), QStringLiteral("Partiels=%1").arg(partial),
                          QStringLiteral("Arrivés=%1").arg(arrived), QStringLiteral("Remis=%1").arg(delivered),
                          QStringLiteral("Écarts=%1").arg(short_), QStringLiteral("Pièces manquantes=%1").arg(missing),
                          QStringLiteral("Tickets vendus=%1").arg(paid), QStringLiteral("Reportés=%1").arg(reported)}));
    QStringList ca;
    for (auto *l : stats->findChildren<QLabel *>(QStringLiteral("caValue"))) ca << l->text();
    QCOMPARE(ca, (QStringList{whole(fees) + " FCFA", whole(turnover) + " FCFA"}));
}

QTEST_MAIN(TestStatsLive)
#include "test_stats_live.moc"
