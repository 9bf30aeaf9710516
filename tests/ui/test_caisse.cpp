// The till screens against a scripted backend: the clerk's till opened, counted blind and
// closed with its result, a refused close, and the manager's tills of the day.
#include "caisse_fixture.h"
#include "ui_support.h"

#include "models/caisse.h"
#include "platform/pdf/dialog_hooks.h"
#include "platform/widgets/async_page.h"
#include "platform/widgets/form.h"
#include "platform/widgets/message_bar.h"
#include "platform/widgets/modal_hooks.h"
#include "platform/widgets/screen_stack.h"
#include "screens/caisse/caisse_parts.h"
#include "screens/caisse/caisses_agence.h"
#include "screens/caisse/ma_caisse.h"

#include <QAbstractButton>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPrinter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace uitest;
using namespace caissefx;
using View = MaCaisseScreen::View;

namespace {

// Every text the window shows or tells a screen reader, visible or not.
QString allTexts(QWidget &root) {
    QStringList out;
    for (QWidget *w : root.findChildren<QWidget *>()) {
        if (auto *l = qobject_cast<QLabel *>(w)) out << l->text();
        if (auto *b = qobject_cast<QAbstractButton *>(w)) out << b->text();
        if (auto *e = qobject_cast<QLineEdit *>(w)) out << e->text() << e->placeholderText();
        out << w->toolTip() << w->accessibleName() << w->accessibleDescription()
            << w->windowTitle();
    }
    return out.join(QLatin1Char('\n'));
}

MaCaisseScreen *tillScreen(Env &env, View expected) {
    auto *s = new MaCaisseScreen;
    env.stack().push(s);
    if (!QTest::qWaitFor(
            [&] { return s->view() == expected && s->page()->kind() == AsyncPage::Kind::Content; },
            5000))
        return nullptr;
    return s;
}

} // namespace

class TestCaisse : public QObject {
    Q_OBJECT
private slots:
    void openingTheTill();
    void blindCountThenResult_data();
    void blindCountThenResult();
    void refusedCloseKeepsTheCount();
    void managerListAndClose();
    void managerDayAndLayout();
};

void TestCaisse::openingTheTill() {
    Env env;
    env.signIn();
    serve(env, {}, [](const ScriptedServer::Request &r) -> std::optional<Reply> {
        if (r.path == "/api/caisse") return Reply{200, "application/json", R"({"caisse":null})"};
        if (r.method == "POST" && r.path == "/api/caisse/ouvrir")
            return Reply{201, "application/json",
                         reply("caisse", till(7, 7, "awa kone", true, false), "Caisse ouverte.")};
        return std::nullopt;
    });
    MaCaisseScreen *s = tillScreen(env, View::Fermee);
    QVERIFY(s);
    click(s->actionButton());
    QCOMPARE(s->fondField()->errorText(), QStringLiteral("Fond de caisse requis (0 si vide)"));
    s->fondField()->setText(QStringLiteral("dix mille"));
    click(s->actionButton());
    QCOMPARE(s->fondField()->errorText(), QStringLiteral("Montant invalide"));
    QVERIFY(requestsTo(env.server(), "POST", "/api/caisse/ouvrir").isEmpty());
    s->fondField()->setText(QStringLiteral("10 000"));
    QTest::keyClick(s->fondField()->edit(), Qt::Key_Return);
    QTRY_COMPARE(s->view(), View::Ouverte);
    QCOMPARE(requestsTo(env.server(), "POST", "/api/caisse/ouvrir").first().body,
             QByteArray(R"({"fond":"10000"})"));
    QTRY_VERIFY(labelIn(s, "fondText"));
    QCOMPARE(labelIn(s, "fondText")->text(),
             QStringLiteral("Fond de caisse : ") + formatCentimesFcfa(1000000));
    QCOMPARE(labelIn(s, "ouverteLe")->text(),
             QStringLiteral("Caisse ouverte le 16/12/2026 à 08:01"));
    QCOMPARE(barText(env), QStringLiteral("Caisse ouverte."));
}

void TestCaisse::blindCountThenResult_data() {
    QTest::addColumn<int>("counted");
    QTest::addColumn<int>("ecart");
    QTest::addColumn<QColor>("color");
    QTest::newRow("short") << 61500 << -500 << palette::red;
    QTest::newRow("exact") << 62000 << 0 << palette::green;
}

// The till of the clerk comes back in full (as a manager's own would): still, neither
// the open view nor the count shows what it expects; the result after the count does.

