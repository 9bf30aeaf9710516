// Reprints against a real ovra-server: a parcel's receipt printed twice comes back the
// second time marked "DUPLICATA n° 2", and the manager's journal lists that print.
#include "live_server.h"
#include "live_session.h"
#include "ui_support.h"

#include "platform/pdf/dialog_hooks.h"
#include "platform/settings.h"
#include "platform/widgets/fields.h"
#include "platform/widgets/screen_stack.h"
#include "screens/colis/details_envoi.h"
#include "screens/journal/journal.h"
#include "screens/master_app.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QPrinter>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

using namespace uitest;

namespace {

// Prints one parcel twice through its details screen, with a real server keeping the count, then
// looks for the reprint in the journal's table. The home folders are redirected before the slot
// runs. The slot signs the app in and also gets a token of its own, for the direct request that
// picks the parcel. printVia() returns the PDF's bytes, or nothing if no file is filled within 30
// seconds, and needs a new file name at each call.
QByteArray printVia(QPushButton *button, const QString &file) {
    docui::PrintDialogHook::setNextAnswer(true, [file](QPrinter &p) {
        p.setOutputFormat(QPrinter::PdfFormat);
        p.setOutputFileName(file);
    });
    click(button);
    if (!QTest::qWaitFor([&] { return QFileInfo(file).size() > 0; }, 30000)) return {};
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestReprintLive : public QObject {
    Q_OBJECT
private slots:
    // Runs once, before the slot touches the settings. On Linux, Qt derives its standard paths
    // from these variables, so they lead into the temporary folder.
    void initTestCase() {
        qputenv("HOME", m_home.path().toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", (m_home.path() + "/config").toLocal8Bit());
        QVERIFY(QDir().mkpath(m_home.path() + "/Downloads"));
    }
    void secondPrintIsADuplicateInTheJournal();

private:
    // A member rather than a local, because the folder is deleted with this object and the
    // environment points into it until the end.
    QTemporaryDir m_home;
};

void TestReprintLive::secondPrintIsADuplicateInTheJournal() {
    LiveServer server;
    Env env;
    settings::setReceiptFormat(ReceiptFormat::A5);
    QVERIFY(serveDemoAndSignIn(server, env, QStringLiteral("manager.tous")));
    const QString base = server.baseUrl();
    const QString token = loginToken(base, QStringLiteral("manager.tous"));
    QVERIFY(!token.isEmpty());

    // A parcel of the agency's list with a readable date.
    qint64 id = 0;
    QString reference;
    for (const QJsonValue v :
         send("GET", base + "/api/colis/agence", token).body["colis"].toArray()) {
        const QJsonObject c = v.toObject();
        // A null or missing field is not a string, so such a parcel is skipped and the first one
        // with both fields is taken.
        if (c["created_at"].isString() && c["reference"].isString()) {
            id = c["id"].toInteger();
            reference = c["reference"].toString();
            break;
        }
    }
    // The id is still 0 if the list was empty or no parcel qualified.
    QVERIFY2(id > 0, "the demo agency has no parcel");

    auto *d = new DetailsEnvoiScreen(id);
    env.stack().push(d);
    QTRY_VERIFY_WITH_TIMEOUT(d->shownColis().has_value(), 15000);
    QTemporaryDir dir;
    const QByteArray first = printVia(d->printButton(), dir.filePath("first.pdf"));
    QVERIFY(first.startsWith("%PDF"));
    QVERIFY(pdfText(first).contains(reference));
    // Holds only if the server has not yet counted a hand-out of this parcel; the "n° 2" below
    // rests on the same condition.
    QVERIFY(!pdfText(first).contains(QStringLiteral("DUPLICATA")));
    const QByteArray second = printVia(d->printButton(), dir.filePath("second.pdf"));
    QVERIFY2(pdfText(second).contains(QStringLiteral("DUPLICATA n° 2")),
             qPrintable(pdfText(second)));

    // The manager's journal of the day shows the reprint.
    auto *j = new JournalScreen;
    env.stack().push(j);
    QTRY_COMPARE_WITH_TIMEOUT(j->bodyState(), QStringLiteral("list"), 15000);
    QAbstractItemModel *rows = j->table()->model();
    bool found = false;
    // Stops at the first match, since the next row would overwrite found with false.
    for (int r = 0; r < rows->rowCount() && !found; ++r)
        found = rows->index(r, 2).data().toString() == QStringLiteral("Impression") &&
                rows->index(r, 3).data().toString() == QStringLiteral("Colis ") + reference &&
                rows->index(r, 4).data().toString() == QStringLiteral("Duplicata n° 2 — imprimé");
    QVERIFY(found);
    // Filtered on printing, only printing is listed.
    QComboBox *kinds = j->kindField()->combo();
    kinds->setCurrentIndex(kinds->findText(QStringLiteral("Impression")));
    // The list must have been loaded again before its rows are counted; until then they may be the
    // unfiltered ones.
    QTRY_VERIFY_WITH_TIMEOUT(!j->isLoading(), 15000);
    QCOMPARE(j->bodyState(), QStringLiteral("list"));
    // One row for each of the two prints above, as the original is listed too. The model pointer
    // taken before the filter is still used here, so filtering has to keep the same model.
    QCOMPARE(rows->rowCount(), 2);
    for (int r = 0; r < rows->rowCount(); ++r)
        QCOMPARE(rows->index(r, 2).data().toString(), QStringLiteral("Impression"));
}

QTEST_MAIN(TestReprintLive)
#include "test_reprint_live.moc"
