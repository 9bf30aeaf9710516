// Print, preview, share and save-and-open, with every modal window answered by its hook.
#include "fixtures.h"
#include "pdf_probe.h"

#include "platform/pdf/dialog_hooks.h"
#include "platform/pdf/file_saver.h"
#include "platform/pdf/pdf_preview.h"
#include "platform/pdf/print_service.h"
#include "platform/pdf/share_service.h"

#include <QApplication>
#include <QComboBox>
#include <QPdfDocument>
#include <QPrinter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <QCoroTask>

using namespace docui;

#ifndef Q_MOC_RUN
namespace {

// Lays 80 one-column rows on A4. The name's page count is not asserted here: printThroughDialog
// reads the count back from these same bytes and compares with that.
QByteArray twoPages() {
    using namespace pdf;
    std::vector<TableRow> rows;
    rows.reserve(80);
    for (int i = 0; i < 80; ++i)
        rows.push_back({{text(QStringLiteral("ligne %1").arg(i))}, std::nullopt});
    return *renderFlow(PageFormat::a4(), {table({TableColumn::flexible(1)}, std::move(rows), {})});
}

// A file that can't be opened reads as an empty array, so a comparison with expected content fails
// normally instead of stopping the run.
QByteArray readFile(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace
#endif

class TestServices : public QObject {
    Q_OBJECT
private slots:
    void init();
    void safeFileNames_data();
    void safeFileNames();
    void folderFromProfile();
    void folderFromSystem();
    void atomicWrite();
    void saveAndOpenReplacesAndOpens();
    void shareThroughSaveDialog();
    void printThroughDialog();
    void previewAsksForEachFormat();
    void previewErrorView();
    void previewActions();

private:
    // The folder standing in for the user's home. Assigning a new one in init destroys the
    // previous QTemporaryDir, which deletes its files with it.
    std::unique_ptr<QTemporaryDir> m_home;
};

// QtTest runs this before each test function and each data row, so every run starts with an empty
// home that has neither Downloads nor Documents. On Unix, QStandardPaths derives its folders from
// HOME.
void TestServices::init() {
    m_home = std::make_unique<QTemporaryDir>();
    qputenv("HOME", m_home->path().toLocal8Bit());
    // On Linux, Qt also reads user-dirs.dirs from the configuration folder. Pointing it at a path
    // that does not exist keeps the developer's own folder mapping out of the tests.
    qputenv("XDG_CONFIG_HOME", (m_home->path() + "/config").toLocal8Bit());
    // saveAndOpenReplacesAndOpens compares the complete list of requested paths, so it must start
    // without requests from another test.
    OpenerHook::clear();
}

void TestServices::safeFileNames_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("safe");
    QTest::newRow("plain") << "recu_COL-2025-1.pdf"
                           << "recu_COL-2025-1.pdf";
    QTest::newRow("accents kept") << "recu_Réf-é.pdf"
                                  << "recu_Réf-é.pdf";
    QTest::newRow("separators") << "recu_A/B\\C.pdf"
                                << "recu_A_B_C.pdf";
    // The slashes become underscores, giving ".._.._etc_passwd", and the leading dots are then
    // gone. The inner ".." may stay because no separator is left beside it.
    QTest::newRow("climbing out") << "../../etc/passwd"
                                  << "_.._etc_passwd";
    QTest::newRow("Windows reserved") << "a:b*c?d\"e<f>g|h"
                                      << "a_b_c_d_e_f_g_h";
    QTest::newRow("control characters") << QString("a\nb\tc") << "a_b_c";
    // Nothing remains once the dots are stripped, so the expected value is the fallback that
    // safeFileNames passes in.
    QTest::newRow("only dots") << ".."
                               << "fallback.pdf";
    QTest::newRow("empty") << ""
                           << "fallback.pdf";
    // Spaces and dots are mixed at both ends, so trimming only one kind would leave the other
    // behind.
    QTest::newRow("hidden and trailing dot") << " .cache. "
                                             << "cache";
}

void TestServices::safeFileNames() {
    QFETCH(QString, name);
    QFETCH(QString, safe);
    QCOMPARE(safeFileName(name, "fallback.pdf"), safe);
}

void TestServices::folderFromProfile() {
    // The profile rule joins "\Downloads" to the profile folder as the system spells it.
    QTemporaryDir profileParent;
    const QString profile = profileParent.path() + "/user";
    QVERIFY(QDir().mkpath(profile));
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // The profile folder exists but has no Downloads yet, so the answer is the documents folder.
    QCOMPARE(receiptFolderFor(profile), documents);
    // Where the backslash is an ordinary file name character, this creates a folder called
    // "user\Downloads" next to "user", still within profileParent. On Windows it creates Downloads
    // inside the profile.
    QVERIFY(QDir().mkpath(profile + "\\Downloads"));
    QCOMPARE(receiptFolderFor(profile), profile + "\\Downloads");
    QCOMPARE(receiptFolderFor(QString()), documents); // no profile variable
}

void TestServices::folderFromSystem() {
    const QString home = m_home->path();
    QCOMPARE(receiptFolder(), home + "/Documents"); // no Downloads folder: documents, created
    QVERIFY(QFileInfo(home + "/Documents").isDir());
    QVERIFY(QDir().mkpath(home + "/Downloads"));
    // Documents exists by now too, so this also shows that Downloads takes precedence over it.
    QCOMPARE(receiptFolder(), home + "/Downloads");
}

void TestServices::atomicWrite() {
    const QString path = m_home->path() + "/out.pdf";
    QVERIFY(writeFileAtomically(path, "first"));
    QVERIFY(writeFileAtomically(path, "second"));
    QCOMPARE(readFile(path), QByteArray("second"));
    QCOMPARE(QDir(m_home->path()).entryList(QDir::Files), QStringList{"out.pdf"}); // no leftovers
    // A missing parent folder makes the write fail; the next line checks that it was not created
    // on the way.
    QVERIFY(!writeFileAtomically(m_home->path() + "/missing/out.pdf", "x"));
    QVERIFY(!QFileInfo::exists(m_home->path() + "/missing"));
}

void TestServices::saveAndOpenReplacesAndOpens() {
    QVERIFY(QDir().mkpath(m_home->path() + "/Downloads"));
    const QString expected = m_home->path() + "/Downloads/recu_COL-9.pdf";
    OpenerHook::setNextAnswer(false); // the outcome of opening is not looked at
    // The returned path tells where the file was written, even though the opener answered false.
    QCOMPARE(saveAndOpen("v1", "recu_COL-9.pdf"), std::optional<QString>(expected));
    OpenerHook::setNextAnswer(true);
    QCOMPARE(saveAndOpen("v2", "recu_COL-9.pdf"), std::optional<QString>(expected));
    QCOMPARE(readFile(expected), QByteArray("v2"));
    // Both calls reached the opener with the same path: the second save replaced the file instead
    // of choosing a new name.
    QCOMPARE(OpenerHook::requested(), QStringList({expected, expected}));

    // A reference that tries to leave the folder stays inside it.
    OpenerHook::setNextAnswer(true);
    // Only the folder of the result is checked, not the name the file ends up with.
    const auto inside = saveAndOpen("x", "recu_../../x.pdf");
    QVERIFY(inside);
    QCOMPARE(QFileInfo(*inside).absolutePath(), m_home->path() + "/Downloads");
}

void TestServices::shareThroughSaveDialog() {
    QVERIFY(QDir().mkpath(m_home->path() + "/Downloads"));
    const QString chosen = m_home->path() + "/chosen.pdf";
    SaveDialogHook::setNextAnswer(chosen);
    // sharePdf is a coroutine; waitFor runs the event loop until it finishes, so the file can be
    // read right after.
    const auto written = QCoro::waitFor(sharePdf("%PDF-bytes", "ticket_7.pdf"));
    QCOMPARE(written, std::optional<QString>(chosen));
    QCOMPARE(readFile(chosen), QByteArray("%PDF-bytes"));
    QCOMPARE(SaveDialogHook::lastProposal(), m_home->path() + "/Downloads/ticket_7.pdf");

    SaveDialogHook::setNextAnswer(std::nullopt); // cancelled
    QCOMPARE(QCoro::waitFor(sharePdf("other", "document.pdf")), std::optional<QString>());
    // Cancelling must leave the file from the first share as it was.
    QCOMPARE(readFile(chosen), QByteArray("%PDF-bytes"));
}

void TestServices::printThroughDialog() {
    const QByteArray pdf = twoPages();
    const QString out = m_home->path() + "/printed.pdf";
    // The callback sets up the printer as a user would in the dialog. Output goes to a PDF file,
    // so no real printer is needed.
    PrintDialogHook::setNextAnswer(true, [&](QPrinter &printer) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(out);
        printer.setResolution(72);
        printer.setPageSize(QPageSize(QPageSize::Letter)); // another paper: same pages, scaled
    });
    QVERIFY(QCoro::waitFor(printPdf(pdf, "envoi_COL-9")));
    PdfProbe printed(readFile(out));
    QVERIFY(printed.valid());
    // Letter is 792 points high against about 842 for A4. Equal counts show that the shorter paper
    // did not push content onto extra pages.
    QCOMPARE(printed.pageCount(), PdfProbe(pdf).pageCount());
    QProcess info;
    // Needs the pdfinfo tool on the PATH; without it the output is empty and the check below
    // fails.
    info.start("pdfinfo", {out});
    info.waitForFinished();
    QVERIFY(QString::fromUtf8(info.readAllStandardOutput()).contains("envoi_COL-9")); // job name

