// Printing: the document's own bytes go to the file or to the CUPS queue, never pictures
// of its pages.
#include "fixtures.h"
#include "pdf_probe.h"

#include "documents/passenger_list_pdf.h"
#include "documents/pdf_impression.h"
#include "platform/pdf/dialog_hooks.h"
#include "platform/pdf/pdf_document.h"
#include "platform/pdf/print_service.h"

#include <QElapsedTimer>
#include <QFile>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <QCoroTask>

#include <cups/cups.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <thread>

using namespace docui;

#ifndef Q_MOC_RUN
namespace {

// Follows a PDF's bytes to an output file or to an IPP exchange and compares what arrives with
// what was sent. The file tests print or title a document, then read it back through PdfProbe and
// the pdfinfo tool. The option tests set up a QPrinter and look into the CupsJob derived from it.
// The queue tests submit to IppServer, which answers on its own thread with status codes fixed by
// the test, so no real print queue is needed. The helpers report failure as empty values, which
// the callers' own checks have to catch.
QByteArray readFile(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// pdfinfo's "Key: value" lines, with one "Page N size" line per page.
QString pdfinfo(const QString &path, int pages) {
    // The -f and -l range is what makes pdfinfo number its size lines; without it there is a
    // single "Page size:" line, which pageSizes() would not match. The call blocks for up to 60 s.
    // If the tool cannot start, the result is empty.
    QProcess p;
    p.start(QStringLiteral("pdfinfo"), {QStringLiteral("-f"), QStringLiteral("1"),
                                        QStringLiteral("-l"), QString::number(pages), path});
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Sizes come back in the order of the lines. "Page    2 size:  419.53 x 595.28 pts" gives
// QSizeF(419.53, 595.28), and text without such lines gives an empty list.
QList<QSizeF> pageSizes(const QString &info) {
    QList<QSizeF> out;
    static const QRegularExpression re(
        QStringLiteral("Page\\s+\\d+ size:\\s+([\\d.]+) x ([\\d.]+) pts"));
    for (auto it = re.globalMatch(info); it.hasNext();) {
        const auto m = it.next();
        out << QSizeF(m.captured(1).toDouble(), m.captured(2).toDouble());
    }
    return out;
}

// The key becomes part of the pattern unescaped, so it must hold no regular expression characters.
// MultilineOption lets ^ and $ match at each line instead of only at the ends of the whole text. A
// missing key gives a null string.
QString infoField(const QString &info, const QString &key) {
    const auto m = QRegularExpression(QStringLiteral("^") + key + QStringLiteral(":\\s*(.*)$"),
                                      QRegularExpression::MultilineOption)
                       .match(info);
    return m.hasMatch() ? m.captured(1).trimmed() : QString();
}

// Tickets share one JSON template and differ only by id and name, so 70 passengers give Passager1
// to Passager70 and a test can look for the first, a middle and the last one. A failed build turns
// into an empty array, which the callers' checks on the header or the size then reject.
QByteArray passengerList(int passengers) {
    const Trip trip = fx::read<Trip>(
        R"({"id":7,"driver":"Moussa","convoyor":"Issa","departure_date":"05/03/2025",
      "bus":{"registration_no":"AB-123","model":"Yutong"},"route":{"name":"Abidjan-Bouake"},
      "schedule":{"departure_time":"07:30"}})");
    QList<TicketVoyage> tickets;
    for (int i = 1; i <= passengers; ++i) {
        TicketVoyage t = fx::read<TicketVoyage>(
            R"({"id":1,"customer":{"name":"Passager","telephone":"0700"},"to_stop":{"ville":{"name":"Bouake"}},
            "from_stop":{"ville":{"name":"Abidjan"}},
            "trip":{"id":7,"departure_date":"05/03/2025","schedule":{"departure_time":"07:30"}}})");
        t.id = i;
        // The pointer-like access relies on the template above containing a customer object.
        t.customer->name = QStringLiteral("Passager%1").arg(i);
        tickets << t;
    }
    return generatePassengerListPdf(trip, tickets, pdf::PageFormat::a4()).value_or(QByteArray());
}

// A small document on a narrow roll: 80 mm of paper less 3 mm on both sides leaves 74 mm for the
// text. A failed build gives an empty array.
QByteArray thermalReceipt() {
    const pdf::PageFormat roll{80 * pdf::kMm, 200 * pdf::kMm, pdf::Insets::all(3 * pdf::kMm)};
    return pdf::renderFlow(roll, {pdf::text("Reçu COL-0042"), pdf::text("Total 2 000 F")})
        .value_or(QByteArray());
}

using Expected = QMap<QString, QString>;

// An option that is not in the job gives a null string, which compares equal to "". The Expected
// tables use this to state that an option must not be sent. With media=a followed by media=b the
// result is "b", so the loop must not stop at the first match.
QString optionValue(const CupsJob &job, const QByteArray &name) {
    QString value; // the last one wins, as with cupsAddOption
    for (const auto &[n, v] : job.options)
        if (n == name) value = QString::fromUtf8(v);
    return value;
}

// A CUPS server for one test: answers IPP requests over HTTP on 127.0.0.1 and keeps
// what the client sent.
class IppServer {
public:
    // One IPP request as the server saw it. Attribute values are kept as text whatever their IPP
    // type, and a name that occurs twice keeps its last value.
    struct Request {
        int operation = 0;
        QMap<QString, QString> attributes;
        QByteArray document;
    };

