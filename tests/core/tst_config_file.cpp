// The configuration files: which of the environment, the user's file, the machine's
// file and the built-in default each setting takes, what a hand-written file may hold,
// files that cannot be read, and writing the server address back.
#include "platform/config_file.h"
#include "platform/preferences.h"
#include "platform/settings.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// envFor finds a variable by its position, so this order must match its list of keys. init and
// cleanup unset each name listed here.
const char *const kEnv[] = {"OVRA_BASE_URL", "OVRA_SUPPORT_PHONE", "OVRA_PROBE_HOST", "OVRA_CA_FILE",
                            "OVRA_RECEIPT_FORMAT"};

// A file column: null for no file, kFolder for a folder where the file should be.
const QByteArray kFolder = "<folder>";
// The length is given because the data starts with a zero byte, at which a plain C string would
// end.
const QByteArray kGarbage("\x00\xff\xfe[[[=\n==\x01", 10);

// settings::baseUrl() returns a trimmed address, so the built-in one is trimmed the same way
// before the two are compared.
QString builtIn(const char *value) { return settings::trimBaseUrl(QString::fromUtf8(value)); }

// A key that matches none of the tests falls through to the receipt format, so a misspelt key in a
// row would compare the wrong setting.
QString valueOf(const QString &key) {
    if (key == QLatin1String("server_url")) return settings::baseUrl();
    if (key == QLatin1String("support_phone")) return settings::supportPhone();
    if (key == QLatin1String("probe_host")) return settings::probeHost();
    if (key == QLatin1String("ca_file")) return settings::caFile();
    return receiptFormatKey(settings::receiptFormat());
}

// The key must be in the list: indexOf gives -1 for an unknown one, which is no valid index into
// kEnv.
QString envFor(const QString &key) {
    static const QStringList keys{"server_url", "support_phone", "probe_host", "ca_file", "receipt_format"};
    return QString::fromLatin1(kEnv[keys.indexOf(key)]);
}

// Null content means no file at all, while empty content that is not null would create an empty
// file. A QVERIFY that fails here leaves only this helper, though the test is still marked as
// failed.
void place(const QString &path, const QByteArray &content) {
    if (content.isNull()) return;
    if (content == kFolder) {
        // A folder cannot be opened as a file by any account, which file permissions would not
        // ensure for an administrator.
        QVERIFY(QDir().mkpath(path));
        return;
    }
    // The temporary folder starts out empty, so "user" and "etc" have to be created before a file
    // can go in them.
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
}