    PrintDialogHook::setNextAnswer(false);
    // The first print left this file behind, so it has to go before its absence can prove that a
    // refused dialog prints nothing.
    QFile::remove(out);
    QVERIFY(!QCoro::waitFor(printPdf(pdf, "envoi_COL-9")));
    QVERIFY(!QFileInfo::exists(out));
}

void TestServices::previewAsksForEachFormat() {
    PdfPreview preview;
    QList<pdf::PageFormat> asked;
    preview.setBuilder([&](const pdf::PageFormat &f) {
        asked << f;
        return PreviewResult{pdf::renderFlow(f, {pdf::text("Liste")}), {}};
    });
    // Setting the builder already runs it once, before the window is shown.
    QCOMPARE(asked.size(), 1);
    QCOMPARE(preview.isLetter(), PdfPreview::letterByDefault());
    // The starting paper depends on letterByDefault, so A4 is chosen explicitly before its numbers
    // are checked.
    preview.setLetter(false);
    QCOMPARE(qRound(preview.pageFormat().width), 595);
    // 56.69 points is 20 mm: 20 * 72 / 25.4 = 56.693, compared in hundredths.
    QCOMPARE(qRound(preview.pageFormat().margins.left * 100), 5669);

    preview.paperBox()->setCurrentIndex(preview.paperBox()->findText("Letter"));
    QCOMPARE(asked.last().width, 612.0);
    QCOMPARE(asked.last().height, 792.0);
    QCOMPARE(asked.last().margins.left, 72.0);
    preview.orientationButton()->click();
    // Landscape swaps the sides, so Letter's height of 792 becomes the width the builder is asked
    // for.
    QCOMPARE(asked.last().width, 792.0);
    QVERIFY(!preview.showsError());
    QCOMPARE(preview.document()->pageCount(), 1);
    QCOMPARE(preview.document()->pagePointSize(0), QSizeF(792, 612));
    QCOMPARE(preview.paperBox()->count(), 2);
    QCOMPARE(preview.paperBox()->itemText(0), "A4");

    preview.resize(500, 600);
    preview.show();
    QVERIFY(QTest::qWaitForWindowExposed(&preview));
    // Names a folder for a screenshot; when unset, the picture and its half-second wait are
    // skipped.
    const QString shot = qEnvironmentVariable("OVRA_PDF_SHOTS");
    if (!shot.isEmpty()) {
        QTest::qWait(500); // pages are painted once rendered
        preview.grab().save(shot + "/preview.png");
    }
}