    // The two statuses script the replies to Create-Job and Send-Document. If the socket cannot be
    // bound or listened on, no thread starts and port() stays 0, which a test can check before it
    // submits.
    explicit IppServer(ipp_status_t createJob = IPP_STATUS_OK,
                       ipp_status_t sendDocument = IPP_STATUS_OK)
        : m_createJob(createJob), m_sendDocument(sendDocument) {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        // The zeroed sin_port asks the kernel for a free port, so tests running side by side do
        // not collide. getsockname() then reads back which port was given.
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (::bind(m_fd, reinterpret_cast<sockaddr *>(&addr), len) != 0 || ::listen(m_fd, 4) != 0)
            return;
        ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        // The thread starts only once the socket listens. A client that connects before the first
        // accept waits in the backlog instead of being refused.
        m_thread = std::thread([this] { run(); });
    }
    // The order matters. On Linux, shutdown() wakes the thread blocked in accept, which ends the
    // loop in run(). The join then waits for a connection still being served, and only after that
    // may the descriptor be closed, since the thread uses it until its end.
    ~IppServer() {
        ::shutdown(m_fd, SHUT_RDWR);
        if (m_thread.joinable()) m_thread.join();
        ::close(m_fd);
    }
    int port() const { return m_port; }
    // Returns a copy taken under the lock, because the server thread may append while the test
    // reads.
    QList<Request> requests() const {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }

private:
    void run() {
        // Connections are served one after another, and each may carry several requests, hence the
        // inner loop. It ends when serveOne() returns false; a failed accept ends the thread.
        while (http_t *http = httpAcceptConnection(m_fd, 1)) {
            while (serveOne(http)) {
            }
            httpClose(http);
        }
    }