// The till of the clerk comes back in full (as a manager's own would): still, neither
// the open view nor the count shows what it expects; the result after the count does.
void TestCaisse::blindCountThenResult() {
    QFETCH(int, counted);
    QFETCH(int, ecart);
    QFETCH(QColor, color);
    Env env;
    env.signIn();
    serve(env, {}, [counted, ecart](const ScriptedServer::Request &r) -> std::optional<Reply> {
        if (r.path == "/api/caisse")
            return Reply{200, "application/json",
                         reply("caisse", till(7, 7, "awa kone", true, true))};
        if (r.method == "POST" && r.path == "/api/caisses/7/fermer") {
            QJsonObject closed = till(7, 7, "awa kone", false, true);
            closed["compte"] = counted;
            closed["ecart"] = ecart;
            return Reply{200, "application/json", reply("caisse", closed, "Caisse fermée.")};
        }
        return std::nullopt;
    });
    MaCaisseScreen *s = tillScreen(env, View::Ouverte);
    QVERIFY(s);
    const QStringList secrets{formatCentimesFcfa(6200000),
                              "62000",
                              "62 000",
                              formatCentimesFcfa(5200000),
                              formatCentimesFcfa(6700000),
                              formatCentimesFcfa(1500000),
                              "Attendu",
                              "Écart"};
    const auto revealed = [&] {
        const QString texts = allTexts(env.window());
        QStringList found;
        for (const QString &secret : secrets)
            if (texts.contains(secret)) found << secret;
        return found.join(QStringLiteral(", "));
    };
    QCOMPARE(revealed(), QString());
    QCOMPARE(labelIn(s, "fondText")->text(),
             QStringLiteral("Fond de caisse : ") + formatCentimesFcfa(1000000));
    click(s->actionButton());
    QTRY_COMPARE(s->view(), View::Comptage);
    QTRY_VERIFY(s->compteField());
    QCOMPARE(revealed(), QString());
    QVERIFY(requestsTo(env.server(), "POST", "/api/caisses/7/fermer").isEmpty());
    s->compteField()->setText(QString::number(counted));
    QTest::keyClick(s->compteField()->edit(), Qt::Key_Return);
    QTRY_COMPARE(s->view(), View::Resultat);
    QCOMPARE(requestsTo(env.server(), "POST", "/api/caisses/7/fermer").first().body,
             QStringLiteral(R"({"compte":"%1"})").arg(counted).toUtf8());
    QTRY_VERIFY(labelIn(s, "caisseNumero"));
    QCOMPARE(labelIn(s, "caisseNumero")->text(), QStringLiteral("Caisse n° 3"));
    QCOMPARE(labelIn(s, "attendu")->text(), formatCentimesFcfa(6200000));
    QCOMPARE(labelIn(s, "compte")->text(), formatCentimesFcfa(qint64(counted) * 100));
    QCOMPARE(labelIn(s, "ecart")->text(), formatCentimesFcfa(qint64(ecart) * 100));
    QVERIFY(labelIn(s, "ecart")->styleSheet().contains(color.name()));
    QCOMPARE(labelIn(s, "totalEspeces")->text(), formatCentimesFcfa(5200000));
    QCOMPARE(labelIn(s, "totalMobileMoney")->text(), formatCentimesFcfa(1500000));
    QCOMPARE(labelIn(s, "totalColis")->text(), formatCentimesFcfa(4000000));
    QCOMPARE(labelIn(s, "totalVoyage")->text(), formatCentimesFcfa(2700000));
    QCOMPARE(labelIn(s, "totalCaisse")->text(), formatCentimesFcfa(6700000));
    QCOMPARE(barText(env), QStringLiteral("Caisse fermée."));

    // The report goes to the printer as the receipts do.
    QTemporaryDir dir;
    const QString printed = dir.filePath("rapport.pdf");
    docui::PrintDialogHook::setNextAnswer(true, [&](QPrinter &p) {
        p.setOutputFormat(QPrinter::PdfFormat);
        p.setOutputFileName(printed);
    });
    click(s->printButton());
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(printed).size() > 0, 30000);
    QFile f(printed);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QString text = pdfText(f.readAll());
    QVERIFY2(text.contains(QStringLiteral("awa kone"), Qt::CaseInsensitive), qPrintable(text));
}

// A close refused by the server leaves the count typed and the button usable; the next
// press closes the till.

