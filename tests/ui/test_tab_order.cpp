// Tab goes through each main screen in reading order: top to bottom, left to right
// within a row, the navigation bar last. The screens are shown with the demo company's
// records from a real ovra-server, at the window size of a counter terminal.
#include "live_server.h"
#include "live_session.h"
#include "ui_support.h"

#include "platform/widgets/async_page.h"
#include "platform/widgets/choice_chip.h"
#include "platform/widgets/fields.h"
#include "platform/widgets/nav_bar.h"
#include "platform/widgets/screen_stack.h"
#include "screens/colis/details_envoi.h"
#include "screens/login.h"
#include "screens/master_app.h"
#include "screens/voyage/details_tickets.h"
#include "screens/voyage/enregistrement_ticket.h"
#include "screens/voyage/liste_tickets.h"
#include "services/api_client.h"
#include "services/base_service.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QComboBox>
#include <QJsonArray>
#include <QTest>

#include <algorithm>

using namespace uitest;

namespace {

enum class Opening { Login, Tab, ColisDetails, TicketFormWithRoute, TicketListWithTrip, TicketDetails };

// The widget's rectangle in the window as laid out, scroll areas at their top: tabbing
// scrolls them, which must not change the order read.
QRect laidOut(QWidget *w, QWidget *window) {
    QPoint p;
    QWidget *cur = w;
    while (cur && cur != window) {
        QWidget *parent = cur->parentWidget();
        const auto *area = parent && parent->parentWidget()
                               ? qobject_cast<QAbstractScrollArea *>(parent->parentWidget())
                               : nullptr;
        const bool scrolled = area && area->viewport() == parent;
        if (!scrolled) p += cur->pos();
        cur = parent;
    }
    return {p, w->size()};
}

bool inNavigationBar(const QWidget *w) {
    for (const QWidget *p = w; p; p = p->parentWidget())
        if (qobject_cast<const NavigationBar *>(p)) return true;
    return false;
}

QString describe(const QWidget *w) {
    QString name = QString::fromLatin1(w->metaObject()->className()) + QLatin1Char('#') + w->objectName();
    for (const QWidget *p = w->parentWidget(); p && name.size() < 120; p = p->parentWidget())
        if (!p->objectName().isEmpty()) return name + QStringLiteral(" in ") + p->objectName();
    return name;
}

// The widgets in reading order: rows of controls sharing a vertical band, each read left
// to right; the navigation bar after everything.
QList<QWidget *> readingOrder(const QList<QWidget *> &widgets, QWidget *window) {
    QList<QWidget *> nav, body;
    for (QWidget *w : widgets) (inNavigationBar(w) ? nav : body).append(w);
    const auto rect = [window](QWidget *w) { return laidOut(w, window); };
    std::sort(body.begin(), body.end(), [&](QWidget *a, QWidget *b) {
        return std::pair(rect(a).top(), rect(a).left()) < std::pair(rect(b).top(), rect(b).left());
    });
    QList<QWidget *> out;
    int i = 0;
    while (i < body.size()) {
        // A row: the widgets whose middle lies within the band of its first one.
        const QRect band = rect(body[i]);
        QList<QWidget *> row{body[i++]};
        while (i < body.size() && rect(body[i]).center().y() <= band.bottom()) row.append(body[i++]);
        std::sort(row.begin(), row.end(), [&](QWidget *a, QWidget *b) {
            return std::pair(rect(a).left(), rect(a).top()) < std::pair(rect(b).left(), rect(b).top());
        });
        out += row;
    }
    std::sort(nav.begin(), nav.end(), [&](QWidget *a, QWidget *b) { return rect(a).left() < rect(b).left(); });
    return out + nav;
}

// The visible controls the keyboard can reach with Tab.
QList<QWidget *> tabbable(QWidget *window) {
    QList<QWidget *> out;
    for (QWidget *w : window->findChildren<QWidget *>())
        if ((w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && w->isVisible() && w->isEnabled() && !w->focusProxy())
            out.append(w);
    return out;
}

// A scroll area that takes the keyboard holds the controls it scrolls: it has no place of
// its own in the reading order and is left out of both sides.
QList<QWidget *> withoutHolders(const QList<QWidget *> &widgets) {
    QList<QWidget *> out;
    for (QWidget *w : widgets)
        if (std::none_of(widgets.begin(), widgets.end(), [w](QWidget *o) { return o != w && w->isAncestorOf(o); }))
            out.append(w);
    return out;
}

bool settled(QWidget *window) {
    for (const AsyncPage *page : window->findChildren<AsyncPage *>())
        if (page->isVisible() && page->kind() == AsyncPage::Kind::Loading) return false;
    return true;
}

// One line per widget with where it is laid out, for the failure message.
QString listed(const QList<QWidget *> &widgets, QWidget *window) {
    QStringList out;
    for (QWidget *w : widgets) {
        const QRect r = laidOut(w, window);
        out << QStringLiteral("  %1 at %2,%3 %4x%5").arg(describe(w)).arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    }
    return out.join(QLatin1Char('\n'));
}

} // namespace

class TestTabOrder : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void followsTheReadingOrder_data();
    void followsTheReadingOrder();

private:
    LiveServer m_server;
};

void TestTabOrder::initTestCase() { QVERIFY2(m_server.serve(true), qPrintable(m_server.output())); }

