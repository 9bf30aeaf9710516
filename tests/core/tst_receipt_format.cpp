// The receipt format setting: the saved choice, the environment over it, and A5 for
// anything unreadable.
#include "platform/preferences.h"
#include "platform/settings.h"
#include "services/base_service.h"

#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// Runs the receipt format setting against a settings folder and one environment variable, checking
// both the format that results and whether it counts as forced. Each test, and each row of the
// table, starts from a new folder with the variable unset, so no row sees another's values. The
// remaining tests check that a saved format reads back and survives logout(), and that the text
// keys convert back to their formats.
class TestReceiptFormat : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> dir;
private slots:
    void init() {
        dir = std::make_unique<QTemporaryDir>();
        preferences::setDirectory(dir->path() + "/conf");
        qunsetenv("OVRA_RECEIPT_FORMAT");
    }
    // QtTest runs this even after a failed check, so a variable set by a failing row does not stay
    // in the process.
    void cleanup() { qunsetenv("OVRA_RECEIPT_FORMAT"); }

    void chosenFormat_data() {
        QTest::addColumn<QString>("saved"); // as kept in the settings file; empty: nothing
        QTest::addColumn<QString>("env");   // empty: unset
        QTest::addColumn<int>("expected");
        QTest::addColumn<bool>("forced");
        const int a5 = int(ReceiptFormat::A5), r80 = int(ReceiptFormat::Roll80), r58 = int(ReceiptFormat::Roll58);
        QTest::newRow("nothing saved") << QString() << QString() << a5 << false;
        QTest::newRow("saved 80") << "80" << QString() << r80 << false;
        QTest::newRow("saved 58") << "58" << QString() << r58 << false;
        QTest::newRow("saved a5") << "a5" << QString() << a5 << false;
        QTest::newRow("saved unreadable") << "letter" << QString() << a5 << false;
        QTest::newRow("env over saved") << "80" << "58" << r58 << true;
        QTest::newRow("env A5 over saved") << "58" << "A5" << a5 << true;
        QTest::newRow("env with unit") << QString() << " 80 mm " << r80 << true;
        // Unreadable text in the variable gives A5 and not the saved 58, and still counts as
        // forced.
        QTest::newRow("env unreadable") << "58" << "72" << a5 << true;
        // Two blanks are not an empty string, so the variable really is set here, yet the saved 58
        // stands and nothing is forced.
        QTest::newRow("env blank") << "58" << "  " << r58 << false;
    }
    void chosenFormat() {
        QFETCH(QString, saved);
        QFETCH(QString, env);
        QFETCH(int, expected);
        QFETCH(bool, forced);
        // Written under the raw key, since setReceiptFormat() takes only a ReceiptFormat and could
        // not store a text such as "letter".
        if (!saved.isEmpty()) preferences::setSetting(QStringLiteral("receiptFormat"), saved);
        if (!env.isEmpty()) qputenv("OVRA_RECEIPT_FORMAT", env.toUtf8());
        QCOMPARE(int(settings::receiptFormat()), expected);
        QCOMPARE(settings::receiptFormatForced(), forced);
    }

    void savedChoiceOutlivesSignOut() {
        for (const ReceiptFormat f : {ReceiptFormat::Roll58, ReceiptFormat::Roll80, ReceiptFormat::A5}) {
            settings::setReceiptFormat(f);
            QCOMPARE(settings::receiptFormat(), f);
        }
        // The loop ends on A5, which is also what an empty store gives. Saving Roll58 again makes
        // a setting lost at logout() show.
        settings::setReceiptFormat(ReceiptFormat::Roll58);
        preferences::setString(QStringLiteral("token"), QStringLiteral("tok"));
        QVERIFY(logout());
        QCOMPARE(getToken(), QString());
        QCOMPARE(settings::receiptFormat(), ReceiptFormat::Roll58);
        // Kept apart from the session, owner-only as the session is.
        QVERIFY(QFile::exists(preferences::settingsFilePath()));
        QCOMPARE(QFile::permissions(preferences::settingsFilePath()) & (QFile::ReadOther | QFile::ReadGroup),
                 QFile::Permissions());
    }

    void keysReadBack() {
        for (const ReceiptFormat f : {ReceiptFormat::A5, ReceiptFormat::Roll80, ReceiptFormat::Roll58})
            QCOMPARE(receiptFormatFromKey(receiptFormatKey(f)), f);
        // Unlike the setting itself, the key conversion has no A5 fallback: unknown or empty text
        // gives no format.
        QVERIFY(!receiptFormatFromKey(QStringLiteral("A4")));
        QVERIFY(!receiptFormatFromKey(QString()));
    }
};

QTEST_GUILESS_MAIN(TestReceiptFormat)
#include "tst_receipt_format.moc"