    // Handles one request from its HTTP headers to the written reply. True means that the
    // connection can carry another request; false makes run() close it, which is also the normal
    // end once the client has hung up.
    bool serveOne(http_t *http) {
        char uri[1024];
        if (httpReadRequest(http, uri, sizeof uri) != HTTP_STATE_POST) return false;
        http_status_t status;
        // httpUpdate() reports CONTINUE while header lines are still coming in, and OK once they
        // are complete.
        while ((status = httpUpdate(http)) == HTTP_STATUS_CONTINUE) {
        }
        if (status != HTTP_STATUS_OK) return false;
        // A client that sent "Expect: 100-continue" holds its body back until it gets this interim
        // reply. Without it, both sides could sit waiting for each other.
        if (httpGetExpect(http) == HTTP_STATUS_CONTINUE &&
            httpWriteResponse(http, HTTP_STATUS_CONTINUE) != 0)
            return false;
        ipp_t *request = ippNew();
        ipp_state_t state;
        // The DATA state means that the IPP attributes are complete. Whatever is left of the HTTP
        // body after them is the document.
        while ((state = ippRead(http, request)) != IPP_STATE_DATA)
            if (state == IPP_STATE_ERROR) {
                ippDelete(request);
                return false;
            }
        Request seen;
        seen.operation = ippGetOperation(request);
        for (ipp_attribute_t *a = ippFirstAttribute(request); a; a = ippNextAttribute(request)) {
            // CUPS separates attribute groups with nameless entries, which carry no value to keep.
            if (!ippGetName(a)) continue;
            char value[1024];
            // Turns each value into text, so the integer 42 becomes "42" and a boolean becomes
            // "true", the forms that the tests compare with.
            ippAttributeString(a, value, sizeof value);
            seen.attributes.insert(QString::fromUtf8(ippGetName(a)), QString::fromUtf8(value));
        }
        char buffer[8192];
        ssize_t n;
        // The body is read to its end before the reply. Bytes left over would be taken for the
        // start of the next request on the same connection. A request without a document leaves
        // the array empty.
        while ((n = httpRead2(http, buffer, sizeof buffer)) > 0)
            seen.document.append(buffer, n);

        // The response takes over the request's id, which the client needs to match the two.
        // Operations not handled below, such as Cancel-Job, keep the initial status of success.
        ipp_t *response = ippNewResponse(request);
        if (seen.operation == IPP_OP_CREATE_JOB) {
            ippSetStatusCode(response, m_createJob);
            // The id goes out even when the status is a refusal, so a client has to judge by the
            // status and not by the presence of an id.
            ippAddInteger(response, IPP_TAG_JOB, IPP_TAG_INTEGER, "job-id", 42);
        } else if (seen.operation == IPP_OP_SEND_DOCUMENT) {
            ippSetStatusCode(response, m_sendDocument);
        }
        {
            // Recorded before the reply is written. Once the client has its answer, requests() is
            // sure to contain the request, and the tests need no waiting.
            std::lock_guard lock(m_mutex);
            m_requests << seen;
        }
        // Clears the header fields received with the request, so that they do not mix with those
        // of the reply.
        httpClearFields(http);
        httpSetField(http, HTTP_FIELD_CONTENT_TYPE, "application/ipp");
        // The length tells the client where the reply ends, which lets it keep the connection open
        // for its next request.
        httpSetLength(http, ippLength(response));
        bool ok = httpWriteResponse(http, HTTP_STATUS_OK) == 0;
        while (ok && (state = ippWrite(http, response)) != IPP_STATE_DATA)
            ok = state != IPP_STATE_ERROR;
        ippDelete(response);
        ippDelete(request);
        return ok;
    }

    // Set at construction and not changed afterwards, so the server thread reads them without the
    // lock. m_mutex guards m_requests only.
    ipp_status_t m_createJob, m_sendDocument;
    int m_fd = -1;
    int m_port = 0;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    QList<Request> m_requests;
};

} // namespace
#endif

