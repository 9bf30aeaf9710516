// The persisted session: defaults, the sign-in save, clearing, bad files, permissions.
#include "models/user.h"
#include "platform/preferences.h"
#include "services/base_service.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// Checks the session as it is kept on disk, in a new temporary folder for each test. A user parsed
// from JSON is saved with a token through saveSignIn(), read back through the single getters, and
// cleared by logout(). Other tests write damaged content straight into the same file or block its
// folder, to show that reading then gives the values of an empty session, while a failed write
// throws.
User parseUser(const std::string &text) {
    // A simdjson parser owns the document it returns and reuses that memory at the next parse, so
    // the User must hold its own copies of the texts.
    static simdjson::dom::parser p;
    return User::fromJson(json::asObject(p.parse(text).value()));
}
// The agency's name is null, which getAgenceName() must give as empty text, and the company's name
// carries a non-ASCII letter through the save.
const char *kUser = R"({"id":7,"username":"awa","role":"agent","service":"colis",
  "agence":{"id":3,"societe_id":2,"name":null,"societe":{"id":2,"name":"Élan"},"citie":{"id":1,"name":"Abidjan"}}})";
} // namespace

class TestSessionStore : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> dir;
private slots:
    void init() {
        dir = std::make_unique<QTemporaryDir>();
        preferences::setDirectory(dir->path() + "/conf");
    }

    void freshInstallDefaults() {
        QCOMPARE(getToken(), QString());
        QCOMPARE(getAgenceId(), 0);
        QCOMPARE(getAgenceName(), QString());
        QCOMPARE(getSocieteId(), 0);
        QVERIFY(!getStoredUser());
    }

    void signInSaveThenLogout() {
        const User u = parseUser(kUser);
        QVERIFY(saveSignIn("tok-1", u));
        QCOMPARE(getToken(), QStringLiteral("tok-1"));
        QCOMPARE(getAgenceId(), 3);
        QCOMPARE(getAgenceName(), QString()); // agency without a name
        QCOMPARE(getSocieteId(), 2);
        QCOMPARE(preferences::getInt("userId").value_or(0), 7);
        // Compares parsed users, not JSON text, so spacing and member order in the stored copy do
        // not matter.
        QVERIFY(parseUser(getStoredUser()->toStdString()) == u);

        // Owner-only: the file holds the bearer token.
        const auto perms = QFile::permissions(preferences::filePath());
        QVERIFY(perms & QFile::ReadOwner);
        QVERIFY(!(perms & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther)));

        preferences::setString("extra", "x");
        QVERIFY(logout());
        QCOMPARE(getToken(), QString());
        QCOMPARE(getSocieteId(), 0);
        QVERIFY(!getStoredUser());
        QVERIFY(!preferences::getString("extra")); // the whole store, not only the six keys
    }

    // Each row lacks one of the ids a session needs: the user's, the agency's, or the agency's
    // societe_id.
    void incompleteRecordWritesNothing_data() {
        QTest::addColumn<QString>("user");
        QTest::newRow("no id") << R"({"agence":{"id":3,"societe_id":2}})";
        QTest::newRow("no agency") << R"({"id":7})";
        QTest::newRow("agency without id") << R"({"id":7,"agence":{"societe_id":2}})";
        QTest::newRow("agency without company") << R"({"id":7,"agence":{"id":3}})";
    }
    void incompleteRecordWritesNothing() {
        QFETCH(QString, user);
        QVERIFY(!saveSignIn("tok", parseUser(user.toStdString())));
        QCOMPARE(getToken(), QString());
        // Not even the file is created, so the record is checked before the token or anything else
        // is written.
        QVERIFY(!QFile::exists(preferences::filePath()));
    }

    void corruptFileReadsAsNoSession() {
        QVERIFY(saveSignIn("tok-1", parseUser(kUser)));
        // A cut object, valid JSON that is not an object, and bytes that are not UTF-8.
        for (const QByteArray &junk : {QByteArray("{\"token\":"), QByteArray("[1,2]"), QByteArray("\xff\xfe")}) {
            QFile f(preferences::filePath());
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(junk);
            // Closing flushes the buffered bytes; before that the getters could still read an
            // empty file.
            f.close();
            QCOMPARE(getToken(), QString());
            QCOMPARE(getSocieteId(), 0);
        }
        // Typed values: a text where a number is expected reads as absent.
        QFile f(preferences::filePath());
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(R"({"societeId":"2","token":5})");
        f.close();
        // No conversion in either direction: the text "2" does not become 2, nor the number 5 the
        // text "5".
        QCOMPARE(getSocieteId(), 0);
        QCOMPARE(getToken(), QString());
        // The next sign-in rewrites it.
        QVERIFY(saveSignIn("tok-2", parseUser(kUser)));
        QCOMPARE(getToken(), QStringLiteral("tok-2"));
        QCOMPARE(getSocieteId(), 2);
    }

    void unwritableFolderThrows() {
        // A plain file where a folder is needed stops the write whatever rights the user running
        // the test has.
        QFile blocker(dir->path() + "/blocked");
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        preferences::setDirectory(dir->path() + "/blocked/conf"); // a file stands in the way
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, preferences::setString("token", "t"));
        // Only writing throws; reading from the same impossible folder gives an empty token.
        QCOMPARE(getToken(), QString());
    }
};

QTEST_GUILESS_MAIN(TestSessionStore)
#include "tst_session_store.moc"