// A close refused by the server leaves the count typed and the button usable; the next
// press closes the till.
void TestCaisse::refusedCloseKeepsTheCount() {
    Env env;
    env.signIn();
    auto refusals = std::make_shared<int>(1);
    serve(env, {}, [refusals](const ScriptedServer::Request &r) -> std::optional<Reply> {
        if (r.path == "/api/caisse")
            return Reply{200, "application/json",
                         reply("caisse", till(7, 7, "awa kone", true, false))};
        if (r.method == "POST" && r.path == "/api/caisses/7/fermer") {
            if ((*refusals)-- > 0)
                return Reply{409, "application/json",
                             R"({"message":"Clôture impossible pour le moment."})"};
            return Reply{200, "application/json",
                         reply("caisse", till(7, 7, "awa kone", false, true), "Caisse fermée.")};
        }
        return std::nullopt;
    });
    MaCaisseScreen *s = tillScreen(env, View::Ouverte);
    QVERIFY(s);
    click(s->actionButton());
    QTRY_VERIFY(s->compteField());
    s->compteField()->setText(QStringLiteral("61 500"));
    click(s->actionButton());
    QTRY_COMPARE(barText(env), QStringLiteral("Clôture impossible pour le moment."));
    QCOMPARE(bar(env.window())->params().textColor, palette::red);
    // The till read again is still open: the count stays where it was.
    QTRY_COMPARE(requestsTo(env.server(), "GET", "/api/caisse").size(), 2);
    QTRY_VERIFY(s->compteField() && s->actionButton() && s->actionButton()->isEnabled());
    QCOMPARE(s->view(), View::Comptage);
    QCOMPARE(s->compteField()->text(), QStringLiteral("61 500"));
    click(s->actionButton());
    QTRY_COMPARE(s->view(), View::Resultat);
    QCOMPARE(requestsTo(env.server(), "POST", "/api/caisses/7/fermer").size(), 2);
}

// The manager's tills: his own open till, another clerk's open till he may close, and a
// closed one.

// The manager's tills: his own open till, another clerk's open till he may close, and a
// closed one.
void TestCaisse::managerListAndClose() {
    Env env;
    TestUser manager;
    manager.role = QStringLiteral("manager");
    manager.service = QStringLiteral("tous");
    env.signIn(manager);
    auto closed = std::make_shared<bool>(false);
    serve(env, manager, [closed](const ScriptedServer::Request &r) -> std::optional<Reply> {
        if (r.path.startsWith("/api/caisses/agence")) {
            QJsonObject awa = till(8, 4, "Awa Koné", !*closed, true);
            if (*closed) awa["numero"] = 4;
            QJsonObject yao = till(9, 5, "Yao", false, true);
            const QJsonArray list{till(6, 7, "awa kone", true, true), awa, yao};
            return Reply{200, "application/json",
                         compact({{"caisses", list},
                                  {"totaux", QJsonObject{{"especes", 156000},
                                                         {"mobile_money", 45000},
                                                         {"colis", 120000},
                                                         {"voyage", 81000},
                                                         {"total", 201000}}}})};
        }
        if (r.method == "POST" && r.path == "/api/caisses/8/fermer") {
            *closed = true;
            return Reply{200, "application/json",
                         reply("caisse", till(8, 4, "Awa Koné", false, true), "Caisse fermée.")};
        }
        return std::nullopt;
    });
    auto *s = new CaissesAgenceScreen;
    env.stack().push(s);
    QTRY_COMPARE(s->rows().size(), 3);
    QVERIFY(requestsTo(env.server(), "GET", "/api/caisses/agence")
                .first()
                .path.endsWith("date=" + s->day().toString("dd/MM/yyyy").toUtf8()));
    const auto rowText = [&](int i, const char *name) {
        QLabel *l = s->rows().at(i)->findChild<QLabel *>(QString::fromLatin1(name));
        return l ? l->text() : QString();
    };
    QCOMPARE(rowText(1, "rowClerk"), QStringLiteral("Awa Koné"));
    QCOMPARE(rowText(1, "rowStatut"), QStringLiteral("Ouverte"));
    QCOMPARE(rowText(1, "rowTotal"), formatCentimesFcfa(6700000));
    QCOMPARE(rowText(1, "rowEcart"), QString());
    QCOMPARE(rowText(2, "rowStatut"), QStringLiteral("Fermée n° 3"));
    QCOMPARE(rowText(2, "rowEcart"), QStringLiteral("Écart : ") + formatCentimesFcfa(-50000));
    QCOMPARE(labelIn(s, "jourTotal")->text(), formatCentimesFcfa(20100000));
    // His own till is closed from "Ma caisse", not from here.
    QCOMPARE(s->selectedId(), 6);
    QVERIFY(!s->closeButton());
    // A closed till has nothing to close either.
    s->rows().at(2)->setFocus();
    QTest::keyClick(s->rows().at(2), Qt::Key_Space);
    QCOMPARE(s->selectedId(), 9);
    QVERIFY(!s->closeButton());
    QTest::mouseClick(s->rows().at(1), Qt::LeftButton);
    QCOMPARE(s->selectedId(), 8);
    QVERIFY(s->closeButton() && s->compteField());
    QCOMPARE(labelIn(s, "attendu")->text(), formatCentimesFcfa(6200000));

    // "Non" sends nothing; "Oui" closes with the count typed.
    s->compteField()->setText(QStringLiteral("15000"));
    modal::queueAnswer(QStringLiteral("non"));
    click(s->closeButton());
    QTRY_COMPARE(modal::shown().size(), 1);
    QCOMPARE(modal::shown().first().title, QStringLiteral("Fermer la caisse de Awa Koné ?"));
    QTest::qWait(50); // nothing may be sent: the wait is the check
    QVERIFY(requestsTo(env.server(), "POST", "/api/caisses/8/fermer").isEmpty());
    modal::queueAnswer(QStringLiteral("oui"));
    click(s->closeButton());
    QTRY_COMPARE(requestsTo(env.server(), "POST", "/api/caisses/8/fermer").size(), 1);
    QCOMPARE(requestsTo(env.server(), "POST", "/api/caisses/8/fermer").first().body,
             QByteArray(R"({"compte":"15000"})"));
    // The list read again shows it closed, still chosen, with nothing left to close.
    QTRY_COMPARE(rowText(1, "rowStatut"), QStringLiteral("Fermée n° 4"));
    QCOMPARE(s->selectedId(), 8);
    QVERIFY(!s->closeButton());
    QCOMPARE(barText(env), QStringLiteral("Caisse fermée."));

    // The manager's copy of the day: every till of the list, with its clerk.
    QTemporaryDir dir;
    const QString printed = dir.filePath("caisses.pdf");
    docui::PrintDialogHook::setNextAnswer(true, [&](QPrinter &p) {
        p.setOutputFormat(QPrinter::PdfFormat);
        p.setOutputFileName(printed);
    });
    click(s->printButton());
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(printed).size() > 0, 30000);
    QFile f(printed);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QString text = pdfText(f.readAll());
    for (const QString &expected : {QStringLiteral("Caisses du jour"), QStringLiteral("Awa Koné"),
                                    QStringLiteral("Yao"), QStringLiteral("awa kone")})
        QVERIFY2(text.contains(expected),
                 qPrintable(expected + QStringLiteral(" not in:\n") + text));
}