// Reads raw bytes, without line-end conversion, so that the garbage file can be compared exactly.
// A file that cannot be opened looks the same as an empty one.
QByteArray fileText(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// QtTest calls init and cleanup around each test, and around each row of a table, so every row
// starts with fresh folders and no setting carried over.
class TestConfigFile : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> dir;

private slots:
    void init() {
        // Replacing the pointer also deletes the previous row's folder and its files.
        dir = std::make_unique<QTemporaryDir>();
        preferences::setDirectory(dir->filePath(QStringLiteral("user")));
        qputenv("OVRA_SYSTEM_CONFIG", dir->filePath(QStringLiteral("etc/ovra.conf")).toUtf8());
        // A variable set on the computer running the tests would win over the files and change the
        // results.
        for (const char *e : kEnv) qunsetenv(e);
        // Comes last, once both paths and the environment are set, to drop what was read for the
        // previous row.
        configfile::reload();
    }
    // QtTest also calls this after a failed row, so a variable set there cannot reach the next
    // one.
    void cleanup() {
        for (const char *e : kEnv) qunsetenv(e);
    }

    // The sources rank as environment, user file, machine file, built-in default. For the receipt
    // format, the choice saved on the account screen comes between the environment and the files.
    void precedence_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("env");        // empty: unset
        QTest::addColumn<QByteArray>("user");    // the user's ovra.conf
        QTest::addColumn<QByteArray>("machine"); // the machine's ovra.conf
        QTest::addColumn<QString>("saved");      // receipt format chosen on the account screen
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("warnsAbout"); // "user", "machine" or empty
        const QByteArray none;
        const QString url = builtIn(OVRA_DEFAULT_BASE_URL);
        const QString phone = QString::fromUtf8(OVRA_DEFAULT_SUPPORT_PHONE);
        const QString probe = QString::fromUtf8(OVRA_DEFAULT_PROBE_HOST);
        // Returns the row so that the other columns can be streamed after the key. Plain literals
        // fit the QString columns because QtTest stores a C string as a QString.
        auto row = [](const char *name, const char *key) -> QTestData & { return QTest::newRow(name) << QString(key); };

        row("url: environment over both files", "server_url")
            << "https://env.example" << QByteArray("server_url = https://user.example\n")
            << QByteArray("server_url = https://machine.example\n") << "" << "https://env.example" << "";
        // The slash at the end of the file's address is missing from the expected one, as
        // addresses are trimmed when read.
        row("url: user file over machine file", "server_url")
            << "" << QByteArray("server_url = https://user.example/\n")
            << QByteArray("server_url = https://machine.example\n") << "" << "https://user.example" << "";
        row("url: machine file alone", "server_url")
            << "" << none << QByteArray("server_url=https://machine.example:8443//\n") << ""
            << "https://machine.example:8443" << "";
        row("url: loopback http from a file", "server_url")
            << "" << QByteArray("server_url = http://127.0.0.1:8080\n") << none << "" << "http://127.0.0.1:8080" << "";
        // A refused value does not end the search, it passes on to the next source. No file is
        // named because the fault lies in the environment.
        row("url: refused environment, user file taken", "server_url")
            << "http://env.example" << QByteArray("server_url = https://user.example\n") << none << ""
            << "https://user.example" << "";
        row("url: refused user file, machine file taken", "server_url")
            << "" << QByteArray("server_url = http://user.example\n")
            << QByteArray("server_url = https://machine.example\n") << "" << "https://machine.example" << "user";
        row("url: refused machine file, built-in", "server_url")
            << "" << none << QByteArray("server_url = ftp://machine.example\n") << "" << url << "machine";
        row("url: nothing anywhere", "server_url") << "" << none << none << "" << url << "";
        row("url: comments and a trailing comment", "server_url")
            << ""
            << QByteArray("# Ovra, poste du guichet\n"
                          "# server_url = https://commented.example\n"
                          "   ; server_url = https://semicolon.example\n"
                          "\n"
                          "  server_url   =   https://user.example   ; fourni par l'informatique\n")
            << none << "" << "https://user.example" << "";
        // Keys under [General] count as keys outside any section, and Windows line ends do not
        // become part of the value.
        row("url: [General] as QSettings writes it", "server_url")
            << "" << QByteArray("[General]\r\nserver_url=https://user.example\r\n") << none << ""
            << "https://user.example" << "";
        row("url: another section is not read", "server_url")
            << "" << QByteArray("[imprimante]\nserver_url = https://printer.example\n")
            << QByteArray("server_url = https://machine.example\n") << "" << "https://machine.example" << "";
        row("url: quoted", "server_url")
            << "" << QByteArray("server_url = \"https://user.example\"\n") << none << "" << "https://user.example"
            << "";
        // An empty value counts as not set, so the machine's file is still consulted.
        row("url: empty value in the user file", "server_url")
            << "" << QByteArray("server_url =\n") << QByteArray("server_url = https://machine.example\n") << ""
            << "https://machine.example" << "";
        row("url: garbage user file", "server_url")
            << "" << kGarbage << QByteArray("server_url = https://machine.example\n") << ""
            << "https://machine.example" << "user";
        // One bad line discards the whole file, including the valid address before it, and the
        // warning names that file.
        row("url: a malformed line voids the user file", "server_url")
            << "" << QByteArray("server_url = https://user.example\nceci n'est pas un réglage\n")
            << QByteArray("server_url = https://machine.example\n") << "" << "https://machine.example" << "user";
        row("url: unterminated quote voids the user file", "server_url")
            << "" << QByteArray("server_url = \"https://user.example\n")
            << QByteArray("server_url = https://machine.example\n") << "" << "https://machine.example" << "user";
        row("url: unreadable user file", "server_url")
            << "" << kFolder << QByteArray("server_url = https://machine.example\n") << ""
            << "https://machine.example" << "user";
        row("url: unreadable machine file", "server_url") << "" << none << kFolder << "" << url << "machine";

        row("phone: environment over files", "support_phone")
            << "+225 01" << QByteArray("support_phone = +225 02\n") << QByteArray("support_phone = +225 03\n") << ""
            << "+225 01" << "";
        // QSettings would split an unquoted value at the comma and return a list; here the text
        // must stay whole.
        row("phone: user file, commas kept", "support_phone")
            << "" << QByteArray("support_phone = +225 07 00, poste 12\n")
            << QByteArray("support_phone = +225 03\n") << "" << "+225 07 00, poste 12" << "";
        // The files are combined key by key: a user file that only sets probe_host does not hide
        // the machine's support_phone.
        row("phone: machine file", "support_phone")
            << "" << QByteArray("probe_host = x\n") << QByteArray("support_phone = +225 03\n") << ""
            << "+225 03" << "";
        row("phone: built-in", "support_phone") << "" << none << none << "" << phone << "";

        row("probe: environment over files", "probe_host")
            << "env.example" << QByteArray("probe_host = user.example\n")
            << QByteArray("probe_host = machine.example\n") << "" << "env.example" << "";
        row("probe: user file over machine", "probe_host")
            << "" << QByteArray("probe_host = user.example\n") << QByteArray("probe_host = machine.example\n")
            << "" << "user.example" << "";
        row("probe: built-in under a garbage machine file", "probe_host") << "" << none << kGarbage << "" << probe
                                                                          << "machine";

        row("ca: environment over files", "ca_file")
            << "/env/ca.pem" << QByteArray("ca_file = /user/ca.pem\n") << QByteArray("ca_file = /etc/ca.pem\n")
            << "" << "/env/ca.pem" << "";
        row("ca: user file over machine", "ca_file")
            << "" << QByteArray("ca_file = /user/ca.pem\n") << QByteArray("ca_file = /etc/ca.pem\n") << ""
            << "/user/ca.pem" << "";
        row("ca: machine file", "ca_file") << "" << none << QByteArray("ca_file = /etc/ca.pem\n") << ""
                                           << "/etc/ca.pem" << "";
        // This setting has no built-in value, so the result is an empty text.
        row("ca: none", "ca_file") << "" << none << none << "" << "" << "";

        row("receipt: environment over the saved choice", "receipt_format")
            << "58" << QByteArray("receipt_format = 80\n") << none << "80" << "58" << "";
        // 72 is not a known format, but the variable still decides: the result is the default a5,
        // not the saved 80 or either file. A refused address behaves differently and falls through
        // to the files.
        row("receipt: unreadable environment still locks", "receipt_format")
            << "72" << QByteArray("receipt_format = 80\n") << QByteArray("receipt_format = 58\n") << "80" << "a5"
            << "";
        row("receipt: saved choice over both files", "receipt_format")
            << "" << QByteArray("receipt_format = 80\n") << QByteArray("receipt_format = 80\n") << "58" << "58"
            << "";
        row("receipt: user file over machine", "receipt_format")
            << "" << QByteArray("receipt_format = 58\n") << QByteArray("receipt_format = 80\n") << "" << "58" << "";
        row("receipt: machine file over the default", "receipt_format")
            << "" << none << QByteArray("receipt_format = 80\n") << "" << "80" << "";
        // a4 is refused with a warning naming the user's file, and the machine's 58 is used.
        row("receipt: refused user file, machine taken", "receipt_format")
            << "" << QByteArray("receipt_format = a4\n") << QByteArray("receipt_format = 58\n") << "" << "58"
            << "user";
        row("receipt: nothing", "receipt_format") << "" << none << none << "" << "a5" << "";
    }

    void precedence() {
        QFETCH(QString, key);
        QFETCH(QString, env);
        QFETCH(QByteArray, user);
        QFETCH(QByteArray, machine);
        QFETCH(QString, saved);
        QFETCH(QString, expected);
        QFETCH(QString, warnsAbout);
        // The files must exist before the first setting is read, because their content is then
        // kept until a reload.
        place(configfile::userPath(), user);
        place(configfile::systemPath(), machine);
        if (!env.isEmpty()) qputenv(envFor(key).toUtf8().constData(), env.toUtf8());
        if (!saved.isEmpty()) settings::setReceiptFormat(*receiptFormatFromKey(saved));
        if (!warnsAbout.isEmpty()) {
            const QString path = warnsAbout == QLatin1String("user") ? configfile::userPath() : configfile::systemPath();
            // Must be registered before the value is read. QtTest fails the row if the expected
            // warning does not come. The path is escaped because its dots would otherwise match
            // any character. Rows with an empty column register nothing.
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QRegularExpression::escape(path)));
        }
        QCOMPARE(valueOf(key), expected);
        // The format counts as forced as soon as the variable is set, even to the unreadable 72.
        // Values from files or the saved choice do not force it.
        QCOMPARE(settings::receiptFormatForced(), key == QLatin1String("receipt_format") && !env.isEmpty());
    }

    // Read once: a file changed behind the application's back counts from the next reload.
    void filesAreReadOnceUntilReload() {
        place(configfile::systemPath(), "probe_host = first.example\n");
        QCOMPARE(settings::probeHost(), QStringLiteral("first.example"));
        QFile::remove(configfile::systemPath());
        place(configfile::systemPath(), "probe_host = second.example\n");
        // The file was deleted and written again, yet the first value must still be returned.
        QCOMPARE(settings::probeHost(), QStringLiteral("first.example"));
        configfile::reload();
        QCOMPARE(settings::probeHost(), QStringLiteral("second.example"));
    }

    void savedAddressKeepsTheRestOfTheFile_data() {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QStringList>("keptLines"); // still in the file afterwards
        QTest::newRow("no file") << QByteArray() << QStringList();
        QTest::newRow("comments and other keys")
            << QByteArray("# poste 3\nprobe_host = intranet.example\n; fin\n")
            << QStringList{"# poste 3", "probe_host = intranet.example", "; fin"};
        // Only the address in [General] is replaced. The same key under [imprimante] belongs to
        // another section and must stay as it is.
        QTest::newRow("address replaced in [General], other section kept")
            << QByteArray("[General]\nserver_url=https://old.example\n\n[imprimante]\nserver_url = kept\n")
            << QStringList{"[General]", "[imprimante]", "server_url = kept"};
        // The new key has to go before the section header or under [General]; added at the end, it
        // would become part of [imprimante].
        QTest::newRow("another section first")
            << QByteArray("[imprimante]\nmodele = x\n") << QStringList{"[imprimante]", "modele = x"};
        QTest::newRow("garbage file") << kGarbage << QStringList();
    }
    void savedAddressKeepsTheRestOfTheFile() {
        QFETCH(QByteArray, before);
        QFETCH(QStringList, keptLines);
        const QString path = configfile::userPath();
        if (!before.isEmpty()) place(path, before);
        // Registered before saving, because the warning comes while the damaged file is being
        // read.
        if (before == kGarbage) QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QRegularExpression::escape(path)));
        const QString address = QStringLiteral("https://ovra.example.com");
        // Saved with a trailing slash and expected without one, both in the file and in the
        // setting.
        settings::saveBaseUrl(address + QStringLiteral("/"));
        QCOMPARE(configfile::userValue(QStringLiteral("server_url")), address);
        // There is no reload in between, so saving must also update the value in use.
        QCOMPARE(settings::baseUrl(), address);
        // Still a file in Qt's INI format.
        QSettings qt(path, QSettings::IniFormat);
        // Without a group, QSettings looks under [General] or outside sections, so an address
        // written into [imprimante] would not be found.
        QCOMPARE(qt.value(QStringLiteral("server_url")).toString(), address);
        const QStringList lines = QString::fromUtf8(fileText(path)).split(QLatin1Char('\n'));
        // Whole lines are compared, so a kept line must come back with the same spacing and
        // comment sign.
        for (const QString &l : keptLines) QVERIFY2(lines.contains(l), qPrintable(l));
        // Searches for part of a line, so the old address may not remain anywhere, even in a
        // comment.
        QCOMPARE(lines.filter(QStringLiteral("old.example")), QStringList());
        // An unreadable file is not simply overwritten: its original bytes are kept next to it
        // under .bak.
        if (before == kGarbage) QCOMPARE(fileText(path + QStringLiteral(".bak")), before);
    }

    // Values that need it are quoted, and read back as written.
    void writtenValuesReadBack() {
        // Unquoted, the first value would be cut at the semicolon, which starts a comment. The
        // second has outer spaces, quotes and a backslash, which need quoting and escaping to
        // survive.
        for (const QString &v : {QStringLiteral("+225 07 ; poste 2"), QStringLiteral(" a \"b\" \\ c ")}) {
            configfile::setUserValue(QStringLiteral("support_phone"), v);
            QCOMPARE(configfile::read(configfile::userPath()).value(QStringLiteral("support_phone")), v);
        }
    }

    void unwritableUserFolderThrows() {
        // With a file where the folder should be, the folder cannot be created whatever the
        // account's rights, so saving has to fail and the caller has to be told.
        place(dir->filePath(QStringLiteral("blocked")), "a file, not a folder");
        preferences::setDirectory(dir->filePath(QStringLiteral("blocked")));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, settings::saveBaseUrl(QStringLiteral("https://x.example")));
    }

    // Unset, the user's file is ~/.config/ovra/ovra.conf, not inside the session's folder.
    void userFileInTheUsersConfigurationFolder() {
        // An empty directory removes the override set by init, so the path is worked out from the
        // environment again.
        preferences::setDirectory(QString());
        qunsetenv("OVRA_CONFIG_DIR");
        const QByteArray was = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", dir->filePath(QStringLiteral("home-config")).toUtf8());
        // Taken while XDG_CONFIG_HOME points into the temporary folder, so that the save below
        // does not touch the real configuration of the person running the tests.
        const QString path = configfile::userPath();
        settings::saveBaseUrl(QStringLiteral("https://ovra.example.com"));
        // Restored before the checks, because a failing QCOMPARE leaves the function at once. A
        // null value means the variable was not set, which differs from set but empty.
        was.isNull() ? qunsetenv("XDG_CONFIG_HOME") : qputenv("XDG_CONFIG_HOME", was);
        QCOMPARE(path, dir->filePath(QStringLiteral("home-config/ovra/ovra.conf")));
        QVERIFY(QFile::exists(path));
        QCOMPARE(configfile::read(path).value(QStringLiteral("server_url")), QStringLiteral("https://ovra.example.com"));
    }
};

// These tests need only a QCoreApplication, so they run without a display.
QTEST_GUILESS_MAIN(TestConfigFile)
#include "tst_config_file.moc"