void TestServices::previewErrorView() {
    PdfPreview preview;
    // The builder captures this by reference, so changing it alters the next result, but the
    // preview only learns of it through rebuild.
    bool fail = true;
    preview.setBuilder([&](const pdf::PageFormat &) {
        return fail ? PreviewResult{std::nullopt, "Voyage sans route"}
                    : PreviewResult{pdf::renderFlow(pdf::PageFormat::a4(), {pdf::text("ok")}), {}};
    });
    QVERIFY(preview.showsError());
    QCOMPARE(preview.errorText(), "Voyage sans route");
    QVERIFY(!preview.printButton()->isEnabled());
    QVERIFY(!preview.shareButton()->isEnabled());
    fail = false;
    preview.rebuild();
    QVERIFY(!preview.showsError());
    QVERIFY(preview.printButton()->isEnabled());
}

void TestServices::previewActions() {
    PdfPreview preview;
    preview.setJobName("liste");
    preview.setShareFileName("document.pdf");
    preview.setBuilder([](const pdf::PageFormat &f) {
        return PreviewResult{pdf::renderFlow(f, {pdf::text("Liste")}), {}};
    });
    const QString out = m_home->path() + "/p.pdf";
    PrintDialogHook::setNextAnswer(true, [&](QPrinter &printer) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(out);
        printer.setResolution(72);
    });
    QSignalSpy printed(&preview, &PdfPreview::printed);
    preview.printButton()->click();
    // The click returns before the job is known to be done, so the check keeps the event loop
    // running until the signal arrives or the time runs out.
    QTRY_COMPARE(printed.size(), 1);
    QCOMPARE(printed.first().first().toBool(), true);
    QVERIFY(QFileInfo(out).size() > 0);

    const QString shared = m_home->path() + "/shared.pdf";
    SaveDialogHook::setNextAnswer(shared);
    QSignalSpy sharedSpy(&preview, &PdfPreview::shared);
    preview.shareButton()->click();
    QTRY_COMPARE(sharedSpy.size(), 1);
    QCOMPARE(sharedSpy.first().first().toString(), shared);
    // The shared file holds exactly the bytes the preview reports, not a different rendering.
    QCOMPARE(readFile(shared), preview.bytes());
    QVERIFY(SaveDialogHook::lastProposal().endsWith("/document.pdf"));
}

QTEST_MAIN(TestServices)
#include "tst_services.moc"