// The day chip asks for another day; a refusal shows the error view; wide windows put the
// details beside the list.

// The day chip asks for another day; a refusal shows the error view; wide windows put the
// details beside the list.
void TestCaisse::managerDayAndLayout() {
    Env env;
    TestUser manager;
    manager.role = QStringLiteral("manager");
    env.signIn(manager);
    serve(env, manager, [](const ScriptedServer::Request &r) -> std::optional<Reply> {
        if (r.path.contains("date=01/12/2026"))
            return Reply{403, "application/json", R"({"message":"Réservé aux gérants."})"};
        if (r.path.startsWith("/api/caisses/agence"))
            return Reply{200, "application/json",
                         compact({{"caisses", QJsonArray{till(9, 5, "Yao", false, true)}}})};
        return std::nullopt;
    });
    auto *s = new CaissesAgenceScreen;
    env.stack().push(s);
    QTRY_COMPARE(s->rows().size(), 1);
    QWidget *details = s->findChild<QWidget *>(QStringLiteral("caisseDetails"));
    QWidget *list = s->findChild<QWidget *>(QStringLiteral("caissesList"));
    QVERIFY(details && list);
    QTRY_VERIFY(details->mapTo(s, QPoint()).y() > list->mapTo(s, QPoint()).y());
    env.window().resize(1280, 800);
    QTRY_VERIFY((details = s->findChild<QWidget *>(QStringLiteral("caisseDetails"))) &&
                (list = s->findChild<QWidget *>(QStringLiteral("caissesList"))) &&
                details->mapTo(s, QPoint()).x() > list->mapTo(s, QPoint()).x() + 200);
    QCOMPARE(details->mapTo(s, QPoint()).y(), list->mapTo(s, QPoint()).y());

    modal::queueAnswer(QDate(2026, 12, 1));
    QTest::keyClick(s->dayChip(), Qt::Key_Return);
    QTRY_COMPARE(s->page()->kind(), AsyncPage::Kind::Error);
    QCOMPARE(s->page()->view()->findChild<QLabel *>("errorText")->text(),
             QStringLiteral("Réservé aux gérants."));
    QVERIFY(requestsTo(env.server(), "GET", "/api/caisses/agence")
                .last()
                .path.endsWith("date=01/12/2026"));
    QVERIFY(s->rows().isEmpty() || !s->rows().first()->isVisible());
}

QTEST_MAIN(TestCaisse)
#include "test_caisse.moc"