class TestPrinting : public QObject {
    Q_OBJECT
private slots:
    void init();
    void printToFileKeepsTheDocument_data();
    void printToFileKeepsTheDocument();
    void titleAddedOnce_data();
    void titleAddedOnce();
    void jobFromTheDialogChoices_data();
    void jobFromTheDialogChoices();
    void cupsJobCarriesThePdf();
    void cupsRefusalFails_data();
    void cupsRefusalFails();
    void cupsAwayOrSilentFails();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

// Each data row gets its own directory, so a file left by an earlier row cannot pass for this
// row's output. Replacing the pointer deletes the previous directory.
void TestPrinting::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestPrinting::printToFileKeepsTheDocument_data() {
    QTest::addColumn<QByteArray>("pdf");
    QTest::addColumn<QString>("media"); // the paper the dialog proposes
    QTest::addColumn<QStringList>("words");

    const auto receipt = buildPrintPdf(fx::colis(), fx::user(), std::nullopt);
    QVERIFY(receipt);
    QTest::newRow("A5 parcel receipt")
        << *receipt << "iso_a5_148x210mm" << QStringList{"COL-0042", "Kofi", "Aicha"};
    QTest::newRow("A4 passenger list over pages")
        << passengerList(70) << "iso_a4_210x297mm"
        << QStringList{"Passager1", "Passager35", "Passager70"};
    QTest::newRow("80 mm receipt")
        << thermalReceipt() << "custom_80x200mm" << QStringList{"COL-0042", "Total"};
}

void TestPrinting::printToFileKeepsTheDocument() {
    QFETCH(QByteArray, pdf);
    QFETCH(QString, media);
    QFETCH(QStringList, words);
    QVERIFY(pdf.startsWith("%PDF-"));
    const PdfProbe original(pdf);
    QVERIFY(original.valid());

    const QString out = m_dir->filePath(QStringLiteral("printed.pdf"));
    QString proposed;
    // The callback reads the media before it touches the printer, so `proposed` holds the paper
    // derived from the document. Choosing Letter afterwards goes against all three documents on
    // purpose: the size checks at the end would fail if the choice reached the file. The locals
    // are captured by reference, which works because waitFor() blocks until printing is done.
    PrintDialogHook::setNextAnswer(true, [&](QPrinter &printer) {
        proposed = optionValue(cupsJobFor(printer, {}), "media");
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(out);
        printer.setPageSize(QPageSize(QPageSize::Letter)); // the file keeps its own paper
    });
    QVERIFY(QCoro::waitFor(printPdf(pdf, QStringLiteral("envoi_COL-0042"))));
    // Only the beginning is compared, because the name of a custom size continues with its
    // dimensions, as in custom_80x200mm_80x200mm.
    QVERIFY2(proposed.startsWith(media), qPrintable(proposed));

    const QByteArray bytes = readFile(out);
    // PDF allows changes to be appended as an update section, so the original can survive
    // untouched as the start of the new file.
    QVERIFY(bytes.startsWith(pdf)); // the document's bytes, then only its title
    // DCTDecode is PDF's JPEG filter. These documents contain no logo, so finding it would mean
    // that pages had been turned into pictures.
    QVERIFY(!bytes.contains("/DCTDecode"));
    PdfProbe printed(bytes);
    QVERIFY(printed.valid());
    QCOMPARE(printed.readerWarnings(), QString());
    QCOMPARE(printed.pageCount(), original.pageCount());
    QCOMPARE(printed.imageCount(), original.imageCount());
    QCOMPARE(printed.text(), original.text());
    for (const QString &w : words)
        QVERIFY2(printed.count(w) > 0, qPrintable(w));

    const QString info = pdfinfo(out, printed.pageCount());
    QCOMPARE(infoField(info, QStringLiteral("Title")), QStringLiteral("envoi_COL-0042"));
    QVERIFY(!infoField(info, QStringLiteral("Producer")).isEmpty()); // the old entries stay
    const QList<QSizeF> sizes = pageSizes(info);
    // The count comes first, as the loop below would pass silently on an empty list.
    QCOMPARE(sizes.size(), original.pageCount());
    for (const QSizeF &s : sizes) {
        // Compared in tenths of a point, because the two sources may carry different numbers of
        // decimals: 419.53 and 419.528 both give 4195.
        QCOMPARE(qRound(s.width() * 10), qRound(original.pageSize().width() * 10));
        QCOMPARE(qRound(s.height() * 10), qRound(original.pageSize().height() * 10));
    }
}

void TestPrinting::titleAddedOnce_data() {
    QTest::addColumn<QByteArray>("pdf");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<QString>("title");
    const QByteArray doc = thermalReceipt();
    // The title holds characters beyond ASCII, so it has to survive both the encoding in the PDF
    // and the reading by pdfinfo.
    QTest::newRow("accents and dashes")
        << doc << "Reçu — COL-0042 · Bouaké" << QString() << "Reçu — COL-0042 · Bouaké";
    QTest::newRow("a titled document keeps its title") << doc << "envoi_COL-1"
                                                       << "envoi_COL-2"
                                                       << "envoi_COL-1";
    QTest::newRow("no job name") << doc << QString() << QString() << QString();
}

void TestPrinting::titleAddedOnce() {
    QFETCH(QByteArray, pdf);
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(QString, title);
    // The second call works on the output of the first. With "envoi_COL-1" and then "envoi_COL-2",
    // the title must still read envoi_COL-1. The original bytes must remain the start of the
    // result after both calls.
    const QByteArray once = withTitle(pdf, first);
    const QByteArray twice = withTitle(once, second);
    QVERIFY(twice.startsWith(pdf));
    const QString path = m_dir->filePath(QStringLiteral("t.pdf"));
    QVERIFY(writePdfFile(twice, path, {}));
    // The file must equal the bytes passed in, which shows that writing them with an empty last
    // argument adds no further title.
    QCOMPARE(readFile(path), twice);
    QCOMPARE(PdfProbe(twice).readerWarnings(), QString());
    QCOMPARE(infoField(pdfinfo(path, 1), QStringLiteral("Title")), title);
    QCOMPARE(PdfProbe(twice).text(), PdfProbe(pdf).text());
}

void TestPrinting::jobFromTheDialogChoices_data() {
    using Configure = std::function<void(QPrinter &)>;
    QTest::addColumn<Configure>("configure");
    // Only the options a row lists are checked; others may be present without failing it.
    QTest::addColumn<Expected>("expected"); // "" for an option not sent
    QTest::newRow("A5, one copy") << Configure([](QPrinter &p) {
        p.setPageSize(QPageSize(QPageSize::A5));
    }) << Expected{{"media", "iso_a5_148x210mm"}, {"print-scaling", "fit"},
                   {"sides", "one-sided"},        {"copies", ""},
                   {"page-ranges", ""},           {"print-color-mode", ""}};
    QTest::newRow("letter, three collated copies")
        << Configure([](QPrinter &p) {
               p.setPageSize(QPageSize(QPageSize::Letter));
               p.setCopyCount(3);
               p.setCollateCopies(true);
           })
        << Expected{{"media", "na_letter_8.5x11in"},
                    {"copies", "3"},
                    {"multiple-document-handling", "separate-documents-collated-copies"}};
    QTest::newRow("A4 landscape, two uncollated copies")
        << Configure([](QPrinter &p) {
               p.setPageSize(QPageSize(QPageSize::A4));
               p.setPageOrientation(QPageLayout::Landscape);
               p.setCopyCount(2);
               p.setCollateCopies(false);
           })
        << Expected{{"media", "iso_a4_210x297mm"},
                    {"copies", "2"},
                    {"multiple-document-handling", "separate-documents-uncollated-copies"}};
    QTest::newRow("80 mm roll, grey, pages 2 to 3")
        << Configure([](QPrinter &p) {
               // This size has no standard name, so the expected media keyword is built from its
               // dimensions.
               p.setPageSize(QPageSize(QSizeF(80, 200), QPageSize::Millimeter));
               p.setColorMode(QPrinter::GrayScale);
               p.setPrintRange(QPrinter::PageRange);
               p.setPageRanges(QPageRanges::fromString(QStringLiteral("2-3")));
           })
        << Expected{{"media", "custom_80x200mm_80x200mm"},
                    {"print-color-mode", "monochrome"},
                    {"page-ranges", "2-3"}};
}

void TestPrinting::jobFromTheDialogChoices() {
    using Configure = std::function<void(QPrinter &)>;
    QFETCH(Configure, configure);
    QFETCH(Expected, expected);
    QPrinter printer(QPrinter::HighResolution);
    // PDF output works without an installed printer, so the rows can also run on a machine that
    // has none.
    printer.setOutputFormat(QPrinter::PdfFormat);
    configure(printer);
    const CupsJob job = cupsJobFor(printer, QStringLiteral("ticket_7"));
    QCOMPARE(job.title, QByteArray("ticket_7"));
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        QCOMPARE(optionValue(job, it.key().toUtf8()), it.value());
}

void TestPrinting::cupsJobCarriesThePdf() {
    // Larger than one write, so the document goes in several pieces.
    const QByteArray pdf = passengerList(1500);
    // Guards the purpose of the test: a shorter document, or the empty one from a failed build,
    // would not exercise sending in pieces.
    QVERIFY(pdf.size() > 64 * 1024);
    IppServer server;
    QVERIFY(server.port() > 0);
    const CupsJob job{"Accueil",
                      "envoi_COL-0042",
                      {{"copies", "2"}, {"media", "iso_a5_148x210mm"}, {"print-scaling", "fit"}}};
    QVERIFY(submitPdfToCups(pdf, job, "127.0.0.1", server.port(), 5000));

    const auto requests = server.requests();
    // Exactly two requests, job first and document second. A third one, such as a cancellation,
    // would be wrong after a success.
    QCOMPARE(requests.size(), 2);
    const auto &create = requests[0];
    QCOMPARE(create.operation, int(IPP_OP_CREATE_JOB));
    QVERIFY(create.attributes.value("printer-uri").endsWith("/printers/Accueil"));
    QCOMPARE(create.attributes.value("job-name"), "envoi_COL-0042");
    QCOMPARE(create.attributes.value("copies"), "2");
    QCOMPARE(create.attributes.value("media"), "iso_a5_148x210mm");
    QCOMPARE(create.attributes.value("print-scaling"), "fit");
    QVERIFY(create.document.isEmpty());
    const auto &send = requests[1];
    QCOMPARE(send.operation, int(IPP_OP_SEND_DOCUMENT));
    // 42 is the id that IppServer hands out, so the client must have taken it from the reply to
    // Create-Job.
    QCOMPARE(send.attributes.value("job-id"), "42");
    QCOMPARE(send.attributes.value("document-format"), "application/pdf");
    QCOMPARE(send.attributes.value("last-document"), "true");
    // Comparing the whole content catches a piece that was lost, repeated or swapped on the way.
    QCOMPARE(send.document, pdf);
}

void TestPrinting::cupsRefusalFails_data() {
    QTest::addColumn<int>("createJob");
    QTest::addColumn<int>("sendDocument");
    QTest::addColumn<QList<int>>("operations");
    // With the job refused there is nothing to send a document to and nothing to cancel, so one
    // request is all that may be seen. When only the document is refused, a job already exists and
    // a cancellation has to follow.
    QTest::newRow("job refused") << int(IPP_STATUS_ERROR_NOT_FOUND) << int(IPP_STATUS_OK)
                                 << QList<int>{IPP_OP_CREATE_JOB};
    QTest::newRow("document refused: the empty job is cancelled")
        << int(IPP_STATUS_OK) << int(IPP_STATUS_ERROR_DOCUMENT_FORMAT_NOT_SUPPORTED)
        << QList<int>{IPP_OP_CREATE_JOB, IPP_OP_SEND_DOCUMENT, IPP_OP_CANCEL_JOB};
}

void TestPrinting::cupsRefusalFails() {
    QFETCH(int, createJob);
    QFETCH(int, sendDocument);
    QFETCH(QList<int>, operations);
    IppServer server{ipp_status_t(createJob), ipp_status_t(sendDocument)};
    const CupsJob job{"Accueil", "ticket_7", {}};
    QVERIFY(!submitPdfToCups(thermalReceipt(), job, "127.0.0.1", server.port(), 5000));
    QList<int> seen;
    for (const auto &r : server.requests())
        seen << r.operation;
    // The comparison covers the order as well as the set of operations.
    QCOMPARE(seen, operations);
}

void TestPrinting::cupsAwayOrSilentFails() {
    const CupsJob job{"Accueil", "ticket_7", {}};
    const QByteArray pdf = thermalReceipt();
    QElapsedTimer clock;

    // Nobody listens on the port.
    quint16 closedPort = 0;
    {
        // Listening for a moment yields a port number that was free. Leaving the block closes the
        // server, so a connection to that port is then refused.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        closedPort = probe.serverPort();
    }
    clock.start();
    QVERIFY(!submitPdfToCups(pdf, job, "127.0.0.1", closedPort, 3000));
    // A refused connection has to be reported at once instead of using up the 3000 ms timeout.
    QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));

    // A server takes the connection and never answers: the wait ends at the timeout.
    QTcpServer silent;
    // The kernel completes the connection from the backlog although nothing here accepts it, so
    // the client gets through and then waits for a reply that does not come.
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    clock.restart();
    QVERIFY(!submitPdfToCups(pdf, job, "127.0.0.1", silent.serverPort(), 1000));
    // The lower bound allows some timer slack under the 1000 ms timeout and proves that the client
    // did wait. The upper bound is wide, to tolerate a slow machine while still catching an
    // endless wait.
    QVERIFY2(clock.elapsed() >= 900 && clock.elapsed() < 15000,
             qPrintable(QString::number(clock.elapsed())));

    // A queue without a name is not asked for.
    QVERIFY(!submitPdfToCups(pdf, CupsJob{"", "x", {}}, "127.0.0.1", silent.serverPort(), 1000));
}

QTEST_MAIN(TestPrinting)
#include "tst_printing.moc"