void TestTabOrder::followsTheReadingOrder_data() {
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("tab");
    QTest::addColumn<Opening>("opening");
    const QString colis = QStringLiteral("agent.colis"), voyage = QStringLiteral("agent.voyage");
    QTest::newRow("login") << QString() << QString() << Opening::Login;
    QTest::newRow("parcel registration") << colis << QStringLiteral("Enregistrer") << Opening::Tab;
    QTest::newRow("parcel list") << colis << QStringLiteral("Envois") << Opening::Tab;
    QTest::newRow("parcel details") << colis << QString() << Opening::ColisDetails;
    QTest::newRow("ticket sale") << voyage << QStringLiteral("Ticket") << Opening::TicketFormWithRoute;
    QTest::newRow("ticket list") << voyage << QStringLiteral("Tickets") << Opening::TicketListWithTrip;
    QTest::newRow("ticket details") << voyage << QString() << Opening::TicketDetails;
    QTest::newRow("stats") << colis << QStringLiteral("Stats") << Opening::Tab;
    QTest::newRow("account") << colis << QStringLiteral("Compte") << Opening::Tab;
}

void TestTabOrder::followsTheReadingOrder() {
    QFETCH(QString, user);
    QFETCH(QString, tab);
    QFETCH(Opening, opening);
    Env env;
    env.window().resize(460, 820);
    const QString base = m_server.baseUrl();
    api::setBaseUrl(base);

    if (opening == Opening::Login) {
        env.stack().push(new LoginScreen);
    } else {
        MasterScreen *master = signInThroughLogin(env, user);
        QVERIFY(master);
        const QString token = getToken();
        if (!tab.isEmpty()) {
            const int index = int(master->tabLabels().indexOf(tab));
            QVERIFY(index >= 0);
            master->selectTab(index);
        }
        QWidget *body = master->body();
        if (opening == Opening::ColisDetails) {
            const QJsonArray colis = send("GET", base + "/api/colis/agence", token).body["colis"].toArray();
            QVERIFY(!colis.isEmpty());
            auto *details = new DetailsEnvoiScreen(colis.first().toObject()["id"].toInteger());
            env.stack().push(details);
            QTRY_VERIFY_WITH_TIMEOUT(details->shownColis().has_value(), 30000);
        } else if (opening == Opening::TicketDetails) {
            const QJsonArray tickets =
                send("GET", base + "/api/tickets/" + QString::number(getSocieteId()), token).body["tickets"].toArray();
            QVERIFY(!tickets.isEmpty());
            auto *details = new DetailsTicketsScreen(tickets.first().toObject()["id"].toInteger());
            env.stack().push(details);
            QTRY_VERIFY_WITH_TIMEOUT(details->findChild<QWidget *>(QStringLiteral("nameValue")), 30000);
        } else if (opening == Opening::TicketFormWithRoute) {
            auto *sale = qobject_cast<EnregistrementTicketScreen *>(body);
            QVERIFY(sale);
            // The destination chips show once a departure is chosen.
            QVERIFY(pickSchedule(env, QStringLiteral("Abidjan - Bouaké"), QStringLiteral("06:00"),
                                 [sale] { sale->_selectRouteHoraire(); }));
            QTRY_VERIFY_WITH_TIMEOUT(sale->destinationChips() && sale->destinationChips()->count() > 0 &&
                                         sale->destinationChips()->isVisible(),
                                     30000);
        } else if (opening == Opening::TicketListWithTrip) {
            auto *list = qobject_cast<ListeTicketsScreen *>(body);
            QVERIFY(list);
            QComboBox *trips = list->tripChoice()->combo();
            QTRY_VERIFY_WITH_TIMEOUT(trips->count() > 0, 30000);
            // A departure with passengers, so the list is there.
            for (int i = 0; i < trips->count() && list->ticketsView() != ListeTicketsScreen::TicketsView::List; ++i) {
                trips->setCurrentIndex(i);
                QTRY_VERIFY_WITH_TIMEOUT(list->ticketsView() != ListeTicketsScreen::TicketsView::Loading, 30000);
            }
            QCOMPARE(list->ticketsView(), ListeTicketsScreen::TicketsView::List);
        }
    }
    // Whatever loads on show has come.
    QWidget *window = &env.window();
    QTRY_VERIFY_WITH_TIMEOUT(settled(window) && !tabbable(window).isEmpty(), 30000);
    const QList<QWidget *> expected = readingOrder(withoutHolders(tabbable(window)), window);
    expected.first()->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), expected.first());
    const QList<QWidget *> all = tabCycle();
    // Round from the last control, Tab comes back to the first.
    QCOMPARE(QApplication::focusWidget(), all.first());
    const QList<QWidget *> visited = withoutHolders(all);
    if (visited != expected)
        qWarning().noquote() << "\nTab goes:\n" + listed(visited, window) + "\nreading order:\n" + listed(expected, window);
    QCOMPARE(visited.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i)
        QVERIFY2(visited.at(i) == expected.at(i),
                 qPrintable(QStringLiteral("stop %1: %2, in reading order %3").arg(i).arg(describe(visited.at(i)), describe(expected.at(i)))));
}

QTEST_MAIN(TestTabOrder)
#include "test_tab_order.moc"
